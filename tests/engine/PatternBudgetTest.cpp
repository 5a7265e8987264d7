/*
 * Checks the limits that stop a single pattern call: a time budget set through
 * SetPatternBudgetsForTesting, the regex engine's own match limit, and a per-thread
 * PatternAbortCheck. A call that hits a budget or limit logs a line and is read as no match. An
 * abort makes FirstMatchText give no match, while AllMatchTexts raises a KavoError. The last test
 * checks that the callouts used for these checks leave every kind of quantifier matching as
 * written.
 */
#include "TempAppDir.h"
#include "common/Encoding.h"
#include "common/Error.h"
#include "common/Global.h"
#include "engine/Patterns.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kavo;
using namespace std::chrono_literals;

namespace {

// The name pattern of the membername layout, whose adjacent repeats all accept the runs below, so it tries
// every way of splitting them: hours on a megabyte.
constexpr const char* kNamePattern =
    R"re(class="membername"[^>]*>([^<]*)[^>]*([^&nbsp;]*)&nbsp;([^&nbsp;]*))re";

// The page holds the membername prefix, then bytes/2 '>' characters, then full-width brackets
// until it reaches the requested size, and a final ';'. It never contains "&nbsp;", so
// kNamePattern can only fail, and only after trying every split of those runs.
std::string hostilePage(size_t bytes) {
    std::string page = "<a class=\"membername\"";
    page.append(bytes / 2, '>');
    while (page.size() < bytes)
        page += "（";
    return page + ";";
}

class PatternBudget : public ::testing::Test {
protected:
    // The budgets and logging are global, so they are put back after each test to keep them from
    // leaking into the next one.
    void TearDown() override {
        SetPatternBudgetsForTesting(0ms, 0ms);
        LogEnabled = false;
    }
    test::TempAppDir dir;
};

TEST_F(PatternBudget, APatternOutOfTimeCountsAsNoMatchAndIsLogged) {
    LogEnabled = true;
    SetPatternBudgetsForTesting(5ms, 5ms);
    const std::string page = hostilePage(64 * 1024);
    // With a 5 ms budget, each of the four calls on the 64 KiB page gives up. Each returns its
    // no-match result: an empty string, an empty list, or the input unchanged for StripMatches.
    EXPECT_EQ(FirstMatchText(page, kNamePattern), "");
    EXPECT_EQ(FirstMatchText(CheckedText(page), kNamePattern), "");
    EXPECT_TRUE(AllMatchTexts(page, kNamePattern).empty());
    const std::string withName = "<b>x</b>" + page;
    EXPECT_EQ(StripMatches(withName, kNamePattern), withName);

    const std::string log = FromGb18030(test::ReadFileBytes(dir.file("logs.txt")));
    size_t lines = 0;
    for (size_t at = log.find("pattern gave up (out of time)"); at != std::string::npos;
         at = log.find("pattern gave up (out of time)", at + 1))
        ++lines;
    // One log line per call, four in all. The log is stored in GB18030 and is converted back
    // before searching. A line must carry the page size in bytes and the full pattern.
    EXPECT_EQ(lines, 4u) << log;
    EXPECT_NE(log.find(std::to_string(page.size()) + " bytes, taken as no match: " + kNamePattern),
              std::string::npos)
        << log;

    // The budget belongs to one call: the next pattern on the same page still finds what it should.
    EXPECT_EQ(FirstMatchText(page, "membername"), "membername");
}

TEST_F(PatternBudget, APatternOverTheEnginesLimitsGivesUpTheSameWay) {
    LogEnabled = true;
    // Nested repeats on a run they cannot finish: the match limit ends it long before the time budget.
    SetPatternBudgetsForTesting(std::chrono::hours(1), std::chrono::hours(1));
    // Forty a's followed by "cb" leave no b for the nested repeats to end on. An hour-long budget
    // rules out the time budget as the reason for giving up.
    const std::string text = std::string(40, 'a') + "cb";
    EXPECT_TRUE(AllMatchTexts(text, "(a+)+b").empty());
    EXPECT_EQ(FirstMatchText(text, "(a+)+b"), "");
    const std::string log = FromGb18030(test::ReadFileBytes(dir.file("logs.txt")));
    EXPECT_NE(log.find("pattern gave up (match limit exceeded)"), std::string::npos) << log;
}

TEST_F(PatternBudget, AnAbortEndsAPatternInTheMiddleOfItsWork) {
    SetPatternBudgetsForTesting(std::chrono::hours(1), std::chrono::hours(1));
    const std::string page = hostilePage(1 << 20);
    std::mutex mutex;
    std::condition_variable changed;
    bool matching = false, abort = false;
    std::string first = "unset";
    bool allRaised = false;
    std::thread worker([&] {
        // The check runs in the worker thread with the mutex held. Each call records that matching
        // has started and returns the current abort flag.
        const PatternAbortCheck check([&] {
            std::lock_guard lock(mutex);
            matching = true;
            changed.notify_all();
            return abort;
        });
        first = FirstMatchText(page, kNamePattern);
        try {
            AllMatchTexts(page, kNamePattern);
        } catch (const KavoError&) {
            allRaised = true;
        }
    });
    {
        // The flag is set only after the check has been seen at least once, so the abort lands
        // while FirstMatchText is working on the 1 MiB page. AllMatchTexts then meets an abort
        // that is already set.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return matching; });
        abort = true;
    }
    worker.join();
    EXPECT_EQ(first, "");
    // An empty list would read as a page without companies.
    EXPECT_TRUE(allRaised);
}

TEST_F(PatternBudget, AnAbortCheckBelongsToItsThreadAndEndsWithItsScope) {
    {
        const PatternAbortCheck check([] { return true; });
        // The check always answers true, so a match on this thread yields nothing. A new thread
        // has no check and finds the whole match, and once the scope ends this thread matches
        // normally again.
        EXPECT_EQ(FirstMatchText("电话：</dt><dd>1", "电话：<[^<]*<[^>]*>([^<]*)"), "");
        std::string other;
        std::thread([&] { other = FirstMatchText("电话：</dt><dd>1", "电话：<[^<]*<[^>]*>([^<]*)"); }).join();
        EXPECT_EQ(other, "电话：</dt><dd>1");
    }
    EXPECT_EQ(FirstMatchText("电话：</dt><dd>1", "电话：<[^<]*<[^>]*>([^<]*)"), "电话：</dt><dd>1");
}

// The budget is checked from callouts written into each pattern after its quantifiers; they must never
// change what a pattern matches, whatever its syntax.
TEST(PatternCallouts, EveryKindOfQuantifierMatchesAsWritten) {
    // Each case uses syntax that a quantifier scan could misread: lazy, possessive and counted
    // repeats, braces that are not a count, a ']' inside a class, \Q..\E, POSIX classes,
    // backreferences, lookbehind, inline flags, hex and escaped characters, comments, a leading
    // verb, and branch reset.
    struct Case {
        const char* text;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"xaaab", "a+b", "aaab"},
        {"xaaab", "a+?", "a"},
        {"xaaab", "a*+b", "aaab"},
        {"aaaa", "a{2}", "aa"},
        {"aaaa", "a{2,}", "aaaa"},
        {"aaaa", "a{1,3}?", "a"},
        {"a{x}", "a{x}", "a{x}"},
        {"ab]ab]", "(?:ab])+", "ab]ab]"},
        {"]]x", "[]]*x", "]]x"},
        {"^^x", "[^]a]*x", "^^x"},
        {"a*b", "\\Qa*\\Eb", "a*b"},
        {"12ab", "[[:digit:]]+[a-z]?", "12a"},
        {"xyzxyz", "(xyz)\\1?", "xyzxyz"},
        {"price: 5", "(?<=: )\\d+", "5"},
        {"aXb", "a(?i)x?b", "aXb"},
        {"AAx", "\\x{41}+x", "AAx"},
        {"电话电话：", "(?:电话)+：", "电话电话："},
        {"（（x", "\\（*?x", "（（x"},
        {"a+b", "a\\+b", "a+b"},
        {"ab", "a(?#x*)b", "ab"},
        {"ab", "(*UTF)a?b", "ab"},
        {"abab", "(?:a|b)*?b", "ab"},
        {"cab", "(?|(a)|(c))+", "ca"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstMatchText(c.text, c.pattern), c.expected) << c.pattern << " on " << c.text;
}

} // namespace
