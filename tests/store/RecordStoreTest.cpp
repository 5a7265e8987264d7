/*
 * Tests TTaskList's storage of company records in tbl_list and tParam's reference lists, each
 * against a fresh user.db. A fixture registers two tasks so records can be filed under different
 * owners, and StatementTrace hooks the SQLite connection to capture the exact text of the last
 * statement run with its bound values expanded. The tests check duplicate detection per task,
 * required fields, paging, the export mark kept in tbl_his, reaction to a failing insert, and use
 * of one store from two threads.
 */
#include "TempAppDir.h"
#include "common/Encoding.h"
#include "store/TaskList.h"
#include "store/paramset.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

using namespace kavo;

namespace {

// The last statement SQLite ran on the connection, its bound values written in as literals.
class StatementTrace {
public:
    // Registers onStatement for every statement start on the manager's raw connection, passing
    // this as the context pointer.
    explicit StatementTrace(TDataManager& data) : db_(data.Handle()) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementTrace::onStatement, this);
    }
    // Mask 0 with a null callback unregisters the hook, so SQLite never calls back into a
    // destroyed object.
    ~StatementTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    // A copy would share the registration, and destroying either copy would switch tracing off for
    // both.
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    const std::string& Last() const { return last_; }

private:
    static int onStatement(unsigned, void* self, void* statement, void*) {
        // sqlite3_expanded_sql returns memory that must be released with sqlite3_free, and it can
        // return null, which is stored as "".
        char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        // The expanded text is converted with FromGb18030 so it compares equal to the test's UTF-8
        // literals.
        static_cast<StatementTrace*>(self)->last_ = FromGb18030(text ? text : "");
        sqlite3_free(text);
        // The trace callback's return value is ignored by SQLite; 0 is the conventional value.
        return 0;
    }

    sqlite3* db_;
    std::string last_;
};

class RecordStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Adds task A, then task B; AddTask returning 0 means stored, and it fills in each ID used
        // by the records below.
        for (auto* info : {&taskA, &taskB}) {
            info->taskname = info == &taskA ? "A" : "B";
            ASSERT_EQ(tasks.AddTask(*info), 0);
        }
    }
    // Builds a valid record for a task: name and contact are both set, so AddTaskDeail accepts it,
    // and rid is the per-task identity used for duplicate checks.
    TTaskDeail record(int pid, const std::string& rid) {
        TTaskDeail r;
        r.PID = pid;
        r.rid = rid;
        r.comname = "公司" + rid;
        r.lxr = "联系人";
        r.tel = "0571-" + rid;
        return r;
    }

    test::TempAppDir dir;
    TDataManager data{"user.db", 0};
    TTaskList tasks{data};
    TTaskInfo taskA, taskB;
};

} // namespace

TEST_F(RecordStoreTest, StoresEachCompanyOncePerTask) {
    std::vector<int> seen;
    // The callback fires once per record actually stored, receiving its new ID.
    tasks.SetOnGetTaskItem([&](pTaskDeail r) { seen.push_back(r->ID); });
    auto first = record(taskA.ID, "b2b-1");
    EXPECT_EQ(tasks.AddTaskDeail(first), 1);
    EXPECT_EQ(first.ID, 1);
    auto again = record(taskA.ID, "b2b-1");
    // The same rid under the same task is a duplicate: -1, nothing stored, no callback.
    EXPECT_EQ(tasks.AddTaskDeail(again), -1);
    auto otherTask = record(taskB.ID, "b2b-1");
    // The same rid under a different task counts as new, so seen ends as {1, 2}.
    EXPECT_EQ(tasks.AddTaskDeail(otherTask), 1);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    auto probe = record(taskA.ID, "b2b-1");
    // GetRid clears the rid when that task already holds it and leaves it as given otherwise; a
    // rid stored only under task B stays set for task A.
    tasks.GetRid(taskA.ID, probe);
    EXPECT_EQ(probe.rid, "");
    auto unknown = record(taskA.ID, "b2b-2");
    tasks.GetRid(taskA.ID, unknown);
    EXPECT_EQ(unknown.rid, "b2b-2");
    auto elsewhere = record(taskB.ID, "b2b-9");
    EXPECT_EQ(tasks.AddTaskDeail(elsewhere), 1);
    auto fromA = record(taskA.ID, "b2b-9");
    tasks.GetRid(taskA.ID, fromA);
    EXPECT_EQ(fromA.rid, "b2b-9");
}

TEST_F(RecordStoreTest, RefusesRecordsWithoutNameOrContact) {
    auto noContact = record(taskA.ID, "1");
    noContact.lxr.clear();
    auto noName = record(taskA.ID, "2");
    noName.comname.clear();
    // A record without contact or without company name is refused with 0 and never stored.
    EXPECT_EQ(tasks.AddTaskDeail(noContact), 0);
    EXPECT_EQ(tasks.AddTaskDeail(noName), 0);
    int total = -1;
    // total starts at -1 so the check proves GetDeail writes it even when the page is empty.
    EXPECT_TRUE(tasks.GetDeail(taskA.ID, 1, total).empty());
    EXPECT_EQ(total, 0);
}

TEST_F(RecordStoreTest, CopiesTheMobileIntoAnEmptyTelephone) {
    auto r = record(taskA.ID, "1");
    r.tel.clear();
    r.tel2 = "13912345678";
    r.zczy = "100万";
    ASSERT_EQ(tasks.AddTaskDeail(r), 1);
    // The mobile number is copied into the caller's struct as well as into the stored row, while
    // tel2 keeps its own copy.
    EXPECT_EQ(r.tel, "13912345678");
    int total = 0;
    auto page = tasks.GetDeail(taskA.ID, 1, total);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0]->tel, "13912345678");
    EXPECT_EQ(page[0]->tel2, "13912345678");
    EXPECT_EQ(page[0]->zczy, "100万");
}

TEST_F(RecordStoreTest, KeepsHostileIdentifiersIntact) {
    // Quote characters inside rid must not change which rows the duplicate check or GetRid match.
    const std::string rids[] = {"a'b", "a\"b", "\" or \"\"=\"", "' or '1'='1"};
    for (const auto& rid : rids) {
        auto r = record(taskA.ID, rid);
        ASSERT_EQ(tasks.AddTaskDeail(r), 1) << rid;
    }
    for (const auto& rid : rids) {
        auto again = record(taskA.ID, rid);
        EXPECT_EQ(tasks.AddTaskDeail(again), -1) << rid;
        auto probe = record(taskA.ID, rid);
        tasks.GetRid(taskA.ID, probe);
        EXPECT_EQ(probe.rid, "") << rid;
    }
    auto fresh = record(taskA.ID, "' or 1=1 --");
    tasks.GetRid(taskA.ID, fresh);
    // A rid never stored comes back unchanged even though it reads like a condition.
    EXPECT_EQ(fresh.rid, "' or 1=1 --");
}

TEST_F(RecordStoreTest, AFailedInsertIsNotReportedAsStored) {
    // The trigger aborts every insert into tbl_list, standing in for a failing write.
    ASSERT_TRUE(data.ExecSql(
        "create trigger refuse before insert on tbl_list begin select raise(abort, 'disk'); end"));
    bool raised = false;
    tasks.SetOnGetTaskItem([&](pTaskDeail) { raised = true; });
    auto r = record(taskA.ID, "1");
    // A failed insert returns 0, raises no callback and leaves the record's ID at 0.
    EXPECT_EQ(tasks.AddTaskDeail(r), 0);
    EXPECT_FALSE(raised);
    EXPECT_EQ(r.ID, 0);
}

TEST_F(RecordStoreTest, PagesTwentyEightRecordsOldestFirst) {
    // Sixty records at 28 a page: page 1 holds records 1–28, page 2 holds 29–56, page 3 holds
    // 57–60 and page 4 is empty.
    for (int i = 1; i <= 60; ++i) {
        auto r = record(taskA.ID, std::to_string(i));
        tasks.AddTaskDeail(r);
    }
    int total = 0;
    auto page3 = tasks.GetDeail(taskA.ID, 3, total);
    EXPECT_EQ(total, 60);
    ASSERT_EQ(page3.size(), 4u);
    EXPECT_EQ(page3.front()->comname, "公司57");
    EXPECT_EQ(page3.back()->comname, "公司60");
    // List rows come back with an empty rid.
    EXPECT_EQ(page3.front()->rid, ""); // the list never shows it
    EXPECT_TRUE(tasks.GetDeail(taskA.ID, 4, total).empty());
    EXPECT_EQ(tasks.GetDeail(taskA.ID, 1, total).size(), 28u);
}

TEST_F(RecordStoreTest, OnlyNewExportsStartAfterTheMark) {
    for (int i = 1; i <= 5; ++i) {
        auto r = record(taskA.ID, std::to_string(i));
        tasks.AddTaskDeail(r);
    }
    std::unique_ptr<TSQLiteTable> all;
    {
        // The trace lives only within this block, so its destructor unhooks the connection before
        // the later calls.
        StatementTrace trace(data);
        // With the second argument 1, AllList selects every record of the task, newest first,
        // ignoring the mark.
        all = tasks.AllList(taskA.ID, 1);
        EXPECT_EQ(trace.Last(),
                  "select * from tbl_list where pid=" + std::to_string(taskA.ID) + " order by id desc");
    }
    ASSERT_EQ(all->Count(), 5);
    EXPECT_EQ(all->GetFieldByName("id"), "5");
    EXPECT_EQ(tasks.AllList(taskA.ID, 0)->Count(), 5); // a new task's mark is 0

    // Setting the mark to 3 makes AllList with 0 return only IDs above it, 5 and then 4; a
    // non-numeric mark behaves like 0 and returns all 5.
    tasks.SetDataLast(taskA.ID, "3");
    EXPECT_EQ(data.SqlCmd(), "update tbl_his set lastid='3' where tid=" + std::to_string(taskA.ID));
    auto fresh = tasks.AllList(taskA.ID, 0);
    ASSERT_EQ(fresh->Count(), 2);
    EXPECT_EQ(fresh->GetFieldByName("ID"), "5");
    fresh->Next();
    EXPECT_EQ(fresh->GetFieldByName("ID"), "4");
    EXPECT_EQ(tasks.AllList(taskA.ID, 1)->Count(), 5);
    tasks.SetDataLast(taskA.ID, "not a number");
    EXPECT_EQ(tasks.AllList(taskA.ID, 0)->Count(), 5);
}

TEST_F(RecordStoreTest, SharedBetweenTwoThreadsWithoutMixingStatements) {
    // One thread inserts 200 records for task A while this thread updates task B's count and reads
    // task A's pages on the same store; the final totals show no statement was lost or mixed up.
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            auto r = record(taskA.ID, "w" + std::to_string(i));
            EXPECT_EQ(tasks.AddTaskDeail(r), 1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        tasks.chgTaskSum(taskB.ID, i, 0);
        int total = 0;
        tasks.GetDeail(taskA.ID, 1, total);
    }
    writer.join();
    int total = 0;
    tasks.GetDeail(taskA.ID, 1, total);
    EXPECT_EQ(total, 200);
    // getcount holds the last value passed to chgTaskSum, 199.
    EXPECT_EQ(tasks.LoadTask(taskB.ID)[0]->getcount, 199);
}

TEST(ReferenceLists, GivesTheFixedAndStoredLists) {
    test::TempAppDir dir;
    TDataManager data("user.db", 0);
    tParam lists(data);
    // Kinds 3, 4, 5 and 7 are fixed lists; kind 2 with the "any" entry or an unknown province
    // yields only that entry.
    EXPECT_EQ(lists.GetData(3),
              (std::vector<std::string>{"不限", "生产加工", "经销批发", "招商代理", "商业服务"}));
    EXPECT_EQ(lists.GetData(4).size(), 7u);
    EXPECT_EQ(lists.GetData(5).back(), "1000万以上");
    EXPECT_EQ(lists.GetData(7), std::vector<std::string>{"不限"});
    EXPECT_EQ(lists.GetData(2, "不限"), std::vector<std::string>{"不限"});
    EXPECT_EQ(lists.GetData(2, "it's"), std::vector<std::string>{"不限"});
    // Kind 2 without a province never reaches the database, even one without tbl_dict.
    ASSERT_TRUE(data.ExecSql("drop table tbl_dict")) << data.LastError();
    // Because the table was dropped just before, an answer here proves kind 2 with an empty
    // province skips the database.
    EXPECT_EQ(lists.GetData(2, ""), std::vector<std::string>{"不限"});
    // Kind 1 is expected to throw.
    EXPECT_THROW(lists.GetData(1), std::exception);
}
