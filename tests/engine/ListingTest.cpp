/*
 * Tests the listing step, which turns a task into a search address (BuildSearchUrl, ToUrl), pulls
 * entries out of a results page (ParseListing) and fetches one page per call (FetchListingPage),
 * moving the task's lastpage forward. It also covers the company id check and the loading of
 * MarketHosts from settings. FetchListingPage is driven against a FixtureMarketplace, and its
 * notices, the client's referer and the recorded requests are compared with one another.
 */
#include "engine/Listing.h"

#include "FixtureMarketplace.h"
#include "TempAppDir.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "engine/HttpClient.h"
#include "engine/MarketHosts.h"

#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::test;

namespace {

// ID 7 is the value every parsed entry must carry as PID. biztype starts as "0" because
// BuildSearchUrl copies it into the query as is.
TTaskInfo taskNamed(const std::string& name) {
    TTaskInfo task;
    task.ID = 7;
    task.taskname = name;
    task.GetParam.biztype = "0";
    return task;
}

TEST(SearchUrl, QueryStringsAsTheMarketplaceExpectsThem) {
    TTaskInfo plain = taskNamed("浙江省杭州市-公司");
    // The query lists every field, even empty ones, each followed by '&'. page_Size=30, n=y and
    // offset=4 are filled in by the builder. Non-ASCII keywords, province and city are
    // percent-encoded byte by byte, and a space becomes %20.
    EXPECT_EQ(BuildSearchUrl(plain, 0, "http://www.example.com"),
              "http://www.example.com/gongsi/"
              "offer_search.html?keywords=%B9%AB%CB%BE&page_Size=30&n=y&showStyle=noimg&"
              "beginPage=0&offset=4&province=&city=&categoryId=&biztype=0&annualRevenue=&employeescount=&");
    // BuildSearchUrl writes the keyword and the page number back into GetParam. For this dashed
    // name, only the text after the dash is kept as the keyword.
    EXPECT_EQ(plain.GetParam.keywords, "公司");
    EXPECT_EQ(plain.GetParam.beginPage, "0");

    TTaskInfo spaced = taskNamed("led lamp");
    // This is overwritten: the query still says n=y.
    spaced.GetParam.n = "ignored";
    spaced.GetParam.province = "浙江";
    spaced.GetParam.city = "杭州";
    spaced.GetParam.biztype = "4";
    spaced.GetParam.annualRevenue = "3";
    spaced.GetParam.employeescount = "6";
    EXPECT_EQ(
        BuildSearchUrl(spaced, 12, "http://h"),
        "http://h/gongsi/offer_search.html?keywords=led%20lamp&page_Size=30&n=y&showStyle=noimg&beginPage=12&"
        "offset=4&province=%D5%E3%BD%AD&city=%BA%BC%D6%DD&categoryId=&biztype=4&annualRevenue=3&"
        "employeescount=6&");

    TTaskInfo inside = taskNamed("五金-公司工具");
    BuildSearchUrl(inside, 1, "http://h");
    // More text after the dash does not change the keyword: it comes out as the same two
    // characters as for the first name.
    EXPECT_EQ(inside.GetParam.keywords, "公司");
    TTaskInfo keyword = taskNamed("公司");
    // Without BuildSearchUrl, nothing fills keywords or page_Size, so both stay empty in the query
    // while n is still y.
    EXPECT_EQ(ToUrl(keyword.GetParam).rfind("keywords=&page_Size=&n=y&", 0), 0u);
}

TEST(ParseListing, EntriesInPageOrderWithTagsRemovedFromNames) {
    const std::string page =
        R"(<div offerid="A1"><a href="http://x/1" target="_blank">杭州<b>某某</b> 贸易 公司</a></div>
        <div offerid="A2"><a href="http://x/2">第二家</a></div>
        <div offerid="A3">无链接</a>
        <div offerid="A4"><a href="http://x/4"></a></div>)";
    // Entries follow the offerid order of the page and take the PID passed in. Tags are removed
    // from names but spaces are kept. A block without an opening anchor (A3) or with an empty
    // anchor (A4) still yields an entry, with the missing parts empty.
    auto entries = ParseListing(page, 9);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]->PID, 9);
    EXPECT_EQ(entries[0]->rid, "A1");
    EXPECT_EQ(entries[0]->homepage, "http://x/1");
    EXPECT_EQ(entries[0]->comname, "杭州某某 贸易 公司");
    EXPECT_EQ(entries[1]->comname, "第二家");
    EXPECT_EQ(entries[2]->rid, "A3");
    EXPECT_EQ(entries[2]->homepage, "");
    EXPECT_EQ(entries[2]->comname, "");
    EXPECT_EQ(entries[3]->homepage, "http://x/4");
    EXPECT_EQ(entries[3]->comname, "");
    EXPECT_TRUE(ParseListing("<html>没有结果</html>", 9).empty());
}

TEST(FetchListingPage, ReadsThirtyThenTheNoResultsPageAndAdvancesOnePagePerResultPage) {
    TempAppDir dir;
    FixtureMarketplace market;
    // With one page of results, the first read returns a full page of 30 and the second gets the
    // no-results page.
    market.SetPageCount(1);
    MarketHosts hosts{market.base(), market.base(), FixtureMarketplace::kLayoutPrefix};
    HttpClient http;
    TTaskInfo task = taskNamed("五金");
    std::vector<std::pair<int, std::string>> notices;
    // Each request is announced as a (kind, address) pair, and listing pages use kind 0.
    UrlNotice notice = [&](int kind, const std::string& url) { notices.emplace_back(kind, url); };

    auto first = FetchListingPage(task, http, hosts, notice);
    ASSERT_EQ(first.transfer.kind, TransferClass::Ok);
    EXPECT_FALSE(first.exhausted);
    ASSERT_EQ(first.entries.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        FixtureCompany expected = market.Company(0, i);
        EXPECT_EQ(first.entries[i]->rid, expected.rid);
        EXPECT_EQ(first.entries[i]->homepage, expected.homepage);
        EXPECT_EQ(first.entries[i]->comname, expected.comname);
        EXPECT_EQ(first.entries[i]->PID, 7);
    }
    // lastpage counts pages read, including the no-results page, so it goes from 0 to 1 to 2 while
    // beginPage was 0 and then 1.
    EXPECT_EQ(task.lastpage, 1);
    auto last = FetchListingPage(task, http, hosts, notice);
    EXPECT_EQ(last.transfer.kind, TransferClass::Ok);
    EXPECT_TRUE(last.exhausted);
    EXPECT_TRUE(last.entries.empty());
    EXPECT_EQ(task.lastpage, 2);

    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].first, 0);
    EXPECT_NE(notices[1].second.find("beginPage=1&"), std::string::npos);
    // The address announced for the second read is also left as the client's referer and is
    // exactly the target the marketplace received.
    EXPECT_EQ(http.Referer(), notices[1].second);
    auto requests = market.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, notices[1].second.substr(market.base().size()));
}

TEST(FetchListingPage, OnlyTheNoResultsPageEndsTheResultsAndAFailureKeepsThePage) {
    TempAppDir dir;
    FixtureMarketplace market;
    MarketHosts hosts{market.base(), market.base(), FixtureMarketplace::kLayoutPrefix};
    HttpClient http;
    TTaskInfo task = taskNamed("五金");
    struct Case {
        const char* what;
        FixtureReply reply;
        TransferClass kind;
    } cases[] = {
        {"block page",
         FixtureReply{200, "<html><body><h1>访问验证</h1></body></html>", "text/html; charset=utf-8"},
         TransferClass::Transient},
        {"empty body", FixtureReply{200, "", "text/html"}, TransferClass::Transient},
        {"garbage", FixtureReply{200, "\x89PNG\r\n offerid=\"<a href=\"</a>", "text/html"},
         TransferClass::Transient},
        {"server error", FixtureReply{500, "down"}, TransferClass::Transient},
        {"not found", FixtureReply{404, "none"}, TransferClass::Missing},
        {"forbidden", FixtureReply{403, "no"}, TransferClass::Permanent},
    };
    for (auto& c : cases) {
        // Every request gets the same faulty reply. A 200 that is not recognisably a results page
        // counts as Transient, like a 500, while 404 maps to Missing and 403 to Permanent.
        market.SetFault([&](const FixtureRequest&) { return c.reply; });
        auto read = FetchListingPage(task, http, hosts, nullptr);
        EXPECT_EQ(read.transfer.kind, c.kind) << c.what;
        // No failure ends the results or moves lastpage, so a later call asks for the same page
        // again. The error text names the search path, and a null notice is accepted.
        EXPECT_FALSE(read.exhausted) << c.what;
        EXPECT_NE(read.transfer.error.find("/gongsi/offer_search.html"), std::string::npos) << c.what;
        EXPECT_EQ(task.lastpage, 0) << c.what;
    }
    EXPECT_TRUE(IsNoResultsPage("<p>没有找到与搜索条件相关的公司信息。</p>"));
    // Only the specific no-results message counts. A page that merely reports a zero count does
    // not end the results.
    EXPECT_FALSE(IsNoResultsPage("<p>共找到 0 家</p>"));
}

TEST(CompanyId, LettersDigitsDashAndUnderscoreUpToSixtyFour) {
    for (const char* good :
         {"100000", "b2b-1688_abc", "A", "x123456789012345678901234567890123456789012345678901234567890123"})
        EXPECT_TRUE(IsCompanyId(good)) << good;
    // Empty ids, dots, slashes, spaces, line breaks, percent signs and non-ASCII text are all
    // refused. The last id is 65 characters, one over the 64-character id accepted above.
    for (const char* bad : {"", "../../../../secret?x=", "a b", "a\r\nb", "id.html", "%2e%2e", "中文",
                            "x1234567890123456789012345678901234567890123456789012345678901234"})
        EXPECT_FALSE(IsCompanyId(bad)) << bad;
}

TEST(MarketHosts, MissingAddressesAreNamedAndTheLayoutDefaultsToTheHost) {
    TempAppDir dir;
    MarketHosts hosts;
    // The message names the first missing setting, desktop before mobile, and is empty once both
    // are present.
    EXPECT_NE(LoadMarketHosts(hosts).find("[hosts] desktop"), std::string::npos);
    WriteSetting(setting::HostsDesktop, "http://WWW.Example.com/");
    EXPECT_NE(LoadMarketHosts(hosts).find("[hosts] mobile"), std::string::npos);
    WriteSetting(setting::HostsMobile, "http://m.example.com");
    EXPECT_EQ(LoadMarketHosts(hosts), "");
    // The trailing slash is dropped but the case is kept. The layout is the lower-cased host
    // without its last label. In the second example, user, port, path and only the final "cn"
    // label are removed.
    EXPECT_EQ(hosts.desktop, "http://WWW.Example.com");
    EXPECT_EQ(hosts.layout, "www.example");
    EXPECT_EQ(DefaultLayoutPrefix("https://user@www.shop.example.cn:8080/path"), "www.shop.example");
}

} // namespace
