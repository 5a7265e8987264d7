#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

// The only means by which page text is read. Patterns are PCRE2 in UTF-8 mode with the any-newline
// convention; an empty match is never accepted. A match always yields its whole matched text,
// never a capture group.

// Pages are untrusted, and on some texts a few of the patterns would backtrack for hours. So each
// FirstMatchText may spend kMatchBudget of its thread's CPU time, and each AllMatchTexts or StripMatches
// kTextBudget for all of its matches together. A pattern out of time, or over the engine's step and memory
// limits, gives up as "no match" (StripMatches then removes nothing) and says so in the log.
// With them, the eight patterns of a contact page, or a listing page with its names, take under a second
// on any page up to the page cap; a real page needs a few milliseconds.
inline constexpr std::chrono::milliseconds kMatchBudget{80};
inline constexpr std::chrono::milliseconds kTextBudget{500};
// Tests shrink the budgets; zero restores the defaults.
void SetPatternBudgetsForTesting(std::chrono::milliseconds match, std::chrono::milliseconds text);

// While one lives, the patterns of its thread give up as soon as `aborted` answers true (it is asked every
// few milliseconds of matching): FirstMatchText then gives "", StripMatches the text unchanged, and
// AllMatchTexts raises KavoError, since an empty list would read as a page without companies. Nothing is
// logged. The innermost check of a thread holds.
class PatternAbortCheck {
public:
    explicit PatternAbortCheck(std::function<bool()> aborted);
    ~PatternAbortCheck();
    PatternAbortCheck(const PatternAbortCheck&) = delete;
    PatternAbortCheck& operator=(const PatternAbortCheck&) = delete;
    bool Aborted() const;

private:
    std::function<bool()> aborted_;
    const PatternAbortCheck* outer_;
};

// The leftmost match, or "" (a broken pattern or an engine error also gives "").
std::string FirstMatchText(std::string_view text, std::string_view pattern);
// Text checked once for valid UTF-8, so that the many patterns applied to one page skip PCRE2's
// check of the whole subject on every call. The results are those of the plain overloads.
class CheckedText {
public:
    explicit CheckedText(std::string_view text);
    std::string_view text() const { return text_; }
    bool valid() const { return valid_; }

private:
    std::string_view text_;
    bool valid_;
};
std::string FirstMatchText(const CheckedText& text, std::string_view pattern);

// Every non-overlapping match, leftmost first; none when the pattern gave up. Raises KavoError on a broken
// pattern, another engine error or an abort.
std::vector<std::string> AllMatchTexts(std::string_view text, std::string_view pattern);
// The text with every match removed; on failure the text unchanged.
std::string StripMatches(std::string_view text, std::string_view pattern);
// Everything after the first startMarker, cut before the first endMarker after it (when endMarker is
// non-empty and present). "" when startMarker does not occur. Nothing is trimmed.
std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker);

// Number of characters (code points) of UTF-8 text.
size_t Utf8Length(std::string_view text);

// Compiled patterns are kept per thread and matched with PCRE2's JIT. Turning this off compiles every
// pattern for each call and checks the subject on every call, as the program first did; the results are
// the same (the extraction benchmark compares the two).
void SetPatternCacheEnabled(bool enabled);

} // namespace kavo
