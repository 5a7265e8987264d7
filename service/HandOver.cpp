/*
 * Starts the updater as a detached child and ends this client only once the updater has shown that
 * it runs. HandOverToUpdater writes the up-log first. StartConfirmed then spawns the updater in
 * its own session, with the write end of a pipe placed on kConfirmFd. awaitConfirmation reads the
 * read end until it gets "ok", reaches end of file or passes the deadline. A child that did not
 * confirm is reaped, or killed and then reaped if it still runs, so no unconfirmed updater is left
 * running.
 */
#include "service/HandOver.h"

#include "common/Encoding.h"
#include "common/Global.h"
#include "service/ServiceServers.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavo {
namespace {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Turns a waitpid status into the reason text; for example, a child that called exit(2) gives "it
// ended with code 2".
std::string exitText(int status) {
    if (WIFEXITED(status))
        return "it ended with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "it ended by signal " + std::to_string(WTERMSIG(status));
    return "it ended";
}

enum class Answer { Confirmed, Closed, Silent };

// Reads the confirmation: "ok", the pipe closed without it, or nothing in time.
Answer awaitConfirmation(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string got;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is recomputed on each pass, so EINTR retries and partial reads never
        // stretch the total wait past the deadline.
        if (left.count() <= 0)
            return Answer::Silent;
        pollfd ready{fd, POLLIN, 0};
        const int rc = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return Answer::Silent;
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file means every write end is closed; the parent's copy is already closed by
        // then.
        if (n <= 0)
            return Answer::Closed;
        got.append(buffer, static_cast<size_t>(n));
        // Bytes build up across reads, so "o" followed by "k" still confirms. Two bytes that do
        // not start with "ok", such as "no", count as Closed without waiting for more.
        if (got.rfind("ok", 0) == 0)
            return Answer::Confirmed;
        if (got.size() >= 2)
            return Answer::Closed;
    }
}

// The child's end, waited for a little when it is already on its way out.
bool reaped(pid_t child, int& status, std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        // WNOHANG makes each check return at once, so a zero grace checks exactly once; otherwise
        // the loop polls every 10 ms until the grace ends.
        if (::waitpid(child, &status, WNOHANG) == child)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::usleep(10000);
    }
}

} // namespace

void WriteUpLog(const std::string& exeName) {
    std::ofstream out(GetAppPath() + "uplog.txt", std::ios::binary | std::ios::trunc);
    out << ToGb18030(exeName) << "\r\n";
}

StartResult StartConfirmed(const std::string& program, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds wait) {
    StartResult result;
    int ends[2];
    // Both ends are close-on-exec, so neither reaches the child except through the dup2 below.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        result.why = std::string("no pipe: ") + std::strerror(errno);
        return result;
    }
    UniqueFd reader(ends[0]);
    // Well away from kConfirmFd, so that the child's dup2 really makes a new, inheritable descriptor.
    UniqueFd writer(::fcntl(ends[1], F_DUPFD_CLOEXEC, 10));
    ::close(ends[1]);
    if (writer.get() < 0) {
        result.why = std::string("no pipe: ") + std::strerror(errno);
        return result;
    }
    SpawnSetup setup;
    // The dup2 in the child clears close-on-exec on kConfirmFd, so only that copy of the write end
    // survives the exec.
    posix_spawn_file_actions_adddup2(&setup.actions, writer.get(), kConfirmFd);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // The child gets an empty signal mask and default handling for these signals, so signals this
    // client ignores or blocks do not carry over to the updater.
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // Its own session, so nothing aimed at this client's terminal or group reaches the updater.
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into words, so words must stay alive until posix_spawn returns.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int rc =
        ::posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    // Closed before waiting: while this process still held a write end, the pipe could never reach
    // end of file, and a child that died would only show as Silent.
    writer.reset();
    if (rc != 0) {
        result.why = std::strerror(rc);
        return result;
    }
    const Answer answer = awaitConfirmation(reader.get(), wait);
    if (answer == Answer::Confirmed) {
        result.confirmed = true;
        return result;
    }
    int status = 0;
    // A child that closed the pipe gets 2 s to end; a silent one is checked once. A closed child
    // still running after its grace is killed below as well.
    if (reaped(child, status,
               answer == Answer::Closed ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(0))) {
        result.why = exitText(status);
        return result;
    }
    // Silent: it must not go on and act behind a client that stays.
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    result.why = "it did not answer";
    return result;
}

StartResult HandOverToUpdater(const HandOverHooks& hooks) {
    const std::string exeName = GetAppExeName();
    WriteUpLog(exeName);
    const std::string updater = GetAppPath() + kUpdaterName;
    StartResult started = StartConfirmed(
        updater, {kHandOverOption, std::to_string(::getpid()), kConfirmOption, std::to_string(kConfirmFd)},
        hooks.confirmWait);
    if (!started.confirmed) {
        WriteLog("the updater " + updater + " did not take over (" + started.why + "); the program goes on");
        return started;
    }
    WriteLog("the updater runs; " + exeName + " ends for the update");
    // beforeEnd runs first; end replaces the default quit only when it is set.
    if (hooks.beforeEnd)
        hooks.beforeEnd();
    if (hooks.end)
        hooks.end();
    else
        QCoreApplication::quit();
    return started;
}

} // namespace kavo
