/*
 * Tests a pool of concurrent HTTP transfers that is driven by polling Run with a time slice, where
 * each call hands back the transfers that have just finished, each with its id and result. Two
 * helpers call Run repeatedly and collect results into a map keyed by transfer id: one stops at a
 * target count, the other stops once the fixture is holding a request. Each helper gives up after
 * 10 s. The tests check how outcomes are classed, that a cancelled transfer is never reported,
 * that one cookie store serves every request, and that Wakeup cuts a long wait short.
 */
#include "engine/TransferPool.h"

#include "FixtureMarketplace.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace kavo;
using namespace kavo::test;
using namespace std::chrono_literals;

namespace {

// Runs the pool until `count` transfers have been reported (or 10 s have passed).
std::map<int, TransferResult> runUntil(TransferPool& pool, size_t count,
                                       std::map<int, TransferResult> ended = {}) {
    // The deadline makes a pool that never reports fail the size assertion instead of hanging the
    // test. Because emplace keeps the first result for an id, a duplicate report cannot raise the
    // count.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (ended.size() < count && std::chrono::steady_clock::now() < end)
        for (auto& done : pool.Run(100ms))
            ended.emplace(done.id, std::move(done.result));
    return ended;
}

// Drives the pool until the fixture holds a request; what ended meanwhile is kept.
bool runUntilHeld(TransferPool& pool, FixtureMarketplace& market, std::map<int, TransferResult>& ended) {
    // The 10 ms slices let the loop notice the hold quickly. Transfers that finish before the hold
    // are stored in the caller's map so that later counting includes them.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!market.Held() && std::chrono::steady_clock::now() < end)
        for (auto& done : pool.Run(10ms))
            ended.emplace(done.id, std::move(done.result));
    return market.Held();
}

TEST(TransferPool, ReportsEachTransferOnceWithTheOutcomesOfTheOneRequestClient) {
    FixtureMarketplace market;
    // The cap is 65536 bytes and the /big body is one byte over it, so that transfer must be
    // refused with an error that mentions "64 KB".
    const size_t cap = 64 * 1024;
    market.SetPage("/big", FixtureReply{200, std::string(cap + 1, 'a'), "text/plain"});
    market.SetPage("/held", FixtureReply{200, "never read", "text/plain"});
    market.HoldPath("/held");
    TransferPool pool(HttpOptions{"", 15, 60, cap});
    const int page = pool.Start(market.base() + "/winport/company/100001.html", "");
    const int missing = pool.Start(market.base() + "/nowhere.html", "");
    const int big = pool.Start(market.base() + "/big", "");
    // A file URL has to be refused before anything reaches the fixture; the CountPath check at the
    // end confirms this.
    const int file = pool.Start("file:///etc/passwd", "");
    const int held = pool.Start(market.base() + "/held", "");
    std::map<int, TransferResult> ended;
    // Cancelling only after the fixture holds /held means the cancelled transfer was really in
    // flight.
    ASSERT_TRUE(runUntilHeld(pool, market, ended));
    pool.Cancel(held);
    // Five transfers were started and the held one is cancelled, so four remain minus those
    // already reported; for example, if only the page transfer has ended, 3 are still running.
    EXPECT_EQ(pool.Running(), 4 - static_cast<int>(ended.size()));
    // Passing the map in keeps the results gathered during runUntilHeld, so the target of 4 counts
    // them as well.
    ended = runUntil(pool, 4, std::move(ended));
    // The held request is released only after the pool has dropped it, so the fixture's thread can
    // finish.
    market.Release();
    ASSERT_EQ(ended.size(), 4u);
    EXPECT_EQ(ended[page].kind, TransferClass::Ok);
    EXPECT_NE(ended[page].text.find("100001"), std::string::npos);
    EXPECT_EQ(ended[missing].kind, TransferClass::Missing);
    EXPECT_EQ(ended[big].kind, TransferClass::Refused);
    EXPECT_NE(ended[big].error.find("64 KB"), std::string::npos) << ended[big].error;
    EXPECT_EQ(ended[file].kind, TransferClass::Refused);
    EXPECT_EQ(pool.Running(), 0);
    EXPECT_TRUE(pool.Run(10ms).empty()) << "the cancelled transfer is never reported";
    EXPECT_EQ(market.CountPath("/etc/passwd"), 0u);
}

TEST(TransferPool, OneCookieStoreAndTheRefererEachRequestWasGiven) {
    FixtureMarketplace market;
    TransferPool pool(HttpOptions{});
    const std::string listing = market.base() + "/gongsi/offer_search.html?beginPage=0";
    // The listing is passed as its own referer, and its reply is what sets the cookie the later
    // requests must carry.
    pool.Start(listing, listing);
    // Waiting for the listing to finish ensures its cookie is stored before the three company
    // requests go out.
    ASSERT_EQ(runUntil(pool, 1).size(), 1u);
    for (int i = 0; i < 3; ++i)
        pool.Start(market.base() + "/winport/company/10000" + std::to_string(i) + ".html", listing);
    ASSERT_EQ(runUntil(pool, 3).size(), 3u);
    const auto requests = market.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // Only the first request goes out without a cookie; every later one carries visitor=v1 from
    // the same store.
    EXPECT_EQ(requests[0].cookie, "");
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].cookie, "visitor=v1") << i;
        EXPECT_EQ(requests[i].referer, listing) << i;
    }
}

TEST(TransferPool, AWakeupEndsTheWaitAndCancelAllLeavesNothingRunning) {
    FixtureMarketplace market;
    market.HoldPath("/held");
    TransferPool pool(HttpOptions{});
    pool.Start(market.base() + "/held", "");
    std::map<int, TransferResult> ended;
    ASSERT_TRUE(runUntilHeld(pool, market, ended));
    // Wakeup is called from another thread while the main thread is blocked inside Run.
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        pool.Wakeup();
    });
    const auto start = std::chrono::steady_clock::now();
    // Run(60s) must return empty and early, well under the 30 s bound, which shows that Wakeup
    // ended the wait rather than a finished transfer.
    EXPECT_TRUE(pool.Run(60s).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    waker.join();
    // CancelAll has to drop even a transfer whose request the fixture is still holding.
    pool.CancelAll();
    EXPECT_EQ(pool.Running(), 0);
    market.Release();
}

} // namespace
