/*
 * Test harness for TaskCard. It makes sure one QCoreApplication exists, points the settings at a
 * fixture marketplace, and opens the store and the task list that all cards share. AddTask creates
 * a task, Card loads it into a new TaskCard kept in cards_ with the harness pacing, and RunToEnd
 * starts a card and pumps events until it has ended and is idle. Stored, Records, Mismatches,
 * IsStored and Pending read the store back for comparison with the fixture's companies.
 */
#include "CardHarness.h"

#include <QCoreApplication>

#include <algorithm>
#include <thread>

namespace kavo::test {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "test_engine";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Returns false once the timeout passes with done still false; each pass handles events for up to
// 5 ms, then sleeps 1 ms.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void PumpFor(std::chrono::milliseconds length) {
    auto end = std::chrono::steady_clock::now() + length;
    // The extra second keeps the outer timeout from firing before length has run out.
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; }, length + std::chrono::seconds(1));
}

CardHarness::CardHarness() {
    EnsureApplication();
    market.ConfigureHosts();
    data = std::make_unique<TDataManager>("user.db", 0);
    tasks = std::make_unique<TTaskList>(*data);
    // Each stored record bumps the count of every card whose task ID equals the record's PID.
    tasks->SetOnGetTaskItem([this](pTaskDeail record) {
        for (auto& card : cards_)
            if (card->TaskInfo()->ID == record->PID)
                card->IncNum(0);
    });
}

CardHarness::~CardHarness() {
    // Cards refer to the task list and the task list to the data, so they are released in this
    // order.
    cards_.clear();
    tasks.reset();
    data.reset();
}

int CardHarness::AddTask(const std::string& keyword) {
    TTaskInfo task;
    task.taskname = keyword;
    task.taskcount = 10000;
    // assign() rather than = "0": GCC 12 warns falsely (-Wrestrict) on the inlined literal assignment.
    task.GetParam.biztype.assign(1, '0');
    tasks->AddTask(task);
    // ID is read after AddTask, which fills it in.
    return task.ID;
}

TaskCard& CardHarness::Card(int taskId) {
    auto loaded = tasks->LoadTask(taskId);
    // at(0) throws when no task has that ID; every call adds a new card, even for an ID already
    // loaded.
    cards_.push_back(std::make_unique<TaskCard>(*tasks, std::move(loaded.at(0))));
    cards_.back()->OverridePacing(pacing);
    return *cards_.back();
}

void CardHarness::DropCard(int taskId) {
    // Removes every card of that task.
    cards_.erase(std::remove_if(cards_.begin(), cards_.end(),
                                [&](const auto& card) { return card->TaskInfo()->ID == taskId; }),
                 cards_.end());
}

void CardHarness::StoreKnown(int taskId, const FixtureCompany& company) {
    // Stores only rid, name and lxr, so a later run finds the company already known.
    TTaskDeail record;
    record.PID = taskId;
    record.rid = company.rid;
    record.comname = company.comname;
    record.lxr = company.lxr;
    tasks->AddTaskDeail(record);
}

std::unique_ptr<TTaskInfo> CardHarness::Stored(int taskId) {
    return std::move(tasks->LoadTask(taskId).at(0));
}

std::vector<std::unique_ptr<TTaskDeail>> CardHarness::Records(int taskId) {
    std::vector<std::unique_ptr<TTaskDeail>> all;
    int sum = 0;
    // Pages are numbered from 1 and GetDeail sets sum to the total; the loop stops at an empty
    // page or once sum records are gathered.
    for (int page = 1;; ++page) {
        auto chunk = tasks->GetDeail(taskId, page, sum);
        if (chunk.empty())
            break;
        std::move(chunk.begin(), chunk.end(), std::back_inserter(all));
        if (static_cast<int>(all.size()) >= sum)
            break;
    }
    return all;
}

std::string CardHarness::Mismatches(int taskId, const FixtureCompany& c) {
    const auto row = data->Query("select * from tbl_list where pid=? and rid=?", {taskId, c.rid});
    // A count other than one is reported on its own, before any column is compared.
    if (row.Count() != 1)
        return c.rid + " stored " + std::to_string(row.Count()) + " times";
    const std::pair<const char*, const std::string*> want[] = {
        {"comname", &c.comname}, {"lxr", &c.lxr},
        {"job", &c.job},         {"tel", &c.tel},
        {"tel2", &c.tel2},       {"tel3", &c.tel3},
        {"addr", &c.addr},       {"yp", &c.yp},
        {"email", &c.email},     {"homepage", &c.homepage},
        {"qytype", &c.qytype},   {"zycp", &c.zycp},
        {"zyhy", &c.zyhy},       {"zczb", &c.zczy},
        {"ygnum", &c.ygnum},     {"createtime", &c.createtime},
        {"frdb", &c.frdb}};
    std::string differs;
    for (const auto& [column, value] : want)
        if (row.GetFieldByName(column) != *value)
            differs += std::string(" ") + column + "=\"" + row.GetFieldByName(column) + "\"";
    // An empty result means every column matched; otherwise the rid comes first, then each
    // differing column with its stored value.
    return differs.empty() ? differs : c.rid + ":" + differs;
}

bool CardHarness::IsStored(int taskId, const std::string& rid) {
    return data->Query("select ID from tbl_list where pid=? and rid=?", {taskId, rid}).Count() > 0;
}

std::vector<PendingCompany> CardHarness::Pending(int taskId) {
    return PendingList(*data).Load(taskId);
}

bool CardHarness::RunToEnd(TaskCard& card, std::chrono::milliseconds timeout) {
    bool ended = false;
    auto connection = QObject::connect(&card, &TaskCard::ended, [&] { ended = true; });
    card.StartWork();
    // Waits both for the ended signal and for Busy to report false.
    bool done = PumpUntil([&] { return ended && !card.Busy(); }, timeout);
    // The handler captures the local ended by reference, so the connection is cut before
    // returning.
    QObject::disconnect(connection);
    return done;
}

} // namespace kavo::test
