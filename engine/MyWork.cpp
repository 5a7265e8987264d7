#include "engine/MyWork.h"

#include "common/Global.h"
#include "common/Settings.h"
#include "engine/Listing.h"
#include "engine/Patterns.h"

#include <algorithm>
#include <ctime>

namespace kavo {

using namespace std::chrono;

namespace {

// Companies in a row that got no answer at all before the run counts the marketplace as unreachable.
constexpr int kUnansweredCompanies = 3;

int threadCpuMs() {
    timespec used{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0)
        return 0;
    return static_cast<int>(used.tv_sec * 1000 + used.tv_nsec / 1000000);
}

} // namespace

std::string LoadWorkOptions(WorkOptions& options) {
    std::string missing = LoadMarketHosts(options.hosts);
    options.http.proxy = ReadSetting(setting::NetworkProxy);
    options.http.connectTimeoutSeconds = std::max(1, ReadSettingInt(setting::NetworkConnectTimeout));
    options.http.timeoutSeconds = std::max(1, ReadSettingInt(setting::NetworkTimeout));
    options.http.maxPageBytes =
        static_cast<size_t>(std::max(1, ReadSettingInt(setting::NetworkMaxPageKb))) * 1024;
    options.pacing.delay = milliseconds(std::max(0, ReadSettingInt(setting::NetworkDelay)));
    options.pacing.attempts = std::max(1, ReadSettingInt(setting::NetworkRetries));
    options.pacing.concurrency = std::clamp(ReadSettingInt(setting::NetworkConcurrency), 1, 16);
    return missing;
}

MyWork::MyWork(MessageReceiver* mid, const TTaskInfo& ataskid, WorkOptions options, OnTerminate onTerminate,
               std::vector<PendingCompany> pending)
    : receiver_(mid), cuTask_(ataskid), cuId_(ataskid.ID), options_(std::move(options)),
      owed_(std::move(pending)), pace_(options_.pacing), resumePage_(ataskid.lastpage),
      page_(ataskid.lastpage), concurrency_(pace_.Limit()), pool_(options_.http),
      thread_(mid, [this, onTerminate = std::move(onTerminate)](WorkerThread&) {
          if (onTerminate)
              onTerminate(*this);
      }) {
    pool_.SetAbortCheck([this] { return thread_.Aborted(); });
    thread_.Start([this](WorkerThread& thread) { Execute(thread); });
}

MyWork::~MyWork() {
    Abort();
}

void MyWork::Terminate() {
    thread_.RequestStop();
    Wake();
}

void MyWork::Abort() {
    thread_.Abort();
    Wake();
}

void MyWork::Suspend() {
    thread_.Pause();
    Wake();
}

void MyWork::Resume() {
    thread_.Resume();
    Wake();
}

WorkStats MyWork::Stats() const {
    WorkStats stats;
    stats.page = page_.load();
    stats.listed = listed_.load();
    stats.stored = stored_.load();
    stats.skipped = skipped_.load();
    stats.notStorable = notStorable_.load();
    stats.pending = pending_.load();
    stats.submitted = submitted_.load();
    stats.errors = errors_.load();
    stats.concurrency = concurrency_.load();
    stats.concurrencySetting = pace_.Setting();
    stats.cpuMs = cpuMs_.load();
    return stats;
}

WorkEnd MyWork::End() const {
    std::lock_guard lock(endMutex_);
    return end_;
}

std::string MyWork::EndReason() const {
    std::lock_guard lock(endMutex_);
    return endReason_;
}

void MyWork::Finish(WorkEnd end, std::string reason) {
    std::lock_guard lock(endMutex_);
    if (end_ != WorkEnd::Running)
        return;
    end_ = end;
    endReason_ = std::move(reason);
}

void MyWork::LogError(const std::string& text) {
    try {
        WriteLog(text);
    } catch (const std::exception&) {
        // Nowhere left to report it; the worker carries on.
    }
}

void MyWork::Notice(int kind, const std::string& url) {
    pstr_ = url;
    SendUrlNotice(receiver_, kind, pstr_);
}

void MyWork::NoteFailure(const std::string& text) {
    LogError(text);
    SendFailureNote(receiver_, text);
}

bool MyWork::IsNewCompany(TTaskDeail& entry) {
    SendCheckKnown(receiver_, cuId_, entry);
    return !entry.rid.empty();
}

int MyWork::SubmitRecord(TTaskDeail& entry) {
    for (std::string* tel : {&entry.tel, &entry.tel2, &entry.tel3})
        if (Utf8Length(*tel) < 5)
            tel->clear();
    return SendSaveRecord(receiver_, entry);
}

// The checks before a company's first request; false when they decide it.
bool MyWork::CheckCompany(Job& job) {
    TTaskDeail& entry = *job.company.entry;
    const std::string rid = entry.rid;
    if (!rid.empty() && !IsCompanyId(rid)) {
        job.verdict = Job::Verdict::BadId;
        return false;
    }
    if (!IsNewCompany(entry)) {
        job.verdict = Job::Verdict::Known;
        job.company.entry->rid = rid; // still its name on the pending list
        return false;
    }
    if (leftPending_.count(rid)) {
        job.verdict = Job::Verdict::AlreadyPending;
        return false;
    }
    return true;
}

MyWork::Handled MyWork::Decide(Job& job) {
    using Outcome = CompanyFetch::Outcome;
    CompanyFetch& company = job.company;
    TTaskDeail& entry = *company.entry;
    const std::string rid = entry.rid;
    switch (job.verdict) {
    case Job::Verdict::BadId:
        // The identifier goes into a request path: one of another shape is never used, nor logged raw.
        LogError("listing page " + std::to_string(company.page) +
                 ": a company identifier that is not letters, digits, '-' and '_' (at most 64) was skipped");
        ++notStorable_;
        ++listed_;
        return Handled::Next;
    case Job::Verdict::Known:
        if (company.fromPending)
            SendPendingDrop(receiver_, rid);
        ++skipped_;
        ++listed_;
        return Handled::Next;
    case Job::Verdict::AlreadyPending:
        return Handled::Next; // already on the list from this very run
    case Job::Verdict::Fetched:
        break;
    }
    // An exit cuts the transfers short: what was read is incomplete and must not be stored.
    if (company.outcome == Outcome::Aborted || company.outcome == Outcome::Open)
        return Handled::Abort;

    ++listed_;
    if (company.outcome == Outcome::Ready) {
        ++submitted_;
        const int stored = SubmitRecord(entry);
        if (stored != -2) {
            (stored == 1 ? stored_ : stored == -1 ? skipped_ : notStorable_)++;
            unansweredInARow_ = 0;
            return Handled::Next;
        }
        company.outcome = Outcome::Pending;
        company.lastError = "company " + rid + ": the database did not take the record";
        company.lastFailureTransient = false;
        NoteFailure(company.lastError + "; left for a later run");
    }
    if (company.outcome == Outcome::Refused) {
        if (company.fromPending)
            SendPendingDrop(receiver_, rid);
        ++notStorable_;
        unansweredInARow_ = 0;
        return Handled::Next;
    }
    const PendingNote note{&entry, company.page, &company.lastError};
    if (!SendPendingPut(receiver_, note)) {
        // Neither stored nor kept: the page must not count as done, so a later run meets it again.
        --listed_;
        LogError("company " + rid + " could not be kept on the pending list; the run stops here");
        Finish(WorkEnd::Stopped);
        return Handled::Abort;
    }
    leftPending_.insert(rid);
    ++pending_;
    // Companies of the listing that get no answer at all, one after another: the marketplace is out of
    // reach, and going on would only add to the list.
    const bool unanswered = company.lastFailureTransient && company.lastStatus == 0;
    if (!company.fromPending)
        unansweredInARow_ = unanswered ? unansweredInARow_ + 1 : 0;
    if (unansweredInARow_ >= kUnansweredCompanies) {
        Finish(WorkEnd::NetworkError, company.lastError);
        return Handled::EndRun;
    }
    return Handled::Next;
}

MyWork::Handled MyWork::HandOn() {
    while (!order_.empty() && order_.front()->state == Job::State::Decided) {
        Job& job = *order_.front();
        const Handled handled = Decide(job);
        if (handled == Handled::Abort)
            return handled;
        const CompanyFetch& company = job.company;
        const bool fromListing = !company.fromPending;
        const int page = company.page;
        order_.pop_front();
        if (fromListing && --pageLeft_[page] <= 0) {
            pageLeft_.erase(page);
            SendPageDone(receiver_, page + 1);
        }
        if (handled == Handled::EndRun)
            return handled;
    }
    return Handled::Next;
}

int MyWork::ResumeFrom() const {
    // A page left with companies unhandled is where a later run must begin.
    for (const auto& job : order_)
        if (!job->company.fromPending)
            return job->company.page;
    return droppedFrom_ >= 0 ? droppedFrom_ : cuTask_.lastpage;
}

void MyWork::Execute(WorkerThread& thread) {
    // An exit or a deleted card must not wait for a pattern working through a hostile page.
    const PatternAbortCheck patternsAbort([&thread] { return thread.Aborted(); });
    for (PendingCompany& owed : owed_) {
        auto job = std::make_unique<Job>();
        CompanyFetch& company = job->company;
        company.entry = std::make_unique<TTaskDeail>();
        company.entry->PID = cuId_;
        company.entry->rid = owed.rid;
        company.entry->comname = owed.comname;
        company.entry->homepage = owed.homepage;
        company.page = owed.page;
        company.fromPending = true;
        order_.push_back(std::move(job));
    }
    owed_.clear();

    for (;;) {
        if (thread.Aborted()) {
            Finish(WorkEnd::Aborted);
            break;
        }
        if (HandOn() != Handled::Next)
            break;
        Clock::time_point now = Clock::now();
        const bool stopping = thread.StopRequested();
        if (stopping)
            WindDown(now);
        if (HandOn() != Handled::Next)
            break;
        // A pause holds every new request; what is under way finishes and is kept.
        const bool holding = thread.Paused() && !stopping;
        if (!holding) {
            if (!stopping)
                TakeUp(now);
            StartDue(now, stopping);
        }
        concurrency_ = pace_.Limit();
        if (order_.empty() && listing_.state == ListingJob::State::Done)
            break;
        if (!order_.empty() && order_.front()->state == Job::State::Decided)
            continue; // decided without a request: hand it on first
        const Clock::duration wait = holding ? Clock::duration(seconds(1)) : NextWake(now, stopping);
        for (TransferPool::Ended& ended : pool_.Run(duration_cast<milliseconds>(wait))) {
            now = Clock::now();
            if (ended.id == listing_.transfer && listing_.state == ListingJob::State::Requesting) {
                OnListing(std::move(ended.result), now);
                continue;
            }
            for (auto& job : order_)
                if (job->state == Job::State::Requesting && job->transfer == ended.id) {
                    OnAnswer(*job, std::move(ended.result), now, thread.StopRequested());
                    break;
                }
        }
    }
    // Whatever is still under way is not wanted any more: an exit, or the run ended early.
    pool_.CancelAll();
    if (exhausted_ && order_.empty() && !dropped_)
        Finish(WorkEnd::Exhausted);
    Finish(thread.Aborted() ? WorkEnd::Aborted : WorkEnd::Stopped);
    resumePage_ = ResumeFrom();
    cpuMs_ = threadCpuMs();
}

} // namespace kavo
