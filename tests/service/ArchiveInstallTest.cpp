/*
 * Tests InstallArchive, which unpacks a zip over a program folder. The Install fixture builds an
 * old install inside an otherwise empty parent and writes each archive beside it. After each
 * install it checks that only the folder and the archive remain. Successful installs are checked
 * for their contents and for the two modes the installer hands out. Refused archives (corrupt,
 * oversized, linking, escaping, duplicated or colliding) are compared with a snapshot taken
 * before, so a failed install must leave every file, mode and link exactly as it was.
 */
#include "service/ArchiveInstall.h"
#include "FixtureService.h"
#include "TempAppDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace kavo {
namespace {

using test::ZipEntry;

// Names handed to InstallArchive as programs. As the tests show, these come out with mode 0755
// whatever the archive says.
const std::vector<std::string> kPrograms{"kavo", "update", "kavo-cli"};

// Everything under a folder: files with their bytes and modes, links with their targets.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keyed by path relative to the folder, so two snapshots compare equal only if the same paths
    // exist with the same kind, mode, bytes and link targets.
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        // symlink_status reads a link itself rather than its target, and the mask keeps only the
        // permission bits, 0755 for example.
        const auto mode = static_cast<unsigned>(entry.symlink_status().permissions() & fs::perms::mask);
        if (entry.is_symlink())
            seen[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            seen[name] = "folder";
        else
            seen[name] = std::to_string(mode) + ":" + test::ReadFileBytes(entry.path().string());
    }
    return seen;
}

// Bytes that deflate hardly at all, so that a byte in the middle of an entry's data is easy to hit.
std::string noise(size_t size) {
    // A fixed seed gives the same bytes on every run. Each step is a 32-bit linear congruential
    // update, and the top byte of the state becomes the next output byte.
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

unsigned modeOf(const std::string& path) {
    return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask);
}

// A program folder "app" with an old install, inside a parent that holds nothing else.
struct Install : ::testing::Test {
    Install() {
        // The old install has two programs at 0755 and a readme at 0644 under docs, so the
        // snapshot comparison has both contents and modes in which to catch a change.
        fs::create_directories(app + "docs");
        test::WriteFileBytes(app + "kavo", "old client");
        test::WriteFileBytes(app + "update", "old updater");
        test::WriteFileBytes(app + "docs/readme.txt", "old readme");
        fs::permissions(app + "kavo", static_cast<fs::perms>(0755));
        fs::permissions(app + "update", static_cast<fs::perms>(0755));
        fs::permissions(app + "docs/readme.txt", static_cast<fs::perms>(0644));
    }
    bool install(const std::string& zip, std::string* error, const InstallLimits& limits = {}) {
        // Every case writes its archive to the same package.zip beside app, replacing the previous
        // case's.
        test::WriteFileBytes(dir.file("package.zip"), zip);
        return InstallArchive(dir.file("package.zip"), app, kPrograms, error, limits);
    }
    // Nothing but the program folder and the archive beside it: no staging folder left behind.
    void expectNoLeftovers() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"app", "package.zip"}));
        for (const auto& entry : fs::recursive_directory_iterator(app))
            EXPECT_EQ(entry.path().filename().string().find(".kavo-"), std::string::npos) << entry.path();
    }

    test::TempAppDir dir;
    // The trailing slash lets paths be built as app + name.
    std::string app = dir.file("app/");
};

TEST_F(Install, ReplacesEveryFileAndGivesOnlyTwoModes) {
    std::string error;
    // The third field is a Unix mode with the file type in its high bits: 0100000 for a regular
    // file, 040000 for a folder. The results show the rule. Programs always get 0755, any other
    // file with an execute bit gets 0755, and the rest get 0644. So 0104777 loses setuid and
    // 0100666 becomes 0644.
    ASSERT_TRUE(install(test::MakeZip({{"kavo", "new client", 0100777},
                                       {"update", "new updater", 0100600},
                                       {"docs/readme.txt", "new readme", 0104777}, // setuid and all
                                       {"docs/", "", 040755},
                                       {"tool.sh", "#!/bin/sh", 0100700},
                                       {"lib/data.bin", "data", 0100666}},
                                      true),
                        &error))
        << error;
    EXPECT_EQ(test::ReadFileBytes(app + "kavo"), "new client");
    EXPECT_EQ(test::ReadFileBytes(app + "update"), "new updater");
    EXPECT_EQ(test::ReadFileBytes(app + "docs/readme.txt"), "new readme");
    EXPECT_EQ(modeOf(app + "kavo"), 0755u);
    EXPECT_EQ(modeOf(app + "update"), 0755u);          // a program, whatever the archive says
    EXPECT_EQ(modeOf(app + "docs/readme.txt"), 0755u); // marked executable: no more than that
    EXPECT_EQ(modeOf(app + "tool.sh"), 0755u);
    EXPECT_EQ(modeOf(app + "lib/data.bin"), 0644u);
    expectNoLeftovers();
}

TEST_F(Install, AnArchiveWithoutUnixModesStillGivesRunnablePrograms) {
    std::string error;
    // With false, MakeZip stores no modes, so the three kPrograms names must get 0755 from the
    // list alone, while notes.txt gets 0644.
    ASSERT_TRUE(
        install(test::MakeZip({{"kavo", "c"}, {"update", "u"}, {"kavo-cli", "t"}, {"notes.txt", "n"}}, false),
                &error))
        << error;
    EXPECT_EQ(modeOf(app + "kavo"), 0755u);
    EXPECT_EQ(modeOf(app + "update"), 0755u);
    EXPECT_EQ(modeOf(app + "kavo-cli"), 0755u);
    EXPECT_EQ(modeOf(app + "notes.txt"), 0644u);
}

// Whatever goes wrong, the old install is there afterwards byte for byte, and nothing else.
TEST_F(Install, RefusedArchivesLeaveTheOldInstallWhole) {
    std::string corrupt = test::MakeZip({{"kavo", "new client"}, {"docs/readme.txt", noise(5000)}});
    const size_t second = corrupt.find("docs/readme.txt"); // its local header comes first
    // Because noise barely compresses, 2000 bytes past this entry's name still fall inside its
    // 5000 bytes of data. The first entry is sound, so the failure comes partway through the
    // install.
    corrupt[second + 2000] = static_cast<char>(corrupt[second + 2000] ^ 0x55);
    InstallLimits small;
    // With these limits, a single 1001-byte entry exceeds maxEntryBytes of 1000. Two 800-byte
    // entries each stay under that limit but total 1600, which is over maxTotalBytes of 1500.
    small.maxEntryBytes = 1000;
    small.maxTotalBytes = 1500;
    struct Case {
        const char* what;
        std::string zip;
        InstallLimits limits;
    } cases[] = {
        {"a corrupt later entry", corrupt, {}},
        {"an oversized entry", test::MakeZip({{"kavo", "c"}, {"big", std::string(1001, 'b')}}), small},
        {"too much in all", test::MakeZip({{"kavo", std::string(800, 'c')}, {"b", std::string(800, 'b')}}),
         small},
        {"a link entry",
         test::MakeZip({{"kavo", "c", 0100755}, {"update", "/etc/passwd", 0120777}}, true),
         {}},
        {"a climb out", test::MakeZip({{"kavo", "c"}, {"../outside", "x"}}), {}},
        {"a name twice", test::MakeZip({{"kavo", "c"}, {"kavo", "d"}}), {}},
        {"a file over a folder", test::MakeZip({{"kavo", "c"}, {"docs", "x"}}), {}},
        {"a staging name", test::MakeZip({{".kavo-staging-x/kavo", "c"}}), {}},
        {"not a zip", "plain text", {}},
    };
    const auto before = snapshot(app);
    for (const auto& c : cases) {
        std::string error;
        // Each refusal must come with an error message, leave the snapshot unchanged and leave no
        // staging folder behind.
        EXPECT_FALSE(install(c.zip, &error, c.limits)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(snapshot(app), before) << c.what << ": " << error;
        expectNoLeftovers();
    }
}

TEST_F(Install, ALinkInTheProgramFolderIsNeverFollowed) {
    const std::string outside = dir.file("outside.txt");
    test::WriteFileBytes(outside, "not ours");
    // kavo-cli starts as a link to a file outside the folder. The install must replace the link
    // with a regular file and leave the outside file alone.
    fs::create_symlink(outside, app + "kavo-cli");
    std::string error;
    ASSERT_TRUE(install(test::MakeZip({{"kavo-cli", "new tool"}}), &error)) << error;
    EXPECT_FALSE(fs::is_symlink(app + "kavo-cli"));
    EXPECT_EQ(test::ReadFileBytes(app + "kavo-cli"), "new tool");
    EXPECT_EQ(test::ReadFileBytes(outside), "not ours");

    // A linked folder on the way to a file: refused, nothing written through it or beside it.
    fs::create_directories(dir.file("elsewhere"));
    fs::create_directory_symlink(dir.file("elsewhere"), app + "plugins");
    const auto before = snapshot(app);
    EXPECT_FALSE(install(test::MakeZip({{"kavo", "c"}, {"plugins/p.so", "x"}}), &error));
    EXPECT_EQ(snapshot(app), before) << error;
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
    // Removing the outside file and folder leaves the parent as expectNoLeftovers requires,
    // holding only app and package.zip.
    fs::remove(outside);
    fs::remove_all(dir.file("elsewhere"));
    expectNoLeftovers();
}

} // namespace
} // namespace kavo
