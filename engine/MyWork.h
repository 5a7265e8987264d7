#pragma once

#include "common/Messages.h"
#include "common/WorkerThread.h"
#include "engine/CompanyFetch.h"
#include "engine/HttpClient.h"
#include "engine/MarketHosts.h"
#include "engine/TaskPace.h"
#include "engine/TransferPool.h"
#include "store/PendingList.h"
#include "store/TaskList.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kavo {

// What MSG_PENDING_PUT carries: the company, its listing page and the error that left it owed.
struct PendingNote {
    const TTaskDeail* entry;
    int page;
    const std::string* error;
};

// The worker's messages to its card, sent from the worker's thread; each returns once the card has
// answered on its own thread. Whether the company is already stored for task `tid` (the card clears
// entry.rid when it is):
inline void SendCheckKnown(MessageReceiver* card, int tid, TTaskDeail& entry) {
    SendMessage(card, MSG_CHECK_KNOWN, tid, AddressParam(entry));
}
// 1 stored, -1 already there, 0 refused, -2 storable but the database did not take it.
inline int SendSaveRecord(MessageReceiver* card, TTaskDeail& entry) {
    return static_cast<int>(SendMessage(card, MSG_SAVE_RECORD, 1, AddressParam(entry)));
}
// Kind 0 before a listing request, 1 before a contact page.
inline void SendUrlNotice(MessageReceiver* card, int kind, const std::string& url) {
    SendMessage(card, MSG_URL_NOTICE, kind, AddressParam(url));
}
inline void SendFailureNote(MessageReceiver* card, const std::string& text) {
    SendMessage(card, MSG_FAILURE_NOTE, 0, AddressParam(text));
}
// True when the card kept the company on the task's pending list.
inline bool SendPendingPut(MessageReceiver* card, const PendingNote& note) {
    return SendMessage(card, MSG_PENDING_PUT, 0, AddressParam(note)) == 1;
}
inline void SendPendingDrop(MessageReceiver* card, const std::string& rid) {
    SendMessage(card, MSG_PENDING_DROP, 0, AddressParam(rid));
}
inline void SendPageDone(MessageReceiver* card, int nextPage) {
    SendMessage(card, MSG_PAGE_DONE, nextPage, 0);
}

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
    int concurrency = 0; // companies the task may have in hand now (halved by 429 and 503)
    int concurrencySetting = 0;
    int cpuMs = 0; // the worker thread's CPU time, once it has ended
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
// sent messages (the Send helpers above: known company, URL notice, save, page done, the pending list and
// the failure notes) that the card answers on its own thread while the worker waits. It first works through
// the companies the task still owes, then the listing: up to `concurrency` companies at once, all their
// requests driven by this one thread, the next listing page asked for while the current one runs out,
// and every company handed on in listing order.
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

    // Stop: no new company; those in hand finish and are handed on. Abort: every transfer ends at once
    // and nothing in hand is handed on. Suspend: no new request; those under way finish and are kept.
    void Terminate();
    void Abort();
    void Suspend();
    void Resume();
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
    using Clock = std::chrono::steady_clock;
    // A company of this run, from its place in the order to being handed on.
    struct Job {
        enum class State {
            Waiting,    // not taken up yet
            Due,        // in hand: its next request may start at `due`
            Requesting, // in hand: a request under way
            Decided,    // to be handed on in its turn
        };
        // What decided it before any request.
        enum class Verdict { Fetched, Known, BadId, AlreadyPending };
        CompanyFetch company;
        State state = State::Waiting;
        Verdict verdict = Verdict::Fetched;
        int transfer = 0;
        Clock::time_point due{}, startedAt{};
    };
    struct ListingJob {
        enum class State { Idle, Due, Requesting, Done } state = State::Idle;
        int transfer = 0;
        int failed = 0;
        Clock::time_point due{}, startedAt{};
        std::string url;
    };

    void Execute(WorkerThread& thread);
    // The loop's steps (WorkLoop.cpp).
    void TakeUp(Clock::time_point now);
    void StartDue(Clock::time_point now, bool stopping);
    void StartListing(Clock::time_point now);
    void StartStep(Job& job, Clock::time_point now);
    void WindDown(Clock::time_point now);
    void OnListing(TransferResult fetched, Clock::time_point now);
    void OnAnswer(Job& job, TransferResult fetched, Clock::time_point now, bool stopping);
    void AfterStep(Job& job, const TransferResult& result, Clock::time_point now, bool stopping);
    Clock::duration NextWake(Clock::time_point now, bool stopping) const;
    int InHand() const;
    bool ListingLow() const;
    bool CheckCompany(Job& job);
    // The decided companies at the head, in order.
    Handled HandOn();
    Handled Decide(Job& job);
    int ResumeFrom() const;

    static void LogError(const std::string& text);
    void NoteFailure(const std::string& text);
    bool IsNewCompany(TTaskDeail& entry);
    int SubmitRecord(TTaskDeail& entry);
    void Notice(int kind, const std::string& url);
    void Finish(WorkEnd end, std::string reason = {});
    void Wake() { pool_.Wakeup(); }

    MessageReceiver* receiver_;
    TTaskInfo cuTask_; // the worker's own copy; the card learns of progress by message
    int cuId_;
    WorkOptions options_;
    std::vector<PendingCompany> owed_;
    std::string pstr_;
    std::string referer_; // the latest listing address: every request carries it
    TaskPace pace_;
    std::deque<std::unique_ptr<Job>> order_; // the companies of this run not yet handed on, in order
    ListingJob listing_;
    bool exhausted_ = false;
    bool dropped_ = false;              // a stop left companies untouched
    int droppedFrom_ = -1;              // the first listing page with such companies
    std::map<int, int> pageLeft_;       // listing page -> its companies not yet handed on
    std::set<std::string> leftPending_; // companies this run already put on the pending list
    int unansweredInARow_ = 0;
    mutable std::mutex endMutex_;
    WorkEnd end_ = WorkEnd::Running;
    std::string endReason_;
    std::atomic<int> resumePage_{0};
    std::atomic<int> page_{0}, listed_{0}, stored_{0}, skipped_{0}, notStorable_{0}, pending_{0},
        submitted_{0}, errors_{0}, concurrency_{0}, cpuMs_{0};
    TransferPool pool_;   // before the thread: it outlives it
    WorkerThread thread_; // last: destroyed (joined) first
};

} // namespace kavo
