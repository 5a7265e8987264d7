// What the store keeps about harvests beyond the records: the pending list, how a run ended, the run
// lock, and one record per company and task even for an older database.
#include "TempAppDir.h"
#include "common/Encoding.h"
#include "common/Global.h"
#include "store/PendingList.h"
#include "store/RunLock.h"
#include "store/TaskList.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavo;

namespace {

// Returns the ID that AddTask writes back into the task.
int addTask(TTaskList& tasks, const std::string& name) {
    TTaskInfo task;
    task.taskname = name;
    tasks.AddTask(task);
    return task.ID;
}

// Reads the first column of the first row as an integer, for count(*) queries.
int count(TDataManager& data, const std::string& sql) {
    return StrToIntDef(data.Query(sql).GetFields(0));
}

TEST(PendingList, KeepsEachCompanyOnceCountsAttemptsAndGoesWithItsTask) {
    test::TempAppDir dir;
    TDataManager data("user.db", 0);
    TTaskList tasks(data);
    const int a = addTask(tasks, "甲"), b = addTask(tasks, "乙");
    PendingList pending(data);
    // A second Put for the same task and rid replaces page and lastError rather than adding an
    // entry, and counts one more attempt.
    PendingCompany company{"r1", "杭州某某公司", "http://www.example.com/r1.html", 3, 0, "HTTP 503 (x)", 0};
    ASSERT_TRUE(pending.Put(a, company));
    company.lastError = "timed out (y)";
    company.page = 4;
    ASSERT_TRUE(pending.Put(a, company));
    ASSERT_TRUE(pending.Put(a, PendingCompany{"r2", "二", "", 4, 0, "e", 0}));
    // The same rid under another task is a separate entry.
    ASSERT_TRUE(pending.Put(b, PendingCompany{"r1", "杭州某某公司", "", 1, 0, "e", 0}));

    auto owed = pending.Load(a);
    ASSERT_EQ(owed.size(), 2u);
    EXPECT_EQ(owed[0].rid, "r1");
    EXPECT_EQ(owed[0].comname, "杭州某某公司");
    // Two Puts give two attempts, and Put stamps the entry's time.
    EXPECT_EQ(owed[0].attempts, 2);
    EXPECT_EQ(owed[0].page, 4);
    EXPECT_EQ(owed[0].lastError, "timed out (y)");
    EXPECT_GT(owed[0].time, 0);
    EXPECT_EQ(pending.Count(b), 1);

    pending.Drop(a, "r1");
    EXPECT_EQ(pending.Count(a), 1);
    // A saved run state replaces the one before it for that task, and a task with none saved loads
    // as RunEnd::None.
    SaveRunState(data, a, TaskRunState{RunEnd::NetworkError, "no route (z)"});
    EXPECT_EQ(LoadRunState(data, a).end, RunEnd::NetworkError);
    EXPECT_EQ(LoadRunState(data, a).reason, "no route (z)");
    SaveRunState(data, a, TaskRunState{RunEnd::Exhausted, ""});
    EXPECT_EQ(LoadRunState(data, a).end, RunEnd::Exhausted);
    EXPECT_EQ(LoadRunState(data, b).end, RunEnd::None);

    // Deleting a task removes its pending companies and run state and leaves the other task's.
    tasks.DelTask(a);
    EXPECT_EQ(pending.Count(a), 0);
    EXPECT_EQ(LoadRunState(data, a).end, RunEnd::None);
    EXPECT_EQ(pending.Count(b), 1);
}

TEST(RunLock, OneHolderPerTaskAndAKilledHolderLeavesNothingBehind) {
    test::TempAppDir dir;
    const std::string db = dir.file("user.db");
    // The lock is keyed by the database path and the task ID.
    auto first = TaskRunLock::TryAcquire(db, 7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TaskRunLock::TryAcquire(db, 7), nullptr); // a second holder in the same process too
    EXPECT_NE(TaskRunLock::TryAcquire(db, 8), nullptr);
    // Releasing the pointer frees the lock for the next holder.
    first.reset();
    auto again = TaskRunLock::TryAcquire(db, 7);
    ASSERT_NE(again, nullptr);
    again.reset();

    int ready[2];
    // The pipe makes the parent wait until the child reports whether it got the lock, so the
    // parent's own attempt runs only while the child holds it.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    // The child holds the lock while paused until the parent kills it; _exit keeps it from running
    // the parent's exit handlers if pause ever returns.
    if (child == 0) {
        auto held = TaskRunLock::TryAcquire(db, 7);
        const char byte = held ? 1 : 0;
        [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    EXPECT_EQ(TaskRunLock::TryAcquire(db, 7), nullptr);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // SIGKILL gives the child no chance to release anything, yet the lock is free once the child
    // has been reaped.
    EXPECT_NE(TaskRunLock::TryAcquire(db, 7), nullptr);
}

TEST(DeliveredDatabase, AnOlderFileLosesItsDuplicateRecordsOnceAndKeepsTheNewest) {
    test::TempAppDir dir;
    std::filesystem::create_directories(dir.file("data"));
    { TDataManager fresh("user.db", 0); }
    // As an earlier version left it: the plain index, and the same company twice under task 1.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("data/user.db").c_str(), &db), SQLITE_OK);
    // Task 1 gets rid a and rid c twice each, the later copy inserted second, plus two rows with
    // no rid; the unique index and the two newer tables are dropped and a plain index takes their
    // place.
    const std::string sql = ToGb18030(
        "drop index uq_list_pid_rid; drop table tbl_pending; drop table tbl_run;"
        "create index idx_list_pid_rid on tbl_list(PID, rid);"
        "insert into tbl_list (PID, comname, rid, lxr) values (1, '旧', 'a', '王'), (1, '新', 'a', '王'),"
        " (2, '别的任务', 'a', '李'), (1, '乙', 'b', '赵'), (1, '甲三', 'c', '孙'), (1, '甲三新', 'c', '孙'),"
        " (1, '无编号', NULL, '周'), (1, '无编号二', NULL, '吴');");
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // The removal notice below still reaches the log with this flag off, and opening leaves the
    // flag off.
    LogEnabled = false;
    {
        TDataManager data("user.db", 0);
        // Eight rows went in, and the two older copies of a and c are removed, giving 6; the rows
        // without a rid and task 2's a are kept.
        EXPECT_EQ(count(data, "select count(*) from tbl_list"), 6);
        auto kept = data.Query("select comname from tbl_list where pid=1 and rid in ('a','c') order by rid");
        ASSERT_EQ(kept.Count(), 2);
        EXPECT_EQ(kept.GetFields(0), "新");
        kept.Next();
        EXPECT_EQ(kept.GetFields(0), "甲三新");
        EXPECT_EQ(count(data, "select count(*) from sqlite_master where name='idx_list_pid_rid'"), 0);
        EXPECT_EQ(count(data, "select count(*) from sqlite_master where name in ('tbl_pending','tbl_run')"),
                  2);
        // The index itself refuses a second row, whoever writes it.
        data.ReSet();
        // Task 2 already has rid a, so the unique index restored by opening rejects this insert.
        EXPECT_FALSE(data.ExecSql("insert into tbl_list (PID, comname, rid, lxr) values (2, 'x', 'a', 'y')"));
    }
    // The log is stored as GB18030 bytes and converted back before searching.
    const std::string log = FromGb18030(test::ReadFileBytes(LogFilePath()));
    EXPECT_NE(log.find("removed 2 duplicate records"), std::string::npos) << log;
    EXPECT_FALSE(LogEnabled);
    {
        TDataManager again("user.db", 0);
        // The second open finds nothing to remove, and the unchanged log shows that it writes no
        // second notice.
        EXPECT_EQ(count(again, "select count(*) from tbl_list"), 6);
    }
    EXPECT_EQ(FromGb18030(test::ReadFileBytes(LogFilePath())), log);
}

} // namespace
