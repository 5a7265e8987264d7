#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace kavo::detail {

// The time one pattern helper call may spend, checked from PCRE2 callouts while it matches.
class MatchBudget {
public:
    enum class Outcome { Running, OutOfTime, Aborted };

    // Starts the budget of one helper call on this thread.
    static MatchBudget& Begin(std::chrono::milliseconds limit);
    // The match context for this thread's matches: limits and the callout that checks the budget.
    static pcre2_match_context* Context();

    // True when the match should go on; false once out of time or aborted (then stays false).
    bool Check();
    Outcome outcome() const { return outcome_; }
    double SpentSeconds() const;

private:
    friend int onCallout(pcre2_callout_block* block, void* data);
    static MatchBudget& ThisThread();

    std::chrono::milliseconds limit_{0};
    double started_ = -1; // thread CPU seconds at the first check
    std::int64_t lastTick_ = 0;
    std::size_t work_ = 0, lastPosition_ = 0, lastStart_ = 0;
    Outcome outcome_ = Outcome::Running;
};

// `pattern` with a callout after every quantifier, so that every step back into a repeat passes one;
// "" when the pattern uses a construct this rewriting does not follow (the caller then lets PCRE2 put a
// callout before every item).
std::string WithCallouts(std::string_view pattern);

} // namespace kavo::detail
