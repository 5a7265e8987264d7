// The worker's requests: which may start, starting them, and what their answers mean.
#include "engine/Listing.h"
#include "engine/MyWork.h"
#include "engine/Profile.h"

#include <algorithm>
#include <cstdio>

namespace kavo {

using namespace std::chrono;

namespace {

std::string secondsText(milliseconds wait) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

std::string attemptText(int failed, int attempts, milliseconds wait) {
    return "; attempt " + std::to_string(failed) + " of " + std::to_string(attempts) + ", again in " +
           secondsText(wait);
}

// Companies held, finished or not, behind one that is still being read: a few rounds of the setting.
constexpr int kHeldPerSlot = 4;

} // namespace

int MyWork::InHand() const {
    int inHand = listing_.state == ListingJob::State::Due || listing_.state == ListingJob::State::Requesting;
    for (const auto& job : order_)
        inHand += job->state == Job::State::Due || job->state == Job::State::Requesting;
    return inHand;
}

bool MyWork::ListingLow() const {
    int notTakenUp = 0;
    for (const auto& job : order_) {
        if (job->state != Job::State::Waiting)
            continue;
        if (job->company.fromPending)
            return false; // what the task owes comes first
        ++notTakenUp;
    }
    return notTakenUp < pace_.Limit();
}

void MyWork::TakeUp(Clock::time_point now) {
    int inHand = InHand();
    // The next listing page before the current one runs dry, so the companies never stop coming.
    if (listing_.state == ListingJob::State::Idle && inHand < pace_.Limit() && ListingLow()) {
        listing_.state = ListingJob::State::Due;
        listing_.due = now;
        ++inHand;
    }
    int held = 0;
    for (const auto& job : order_)
        held += job->state != Job::State::Waiting;
    for (auto at = order_.begin(); at != order_.end(); ++at) {
        Job& job = **at;
        if (job.state != Job::State::Waiting)
            continue;
        if (inHand >= pace_.Limit() || held >= kHeldPerSlot * pace_.Setting())
            return;
        // The same company twice: the second waits for the first to be handed on, then meets it as known.
        const std::string& rid = job.company.entry->rid;
        if (!rid.empty() && std::any_of(order_.begin(), at, [&](const auto& earlier) {
                return earlier->company.entry->rid == rid;
            }))
            return;
        if (!CheckCompany(job)) {
            job.state = Job::State::Decided;
            continue;
        }
        job.state = Job::State::Due;
        job.due = now;
        ++inHand;
        ++held;
    }
}

void MyWork::StartListing(Clock::time_point now) {
    page_ = cuTask_.lastpage;
    listing_.url = BuildSearchUrl(cuTask_, cuTask_.lastpage, options_.hosts.desktop);
    Notice(0, listing_.url);
    referer_ = listing_.url;
    listing_.transfer = pool_.Start(listing_.url, referer_);
    listing_.state = ListingJob::State::Requesting;
    listing_.startedAt = now;
    pace_.Started(now);
}

void MyWork::StartStep(Job& job, Clock::time_point now) {
    TTaskDeail& entry = *job.company.entry;
    std::string url;
    if (job.company.step == CompanyFetch::Step::Contact) {
        url = entry.homepage;
        if (UsesContactNameLayout(url, options_.hosts.layout))
            Notice(1, url);
    } else {
        url = MobileProfileAddress(entry, options_.hosts);
    }
    job.transfer = pool_.Start(url, referer_);
    job.state = Job::State::Requesting;
    job.startedAt = now;
    pace_.Started(now);
}

void MyWork::StartDue(Clock::time_point now, bool stopping) {
    // A stop lets the companies in hand finish at once; otherwise every start keeps the task's pace.
    auto gateOpen = [&] { return stopping || pace_.NextStart() <= now; };
    if (listing_.state == ListingJob::State::Due && listing_.due <= now && gateOpen())
        StartListing(now);
    for (auto& held : order_) {
        Job& job = *held;
        if (job.state != Job::State::Due || job.due > now)
            continue;
        if (job.company.step == CompanyFetch::Step::Contact && job.company.entry->homepage.empty()) {
            AfterStep(job, NoContactPage(*job.company.entry), now, stopping);
            continue;
        }
        if (!gateOpen())
            return;
        StartStep(job, now);
    }
}

void MyWork::WindDown(Clock::time_point now) {
    // No further listing page; one under way is read to its end (a failure is noted) but not worked.
    if (listing_.state != ListingJob::State::Requesting)
        listing_.state = ListingJob::State::Done;
    // Companies not taken up yet are met again by a later run.
    while (!order_.empty() && order_.back()->state == Job::State::Waiting) {
        const CompanyFetch& company = order_.back()->company;
        if (!company.fromPending)
            droppedFrom_ = droppedFrom_ < 0 ? company.page : std::min(droppedFrom_, company.page);
        dropped_ = true;
        order_.pop_back();
    }
    // A stop cuts a back-off short (the task's Retry-After too); the company is then left for a later run.
    for (auto& held : order_) {
        Job& job = *held;
        if (job.state != Job::State::Due || (job.due <= now && pace_.HeldUntil() <= now))
            continue;
        job.company.outcome = CompanyFetch::Outcome::Pending;
        job.company.lastFailureTransient = false;
        job.state = Job::State::Decided;
        NoteFailure("stopped during a back-off: company " + job.company.entry->rid + " left for a later run");
    }
}

void MyWork::OnListing(TransferResult fetched, Clock::time_point now) {
    ListingRead read = TakeListingPage(cuTask_, listing_.url, std::move(fetched));
    const TransferResult& transfer = read.transfer;
    pace_.Answered(transfer, listing_.startedAt, now);
    listing_.transfer = 0;
    if (transfer.kind == TransferClass::Ok) {
        listing_.failed = 0;
        if (read.exhausted) {
            exhausted_ = true;
            listing_.state = ListingJob::State::Done;
            return;
        }
        const int page = cuTask_.lastpage - 1;
        for (auto& entry : read.entries) {
            auto job = std::make_unique<Job>();
            job->company.entry = std::move(entry);
            job->company.page = page;
            order_.push_back(std::move(job));
        }
        pageLeft_[page] += static_cast<int>(read.entries.size());
        listing_.state = ListingJob::State::Idle;
        return;
    }
    if (transfer.kind == TransferClass::Aborted) {
        listing_.state = ListingJob::State::Done;
        return;
    }
    ++errors_;
    const WorkPacing& pacing = options_.pacing;
    if (transfer.kind == TransferClass::Transient && ++listing_.failed < pacing.attempts) {
        const milliseconds wait = RetryDelay(pacing, listing_.failed, transfer.retryAfterSeconds);
        NoteFailure(transfer.error + attemptText(listing_.failed, pacing.attempts, wait));
        listing_.state = ListingJob::State::Due;
        listing_.due = now + wait;
        return;
    }
    // The listing cannot be read: no page after this one in this run, and this one is kept for the next.
    NoteFailure(transfer.error + "; the run ends");
    Finish(WorkEnd::NetworkError, transfer.error);
    listing_.state = ListingJob::State::Done;
}

void MyWork::OnAnswer(Job& job, TransferResult fetched, Clock::time_point now, bool stopping) {
    TTaskDeail& entry = *job.company.entry;
    const TransferResult result = job.company.step == CompanyFetch::Step::Contact
                                      ? TakeContactPage(entry, options_.hosts, std::move(fetched))
                                      : TakeMobileProfile(entry, options_.hosts, std::move(fetched));
    pace_.Answered(result, job.startedAt, now);
    job.transfer = 0;
    AfterStep(job, result, now, stopping);
}

void MyWork::AfterStep(Job& job, const TransferResult& result, Clock::time_point now, bool stopping) {
    CompanyFetch& company = job.company;
    const std::string& rid = company.entry->rid;
    const FetchNext next = Advance(company, result, options_.pacing);
    switch (result.kind) {
    case TransferClass::Ok:
    case TransferClass::Aborted:
        break;
    case TransferClass::Missing:
        LogError(result.error); // "does not exist" is an answer: the company goes on without that page
        break;
    default:
        ++errors_;
        if (next.action == FetchNext::Action::Wait)
            NoteFailure(result.error +
                        attemptText(company.failedAttempts, options_.pacing.attempts, next.wait));
        else if (company.outcome == CompanyFetch::Outcome::Refused)
            NoteFailure(result.error + "; company " + rid + " skipped, not storable");
        else
            NoteFailure(result.error + "; company " + rid + " left for a later run");
        break;
    }
    switch (next.action) {
    case FetchNext::Action::Wait:
        if (stopping) {
            company.outcome = CompanyFetch::Outcome::Pending;
            company.lastFailureTransient = false;
            job.state = Job::State::Decided;
            NoteFailure("stopped during a back-off: company " + rid + " left for a later run");
            return;
        }
        job.state = Job::State::Due;
        job.due = now + next.wait;
        return;
    case FetchNext::Action::Request:
        job.state = Job::State::Due;
        job.due = now;
        return;
    case FetchNext::Action::Decided:
        job.state = Job::State::Decided;
        return;
    }
}

MyWork::Clock::duration MyWork::NextWake(Clock::time_point now, bool stopping) const {
    // Answers and controls wake the wait early; this is only its longest.
    Clock::time_point wake = now + seconds(1);
    const Clock::time_point gate = stopping ? now : pace_.NextStart();
    if (listing_.state == ListingJob::State::Due)
        wake = std::min(wake, std::max(listing_.due, gate));
    for (const auto& job : order_)
        if (job->state == Job::State::Due)
            wake = std::min(wake, std::max(job->due, gate));
    return std::max(Clock::duration::zero(), wake - now);
}

} // namespace kavo
