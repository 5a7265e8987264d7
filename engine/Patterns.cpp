/*
 * Reads page text through PCRE2. Each call gets a compiled pattern from PatternHandle, which uses
 * a per-thread cache or a fresh compile when caching is off. It then starts this thread's
 * MatchBudget and steps through matches with nextMatch. firstMatch serves FirstMatchText.
 * forEachMatch serves AllMatchTexts and StripMatches, searching again from the end of each match.
 * Running out of time or over the engine's limits ends as GaveUp and is logged by noteGaveUp,
 * while an abort is reported apart so AllMatchTexts can raise. beginMatch or beginText must start
 * the budget before nextMatch reads it.
 */
#include "engine/Patterns.h"

#include "common/Encoding.h"
#include "common/Error.h"
#include "common/Global.h"
#include "engine/PatternBudget.h"

#include <atomic>
#include <memory>
#include <unordered_map>

namespace kavo {
namespace {

// Read with relaxed ordering at the start of each call, so switching it only changes how later
// calls get their compiled pattern.
std::atomic<bool> cacheEnabled{true};
// Budgets in milliseconds, loaded once at the start of each call by beginMatch and beginText;
// SetPatternBudgetsForTesting replaces them.
std::atomic<std::int64_t> matchBudgetMs{kMatchBudget.count()};
std::atomic<std::int64_t> textBudgetMs{kTextBudget.count()};

// Deleters let unique_ptr free the PCRE2 objects on every path, including the throws in compile.
struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct ContextFree {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeFree>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// A negative answer from PCRE2 (unknown code or message too long) gives the bare number instead of
// a message.
std::string pcreMessage(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "pattern error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

// The match data is reused by every match of this pattern, so one CompiledPattern serves one match
// at a time; the cache being thread_local keeps each cached one on a single thread.
struct CompiledPattern {
    CodePtr code;
    MatchDataPtr data;
    // True only when JIT compilation succeeded; nextMatch then retries errors with the
    // interpreter.
    bool jit = false;
};

// Tries the WithCallouts rewrite first; when it gives "" or fails to compile, the original pattern
// is compiled with PCRE2_AUTO_CALLOUT, so every compiled pattern carries callouts for the budget.
// A reported error and offset come from the last attempt, that of the original pattern.
std::unique_ptr<CompiledPattern> compile(std::string_view pattern, bool withJit) {
    // The newline convention lives in the compile context, not among the option bits.
    std::unique_ptr<pcre2_compile_context, ContextFree> context(pcre2_compile_context_create(nullptr));
    if (!context)
        throw KavoError("out of memory compiling a pattern");
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The callouts are where the time budget is checked; they never change what matches.
    CodePtr code;
    const std::string withCallouts = detail::WithCallouts(pattern);
    if (!withCallouts.empty())
        code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(withCallouts.data()), withCallouts.size(),
                                 PCRE2_UTF, &error, &offset, context.get()));
    if (!code)
        code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_AUTO_CALLOUT, &error, &offset, context.get()));
    if (!code)
        throw KavoError("bad pattern \"" + std::string(pattern) + "\" at " + std::to_string(offset) + ": " +
                        pcreMessage(error));
    auto compiled = std::make_unique<CompiledPattern>();
    // A JIT failure is not an error, the interpreter then matches; uncached compiles skip the JIT
    // since they are used once.
    compiled->jit = withJit && pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
    // Sized from the pattern's capture count, though only the whole match's pair of offsets is
    // read.
    compiled->data.reset(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!compiled->data)
        throw KavoError("out of memory matching a pattern");
    compiled->code = std::move(code);
    return compiled;
}

// Hands out the compiled pattern for this call: kept per thread, or made afresh when keeping is off.
class PatternHandle {
public:
    // The cache key is the pattern text, so repeated patterns share one entry. If compile throws,
    // nothing is inserted, and a broken pattern is compiled again on every call. Entries are never
    // removed while the thread lives.
    explicit PatternHandle(std::string_view pattern) {
        if (!cacheEnabled.load(std::memory_order_relaxed)) {
            owned_ = compile(pattern, false);
            pattern_ = owned_.get();
            return;
        }
        thread_local std::unordered_map<std::string, std::unique_ptr<CompiledPattern>> cache;
        auto found = cache.find(std::string(pattern));
        if (found == cache.end())
            found = cache.emplace(std::string(pattern), compile(pattern, true)).first;
        pattern_ = found->second.get();
    }
    CompiledPattern& operator*() const { return *pattern_; }

private:
    std::unique_ptr<CompiledPattern> owned_;
    CompiledPattern* pattern_ = nullptr;
};

// Found fills from and to; GaveUp covers time, abort and engine limits alike.
enum class Step { Found, None, GaveUp };

// Ends of a match that are not faults of the pattern but limits it ran into on this text.
bool overLimits(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_NOMEMORY;
}

// Finds the next non-empty match at or after `start`. Raises on engine errors. A JIT failure (its stack
// limit) is answered by the interpreter so results never depend on the JIT. Out of time, aborted or over
// the engine's limits gives GaveUp; `limitError` then holds the limit's error (0 for time and abort).
Step nextMatch(CompiledPattern& p, std::string_view text, size_t start, size_t& from, size_t& to,
               const detail::MatchBudget& budget, int& limitError, uint32_t extra = 0) {
    // Once the budget has stopped it stays stopped, so later steps of the same search give up
    // without calling PCRE2.
    if (budget.outcome() != detail::MatchBudget::Outcome::Running)
        return Step::GaveUp;
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // PCRE2_NOTEMPTY makes every match end after `start`, so forEachMatch's start = to always
    // moves forward and its loop ends.
    const uint32_t options = PCRE2_NOTEMPTY | extra;
    pcre2_match_context* context = detail::MatchBudget::Context();
    int rc = pcre2_match(p.code.get(), subject, text.size(), start, options, p.data.get(), context);
    // Any error other than no-match or a callout stop is retried once without JIT, and the retry's
    // code then decides the result.
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH && rc != PCRE2_ERROR_CALLOUT && p.jit)
        rc = pcre2_match(p.code.get(), subject, text.size(), start, options | PCRE2_NO_JIT, p.data.get(),
                         context);
    if (rc == PCRE2_ERROR_NOMATCH)
        return Step::None;
    // Taken as the budget's stop: limitError stays 0, and callers read budget.outcome() to tell
    // time from abort.
    if (rc == PCRE2_ERROR_CALLOUT)
        return Step::GaveUp;
    if (overLimits(rc)) {
        limitError = rc;
        return Step::GaveUp;
    }
    if (rc < 0)
        throw KavoError("pattern match failed: " + pcreMessage(rc));
    // Offsets 0 and 1 are the whole match in bytes; capture groups are never read.
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(p.data.get());
    from = ovector[0];
    to = ovector[1];
    return Step::Found;
}

// Each call starts the thread's budget afresh: a FirstMatchText call gets the match budget, and a
// whole-text search gets the text budget shared by all its matches.
detail::MatchBudget& beginMatch() {
    return detail::MatchBudget::Begin(std::chrono::milliseconds(matchBudgetMs.load()));
}

detail::MatchBudget& beginText() {
    return detail::MatchBudget::Begin(std::chrono::milliseconds(textBudgetMs.load()));
}

// Out of time or over the engine's limits: "no match", and a line in the log. An abort is the caller's
// business and logs nothing.
void noteGaveUp(const detail::MatchBudget& budget, int limitError, std::string_view pattern, size_t bytes) {
    if (budget.outcome() == detail::MatchBudget::Outcome::Aborted)
        return;
    // limitError is 0 when the budget, not an engine limit, stopped the match.
    const std::string why = limitError ? pcreMessage(limitError) : std::string("out of time");
    WriteLog("pattern gave up (" + why + ") after " +
             std::to_string(static_cast<long>(budget.SpentSeconds() * 1000)) + " ms on " +
             std::to_string(bytes) + " bytes, taken as no match: " + std::string(pattern));
}

enum class Search { Complete, GaveUp, Aborted };

// Calls onMatch for every match, until the last or until the search gives up.
template <typename OnMatch>
Search forEachMatch(std::string_view text, std::string_view pattern, OnMatch onMatch) {
    PatternHandle handle(pattern);
    detail::MatchBudget& budget = beginText();
    size_t start = 0, from = 0, to = 0;
    uint32_t extra = 0;
    int limitError = 0;
    // start may equal text.size(): a match cannot be empty, so PCRE2 then answers no-match and the
    // loop breaks.
    while (start <= text.size()) {
        const Step step = nextMatch(*handle, text, start, from, to, budget, limitError, extra);
        if (step == Step::GaveUp) {
            noteGaveUp(budget, limitError, pattern, text.size());
            // An engine limit always gives GaveUp; only a callout stop with the Aborted outcome
            // gives Aborted.
            return !limitError && budget.outcome() == detail::MatchBudget::Outcome::Aborted ? Search::Aborted
                                                                                            : Search::GaveUp;
        }
        if (step == Step::None)
            break;
        onMatch(from, to);
        // Searches resume at the previous end, so matches never overlap: "a+" on "aaba" finds
        // [0,2), then [3,4), then nothing from 4.
        start = to;
        // The first search checked the whole subject; the later ones need not check it again.
        extra = PCRE2_NO_UTF_CHECK;
    }
    return Search::Complete;
}

// Every failure, including a broken pattern's throw, ends as ""; extra carries PCRE2_NO_UTF_CHECK
// for CheckedText callers.
std::string firstMatch(std::string_view text, std::string_view pattern, uint32_t extra) {
    try {
        PatternHandle handle(pattern);
        detail::MatchBudget& budget = beginMatch();
        size_t from = 0, to = 0;
        int limitError = 0;
        switch (nextMatch(*handle, text, 0, from, to, budget, limitError, extra)) {
        case Step::Found:
            return std::string(text.substr(from, to - from));
        case Step::GaveUp:
            noteGaveUp(budget, limitError, pattern, text.size());
            break;
        case Step::None:
            break;
        }
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace

void SetPatternCacheEnabled(bool enabled) {
    cacheEnabled = enabled;
}

void SetPatternBudgetsForTesting(std::chrono::milliseconds match, std::chrono::milliseconds text) {
    // A non-positive value restores its default: (0 ms, 20 ms) gives 80 ms per first match and 20
    // ms per whole text.
    matchBudgetMs = match.count() > 0 ? match.count() : kMatchBudget.count();
    textBudgetMs = text.count() > 0 ? text.count() : kTextBudget.count();
}

std::string FirstMatchText(std::string_view text, std::string_view pattern) {
    return firstMatch(text, pattern, 0);
}

CheckedText::CheckedText(std::string_view text) : text_(text), valid_(IsValidUtf8(text)) {}

// With caching off this falls back to the plain overload, so PCRE2 checks the UTF-8 on every call.
std::string FirstMatchText(const CheckedText& text, std::string_view pattern) {
    if (!cacheEnabled.load(std::memory_order_relaxed))
        return FirstMatchText(text.text(), pattern);
    // PCRE2 refuses invalid UTF-8 with an error, which FirstMatchText answers with "".
    if (!text.valid())
        return {};
    // The text was checked once at construction, so PCRE2 skips its own check here.
    return firstMatch(text.text(), pattern, PCRE2_NO_UTF_CHECK);
}

// KavoError from a broken pattern or an engine error passes through uncaught; an abort becomes
// KavoError; giving up clears matches already found.
std::vector<std::string> AllMatchTexts(std::string_view text, std::string_view pattern) {
    std::vector<std::string> matches;
    const Search search = forEachMatch(
        text, pattern, [&](size_t from, size_t to) { matches.emplace_back(text.substr(from, to - from)); });
    if (search == Search::Aborted)
        throw KavoError("pattern matching aborted");
    if (search == Search::GaveUp)
        matches.clear();
    return matches;
}

// kept marks the end of the last match, and the text between matches is kept. For "<[^>]*>" on
// "a<b>c", the match [1,4) appends "a" and sets kept to 4, and the tail appends "c", giving "ac".
std::string StripMatches(std::string_view text, std::string_view pattern) {
    try {
        std::string result;
        result.reserve(text.size());
        size_t kept = 0;
        const Search search = forEachMatch(text, pattern, [&](size_t from, size_t to) {
            result.append(text.substr(kept, from - kept));
            kept = to;
        });
        // A partial strip is never returned: giving up or aborting returns the original text.
        if (search != Search::Complete)
            return std::string(text);
        result.append(text.substr(kept));
        return result;
    } catch (const std::exception&) {
        return std::string(text);
    }
}

// An empty startMarker is found at 0, giving the whole text up to endMarker.
std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker) {
    size_t start = text.find(startMarker);
    if (start == std::string_view::npos)
        return {};
    std::string_view rest = text.substr(start + startMarker.size());
    if (!endMarker.empty()) {
        size_t end = rest.find(endMarker);
        if (end != std::string_view::npos)
            rest = rest.substr(0, end);
    }
    return std::string(rest);
}

// Counts bytes that are not continuation bytes (10xxxxxx): "é" (C3 A9) counts 1. Invalid UTF-8 is
// counted by the same rule.
size_t Utf8Length(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace kavo
