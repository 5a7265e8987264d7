// Pages and servers that try to make the engine do what it must not: other protocols, endless bodies,
// redirect chains, forged company identifiers.
#include "CardHarness.h"
#include "ResetListener.h"

#include "common/Encoding.h"
#include "common/Global.h"
#include "common/Settings.h"
#include "engine/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kavo;
using namespace kavo::test;
using namespace std::chrono_literals;

namespace {

std::string logText() {
    return FromGb18030(ReadFileBytes(LogFilePath()));
}

// The search resumes one character after each match, so overlapping matches are counted too.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A listing page of companies with the given identifiers and links (UTF-8).
FixtureReply listingOf(const std::vector<std::pair<std::string, std::string>>& companies) {
    std::string html = "<html><body>";
    for (const auto& [rid, link] : companies)
        html += "<div offerid=\"" + rid + "\"><a href=\"" + link + "\">公司" + rid + "</a></div>\n";
    return FixtureReply{200, html + "</body></html>", "text/html; charset=utf-8"};
}

void serveFirstListing(CardHarness& h, FixtureReply reply) {
    // The reply is copied into the handler, and every other request gets the fixture's default
    // answer.
    h.market.SetFault([reply](const FixtureRequest& r) -> std::optional<FixtureReply> {
        if (r.path == "/gongsi/offer_search.html" && r.params.at("beginPage") == "0")
            return reply;
        return std::nullopt;
    });
}

// Any connection to the local listener would be counted by accepted(). The test checks that none
// of the five links with another scheme or no scheme, nor the redirect to gopher, opens one.
TEST(HostileServer, LinksOfAnotherSchemeAreRefusedBeforeAnyConnection) {
    CardHarness h;
    ResetListener local;
    const std::string port = std::to_string(local.port());
    const std::string good = h.market.Company(0, 1).homepage;
    const std::vector<std::pair<std::string, std::string>> companies = {
        {"100001", good},
        {"g1", "gopher://127.0.0.1:" + port + "/_SET%20key%20value"},
        {"d1", "dict://127.0.0.1:" + port + "/info"},
        {"f1", "ftp://127.0.0.1:" + port + "/pub"},
        {"z1", "file:///dev/zero"},
        {"s1", "127.0.0.1:" + port + "/no-scheme"},
    };
    h.market.SetPageCount(1);
    // A contact page that redirects to another scheme is refused the same way.
    h.market.SetPage(
        "/member/redirected.html",
        FixtureReply{302, "", "text/html", {{"Location", "gopher://127.0.0.1:" + port + "/_x"}}});
    // The extra company r1 is inserted before "</body>". Its contact page answers with a redirect
    // to another scheme.
    h.market.SetFault([&,
                       first = listingOf(companies)](const FixtureRequest& r) -> std::optional<FixtureReply> {
        if (r.path == "/gongsi/offer_search.html" && r.params.at("beginPage") == "0") {
            FixtureReply page = first;
            page.body.insert(page.body.rfind("</body>"), "<div offerid=\"r1\"><a href=\"" + h.market.base() +
                                                             "/member/redirected.html\">转向</a>");
            return page;
        }
        return std::nullopt;
    });
    LogEnabled = true;
    int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    ASSERT_TRUE(h.RunToEnd(card));
    LogEnabled = false;

    EXPECT_EQ(local.accepted(), 0);
    EXPECT_TRUE(h.IsStored(id, "100001"));
    for (const char* rid : {"g1", "d1", "f1", "z1", "s1", "r1"})
        EXPECT_FALSE(h.IsStored(id, rid)) << rid;
    EXPECT_TRUE(h.Pending(id).empty());
    // Six companies are not storable: the five bad links plus r1. Only company 100001 is stored,
    // and the run still ends as exhausted.
    EXPECT_EQ(card.Stats().notStorable, 6);
    EXPECT_EQ(card.Stats().stored, 1);
    EXPECT_EQ(card.LastEnd(), WorkEnd::Exhausted);
    const std::string log = logText();
    // Each refused address appears exactly once in the log.
    EXPECT_EQ(occurrences(log, "gopher://127.0.0.1:" + port + "/_SET"), 1u);
    EXPECT_EQ(occurrences(log, "file:///dev/zero"), 1u);
    // Not even the mobile profile of a refused company is asked for.
    EXPECT_EQ(h.market.CountPath("/winport/company/g1.html"), 0u);
}

// Pages /hop0 to /hop10 each redirect to the next, and /hop11 answers. From /hop1 that is 10
// redirects, which are allowed. From /hop0 it is 11, which ends as Transient with an error naming
// the starting address.
TEST(HostileServer, RedirectsStopAtTen) {
    FixtureMarketplace market;
    for (int i = 0; i < 11; ++i)
        market.SetPage("/hop" + std::to_string(i),
                       FixtureReply{302, "", "text/html", {{"Location", "/hop" + std::to_string(i + 1)}}});
    market.SetPage("/hop11", FixtureReply{200, "<html>终点</html>", "text/html; charset=utf-8"});
    HttpClient client;
    EXPECT_EQ(client.Fetch(market.base() + "/hop1").kind, TransferClass::Ok); // ten redirects
    const TransferResult tooMany = client.Fetch(market.base() + "/hop0");
    EXPECT_EQ(tooMany.kind, TransferClass::Transient);
    EXPECT_NE(tooMany.error.find("/hop0"), std::string::npos) << tooMany.error;
}

TEST(HostileServer, BodiesOverTheCapEndTheTransferAtOnce) {
    FixtureMarketplace market;
    const size_t cap = 64 * 1024;
    // Exactly 64 KB passes. One byte more is refused whether the length is announced, found only
    // at the end of a dripped body, or never reached by an endless body.
    market.SetPage("/exact", FixtureReply{200, std::string(cap, 'a'), "text/plain"});
    market.SetPage("/announced", FixtureReply{200, std::string(cap + 1, 'a'), "text/plain"});
    FixtureReply unannounced{200, std::string(cap + 1, 'a'), "text/plain"};
    unannounced.dripBytes = 1024; // sent as it goes, the length known only at the end
    market.SetPage("/dripped", unannounced);
    FixtureReply endless{200, std::string(4096, 'x'), "text/plain"};
    endless.endless = true;
    market.SetPage("/endless", endless);

    // cap is passed as the body limit, so the error text is expected to give it as "64 KB".
    HttpClient client(HttpOptions{"", 15, 60, cap});
    EXPECT_EQ(client.Fetch(market.base() + "/exact").kind, TransferClass::Ok);
    for (const char* path : {"/announced", "/dripped", "/endless"}) {
        const auto start = std::chrono::steady_clock::now();
        const TransferResult result = client.Fetch(market.base() + path);
        EXPECT_EQ(result.kind, TransferClass::Refused) << path;
        EXPECT_NE(result.error.find("64 KB"), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(market.base() + path), std::string::npos) << result.error;
        // The 5 s bound shows that an oversized transfer is ended as soon as the cap is exceeded,
        // not read to its end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << path;
    }
}

TEST(HostileServer, TheWholeRequestTimeOutHoldsForAServerThatKeepsSending) {
    FixtureMarketplace market;
    // The server sends 16 bytes every 50 ms without end, so no single read waits long. The fetch
    // must still end as Transient within 3 s.
    FixtureReply trickle{200, std::string(16, 'x'), "text/plain"};
    trickle.endless = true;
    trickle.dripPause = 50ms;
    market.SetPage("/trickle", trickle);
    HttpClient client(HttpOptions{"", 15, 1});
    const auto start = std::chrono::steady_clock::now();
    const TransferResult result = client.Fetch(market.base() + "/trickle");
    EXPECT_EQ(result.kind, TransferClass::Transient);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(HostileServer, PagesOverTheCapAreNeverStoredAndAListingOverItEndsTheRun) {
    CardHarness h;
    // Pages are limited to 64 KB. Company 1's contact page, which never ends, is requested only
    // once, is not stored and is not left pending, while the other two companies are stored.
    WriteSetting(setting::NetworkMaxPageKb, "64");
    h.market.SetPageCount(1);
    h.market.SetCompaniesPerPage(3);
    const FixtureCompany big = h.market.Company(0, 1);
    h.market.FailAttempts("/member/" + big.rid + ".html", {FixtureFault::Endless});
    LogEnabled = true;
    int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    ASSERT_TRUE(h.RunToEnd(card));
    EXPECT_FALSE(h.IsStored(id, big.rid));
    EXPECT_TRUE(h.Pending(id).empty());
    EXPECT_EQ(card.Stats().notStorable, 1);
    EXPECT_EQ(card.Stats().stored, 2);
    EXPECT_EQ(h.market.CountPath("/member/" + big.rid + ".html"), 1u); // not asked again
    EXPECT_NE(logText().find("page larger than the limit of 64 KB (" + big.homepage + ")"),
              std::string::npos);

    // A 65 KB first listing page ends the second task as a network error with "64 KB" in its
    // reason, and lastpage stays 0.
    FixtureReply hugeListing{200, std::string(65 * 1024, ' '), "text/html"};
    serveFirstListing(h, hugeListing);
    int other = h.AddTask("工具");
    TaskCard& second = h.Card(other);
    ASSERT_TRUE(h.RunToEnd(second));
    LogEnabled = false;
    EXPECT_EQ(second.LastEnd(), WorkEnd::NetworkError);
    EXPECT_NE(second.LastEndReason().find("64 KB"), std::string::npos) << second.LastEndReason();
    EXPECT_EQ(h.market.CountPath("/gongsi/offer_search.html"), 3u); // 2 pages of the first task, 1 here
    EXPECT_EQ(h.Stored(other)->lastpage, 0);
}

TEST(HostileServer, ForgedIdentifiersNeverReachARequestPath) {
    CardHarness h;
    h.market.SetPageCount(1);
    const std::string good = h.market.Company(0, 0).homepage;
    // The three forged identifiers are a path climb, a line break and 65 digits. None of them, nor
    // their links, may appear in any request; only company 100000 is stored.
    serveFirstListing(h, listingOf({{"../../../../secret?x=", h.market.base() + "/member/x1.html"},
                                    {"a\r\nforged line", h.market.base() + "/member/x2.html"},
                                    {std::string(65, '7'), h.market.base() + "/member/x3.html"},
                                    {"100000", good}}));
    LogEnabled = true;
    int id = h.AddTask("五金");
    TaskCard& card = h.Card(id);
    ASSERT_TRUE(h.RunToEnd(card));
    LogEnabled = false;
    for (const auto& r : h.market.Requests()) {
        EXPECT_EQ(r.target.find("secret"), std::string::npos) << r.target;
        EXPECT_EQ(r.path.find("/member/x"), std::string::npos) << r.target;
        EXPECT_EQ(r.path.find("7777777"), std::string::npos) << r.target;
    }
    EXPECT_TRUE(h.IsStored(id, "100000"));
    EXPECT_EQ(card.Stats().notStorable, 3);
    const std::string log = logText();
    // Each forged identifier is logged as refused, but its own text is never written to the log.
    EXPECT_EQ(occurrences(log, "company identifier that is not letters"), 3u);
    EXPECT_EQ(log.find("forged line"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

} // namespace
