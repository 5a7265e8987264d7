// kavo-cli commands over the task store: add, tasks, records, delete.
#include "Command.h"
#include "JsonLine.h"
#include "Store.h"

#include "common/Error.h"
#include "store/TaskSubmission.h"
#include "store/paramset.h"

#include <algorithm>

namespace kavo::cli {
namespace {

// One value on one output line: tabs and line breaks would split the line, so they become blanks.
std::string cell(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

int listPosition(const std::vector<std::string>& list, const std::string& name, const std::string& what) {
    // Position 0 is refused just like a missing name, because addTask reads index 0 as no choice
    // made (see the check before --city). With the list {x, A, B}, "B" gives 2 and "x" is unknown.
    auto found = std::find(list.begin(), list.end(), name);
    if (found == list.end() || found == list.begin())
        throw UsageError{"unknown " + what + " \"" + name + "\""};
    return static_cast<int>(found - list.begin());
}

int boundedPosition(const Args& args, const std::string& option, size_t listSize) {
    // A missing option gives 0. The range is 0 to listSize - 1, so a list of 5 entries allows 0 to
    // 4.
    int value = args.optionInt(option, 0);
    if (value < 0 || value >= static_cast<int>(listSize))
        throw UsageError{"--" + option + " must be between 0 and " + std::to_string(listSize - 1)};
    return value;
}

int addTask(const Args& args, Context& context) {
    args.allowOnly({"province", "city", "mode", "staff", "turnover"});
    args.maxPositional(1);
    // Copied, not referenced, and may be empty; an empty keyword is stored like any other.
    const std::string keyword = args.require(0, "KEYWORD");
    Store store = OpenStore();
    tParam lists(*store.data);
    FilterChoice choice;
    if (args.has("province")) {
        choice.province = args.get("province");
        // GetData(1) is the list that --province names are looked up in, and GetData(2, province)
        // gives that province's cities.
        choice.provinceIndex = listPosition(lists.GetData(1), choice.province, "province");
    }
    if (args.has("city")) {
        // provinceIndex stays 0 unless --province named a listed province, so a city always comes
        // with a valid province.
        if (choice.provinceIndex == 0)
            throw UsageError{"--city needs --province"};
        choice.city = args.get("city");
        choice.cityIndex =
            listPosition(lists.GetData(2, choice.province), choice.city, "city of " + choice.province);
    }
    // The mode, staff and turnover options are plain positions in lists 3, 4 and 5, checked
    // against each list's size rather than by name.
    choice.modeIndex = boundedPosition(args, "mode", lists.GetData(3).size());
    choice.staffIndex = boundedPosition(args, "staff", lists.GetData(4).size());
    choice.turnoverIndex = boundedPosition(args, "turnover", lists.GetData(5).size());

    TTaskInfo task = BuildSubmittedTask(keyword, choice);
    // Status 0 means stored, and the ID printed is read from task after AddTask. Status -1 means a
    // task of that name already exists, and any other status is a storage failure reported with
    // the store's own error.
    switch (store.tasks->AddTask(task)) {
    case 0:
        context.out << task.ID << "\n";
        return 0;
    case -1:
        context.err << "kavo-cli: a task named \"" << task.taskname << "\" already exists\n";
        return 1;
    default:
        context.err << "kavo-cli: the task could not be stored in " << store.data->Path() << ": "
                    << store.data->LastError() << "\n";
        return 1;
    }
}

// Members come out in a fixed order, with the task's own fields first and then its search
// parameters.
std::string taskJson(const TTaskInfo& task) {
    const TGetParam& p = task.GetParam;
    return JsonLine()
        .add("ID", task.ID)
        .add("taskname", task.taskname)
        .add("adddate", task.adddate)
        .add("lasttime", task.lasttime)
        .add("lastpage", task.lastpage)
        .add("taskcount", task.taskcount)
        .add("getcount", task.getcount)
        .add("tasktype", task.tasktype)
        .add("province", p.province)
        .add("city", p.city)
        .add("biztype", p.biztype)
        .add("employeescount", p.employeescount)
        .add("annualRevenue", p.annualRevenue)
        .str();
}

int listTasks(const Args& args, Context& context) {
    args.allowOnly({"json"});
    args.maxPositional(0);
    const bool json = args.has("json");
    Store store = OpenStore();
    // The heading is written only on a terminal and never with --json, so piped output holds data
    // lines only.
    if (!json && context.outIsTerminal)
        context.out << "ID\tname\tcollected/target\tpage\tprovince\tcity\tmode\tstaff\tturnover\n";
    for (const auto& task : store.tasks->LoadTask(0)) {
        if (json) {
            // With --json each task gives one complete line, ending in str()'s newline.
            context.out << taskJson(*task);
            continue;
        }
        const auto& p = task->GetParam;
        context.out << task->ID << "\t" << cell(task->taskname) << "\t" << task->getcount << "/"
                    << task->taskcount << "\t" << task->lastpage << "\t" << cell(p.province) << "\t"
                    << cell(p.city) << "\t" << p.biztype << "\t" << p.employeescount << "\t"
                    << p.annualRevenue << "\n";
    }
    return 0;
}

// The record's text fields in table order, by column name.
struct RecordField {
    const char* column;
    std::string TTaskDeail::*member;
};
constexpr RecordField kRecordFields[] = {
    {"comname", &TTaskDeail::comname},
    {"rid", &TTaskDeail::rid},
    {"lxr", &TTaskDeail::lxr},
    {"job", &TTaskDeail::job},
    {"tel", &TTaskDeail::tel},
    {"tel2", &TTaskDeail::tel2},
    {"tel3", &TTaskDeail::tel3},
    {"addr", &TTaskDeail::addr},
    {"yp", &TTaskDeail::yp},
    {"email", &TTaskDeail::email},
    {"homepage", &TTaskDeail::homepage},
    {"qytype", &TTaskDeail::qytype},
    {"zycp", &TTaskDeail::zycp},
    {"zyhy", &TTaskDeail::zyhy},
    {"zczb", &TTaskDeail::zczy},
    {"ygnum", &TTaskDeail::ygnum},
    {"createtime", &TTaskDeail::createtime},
    {"frdb", &TTaskDeail::frdb},
};

// Page `page` of the task's records with every stored field (the record list's page leaves some empty).
std::vector<TTaskDeail> readRecordPage(TDataManager& data, int taskId, int page, int& total) {
    // The lock is held across ReSet, SetCondition and GetTable, which build one query on the
    // shared data manager. It is released when the function returns.
    auto lock = data.Lock();
    data.ReSet();
    data.SetCondition("pid=?", {taskId});
    std::unique_ptr<TSQLiteTable> table;
    try {
        table = data.GetTable("*", "tbl_List", "ID", "ID", false, TTaskList::kPageRows, page, total);
    } catch (const KavoError& error) {
        // The store's error is rethrown with the task ID added, so the message says which read
        // failed.
        throw KavoError("the records of task " + std::to_string(taskId) +
                        " could not be read: " + error.what());
    }
    std::vector<TTaskDeail> records(table->Count());
    // An empty page, such as one past the last record, returns before any column is looked up.
    if (records.empty())
        return records;
    // Column positions are looked up once per page and reused for every row.
    const int id = table->GetFieldIndex("ID"), pid = table->GetFieldIndex("PID"),
              curpage = table->GetFieldIndex("curpage");
    std::vector<int> columns;
    for (const auto& field : kRecordFields)
        columns.push_back(table->GetFieldIndex(field.column));
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& row = table->Rows()[i];
        TTaskDeail& record = records[i];
        // StrToIntDef turns the text cells of ID, PID and curpage into numbers; the remaining
        // fields stay text.
        record.ID = StrToIntDef(row[id]);
        record.PID = StrToIntDef(row[pid]);
        record.curpage = StrToIntDef(row[curpage]);
        for (size_t f = 0; f < std::size(kRecordFields); ++f)
            record.*kRecordFields[f].member = row[columns[f]];
    }
    return records;
}

int listRecords(const Args& args, Context& context) {
    args.allowOnly({"page", "json"});
    args.maxPositional(1);
    const int id = args.integer(args.require(0, "task ID"), "task ID");
    // Pages start at 1, so the default shows the first page.
    const int page = args.optionInt("page", 1);
    if (page < 1)
        throw UsageError{"--page must be 1 or more"};
    const bool json = args.has("json");
    Store store = OpenStore();
    LoadOneTask(store, id);
    int total = 0;
    const auto records = readRecordPage(*store.data, id, page, total);
    // JSON output gives ID, PID, every field in table order including rid, then curpage; the count
    // line and the heading are left out.
    if (json) {
        for (const auto& r : records) {
            JsonLine line;
            line.add("ID", r.ID).add("PID", r.PID);
            for (const auto& field : kRecordFields)
                line.add(field.column, r.*field.member);
            context.out << line.add("curpage", r.curpage).str();
        }
        return 0;
    }
    // Rounds up: 57 records at 28 per page give (57 + 27) / 28 = 3 pages, and 0 records give 0
    // pages.
    const int pages = (total + TTaskList::kPageRows - 1) / TTaskList::kPageRows;
    context.out << "records: " << total << "\tpages: " << pages << "\tpage: " << page << "\n";
    if (context.outIsTerminal)
        context.out << "ID\tcompany\tcontact\ttitle\ttelephone\tmobile\tfax\taddress\tpostcode\te-mail\t"
                       "homepage\ttype\tproducts\ttrade\tcapital\tstaff\tfounded\tlegal representative\n";
    for (const auto& r : records) {
        context.out << r.ID;
        // The line of a record shows what the record list shows and more, but not the company identifier.
        for (const auto& field : kRecordFields)
            if (field.member != &TTaskDeail::rid)
                context.out << "\t" << cell(r.*field.member);
        context.out << "\n";
    }
    return 0;
}

int deleteTask(const Args& args, Context& context) {
    args.allowOnly({});
    args.maxPositional(1);
    const int id = args.integer(args.require(0, "task ID"), "task ID");
    Store store = OpenStore();
    // The task is loaded first so that its name can still be printed after it has been deleted.
    auto task = LoadOneTask(store, id);
    // A failed delete is a store error rather than a usage error, and the message states that
    // nothing was removed.
    if (!store.tasks->DelTask(id))
        throw KavoError("task " + std::to_string(id) + " could not be deleted; nothing was removed");
    context.out << "deleted task " << id << " (" << cell(task->taskname) << ")\n";
    return 0;
}

// "json" is listed as a flag for tasks and records, so in "records --json 5" the 5 stays a
// positional and is not taken as the option's value.
const CommandRegistration registrations[] = {
    CommandRegistration(
        {"add",
         "add KEYWORD [--province NAME] [--city NAME] [--mode N] [--staff N] [--turnover N]",
         "Stores a new search task and prints its ID. N is a list position, 0 = no restriction; "
         "an empty KEYWORD searches the province and city.",
         {},
         addTask}),
    CommandRegistration(
        {"tasks",
         "tasks [--json]",
         "Lists every task, newest first: ID, name, collected/target, page reached, province, "
         "city, business mode, staff size, turnover (a heading line on a terminal); --json: one JSON "
         "object per line with every stored field.",
         {"json"},
         listTasks}),
    CommandRegistration(
        {"records",
         "records ID [--page N] [--json]",
         "Prints page N (default 1) of the task's records, 28 a page, oldest first: a line with "
         "the record count and pages, then one line per record with every field (a heading "
         "line on a terminal); --json: one JSON object per record, nothing else.",
         {"json"},
         listRecords}),
    CommandRegistration({"delete", "delete ID", "Deletes the task and all its records.", {}, deleteTask}),
};

} // namespace
} // namespace kavo::cli
