/*
 * Drives the kavo-cli export, format and dedup commands as child processes over one task whose
 * records are inserted straight into the database, checking exit status, printed lines and the
 * exact bytes of the files written. The second test feeds malformed command lines, each of which
 * must exit with status 2 and report a single line on standard error.
 */
#include "RunProcess.h"
#include "TempAppDir.h"

#include "common/Encoding.h"
#include "store/DataManager.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavo;
using namespace kavo::test;

namespace {

// A task with three records, two of them sharing a telephone number.
void fillTask(const std::string& dir) {
    // The add command prints the new task's ID; the rows below rely on it being 1 in a fresh
    // folder.
    ASSERT_EQ(RunCli(dir, {"add", "女装"}).out, "1\n");
    auto data = TDataManager::OpenPath(dir + "data/user.db");
    data->ReSet();
    // The dedup check later expects exactly one of these rows to be dropped by tel, once format
    // has changed one of them; the third row has no telephone at all.
    ASSERT_TRUE(
        data->ExecSql("insert into tbl_list(PID, comname, rid, lxr, tel, tel2, tel3, email, frdb) values "
                      "(1, '甲', 'r1', 'x', '+86 139-1234', '0139', '', 'a@b.cn', '王五'), "
                      "(1, '乙', 'r2', 'y', '1391234', '', '', '', ''), "
                      "(1, '丙', 'r3', 'z', '', '', '', '', '')"));
}

} // namespace

TEST(CliProcessing, ExportFormatAndDedup) {
    TempAppDir dir;
    fillTask(dir.path());

    // Columns come out in ascending field order, not the order listed: 4,1 gives name then
    // telephone. A .txt file is GB18030 with CRLF line ends, rows run newest first (丙, 乙, 甲), and
    // the empty tel of 丙 is written as a single space.
    auto exported = RunCli(dir.path(), {"export", "1", dir.file("a.txt"), "--fields", "4,1"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "wrote 3 records to " + dir.file("a.txt") + "\n");
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")),
              ToGb18030("公司名称,电话\r\n丙, \r\n乙,1391234\r\n甲,+86 139-1234\r\n"));
    // Without --all only records not yet exported are written; a.txt took all three, so nothing is
    // left and the command still exits 0.
    auto nothing = RunCli(dir.path(), {"export", "1", dir.file("b.xls")});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.out, "没有数据需要导出！\n");
    EXPECT_EQ(RunCli(dir.path(), {"export", "1", dir.file("c.xlsx"), "--all"}).out,
              "wrote 3 records to " + dir.file("c.xlsx") + "\n");
    // The fields beyond the record list's eleven, in the UTF-8 format; without --fields the eleven.
    ASSERT_EQ(RunCli(dir.path(), {"export", "1", dir.file("d.csv"), "--all", "--fields", "17,1,12"}).exitCode,
              0);
    // A .csv file is UTF-8 with a byte-order mark; 17,1,12 again comes out ascending, as name,
    // email and frdb.
    EXPECT_EQ(ReadFileBytes(dir.file("d.csv")),
              "\xEF\xBB\xBF公司名称,邮箱,法人代表\r\n丙,,\r\n乙,,\r\n甲,a@b.cn,王五\r\n");
    ASSERT_EQ(RunCli(dir.path(), {"export", "1", dir.file("e.csv"), "--all"}).exitCode, 0);
    const std::string all = ReadFileBytes(dir.file("e.csv"));
    // Only the header line is compared: it lists the eleven default columns.
    EXPECT_EQ(all.substr(0, all.find('\r')),
              "\xEF\xBB\xBF公司名称,联系人,职位,电话,手机,传真,地址,企业类型,主营产品,主营行业,注册资本");

    auto formatted = RunCli(dir.path(), {"format", "1", "--strip-zero"});
    ASSERT_EQ(formatted.exitCode, 0) << formatted.err;
    EXPECT_EQ(formatted.out, "changed 1 of 3 records\n");
    // Standard error is a file here: no progress lines in it.
    EXPECT_EQ(formatted.err, "");

    // After format, two rows share a tel value and one of them goes; comname has no repeats, so
    // the second dedup removes none.
    auto deduped = RunCli(dir.path(), {"dedup", "1", "--by", "tel"});
    ASSERT_EQ(deduped.exitCode, 0) << deduped.err;
    EXPECT_EQ(deduped.out, "removed 1 records\n");
    EXPECT_EQ(RunCli(dir.path(), {"dedup", "1", "--by", "comname"}).out, "removed 0 records\n");

    // The target folder does not exist: status 1, with the system's error text at the end of the
    // message.
    auto failed = RunCli(dir.path(), {"export", "1", dir.file("missing/x.xls"), "--all"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err,
              "kavo-cli: export to " + dir.file("missing/x.xls") + " failed: No such file or directory\n");
    // Task 9 does not exist, which is a runtime failure (status 1), not a usage error.
    EXPECT_EQ(RunCli(dir.path(), {"format", "9"}).exitCode, 1);
}

TEST(CliProcessing, UsageErrorsExitTwo) {
    TempAppDir dir;
    // Missing path, unknown extension, field number outside 1 to 17 or not a number, option
    // without its value, unknown option, --all together with --new, dedup without --by or with an
    // unsupported key, non-numeric task ID.
    const std::vector<std::vector<std::string>> wrong = {
        {"export", "1"},
        {"export", "1", "a.ods"},
        {"export", "1", "a.xls", "--fields", "18"},
        {"export", "1", "a.xls", "--fields"},
        {"dedup", "1", "--json"},
        {"export", "1", "a.xls", "--all", "--new"},
        {"export", "1", "a.xls", "--fields", "0,1"},
        {"export", "1", "a.xls", "--fields", "1,x"},
        {"dedup", "1"},
        {"dedup", "1", "--by", "addr"},
        {"format", "x"},
        {"format", "1", "--zero"},
    };
    for (const auto& args : wrong) {
        auto result = RunCli(dir.path(), args);
        EXPECT_EQ(result.exitCode, 2) << args[0] << " " << args.back();
        // A usage error is reported in exactly one line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}
