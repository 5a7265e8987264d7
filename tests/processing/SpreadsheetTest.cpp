/*
 * Checks the spreadsheet and text exports from two sides. TDS2Excel's output is compared byte for
 * byte as a hex string, and rows that are short or too long are read back through xlrd. A fixture
 * then stores two records whose values hold separators, line breaks and characters beyond GBK. It
 * exports them as .xls, .xlsx, .txt and .csv through ExportTaskRecords and has outside readers
 * parse each file. Every test compares the same heading row and the two expected record rows; the
 * formats differ only in how they write empty fields and characters they cannot encode.
 */
#include "ProcessingFixture.h"

#include "common/Error.h"
#include "processing/Export.h"
#include "processing/UntObject.h"

#include <gmock/gmock.h>

namespace kavo::test {
namespace {

using ::testing::ElementsAre;

// Lower-case hex of a byte string, two digits per byte with the high nibble first, so the byte
// 0xA8 becomes "a8". A mismatch in the test below then shows up as a readable pair of digits
// instead of raw bytes.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The first line of lines is the heading row and the second is a data row holding a non-empty
// cell, a single space and an empty string. The expected string is the whole output, so any change
// to record order, record lengths or text encoding fails here. Bytes is called directly, and no
// file is written.
TEST(TDS2ExcelTest, WritesTheRecordLayoutByteForByte) {
    const TExportLines lines = {{"公司名称", "联系人", "电话"}, {"甲", " ", ""}};
    const std::string expected = "0908"
                                 "0800"
                                 "0000"
                                 "1000"
                                 "0000"
                                 "0000" // beginning
                                 "4200"
                                 "0200"
                                 "a803" // code page 936
                                 "0402"
                                 "1000"
                                 "0000"
                                 "0000"
                                 "0000"
                                 "0800"
                                 "b9abcbbec3fbb3c6"
                                 "0402"
                                 "0e00"
                                 "0000"
                                 "0100"
                                 "0000"
                                 "0600"
                                 "c1aacfb5c8cb"
                                 "0402"
                                 "0c00"
                                 "0000"
                                 "0200"
                                 "0000"
                                 "0400"
                                 "b5e7bbb0"
                                 "0402"
                                 "0a00"
                                 "0100"
                                 "0000"
                                 "0000"
                                 "0200"
                                 "bcd7"
                                 "0402"
                                 "0900"
                                 "0100"
                                 "0100"
                                 "0000"
                                 "0100"
                                 "20"
                                 "0102"
                                 "0600"
                                 "0100"
                                 "0200"
                                 "1700" // empty cell, format 23
                                 "0a00"
                                 "0000"; // end
    EXPECT_EQ(hex(TDS2Excel(lines).Bytes(true)), expected);
}

TEST(TDS2ExcelTest, RowsNeedNotBeFullAndTooManyRowsAreRefused) {
    // A short line lets the next one continue on the same sheet row; cells past the headings are dropped.
    const TExportLines lines = {{"a", "b"}, {"1"}, {"2", "3", "ignored"}, {}, {"4", "5"}};
    test::TempAppDir dir;
    SaveListToExcel(dir.file("short.xls"), lines);
    // With two headings the cells flow row by row. "1" and "2" fill row 1 and "3" starts row 2;
    // "ignored" is its line's third cell and is dropped. The empty line adds nothing, "4" ends row
    // 2, and "5" starts row 3, whose second cell reads back as "".
    EXPECT_THAT(ReadXlsCells(dir.file("short.xls")),
                ElementsAre(ElementsAre("a", "b"), ElementsAre("1", "2"), ElementsAre("3", "4"),
                            ElementsAre("5", "")));

    // kXlsMaxDataRows + 1 lines is the heading line plus the largest number of data rows accepted.
    // Adding one more line makes Bytes throw KavoError.
    TExportLines full(kXlsMaxDataRows + 1, std::vector<std::string>{"x"});
    EXPECT_NO_THROW(TDS2Excel(full).Bytes(true));
    full.push_back({"x"});
    EXPECT_THROW(TDS2Excel(full).Bytes(true), KavoError);
}

// Values that used to break cells or the encoding: separators, line breaks, characters outside GBK.
class SpreadsheetReadBackTest : public ProcessingTest {
protected:
    // The first record fills every field but the one under the sixth heading. The second fills
    // only name, contact and an address that begins with a character beyond the basic plane.
    void SetUp() override {
        id = addTask("读回");
        addRecord({.PID = id,
                   .comname = "深圳市腾飞电子有限公司",
                   .lxr = "张三",
                   .job = "经理",
                   .tel = "0755-12345678",
                   .tel2 = "13912345678",
                   .addr = "广东省深圳市|福田区",
                   .yp = "518000",
                   .email = "sales@tengfei.cn",
                   .homepage = "http://tengfei.cn/?a=1,b=2",
                   .qytype = "生产型",
                   .zycp = "电阻\t电容",
                   .zyhy = "电子\n元器件",
                   .zczy = "100万",
                   .ygnum = "50人",
                   .createtime = "2001-02-03",
                   .frdb = "王五"});
        addRecord({.PID = id, .comname = "Émoji 😀 公司", .lxr = "李四", .addr = "𠀀地址"});
    }

    // Exports every field of the fixture's task to a file in the temporary folder, with the format
    // picked from the file name by ExportFormatForFile. The EXPECT fails the calling test when the
    // name maps to no format; mode is 1 for every format here.
    ExportOutcome exportAs(const std::string& name) {
        ExportRequest request;
        request.taskId = id;
        request.mode = 1;
        request.fileName = dir.file(name);
        request.fields = AllFieldsSelection();
        EXPECT_TRUE(ExportFormatForFile(name, request.format));
        return ExportTaskRecords(*tasks, request);
    }

    // Every field: the record list's eleven, then the other six.
    const std::vector<std::string> headings = {
        "公司名称", "联系人",   "职位", "电话", "手机", "传真",     "地址",     "企业类型", "主营产品",
        "主营行业", "注册资本", "邮箱", "邮编", "网址", "员工人数", "成立日期", "法人代表"};
    // The first record's cells in heading order. The sixth cell is a single space because that
    // field was left empty, which is how the .xls, .xlsx and text exports write it.
    const std::vector<std::string> first = {"深圳市腾飞电子有限公司",
                                            "张三",
                                            "经理",
                                            "0755-12345678",
                                            "13912345678",
                                            " ",
                                            "广东省深圳市|福田区",
                                            "生产型",
                                            "电阻\t电容",
                                            "电子\n元器件",
                                            "100万",
                                            "sales@tengfei.cn",
                                            "518000",
                                            "http://tengfei.cn/?a=1,b=2",
                                            "50人",
                                            "2001-02-03",
                                            "王五"};
    // The second record's empty fields, as the older formats write them.
    static std::vector<std::string> second(const std::string& name, const std::string& addr) {
        // Indexes 0, 1 and 6 are the company name, contact and address columns of headings. Every
        // other cell is the single space that an empty field becomes.
        std::vector<std::string> cells(17, " ");
        cells[0] = name;
        cells[1] = "李四";
        cells[6] = addr;
        return cells;
    }
    int id = 0;
};

TEST_F(SpreadsheetReadBackTest, XlsReadsBackCellByCellWithGbkReplacements) {
    ASSERT_TRUE(exportAs("out.xls").Written());
    const Table cells = ReadXlsCells(dir.file("out.xls"));
    // Rows come back with the record added last first, so cells[1] is the second record and
    // cells[2] the first.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], headings);
    // GBK holds neither É nor the two characters beyond the basic plane.
    EXPECT_EQ(cells[1], second("?moji ? 公司", "?地址"));
    EXPECT_EQ(cells[2], first);
    // The replacements happen only in the exported file; the stored addresses keep the character
    // that GBK lacks.
    EXPECT_THAT(column(id, "addr"), ElementsAre("广东省深圳市|福田区", "𠀀地址"));
}

TEST_F(SpreadsheetReadBackTest, XlsxReadsBackCellByCellWithEveryCharacter) {
    ASSERT_TRUE(exportAs("out.xlsx").Written());
    const Table cells = ReadXlsxCells(dir.file("out.xlsx"));
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], headings);
    EXPECT_EQ(cells[1], second("Émoji 😀 公司", "𠀀地址"));
    EXPECT_EQ(cells[2], first);
}

TEST_F(SpreadsheetReadBackTest, TextKeepsEveryCharacterToo) {
    ASSERT_TRUE(exportAs("out.txt").Written());
    // The file is read as GB18030, which encodes all of Unicode, so unlike .xls nothing is
    // replaced.
    const Table cells = ReadCsvCells(dir.file("out.txt"), "gb18030");
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], headings);
    EXPECT_EQ(cells[1], second("Émoji 😀 公司", "𠀀地址"));
    EXPECT_EQ(cells[2], first);
}

TEST_F(SpreadsheetReadBackTest, CsvReadsBackInPythonAndLibreOffice) {
    ASSERT_TRUE(exportAs("out.csv").Written());
    // CSV writes empty fields as empty strings, not as the single space the other formats use.
    // Both expected rows are therefore rebuilt here with "" in every empty cell.
    std::vector<std::string> empties(17, "");
    empties[0] = "Émoji 😀 公司";
    empties[1] = "李四";
    empties[6] = "𠀀地址";
    std::vector<std::string> full = first;
    full[5] = "";

    // utf-8-sig drops the byte-order mark; a mark read as text would spoil the first heading.
    const Table cells = ReadCsvCells(dir.file("out.csv"), "utf-8-sig");
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], headings);
    EXPECT_EQ(cells[1], empties);
    EXPECT_EQ(cells[2], full);

    // The Python checks above have already run by this point; only the LibreOffice import is
    // skipped when soffice is missing.
    if (!LibreOfficeAvailable())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const Table office = ReadCsvWithLibreOffice(dir.file("out.csv"));
    ASSERT_EQ(office.size(), 3u);
    EXPECT_EQ(office[0], headings);
    EXPECT_EQ(office[1], empties);
    EXPECT_EQ(office[2], full);
}

} // namespace
} // namespace kavo::test
