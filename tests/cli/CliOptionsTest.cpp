/*
 * End-to-end tests of kavo-cli's options, run as child processes against a temporary app folder.
 * They cover unknown options, the rule about a missing folder, JSON line output, and the heading
 * and progress lines shown only on a terminal. fillTask adds task 1 through the CLI and then
 * writes two records straight into its database, so later commands read rows that no harvest
 * produced. jsonLines parses each output line as a JSON object of its own.
 */
#include "RunProcess.h"
#include "TempAppDir.h"
#include "TerminalProcess.h"

#include "common/Global.h"
#include "store/DataManager.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace kavo;
using namespace kavo::test;

namespace {

std::vector<QJsonObject> jsonLines(const std::string& text) {
    std::vector<QJsonObject> objects;
    std::istringstream lines(text);
    // Each line must parse alone, so a record whose text broke across lines fails here.
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error{};
        const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        // EXPECT rather than ASSERT, so one bad line is reported and the remaining lines are still
        // parsed.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_TRUE(document.isObject()) << line;
        objects.push_back(document.object());
    }
    return objects;
}

std::string text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString().toStdString();
}

// Task 1 with two records: the first holds a value in every field, the second a hostile name.
void fillTask(const std::string& dir, const std::string& name) {
    // An ASSERT in a void helper returns from the helper only, and the calling test goes on.
    ASSERT_EQ(RunCli(dir, {"add", name}).exitCode, 0);
    auto data = TDataManager::OpenPath(dir + "data/user.db");
    data->ReSet();
    // The second row builds a tab and a newline with char(9) and char(10), and also holds a double
    // quote, a backslash and an emoji, so the output must carry each of them through intact.
    ASSERT_TRUE(data->ExecSql(
        "insert into tbl_list(PID, comname, rid, lxr, job, tel, tel2, tel3, addr, yp, email, homepage, "
        "qytype, "
        "zycp, zyhy, zczb, ygnum, createtime, frdb, curpage) values "
        "(1, '甲公司', 'r1', '张三', '经理', '0755-1', '139', '0755-2', '深圳', '518000', 'a@b.cn', "
        "'http://a.cn', '生产型', '电阻', '电子', '100万', '50人', '2001-02-03', '王五', 4), "
        "(1, 'q\"b\\s' || char(9) || 't' || char(10) || 'n🙂', 'r2', 'x', '', '', '', '', '', '', '', '', "
        "'', '', "
        "'', '', '', '', '', 0)"));
}

} // namespace

TEST(CliOptions, VersionAndHelpListCodesAndValues) {
    TempAppDir dir;
    const auto version = RunCli(dir.path(), {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The expected line reads the file version of the built binary, so the test needs no fixed
    // number.
    EXPECT_EQ(version.out, "kavo-cli " + GetFileVersionStr(KAVO_BIN_DIR "/kavo-cli") + "\n");

    const auto help = RunCli(dir.path(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Help must list column numbers with their names, the codes of each filter and the usage of
    // records.
    for (const char* expected :
         {"   1 公司名称 (comname)", "  11 注册资本 (zczb)", "  12 邮箱 (email)", "  17 法人代表 (frdb)",
          "add --mode:\n  0=不限, 1=生产加工, 2=经销批发", "add --staff:\n  0=不限, 1=5人以下",
          "6=1000人以上", "add --turnover:\n  0=不限, 1=10万以下", "records ID [--page N] [--json]"})
        EXPECT_NE(help.out.find(expected), std::string::npos) << expected;
}

TEST(CliOptions, UnknownOptionsAreNamedAsSuch) {
    TempAppDir dir;
    ASSERT_EQ(RunCli(dir.path(), {"add", "x"}).exitCode, 0);
    // The unknown option sits in a different place in each case: before the command, after it, as
    // a short option and after positional arguments.
    const std::vector<std::vector<std::string>> cases = {
        {"--colour", "tasks"},       {"tasks", "--colour"},           {"tasks", "-v"},
        {"records", "1", "--json2"}, {"export", "1", "a.csv", "--x"}, {"format", "1", "--json", "--strip"},
    };
    for (const auto& args : cases) {
        const auto result = RunCli(dir.path(), args);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find("unknown option"), std::string::npos) << result.err;
    }
    // A keyword that looks like an option, after "--".
    EXPECT_EQ(RunCli(dir.path(), {"add", "--", "-x"}).out, "2\n");
}

TEST(CliOptions, OnlyAddMakesAMissingFolder) {
    TempAppDir parent;
    const std::string missing = parent.file("new/folder");
    // Each read command refuses a missing folder with exit code 2 and a hint, and creates nothing.
    for (const char* command : {"tasks", "records", "export", "format"}) {
        const auto refused = RunCli(missing, {command, "1"});
        EXPECT_EQ(refused.exitCode, 2) << command;
        EXPECT_EQ(refused.err, "kavo-cli: --dir " + missing + " does not exist (kavo-cli add creates it)\n");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A plain file where the folder should be is refused even by add.
    WriteFileBytes(parent.file("plain"), "x");
    EXPECT_EQ(RunCli(parent.file("plain"), {"add", "x"}).exitCode, 2);

    // add creates the whole path, database included.
    const auto added = RunCli(missing, {"add", "女装"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_TRUE(std::filesystem::exists(missing + "/data/user.db"));
    EXPECT_EQ(RunCli(missing, {"tasks"}).exitCode, 0);
}

TEST(CliOptions, JsonLinesCarryEveryFieldIntact) {
    TempAppDir dir;
    // The task name holds a space and double quotes, to check that it comes back unchanged.
    fillTask(dir.path(), "任务 \"一\"");
    const auto tasks = jsonLines(RunCli(dir.path(), {"tasks", "--json"}).out);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].value(QLatin1String("ID")).toInt(), 1);
    EXPECT_EQ(text(tasks[0], "taskname"), "任务 \"一\"");
    // This is the target that the add command stores.
    EXPECT_EQ(tasks[0].value(QLatin1String("taskcount")).toInt(), 10000);
    for (const char* key : {"adddate", "lasttime", "lastpage", "getcount", "tasktype", "province", "city",
                            "biztype", "employeescount", "annualRevenue"})
        EXPECT_TRUE(tasks[0].contains(QLatin1String(key))) << key;

    const auto result = RunCli(dir.path(), {"records", "1", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto records = jsonLines(result.out);
    ASSERT_EQ(records.size(), 2u);
    const std::vector<std::pair<const char*, const char*>> first = {{"comname", "甲公司"},
                                                                    {"rid", "r1"},
                                                                    {"lxr", "张三"},
                                                                    {"job", "经理"},
                                                                    {"tel", "0755-1"},
                                                                    {"tel2", "139"},
                                                                    {"tel3", "0755-2"},
                                                                    {"addr", "深圳"},
                                                                    {"yp", "518000"},
                                                                    {"email", "a@b.cn"},
                                                                    {"homepage", "http://a.cn"},
                                                                    {"qytype", "生产型"},
                                                                    {"zycp", "电阻"},
                                                                    {"zyhy", "电子"},
                                                                    {"zczb", "100万"},
                                                                    {"ygnum", "50人"},
                                                                    {"createtime", "2001-02-03"},
                                                                    {"frdb", "王五"}};
    // The 18 text fields plus ID, PID and curpage; no other key may appear.
    EXPECT_EQ(records[0].size(), static_cast<qsizetype>(first.size() + 3));
    for (const auto& [key, value] : first)
        EXPECT_EQ(text(records[0], key), value) << key;
    EXPECT_EQ(records[0].value(QLatin1String("PID")).toInt(), 1);
    EXPECT_EQ(records[0].value(QLatin1String("curpage")).toInt(), 4);
    // The second row must come back exactly as stored, tab, newline and all.
    EXPECT_EQ(text(records[1], "comname"), "q\"b\\s\tt\nn🙂");
}

TEST(CliOptions, HeadingLinesAndProgressOnlyOnATerminal) {
    TempAppDir dir;
    fillTask(dir.path(), "终端");

    // On a terminal the first line is a heading, while piped output starts with the task itself.
    const auto tasks = RunCliOnTerminal(dir.path(), {"tasks"}, 1);
    EXPECT_EQ(tasks.out.substr(0, tasks.out.find('\n')),
              "ID\tname\tcollected/target\tpage\tprovince\tcity\tmode\tstaff\tturnover");
    // 0/10000 is collected over target; the count stays 0 because the two rows were inserted
    // directly.
    EXPECT_NE(tasks.out.find("\n1\t终端\t0/10000\t"), std::string::npos) << tasks.out;
    EXPECT_EQ(RunCli(dir.path(), {"tasks"}).out.substr(0, 2), "1\t");

    const auto records = RunCliOnTerminal(dir.path(), {"records", "1"}, 1);
    std::istringstream lines(records.out);
    std::string summary, heading, row;
    std::getline(lines, summary);
    std::getline(lines, heading);
    std::getline(lines, row);
    // Two records fit on one page.
    EXPECT_EQ(summary, "records: 2\tpages: 1\tpage: 1");
    EXPECT_EQ(heading.substr(0, 27), "ID\tcompany\tcontact\ttitle\tte");
    // 18 columns: ID and 17 fields, leaving out rid, PID and curpage.
    EXPECT_EQ(std::count(heading.begin(), heading.end(), '\t'), 17);
    EXPECT_EQ(
        row,
        "1\t甲公司\t张三\t经理\t0755-1\t139\t0755-2\t深圳\t518000\ta@b.cn\thttp://a.cn\t生产型\t电阻\t电子\t"
        "100万\t50人\t2001-02-03\t王五");
    // The JSON is for scripts: no heading even on a terminal.
    EXPECT_EQ(RunCliOnTerminal(dir.path(), {"records", "1", "--json"}, 1).out.substr(0, 7), "{\"ID\":1");

    const auto formatted = RunCliOnTerminal(dir.path(), {"format", "1"}, 2);
    EXPECT_EQ(formatted.exitCode, 0);
    // Of the two records, format rewrites one.
    EXPECT_EQ(formatted.out, "changed 1 of 2 records\n");
    // One line, rewritten in place and cleared at the end.
    EXPECT_TRUE(formatted.err.starts_with("\rformatting: 0%\rformatting: 50%")) << formatted.err;
    // A carriage return followed by ESC [K erases the line, leaving no progress text behind.
    EXPECT_TRUE(formatted.err.ends_with("\r\033[K")) << formatted.err;
    EXPECT_EQ(formatted.err.find('\n'), std::string::npos) << formatted.err;
}
