#pragma once

#include "engine/CompanyFetch.h"

#include <chrono>

namespace kavo {

// How hard one task may press the marketplace: at most Limit() companies in hand, request starts at
// least `delay` apart, none while a Retry-After of a 429 or 503 runs. A 429 or 503 halves the limit (not
// below 1; once for all the requests that were already under way when it was cut); each run of as many
// successful requests in a row as the limit adds one back, up to the setting (requests that started
// before the last cut count for neither).
class TaskPace {
public:
    using Clock = std::chrono::steady_clock;

    explicit TaskPace(const WorkPacing& pacing);

    int Limit() const { return limit_; }
    int Setting() const { return setting_; }
    // The earliest moment the next request may start.
    Clock::time_point NextStart() const;
    // Until then nothing starts, whatever the delay (a Retry-After for the whole task).
    Clock::time_point HeldUntil() const { return heldUntil_; }

    void Started(Clock::time_point now) { lastStart_ = now; }
    // The answer to a request that started at `startedAt`.
    void Answered(const TransferResult& result, Clock::time_point startedAt, Clock::time_point now);

private:
    WorkPacing pacing_;
    int setting_;
    int limit_;
    int successes_ = 0;
    Clock::time_point lastStart_ = Clock::time_point::min();
    Clock::time_point cutAt_ = Clock::time_point::min();
    Clock::time_point heldUntil_ = Clock::time_point::min();
};

} // namespace kavo
