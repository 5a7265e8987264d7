/*
 * Checks the user.db the program delivers and the older files it must accept. A new database gets
 * its tables and province and city dictionary. The older files are built directly with the sqlite3
 * API, with their script passed through ToGbk first so that the text on disk is GBK bytes, and are
 * closed before TDataManager opens them. That opening is the step that reads and upgrades each
 * file. The tests then check what TTaskList and tParam read back, what the upgrade adds and how
 * the export marks in tbl_his limit AllList.
 */
#include "TempAppDir.h"
#include "common/Encoding.h"
#include "store/DataManager.h"
#include "store/TaskList.h"
#include "store/paramset.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

using namespace kavo;

// Opening a missing user.db creates it under data/ in the app directory.
TEST(DeliveredDatabase, IsCreatedWithTablesAndReferenceRows) {
    test::TempAppDir dir;
    TDataManager data("user.db", 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("data/user.db")));
    tParam lists(data);
    // Type 1 lists the provinces and type 2 the cities of the named province, and both lists start
    // with the same first entry.
    auto provinces = lists.GetData(1);
    ASSERT_EQ(provinces.size(), 35u);
    EXPECT_EQ(provinces[0], "不限");
    EXPECT_EQ(provinces[1], "北京");
    EXPECT_EQ(provinces[5], "内蒙古");
    EXPECT_EQ(lists.GetData(2, "北京"), (std::vector<std::string>{"不限", "北京"}));
    auto zhejiang = lists.GetData(2, "浙江");
    ASSERT_EQ(zhejiang.size(), 12u);
    EXPECT_EQ(zhejiang[1], "杭州");
    auto neimenggu = lists.GetData(2, "内蒙古");
    EXPECT_EQ(neimenggu[1], "呼和浩特");
    // A city that shares its province's name must not pull in anything else.
    auto jilin = lists.GetData(2, "吉林");
    EXPECT_EQ(jilin.size(), 10u);
    // In tbl_dict a type-2 row is a province and any other row's type is its province's id, as the
    // rows inserted in the next test show; a count of 0 means no row points at a missing province.
    EXPECT_EQ(data.Query("select count(*) from tbl_dict where type <> 2 and type not in (select id from "
                         "tbl_dict where type = 2)")
                  .GetFields(0),
              "0");
    // A new file has no tasks, records or export marks.
    for (const char* table : {"tbl_task", "tbl_list", "tbl_his"}) {
        EXPECT_EQ(data.Query(std::string("select count(*) from ") + table).GetFields(0), "0") << table;
    }
}

TEST(DeliveredDatabase, ReadsAnEarlierInstallationsGbkFile) {
    test::TempAppDir dir;
    std::filesystem::create_directories(dir.file("data"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("data/user.db").c_str(), &db), SQLITE_OK);
    const std::string sql = ToGbk(
        "create table tbl_task (ID integer primary key autoincrement, taskname text, adddate integer, "
        "lasttime integer,"
        " lastpage integer, taskcount integer, getcount integer, tasktype integer, priid text, cityid text,"
        " jytype text, yeartrun text, ygcount text);"
        "create table tbl_list (ID integer primary key autoincrement, PID integer, comname text, rid text, "
        "lxr text,"
        " job text, tel text, tel2 text, tel3 text, addr text, yp text, email text, homepage text, qytype "
        "text,"
        " zycp text, zyhy text, zczb text, ygnum text, createtime text, frdb text, curpage integer);"
        "create table tbl_his (tid integer, lastid text);"
        "create table tbl_dict (id integer primary key, name text, type integer);"
        "insert into tbl_dict values (1, '浙江', 2), (3, '杭州', 1), (4, '宁波', 1);"
        "insert into tbl_task (taskname, adddate, lasttime, lastpage, taskcount, getcount, tasktype, priid, "
        "cityid,"
        " jytype, yeartrun, ygcount) values ('服装', 1480000000, 0, 3, 10000, 1, 0, '浙江', '杭州', '2', '', "
        "'1');"
        "insert into tbl_list (PID, comname, rid, lxr, tel) values (1, '杭州某某服饰有限公司', 'b2b-1', "
        "'王先生', '0571-1');");
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // Opening the file through TDataManager is the step that reads it and adds what it lacks.
    TDataManager data("user.db", 0);
    TTaskList tasks(data);
    auto loaded = tasks.LoadTask(0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->taskname, "服装");
    // Text comes back as the original UTF-8 strings, in both tasks and records.
    EXPECT_EQ(loaded[0]->GetParam.city, "杭州");
    int total = 0;
    auto records = tasks.GetDeail(1, 1, total);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->comname, "杭州某某服饰有限公司");
    EXPECT_EQ(records[0]->lxr, "王先生");
    // The file holds only two cities under id 1, and the first entry is not among them, so GetData
    // supplies it.
    EXPECT_EQ(tParam(data).GetData(2, "浙江"), (std::vector<std::string>{"不限", "杭州", "宁波"}));
    // New text goes in the same encoding, so the old rows and the new ones compare alike.
    TTaskInfo again;
    again.taskname = "服装";
    // A task whose name matches an existing one is refused with -1.
    EXPECT_EQ(tasks.AddTask(again), -1);
    // The file gains the index the known-company test relies on.
    EXPECT_EQ(data.Query("select name from sqlite_master where type='index' and tbl_name='tbl_list'").Count(),
              1);
}

TEST(DeliveredDatabase, AnOlderFileKeepsItsCountsBlobTextAndGainsExportMarks) {
    test::TempAppDir dir;
    std::filesystem::create_directories(dir.file("data"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("data/user.db").c_str(), &db), SQLITE_OK);
    // Counts kept as reals, a name written as bytes, and tasks from before there was a tbl_his row.
    const std::string sql = ToGbk(
        "create table tbl_task (ID integer primary key autoincrement, taskname text, adddate real, "
        "lasttime real, lastpage real, taskcount real, getcount real, tasktype integer, priid text, "
        "cityid text, jytype text, yeartrun text, ygcount text);"
        "create table tbl_list (ID integer primary key autoincrement, PID integer, comname text, rid text, "
        "lxr text, job text, tel text, tel2 text, tel3 text, addr text, yp text, email text, homepage text,"
        " qytype text, zycp text, zyhy text, zczb text, ygnum text, createtime text, frdb text, "
        "curpage integer);"
        "create table tbl_his (tid integer, lastid text);"
        "create table tbl_dict (id integer primary key, name text, type integer);"
        "insert into tbl_task (taskname, adddate, lasttime, lastpage, taskcount, getcount, tasktype) "
        "values ('服装', 1480000000.0, 1480000100.0, 3.0, 10000.0, 57.0, 0), ('鞋', 0, 0, 1, 10000, 2, 0),"
        " ('帽', 0, 0, 1, 10000, 0, 0);"
        "insert into tbl_his values (3, '0');"
        "insert into tbl_list (PID, comname, rid, lxr) values (1, cast('杭州某某服饰有限公司' as blob), "
        "'b2b-1', cast('王先生' as blob)), (1, 'B', 'b2b-2', 'L'), (2, 'C', 'b2b-3', 'L');");
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    TDataManager data("user.db", 0);
    TTaskList tasks(data);
    auto loaded = tasks.LoadTask(1);
    ASSERT_EQ(loaded.size(), 1u);
    // Reals with whole values come back in the integer fields.
    EXPECT_EQ(loaded[0]->getcount, 57);
    EXPECT_EQ(loaded[0]->lastpage, 3);
    EXPECT_EQ(loaded[0]->taskcount, 10000);
    EXPECT_EQ(loaded[0]->adddate, 1480000000);
    EXPECT_EQ(loaded[0]->lasttime, 1480000100);
    int total = 0;
    auto records = tasks.GetDeail(1, 1, total);
    // Task 1 owns two of the three records, and its blob-stored names read back as text.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->comname, "杭州某某服饰有限公司");
    EXPECT_EQ(records[0]->lxr, "王先生");

    // Each task has exactly one export mark, so "only new" exports move on.
    auto marks = data.Query("select tid, lastid from tbl_his order by tid");
    // Opening added mark "0" for tasks 1 and 2 beside the existing row for task 3.
    ASSERT_EQ(marks.Count(), 3);
    for (int tid = 1; tid <= 3; ++tid, marks.Next()) {
        EXPECT_EQ(marks.GetFieldByName("tid"), std::to_string(tid));
        EXPECT_EQ(marks.GetFieldByName("lastid"), "0");
    }
    // Only records with an ID past the task's mark are listed. With mark 0, both of task 1's
    // records (IDs 1 and 2) appear; with mark 2, none do. Task 2's record (ID 3) is untouched by
    // task 1's mark.
    EXPECT_EQ(tasks.AllList(1, 0)->Count(), 2);
    tasks.SetDataLast(1, "2");
    EXPECT_EQ(tasks.AllList(1, 0)->Count(), 0);
    EXPECT_EQ(tasks.AllList(2, 0)->Count(), 1);
}

TEST(DeliveredDatabase, TheExportMarkOfATaskWithoutOneIsStoredWhenItMoves) {
    test::TempAppDir dir;
    TDataManager data("user.db", 0);
    TTaskList tasks(data);
    TTaskInfo task;
    task.taskname = "无标记";
    // AddTask returns 0 here and fills task.ID, which the records below use as PID.
    ASSERT_EQ(tasks.AddTask(task), 0);
    for (const char* rid : {"a", "b"}) {
        TTaskDeail record;
        record.PID = task.ID;
        record.rid = rid;
        record.comname = std::string("公司") + rid;
        record.lxr = "联系人";
        ASSERT_EQ(tasks.AddTaskDeail(record), 1);
    }
    // The row goes missing while the file is open (another program's doing).
    ASSERT_TRUE(data.ExecSql("delete from tbl_his"));
    // With no row present, SetDataLast must still store the mark: mark 1 leaves only record ID 2,
    // and mark 2 leaves none.
    tasks.SetDataLast(task.ID, "1");
    EXPECT_EQ(tasks.AllList(task.ID, 0)->Count(), 1);
    tasks.SetDataLast(task.ID, "2");
    EXPECT_EQ(tasks.AllList(task.ID, 0)->Count(), 0);
    // The second move updated the row the first one created, so exactly one row exists.
    EXPECT_EQ(data.Query("select count(*) from tbl_his").GetFields(0), "1");
}
