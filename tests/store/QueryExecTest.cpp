/*
 * Exercises TDataManager's statement interface against a fresh user.db in a temporary app
 * directory. It covers Exec and Query with bound values, Exec's changed-row count and the text of
 * the KavoError it raises, rollback inside Transaction, the field and condition builder, and two
 * threads sharing one manager. Each check states its expectation as an observable row, storage
 * type or message fragment, so a change in binding or error wording shows up here.
 */
#include "ErrorText.h"
#include "TempAppDir.h"
#include "common/Error.h"
#include "store/DataManager.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kavo;

namespace {

class QueryExecTest : public ::testing::Test {
protected:
    // Reads the first column of the first row and turns it into an int; used for count(*) and
    // single-value selects.
    int count(const std::string& sql, const SqlValues& args = {}) {
        return StrToIntDef(data.Query(sql, args).GetFields(0));
    }

    // Declared before data so the temporary directory exists when the database opens and, because
    // members are destroyed in reverse order, still exists when it closes.
    test::TempAppDir dir;
    TDataManager data{"user.db", 0};
};

} // namespace

TEST_F(QueryExecTest, BindsTextNumbersAndNullWithoutChangingTheStatement) {
    // Each value would break a statement built by pasting text: quotes, SQL fragments, LIKE
    // wildcards, placeholder syntax, control characters, a character GBK cannot encode, an
    // embedded NUL (the explicit length 10 keeps the bytes after it) and the empty string.
    const std::string hostile[] = {"O'Brien",
                                   "say \"hi\"",
                                   "'); drop table tbl_task; --",
                                   "x' or '1'='1",
                                   "100%_x",
                                   "? ?1 :name",
                                   "a\tb\nc",
                                   "😀 outside GBK",
                                   std::string("nul\0inside", 10),
                                   ""};
    for (const auto& value : hostile) {
        // Each insert must report exactly one changed row; nullptr binds SQL NULL and the long
        // long literal binds a 64-bit integer.
        EXPECT_EQ(data.Exec("insert into tbl_task(taskname,getcount,lasttime,priid) values (?,?,?,?)",
                            {value, 42, 1480000000LL, nullptr}),
                  1)
            << value;
    }
    // Ten rows for ten values means no value was rejected, split into two statements or merged
    // with another.
    EXPECT_EQ(count("select count(*) from tbl_task"), static_cast<int>(std::size(hostile)));
    for (const auto& value : hostile) {
        // Finding each value by equality proves it round-trips byte for byte, and typeof shows the
        // numbers were bound as integers rather than text.
        auto row = data.Query("select taskname, getcount, typeof(getcount), typeof(lasttime), priid is null "
                              "from tbl_task where taskname=?",
                              {value});
        ASSERT_EQ(row.Count(), 1) << value;
        EXPECT_EQ(row.GetFields(0), value);
        EXPECT_EQ(row.GetFields(1), "42");
        EXPECT_EQ(row.GetFields(2), "integer");
        EXPECT_EQ(row.GetFields(3), "integer");
        EXPECT_EQ(row.GetFields(4), "1");
    }
    // A value that reads as a condition is only ever a value; LIKE's wildcards stay wildcards only
    // where the statement says LIKE.
    EXPECT_EQ(count("select count(*) from tbl_task where ID=?", {"1 or 1=1"}), 0);
    // Equality against "100%" matches nothing, while LIKE treats % as a wildcard and matches only
    // "100%_x".
    EXPECT_EQ(count("select count(*) from tbl_task where taskname=?", {"100%"}), 0);
    EXPECT_EQ(count("select count(*) from tbl_task where taskname like ?", {"100%"}), 1);
    // Numbered placeholders take one value however often they appear; a real stays a real.
    EXPECT_EQ(data.Query("select ?1 + ?1, ?2, typeof(?2)", {20, 2.5}).Rows()[0],
              (std::vector<std::string>{"40", "2.5", "real"}));
}

TEST_F(QueryExecTest, ExecCountsChangedRowsAndRaisesOnFailure) {
    data.Exec("insert into tbl_list(PID, comname, rid, lxr) values (?,?,?,?)", {1, "a", "r1", "x"});
    data.Exec("insert into tbl_list(PID, comname, rid, lxr) values (?,?,?,?)", {1, "b", "r2", "x"});
    // Both rows have pid 1, so the update changes 2 rows; pid 2 matches none and returns 0.
    EXPECT_EQ(data.Exec("update tbl_list set lxr=? where pid=?", {"y", 1}), 2);
    EXPECT_EQ(data.Exec("update tbl_list set lxr=? where pid=?", {"y", 2}), 0);
    EXPECT_EQ(data.Exec("create table scratch(x)"), 0); // not the count of the update before

    // Each case names a statement Exec must refuse and a fragment that its error message has to
    // contain.
    const struct {
        const char* what;
        std::string sql;
        SqlValues args;
        const char* says;
    } failures[] = {
        {"missing table", "delete from nowhere where id=?", {1}, "no such table"},
        {"constraint", "insert into tbl_list(PID, rid) values (?,?)", {1, "r1"}, "UNIQUE"},
        {"yields a row", "select ID from tbl_list", {}, "Query"},
        {"second statement", "delete from tbl_list where pid=?; drop table tbl_task", {1}, "more than one"},
        {"too few values", "delete from tbl_list where pid=? and rid=?", {1}, "placeholders"},
        {"too many values", "delete from tbl_list where pid=?", {1, 2}, "placeholders"},
        {"no statement", "  -- nothing", {}, "SQLite error"},
    };
    // ErrorOf yields "" when nothing is thrown, so a statement that wrongly succeeds also fails
    // the find check.
    for (const auto& f : failures) {
        const std::string message = test::ErrorOf([&] { data.Exec(f.sql, f.args); });
        EXPECT_NE(message.find(f.says), std::string::npos) << f.what << ": " << message;
    }
    // Nothing of a refused statement ran: both records and the task table are still there.
    EXPECT_EQ(count("select count(*) from tbl_list"), 2);
    // The count succeeding with 0 shows tbl_task still exists: the second statement after the
    // semicolon never ran.
    EXPECT_EQ(count("select count(*) from tbl_task"), 0);
    // Query applies the same one-statement and placeholder-count rules as Exec.
    EXPECT_NE(test::ErrorOf([&] {
                  data.Query("select * from tbl_list; drop table tbl_task");
              }).find("more than one"),
              std::string::npos);
    EXPECT_NE(test::ErrorOf([&] { data.Query("select * from tbl_list where pid=?"); }).find("placeholders"),
              std::string::npos);
}

TEST_F(QueryExecTest, ExecRollsBackWithTheTransactionItRaisesIn) {
    // The first insert succeeds and the second throws; the KavoError must propagate out of
    // Transaction and undo the first insert, leaving tbl_task empty.
    EXPECT_THROW(data.Transaction([&] {
        data.Exec("insert into tbl_task(taskname) values (?)", {"a"});
        data.Exec("insert into nowhere values (?)", {1});
        return true;
    }),
                 KavoError);
    EXPECT_EQ(count("select count(*) from tbl_task"), 0);
}

TEST_F(QueryExecTest, TheBuilderBindsItsValuesAndConditionToo) {
    data.ReSet();
    data.AddField("taskname", std::string("it's"));
    data.AddField("getcount", 7);
    // A whole-valued double is expected to be stored with integer type, as the typeof check below
    // asserts.
    data.AddField("adddate", 1480000000.0);
    data.InsertTable("tbl_task");
    ASSERT_TRUE(data.LastSucceeded()) << data.LastError();
    auto stored = data.Query("select typeof(getcount), typeof(adddate) from tbl_task");
    EXPECT_EQ(stored.Rows()[0], (std::vector<std::string>{"integer", "integer"}));

    data.ReSet();
    data.SetCondition("taskname=? and getcount=?", {"it's", 7});
    data.AddField("lastpage", 3);
    data.UpdateTable("tbl_task");
    // SqlCmd holds the builder's last statement with its values written in as literals, the single
    // quote doubled.
    EXPECT_EQ(data.SqlCmd(), "update tbl_task set lastpage=3 where taskname='it''s' and getcount=7");
    EXPECT_EQ(count("select lastpage from tbl_task"), 3);

    data.ReSet();
    // The condition value matches only a task named exactly that, so the delete succeeds while
    // removing nothing and the one row survives.
    data.SetCondition("taskname=?", {"x' or '1'='1"});
    data.DeleteTable("tbl_task");
    EXPECT_TRUE(data.LastSucceeded());
    EXPECT_EQ(count("select count(*) from tbl_task"), 1);
    data.ReSet();
    data.SetCondition("taskname=?", {"it's"});
    data.DeleteTable("tbl_task");
    EXPECT_EQ(data.SqlCmd(), "delete from tbl_task where taskname='it''s'");
    EXPECT_EQ(count("select count(*) from tbl_task"), 0);
}

// Each writer uses its own pid, so after its i-th insert it must see exactly i + 1 rows of its own
// while the other thread writes; a lost or interleaved statement breaks the count.
TEST_F(QueryExecTest, TwoThreadsQueryAndExecAtOnce) {
    constexpr int kRows = 200;
    auto writer = [&](int pid) {
        for (int i = 0; i < kRows; ++i) {
            EXPECT_EQ(data.Exec("insert into tbl_list(PID, comname, rid, lxr) values (?,?,?,?)",
                                {pid, "公司" + std::to_string(i), "r" + std::to_string(i), "x"}),
                      1);
            const int seen = count("select count(*) from tbl_list where pid=?", {pid});
            EXPECT_EQ(seen, i + 1);
        }
    };
    std::thread other(writer, 2);
    writer(1);
    other.join();
    // 200 rows from each of the two writers.
    EXPECT_EQ(count("select count(*) from tbl_list"), 2 * kRows);
}
