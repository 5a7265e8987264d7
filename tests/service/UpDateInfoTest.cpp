/*
 * Checks the update decision chain. It covers version-string comparison, the numeric attribute
 * parsers, and InterpretServiceDocument reading a configuration document into UpInfo, which
 * DecideUpdate turns into a ConfigDecision. Documents are built as text, converted to GB18030 and
 * parsed with ReadXmlElements before they are interpreted. The updater's presence and embedded
 * version come from a file placed in a temporary app dir.
 */
#include "service/UpDateInfo.h"
#include "ServiceHarness.h"
#include "TempAppDir.h"
#include "common/Encoding.h"
#include "common/Global.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kavo {
namespace {

TEST(IsNewerVersion, ComparesPartByPartWithEqualPartCounts) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.0.0.3", "1.0.0.2", true},
        {"1.0.0.2", "1.0.0.3", false},
        {"1.0.0.2", "1.0.0.2", false},
        {"1.1", "1.0.0.2", false},
        {"2.0.0.0", "1.9.9.9", true},
        {"1.10.0.0", "1.9.0.0", true},
        {"1.0.x.5", "1.0.0.4", true},
        {"1.0.x.0", "1.0.1.0", false},
        {"", "", false},
        {"3", "2", true},
        {"1.0.", "1.0.0", false},
        {"1.2.", "1.1.9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// ClientVersionNumber falls back to 1.0 for anything but a plain decimal, so "1.0.1" gives 1.0.
// CrcAttribute keeps the low 32 bits: 4294967297 = 2^32 + 1 gives 1, and -1 gives 0xFFFFFFFF. It
// gives 0 for empty or non-digit text. SizeAttribute accepts only positive plain integers.
TEST(ServiceAttributes, ReadVersionNumbersAndCrcs) {
    EXPECT_EQ(ClientVersionNumber("1.1"), 1.1);
    EXPECT_EQ(ClientVersionNumber(""), 1.0);
    EXPECT_EQ(ClientVersionNumber("1.0.1"), 1.0);
    EXPECT_EQ(ClientVersionNumber("abc"), 1.0);
    EXPECT_EQ(CrcAttribute("3735928559"), 3735928559u);
    EXPECT_EQ(CrcAttribute("4294967297"), 1u); // low 32 bits
    EXPECT_EQ(CrcAttribute("-1"), 0xFFFFFFFFu);
    EXPECT_EQ(CrcAttribute(""), 0u);
    EXPECT_EQ(CrcAttribute("12ab"), 0u);
    EXPECT_EQ(SizeAttribute("123456"), 123456);
    for (const char* none : {"", "0", "-5", "12k", "1e6"})
        EXPECT_EQ(SizeAttribute(none), 0) << none;
}

// Parses the GB18030 bytes the way a downloaded document arrives and interprets the first
// top-level element; at() throws if the text yields no element.
ServiceDocument interpret(const std::string& xml, const std::string& updater) {
    const auto top = ReadXmlElements(ToGb18030(xml));
    return InterpretServiceDocument(top.at(0), updater);
}

TEST(ServiceDocumentReading, OffersAClientUpdateOnlyForANewerNumber) {
    test::TempAppDir dir;
    const std::string updater = dir.file("update");
    // An updater file exists for every case, so these cases vary only the qiye entry's attributes.
    test::WriteFileBytes(updater, "present, no version marker: 1.0.0.0");
    struct Case {
        const char* attributes;
        bool isplayer, isforce;
    } cases[] = {
        {"ver=\"1.0\" info=\"i\"", false, false}, {"ver=\"1.1\" info=\"i\" crc=\"77\"", true, false},
        {"ver=\"1.0.1\"", false, false},          {"info=\"i\"", false, false},
        {"ver=\"1.1\" force=\"1\"", true, true},  {"ver=\"1.1\" force=\"true\"", true, false},
        {"ver=\"1.1\" force=\"0\"", true, false},
    };
    // Only ver="1.1" is newer than the running client here, since "1.0.1" reads as 1.0. force must
    // be exactly "1" to force; "true" and "0" both give a plain update. The surrounding spaces of
    // the URL are trimmed.
    for (const auto& c : cases) {
        const auto doc = interpret(test::QiyeDocument(c.attributes, " http://h/p.zip "), updater);
        EXPECT_EQ(doc.UpInfo.isplayer, c.isplayer) << c.attributes;
        EXPECT_EQ(doc.UpInfo.isforce, c.isforce) << c.attributes;
        EXPECT_EQ(DecideUpdate(doc.UpInfo), !c.isplayer ? ConfigDecision::Configured
                                            : c.isforce ? ConfigDecision::ForcedUpdate
                                                        : ConfigDecision::Update);
        if (c.isplayer) {
            EXPECT_EQ(doc.UpInfo.PlayerUrl, "http://h/p.zip");
        }
    }
    // Attribute values are taken as given except sig, whose surrounding spaces are stripped. info
    // keeps its non-ASCII text through the GB18030 round trip.
    const auto doc =
        interpret(test::QiyeDocument(
                      "ver=\"1.1\" info=\"新\" crc=\"77\" sha256=\"AB\" sig=\" c2ln \" size=\"4096\"", "u"),
                  updater);
    EXPECT_EQ(doc.info, "新");
    EXPECT_EQ(doc.UpInfo.Playercrc, 77u);
    EXPECT_EQ(doc.UpInfo.Playersha256, "AB");
    EXPECT_EQ(doc.UpInfo.Playersig, "c2ln");
    EXPECT_EQ(doc.UpInfo.Playersize, 4096);
    // A document with no version element leaves info empty.
    EXPECT_EQ(interpret("<c><other/></c>", updater).info, "");
}

TEST(ServiceDocumentReading, ReplacesAMissingOrOutdatedUpdaterOnly) {
    test::TempAppDir dir;
    const std::string updater = dir.file("update");
    const std::string probe = std::string(KAVO_BIN_DIR) + "/selfupdate_probe_old"; // marker 1.0.0.1
    auto doc = [&](const std::string& ver) {
        return "<c><version><update ver=\"" + ver +
               "\" crc=\"5\" sig=\"c2ln\" size=\"99\">http://h/up.zip</update></version></c>";
    };
    // No updater installed: asked for whatever the version says.
    auto missing = interpret(doc("0.1"), updater);
    EXPECT_TRUE(missing.UpInfo.isupdate);
    EXPECT_EQ(missing.UpInfo.UpdateUrl, "http://h/up.zip");
    EXPECT_EQ(missing.UpInfo.Updatecrc, 5u);
    EXPECT_EQ(missing.UpInfo.Updatesig, "c2ln");
    EXPECT_EQ(missing.UpInfo.Updatesize, 99);

    // Not newer covers equal, older, a different part count ("1.1") and empty. The updater is
    // copied back each round and must still exist afterwards.
    for (const char* notNewer : {"1.0.0.1", "1.1", "1.0.0.0", ""}) {
        std::filesystem::copy_file(probe, updater, std::filesystem::copy_options::overwrite_existing);
        EXPECT_FALSE(interpret(doc(notNewer), updater).UpInfo.isupdate) << notNewer;
        EXPECT_TRUE(std::filesystem::exists(updater));
    }
    // An outdated one is asked for, and stays until its replacement has arrived.
    auto newer = interpret(doc("1.0.0.2"), updater);
    EXPECT_TRUE(newer.UpInfo.isupdate);
    EXPECT_EQ(GetFileVersionStr(updater), "1.0.0.1");
    EXPECT_FALSE(newer.UpInfo.isplayer);
    EXPECT_EQ(DecideUpdate(newer.UpInfo), ConfigDecision::Configured);
}

} // namespace
} // namespace kavo
