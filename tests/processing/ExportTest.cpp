/*
 * Tests the export of a task's records to text, CSV, .xls and .xlsx files. They cover the
 * field-selection strings, how a file's ending picks the format, the exact bytes each format
 * writes, and how the export mark moves. They also cover the empty and failing cases, overwrite
 * consent and progress reporting. Most tests go through the fixture's exportTask, which fills an
 * ExportRequest and calls ExportTaskRecords on the fixture's task list. The tests then read the
 * written file back and compare it byte for byte. Mode 1 exports every record of the task, while
 * mode 0 exports only records stored after the mark.
 */
#include "ProcessingFixture.h"

#include "common/Encoding.h"
#include "common/UserInterface.h"
#include "processing/Export.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace kavo::test {
namespace {

using ::testing::ElementsAre;

class ExportTest : public ProcessingTest {
protected:
    // Places the file in the test folder and takes the format from the name's ending, so an
    // unknown ending fails the test here. Without an explicit selection, all 17 field codes are
    // exported.
    ExportOutcome exportTask(int taskId, const std::string& name, std::uint8_t mode,
                             const std::string& fields = AllFieldsSelection()) {
        ExportRequest request;
        request.taskId = taskId;
        request.mode = mode;
        request.fileName = dir.file(name);
        request.fields = fields;
        EXPECT_TRUE(ExportFormatForFile(name, request.format));
        return ExportTaskRecords(*tasks, request);
    }
};

TEST(ExportFieldsTest, SelectionTextListsChosenCodesInOrder) {
    // The selection text is the chosen codes in ascending order, each followed by a comma, after a
    // leading comma: {4, 1, 2} gives ",1,2,4,". An empty set gives "" rather than ",".
    EXPECT_EQ(MakeFieldSelection({4, 1, 2}), ",1,2,4,");
    EXPECT_EQ(MakeFieldSelection({}), "");
    EXPECT_EQ(DefaultFieldsSelection(), ",1,2,3,4,5,6,7,8,9,10,11,");
    EXPECT_EQ(AllFieldsSelection(), ",1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,");
    // Codes outside 1 to 17 are dropped: 18 and 0 go, and 17 is left alone.
    EXPECT_EQ(MakeFieldSelection({18, 17, 0}), ",17,");
    // A code matches only as a whole item between commas, so ",11," does not choose code 1.
    EXPECT_TRUE(IsFieldChosen(",1,11,", 11));
    EXPECT_FALSE(IsFieldChosen(",11,", 1));
    // Headings come out in code order, one per chosen code.
    EXPECT_THAT(BuildExportHeadings(",1,4,11,"), ElementsAre("公司名称", "电话", "注册资本"));
    EXPECT_THAT(BuildExportHeadings(",12,13,14,15,16,17,"),
                ElementsAre("邮箱", "邮编", "网址", "员工人数", "成立日期", "法人代表"));
    EXPECT_TRUE(BuildExportHeadings("").empty());
}

TEST(ExportFieldsTest, FormatFollowsTheFileEnding) {
    struct Case {
        const char* name;
        bool known;
        ExportFormat format;
    };
    // Endings match regardless of case. ".ods" is not known, and neither is a bare "xls" with no
    // dot before it.
    for (const Case& c : {Case{"a.xls", true, ExportFormat::Xls}, Case{"a.XLS", true, ExportFormat::Xls},
                          Case{"a.xlsx", true, ExportFormat::Xlsx}, Case{"a.Txt", true, ExportFormat::Text},
                          Case{"a.csv", true, ExportFormat::Csv}, Case{"a.CSV", true, ExportFormat::Csv},
                          Case{"a.ods", false, ExportFormat::Xls}, Case{"xls", false, ExportFormat::Xls}}) {
        // The format starts at a defined value and is compared only when the ending is known.
        ExportFormat format = ExportFormat::Xls;
        EXPECT_EQ(ExportFormatForFile(c.name, format), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(format, c.format) << c.name;
        }
    }
}

TEST_F(ExportTest, TextFileHoldsChosenFieldsNewestFirstAndQuotesOnlyWhereNeeded) {
    const int id = addTask("文本");
    addRecord({.PID = id, .comname = "甲公司", .tel = "0755-1"});
    // Records are stored in order 甲, 乙, 丙, and the file lists them newest first.
    addRecord({.PID = id, .comname = "乙,有限", .lxr = "x", .tel = "", .tel2 = ""});
    addRecord({.PID = id, .comname = "丙\"引\"号", .tel = "1\r\n2"});
    const auto outcome = exportTask(id, "out.txt", 1, ",1,4,");
    ASSERT_TRUE(outcome.Written()) << outcome.message;
    EXPECT_EQ(outcome.message, "数据导出成功！");
    EXPECT_EQ(outcome.rows, 3);
    const std::string bytes = ReadFileBytes(dir.file("out.txt"));
    // GBK bytes of 公司名称, no byte-order mark.
    EXPECT_EQ(bytes.substr(0, 8), "\xB9\xAB\xCB\xBE\xC3\xFB\xB3\xC6");
    // Text export is comma-separated with CRLF line ends. A value holding a comma, quote or line
    // break is quoted with its quotes doubled. An empty phone is written as a single space, which
    // is why 乙's line ends in ", ".
    EXPECT_EQ(bytes, ToGb18030("公司名称,电话\r\n"
                               "\"丙\"\"引\"\"号\",\"1\r\n2\"\r\n"
                               "\"乙,有限\", \r\n"
                               "甲公司,0755-1\r\n"));
}

TEST_F(ExportTest, CsvIsUtf8WithAByteOrderMarkAndEmptyFieldsStayEmpty) {
    const int id = addTask("csv");
    addRecord({.PID = id, .comname = "甲公司", .tel = "0755-1", .email = "a@b.cn"});
    addRecord({.PID = id, .comname = "乙,有限", .tel = "", .frdb = "王\"五\""});
    addRecord({.PID = id, .comname = "丙🙂", .tel = "1\r\n2"});
    auto outcome = exportTask(id, "out.csv", 1, ",1,4,12,17,");
    ASSERT_TRUE(outcome.Written()) << outcome.message;
    EXPECT_EQ(outcome.rows, 3);
    // Unlike text, CSV keeps 🙂, which GBK cannot hold. Empty values stay empty between the commas.
    EXPECT_EQ(ReadFileBytes(dir.file("out.csv")), "\xEF\xBB\xBF公司名称,电话,邮箱,法人代表\r\n"
                                                  "丙🙂,\"1\r\n2\",,\r\n"
                                                  "\"乙,有限\",,,\"王\"\"五\"\"\"\r\n"
                                                  "甲公司,0755-1,a@b.cn,\r\n");

    // One column of empty values: each record still has a line of its own.
    outcome = exportTask(id, "email.csv", 1, ",13,");
    ASSERT_TRUE(outcome.Written()) << outcome.message;
    // Here an empty value is written as two quote marks, unlike the empty cells of the
    // multi-column rows above.
    EXPECT_EQ(ReadFileBytes(dir.file("email.csv")), "\xEF\xBB\xBF邮编\r\n\"\"\r\n\"\"\r\n\"\"\r\n");
}

// The mark reads 0 before any export, and each export moves it to the ID of the newest record
// written.
TEST_F(ExportTest, MarkFollowsTheNewestWrittenRecordInBothModes) {
    const int id = addTask("标记");
    const int other = addTask("别的");
    // The other task's record is stored first and never counted for id.
    addRecord({.PID = other});
    addRecord({.PID = id, .comname = "一"});
    const int second = addRecord({.PID = id, .comname = "二"});
    EXPECT_EQ(exportMark(id), 0);

    // Mode 0 with mark 0 takes both records, and the mark becomes second.
    auto outcome = exportTask(id, "new.txt", 0, ",1,");
    ASSERT_TRUE(outcome.Written());
    EXPECT_EQ(outcome.rows, 2);
    EXPECT_EQ(exportMark(id), second);

    outcome = exportTask(id, "again.txt", 0, ",1,");
    // With no record past the mark, no file is created at all.
    EXPECT_EQ(outcome.result, ExportResult::NothingToExport);
    EXPECT_EQ(outcome.message, "没有数据需要导出！");
    EXPECT_FALSE(std::filesystem::exists(dir.file("again.txt")));

    const int third = addRecord({.PID = id, .comname = "三"});
    outcome = exportTask(id, "new2.txt", 0, ",1,");
    EXPECT_EQ(outcome.rows, 1);
    EXPECT_EQ(ReadFileBytes(dir.file("new2.txt")), ToGb18030("公司名称\r\n三\r\n"));
    EXPECT_EQ(exportMark(id), third);

    const int fourth = addRecord({.PID = id, .comname = "四"});
    // Mode 1 ignores the mark and writes all four, yet still moves the mark to fourth. A following
    // mode 0 run therefore finds nothing.
    outcome = exportTask(id, "all.txt", 1, ",1,");
    EXPECT_EQ(outcome.rows, 4);
    EXPECT_EQ(ReadFileBytes(dir.file("all.txt")), ToGb18030("公司名称\r\n四\r\n三\r\n二\r\n一\r\n"));
    EXPECT_EQ(exportMark(id), fourth);
    EXPECT_EQ(exportTask(id, "none.txt", 0, ",1,").result, ExportResult::NothingToExport);
}

TEST_F(ExportTest, NothingIsWrittenWithoutRecordsOrFields) {
    const int id = addTask("空");
    addRecord({.PID = id});
    WriteFileBytes(dir.file("old.xls"), "old");

    // An empty field selection gives NothingToExport even though the task has a record, and it
    // leaves the mark at 0.
    auto outcome = exportTask(id, "old.xls", 1, "");
    EXPECT_EQ(outcome.result, ExportResult::NothingToExport);
    // Replacing was confirmed: the old file is gone even though nothing new was written.
    EXPECT_FALSE(std::filesystem::exists(dir.file("old.xls")));
    EXPECT_EQ(exportMark(id), 0);

    ExportRequest request;
    request.taskId = id;
    request.fileName = dir.file("x.txt");
    // With listHasRows false the outcome is NoData, even though no format or fields were set.
    request.listHasRows = false;
    outcome = ExportTaskRecords(*tasks, request);
    EXPECT_EQ(outcome.result, ExportResult::NoData);
    EXPECT_EQ(outcome.message, "还没有数据,无法导出");

    // Task 0 has no records, so nothing is written.
    EXPECT_EQ(exportTask(0, "nobody.txt", 1).result, ExportResult::NothingToExport);
}

TEST_F(ExportTest, FileThatCannotBeWrittenIsReportedAndLeavesTheMark) {
    const int id = addTask("失败");
    addRecord({.PID = id});
    // The "missing" folder is never created, so every format fails to open its file. The message
    // names the full path, the reason is filled in, and the mark stays 0.
    for (const char* name : {"missing/out.txt", "missing/out.xls", "missing/out.xlsx", "missing/out.csv"}) {
        const auto outcome = exportTask(id, name, 0);
        EXPECT_EQ(outcome.result, ExportResult::Failed) << name;
        EXPECT_NE(outcome.message.find("数据导出失败"), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.find(dir.file(name)), std::string::npos) << outcome.message;
        EXPECT_FALSE(outcome.reason.empty()) << name;
        EXPECT_EQ(exportMark(id), 0) << name;
    }
}

TEST_F(ExportTest, XlsRefusesMoreRowsThanItCanNumberButXlsxTakesThem) {
    const int id = addTask("大");
    // 65536 records are refused by .xls with a hint to use .xlsx. No file is left behind and the
    // mark is unchanged. The same rows are written whole as .xlsx.
    addManyRecords(id, 65536);
    auto outcome = exportTask(id, "big.xls", 0, ",1,");
    EXPECT_EQ(outcome.result, ExportResult::TooManyRows);
    EXPECT_NE(outcome.message.find(".xlsx"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("big.xls")));
    EXPECT_EQ(exportMark(id), 0);

    outcome = exportTask(id, "big.xlsx", 0, ",1,");
    ASSERT_TRUE(outcome.Written()) << outcome.message;
    EXPECT_EQ(outcome.rows, 65536);
    EXPECT_GT(exportMark(id), 0);
}

TEST_F(ExportTest, OverwriteNeedsConsent) {
    // A file that does not exist is approved without asking.
    EXPECT_TRUE(ConfirmOverwrite(dir.file("absent.txt")));
    WriteFileBytes(dir.file("there.txt"), "x");
    // The answer queued here is the one the next question returns. Cancel refuses, OK approves.
    SetNextMsgAnswer(kAnswerCancel);
    EXPECT_FALSE(ConfirmOverwrite(dir.file("there.txt")));
    EXPECT_EQ(LastMsgText(), "文件已存在，是否覆盖?");
    SetNextMsgAnswer(kAnswerOk);
    EXPECT_TRUE(ConfirmOverwrite(dir.file("there.txt")));
}

TEST_F(ExportTest, ProgressStopsOnceItsWindowClearsIt) {
    const int id = addTask("进度");
    for (int i = 0; i < 4; ++i)
        addRecord({.PID = id});
    std::vector<std::pair<int, int>> reports;
    ProgressCallback progress;
    // The callback gets position and maximum. Clearing it from inside at position 1 stops all
    // later reports, so with four records only (0,4) and (1,4) arrive.
    progress.Set([&](int position, int maximum) {
        reports.emplace_back(position, maximum);
        if (position == 1)
            progress.Clear();
    });
    ExportRequest request;
    request.taskId = id;
    request.mode = 1;
    request.fileName = dir.file("p.txt");
    request.fields = ",1,";
    request.format = ExportFormat::Text;
    // The progress callback is passed as an optional third argument.
    EXPECT_TRUE(ExportTaskRecords(*tasks, request, &progress).Written());
    EXPECT_THAT(reports, ElementsAre(std::pair(0, 4), std::pair(1, 4)));
}

} // namespace
} // namespace kavo::test
