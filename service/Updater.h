#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace kavo {

// The updater's command line (the client's hand-over passes both; an older client passes neither).
struct UpdaterArguments {
    pid_t handover = 0; // the client process that handed over
    int confirmFd = -1; // where to confirm that the updater runs
};
UpdaterArguments ParseUpdaterArguments(int argc, const char* const* argv);

struct UpdaterOptions {
    // How long the client may take to end before the updater ends it.
    std::chrono::milliseconds waitLimit{30000};
    std::chrono::milliseconds killGrace{5000};
    std::chrono::milliseconds poll{100}; // only where the process cannot be waited on directly
};

// The updater program's work in `folder` (ending in "/"): read the client's name from "uplog.txt",
// confirm that it runs, wait for exactly the client process that handed over to end (ending it after
// the wait limit), install "update.zip" over the folder all or nothing, delete the archive, and start
// the client again whatever became of the install. Without a hand-over process it waits for the
// client at its path in `folder` to end and leaves everything as it is should it stay. Every step is
// logged. Returns the process exit code: 0 when the client was started again.
int RunUpdater(const std::string& folder, const UpdaterArguments& arguments,
               const UpdaterOptions& options = {});

} // namespace kavo
