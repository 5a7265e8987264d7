/*
 * Runs kavo-cli with "--dir dir" before the given arguments, with stream fd (1 or 2) on a raw
 * pseudo-terminal and the other stream on a temporary file, and returns both texts and the exit
 * code.
 */
#include "TerminalProcess.h"

#include "TempAppDir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kavo::test {

ProcessResult RunCliOnTerminal(const std::string& dir, const std::vector<std::string>& args, int fd) {
    ProcessResult result;
    char other[] = "/tmp/kavo-term-XXXXXX";
    const int otherFd = mkstemp(other);
    // On failure the default result comes back and nothing is run.
    if (otherFd < 0)
        return result;
    int master = -1, slave = -1;
    termios raw{};
    // Raw mode keeps the terminal from echoing or turning "\n" into "\r\n", so the captured text
    // is what the program wrote.
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        ::close(otherFd);
        ::unlink(other);
        return result;
    }
    const std::string program = std::string(KAVO_BIN_DIR) + "/kavo-cli";
    std::vector<std::string> all{"--dir", dir};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t child = fork();
    if (child == 0) {
        ::close(master);
        // With fd 1 on the terminal, stderr goes to the file, otherwise stdout does; 126 marks a
        // failed redirect and 127 a failed exec.
        if (::dup2(slave, fd) < 0 || ::dup2(otherFd, fd == 1 ? 2 : 1) < 0)
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ::close(slave);
    ::close(otherFd);
    std::string terminal;
    char buffer[4096];
    // Linux answers EIO once the last holder of the terminal's other end has closed it.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            terminal.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(master);
    int status = 0;
    // The child > 0 check covers a failed fork; a child ended by a signal leaves exitCode at its
    // default.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    (fd == 1 ? result.out : result.err) = terminal;
    (fd == 1 ? result.err : result.out) = ReadFileBytes(other);
    ::unlink(other);
    return result;
}

} // namespace kavo::test
