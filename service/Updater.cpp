/*
 * Does the updater program's work: it reads the client's name, confirms on a given descriptor that
 * it runs, waits for the client to end, installs the archive and starts the client again.
 * HandingOver pins the handing-over process by a process descriptor where the system has them, and
 * by ID otherwise, and only when /proc shows that process running the client's own file. Without a
 * hand-over ID the client is found by name and path, and the update is given up if it keeps
 * running.
 */
#include "service/Updater.h"

#include "common/Encoding.h"
#include "common/Global.h"
#include "service/ArchiveInstall.h"
#include "service/HandOver.h"
#include "service/ServiceServers.h"

#include <QProcess>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kavo {
namespace {

std::string clientName(const std::string& folder) {
    std::ifstream in(folder + "uplog.txt", std::ios::binary);
    std::string line;
    std::getline(in, line);
    // Line ends are stripped before the GB18030 name is converted.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return FromGb18030(line);
}

// Only a bare file name in the program folder may be started again.
bool plainFileName(const std::string& name) {
    // Rejects ".", "..", any slash or backslash, and NUL, so the name stays within the folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

void note(const std::string& text) {
    try {
        WriteLog("update: " + text);
    } catch (const std::exception&) {
        // A log that cannot be written must not stop the update.
    }
}

void confirm(int fd) {
    if (fd < 0)
        return;
    // The result of the write is ignored; the descriptor is closed either way.
    const char line[] = "ok\n";
    (void)!::write(fd, line, sizeof line - 1);
    ::close(fd);
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The process that handed over, held by a descriptor so that a later process with the same ID is never
// mistaken for it. Empty when that process is gone or runs another program than the client.
class HandingOver {
public:
    HandingOver(pid_t pid, const fs::path& client) {
        if (pid <= 0)
            return;
        fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // ENOSYS falls back to signals by ID; any other failure leaves the object empty.
        if (fd_ < 0 && errno != ENOSYS)
            return;
        pid_ = pid;
        // A process that runs another file, or has already ended (a zero wait), is let go.
        if (!sameFile(fs::path("/proc") / std::to_string(pid) / "exe", client) ||
            ended(std::chrono::milliseconds(0)))
            release();
    }
    ~HandingOver() { release(); }
    HandingOver(const HandingOver&) = delete;
    HandingOver& operator=(const HandingOver&) = delete;

    bool present() const { return pid_ > 0; }

    // Waits up to `limit`; true once the process has ended.
    bool ended(std::chrono::milliseconds limit) const {
        if (fd_ >= 0) {
            pollfd ready{fd_, POLLIN, 0};
            int rc;
            do
                rc = ::poll(&ready, 1, static_cast<int>(limit.count()));
            while (rc < 0 && errno == EINTR);
            return rc > 0;
        }
        // No process descriptors on this system: look by ID, now and then.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // EPERM means the process exists but cannot be signalled, so it still counts as alive;
        // with a zero limit a live process gives false at once.
        while (::kill(pid_, 0) == 0 || errno == EPERM) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    void end() const {
        if (fd_ >= 0)
            ::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
        else
            ::kill(pid_, SIGKILL);
    }

private:
    void release() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        pid_ = 0;
    }

    int fd_ = -1;
    pid_t pid_ = 0;
};

bool clientRunsAt(const fs::path& client) {
    const pid_t self = ::getpid();
    // The updater's own process is skipped, and each match must run the very file at this path.
    for (pid_t pid : FindProcessesByName(client.string()))
        if (pid != self && sameFile(fs::path("/proc") / std::to_string(pid) / "exe", client))
            return true;
    return false;
}

void install(const std::string& folder, const std::string& name) {
    const std::string archive = folder + "update.zip";
    std::error_code ec;
    if (!fs::exists(archive, ec)) {
        note("no update.zip in " + folder);
        return;
    }
    std::string error;
    // The archive is deleted only after a successful install, so a failed one leaves it in place.
    if (InstallArchive(archive, folder, ProgramFileNames(name), &error)) {
        fs::remove(archive, ec);
        note("update.zip installed into " + folder + " and deleted");
    } else {
        note("update.zip not applied, the program stays as it was: " + error);
    }
}

} // namespace

UpdaterArguments ParseUpdaterArguments(int argc, const char* const* argv) {
    UpdaterArguments arguments;
    // Options come in option-value pairs. An unknown option, or a value that is not a whole number
    // from 0 to 1073741824, moves on by one item, so the value is tried as an option next.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(argv[i + 1], &end, 10);
        const bool number =
            errno == 0 && end != argv[i + 1] && *end == '\0' && value >= 0 && value <= 1 << 30;
        if (option == kHandOverOption && number)
            arguments.handover = static_cast<pid_t>(value);
        else if (option == kConfirmOption && number)
            arguments.confirmFd = static_cast<int>(value);
        else
            continue;
        ++i;
    }
    return arguments;
}

int RunUpdater(const std::string& folder, const UpdaterArguments& arguments, const UpdaterOptions& options) {
    const std::string name = clientName(folder);
    if (!plainFileName(name)) {
        // Unconfirmed: the client stays and says so.
        note("no client named in uplog.txt, nothing done");
        return 1;
    }
    const fs::path client = folder + name;
    // The descriptor is taken before the confirmation is written, so the process is pinned before
    // the confirmation goes out.
    const HandingOver handing(arguments.handover, client);
    confirm(arguments.confirmFd);
    if (handing.present()) {
        if (!handing.ended(options.waitLimit)) {
            note(name + " (process " + std::to_string(arguments.handover) +
                 ") did not end in time; ending it");
            handing.end();
            // The result of the grace wait after SIGKILL is not checked; the install goes ahead.
            handing.ended(options.killGrace);
        }
    } else if (arguments.handover <= 0) {
        // Started the old way, by name only: wait for the client at this very path, and touch nothing
        // while it stays.
        const auto deadline = std::chrono::steady_clock::now() + options.waitLimit;
        while (clientRunsAt(client)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                note(name + " is still running, the update is left for the next time");
                // Exit code 2: nothing is installed and the client is not started again.
                return 2;
            }
            std::this_thread::sleep_for(options.poll);
        }
    }
    // Also reached when a hand-over ID named a process that was gone or ran another file, in which
    // case no wait is made.
    install(folder, name);
    // The client is started whatever the install did, with the folder as its working directory.
    if (!QProcess::startDetached(QString::fromStdString(client.string()), {},
                                 QString::fromStdString(folder))) {
        note("cannot start " + client.string());
        return 3;
    }
    note(name + " started again");
    return 0;
}

} // namespace kavo
