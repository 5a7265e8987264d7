#pragma once

#include "engine/Transfer.h"
#include "store/TaskList.h"

#include <chrono>
#include <memory>
#include <string>

namespace kavo {

struct WorkPacing {
    std::chrono::milliseconds delay{0}; // at least this long between two request starts of one task
    std::chrono::milliseconds backoffFirst{1000};
    std::chrono::milliseconds backoffMax{60000};
    std::chrono::milliseconds retryAfterMax{600000};
    int attempts = 4;    // per request, the first one included
    int concurrency = 4; // companies of the task read at the same time, at most
};

// The wait before attempt `failedAttempts` + 1 of a request: the server's Retry-After when it gave one
// (up to its cap), else the back-off doubling from backoffFirst up to backoffMax.
std::chrono::milliseconds RetryDelay(const WorkPacing& pacing, int failedAttempts, long retryAfterSeconds);

// One company on its way from the listing (or the pending list) to the store: what was read and what is
// still owed. Its entry is filled only by pages read whole.
struct CompanyFetch {
    enum class Step { Contact, Mobile, Done };
    enum class Outcome {
        Open,    // requests still owed
        Ready,   // both pages read (or answered "does not exist"): to be stored
        Pending, // a request still failed after its attempts: kept for a later run
        Refused, // a page that must never be fetched or is over the size cap: not storable
        Aborted, // the worker is leaving: neither stored nor noted
    };

    std::unique_ptr<TTaskDeail> entry;
    int page = 0;             // the listing page the company came from
    bool fromPending = false; // taken from the task's pending list
    Step step = Step::Contact;
    int failedAttempts = 0; // of the current step's request
    int errors = 0;         // failed requests of this company in this run
    Outcome outcome = Outcome::Open;
    std::string lastError;
    long lastStatus = 0; // of the last failed request; 0 when no answer arrived at all
    bool lastFailureTransient = false;
};

// What the worker does next for a company after one request of its current step.
struct FetchNext {
    enum class Action { Request, Wait, Decided };
    Action action = Action::Request;
    std::chrono::milliseconds wait{0}; // for Wait: then the same request again
};

// Moves the company on by the outcome of its current step's request.
FetchNext Advance(CompanyFetch& company, const TransferResult& result, const WorkPacing& pacing);

} // namespace kavo
