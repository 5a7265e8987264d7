#include "engine/PatternBudget.h"

#include "engine/Patterns.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace kavo {
namespace {

thread_local const PatternAbortCheck* innermostAbortCheck = nullptr;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Characters scanned or callouts passed between two looks at the clock: a few microseconds of matching.
// A look costs a few nanoseconds; the thread's CPU clock itself is read once a tick of the coarse clock.
constexpr std::size_t kCheckEvery = 1 << 12;

// The callouts written into patterns: after a greedy or possessive repeat, and before a lazy one.
constexpr const char* kAfterRepeat = "(?C1)";
constexpr const char* kBeforeLazy = "(?C2)";

std::int64_t coarseTicks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Backtracking frames of the interpreter (the JIT's fallback) live on the heap; a hostile page could
// otherwise make them grow by gigabytes before the budget runs out. In KiB.
constexpr uint32_t kHeapLimitKib = 64 * 1024;

// A pattern that can split a long run of text in many ways backtracks over every split when the rest of
// the pattern never matches. The interpreter counts those steps; the JIT does not count all of them, which
// is why the time budget exists. Real pages need only thousands of steps for any of our patterns.
constexpr uint32_t kMatchLimit = 1000000;

struct MatchContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

} // namespace

PatternAbortCheck::PatternAbortCheck(std::function<bool()> aborted)
    : aborted_(std::move(aborted)), outer_(innermostAbortCheck) {
    innermostAbortCheck = this;
}

PatternAbortCheck::~PatternAbortCheck() {
    innermostAbortCheck = outer_;
}

bool PatternAbortCheck::Aborted() const {
    return aborted_ && aborted_();
}

namespace detail {

int onCallout(pcre2_callout_block* block, void* data) {
    auto& budget = *static_cast<MatchBudget*>(data);
    // A new start's scan up to here, or the distance moved since the last callout, counts as work.
    const auto distance = [](std::size_t a, std::size_t b) { return a > b ? a - b : b - a; };
    std::size_t moved;
    if (block->start_match != budget.lastStart_) {
        moved = distance(block->current_position, block->start_match);
        budget.lastStart_ = block->start_match;
    } else {
        moved = distance(block->current_position, budget.lastPosition_);
    }
    budget.lastPosition_ = block->current_position;
    // Before a lazy repeat: it may grow to the end of the subject without passing another callout.
    if (block->callout_number == 2)
        moved += block->subject_length - std::min(block->current_position, block->subject_length);
    budget.work_ += 1 + moved;
    if (budget.work_ < kCheckEvery)
        return 0;
    budget.work_ = 0;
    return budget.Check() ? 0 : PCRE2_ERROR_CALLOUT;
}

MatchBudget& MatchBudget::ThisThread() {
    thread_local MatchBudget budget;
    return budget;
}

MatchBudget& MatchBudget::Begin(std::chrono::milliseconds limit) {
    MatchBudget& budget = ThisThread();
    budget = MatchBudget();
    budget.limit_ = limit;
    if (innermostAbortCheck && innermostAbortCheck->Aborted())
        budget.outcome_ = Outcome::Aborted;
    return budget;
}

pcre2_match_context* MatchBudget::Context() {
    // The callout's data is this thread's budget, so each thread has its own context.
    thread_local const std::unique_ptr<pcre2_match_context, MatchContextFree> context = [] {
        std::unique_ptr<pcre2_match_context, MatchContextFree> made(pcre2_match_context_create(nullptr));
        if (made) {
            pcre2_set_match_limit(made.get(), kMatchLimit);
            pcre2_set_heap_limit(made.get(), kHeapLimitKib);
            pcre2_set_callout(made.get(), onCallout, &ThisThread());
        }
        return made;
    }();
    return context.get();
}

bool MatchBudget::Check() {
    if (outcome_ != Outcome::Running)
        return false;
    // Within one tick of the coarse clock the thread cannot have used up a budget of milliseconds.
    const std::int64_t tick = coarseTicks();
    if (started_ >= 0 && tick == lastTick_)
        return true;
    lastTick_ = tick;
    if (innermostAbortCheck && innermostAbortCheck->Aborted()) {
        outcome_ = Outcome::Aborted;
        return false;
    }
    // The clock starts at the first check: what came before it is a fraction of a millisecond.
    const double now = threadCpuSeconds();
    if (started_ < 0)
        started_ = now;
    else if (now - started_ >= std::chrono::duration<double>(limit_).count())
        outcome_ = Outcome::OutOfTime;
    return outcome_ == Outcome::Running;
}

double MatchBudget::SpentSeconds() const {
    return started_ < 0 ? 0.0 : threadCpuSeconds() - started_;
}

namespace {

// The end of the character class that starts at `at`, or npos.
size_t classEnd(std::string_view p, size_t at) {
    size_t i = at + 1;
    if (i < p.size() && p[i] == '^')
        ++i;
    if (i < p.size() && p[i] == ']')
        ++i;
    while (i < p.size()) {
        if (p[i] == '\\') {
            if (i + 1 < p.size() && (p[i + 1] == 'Q' || p[i + 1] == 'E'))
                return std::string_view::npos;
            i += 2;
        } else if (p.compare(i, 2, "[:") == 0) {
            const size_t close = p.find(":]", i + 2);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            i = close + 2;
        } else if (p[i] == ']') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

// The end of a counted quantifier "{n}", "{n,}" or "{n,m}" at `at`, or npos when the brace is a literal.
size_t countedEnd(std::string_view p, size_t at) {
    size_t i = at + 1;
    const auto digits = [&] {
        const size_t from = i;
        while (i < p.size() && p[i] >= '0' && p[i] <= '9')
            ++i;
        return i > from;
    };
    if (!digits())
        return std::string_view::npos;
    if (i < p.size() && p[i] == ',') {
        ++i;
        digits();
    }
    return i < p.size() && p[i] == '}' ? i + 1 : std::string_view::npos;
}

} // namespace

std::string WithCallouts(std::string_view p) {
    // Extended syntax and comments change what a quantifier character means; leave those to PCRE2.
    if (p.find("(?#") != std::string_view::npos || p.find("(?x") != std::string_view::npos ||
        p.find("(*") != std::string_view::npos)
        return {};
    std::string out;
    out.reserve(p.size() * 2);
    bool item = false;          // what was copied last can take a quantifier
    size_t itemStart = 0;       // where it begins in `out`
    std::vector<size_t> groups; // where the open groups begin in `out`
    size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        size_t next = i + 1;
        bool quantifiable = true;
        if (c == '\\') {
            if (i + 1 >= p.size())
                return {};
            const char kind = p[i + 1];
            next = i + 2;
            if (kind == 'Q') {
                const size_t end = p.find("\\E", i + 2);
                next = end == std::string_view::npos ? p.size() : end + 2;
            } else if (kind == 'c') {
                next = i + 3;
            } else if (kind != '\0' && std::strchr("xopPNgk", kind) && i + 2 < p.size() && p[i + 2] != '\0' &&
                       std::strchr("{<'", p[i + 2])) {
                const char close = p[i + 2] == '{' ? '}' : p[i + 2] == '<' ? '>' : '\'';
                const size_t end = p.find(close, i + 3);
                if (end == std::string_view::npos)
                    return {};
                next = end + 1;
            } else {
                // An escaped character may be a whole UTF-8 sequence.
                while (next < p.size() && (static_cast<unsigned char>(p[next]) & 0xC0) == 0x80)
                    ++next;
            }
        } else if (c == '[') {
            next = classEnd(p, i);
            if (next == std::string_view::npos)
                return {};
        } else if (c == '(') {
            if (i + 1 < p.size() && p[i + 1] == '?')
                next = i + 2;
            groups.push_back(out.size());
            quantifiable = false;
        } else if (c == ')') {
            if (groups.empty())
                return {};
            out += c;
            ++i;
            itemStart = groups.back();
            groups.pop_back();
            item = true;
            continue;
        } else if (c == '|' || c == '^' || c == '$') {
            quantifiable = false;
        } else if (c == '*' || c == '+' || c == '?' ||
                   (c == '{' && countedEnd(p, i) != std::string_view::npos)) {
            if (item) {
                next = c == '{' ? countedEnd(p, i) : i + 1;
                const bool lazy = next < p.size() && p[next] == '?';
                if (next < p.size() && (p[next] == '?' || p[next] == '+'))
                    ++next;
                // A lazy repeat grows one character at a time: a callout after it would run at every
                // character and cost the JIT its fast scan. One before it counts the scan that may follow.
                if (lazy)
                    out.insert(itemStart, kBeforeLazy);
                out.append(p.substr(i, next - i));
                if (!lazy)
                    out += kAfterRepeat;
                i = next;
                item = false;
                continue;
            }
            quantifiable = false;
        } else {
            // One whole UTF-8 character.
            while (next < p.size() && (static_cast<unsigned char>(p[next]) & 0xC0) == 0x80)
                ++next;
        }
        if (quantifiable)
            itemStart = out.size();
        out.append(p.substr(i, next - i));
        i = std::min(next, p.size());
        item = quantifiable;
    }
    return groups.empty() ? out : std::string();
}

} // namespace detail
} // namespace kavo
