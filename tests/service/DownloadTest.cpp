/*
 * Tests the download and update path. It covers ProgressPercent's rounding and TDownIdHttp
 * fetching from a local FixtureService and checking scheme, size, CRC, SHA-256 and signature
 * before keeping or unpacking a file. It also covers TAutoUpdate fetching a client package and
 * then an updater package. The Download helper starts a job and pumps events until its completion
 * callback stores a status; meanwhile it collects the percentages posted as MSG_UPDATE with w
 * equal to 2. Status 2 means the file was kept. Status -1 means it arrived but failed a check and
 * was deleted, and 0 means it was not fetched whole or could not be unpacked.
 */
#include "FixtureService.h"
#include "ServiceHarness.h"
#include "TempAppDir.h"
#include "common/Global.h"
#include "service/ArchiveInstall.h"
#include "service/AutoUpdate.h"
#include "service/DownIdHttp.h"
#include "service/PackageFiles.h"
#include "service/PackageSignature.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <zlib.h>

namespace fs = std::filesystem;

namespace kavo {
namespace {

using test::FixtureService;

// Percent is done*100/total rounded to the nearest whole number, with halves going to the even
// neighbour. So 25/1000 is 2.5 and gives 2, 35/1000 is 3.5 and gives 4, and 45/1000 is 4.5 and
// gives 4. 999/1000 rounds up to 100, and a total of 0 gives 0 instead of a division.
TEST(ProgressPercent, PostsWholePercentsWithHalvesToEven) {
    struct Case {
        std::int64_t done, total;
        int percent;
    } cases[] = {{25, 1000, 2}, {35, 1000, 4},    {45, 1000, 4},   {0, 1000, 0}, {1000, 1000, 100},
                 {1, 3, 33},    {2, 3, 67},       {1, 200, 0},     {3, 200, 2},  {5, 200, 2},
                 {7, 200, 4},   {999, 1000, 100}, {994, 1000, 99}, {5, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

// zlib's CRC-32 of the bytes, started from crc32's own initial value.
std::uint32_t crcOf(const std::string& bytes) {
    return static_cast<std::uint32_t>(crc32(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Runs one download to its end; the progress messages it posts are collected.
struct Download {
    // Building a Download makes sure the service application exists; that is why the TAutoUpdate
    // test creates one.
    Download() { test::EnsureServiceApplication(); }
    QObject owner;
    std::mutex mutex;
    std::vector<MsgParam> progress;
    MessageReceiver receiver{[this](int msg, MsgParam w, MsgParam l) -> MsgParam {
        std::lock_guard lock(mutex);
        // Only MSG_UPDATE with w equal to 2 is progress, and its l is the percentage; the lock
        // guards progress while the receiver appends to it.
        if (msg == MSG_UPDATE && w == 2)
            progress.push_back(l);
        return 0;
    }};
    int run(DownloadJob job) {
        // No download ends with status 100, so this value marks the job as still running until the
        // completion callback stores iStat.
        int stat = 100;
        TDownIdHttp::Create(&owner, &receiver, std::move(job),
                            [&](TDownIdHttp& t) { stat = static_cast<int>(t.iStat()); });
        EXPECT_TRUE(test::PumpUntil([&] { return stat != 100; }));
        // Pumps 20 ms more so that progress messages still queued when the job finished reach the
        // receiver before progress is checked.
        test::PumpUntil([] { return false; }, std::chrono::milliseconds(20)); // queued progress
        return stat;
    }
};

TEST(TDownIdHttp, ChecksTheSchemeTheChecksumsAndTheSignature) {
    test::TempAppDir dir;
    FixtureService service;
    const std::string package(200000, 'z');
    std::string flipped = package;
    // One byte is changed, so flipped.zip fails a signature made over package.
    flipped[1000] = 'y';
    service.Put("/p/client.zip", package);
    service.Put("/p/flipped.zip", flipped);
    const std::string url = service.base("p") + "client.zip";
    const std::string sig = test::SignBytes(package);
    GeneratePackageKeyPair(dir.file("other.pem"), dir.file("other.pub.pem"));
    const std::string otherSig = test::SignBytes(package, dir.file("other.pem"));
    // sha256 of the package, worked out apart from kavo.
    const std::string kPackageSha256 = "806c53b3aab21811d00bd0c0d9e33726fdd7c08de88df0d98252f69a4f120a74";
    // The same digest in upper case, to show that Sha256 is compared without regard to case.
    std::string kPackageSha256Upper = kPackageSha256;
    std::transform(kPackageSha256Upper.begin(), kPackageSha256Upper.end(), kPackageSha256Upper.begin(),
                   [](unsigned char ch) { return std::toupper(ch); });
    std::string upper = url;
    upper.replace(0, 7, "HTTP://");
    // As the passing cases show, a crc of 0, an empty sha and an announced size of 0 each skip
    // that check. A nonzero announced size must equal the length: 200000 passes, while 199999
    // gives status 0.
    struct Case {
        std::string url;
        std::uint32_t crc;
        std::string sha, sig;
        std::int64_t announced;
        int stat;
    } cases[] = {
        {url, 0, "", sig, 0, 2},
        {upper, crcOf(package), "", sig, 0, 2},
        {url, 0, kPackageSha256, sig, 200000, 2},
        {url, 0, kPackageSha256Upper, sig, 0, 2},
        // Refused: the file is not kept.
        {url, crcOf(package) ^ 1, "", sig, 0, -1},
        {url, crcOf(package), std::string(64, '0'), sig, 0, -1},
        {url, crcOf(package), "", "", 0, -1},
        {url, crcOf(package), "", otherSig, 0, -1},
        {service.base("p") + "flipped.zip", 0, "", sig, 0, -1},
        // Not fetched or not whole.
        {url, 0, "", sig, 199999, 0},
        {"https" + url.substr(4), 0, "", sig, 0, 0}, // no TLS on this server
        {"ftp://127.0.0.1/x.zip", 0, "", sig, 0, 0},
        {"file:///etc/passwd", 0, "", sig, 0, 0},
        {service.base("p") + "missing.zip", 0, "", sig, 0, 0},
    };
    for (const auto& c : cases) {
        // Every case uses the same save path, so the previous case's file is removed first; the
        // exists check then shows whether this case kept one.
        fs::remove(dir.file("update.zip"));
        Download download;
        DownloadJob job;
        job.strurl = c.url;
        job.SavePath = dir.file("update.zip");
        job.CrcCode = c.crc;
        job.Sha256 = c.sha;
        job.Signature = c.sig;
        job.MaxBytes = c.announced;
        EXPECT_EQ(download.run(job), c.stat) << c.url << " " << c.sig;
        EXPECT_EQ(fs::exists(dir.file("update.zip")), c.stat == 2) << c.url << " " << c.sig;
        if (c.stat == 2) {
            EXPECT_EQ(test::ReadFileBytes(dir.file("update.zip")), package);
            ASSERT_FALSE(download.progress.empty());
            EXPECT_EQ(download.progress.back(), 100);
            // Progress must end at 100 and never go down.
            EXPECT_TRUE(std::is_sorted(download.progress.begin(), download.progress.end()));
        }
    }
}

TEST(TDownIdHttp, UnpacksIntoItsFolderAndDeletesTheArchive) {
    test::TempAppDir dir;
    FixtureService service;
    // Made without Unix modes: the updater still comes out runnable.
    const std::string zip = test::MakeZip({{"update", "new updater"}, {"docs/readme.txt", "hello"}}, false);
    service.Put("/p/up.zip", zip);
    test::WriteFileBytes(dir.file("update"), "old updater");
    Download download;
    DownloadJob job;
    job.strurl = service.base("p") + "up.zip";
    job.SavePath = dir.file("up.zip");
    job.Signature = test::SignBytes(zip);
    // With bUnZip 2 the archive is unpacked into the folder of SavePath, overwriting the old
    // updater there, and then deleted.
    job.bUnZip = 2;
    EXPECT_EQ(download.run(job), 2);
    EXPECT_EQ(test::ReadFileBytes(dir.file("update")), "new updater");
    // The archive carries no modes, yet update comes out 0755 and the readme 0644.
    EXPECT_EQ(fs::status(dir.file("update")).permissions() & fs::perms::mask, static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(dir.file("docs/readme.txt")).permissions() & fs::perms::mask,
              static_cast<fs::perms>(0644));
    EXPECT_EQ(test::ReadFileBytes(dir.file("docs/readme.txt")), "hello");
    EXPECT_FALSE(fs::exists(dir.file("up.zip")));
}

TEST(TDownIdHttp, RefusesArchivesThatReachOutsideTheFolder) {
    test::TempAppDir dir;
    fs::create_directories(dir.file("app"));
    FixtureService service;
    // Each archive pairs a harmless entry with one that would land outside app. The four are a
    // leading "..", a ".." that climbs past the root after a subfolder, an absolute path, and a
    // ".." separated by a backslash.
    const std::vector<std::vector<std::pair<std::string, std::string>>> archives{
        {{"good.txt", "g"}, {"../escaped.txt", "x"}},
        {{"good.txt", "g"}, {"sub/../../escaped.txt", "x"}},
        {{"good.txt", "g"}, {dir.file("escaped.txt"), "x"}},
        {{"good.txt", "g"}, {"..\\escaped.txt", "x"}},
    };
    for (const auto& entries : archives) {
        const std::string zip = test::MakeZip(entries);
        service.Put("/p/bad.zip", zip);
        Download download;
        DownloadJob job;
        job.strurl = service.base("p") + "bad.zip";
        job.SavePath = dir.file("app/bad.zip");
        job.Signature = test::SignBytes(zip);
        job.bUnZip = 2;
        // The package is fetched and its signature is good, yet unpacking is refused, so the job
        // ends with status 0.
        EXPECT_EQ(download.run(job), 0) << entries[1].first;
        EXPECT_FALSE(fs::exists(dir.file("escaped.txt")));
        EXPECT_FALSE(fs::exists(dir.file("app/good.txt"))); // nothing written at all
        EXPECT_TRUE(fs::exists(dir.file("app/bad.zip")));   // the archive is kept
    }
    // Inside after all: a ".." that stays in the folder is fine.
    test::WriteFileBytes(dir.file("ok.zip"), test::MakeZip({{"a/../b.txt", "b"}}));
    // a/../b.txt resolves to b.txt inside app, so InstallArchive accepts it.
    EXPECT_TRUE(InstallArchive(dir.file("ok.zip"), dir.file("app"), {}));
    EXPECT_EQ(test::ReadFileBytes(dir.file("app/b.txt")), "b");
}

TEST(TDownIdHttp, CorruptArchiveFailsAndStays) {
    test::TempAppDir dir;
    FixtureService service;
    std::string zip = test::MakeZip({{"file.bin", std::string(5000, 'q')}});
    zip[60] = static_cast<char>(zip[60] ^ 0x55); // inside the compressed data
    service.Put("/p/c.zip", zip);
    service.Put("/p/notzip.zip", "plain text");
    const std::map<std::string, std::string> signatures{{"c.zip", test::SignBytes(zip)},
                                                        {"notzip.zip", test::SignBytes("plain text")}};
    // Each file is signed exactly as served, so both pass the signature check and the failure
    // comes from unpacking. The result is status 0, with the archive kept and no file.bin written.
    for (const char* name : {"c.zip", "notzip.zip"}) {
        Download download;
        DownloadJob job;
        job.strurl = service.base("p") + name;
        job.SavePath = dir.file(name);
        job.Signature = signatures.at(name);
        job.bUnZip = 2;
        EXPECT_EQ(download.run(job), 0) << name;
        EXPECT_TRUE(fs::exists(dir.file(name)));
        EXPECT_FALSE(fs::exists(dir.file("file.bin")));
    }
}

TEST(TAutoUpdate, ReportsAFailedClientPackageAndStops) {
    test::TempAppDir dir;
    FixtureService service;
    service.Put("/p/client.zip", "package");
    struct Case {
        std::string url;
        std::uint32_t crc;
        MsgParam expected;
    } cases[] = {{service.base("p") + "client.zip", 1, -1}, {service.base("p") + "gone.zip", 0, 0}};
    for (const auto& c : cases) {
        Download window; // only its receiver is used
        std::vector<MsgParam> codes;
        MessageReceiver receiver([&](int, MsgParam w, MsgParam) -> MsgParam {
            if (w != 2)
                codes.push_back(w);
            return 0;
        });
        auto info = std::make_unique<TUpDateInfo>();
        // Both the client and the updater package are requested. In the first case both point at
        // client.zip, so a second fetch of that path would show the updater package was tried.
        info->isplayer = true;
        info->PlayerUrl = c.url;
        info->Playercrc = c.crc;
        info->Playersig = test::SignBytes("package");
        info->isupdate = true;
        info->UpdateUrl = service.base("p") + "client.zip";
        TAutoUpdate update(&receiver, std::move(info));
        update.StartWork();
        ASSERT_TRUE(test::PumpUntil([&] { return !codes.empty(); }));
        test::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(codes, std::vector<MsgParam>{c.expected});
        // The updater package (also client.zip here) is never fetched after a failure.
        EXPECT_EQ(service.Count("/p/client.zip"), 1u);
    }
}

// The installed updater stays until its replacement has arrived and passed its checks; the hand-over
// comes either way.
TEST(TAutoUpdate, HandsOverEvenWhenTheUpdaterPackageFails) {
    test::TempAppDir dir;
    FixtureService service;
    service.Put("/p/client.zip", "package");
    const std::string updater = test::MakeZip({{"update", "new updater"}});
    service.Put("/p/up.zip", updater);
    test::EnsureServiceApplication();
    struct Case {
        std::string url, sig, installed;
    } cases[] = {
        {service.base("p") + "missing-updater.zip", test::SignBytes(updater), "old updater"},
        {service.base("p") + "up.zip", "", "old updater"},
        {service.base("p") + "up.zip", test::SignBytes(updater), "new updater"},
    };
    for (const auto& c : cases) {
        // Each case starts from the old updater, so c.installed shows whether the new one was
        // unpacked over it.
        test::WriteFileBytes(dir.file("update"), "old updater");
        std::vector<MsgParam> codes;
        MessageReceiver receiver([&](int, MsgParam w, MsgParam) -> MsgParam {
            if (w != 2)
                codes.push_back(w);
            return 0;
        });
        auto info = std::make_unique<TUpDateInfo>();
        info->isplayer = true;
        info->PlayerUrl = service.base("p") + "client.zip";
        info->Playersig = test::SignBytes("package");
        info->isupdate = true;
        info->UpdateUrl = c.url;
        info->Updatesig = c.sig;
        TAutoUpdate update(&receiver, std::move(info));
        update.StartWork();
        ASSERT_TRUE(test::PumpUntil([&] { return !codes.empty(); }));
        // Only code 5, the hand-over, is reported, whether the updater package is missing,
        // unsigned or good. Meanwhile the client package stays as update.zip.
        EXPECT_EQ(codes, std::vector<MsgParam>{5}) << c.url;
        EXPECT_EQ(test::ReadFileBytes(dir.file("update.zip")), "package");
        EXPECT_EQ(test::ReadFileBytes(dir.file("update")), c.installed) << c.url << " " << c.sig;
        // up.zip is gone in every case: deleted after unpacking, or never kept when it was missing
        // or refused.
        EXPECT_FALSE(fs::exists(dir.file("up.zip")));
    }
}

TEST(TAutoUpdate, RefusesAnUnsignedClientPackage) {
    test::TempAppDir dir;
    LogEnabled = true;
    FixtureService service;
    service.Put("/p/client.zip", "package");
    test::EnsureServiceApplication();
    std::vector<MsgParam> codes;
    MessageReceiver receiver([&](int, MsgParam w, MsgParam) -> MsgParam {
        if (w != 2)
            codes.push_back(w);
        return 0;
    });
    auto info = std::make_unique<TUpDateInfo>();
    // No Playersig is set, so the client package arrives unsigned and is refused with -1 instead
    // of being saved as update.zip.
    info->isplayer = true;
    info->PlayerUrl = service.base("p") + "client.zip";
    TAutoUpdate update(&receiver, std::move(info));
    update.StartWork();
    ASSERT_TRUE(test::PumpUntil([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<MsgParam>{-1});
    EXPECT_FALSE(fs::exists(dir.file("update.zip")));
    // -1 maps to the refused-package text and 0 to the general failure text.
    EXPECT_EQ(UpdateFailureText(codes.front()), kPackageRefusedText);
    EXPECT_EQ(UpdateFailureText(0), kUpdateFailedText);
    // With LogEnabled on, the reason for the refusal is written to the log file.
    EXPECT_NE(test::ReadFileBytes(LogFilePath()).find("package refused (the package carries no signature)"),
              std::string::npos);
    // Turned off again so that later tests do not write to the log.
    LogEnabled = false;
}

} // namespace
} // namespace kavo
