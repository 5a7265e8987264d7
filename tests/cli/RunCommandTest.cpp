// kavo-cli url and run against the fixture marketplace, as a user would call them.
#include "FixtureMarketplace.h"
#include "TempAppDir.h"
#include "common/Settings.h"
#include "store/DataManager.h"
#include "store/TaskList.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kavo;
using namespace kavo::test;
using namespace std::chrono_literals;

namespace {

// Exit status and captured output of one child run; exitCode stays -1 when the child did not exit
// normally.
struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

// Runs kavo-cli with the program folder `dir`; `whileRunning` gets the child's pid.
Outcome runCli(const std::string& dir, std::vector<std::string> words,
               const std::function<void(pid_t)>& whileRunning = nullptr) {
    // The counter gives every call its own pair of capture files inside the folder, so runs within
    // one test never overwrite each other's output.
    static int calls = 0;
    const std::string stem = dir + "cli-" + std::to_string(++calls);
    const std::string outFile = stem + ".out", errFile = stem + ".err";
    pid_t pid = ::fork();
    // In the child, standard output and error are redirected to the capture files before exec, so
    // the parent can read them whole after waitpid.
    if (pid == 0) {
        int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        std::string exe = std::string(KAVO_BIN_DIR) + "/kavo-cli";
        // --dir goes ahead of the caller's words so every run uses the test's program folder.
        words.insert(words.begin(), {exe, "--dir", dir});
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    // whileRunning runs in the parent before waitpid, so it can signal or release the child
    // mid-run; runCli returns only after the child has ended.
    if (whileRunning)
        whileRunning(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome outcome;
    // A child ended by a signal reports -1.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadFileBytes(outFile);
    outcome.err = ReadFileBytes(errFile);
    return outcome;
}

class RunCommand : public ::testing::Test {
protected:
    // Points the settings at the fixture marketplace and creates one task through the store
    // directly; id keeps its ID as text for the command lines. Members are built in declaration
    // order, so dir exists before market.
    void SetUp() override {
        market.ConfigureHosts();
        TDataManager data("user.db", 0);
        TTaskList tasks(data);
        TTaskInfo task;
        task.taskname = "五金";
        task.taskcount = 10000;
        task.GetParam.biztype = "0";
        tasks.AddTask(task);
        id = std::to_string(task.ID);
    }
    TempAppDir dir;
    FixtureMarketplace market;
    std::string id;
};

TEST_F(RunCommand, UrlPrintsTheSearchAddressOfAPage) {
    Outcome url = runCli(dir.path(), {"url", id, "--page", "3"});
    EXPECT_EQ(url.exitCode, 0);
    EXPECT_EQ(
        url.out,
        market.base() +
            "/gongsi/offer_search.html?keywords=%CE%E5%BD%F0&page_Size=30&n=y&showStyle=noimg&"
            "beginPage=3&offset=4&province=&city=&categoryId=&biztype=0&annualRevenue=&employeescount=&\n");
    // Without --page the address carries beginPage=0.
    EXPECT_NE(runCli(dir.path(), {"url", id}).out.find("beginPage=0&"), std::string::npos);
}

TEST_F(RunCommand, RunHarvestsToTheEndAndSummarises) {
    // One page of listings: the run ends when the results run out, after 30 companies.
    market.SetPageCount(1);
    Outcome run = runCli(dir.path(), {"run", id});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("listed 30 = stored 30 + known 0 + not storable 0 + pending 0;"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("results exhausted"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", concurrency 4/4;"), std::string::npos) << run.out;
}

TEST_F(RunCommand, RunRefusesWithoutTheHosts) {
    // With an empty desktop host the run must fail with status 1 before sending any request.
    WriteSetting(setting::HostsDesktop, "");
    EXPECT_EQ(runCli(dir.path(), {"run", id}).exitCode, 1);
    EXPECT_TRUE(market.Requests().empty());
}

TEST_F(RunCommand, FirstCtrlCStopsAfterTheCompanyInHandSecondAborts) {
    // HoldPath stalls the fixture's reply for that path and WaitHeld returns once such a request
    // is waiting. The first SIGINT asks the run to stop; the company in hand still completes after
    // Release, so three are stored and the exit is 0.
    market.SetPageCount(1);
    WriteSetting(setting::NetworkConcurrency, "1"); // one company in hand: the counts below are exact
    market.HoldPath("/www.fixture/100002.html");
    Outcome stopped = runCli(dir.path(), {"run", id}, [&](pid_t pid) {
        ASSERT_TRUE(market.WaitHeld(10s));
        ::kill(pid, SIGINT);
        std::this_thread::sleep_for(200ms);
        market.Release();
    });
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_NE(stopped.out.find("listed 3 = stored 3 + known 0"), std::string::npos) << stopped.out;
    EXPECT_NE(stopped.out.find("(stopped)"), std::string::npos) << stopped.out;

    // Same task again: the three stored before now count as known. Two SIGINTs abort with 130, and
    // Release comes only after the child has exited, so the held company never completes.
    market.HoldPath("/member/100005.html");
    Outcome aborted = runCli(dir.path(), {"run", id}, [&](pid_t pid) {
        ASSERT_TRUE(market.WaitHeld(10s));
        ::kill(pid, SIGINT);
        std::this_thread::sleep_for(100ms);
        ::kill(pid, SIGINT);
    });
    market.Release();
    EXPECT_EQ(aborted.exitCode, 130);
    // 100003 and 100004 stored; 100005 was in hand when the abort came and is not.
    EXPECT_NE(aborted.out.find("listed 5 = stored 2 + known 3 + not storable 0 + pending 0"),
              std::string::npos)
        << aborted.out;
    EXPECT_NE(aborted.out.find("collected 5/"), std::string::npos) << aborted.out;
}

TEST_F(RunCommand, RunEndsWithStatus3AndTheReasonWhenTheMarketplaceIsOutOfReach) {
    // No marketplace answers at this address; with NetworkRetries at 1 the run reports the network
    // error with the failing address and exits 3, having listed nothing.
    WriteSetting(setting::HostsDesktop, "http://127.0.0.1:1");
    WriteSetting(setting::NetworkRetries, "1");
    Outcome run = runCli(dir.path(), {"run", id});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.out.find("(network error: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("http://127.0.0.1:1/gongsi/offer_search.html"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("listed 0 = stored 0 + known 0 + not storable 0 + pending 0"), std::string::npos)
        << run.out;
}

TEST_F(RunCommand, RunOwingCompaniesEndsWithStatus3AndTheNextRunPaysThem) {
    market.SetPageCount(1);
    WriteSetting(setting::NetworkRetries, "1");
    // The member page of 100003 answers 500 once, with NetworkRetries at 1, so that company is
    // owed: it goes on the pending list and the run exits 3 even though the results were
    // exhausted.
    market.FailAttempts("/member/100003.html", {FixtureFault::Status500});
    Outcome first = runCli(dir.path(), {"run", id});
    EXPECT_EQ(first.exitCode, 3);
    EXPECT_NE(first.out.find("listed 30 = stored 29 + known 0 + not storable 0 + pending 1;"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("1 on the pending list"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("(results exhausted)"), std::string::npos) << first.out;

    // The next run takes up the one pending company; collected 30 is the total over both runs.
    Outcome second = runCli(dir.path(), {"run", id});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(second.out.find("listed 1 = stored 1 + known 0 + not storable 0 + pending 0;"),
              std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("0 on the pending list; collected 30/"), std::string::npos) << second.out;
}

TEST_F(RunCommand, ASecondRunOfTheSameTaskRefusesToStart) {
    market.SetPageCount(1);
    // While the first run holds a company, a second run of the same task is started from inside
    // whileRunning and must refuse with status 1; the first is then stopped by one SIGINT and
    // released, and ends with 0.
    market.HoldPath("/www.fixture/100002.html");
    Outcome second;
    Outcome first = runCli(dir.path(), {"run", id}, [&](pid_t pid) {
        ASSERT_TRUE(market.WaitHeld(10s));
        second = runCli(dir.path(), {"run", id});
        ::kill(pid, SIGINT);
        market.Release();
    });
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("正在另一个窗口或 kavo-cli 中运行"), std::string::npos) << second.err;
    EXPECT_EQ(first.exitCode, 0);
}

} // namespace
