/*
 * Tests the profile steps that fill a TTaskDeail from a company's pages: ReadContactPage chooses a
 * page layout and reads the contact fields, and ReadMobileProfile reads the mobile profile fields.
 * Both return a TransferResult whose kind says whether the page was read, missing, or failed. The
 * steps are run against a FixtureMarketplace, and the filled fields are compared with that
 * company's FixtureCompany values. The layout readers are also tested one at a time on small
 * pages.
 */
#include "engine/Profile.h"

#include "FixtureMarketplace.h"
#include "TempAppDir.h"
#include "common/Encoding.h"
#include "common/Global.h"
#include "engine/HttpClient.h"
#include "engine/MarketHosts.h"

#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::test;

namespace {

// Only the fields the contact step sets are compared; the mobile fields are compared in
// expectMobileFields below.
void expectContactFields(const TTaskDeail& entry, const FixtureCompany& c) {
    EXPECT_EQ(entry.lxr, c.lxr);
    EXPECT_EQ(entry.job, c.job);
    EXPECT_EQ(entry.tel, c.tel);
    EXPECT_EQ(entry.tel2, c.tel2);
    EXPECT_EQ(entry.tel3, c.tel3);
    EXPECT_EQ(entry.addr, c.addr);
    EXPECT_EQ(entry.yp, c.yp);
    EXPECT_EQ(entry.email, c.email);
}

void expectMobileFields(const TTaskDeail& entry, const FixtureCompany& c) {
    EXPECT_EQ(entry.qytype, c.qytype);
    EXPECT_EQ(entry.zycp, c.zycp);
    EXPECT_EQ(entry.zyhy, c.zyhy);
    EXPECT_EQ(entry.zczy, c.zczy);
    EXPECT_EQ(entry.ygnum, c.ygnum);
    EXPECT_EQ(entry.createtime, c.createtime);
    EXPECT_EQ(entry.frdb, c.frdb);
}

class ProfileSteps : public ::testing::Test {
protected:
    // Only rid, homepage and comname are copied from the listing, so every other field must be
    // filled by the steps.
    TTaskDeail entryFor(int page, int index) {
        FixtureCompany c = market.Company(page, index);
        TTaskDeail entry;
        entry.rid = c.rid;
        entry.homepage = c.homepage;
        entry.comname = c.comname;
        return entry;
    }
    TempAppDir dir;
    FixtureMarketplace market;
    // This depends on market being declared before it, because members are built in declaration
    // order.
    MarketHosts hosts{market.base(), market.base(), FixtureMarketplace::kLayoutPrefix};
    HttpClient http;
    std::vector<std::pair<int, std::string>> notices;
    UrlNotice notice = [this](int kind, const std::string& url) { notices.emplace_back(kind, url); };
};

TEST_F(ProfileSteps, BothLayoutsAndTheMobileProfileGiveCleanValues) {
    LogEnabled = true;
    // Companies 0 and 1 use the two contact layouts. Only company 0's homepage is announced below,
    // with kind 1.
    for (int index : {0, 1}) {
        TTaskDeail entry = entryFor(0, index);
        EXPECT_EQ(ReadContactPage(entry, http, hosts, notice).kind, TransferClass::Ok);
        EXPECT_EQ(ReadMobileProfile(entry, http, hosts).kind, TransferClass::Ok);
        FixtureCompany c = market.Company(0, index);
        SCOPED_TRACE(c.homepage);
        expectContactFields(entry, c);
        expectMobileFields(entry, c);
    }
    LogEnabled = false;
    // Only the contact-name layout announces its address and logs the whole page.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], std::make_pair(1, market.Company(0, 0).homepage));
    const std::string log = FromGb18030(ReadFileBytes(LogFilePath()));
    EXPECT_NE(log.find("class=\"contact-name\""), std::string::npos);
    EXPECT_EQ(log.find("membername"), std::string::npos);
    // The first company's mobile profile page is requested exactly once over both steps.
    EXPECT_EQ(market.CountPath("/winport/company/100000.html"), 1u);
}

TEST_F(ProfileSteps, MissingPagesLeaveFieldsEmptyAndTheLegalRepresentativeStandsIn) {
    TTaskDeail noHomepage = entryFor(0, 2);
    noHomepage.homepage.clear();
    // With no homepage there is no contact page to read, but the mobile profile is still read by
    // rid. tel stays empty, and lxr takes the frdb value.
    EXPECT_EQ(ReadContactPage(noHomepage, http, hosts, notice).kind, TransferClass::Missing);
    EXPECT_EQ(ReadMobileProfile(noHomepage, http, hosts).kind, TransferClass::Ok);
    EXPECT_EQ(noHomepage.tel, "");
    EXPECT_EQ(noHomepage.lxr, market.Company(0, 2).frdb);
    expectMobileFields(noHomepage, market.Company(0, 2));

    // Only the contact page is removed, so Missing is reported and the error names that path.
    market.SetPage("/member/100003.html", FixtureReply{404, "gone"});
    TTaskDeail missing = entryFor(0, 3);
    const TransferResult contact = ReadContactPage(missing, http, hosts, notice);
    EXPECT_EQ(contact.kind, TransferClass::Missing);
    EXPECT_NE(contact.error.find("/member/100003.html"), std::string::npos);
    EXPECT_EQ(missing.tel, "");
}

TEST_F(ProfileSteps, AFailedOrUnrecognisablePageChangesNoField) {
    const FixtureCompany c = market.Company(0, 1);
    struct Case {
        const char* what;
        FixtureReply reply;
        TransferClass kind;
    } cases[] = {
        {"server error", FixtureReply{500, "oops"}, TransferClass::Transient},
        {"block page",
         FixtureReply{200, "<html><body>请拖动滑块完成验证</body></html>", "text/html; charset=utf-8"},
         TransferClass::Transient},
        {"forbidden", FixtureReply{403, "no"}, TransferClass::Permanent},
    };
    // Both the contact and the mobile page get the same bad reply, and both steps must report the
    // same kind.
    for (const auto& kase : cases) {
        market.SetPage("/member/" + c.rid + ".html", kase.reply);
        market.SetPage("/winport/company/" + c.rid + ".html", kase.reply);
        TTaskDeail entry = entryFor(0, 1);
        entry.lxr = "kept";
        EXPECT_EQ(ReadContactPage(entry, http, hosts, notice).kind, kase.kind) << kase.what;
        const TransferResult mobile = ReadMobileProfile(entry, http, hosts);
        EXPECT_EQ(mobile.kind, kase.kind) << kase.what;
        EXPECT_NE(mobile.error.find("/winport/company/" + c.rid + ".html"), std::string::npos)
            << mobile.error;
        // A failed step writes nothing, so the preset lxr survives and the other fields stay
        // empty.
        EXPECT_EQ(entry.lxr, "kept") << kase.what;
        EXPECT_EQ(entry.tel, "") << kase.what;
        EXPECT_EQ(entry.qytype, "") << kase.what;
    }
}

TEST(LayoutChoice, PrefixAnywhereInTheAddressInAnyCase) {
    EXPECT_TRUE(UsesContactNameLayout("http://WWW.Example.com/page/contactinfo.htm", "www.example"));
    // The prefix matches anywhere in the address, even in the query, without regard to case. An
    // empty prefix never matches.
    EXPECT_TRUE(UsesContactNameLayout("http://shop.other.cn/?from=www.example", "WWW.EXAMPLE"));
    EXPECT_FALSE(UsesContactNameLayout("http://shop123.example.com/page/creditdetail.htm", "www.example"));
    EXPECT_FALSE(UsesContactNameLayout("http://www.example.com/", ""));
}

TEST(ContactNameLayout, NameWithoutAnchorAndTelephoneWithoutNumberClass) {
    TTaskDeail entry;
    entry.lxr = "old";
    ReadContactNameLayout("<div class=\"contact-name\"> 陈先生 </div>"
                          "<dl><dt>电话：</dt><dd class=\"tel\">0571-1234567</dd></dl>"
                          "<dl><dt>邮编：</dt><dd>  310012 </dd></dl>",
                          entry);
    EXPECT_EQ(entry.lxr, "陈先生");
    // A dd marked only with class "tel" is not read into tel, while the postcode is trimmed into
    // yp. The old lxr is replaced by the trimmed name.
    EXPECT_EQ(entry.tel, "");
    EXPECT_EQ(entry.yp, "310012");
    EXPECT_EQ(entry.job, "");
    EXPECT_EQ(entry.addr, "");
}

TEST(MembernameLayout, LabelsMatchOnTheirLastCharacters) {
    TTaskDeail entry;
    ReadMembernameLayout("<a class=\"membername\" href=\"#\">周女士</a>&nbsp;（总经理）"
                         "<dt>联系电话：</dt><dd class=\"m-number\">13700001111</dd>"
                         "<dt>电&nbsp;话：</dt><dd>0512-1111</dd>",
                         entry);
    EXPECT_EQ(entry.lxr, "周女士");
    EXPECT_EQ(entry.job, "总经理");
    // Both labels end in the same characters. The value in the m-number dd lands in tel2, and the
    // label with &nbsp; inside it still fills tel. The job is the text inside the full-width
    // brackets.
    EXPECT_EQ(entry.tel2, "13700001111");
    EXPECT_EQ(entry.tel, "0512-1111");
    EXPECT_EQ(entry.addr, "");
    EXPECT_EQ(entry.email, "");
}

TEST(MembernameLayout, ContactNameWithoutAnchorHasNoTags) {
    const struct {
        const char* page;
        const char* lxr;
        const char* job;
    } cases[] = {
        {"<span class=\"membername\">王先生</span>&nbsp;（采购主管）<br>", "王先生", "采购主管"},
        {"<span class=\"membername\"> 赵女士 </span>&nbsp;</div></div>", "赵女士", ""},
        {"<a class=\"membername\" href=\"#\"> 周女士 </a>&nbsp;（总经理）", "周女士", "总经理"},
    };
    // Whether the name sits in a span or an anchor, it comes out trimmed. With no bracketed text
    // after the name, job stays empty.
    for (const auto& c : cases) {
        TTaskDeail entry;
        ReadMembernameLayout(c.page, entry);
        EXPECT_EQ(entry.lxr, c.lxr) << c.page;
        EXPECT_EQ(entry.job, c.job) << c.page;
    }
}

TEST(MobileFields, ValuesOutsideASpanStayEmpty) {
    TTaskDeail entry;
    // A value in a b element instead of a span leaves qytype empty. frdb is trimmed and copied
    // into lxr because lxr was empty.
    ReadMobileFields("<li>类型 :</label><b>个体</b></li><li>代表 :</label><span> 吴某 </span></li>", entry);
    EXPECT_EQ(entry.qytype, "");
    EXPECT_EQ(entry.frdb, "吴某");
    EXPECT_EQ(entry.lxr, "吴某");
    TTaskDeail named;
    named.lxr = "联系人";
    ReadMobileFields("<li>代表 :</label><span>吴某</span></li>", named);
    // A contact name that is already set is not replaced by frdb.
    EXPECT_EQ(named.lxr, "联系人");
}

} // namespace
