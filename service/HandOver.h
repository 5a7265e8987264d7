#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavo {

// "uplog.txt": the client's executable file name in GB18030, ended by CR LF, replacing any earlier file.
void WriteUpLog(const std::string& exeName);

// The updater's command line: the process it takes over from, and the descriptor on which it confirms
// that it runs ("ok" and a line end) before the client ends.
inline constexpr const char* kHandOverOption = "--handover";
inline constexpr const char* kConfirmOption = "--confirm-fd";
inline constexpr int kConfirmFd = 3;

struct StartResult {
    bool confirmed = false;
    std::string why; // when not confirmed
};

// Starts `program` detached (its own session) with `arguments` and kConfirmFd open for writing, and
// waits at most `wait` for it to confirm there. A program that cannot be started, ends first or stays
// silent is not confirmed (a silent one is ended).
StartResult StartConfirmed(const std::string& program, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds wait);

struct HandOverHooks {
    // After the updater confirmed it runs, before the client ends: stop the workers, hide the tray icon.
    std::function<void()> beforeEnd;
    // Ends this client the way an exit does; by default the application is asked to quit.
    std::function<void()> end;
    std::chrono::milliseconds confirmWait{10000};
};

// The hand-over, on the UI thread: write "uplog.txt" and start the updater from the program folder with
// this process's ID. Only once it has confirmed that it runs does this client end (itself only: another
// program of the same name is none of its business). Otherwise nothing ends, and the result says why.
StartResult HandOverToUpdater(const HandOverHooks& hooks = {});

} // namespace kavo
