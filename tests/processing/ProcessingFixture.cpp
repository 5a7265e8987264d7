/*
 * Provides the shared fixture and helpers for the processing tests. Each test gets a TDataManager
 * on "user.db" and a TTaskList working on it. The helpers add tasks and records, bulk-insert rows
 * with one SQL statement, and read the export mark or one column of a task's records in storing
 * order. Other helpers run the system python3 to turn an exported .xls, .xlsx or CSV file into
 * rows of strings through JSON, and have LibreOffice convert a CSV for the same reading. A single
 * process-wide QCoreApplication is created on first use.
 */
#include "ProcessingFixture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kavo::test {

ProcessingTest::ProcessingTest()
    : data(std::make_unique<TDataManager>("user.db", 0)), tasks(std::make_unique<TTaskList>(*data)) {}

// AddTask returns 0 for a new task and fills in task.ID. The capacity of 10000 is what the task
// listing shows as "/10000".
int ProcessingTest::addTask(const std::string& name) {
    TTaskInfo task;
    task.taskname = name;
    task.taskcount = 10000;
    EXPECT_EQ(tasks->AddTask(task), 0);
    return task.ID;
}

int ProcessingTest::addRecord(TTaskDeail record) {
    // The counter is static, so rids stay unique across every test in the process even though each
    // test gets a new fixture. Empty names are derived from the rid: rid "r7" gives comname
    // "公司r7".
    static int nextRid = 1;
    if (record.rid.empty())
        record.rid = "r" + std::to_string(nextRid++);
    if (record.comname.empty())
        record.comname = "公司" + record.rid;
    if (record.lxr.empty())
        record.lxr = "联系人" + record.rid;
    EXPECT_EQ(tasks->AddTaskDeail(record), 1);
    return record.ID;
}

void ProcessingTest::addManyRecords(int taskId, int count) {
    // The recursive query yields 1 to count, so each row x gets comname 'cx', rid 'rx' and lxr
    // 'lx', tel 'tx', and empty tel2 and tel3. Exec must report count changed rows. The recursion
    // always yields its first row, so count must be at least 1.
    EXPECT_EQ(data->Exec("with recursive n(x) as (select 1 union all select x + 1 from n where x < ?) "
                         "insert into tbl_list(PID, comname, rid, lxr, tel, tel2, tel3, curpage) "
                         "select ?, 'c' || x, 'r' || x, 'l' || x, 't' || x, '', '', 0 from n",
                         {count, taskId}),
              count);
}

// Returns -1 when the task has no tbl_his row, otherwise that row's lastid.
long long ProcessingTest::exportMark(int taskId) {
    auto table = data->Query("select lastid from tbl_his where tid=?", {taskId});
    return table.Count() > 0 ? StrToInt64Def(table.GetFields(0)) : -1;
}

std::vector<std::string> ProcessingTest::column(int taskId, const std::string& name) {
    // The name is pasted into the statement, so it must be a column name. Ordering by ID gives
    // storing order.
    auto table = data->Query("select " + name + " from tbl_list where pid=? order by ID", {taskId});
    std::vector<std::string> values;
    for (const auto& row : table.Rows())
        values.push_back(row[0]);
    return values;
}

std::string RunPython(const std::string& script, const std::string& path, int& exitCode) {
    // The system interpreter: it is the one Debian's python3-xlrd and python3-openpyxl belong to.
    const std::string command = "/usr/bin/python3 -c '" + script + "' '" + path + "' 2>&1";
    struct Closer {
        void operator()(FILE* pipe) const { pclose(pipe); }
    };
    std::unique_ptr<FILE, Closer> pipe(popen(command.c_str(), "r"));
    // If the process cannot be started, the exit code is -1 and the output is empty.
    if (!pipe) {
        exitCode = -1;
        return {};
    }
    std::string output;
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), got);
    // The pipe is released before pclose so the deleter does not close it a second time.
    const int status = pclose(pipe.release());
    // An interpreter that did not exit normally also reports -1.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

namespace {

// A nonzero exit fails the test and yields an empty table. Otherwise the output must be a JSON
// array of rows of strings.
Table readCells(const std::string& script, const std::string& path) {
    int exitCode = 0;
    const std::string output = RunPython(script, path, exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    Table table;
    if (exitCode != 0)
        return table;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(output));
    EXPECT_TRUE(document.isArray()) << output;
    for (const auto& row : document.array()) {
        std::vector<std::string> cells;
        for (const auto& cell : row.toArray())
            cells.push_back(cell.toString().toStdString());
        table.push_back(std::move(cells));
    }
    return table;
}

} // namespace

Table ReadXlsCells(const std::string& path) {
    // Every cell goes through Python's str, so each comes back as text.
    return readCells("import sys, json, xlrd\n"
                     "sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                     "print(json.dumps([[str(sheet.cell_value(r, c)) for c in range(sheet.ncols)]"
                     " for r in range(sheet.nrows)]))\n",
                     path);
}

Table ReadXlsxCells(const std::string& path) {
    // Empty cells arrive as None and are turned into "".
    return readCells("import sys, json, openpyxl\n"
                     "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                     "print(json.dumps([[\"\" if v is None else str(v) for v in row]"
                     " for row in sheet.iter_rows(values_only=True)]))\n",
                     path);
}

Table ReadCsvCells(const std::string& path, const std::string& encoding) {
    // The encoding goes straight to open, so "utf-8-sig" strips a byte-order mark. newline="" lets
    // the csv module keep line breaks inside quoted cells.
    return readCells("import sys, csv, json\n"
                     "with open(sys.argv[1], encoding=\"" +
                         encoding +
                         "\", newline=\"\") as f:\n"
                         "    print(json.dumps(list(csv.reader(f))))\n",
                     path);
}

bool LibreOfficeAvailable() {
    return std::filesystem::exists("/usr/bin/soffice");
}

Table ReadCsvWithLibreOffice(const std::string& path) {
    std::string scratch = (std::filesystem::temp_directory_path() / "kavo-office-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the string itself, which is why it needs the
    // writable buffer.
    if (!mkdtemp(scratch.data())) {
        ADD_FAILURE() << "cannot create a scratch folder";
        return {};
    }
    // Separator 44 (comma), text delimiter 34 (double quote), character set 76 (UTF-8), from line 1,
    // every column as text, so the cells come back as the file holds them.
    std::string options = "44,34,76,1,";
    // Builds "1/2/2/2/…/32/2", marking each of 32 columns as text.
    for (int column = 1; column <= 32; ++column)
        options += (column > 1 ? "/" : "") + std::to_string(column) + "/2";
    // A profile of its own, so that a LibreOffice the user has open is left alone.
    const std::string command = "/usr/bin/soffice --headless --norestore -env:UserInstallation=file://" +
                                scratch + "/profile \"--infilter=Text - txt - csv (StarCalc):" + options +
                                "\" --convert-to xlsx --outdir " + scratch + " '" + path + "' 2>&1";
    std::string output;
    {
        struct Closer {
            void operator()(FILE* pipe) const { pclose(pipe); }
        };
        std::unique_ptr<FILE, Closer> pipe(popen(command.c_str(), "r"));
        std::array<char, 4096> buffer;
        size_t got;
        // If the process could not be started, nothing is read. The missing converted file then
        // reports the empty output.
        while (pipe && (got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
            output.append(buffer.data(), got);
    }
    // The converted file takes the input's stem, so "out.csv" becomes "out.xlsx" in the scratch
    // folder.
    const std::string converted = scratch + "/" + std::filesystem::path(path).stem().string() + ".xlsx";
    Table table;
    if (std::filesystem::exists(converted))
        table = ReadXlsxCells(converted);
    else
        ADD_FAILURE() << "LibreOffice did not convert " << path << ": " << output;
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return table;
}

void EnsureCoreApplication() {
    // These are static because QCoreApplication keeps using argc and argv after construction. The
    // function-local static app is built once, on the first call, and lives until the program
    // ends.
    static int argc = 1;
    static char name[] = "test_processing";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

} // namespace kavo::test
