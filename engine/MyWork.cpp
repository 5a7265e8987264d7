#include "engine/MyWork.h"

#include "common/Global.h"
#include "common/Settings.h"
#include "engine/Listing.h"
#include "engine/Patterns.h"
#include "engine/Profile.h"

#include <algorithm>
#include <deque>

namespace kavo {

using namespace std::chrono;

namespace {

void logError(const std::string& text) {
    try {
        WriteLog(text);
    } catch (const std::exception&) {
        // Nowhere left to report it; the worker carries on.
    }
}

std::string secondsText(milliseconds wait) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

// Companies in a row that got no answer at all before the run counts the marketplace as unreachable.
constexpr int kUnansweredCompanies = 3;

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
    return missing;
}

MyWork::MyWork(MessageReceiver* mid, const TTaskInfo& ataskid, WorkOptions options, OnTerminate onTerminate,
               std::vector<PendingCompany> pending)
    : mHandle(mid), cuTask(ataskid), cuId(ataskid.ID), options_(std::move(options)),
      owed_(std::move(pending)), myHttp(std::make_unique<HttpClient>(options_.http)),
      resumePage_(ataskid.lastpage), page_(ataskid.lastpage),
      thread_(mid, [this, onTerminate = std::move(onTerminate)](WorkerThread&) {
          if (onTerminate)
              onTerminate(*this);
      }) {
    myHttp->SetAbortCheck([this] { return thread_.Aborted(); });
    thread_.Start([this](WorkerThread& thread) { Execute(thread); });
}

MyWork::~MyWork() = default;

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

void MyWork::Notice(int kind, const std::string& url) {
    pstr = url;
    SendMessage(mHandle, MSG_URL_NOTICE, kind, reinterpret_cast<MsgParam>(&pstr));
}

void MyWork::NoteFailure(const std::string& text) {
    logError(text);
    SendMessage(mHandle, MSG_FAILURE_NOTE, 0, reinterpret_cast<MsgParam>(&text));
}

bool MyWork::IsNewCompany(TTaskDeail& entry) {
    SendMessage(mHandle, MSG_CHECK_KNOWN, cuId, reinterpret_cast<MsgParam>(&entry));
    return !entry.rid.empty();
}

int MyWork::SubmitRecord(TTaskDeail& entry) {
    for (std::string* tel : {&entry.tel, &entry.tel2, &entry.tel3})
        if (Utf8Length(*tel) < 5)
            tel->clear();
    return static_cast<int>(SendMessage(mHandle, MSG_SAVE_RECORD, 1, reinterpret_cast<MsgParam>(&entry)));
}

bool MyWork::BeforeRequest(WorkerThread& thread) {
    bool go = thread.PassGate();
    const auto delay = options_.pacing.delay;
    if (go && delay.count() > 0 && lastRequest_ != steady_clock::time_point{}) {
        auto waited = duration_cast<milliseconds>(steady_clock::now() - lastRequest_);
        if (waited < delay)
            go = thread.Sleep(delay - waited);
    }
    lastRequest_ = steady_clock::now();
    return go;
}

bool MyWork::ReadNextPage(WorkerThread& thread, std::vector<std::unique_ptr<TTaskDeail>>& entries) {
    const UrlNotice notice = [this](int kind, const std::string& url) { Notice(kind, url); };
    const WorkPacing& pacing = options_.pacing;
    for (int failed = 0;;) {
        if (!BeforeRequest(thread))
            return false;
        page_ = cuTask.lastpage;
        ListingRead read;
        try {
            read = FetchListingPage(cuTask, *myHttp, options_.hosts, notice);
        } catch (const std::exception& error) {
            read.transfer = TransferResult{TransferClass::Transient, 0, -1, error.what(), {}};
        }
        const TransferResult& transfer = read.transfer;
        if (transfer.kind == TransferClass::Ok) {
            if (read.exhausted) {
                Finish(WorkEnd::Exhausted);
                return false;
            }
            entries = std::move(read.entries);
            return true;
        }
        if (transfer.kind == TransferClass::Aborted) {
            Finish(WorkEnd::Aborted);
            return false;
        }
        ++errors_;
        if (transfer.kind == TransferClass::Transient && ++failed < pacing.attempts) {
            const milliseconds wait = RetryDelay(pacing, failed, transfer.retryAfterSeconds);
            NoteFailure(transfer.error + "; attempt " + std::to_string(failed) + " of " +
                        std::to_string(pacing.attempts) + ", again in " + secondsText(wait));
            if (!thread.Sleep(wait))
                return false;
            continue;
        }
        // The listing cannot be read: the run ends here and keeps its page for the next one.
        NoteFailure(transfer.error + "; the run ends");
        Finish(WorkEnd::NetworkError, transfer.error);
        return false;
    }
}

TransferResult MyWork::RunStep(CompanyFetch& company) {
    const UrlNotice notice = [this](int kind, const std::string& url) { Notice(kind, url); };
    try {
        if (company.step == CompanyFetch::Step::Contact)
            return ReadContactPage(*company.entry, *myHttp, options_.hosts, notice);
        return ReadMobileProfile(*company.entry, *myHttp, options_.hosts);
    } catch (const std::exception& error) {
        return TransferResult{TransferClass::Transient, 0, -1, error.what(), {}};
    }
}

MyWork::Handled MyWork::HandleCompany(WorkerThread& thread, CompanyFetch& company) {
    using Outcome = CompanyFetch::Outcome;
    TTaskDeail& entry = *company.entry;
    const std::string rid = entry.rid;
    if (!rid.empty() && !IsCompanyId(rid)) {
        // The identifier goes into a request path: one of another shape is never used, nor logged raw.
        logError("listing page " + std::to_string(company.page) +
                 ": a company identifier that is not letters, digits, '-' and '_' (at most 64) was skipped");
        ++notStorable_;
        ++listed_;
        return Handled::Next;
    }
    if (!IsNewCompany(entry)) {
        if (company.fromPending)
            SendMessage(mHandle, MSG_PENDING_DROP, 0, reinterpret_cast<MsgParam>(&rid));
        ++skipped_;
        ++listed_;
        return Handled::Next;
    }
    if (leftPending_.count(rid))
        return Handled::Next; // already on the list from this very run

    while (company.outcome == Outcome::Open) {
        BeforeRequest(thread); // a stop lets the company in hand finish; a pause holds here
        const TransferResult result = RunStep(company);
        const FetchNext next = Advance(company, result, options_.pacing);
        switch (result.kind) {
        case TransferClass::Ok:
        case TransferClass::Aborted:
            break;
        case TransferClass::Missing:
            logError(result.error); // "does not exist" is an answer: the company goes on without that page
            break;
        default:
            ++errors_;
            if (next.action == FetchNext::Action::Wait)
                NoteFailure(result.error + "; attempt " + std::to_string(company.failedAttempts) + " of " +
                            std::to_string(options_.pacing.attempts) + ", again in " +
                            secondsText(next.wait));
            else if (company.outcome == Outcome::Refused)
                NoteFailure(result.error + "; company " + rid + " skipped, not storable");
            else
                NoteFailure(result.error + "; company " + rid + " left for a later run");
            break;
        }
        // A stop cuts a back-off short; the company is then left for a later run.
        if (next.action == FetchNext::Action::Wait && !thread.Sleep(next.wait)) {
            company.outcome = Outcome::Pending;
            company.lastFailureTransient = false;
            NoteFailure("stopped during a back-off: company " + rid + " left for a later run");
        }
    }
    // An exit cuts the transfers short: what was read is incomplete and must not be stored.
    if (thread.Aborted() || company.outcome == Outcome::Aborted)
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
            SendMessage(mHandle, MSG_PENDING_DROP, 0, reinterpret_cast<MsgParam>(&rid));
        ++notStorable_;
        unansweredInARow_ = 0;
        return Handled::Next;
    }
    const PendingNote note{&entry, company.page, &company.lastError};
    if (SendMessage(mHandle, MSG_PENDING_PUT, 0, reinterpret_cast<MsgParam>(&note)) != 1) {
        // Neither stored nor kept: the page must not count as done, so a later run meets it again.
        --listed_;
        logError("company " + rid + " could not be kept on the pending list; the run stops here");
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

void MyWork::Execute(WorkerThread& thread) {
    // An exit or a deleted card must not wait for a pattern working through a hostile page.
    const PatternAbortCheck patternsAbort([&thread] { return thread.Aborted(); });
    for (PendingCompany& owed : owed_) {
        if (thread.StopRequested())
            break;
        CompanyFetch company;
        company.entry = std::make_unique<TTaskDeail>();
        company.entry->PID = cuId;
        company.entry->rid = owed.rid;
        company.entry->comname = owed.comname;
        company.entry->homepage = owed.homepage;
        company.page = owed.page;
        company.fromPending = true;
        if (HandleCompany(thread, company) != Handled::Next)
            break;
    }
    owed_.clear();

    std::deque<CompanyFetch> queue;
    int pageInHand = cuTask.lastpage;
    while (!thread.StopRequested() && End() == WorkEnd::Running) {
        if (queue.empty()) {
            std::vector<std::unique_ptr<TTaskDeail>> entries;
            if (!ReadNextPage(thread, entries))
                break;
            pageInHand = cuTask.lastpage - 1;
            for (auto& entry : entries) {
                queue.emplace_back();
                queue.back().entry = std::move(entry);
                queue.back().page = pageInHand;
            }
        }
        const Handled handled = HandleCompany(thread, queue.front());
        if (handled == Handled::Abort)
            break;
        queue.pop_front();
        if (queue.empty())
            SendMessage(mHandle, MSG_PAGE_DONE, cuTask.lastpage, 0);
        if (handled == Handled::EndRun)
            break;
    }
    Finish(thread.Aborted() ? WorkEnd::Aborted : WorkEnd::Stopped);
    // A page left with companies unhandled is where a later run must begin.
    resumePage_ = queue.empty() ? cuTask.lastpage : pageInHand;
}

} // namespace kavo
