/*
 * Checks TDataManager against a new user.db in a temporary app directory. It covers how insert,
 * update and delete statements are written from AddField and SetCondition, how values of any
 * content round-trip, how every column reads back as text, what ExecSql reports, how GetTable
 * pages and counts, and how result tables and the constructor report misuse. Each test starts from
 * the fixture's freshly opened database. ReSet is called before each new statement to drop the
 * fields and condition of the one before.
 */
#include "store/DataManager.h"
#include "ErrorText.h"
#include "TempAppDir.h"
#include "common/Error.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kavo;

namespace {

// dir is declared before data, so the temporary directory exists when the database opens and
// outlives it; members are built in declaration order and destroyed in reverse.
class DataManagerTest : public ::testing::Test {
protected:
    test::TempAppDir dir;
    TDataManager data{"user.db", 0};
};

} // namespace

TEST_F(DataManagerTest, BuildsTheStatementsItRuns) {
    data.ReSet();
    data.SetCondition("id=3");
    data.AddField("getcount", 12);
    data.AddField("lastpage", 2);
    // A whole-number double is written without a fraction, so 1480000000.0 becomes 1480000000.
    data.AddField("lasttime", 1480000000.0);
    data.UpdateTable("tbl_task");
    EXPECT_EQ(data.SqlCmd(), "update tbl_task set getcount=12,lastpage=2,lasttime=1480000000 where id=3");

    data.ReSet();
    // Field names are trimmed and blank ones are skipped; string values keep their spaces and are
    // quoted with an embedded quote doubled, so "it's" becomes 'it''s'.
    data.AddField("taskname", std::string("it's"));
    data.AddField("  ", std::string("ignored"));
    data.AddField(" adddate ", 5.0);
    data.AddField("priid", std::string(" 浙江 "));
    // InsertTable returns 0 both here and for the unknown column below; only LastSucceeded tells
    // the two apart.
    EXPECT_EQ(data.InsertTable("tbl_task"), 0);
    EXPECT_EQ(data.SqlCmd(), "insert into tbl_task(taskname,adddate,priid) values ('it''s',5,' 浙江 ')");
    EXPECT_TRUE(data.LastSucceeded());

    data.ReSet();
    data.AddField("nosuchcolumn", 1);
    EXPECT_EQ(data.InsertTable("tbl_task"), 0);
    EXPECT_FALSE(data.LastSucceeded());

    data.ReSet();
    // Repeated names are not merged, so both assignments appear in order; without a condition, no
    // where clause is written.
    data.AddField("getcount", 1);
    data.AddField("getcount", 2);
    data.UpdateTable("tbl_task");
    EXPECT_EQ(data.SqlCmd(), "update tbl_task set getcount=1,getcount=2");

    data.ReSet();
    data.SetCondition("id=1");
    data.DeleteTable("tbl_task");
    EXPECT_EQ(data.SqlCmd(), "delete from tbl_task where id=1");

    data.ReSet();
    // An empty table name yields an empty statement.
    data.DeleteTable("");
    EXPECT_EQ(data.SqlCmd(), "");
}

TEST_F(DataManagerTest, BlankConditionKeepsThePreviousOne) {
    // The condition is trimmed on the way in; a blank one leaves the stored condition as it was,
    // and only ReSet clears it.
    data.SetCondition(" id=7 ");
    EXPECT_EQ(data.Condition(), "id=7");
    data.SetCondition("   ");
    EXPECT_EQ(data.Condition(), "id=7");
    data.ReSet();
    EXPECT_EQ(data.Condition(), "");
}

TEST_F(DataManagerTest, StoresQuotesAndValuesIntact) {
    // Quotes, SQL text, LIKE wildcards, control characters, a character outside GBK and an
    // embedded NUL must all be stored and found again by an exact parameter match; the NUL string
    // is built with length 10 so that it keeps the NUL.
    const std::string hostile[] = {"O'Brien", "say \"hi\"",    "'); drop table tbl_task; --", "100%_x",
                                   "a\tb\nc", "😀 outside GBK", std::string("nul\0inside", 10)};
    for (const auto& value : hostile) {
        data.ReSet();
        data.AddField("taskname", value);
        data.InsertTable("tbl_task");
        ASSERT_TRUE(data.LastSucceeded()) << data.LastError();
        auto table = data.Query("select taskname from tbl_task where taskname=?", {value});
        ASSERT_EQ(table.Count(), 1) << value;
        EXPECT_EQ(table.GetFields(0), value);
    }
    // The table starts empty, so seven inserts get IDs 1 to 7 and the largest equals the number of
    // values.
    EXPECT_EQ(data.GetMaxID("tbl_task", "ID"), static_cast<int>(std::size(hostile)));
}

TEST_F(DataManagerTest, EveryValueReadsBackAsText) {
    // Another tool may have written text as a blob and counts as reals.
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"X'CDF5CFC8C9FA'", "王先生"}, // GBK bytes stored as a blob
        {"X''", ""},
        {"57.0", "57"},
        {"1480000000.0", "1480000000"},
        {"2.5", "2.5"},
        {"-0.125", "-0.125"},
        {"0.1", "0.1"},
        {"0.1 + 0.2", "0.30000000000000004"},
        {"1e20", "1e+20"},
        {"12345678901234567.0", "12345678901234568"},
    };
    for (const auto& c : cases) {
        // Bare select expressions involve no table. Reals print in their shortest round-trip form,
        // and whole ones print without a fraction. For example, 0.1 + 0.2 is not exactly 0.3 as a
        // double and needs 17 significant digits, while 12345678901234567.0 is stored as the
        // nearest double, 12345678901234568.
        auto table = data.Query(std::string("select ") + c.expression);
        ASSERT_EQ(table.Count(), 1) << c.expression;
        EXPECT_EQ(table.GetFields(0), c.text) << c.expression;
    }
}

TEST_F(DataManagerTest, ExecSqlSucceedsOnlyWhenTheStatementRanToTheEnd) {
    // Returns true here because the select on the empty table finishes in its first step; once a
    // row exists, the same statement stops on that row and ExecSql reports false.
    EXPECT_TRUE(data.ExecSql("select ID from tbl_task"));
    data.ReSet();
    data.AddField("taskname", std::string("x"));
    data.InsertTable("tbl_task");
    EXPECT_FALSE(data.ExecSql("select ID from tbl_task"));
    EXPECT_FALSE(data.ExecSql("select nonsense from nowhere"));
    // After a failed statement, SqlCmd still holds its text.
    EXPECT_EQ(data.SqlCmd(), "select nonsense from nowhere");
    EXPECT_FALSE(data.ExecSql("   "));
}

TEST_F(DataManagerTest, PagedQueryCountsAndPages) {
    for (int i = 1; i <= 30; ++i) {
        data.ReSet();
        // 29 rows for pid 5 and one for pid 6, with IDs 1 to 30 in insertion order.
        data.AddField("PID", i <= 29 ? 5 : 6);
        data.AddField("comname", std::to_string(i));
        data.InsertTable("tbl_list");
    }
    data.ReSet();
    data.SetCondition("pid=5");
    int sum = -1;
    // Pages count from 1, so page 2 of size 28 has offset (2-1)*28 = 28 and holds only the 29th
    // pid-5 row; sum gets the count of all 29 rows that match the condition.
    auto page = data.GetTable("*", "tbl_List", "ID", "ID", false, 28, 2, sum);
    EXPECT_EQ(data.SqlCmd(), "select * from tbl_List where pid=5 order by ID limit 28,28");
    EXPECT_EQ(sum, 29);
    ASSERT_EQ(page->Count(), 1);
    EXPECT_EQ(page->GetFieldByName("comname"), "29");

    // Page 0 gives offset -28, which SQLite treats as no offset, so the descending page holds IDs
    // 29 down to 2 and its first row is "29".
    page = data.GetTable("*", "tbl_List", "ID", "ID", true, 28, 0, sum);
    EXPECT_EQ(data.SqlCmd(), "select * from tbl_List where pid=5 order by ID desc limit -28,28");
    EXPECT_EQ(page->Count(), 28);
    EXPECT_EQ(page->GetFieldByName("comname"), "29");

    EXPECT_EQ(data.GetTable()->Count(), 28); // the last statement, run again

    data.ReSet();
    // The ? is bound to 6, and SqlCmd shows the literal value in its place.
    data.SetCondition("pid=?", {6});
    page = data.GetTable("*", "tbl_List", "ID", "ID", false, 28, 1, sum);
    EXPECT_EQ(data.SqlCmd(), "select * from tbl_List where pid=6 order by ID limit 0,28");
    EXPECT_EQ(sum, 1);
    ASSERT_EQ(page->Count(), 1);
    EXPECT_EQ(page->GetFieldByName("comname"), "30");
}

TEST_F(DataManagerTest, PagedQueryRaisesInsteadOfShowingNoRecords) {
    for (int pid : {5, 5, 5}) {
        data.ReSet();
        data.AddField("PID", pid);
        data.AddField("comname", std::string("c"));
        data.InsertTable("tbl_list");
    }
    // The count fails: nothing is counted.
    data.ReSet();
    int sum = -1;
    // With no condition and a missing table, the count query throws and sum is set to 0 rather
    // than left at -1.
    const std::string counting =
        test::ErrorOf([&] { data.GetTable("*", "no_such_table", "ID", "ID", false, 28, 1, sum); });
    EXPECT_NE(counting.find("no such table"), std::string::npos) << counting;
    EXPECT_EQ(sum, 0);
    // The count stands, the page fails.
    data.SetCondition("pid=?", {5});
    const std::string paging =
        test::ErrorOf([&] { data.GetTable("*", "tbl_List", "ID", "no_such_column", false, 28, 1, sum); });
    EXPECT_NE(paging.find("no_such_column"), std::string::npos) << paging;
    EXPECT_EQ(sum, 3);
}

TEST_F(DataManagerTest, ResultTablesFindColumnsWhateverTheCaseAndReportMisuse) {
    EXPECT_EQ(data.GetMaxID("tbl_task", "ID"), 0);
    data.ReSet();
    data.AddField("taskname", std::string("x"));
    data.AddField("getcount", 3);
    data.InsertTable("tbl_task");
    auto table = data.Query("select ID, getcount, taskname, null as nada, 2.5 as half from tbl_task");
    // Column lookup ignores case, a null reads as an empty string, and an unknown name throws with
    // the name in the message.
    for (const char* name : {"ID", "id", "Id"})
        EXPECT_EQ(table.GetFieldByName(name), "1");
    EXPECT_EQ(table.GetFieldByName("GETCOUNT"), "3");
    EXPECT_EQ(table.GetFieldByName("nada"), "");
    EXPECT_EQ(table.GetFieldByName("half"), "2.5");
    EXPECT_EQ(test::ErrorOf([&] { table.GetFieldByName("missing"); }), "Field not found in dataset: missing");
    // Moving past the single row leaves the table at Eof, and reading a field then throws.
    table.Next();
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(test::ErrorOf([&] { table.GetFields(0); }), "Table is at End of File");

    // A table built with no columns and no rows gives its own message, which names the field.
    TSQLiteTable empty({}, {});
    EXPECT_EQ(test::ErrorOf([&] { empty.GetFieldByName("ID"); }), "Field ID Not found. Empty dataset");

    // A failed query's message carries both the statement and SQLite's own error.
    const std::string message = test::ErrorOf([&] { data.Query("select * from missing_table"); });
    EXPECT_NE(message.find("select * from missing_table"), std::string::npos) << message;
    EXPECT_NE(message.find("no such table"), std::string::npos) << message;
    data.ReSet();
    // After ReSet there is no last statement to run again, so GetTable with no arguments returns
    // null.
    EXPECT_EQ(data.GetTable(), nullptr);
}

TEST(DataManagerOpen, ReportsAFileItCannotOpen) {
    test::TempAppDir dir;
    // A directory sits where the database file would go under data/, so opening must throw; rfind
    // at position 0 checks that the message starts with the quoted path.
    std::filesystem::create_directories(dir.file("data/user.db"));
    try {
        TDataManager data("user.db", 0);
        FAIL() << "opened a folder as a database";
    } catch (const KavoError& error) {
        EXPECT_EQ(std::string(error.what())
                      .rfind("Failed to open database \"" + dir.file("data/user.db") + "\" : ", 0),
                  0u)
            << error.what();
    }
}
