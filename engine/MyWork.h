#pragma once

#include "common/Messages.h"
#include "common/WorkerThread.h"
#include "engine/CompanyFetch.h"
#include "engine/HttpClient.h"
#include "engine/MarketHosts.h"
#include "store/PendingList.h"
#include "store/TaskList.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kavo {

// Sent by the worker once every company of a listing page has been handled; wParam is the page to
// resume from (the next one). The card stores it so a restarted task does not walk every page again.
inline constexpr int MSG_PAGE_DONE = 3042;
// A company whose requests still failed after their attempts; lParam a PendingNote. The card keeps it
// on the task's pending list before the worker moves on.
inline constexpr int MSG_PENDING_PUT = 3045;
// A company of the pending list that needs nothing more (already stored, or never storable); lParam a
// std::string holding its rid. A company stored by MSG_SAVE_RECORD leaves the list there.
inline constexpr int MSG_PENDING_DROP = 3046;
// One failed request as it happens; lParam a std::string with the error and what comes of it.
inline constexpr int MSG_FAILURE_NOTE = 3047;

struct PendingNote {
    const TTaskDeail* entry;
    int page;
    const std::string* error;
};

struct WorkOptions {
    MarketHosts hosts;
    HttpOptions http;
    WorkPacing pacing;
};

// Reads [hosts] and [network] of kavo.cfg. "" when a task can run, else a message naming the missing setting.
std::string LoadWorkOptions(WorkOptions& options);

// Counters of one worker, readable from any thread. Every company taken up is counted once it is
// decided: listed = stored + skipped + notStorable + pending.
struct WorkStats {
    int page = 0;        // the result page in hand
    int listed = 0;      // companies decided in this run
    int stored = 0;      // records the store took
    int skipped = 0;     // already stored for the task (no profile request), or without an identifier
    int notStorable = 0; // read but refused by the store (no name or contact), or refused outright
    int pending = 0;     // left on the pending list
    int submitted = 0;   // companies handed to the card
    int errors = 0;      // failed requests
};

// How a worker ended.
enum class WorkEnd {
    Running,
    Stopped,      // a stop request (by the user, or the card at its target)
    Exhausted,    // the marketplace's no-results page
    NetworkError, // the listing could not be read, or several companies in a row got no answer at all
    Aborted,      // program exit or card deleted
};

// The background worker of one running task. It never touches the database: it asks its card through
// sent messages (4357 known company, 3041 URL notice, 3040 save, MSG_PAGE_DONE, the pending list and the
// failure notes) that the card answers on its own thread while the worker waits. It first works through
// the companies the task still owes, then resumes the listing.
class MyWork {
public:
    using OnTerminate = std::function<void(MyWork&)>;

    // Starts at once. `mid` receives the messages; `onTerminate` runs on mid's thread after the end.
    MyWork(MessageReceiver* mid, const TTaskInfo& ataskid, WorkOptions options, OnTerminate onTerminate,
           std::vector<PendingCompany> pending = {});
    ~MyWork();
    // Destroy only a finished worker (or from a thread other than mid's): it may be waiting in a send.
    MyWork(const MyWork&) = delete;
    MyWork& operator=(const MyWork&) = delete;

    void Terminate() { thread_.RequestStop(); }
    void Abort() { thread_.Abort(); }
    void Suspend() { thread_.Pause(); }
    void Resume() { thread_.Resume(); }
    bool Suspended() const { return thread_.Paused(); }
    bool Finished() const { return thread_.Finished(); }
    bool WaitFinished(std::chrono::milliseconds timeout) const { return thread_.WaitFinished(timeout); }

    // True when the worker ended because a result page held no company.
    bool bFinised() const { return End() == WorkEnd::Exhausted; }
    WorkEnd End() const;
    // For NetworkError: the last error, with its address.
    std::string EndReason() const;
    // The page a later run should start from: the first page not fully handled.
    int ResumePage() const { return resumePage_.load(); }
    WorkStats Stats() const;

private:
    enum class Handled { Next, EndRun, Abort };

    void Execute(WorkerThread& thread);
    // Reads the next result page into `queue`, with retries. False when the run ends here.
    bool ReadNextPage(WorkerThread& thread, std::vector<std::unique_ptr<TTaskDeail>>& entries);
    Handled HandleCompany(WorkerThread& thread, CompanyFetch& company);
    TransferResult RunStep(CompanyFetch& company);
    void NoteFailure(const std::string& text);
    bool IsNewCompany(TTaskDeail& entry);
    int SubmitRecord(TTaskDeail& entry);
    void Notice(int kind, const std::string& url);
    // The pause gate and the delay between requests; false once a stop has been requested.
    bool BeforeRequest(WorkerThread& thread);
    void Finish(WorkEnd end, std::string reason = {});

    MessageReceiver* mHandle;
    TTaskInfo cuTask; // the worker's own copy; the card learns of progress by message
    int cuId;
    WorkOptions options_;
    std::vector<PendingCompany> owed_;
    std::unique_ptr<HttpClient> myHttp;
    std::string pstr;
    std::chrono::steady_clock::time_point lastRequest_{};
    std::set<std::string> leftPending_; // companies this run already put on the pending list
    int unansweredInARow_ = 0;
    mutable std::mutex endMutex_;
    WorkEnd end_ = WorkEnd::Running;
    std::string endReason_;
    std::atomic<int> resumePage_{0};
    std::atomic<int> page_{0}, listed_{0}, stored_{0}, skipped_{0}, notStorable_{0}, pending_{0},
        submitted_{0}, errors_{0};
    WorkerThread thread_; // last: destroyed (joined) first
};

} // namespace kavo
