/*
 * Decides, after each HTTP request made for a company, whether to request its next page, wait and
 * repeat the same request, or settle its outcome; it also computes the wait. Advance moves
 * CompanyFetch through Contact, then Mobile, then Done. failedAttempts counts failures of the
 * current step's request only and is reset whenever a step completes. RetryDelay is called from
 * Advance with the failure count already incremented.
 */
#include "engine/CompanyFetch.h"

#include <algorithm>

namespace kavo {

using namespace std::chrono;

// With backoffFirst 1000 ms and backoffMax 60000 ms, one failure waits 1000 ms, three wait 4000
// ms, and seven reach 64000 ms, which is capped to 60000. A Retry-After of 30 gives 30000 ms, and
// 900 is capped to retryAfterMax.
milliseconds RetryDelay(const WorkPacing& pacing, int failedAttempts, long retryAfterSeconds) {
    if (retryAfterSeconds > 0)
        return std::min(milliseconds(seconds(retryAfterSeconds)), pacing.retryAfterMax);
    milliseconds wait = pacing.backoffFirst;
    // Doubling stops once the wait reaches backoffMax, so a large failure count cannot overflow
    // the value.
    for (int i = 1; i < failedAttempts && wait < pacing.backoffMax; ++i)
        wait *= 2;
    return std::min(wait, pacing.backoffMax);
}

FetchNext Advance(CompanyFetch& company, const TransferResult& result, const WorkPacing& pacing) {
    using Outcome = CompanyFetch::Outcome;
    switch (result.kind) {
    case TransferClass::Ok:
    case TransferClass::Missing:
        company.failedAttempts = 0;
        // A Missing answer (404 or 410) counts as a finished step, just like Ok.
        company.step = company.step == CompanyFetch::Step::Contact ? CompanyFetch::Step::Mobile
                                                                   : CompanyFetch::Step::Done;
        if (company.step != CompanyFetch::Step::Done)
            return {FetchNext::Action::Request, {}};
        company.outcome = Outcome::Ready;
        return {FetchNext::Action::Decided, {}};
    case TransferClass::Transient:
        ++company.errors;
        company.lastError = result.error;
        company.lastStatus = result.status;
        company.lastFailureTransient = true;
        // With attempts = 4, failures one to three return Wait and the fourth leaves the company
        // Pending; an attempts value of 1 or less never retries.
        if (++company.failedAttempts < pacing.attempts)
            return {FetchNext::Action::Wait,
                    RetryDelay(pacing, company.failedAttempts, result.retryAfterSeconds)};
        company.outcome = Outcome::Pending;
        return {FetchNext::Action::Decided, {}};
    case TransferClass::Permanent:
        ++company.errors;
        company.lastError = result.error;
        company.lastStatus = result.status;
        company.lastFailureTransient = false;
        company.outcome = Outcome::Pending;
        return {FetchNext::Action::Decided, {}};
    case TransferClass::Refused:
        ++company.errors;
        // lastStatus and lastFailureTransient are not touched here, so they keep the values from
        // any earlier failure.
        company.lastError = result.error;
        company.outcome = Outcome::Refused;
        return {FetchNext::Action::Decided, {}};
    case TransferClass::Aborted:
        company.outcome = Outcome::Aborted;
        return {FetchNext::Action::Decided, {}};
    }
    // Reached only for a kind value outside the enumerators handled above.
    return {FetchNext::Action::Decided, {}};
}

} // namespace kavo
