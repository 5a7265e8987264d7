// Several companies of one task in hand at once: the same records in the same order at any setting,
// politeness towards a crowded marketplace, and stop, exit and pause with companies in flight.
#include "CardHarness.h"

#include "engine/TaskPace.h"

#include <gtest/gtest.h>

#include <QObject>

#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace kavo;
using namespace kavo::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

std::string contactPath(const FixtureCompany& c) {
    return c.homepage.substr(c.homepage.find('/', 8));
}

std::string mobilePath(const FixtureCompany& c) {
    return "/winport/company/" + c.rid + ".html";
}

// Every column of the task's records in ID order, the IDs counted from the task's first.
std::vector<std::vector<std::string>> recordTable(CardHarness& h, int taskId) {
    // ID and PID differ between tasks, so both columns are replaced by the ID's offset from the
    // task's first record. For example, IDs 91, 92 and 93 become "0", "1" and "2", and the tables
    // of different tasks can be compared row by row.
    const TSQLiteTable table = h.data->Query("select * from tbl_list where pid=? order by ID", {taskId});
    const int idColumn = table.GetFieldIndex("ID"), pidColumn = table.GetFieldIndex("PID");
    std::vector<std::vector<std::string>> rows;
    long first = -1;
    for (const auto& row : table.Rows()) {
        const long id = std::stol(row[idColumn]);
        first = first < 0 ? id : first;
        std::vector<std::string> kept{std::to_string(id - first)};
        for (size_t column = 0; column < row.size(); ++column)
            if (static_cast<int>(column) != idColumn && static_cast<int>(column) != pidColumn)
                kept.push_back(row[column]);
        rows.push_back(std::move(kept));
    }
    return rows;
}

// The arrival time of each request at the fixture, in arrival order.
struct Arrivals {
    // The fixture calls add from its own threads while the test thread reads list afterwards, so
    // every access goes through mutex.
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, std::string>> list;
    void add(const FixtureRequest& r) {
        std::lock_guard lock(mutex);
        list.emplace_back(Clock::now(), r.target);
    }
};

TEST(Concurrency, SameRecordsInTheSameOrderAtOneFourAndSixteen) {
    CardHarness h;
    h.market.SetPageCount(3);
    // Answers of uneven speed, so companies finish out of their listing order.
    h.market.SetFault([](const FixtureRequest& r) -> std::optional<FixtureReply> {
        // Each path sleeps 0, 4, 8 or 12 ms, chosen by its hash. The delay stays the same for a
        // given path, so all three runs see the same unevenness.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::hash<std::string>()(r.path) % 4 * 4));
        return std::nullopt;
    });
    std::map<int, int> tasks;
    for (int concurrency : {1, 4, 16}) {
        const int id = h.AddTask("五金" + std::to_string(concurrency));
        tasks[concurrency] = id;
        // Each run lists 3 pages of 30, or 90 companies. Company (0,3) is already stored and is
        // skipped. Company (2,20) fails all four of its attempts and is left pending. That leaves
        // 88 stored; the single 500 and 503 faults are recovered on retry.
        h.StoreKnown(id, h.market.Company(0, 3));
        h.market.FailAttempts(contactPath(h.market.Company(1, 7)), {FixtureFault::Status500});
        h.market.FailAttempts(mobilePath(h.market.Company(0, 12)), {FixtureFault::Status503});
        h.market.FailAttempts(contactPath(h.market.Company(2, 20)),
                              std::vector<FixtureFault>(4, FixtureFault::Status503));
        // The concurrency is set before the card is made, and the faults are registered anew for
        // each task's run.
        h.pacing.concurrency = concurrency;
        TaskCard& card = h.Card(id);
        ASSERT_TRUE(h.RunToEnd(card, 60s)) << concurrency;
        EXPECT_TRUE(card.LastRunExhausted()) << concurrency;
        EXPECT_EQ(card.Stats().stored, 88) << concurrency;
        EXPECT_EQ(card.Stats().skipped, 1) << concurrency;
        EXPECT_EQ(card.Stats().pending, 1) << concurrency;
    }
    const auto sequential = recordTable(h, tasks[1]);
    // There are 89 records: the 88 read in this run plus the one stored by StoreKnown.
    ASSERT_EQ(sequential.size(), 89u);
    for (int concurrency : {4, 16}) {
        const int id = tasks[concurrency];
        EXPECT_EQ(recordTable(h, id), sequential) << concurrency;
        EXPECT_EQ(h.Stored(id)->getcount, h.Stored(tasks[1])->getcount);
        EXPECT_EQ(h.Stored(id)->lastpage, h.Stored(tasks[1])->lastpage);
        const auto pending = h.Pending(id);
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].rid, h.market.Company(2, 20).rid);
    }
    // At concurrency 16, every company that was actually read must carry the fixture's fields. The
    // exceptions are (0,3), which was stored beforehand, and (2,20), which is pending.
    for (int page = 0; page < 3; ++page)
        for (int index = 0; index < 30; ++index)
            if (!(page == 0 && index == 3) && !(page == 2 && index == 20)) {
                EXPECT_EQ(h.Mismatches(tasks[16], h.market.Company(page, index)), "");
            }
}

TEST(Concurrency, OneCookieStoreTheLatestListingAsRefererAndTheNextPageBeforeThisOneEnds) {
    CardHarness h;
    h.market.SetPageCount(2);
    h.pacing.concurrency = 4;
    const int id = h.AddTask("五金");
    // The first page's last company is held at the server: the next listing page must be asked for
    // while it is still being read (arrival order alone is at the mercy of the machine's load).
    h.market.HoldPath(contactPath(h.market.Company(0, 29)));
    TaskCard& card = h.Card(id);
    bool ended = false;
    QObject::connect(&card, &TaskCard::ended, [&] { ended = true; });
    card.StartWork();
    const bool nextPageAskedFor = PumpUntil([&] {
        for (const FixtureRequest& r : h.market.Requests())
            if (r.path == "/gongsi/offer_search.html" && r.params.at("beginPage") == "1")
                return true;
        return false;
    });
    EXPECT_TRUE(nextPageAskedFor);
    h.market.Release();
    ASSERT_TRUE(PumpUntil([&] { return ended && !card.Busy(); }));
    const auto requests = h.market.Requests();
    // Three listing requests, plus two requests (contact page and mobile profile) for each of the
    // 60 companies.
    ASSERT_EQ(requests.size(), 3u + 60u * 2u);
    // The first request carries no cookie. Every later one must carry the single visitor cookie,
    // checked after the loop.
    EXPECT_EQ(requests[0].cookie, "");
    const std::string listingAddress = h.market.base() + "/gongsi/offer_search.html?";
    // 11 is the length of "&beginPage=". A referer ending in "&beginPage=1" gives 1; an address
    // without that parameter gives -1.
    auto listingPage = [](const std::string& address) {
        const size_t at = address.find("&beginPage=");
        return at == std::string::npos ? -1 : std::atoi(address.c_str() + at + 11);
    };
    std::set<std::string> cookies;
    for (size_t i = 0; i < requests.size(); ++i) {
        const FixtureRequest& r = requests[i];
        if (i > 0)
            cookies.insert(r.cookie);
        if (r.path == "/gongsi/offer_search.html")
            continue;
        // The company's own listing page, or the one read after it while it was in hand.
        const int page = (std::stoi(r.path.substr(r.path.rfind('/') + 1)) - 100000) / 100;
        EXPECT_EQ(r.referer.rfind(listingAddress, 0), 0u) << r.path << " carries " << r.referer;
        // The referer may name a later listing page than the company's own, because the page read
        // while the company was in hand becomes the latest.
        EXPECT_GE(listingPage(r.referer), page) << r.path << " carries " << r.referer;
    }
    EXPECT_EQ(cookies, std::set<std::string>{"visitor=v1"});
}

// Company 1 appears twice on the listing (indexes 1, 2, 1, 3). Four entries are listed, the repeat
// is skipped, and three companies are stored.
TEST(Concurrency, TheSameCompanyTwiceOnAListingIsReadOnce) {
    CardHarness h;
    h.market.SetPageCount(1);
    h.pacing.concurrency = 4;
    std::string listing = "<html><body>";
    for (int index : {1, 2, 1, 3}) {
        const FixtureCompany c = h.market.Company(0, index);
        listing +=
            "<div offerid=\"" + c.rid + "\"><a href=\"" + c.homepage + "\">" + c.comname + "</a></div>";
    }
    // Only the first listing page is replaced; every other request gets the fixture's default
    // answer.
    h.market.SetFault([&](const FixtureRequest& r) -> std::optional<FixtureReply> {
        if (r.path == "/gongsi/offer_search.html" && r.params.at("beginPage") == "0")
            return FixtureReply{200, listing + "</body></html>", "text/html; charset=utf-8"};
        return std::nullopt;
    });
    const int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    ASSERT_TRUE(h.RunToEnd(card));
    // Both the contact path "/member/100001.html" and the mobile path
    // "/winport/company/100001.html" contain "/100001.html". A count of 2 therefore means one read
    // of each.
    EXPECT_EQ(h.market.CountPath("/" + h.market.Company(0, 1).rid + ".html"), 2u);
    EXPECT_EQ(card.Stats().stored, 3);
    EXPECT_EQ(card.Stats().skipped, 1);
    EXPECT_EQ(card.Stats().listed, 4);
}

TEST(Concurrency, A429WithRetryAfterHalvesTheTaskAndHoldsItThenSuccessesBringItBack) {
    CardHarness h;
    h.market.SetPageCount(1);
    // The 5 ms answer delay keeps companies in hand long enough for the sampling loop to see the
    // limit drop to 2.
    h.market.SetDelay(5ms);
    h.pacing.concurrency = 4;
    h.pacing.retryAfterMax = 5s;
    Arrivals arrivals;
    Clock::time_point refused{};
    const std::string crowded = contactPath(h.market.Company(0, 6));
    h.market.SetFault([&](const FixtureRequest& r) -> std::optional<FixtureReply> {
        arrivals.add(r);
        // add takes the mutex itself and must finish before this lock is taken, since std::mutex
        // is not recursive. Reading and setting refused under the same lock matches the test
        // thread's read at the end.
        std::lock_guard lock(arrivals.mutex);
        // Only the first request for company 6's contact page is answered with a 429; its retry
        // succeeds, so all 30 companies are stored and one error is counted.
        if (r.path != crowded || refused != Clock::time_point{})
            return std::nullopt;
        refused = Clock::now();
        return FixtureReply{429, "busy", "text/html", {{"Retry-After", "1"}}};
    });
    const int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    bool ended = false;
    QObject::connect(&card, &TaskCard::ended, [&] { ended = true; });
    std::vector<int> seen;
    card.StartWork();
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The limit is sampled on each pump and recorded only when it changes, giving a
            // sequence such as 4, 2, 3, 4.
            const int now = card.Stats().concurrency;
            if (seen.empty() || seen.back() != now)
                seen.push_back(now);
            return ended && !card.Busy();
        },
        20s));
    EXPECT_EQ(h.Records(id).size(), 30u);
    EXPECT_EQ(card.Stats().errors, 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 4);
    EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 2) << "one 429, one halving";
    EXPECT_EQ(card.Stats().concurrency, 4) << "back to the setting after successes";
    // After the 429 had reached the worker, nothing of the task started for the second it asked for.
    std::lock_guard lock(arrivals.mutex);
    ASSERT_NE(refused, Clock::time_point{});
    // The 200 ms and 900 ms margins around the one-second Retry-After allow for the reply's trip
    // to the worker and for timer jitter.
    for (const auto& [at, target] : arrivals.list)
        EXPECT_FALSE(at > refused + 200ms && at < refused + 900ms) << target << " during the Retry-After";
}

TEST(Concurrency, StartsKeepTheDelayApartAcrossTheTask) {
    CardHarness h;
    h.market.SetPageCount(1);
    h.market.SetCompaniesPerPage(10);
    h.pacing.concurrency = 4;
    h.pacing.delay = 40ms;
    Arrivals arrivals;
    h.market.SetFault([&](const FixtureRequest& r) -> std::optional<FixtureReply> {
        arrivals.add(r);
        return std::nullopt;
    });
    const int id = h.AddTask("五金");
    ASSERT_TRUE(h.RunToEnd(h.Card(id)));
    std::lock_guard lock(arrivals.mutex);
    // With 10 companies there are 20 company requests plus 2 listing requests. With starts at
    // least 40 ms apart, the 21 gaps span at least 840 ms; 30 ms of slack allows for arrival
    // wobble.
    ASSERT_EQ(arrivals.list.size(), 22u);
    // Arrivals wobble around the starts; their whole span cannot.
    EXPECT_GE(arrivals.list.back().first - arrivals.list.front().first, 21 * 40ms - 30ms);
}

class InFlight : public ::testing::Test {
protected:
    void SetUp() override {
        h.market.SetPageCount(1);
        h.pacing.concurrency = 4;
        id = h.AddTask("五金");
        // Each of four companies in hand has read its contact page and waits for its profile.
        h.market.HoldPath("/winport/company/");
        card = &h.Card(id);
        QObject::connect(card, &TaskCard::ended, [this] { ended = true; });
        ASSERT_EQ(card->StartWork(), TaskCard::StartResult::Started);
        ASSERT_TRUE(PumpUntil([&] { return h.market.CountPath("/winport/company/") == 4; }));
        // An extra 50 ms of pumping shows that the limit of 4 holds: no fifth company starts, and
        // company 4's contact page is never requested.
        PumpFor(50ms);
        ASSERT_EQ(h.market.CountPath("/winport/company/"), 4u) << "four in hand, no fifth";
        ASSERT_EQ(h.market.CountPath(contactPath(h.market.Company(0, 4))), 0u);
    }
    // Releasing in TearDown ends the fixture's held requests even when a test fails before its own
    // Release.
    void TearDown() override { h.market.Release(); }

    CardHarness h;
    int id = 0;
    TaskCard* card = nullptr;
    bool ended = false;
};

// A stop lets the four finish. They are stored with the fixture's fields, company 4 is never
// requested, and lastpage stays 0.
TEST_F(InFlight, AStopLetsTheFourFinishAndStoresThem) {
    EXPECT_NE(card->SummaryText().find("并发：4（设置 4）"), std::string::npos) << card->SummaryText();
    card->StopWork();
    h.market.Release();
    ASSERT_TRUE(PumpUntil([&] { return ended && !card->Busy(); }));
    EXPECT_EQ(card->LastEnd(), WorkEnd::Stopped);
    EXPECT_EQ(card->StatusText(), "采集已结束");
    EXPECT_EQ(h.Stored(id)->getcount, 4);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(h.Mismatches(id, h.market.Company(0, index)), "");
    EXPECT_EQ(h.market.CountPath(contactPath(h.market.Company(0, 4))), 0u);
    EXPECT_TRUE(h.Pending(id).empty());
    EXPECT_EQ(h.Stored(id)->lastpage, 0) << "the page is not done";
}

// Dropping the card aborts the four within 2 s and stores none of them. A new card then reads all
// 30, so the first four's mobile profiles are each requested twice: once held, once in the new
// run.
TEST_F(InFlight, AnExitEndsTheFourAtOnceStoresNoneAndTheNextRunReadsThem) {
    const auto start = Clock::now();
    h.DropCard(id); // the card of a deleted task, or the program's exit
    EXPECT_LT(Clock::now() - start, 2s);
    h.market.Release();
    EXPECT_EQ(h.Stored(id)->getcount, 0);
    EXPECT_TRUE(h.Records(id).empty());
    EXPECT_TRUE(h.Pending(id).empty());

    TaskCard& again = h.Card(id);
    ASSERT_TRUE(h.RunToEnd(again));
    EXPECT_EQ(h.Stored(id)->getcount, 30);
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(h.Mismatches(id, h.market.Company(0, index)), "");
        EXPECT_EQ(h.market.CountPath(mobilePath(h.market.Company(0, index))), 2u);
    }
}

// After the pause the four finish, bringing getcount to 4. No request follows for 200 ms. Resuming
// continues the same run without re-reading company 0's profile.
TEST_F(InFlight, APauseLetsTheFourFinishAndStartsNothingUntilResumed) {
    card->PasueWork();
    h.market.Release();
    ASSERT_TRUE(PumpUntil([&] { return card->TaskInfo()->getcount == 4; }));
    const size_t whilePaused = h.market.Requests().size();
    PumpFor(200ms);
    EXPECT_EQ(h.market.Requests().size(), whilePaused);
    EXPECT_EQ(card->StartWork(), TaskCard::StartResult::Resumed);
    ASSERT_TRUE(PumpUntil([&] { return ended && !card->Busy(); }));
    EXPECT_EQ(h.Stored(id)->getcount, 30);
    EXPECT_EQ(h.market.CountPath(mobilePath(h.market.Company(0, 0))), 1u);
}

// The stop arrives while the listing page is held. That one request is the only one, and lastpage
// stays 0 both in the store and in the card.
TEST(Concurrency, AListingPageUnderWayAtAStopIsReadButNoneOfItsCompaniesTakenUp) {
    CardHarness h;
    h.market.SetPageCount(2);
    h.pacing.concurrency = 4;
    const int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    bool ended = false;
    QObject::connect(&card, &TaskCard::ended, [&] { ended = true; });
    h.market.HoldPath("/gongsi/offer_search.html");
    card.StartWork();
    ASSERT_TRUE(PumpUntil([&] { return h.market.Held(); }));
    card.StopWork();
    h.market.Release();
    ASSERT_TRUE(PumpUntil([&] { return ended && !card.Busy(); }));
    EXPECT_EQ(h.market.Requests().size(), 1u);
    EXPECT_EQ(card.LastEnd(), WorkEnd::Stopped);
    EXPECT_EQ(h.Stored(id)->lastpage, 0);
    EXPECT_EQ(card.TaskInfo()->lastpage, 0);
}

TEST(Concurrency, TheTargetStartsNoNewCompanyAndStoresThoseInHand) {
    CardHarness h;
    h.market.SetPageCount(2);
    h.pacing.concurrency = 4;
    const int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    card.iMaxCount = 5;
    ASSERT_TRUE(h.RunToEnd(card));
    const int stored = h.Stored(id)->getcount;
    EXPECT_GE(stored, 5);
    // The run may overshoot the target of 5 by the companies already in hand; the upper bound
    // allows 5 + 4 × 4. Every listed company is stored, and they are the first companies of page 0
    // in order.
    EXPECT_LE(stored, 5 + 4 * 4);
    EXPECT_EQ(card.Stats().listed, card.Stats().stored);
    EXPECT_TRUE(h.Pending(id).empty());
    for (int index = 0; index < stored; ++index)
        EXPECT_EQ(h.Mismatches(id, h.market.Company(0, index)), "");
}

TEST(TaskPace, HalvesOnCrowdingOncePerRoundAndAddsOneBackPerRunOfSuccesses) {
    WorkPacing pacing;
    pacing.concurrency = 8;
    pacing.retryAfterMax = 10s;
    TaskPace pace(pacing);
    const auto t0 = Clock::now();
    auto answer = [](TransferClass kind, long status, long retryAfter = -1) {
        return TransferResult{kind, status, retryAfter, {}, {}};
    };
    const TransferResult ok = answer(TransferClass::Ok, 200), busy = answer(TransferClass::Transient, 503),
                         tooMany = answer(TransferClass::Transient, 429, 3),
                         broken = answer(TransferClass::Transient, 500);
    EXPECT_EQ(pace.Limit(), 8);
    // A 500 leaves the limit at 8. A 503 halves it to 4, and the cut is dated at its end, t0+2ms.
    pace.Answered(broken, t0, t0 + 1ms);
    EXPECT_EQ(pace.Limit(), 8) << "a 500 is no sign of a crowd";
    pace.Answered(busy, t0, t0 + 2ms);
    EXPECT_EQ(pace.Limit(), 4);
    EXPECT_EQ(pace.HeldUntil(), Clock::time_point::min()) << "no Retry-After, no hold";
    // This 429 started at t0+1ms, before the cut, so it is treated as the same crowd and does not
    // halve the limit. Its Retry-After of 3 still holds starts until t0+3ms+3s.
    pace.Answered(tooMany, t0 + 1ms, t0 + 3ms);
    EXPECT_EQ(pace.Limit(), 4) << "started before the cut: the same crowd";
    EXPECT_EQ(pace.HeldUntil(), t0 + 3ms + 3s);
    // This 429 started after the cut, so 4 becomes 2. The next two 503s give 1, then 1 again.
    pace.Answered(tooMany, t0 + 4ms, t0 + 5ms);
    EXPECT_EQ(pace.Limit(), 2);
    pace.Answered(busy, t0 + 6ms, t0 + 7ms);
    pace.Answered(busy, t0 + 8ms, t0 + 9ms);
    EXPECT_EQ(pace.Limit(), 1) << "never below one";
    pace.Answered(ok, t0 + 8ms, t0 + 10ms);
    EXPECT_EQ(pace.Limit(), 1) << "under way before the cut: no sign that the smaller round is fine";
    // At limit n, n successes in a row raise it to n+1. From 1, one success gives 2; from 2, two
    // give 3; from 3, three give 4.
    for (int expected : {2, 3, 4}) {
        for (int i = 0; i < expected - 2; ++i)
            pace.Answered(ok, t0 + 1s, t0 + 1s);
        EXPECT_EQ(pace.Limit(), expected - 1);
        pace.Answered(ok, t0 + 1s, t0 + 1s);
        EXPECT_EQ(pace.Limit(), expected);
    }
    // A 500 after one success resets the run of successes. Three more reach only three of the four
    // needed, and the fourth raises the limit to 5.
    pace.Answered(ok, t0 + 1s, t0 + 1s);
    pace.Answered(broken, t0 + 1s, t0 + 1s);
    for (int i = 0; i < 3; ++i)
        pace.Answered(ok, t0 + 1s, t0 + 1s);
    EXPECT_EQ(pace.Limit(), 4) << "a failure ends the run of successes";
    pace.Answered(ok, t0 + 1s, t0 + 1s);
    EXPECT_EQ(pace.Limit(), 5);
    for (int i = 0; i < 100; ++i)
        pace.Answered(ok, t0 + 1s, t0 + 1s);
    EXPECT_EQ(pace.Limit(), 8) << "not beyond the setting";
    // A Retry-After of 3600 is capped by retryAfterMax, so the hold ends at t0+2s+10s.
    pace.Answered(answer(TransferClass::Transient, 429, 3600), t0 + 2s, t0 + 2s);
    EXPECT_EQ(pace.HeldUntil(), t0 + 2s + 10s) << "Retry-After up to its limit";
}

TEST(TaskPace, TheDelayIsBetweenStartsAndTheFirstStartsAtOnce) {
    WorkPacing pacing;
    pacing.delay = 250ms;
    TaskPace pace(pacing);
    // Before any start, NextStart is the earliest time point, so the first start is not delayed.
    EXPECT_EQ(pace.NextStart(), Clock::time_point::min());
    const auto t0 = Clock::now();
    pace.Started(t0);
    EXPECT_EQ(pace.NextStart(), t0 + 250ms);
    // A 429 with Retry-After 2 that ends at t0+10ms moves the next start to t0+10ms+2s, replacing
    // the 250 ms delay.
    pace.Answered(TransferResult{TransferClass::Transient, 429, 2, {}, {}}, t0, t0 + 10ms);
    EXPECT_EQ(pace.NextStart(), t0 + 10ms + 2s);
    pacing.concurrency = 40;
    // A concurrency setting of 40 is capped at 16.
    EXPECT_EQ(TaskPace(pacing).Limit(), 16);
}

} // namespace
