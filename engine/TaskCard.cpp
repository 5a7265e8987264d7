/*
 * Drives the collection runs of one task for the UI. It starts, pauses, resumes and stops MyWork
 * workers, holds the run lock while any of its workers lives, and keeps the list of companies owed
 * a retry in step with the pending store. Workers reach the card through a MessageReceiver, and
 * handleMessage answers their record, pending-list, failure and page messages on the card's
 * thread. current_ is the worker under control; a stopped worker stays in workers_ until WorkEnded
 * removes it, so one may still be stopping while another runs. Status text, stats and the last end
 * stay after a worker ends, and the saved run state restores the status after a restart.
 */
#include "engine/TaskCard.h"

#include "common/Error.h"
#include "common/Global.h"
#include "common/UserInterface.h"

#include <QCoreApplication>

#include <algorithm>

namespace kavo {

// A null task leaves the card inert: nothing is loaded and StartWork answers NoTask.
TaskCard::TaskCard(TTaskList& tasks, std::unique_ptr<TTaskInfo> task, QObject* parent)
    : QObject(parent), tasks_(tasks), task_(std::move(task)), pending_(tasks.Data()),
      receiver_(new MessageReceiver(
          [this](int msg, MsgParam w, MsgParam l) { return handleMessage(msg, w, l); }, this)) {
    if (!task_)
        return;
    lblname_ = task_->taskname;
    // A non-positive taskcount keeps the default target already in iMaxCount.
    iMaxCount = task_->taskcount > 0 ? task_->taskcount : iMaxCount;
    try {
        reloadPending();
        const TaskRunState state = LoadRunState(tasks_.Data(), task_->ID);
        // A finished task stays finished, and a network error stays in sight, after a restart too.
        if (state.end == RunEnd::Exhausted && pendingRids_.empty()) {
            lastEnd_ = WorkEnd::Exhausted;
            lblcon_ = "采集已结束";
        } else if (state.end == RunEnd::NetworkError) {
            lastEnd_ = WorkEnd::NetworkError;
            lastReason_ = state.reason;
            lblcon_ = "网络错误";
        } else {
            lblcon_ += pendingSuffix();
        }
    } catch (const std::exception&) {
        // A database without our own tables shows the card as new.
    }
}

// closing_ is set first, so messages answered while AbortWork waits neither store records nor
// touch the pending list, and WorkEnded saves no run state. The workers are gone before task_,
// which they refer to, is freed.
TaskCard::~TaskCard() {
    closing_ = true;
    AbortWork();
    workers_.clear();
}

// May throw from the pending store; the constructor catches it.
void TaskCard::reloadPending() {
    pendingRids_.clear();
    for (const auto& company : pending_.Load(task_->ID))
        pendingRids_.insert(company.rid);
}

// Three pending rids give the suffix with 3; none gives "".
std::string TaskCard::pendingSuffix() const {
    return pendingRids_.empty() ? std::string() : "（" + std::to_string(pendingRids_.size()) + " 家待重试）";
}

// The order matters. A suspended current worker is resumed before any other check. The target and
// settings are checked before the lock. The lock is held before the pending list is loaded and the
// run state reset.
TaskCard::StartResult TaskCard::StartWork() {
    refusal_.clear();
    if (!task_)
        return StartResult::NoTask;
    if (current_) {
        if (!current_->Suspended())
            return StartResult::AlreadyRunning;
        lblname_ = task_->taskname;
        current_->Resume();
        Q_EMIT stateChanged();
        return StartResult::Resumed;
    }
    // Only a fresh start checks the target; resuming does not.
    if (task_->getcount >= iMaxCount) {
        ShowNotice("任务已完成！", 1000);
        return StartResult::TargetReached;
    }
    WorkOptions options;
    refusal_ = LoadWorkOptions(options);
    if (!refusal_.empty()) {
        if (onSettingMissing_)
            onSettingMissing_(refusal_);
        else
            ShowMsg(refusal_, "提示", kMsgWarning);
        return StartResult::MissingSetting;
    }
    // A pacing set on the card overrides the loaded options.
    if (pacing_)
        options.pacing = *pacing_;
    // A worker of this card that is still stopping holds the lock already.
    if (!runLock_) {
        try {
            runLock_ = TaskRunLock::TryAcquire(tasks_.Data().Path(), task_->ID);
            if (!runLock_)
                refusal_ =
                    "任务[" + task_->taskname + "]正在另一个窗口或 kavo-cli 中运行，请等它结束后再开始。";
        } catch (const KavoError& error) {
            refusal_ = "任务[" + task_->taskname + "]无法开始：" + error.what();
        }
        if (!runLock_) {
            ShowMsg(refusal_, "提示", kMsgWarning);
            return StartResult::RunningElsewhere;
        }
    }
    // If loading fails, the run starts with no owed companies, and the run state is not reset,
    // since the save comes after the load.
    std::vector<PendingCompany> owed;
    try {
        owed = pending_.Load(task_->ID);
        pendingRids_.clear();
        for (const auto& company : owed)
            pendingRids_.insert(company.rid);
        SaveRunState(tasks_.Data(), task_->ID, TaskRunState{});
    } catch (const std::exception& error) {
        try {
            WriteLog(std::string("the pending list could not be read: ") + error.what());
        } catch (const std::exception&) {
            // The run goes on with the listing alone.
        }
    }
    lastEnd_ = WorkEnd::Running;
    lastReason_.clear();
    // The network error is over once the task runs again; the other status lines stay as they were.
    if (lblcon_ == "网络错误")
        lblcon_ = "采集任务";
    // The worker calls WorkEnded when it ends and receives the owed companies to retry.
    workers_.push_back(std::make_unique<MyWork>(
        receiver_, *task_, std::move(options), [this](MyWork& worker) { WorkEnded(worker); },
        std::move(owed)));
    current_ = workers_.back().get();
    showStop_ = true;
    ranHere_ = true;
    Q_EMIT stateChanged();
    return StartResult::Started;
}

// Suspends without ending the run: current_ stays set, so the next StartWork resumes it.
void TaskCard::PasueWork() {
    if (!current_)
        return;
    lblname_ = task_->taskname + "(暂停中)";
    current_->Suspend();
    Q_EMIT stateChanged();
}

// Detaches the worker at once, so a new start may begin while it stops. It stays in workers_ and
// keeps runLock_ held until WorkEnded, and its stats are kept now for display.
void TaskCard::StopWork() {
    if (!current_)
        return;
    current_->Terminate();
    lastStats_ = current_->Stats();
    current_ = nullptr;
    lblcon_ = "正在停止采集，请稍后...";
    Q_EMIT stateChanged();
}

void TaskCard::AbortWork() {
    // Every worker is told first, so they stop together before any is waited for.
    for (auto& worker : workers_)
        worker->Abort();
    // The workers may be waiting in a send to this card: answer while waiting, or neither side moves.
    for (auto& worker : workers_) {
        while (!worker->WaitFinished(std::chrono::milliseconds(10)))
            QCoreApplication::sendPostedEvents(receiver_, MessageEventType());
    }
    // A last flush answers messages posted as the final worker finished.
    QCoreApplication::sendPostedEvents(receiver_, MessageEventType());
}

// A worker ending while a newer one is current, such as one stopped before a restart, only leaves
// workers_; the card's status, run state and signals then stay with the newer run.
void TaskCard::WorkEnded(MyWork& worker) {
    auto found =
        std::find_if(workers_.begin(), workers_.end(), [&](const auto& w) { return w.get() == &worker; });
    if (found == workers_.end())
        return;
    const bool newerRunning = current_ && current_ != &worker;
    if (!newerRunning) {
        task_->lastpage = worker.ResumePage();
        lastStats_ = worker.Stats();
        lastEnd_ = worker.End();
        lastReason_ = worker.EndReason();
        current_ = nullptr;
        showStop_ = false;
        // Exhausted with 2 pending shows the end status followed by the 2-pending suffix.
        lblcon_ = lastEnd_ == WorkEnd::NetworkError ? "网络错误" : "采集已结束" + pendingSuffix();
        // Only Exhausted and NetworkError are told apart; every other end saves as Stopped.
        RunEnd end = RunEnd::Stopped;
        if (lastEnd_ == WorkEnd::Exhausted)
            end = RunEnd::Exhausted;
        else if (lastEnd_ == WorkEnd::NetworkError)
            end = RunEnd::NetworkError;
        // An abort or a closing card saves nothing, leaving the state saved at start.
        if (!closing_ && lastEnd_ != WorkEnd::Aborted) {
            try {
                SaveRunState(tasks_.Data(), task_->ID, TaskRunState{end, lastReason_});
            } catch (const std::exception&) {
                // Only the card after a restart would miss it.
            }
        }
    }
    const bool exhausted = worker.bFinised();
    workers_.erase(found);
    // The run lock is released only when the card's last worker has ended.
    if (workers_.empty())
        runLock_.reset();
    if (!newerRunning) {
        Q_EMIT stateChanged();
        Q_EMIT ended(exhausted);
    }
}

// Each stored company raises the count and saves it with 0 as the third value; reaching the target
// stops the run.
void TaskCard::IncNum(int) {
    ++task_->getcount;
    Q_EMIT countChanged(task_->getcount);
    tasks_.chgTaskSum(task_->ID, task_->getcount, 0);
    if (task_->getcount >= iMaxCount)
        StopWork();
}

WorkStats TaskCard::Stats() const {
    // Live stats while a worker runs; afterwards the snapshot taken by StopWork or WorkEnded.
    return current_ ? current_->Stats() : lastStats_;
}

std::string TaskCard::SummaryText() const {
    if (!task_)
        return {};
    std::string text = "已采集 " + std::to_string(task_->getcount) + " 条";
    if (ranHere_) {
        const WorkStats s = Stats();
        text += "\n本次：列出 " + std::to_string(s.listed) + "，新增 " + std::to_string(s.stored) +
                "，已存在 " + std::to_string(s.skipped) + "，无法保存 " + std::to_string(s.notStorable) +
                "，待重试 " + std::to_string(s.pending) + "，请求失败 " + std::to_string(s.errors) + " 次";
        if (current_)
            text += "\n并发：" + std::to_string(s.concurrency) + "（设置 " +
                    std::to_string(s.concurrencySetting) + "）";
    }
    text += "\n待重试名单：" + std::to_string(pendingRids_.size()) + " 家";
    if (lastEnd_ == WorkEnd::NetworkError && !lastReason_.empty())
        text += "\n网络错误：" + lastReason_;
    return text;
}

// Runs on the card's thread; the return value goes back to the worker that sent the message.
MsgParam TaskCard::handleMessage(int msg, MsgParam wParam, MsgParam lParam) {
    switch (msg) {
    case MSG_CHECK_KNOWN:
        tasks_.GetRid(static_cast<int>(wParam), ParamObject<TTaskDeail>(lParam));
        return 0;
    case MSG_SAVE_RECORD: {
        // Records are taken only when wParam is 1 and the card is not closing.
        if (wParam != 1 || closing_)
            return 0;
        TTaskDeail& entry = ParamObject<TTaskDeail>(lParam);
        const std::string rid = entry.rid;
        // A record with both comname and lxr that the database answered 0 for gives -2, so the
        // worker keeps it pending; an unstorable record's 0 is returned as is.
        const bool storable = !entry.comname.empty() && !entry.lxr.empty();
        const int result = tasks_.AddTaskDeail(entry);
        // A storable record the database would not take is still owed: the worker keeps it pending.
        if (result == 0 && storable)
            return -2;
        // The store is dropped only for rids the card holds as pending, so an unknown rid costs no
        // store call.
        if (pendingRids_.erase(rid))
            pending_.Drop(task_->ID, rid);
        return result;
    }
    case MSG_PENDING_PUT: {
        if (closing_)
            return 0;
        const auto& note = ParamObject<const PendingNote>(lParam);
        PendingCompany company;
        company.rid = note.entry->rid;
        company.comname = note.entry->comname;
        company.homepage = note.entry->homepage;
        company.page = note.page;
        company.lastError = *note.error;
        // A failed put answers 0 and leaves pendingRids_ unchanged.
        if (!pending_.Put(task_->ID, company))
            return 0;
        pendingRids_.insert(company.rid);
        Q_EMIT stateChanged();
        return 1;
    }
    case MSG_PENDING_DROP: {
        const auto& rid = ParamObject<const std::string>(lParam);
        if (pendingRids_.erase(rid))
            pending_.Drop(task_->ID, rid);
        return 0;
    }
    case MSG_FAILURE_NOTE:
        Q_EMIT requestFailed(ParamObject<const std::string>(lParam));
        return 0;
    case MSG_PAGE_DONE:
        // Only positive page numbers are recorded, in the task and in the list.
        if (task_ && wParam > 0) {
            task_->lastpage = static_cast<int>(wParam);
            tasks_.chgTaskSum(task_->ID, task_->getcount, static_cast<int>(wParam));
        }
        return 0;
    default: // MSG_URL_NOTICE and anything else: nothing to do
        return 0;
    }
}

} // namespace kavo
