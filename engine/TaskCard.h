#pragma once

#include "common/Messages.h"
#include "engine/MyWork.h"
#include "store/PendingList.h"
#include "store/RunLock.h"
#include "store/TaskList.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavo {

// The part of a task card that is not drawing: it owns the task, runs, pauses and stops its worker,
// answers the worker's messages on the main thread, counts stored records and stops at the target.
// It keeps the task's pending list and how its last run ended, and holds the task's run lock while any
// of its workers runs. The desktop card draws it; kavo-cli runs a task through it as well.
class TaskCard : public QObject {
    Q_OBJECT
public:
    enum class StartResult {
        Started,
        Resumed,
        AlreadyRunning,
        NoTask,
        TargetReached,
        MissingSetting,
        RunningElsewhere, // another window or kavo-cli runs this task
    };

    TaskCard(TTaskList& tasks, std::unique_ptr<TTaskInfo> task, QObject* parent = nullptr);
    // Aborts any worker still running (its transfer ends within about a second, its company in hand is
    // not stored) and waits for it while answering its messages.
    ~TaskCard() override;

    TTaskInfo* TaskInfo() const { return task_.get(); }
    int iMaxCount = 10000;

    StartResult StartWork();
    void PasueWork();
    void StopWork();
    // Program exit or card deletion: every worker of this card is aborted and waited for.
    void AbortWork();
    // One more record of this task stored (the main window calls it from the task list's event).
    void IncNum(int ipage);

    bool HasWorker() const { return current_ != nullptr; }
    bool Paused() const { return current_ && current_->Suspended(); }
    // Any worker of this card still running, the current one or one that is stopping.
    bool Busy() const { return !workers_.empty(); }
    // What the card shows: the name line (with "(暂停中)" while paused), the status line, which icon.
    const std::string& NameText() const { return lblname_; }
    const std::string& StatusText() const { return lblcon_; }
    bool ShowsStopIcon() const { return showStop_; }
    // The counts of the task and of its current (or last) run, and a network error's reason: the
    // card's tooltip.
    std::string SummaryText() const;
    // Who tells the user that a start was refused for a missing setting; ShowMsg when none is set.
    void SetOnSettingMissing(std::function<void(const std::string& message)> handler) {
        onSettingMissing_ = std::move(handler);
    }
    // The message of the last refused start ("" if none).
    const std::string& LastRefusal() const { return refusal_; }
    // The current (or else the last) worker's counters.
    WorkStats Stats() const;
    bool LastRunExhausted() const { return lastEnd_ == WorkEnd::Exhausted; }
    // How the last run ended (Running while one runs or before the first), and a network error's reason.
    WorkEnd LastEnd() const { return lastEnd_; }
    const std::string& LastEndReason() const { return lastReason_; }
    // Companies on the task's pending list.
    int PendingCount() const { return static_cast<int>(pendingRids_.size()); }

    // Tests and tools: pacing other than kavo.cfg's (short back-off).
    void OverridePacing(WorkPacing pacing) { pacing_ = pacing; }
    MessageReceiver* Receiver() const { return receiver_; }

Q_SIGNALS:
    void countChanged(int getcount);
    void stateChanged();
    // A worker of this card has ended; `exhausted` when the results ran out.
    void ended(bool exhausted);
    // A request of the worker failed (the log has the same line).
    void requestFailed(const std::string& text);

private:
    MsgParam handleMessage(int msg, MsgParam wParam, MsgParam lParam);
    void WorkEnded(MyWork& worker);
    void reloadPending();
    std::string pendingSuffix() const;

    TTaskList& tasks_;
    std::unique_ptr<TTaskInfo> task_;
    PendingList pending_;
    MessageReceiver* receiver_; // child of this card
    std::vector<std::unique_ptr<MyWork>> workers_;
    MyWork* current_ = nullptr;
    std::unique_ptr<TaskRunLock> runLock_; // held while any worker of this card runs
    std::set<std::string> pendingRids_;
    std::optional<WorkPacing> pacing_;
    std::function<void(const std::string&)> onSettingMissing_;
    std::string lblname_, lblcon_ = "采集任务", refusal_;
    bool showStop_ = false;
    bool closing_ = false;
    bool ranHere_ = false;
    WorkEnd lastEnd_ = WorkEnd::Running;
    std::string lastReason_;
    WorkStats lastStats_;
};

} // namespace kavo
