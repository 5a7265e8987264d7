/*
 * Tests how contact replies and the info-page addresses and tokens are read. SplitContactReply
 * breaks a reply into fields at "|", at line breaks and at spaces outside quotes, trims padding
 * and stops at the first NUL. ReadContactReply needs at least five fields and fills tel, qq,
 * company and person from the first four. FetchInfoPage hands back a body that is already decoded
 * from its character set, so multibyte characters whose trail byte equals "|" survive the split.
 * The page addresses come from the base URL and the ServiceServers setting, and SuggestionToken is
 * a DES-enciphered text in upper-case hex.
 */
#include "service/InfoPages.h"
#include "FixtureMarketplace.h"
#include "ServiceHarness.h"
#include "TempAppDir.h"
#include "common/Settings.h"
#include "service/ConfigCipher.h"
#include "service/ServiceServers.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringEncoder>

#include <algorithm>

namespace kavo {
namespace {

using Fields = std::vector<std::string>;

// "Hangzhou Co" splits into two fields unless it is quoted. A trailing "|" gives a final empty
// field, and an empty reply gives no fields at all.
TEST(ContactReply, SplitsLeniently) {
    // The NUL cases pass an explicit length, for example 11 for "t|q|c\0|p|x", so the NUL and the
    // bytes after it really are in the input. A NUL inside an open quote still ends the reply and
    // keeps the quoted part ("q").
    struct Case {
        std::string reply;
        Fields fields;
    } cases[] = {
        {"0571-1|12345|杭州公司|王五|x", {"0571-1", "12345", "杭州公司", "王五", "x"}},
        {"t|q|Hangzhou Co|p|x", {"t", "q", "Hangzhou", "Co", "p", "x"}},
        {"t|q|\"Hangzhou Co\"|p|x", {"t", "q", "Hangzhou Co", "p", "x"}},
        {"  t | |c|p|", {"t", "", "c", "p", ""}},
        {"t||c|p|x", {"t", "", "c", "p", "x"}},
        {"a\r\nb", {"a", "b"}},
        {"", {}},
        // A NUL ends the reply, wherever it stands.
        {std::string("t|q|c\0|p|x", 11), {"t", "q", "c"}},
        {std::string("t|\"q\0\"|c|p|x", 13), {"t", "q"}},
        {std::string("\0t|q|c|p|x", 11), {}},
        {std::string("t|q|c|p|x\0", 11), {"t", "q", "c", "p", "x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitContactReply(c.reply), c.fields) << c.reply;
}

// The reply shapes include an unterminated quote and a lone quote between separators. The size
// bound, for example at most 2 fields for a 1-byte reply, fails if a split keeps emitting fields
// without consuming bytes.
TEST(ContactReply, SplittingAlwaysMovesOn) {
    // Every byte value, alone and around separators and quotes: each split ends, with at most one field
    // per byte and one more.
    for (int c = 0; c < 256; ++c) {
        // Values from 128 to 255 become negative `char`s where `char` is signed, which exercises
        // the high-byte paths.
        const std::string one(1, static_cast<char>(c));
        for (const std::string& reply : {one, one + "|" + one, "\"" + one, one + one + "|\"|" + one})
            EXPECT_LE(SplitContactReply(reply).size(), reply.size() + 1) << c;
    }
}

// The reply's bytes in a legacy character set: 東, 億 and 瑋 in GBK, 會 and 尚 in Big5 end in 0x7C, the
// byte of "|".
std::string encoded(const char* charset, const std::string& utf8) {
    // The encoder is looked up by charset name. The UTF-8 text goes through a QString to get the
    // legacy bytes.
    QStringEncoder encoder(charset);
    const QByteArray bytes = encoder.encode(QString::fromStdString(utf8));
    return bytes.toStdString();
}

TEST(InfoPages, RepliesAreReadByTheirCharacterSetBeforeTheyAreSplit) {
    test::EnsureServiceApplication();
    test::FixtureMarketplace server;
    struct Case {
        const char* path;
        std::string body;
        const char* contentType;
        const char* company;
    } cases[] = {
        {"/gbk-declared", encoded("GBK", "0571-1|123|東億貿易|王瑋|x"), "text/plain; charset=gbk",
         "東億貿易"},
        // Undeclared and not UTF-8: the client's code page.
        {"/gbk-undeclared", encoded("GBK", "0571-1|123|東億貿易|王瑋|x"), "text/plain", "東億貿易"},
        {"/big5", encoded("Big5", "0571-1|123|會尚公司|王瑋|x"), "text/plain; charset=Big5", "會尚公司"},
        {"/utf8", "0571-1|123|東億貿易|王瑋|x", "text/plain", "東億貿易"},
    };
    for (const auto& c : cases) {
        // The legacy bytes hold more 0x7C than the reply has separators.
        if (std::string_view(c.path) != "/utf8") {
            // A GBK or Big5 body with more than 4 "|" bytes would split into extra fields if it
            // were cut before decoding. This assertion confirms that the fixture really sets that
            // trap.
            ASSERT_GT(std::count(c.body.begin(), c.body.end(), '|'), 4) << c.path;
        }
        server.SetPage(c.path, test::FixtureReply{200, c.body, c.contentType});
        QObject owner;
        std::string text;
        bool replied = false;
        const auto fetch = FetchInfoPage(&owner, server.base() + c.path, [&](const std::string& body) {
            text = body;
            replied = true;
        });
        // Runs the event loop until the fetch callback has fired, and fails the case if it never
        // does.
        ASSERT_TRUE(test::PumpUntil([&] { return replied; })) << c.path;
        ContactInfo info;
        ASSERT_TRUE(ReadContactReply(text, info)) << c.path;
        EXPECT_EQ(info.company, c.company) << c.path;
        EXPECT_EQ(info.person, "王瑋") << c.path;
        EXPECT_EQ(info.tel, "0571-1") << c.path;
    }
}

// Four fields are refused. Five are accepted even when the fifth is empty, and none of the checked
// members takes the fifth field.
TEST(ContactReply, NeedsFiveFields) {
    ContactInfo info;
    EXPECT_FALSE(ReadContactReply("t|q|c|p", info));
    ASSERT_TRUE(ReadContactReply("t|q|c|p|", info));
    EXPECT_EQ(info.tel, "t");
    EXPECT_EQ(info.qq, "q");
    EXPECT_EQ(info.company, "c");
    EXPECT_EQ(info.person, "p");
}

// An empty base URL makes every page address empty. The contact, description and popup pages use
// the chosen base, while the suggestions page uses the first server in ServiceServers. The user
// name is inserted unescaped ("p 1"), and `rfind(prefix, 0) == 0` is a prefix test.
TEST(InfoPages, AddressesFollowTheServiceSettings) {
    test::TempAppDir dir;
    SetServiceBaseUrl("");
    EXPECT_EQ(ContactPageUrl("p1"), "");
    EXPECT_EQ(SuggestionsPageUrl("p1"), "");
    SetServiceBaseUrl("http://chosen:81/");
    WriteSetting(setting::ServiceServers, "http://first/, http://chosen:81/");
    EXPECT_EQ(ContactPageUrl("p 1"), "http://chosen:81/http.aspx?action=contact&user=p 1");
    EXPECT_EQ(DescriptionPageUrl(), "http://chosen:81/http.aspx?action=des&t=12");
    EXPECT_EQ(PopupPageUrl(), "http://chosen:81/pop.aspx?ver=1.0&t=13");
    EXPECT_EQ(SuggestionsPageUrl("p1").rfind("http://first/http.aspx?action=Opinion&u=", 0), 0u);
    SetServiceBaseUrl("");
}

// The 11 bytes are zero-padded to 16, which is two 8-byte DES blocks, and 16 bytes give 32 hex
// digits.
TEST(InfoPages, SuggestionTokenIsUpperHexOfTheZeroPaddedText) {
    const std::string token = SuggestionToken("agent", 7);
    ASSERT_EQ(token.size(), 32u); // "1.0|agent|7" is 11 bytes: two blocks
    EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    std::string bytes;
    // Turns each pair of hex digits back into one byte, so the token can be deciphered.
    for (size_t i = 0; i < token.size(); i += 2)
        bytes += static_cast<char>(std::stoi(token.substr(i, 2), nullptr, 16));
    const DesKey key{'k', 'v', '7', 'o', '2', 's', 'g', 't'};
    // The `false` argument deciphers, and the result must be the text followed by its five padding
    // zeros.
    EXPECT_EQ(DesEcb(bytes, key, false), std::string("1.0|agent|7\0\0\0\0\0", 16));
}

} // namespace
} // namespace kavo
