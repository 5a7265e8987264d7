// The worker on a marketplace that fails: retries, the pending list, the end of the results, a
// marketplace out of reach. Each case runs with one company in hand and with four.
#include "CardHarness.h"

#include "common/Encoding.h"
#include "common/Global.h"
#include "common/Settings.h"
#include "store/PendingList.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QObject>

using namespace kavo;
using namespace kavo::test;
using namespace std::chrono_literals;

namespace {

std::string contactPath(const FixtureCompany& c) {
    return c.homepage.substr(c.homepage.find('/', 8));
}

std::string mobilePath(const FixtureCompany& c) {
    return "/winport/company/" + c.rid + ".html";
}

class WorkerFaults : public ::testing::TestWithParam<int> {};

void expectCountsAddUp(const WorkStats& s) {
    EXPECT_EQ(s.listed, s.stored + s.skipped + s.notStorable + s.pending)
        << "listed " << s.listed << " stored " << s.stored << " known " << s.skipped << " not storable "
        << s.notStorable << " pending " << s.pending;
}

TEST_P(WorkerFaults, EveryTransientFailureOfEveryStepIsRetriedAndTheCompanyStoredWhole) {
    CardHarness h;
    h.pacing.concurrency = GetParam();
    h.market.SetPageCount(1);
    const FixtureFault kinds[] = {FixtureFault::Status500, FixtureFault::Status503, FixtureFault::Status429,
                                  FixtureFault::Status408, FixtureFault::Reset,     FixtureFault::Truncated,
                                  FixtureFault::Garbage};
    // Company 2k has its contact page fail once in the k-th way, company 2k+1 its mobile profile.
    int faults = 0;
    for (int k = 0; k < 7; ++k) {
        h.market.FailAttempts(contactPath(h.market.Company(0, 2 * k)), {kinds[k]});
        h.market.FailAttempts(mobilePath(h.market.Company(0, 2 * k + 1)), {kinds[k]});
        faults += 2;
    }
    // The listing too: a block page and a server error before the real page, then garbage where the
    // no-results page belongs.
    h.market.FailAttempts(FixtureMarketplace::ListingKey(0),
                          {FixtureFault::Garbage, FixtureFault::Status500});
    h.market.FailAttempts(FixtureMarketplace::ListingKey(1), {FixtureFault::Garbage});
    faults += 3;

    int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    std::vector<std::string> notes;
    QObject::connect(&card, &TaskCard::requestFailed,
                     [&](const std::string& text) { notes.push_back(text); });
    ASSERT_TRUE(h.RunToEnd(card));

    EXPECT_TRUE(card.LastRunExhausted());
    EXPECT_EQ(card.StatusText(), "采集已结束");
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(h.Mismatches(id, h.market.Company(0, i)), "");
    EXPECT_TRUE(h.Pending(id).empty());
    EXPECT_EQ(card.Stats().stored, 30);
    EXPECT_EQ(card.Stats().errors, faults);
    EXPECT_EQ(static_cast<int>(notes.size()), faults);
    expectCountsAddUp(card.Stats());
    EXPECT_EQ(h.market.CountPath(contactPath(h.market.Company(0, 0))), 2u);
    EXPECT_EQ(h.market.CountPath("/gongsi/offer_search.html"), 5u);
    EXPECT_EQ(h.Stored(id)->lastpage, 1);
}

TEST_P(WorkerFaults, PagesThatDoNotExistAreAnswersAsBefore) {
    CardHarness h;
    h.pacing.concurrency = GetParam();
    h.market.SetPageCount(1);
    h.market.SetCompaniesPerPage(3);
    const FixtureCompany noMobile = h.market.Company(0, 0), gone = h.market.Company(0, 1),
                         noContact = h.market.Company(0, 2);
    h.market.FailAttempts(mobilePath(noMobile), {FixtureFault::NotFound});
    h.market.FailAttempts(mobilePath(gone), {FixtureFault::Gone});
    h.market.FailAttempts(contactPath(noContact), {FixtureFault::NotFound});
    int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    ASSERT_TRUE(h.RunToEnd(card));

    for (const FixtureCompany* c : {&noMobile, &gone}) {
        FixtureCompany withoutProfile = *c;
        withoutProfile.qytype = withoutProfile.zycp = withoutProfile.zyhy = withoutProfile.zczy = "";
        withoutProfile.ygnum = withoutProfile.createtime = withoutProfile.frdb = "";
        EXPECT_EQ(h.Mismatches(id, withoutProfile), "");
        EXPECT_EQ(h.market.CountPath(mobilePath(*c)), 1u);
    }
    // Without a contact page the legal representative stands in as the contact, as it always did.
    FixtureCompany representative = noContact;
    representative.lxr = noContact.frdb;
    representative.job = representative.tel = representative.tel2 = representative.tel3 = "";
    representative.addr = representative.yp = representative.email = "";
    EXPECT_EQ(h.Mismatches(id, representative), "");
    EXPECT_EQ(card.Stats().errors, 0);
    EXPECT_TRUE(h.Pending(id).empty());
    EXPECT_EQ(card.StatusText(), "采集已结束");
}

TEST_P(WorkerFaults, ACompanyStillFailingGoesPendingAndTheNextRunStoresItFirst) {
    CardHarness h;
    h.pacing.concurrency = GetParam();
    h.market.SetPageCount(1);
    const FixtureCompany stubborn = h.market.Company(0, 4), forbidden = h.market.Company(0, 7);
    h.market.FailAttempts(contactPath(stubborn), std::vector<FixtureFault>(4, FixtureFault::Status503));
    h.market.FailAttempts(mobilePath(forbidden), {FixtureFault::Forbidden});
    int id = h.AddTask("五金");
    {
        TaskCard& card = h.Card(id);
        ASSERT_TRUE(h.RunToEnd(card));
        EXPECT_TRUE(card.LastRunExhausted());
        EXPECT_EQ(card.StatusText(), "采集已结束（2 家待重试）");
        EXPECT_EQ(card.PendingCount(), 2);
        EXPECT_EQ(card.Stats().stored, 28);
        EXPECT_EQ(card.Stats().pending, 2);
        expectCountsAddUp(card.Stats());
        EXPECT_NE(card.SummaryText().find("待重试名单：2 家"), std::string::npos) << card.SummaryText();
        h.DropCard(id);
    }
    EXPECT_FALSE(h.IsStored(id, stubborn.rid));
    EXPECT_FALSE(h.IsStored(id, forbidden.rid));
    EXPECT_EQ(h.market.CountPath(contactPath(stubborn)), 4u); // the attempts of one request
    EXPECT_EQ(h.market.CountPath(mobilePath(forbidden)), 1u); // a permanent answer is not asked again
    auto pending = h.Pending(id);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].rid, stubborn.rid);
    EXPECT_EQ(pending[0].homepage, stubborn.homepage);
    EXPECT_EQ(pending[0].comname, stubborn.comname);
    EXPECT_EQ(pending[0].attempts, 1);
    EXPECT_NE(pending[0].lastError.find(contactPath(stubborn)), std::string::npos) << pending[0].lastError;
    EXPECT_NE(pending[1].lastError.find("403"), std::string::npos);
    // The page moved on: nothing of it is lost any more.
    EXPECT_EQ(h.Stored(id)->lastpage, 1);

    // After a restart the card still shows what is owed, and the next run pays it first.
    h.market.ClearRequests();
    TaskCard& again = h.Card(id);
    EXPECT_EQ(again.StatusText(), "采集任务（2 家待重试）");
    ASSERT_TRUE(h.RunToEnd(again));
    EXPECT_EQ(h.Mismatches(id, stubborn), "");
    EXPECT_EQ(h.Mismatches(id, forbidden), "");
    EXPECT_TRUE(h.Pending(id).empty());
    EXPECT_EQ(again.PendingCount(), 0);
    EXPECT_EQ(again.StatusText(), "采集已结束");
    EXPECT_EQ(again.Stats().stored, 2);
    // Owed companies are started before the listing. With several in hand the listing may start beside
    // them, so the server can see it first; one at a time, the stubborn company's page is the first request.
    auto requests = h.market.Requests();
    ASSERT_GE(requests.size(), 2u);
    const auto stubbornContact = std::find_if(requests.begin(), requests.end(),
                                              [&](const auto& r) { return r.path == contactPath(stubborn); });
    ASSERT_NE(stubbornContact, requests.end());
    EXPECT_LT(stubbornContact - requests.begin(), GetParam() == 1 ? 1 : 3);
    EXPECT_EQ(h.Stored(id)->getcount, 30);

    // A finished task with nothing owed stays finished after a restart.
    h.DropCard(id);
    EXPECT_EQ(h.Card(id).StatusText(), "采集已结束");
}

TEST_P(WorkerFaults, AStopDuringABackOffLeavesTheCompanyPending) {
    CardHarness h;
    h.pacing.concurrency = GetParam();
    h.market.SetPageCount(1);
    h.pacing.backoffFirst = 60s;
    h.pacing.backoffMax = 60s;
    const FixtureCompany failing = h.market.Company(0, 1);
    h.market.FailAttempts(contactPath(failing), {FixtureFault::Status500});
    int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    bool ended = false;
    QObject::connect(&card, &TaskCard::ended, [&] { ended = true; });
    card.StartWork();
    ASSERT_TRUE(PumpUntil([&] { return h.market.CountPath(contactPath(failing)) == 1; }));
    PumpFor(50ms);
    card.StopWork();
    ASSERT_TRUE(PumpUntil([&] { return ended && !card.Busy(); }, 5s));
    // The companies read behind the one in its back-off are stored all the same; no more are taken up
    // behind it than a few rounds of the setting.
    if (GetParam() == 1) {
        EXPECT_EQ(card.Stats().stored, 1);
    }
    EXPECT_GE(card.Stats().stored, 1);
    EXPECT_LE(card.Stats().stored, 4 * GetParam());
    EXPECT_EQ(card.TaskInfo()->getcount, card.Stats().stored);
    expectCountsAddUp(card.Stats());
    ASSERT_EQ(h.Pending(id).size(), 1u);
    EXPECT_EQ(h.Pending(id)[0].rid, failing.rid);
    EXPECT_EQ(card.StatusText(), "采集已结束（1 家待重试）");
}

TEST_P(WorkerFaults, AMarketplaceOutOfReachEndsTheRunWithItsReasonAndKeepsThePage) {
    CardHarness h;
    h.pacing.concurrency = GetParam();
    WriteSetting(setting::HostsDesktop, "http://127.0.0.1:1");
    int id = h.AddTask("五金");
    {
        TaskCard& card = h.Card(id);
        ASSERT_TRUE(h.RunToEnd(card, 10s));
        EXPECT_EQ(card.LastEnd(), WorkEnd::NetworkError);
        EXPECT_FALSE(card.LastRunExhausted());
        EXPECT_EQ(card.StatusText(), "网络错误");
        EXPECT_NE(card.LastEndReason().find("http://127.0.0.1:1/gongsi/offer_search.html"), std::string::npos)
            << card.LastEndReason();
        EXPECT_NE(card.SummaryText().find("网络错误："), std::string::npos);
        EXPECT_EQ(card.Stats().errors, 4);
        h.DropCard(id);
    }
    EXPECT_EQ(h.Stored(id)->lastpage, 0);
    EXPECT_EQ(h.Card(id).StatusText(), "网络错误");

    // Contact pages that get no answer at all, company after company, end the run the same way.
    h.pacing.attempts = 2;
    WriteSetting(setting::HostsDesktop, h.market.base());
    std::string listing = "<html><body>";
    for (int i = 0; i < 5; ++i)
        listing += "<div offerid=\"d" + std::to_string(i) + "\"><a href=\"http://127.0.0.1:1/d" +
                   std::to_string(i) + ".html\">断网公司" + std::to_string(i) + "</a></div>";
    h.market.SetFault([&](const FixtureRequest& r) -> std::optional<FixtureReply> {
        if (r.path == "/gongsi/offer_search.html" && r.params.at("beginPage") == "0")
            return FixtureReply{200, listing + "</body></html>", "text/html; charset=utf-8"};
        return std::nullopt;
    });
    int other = h.AddTask("工具");
    TaskCard& card = h.Card(other);
    ASSERT_TRUE(h.RunToEnd(card, 10s));
    EXPECT_EQ(card.LastEnd(), WorkEnd::NetworkError);
    EXPECT_EQ(card.Stats().pending, 3);
    EXPECT_EQ(h.Pending(other).size(), 3u);
    EXPECT_EQ(h.Stored(other)->lastpage, 0);
}

INSTANTIATE_TEST_SUITE_P(Concurrency, WorkerFaults, ::testing::Values(1, 4),
                         [](const auto& info) { return "InHand" + std::to_string(info.param); });

} // namespace
