#include "FixtureService.h"
#include "RunProcess.h"
#include "TempAppDir.h"
#include "common/Encoding.h"
#include "common/Global.h"
#include "service/HandOver.h"
#include "service/PackageFiles.h"
#include "service/PackageSignature.h"
#include "service/Updater.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace kavo {
namespace {

using test::FixtureService;

const std::string kBin = KAVO_BIN_DIR;
const std::string kClient = "kavo-selfupdate-probe";

bool waitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the writer finish
    return true;
}

// A child of the test, started the way the updater finds it: /proc/PID/exe is `program` on return.
pid_t spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

bool running(pid_t child) {
    return waitpid(child, nullptr, WNOHANG) == 0;
}

void finish(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// A program of the same name as the client, elsewhere: the hand-over must leave it alone.
struct Decoy {
    Decoy() {
        std::string pattern = (fs::temp_directory_path() / "kavo-decoy-XXXXXX").string();
        folder = mkdtemp(pattern.data()) ? pattern : std::string();
        fs::copy_file("/bin/sleep", folder + "/" + kClient);
        pid = spawn(folder + "/" + kClient, {"120"});
    }
    ~Decoy() {
        finish(pid);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string folder;
    pid_t pid;
};

// The old probe client in a program folder of its own, with our updater beside it, and a service that
// offers the new probe build as a package signed the way the test says.
struct Release {
    enum class Signing { Good, None, OtherKey, FlippedByte };

    explicit Release(Signing signing) {
        fs::copy_file(kBin + "/selfupdate_probe_old", folder + kClient);
        fs::copy_file(kBin + "/update", folder + "update");
        const std::string package =
            test::MakeZip({{kClient, test::ReadFileBytes(kBin + "/selfupdate_probe_new")}}, {kClient});
        std::string served = package;
        std::string sig = test::SignBytes(package);
        if (signing == Signing::None)
            sig.clear();
        if (signing == Signing::OtherKey) {
            GeneratePackageKeyPair(folder + "other.pem", folder + "other.pub.pem");
            sig = test::SignBytes(package, folder + "other.pem");
        }
        if (signing == Signing::FlippedByte)
            served[served.size() / 2] = static_cast<char>(served[served.size() / 2] ^ 0x01);
        service.Put("/pkg/client.zip", served);
        service.PutCheck("s", "OK");
        // The document as the vendor makes it: attributes by hand, enciphered with kavo-cli.
        const std::string xml =
            "<?xml version=\"1.0\"?>\n<config>\n <version>\n  <qiye ver=\"1.1\" info=\"new\"" +
            (sig.empty() ? std::string() : " sig=\"" + sig + "\"") + ">" + service.base("pkg") +
            "client.zip</qiye>\n </version>\n</config>\n";
        test::WriteFileBytes(folder + "config.xml", xml);
        EXPECT_EQ(
            test::RunCli(folder, {"service", "encode-config", folder + "config.xml", folder + "config.txt"})
                .exitCode,
            0);
        service.PutConfig("s", test::ReadFileBytes(folder + "config.txt"));
        test::WriteFileBytes(folder + "kavo.cfg", "[service]\nservers=" + service.base("s") + "\n");
    }
    std::string log() const { return FromGb18030(test::ReadFileBytes(folder + "logs.txt")); }

    test::TempAppDir dir;
    const std::string folder = dir.path();
    FixtureService service;
};

// The whole road: the old client picks the server, reads a document made with kavo-cli's encoder,
// downloads the package and checks its signature, hands over and ends itself; our updater confirms,
// waits for exactly that process, installs the new build and starts it, which records the version it
// carries. A program of the same name in another folder runs all along and is left alone.
TEST(SelfUpdate, ASignedPackageInstallsAndStartsTheNewerClient) {
    Decoy decoy;
    Release release(Release::Signing::Good);
    const std::string& folder = release.folder;
    ASSERT_EQ(GetFileVersionStr(folder + kClient), "1.0.0.1");

    const auto old = test::RunProcess(folder + kClient, {});
    EXPECT_EQ(old.exitCode, 0) << "3 failed package, 4 no update, 6 no hand-over\n" << release.log();
    ASSERT_TRUE(waitForFile(folder + "ran.txt", std::chrono::seconds(20))) << release.log();
    EXPECT_EQ(test::ReadFileBytes(folder + "ran.txt"), "1.0.0.2");
    EXPECT_EQ(GetFileVersionStr(folder + kClient), "1.0.0.2");
    EXPECT_EQ(fs::status(folder + kClient).permissions() & fs::perms::mask, static_cast<fs::perms>(0755));
    EXPECT_EQ(test::ReadFileBytes(folder + "uplog.txt"), kClient + "\r\n");
    EXPECT_FALSE(fs::exists(folder + "update.zip"));
    const std::string log = release.log();
    EXPECT_NE(log.find("the updater runs; " + kClient + " ends for the update"), std::string::npos) << log;
    EXPECT_NE(log.find("update: update.zip installed"), std::string::npos) << log;
    EXPECT_NE(log.find("update: " + kClient + " started again"), std::string::npos) << log;
    EXPECT_TRUE(running(decoy.pid));
}

TEST(SelfUpdate, APackageThatFailsItsSignatureIsRefusedAndTheOldClientStays) {
    for (const auto signing :
         {Release::Signing::FlippedByte, Release::Signing::None, Release::Signing::OtherKey}) {
        Release release(signing);
        const std::string& folder = release.folder;
        const auto old = test::RunProcess(folder + kClient, {});
        EXPECT_EQ(old.exitCode, 3) << static_cast<int>(signing) << "\n" << release.log();
        EXPECT_EQ(GetFileVersionStr(folder + kClient), "1.0.0.1");
        EXPECT_FALSE(fs::exists(folder + "update.zip"));
        EXPECT_FALSE(fs::exists(folder + "uplog.txt")); // no hand-over was tried
        EXPECT_NE(release.log().find("package refused"), std::string::npos) << release.log();
    }
}

TEST(SelfUpdate, AnUpdaterThatCannotStartLeavesTheClientRunning) {
    Release release(Release::Signing::Good);
    const std::string& folder = release.folder;
    // As unpacked from an archive without Unix modes by an older install.
    fs::permissions(folder + "update", static_cast<fs::perms>(0644));
    const auto old = test::RunProcess(folder + kClient, {});
    EXPECT_EQ(old.exitCode, 6) << release.log();
    EXPECT_EQ(GetFileVersionStr(folder + kClient), "1.0.0.1");
    EXPECT_NE(release.log().find("did not take over (Permission denied); the program goes on"),
              std::string::npos)
        << release.log();
}

// --- The updater on its own, in this process. The "client" is a copy of sleep that the test runs; the
// package brings a script that records that it was started.

const UpdaterOptions kQuick{std::chrono::milliseconds(10000), std::chrono::milliseconds(2000),
                            std::chrono::milliseconds(10)};
const std::string kNewClient = "#!/bin/sh\necho started > \"$0.ran\"\n";

struct UpdaterRun : ::testing::Test {
    UpdaterRun() {
        test::WriteFileBytes(dir.file("uplog.txt"), kClient + "\r\n");
        fs::copy_file("/bin/sleep", dir.file(kClient));
        test::WriteFileBytes(dir.file("update.zip"), test::MakeZip({{kClient, kNewClient}}));
    }
    bool restarted() { return waitForFile(dir.file(kClient + ".ran"), std::chrono::seconds(10)); }

    test::TempAppDir dir;
};

TEST_F(UpdaterRun, WaitsForExactlyTheHandingOverClient) {
    Decoy decoy;
    const pid_t client = spawn(dir.file(kClient), {"120"});
    int confirm[2];
    ASSERT_EQ(pipe(confirm), 0);
    int code = -1;
    std::thread updater([&] { code = RunUpdater(dir.path(), {client, confirm[1]}, kQuick); });
    char answer[3] = {};
    ASSERT_EQ(read(confirm[0], answer, 3), 3);
    EXPECT_EQ(std::string(answer, 3), "ok\n");
    // Confirmed, and waiting: nothing is installed while the client runs.
    EXPECT_TRUE(fs::exists(dir.file("update.zip")));
    finish(client);
    updater.join();
    close(confirm[0]);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::ReadFileBytes(dir.file(kClient)), kNewClient);
    EXPECT_TRUE(restarted());
    EXPECT_TRUE(running(decoy.pid));
}

TEST_F(UpdaterRun, EndsAClientThatDoesNotEndInTime) {
    Decoy decoy;
    const pid_t client = spawn(dir.file(kClient), {"120"});
    UpdaterOptions options = kQuick;
    options.waitLimit = std::chrono::milliseconds(200);
    EXPECT_EQ(RunUpdater(dir.path(), {client, -1}, options), 0);
    int status = 0;
    ASSERT_EQ(waitpid(client, &status, 0), client);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(restarted());
    EXPECT_TRUE(running(decoy.pid));
}

TEST_F(UpdaterRun, StartsTheOldClientAgainWhenTheInstallFails) {
    test::WriteFileBytes(dir.file(kClient), kNewClient); // here: the old client
    fs::permissions(dir.file(kClient), static_cast<fs::perms>(0755));
    std::string noise(3000, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919u) >> 3 ^ i * 31u);
    std::string zip = test::MakeZip({{"readme", "r"}, {kClient, noise}});
    const size_t entry = zip.find(kClient);
    zip[entry + 1000] = static_cast<char>(zip[entry + 1000] ^ 0x55);
    test::WriteFileBytes(dir.file("update.zip"), zip);
    const pid_t gone = spawn("/bin/true", {});
    waitpid(gone, nullptr, 0);
    LogEnabled = true;
    EXPECT_EQ(RunUpdater(dir.path(), {gone, -1}, kQuick), 0);
    LogEnabled = false;
    EXPECT_TRUE(restarted());
    EXPECT_EQ(test::ReadFileBytes(dir.file(kClient)), kNewClient);
    EXPECT_FALSE(fs::exists(dir.file("readme")));
    EXPECT_TRUE(fs::exists(dir.file("update.zip")));
    EXPECT_NE(
        test::ReadFileBytes(dir.file("logs.txt")).find("update.zip not applied, the program stays as it was"),
        std::string::npos);
}

// Started the old way, without a hand-over process: only a client at this very path holds it up.
TEST_F(UpdaterRun, WithoutAHandOverItWaitsOnlyForTheClientAtItsPath) {
    Decoy decoy;
    const pid_t client = spawn(dir.file(kClient), {"120"});
    UpdaterOptions options = kQuick;
    options.waitLimit = std::chrono::milliseconds(200);
    EXPECT_EQ(RunUpdater(dir.path(), {}, options), 2);
    EXPECT_TRUE(fs::exists(dir.file("update.zip")));
    EXPECT_TRUE(running(client));
    finish(client);
    EXPECT_EQ(RunUpdater(dir.path(), {}, options), 0);
    EXPECT_TRUE(restarted());
    EXPECT_TRUE(running(decoy.pid));
}

TEST(Updater, LeavesEverythingAloneWithoutAClientName) {
    test::TempAppDir dir;
    test::WriteFileBytes(dir.file("update.zip"), test::MakeZip({{"x", "y"}}));
    for (const char* uplog : {"", "../evil\r\n", "sub/name\r\n"}) {
        test::WriteFileBytes(dir.file("uplog.txt"), uplog);
        int confirm[2];
        ASSERT_EQ(pipe(confirm), 0);
        EXPECT_EQ(RunUpdater(dir.path(), {1, confirm[1]}, kQuick), 1);
        close(confirm[1]);
        char answer[3] = {};
        EXPECT_EQ(read(confirm[0], answer, 3), 0) << "no confirmation: the client stays";
        close(confirm[0]);
    }
    EXPECT_TRUE(fs::exists(dir.file("update.zip")));
    EXPECT_FALSE(fs::exists(dir.file("x")));
}

TEST(Updater, ReadsItsCommandLine) {
    struct Case {
        std::vector<const char*> argv;
        pid_t pid;
        int fd;
    } cases[] = {
        {{"update"}, 0, -1},
        {{"update", "--handover", "1234", "--confirm-fd", "3"}, 1234, 3},
        {{"update", "--confirm-fd", "7", "--handover", "99"}, 99, 7},
        {{"update", "--handover", "-5", "--handover", "12x", "--confirm-fd"}, 0, -1},
        {{"update", "stray", "--handover", "8"}, 8, -1},
    };
    for (const auto& c : cases) {
        const auto arguments = ParseUpdaterArguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(arguments.handover, c.pid);
        EXPECT_EQ(arguments.confirmFd, c.fd);
    }
}

} // namespace
} // namespace kavo
