// kavo-cli commands that reach the marketplace: url (the search address) and run (a task in the foreground).
#include "Command.h"
#include "Store.h"

#include "common/Global.h"
#include "common/Settings.h"
#include "engine/Listing.h"
#include "engine/MarketHosts.h"
#include "engine/TaskCard.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kavo::cli {
namespace {

int printUrl(const Args& args, Context& context) {
    args.allowOnly({"page"});
    args.maxPositional(1);
    const int id = args.integer(args.require(0, "ID"), "ID");
    Store store = OpenStore();
    auto task = LoadOneTask(store, id);
    // --page defaults to the task's lastpage. A negative page is refused before the host settings
    // are read.
    const int page = args.optionInt("page", task->lastpage);
    if (page < 0)
        throw UsageError{"--page must not be negative"};
    MarketHosts hosts;
    LoadMarketHosts(hosts);
    // A missing desktop host is a settings problem rather than a usage error, so it exits with 1
    // and names the settings file.
    if (hosts.desktop.empty()) {
        context.err << "kavo-cli: " << SettingName(setting::HostsDesktop) << " is not set in "
                    << SettingsFilePath() << "\n";
        return 1;
    }
    context.out << BuildSearchUrl(*task, page, hosts.desktop) << "\n";
    return 0;
}

// Ctrl-C reaches the event loop through a pipe: a signal handler may do nothing more than write.
int signalPipe[2] = {-1, -1};

// Writes a single byte and ignores the result. The pipe is non-blocking, so a full pipe drops the
// byte instead of blocking inside the handler.
extern "C" void onInterrupt(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// Installs onInterrupt for SIGINT and SIGTERM while it lives and puts the earlier handlers back
// when destroyed. Because signalPipe is a single global, only one guard can be in use at a time.
class InterruptGuard {
public:
    InterruptGuard() {
        // O_CLOEXEC keeps the pipe out of any child process. O_NONBLOCK lets drain stop once the
        // pipe is empty instead of blocking.
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("cannot watch for Ctrl-C");
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previous_);
        ::sigaction(SIGTERM, &action, &previousTerm_);
    }
    // The handlers are restored before the pipe is closed, so a late signal never writes to a
    // closed descriptor.
    ~InterruptGuard() {
        ::sigaction(SIGINT, &previous_, nullptr);
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
    int readEnd() const { return signalPipe[0]; }
    // Empties the pipe; the number of interrupts that arrived.
    int drain() const {
        char buffer[16];
        int count = 0;
        // Reads until read returns 0 or -1 (no more data, given O_NONBLOCK). Each byte is one
        // signal, so two quick Ctrl-Cs can come out of one drain as a count of 2.
        for (ssize_t n; (n = ::read(signalPipe[0], buffer, sizeof buffer)) > 0;)
            count += static_cast<int>(n);
        return count;
    }

private:
    struct sigaction previous_ {};
    struct sigaction previousTerm_ {};
};

// The listed count is written as a sum of its outcomes as they stand, e.g. "listed 30 = stored 20
// + known 8 + not storable 1 + pending 1".
std::string statsLine(const WorkStats& stats) {
    return "listed " + std::to_string(stats.listed) + " = stored " + std::to_string(stats.stored) +
           " + known " + std::to_string(stats.skipped) + " + not storable " +
           std::to_string(stats.notStorable) + " + pending " + std::to_string(stats.pending) + "; page " +
           std::to_string(stats.page) + ", errors " + std::to_string(stats.errors) + ", concurrency " +
           std::to_string(stats.concurrency) + "/" + std::to_string(stats.concurrencySetting);
}

// Exit codes of run: finished, or stopped with nothing owed; could not start; ended owing companies or
// without reaching the marketplace; aborted by a second Ctrl-C.
constexpr int kRunDone = 0, kRunNotStarted = 1, kRunOwing = 3, kRunAborted = 130;

int runTask(const Args& args, Context& context) {
    args.allowOnly({});
    args.maxPositional(1);
    const int id = args.integer(args.require(0, "ID"), "ID");
    // As in the desktop program: the worker's errors and contact pages go to logs.txt.
    LogEnabled = true;
    Store store = OpenStore();
    TaskCard card(*store.tasks, LoadOneTask(store, id));
    // Each record the store hands out adds one to the card's count through IncNum(0), but only
    // when it belongs to this task.
    store.tasks->SetOnGetTaskItem([&card, id](pTaskDeail record) {
        if (record->PID == id)
            card.IncNum(0);
    });

    // The guard is in place before StartWork, so a Ctrl-C during start-up writes a byte to the
    // pipe instead of ending the process. The notifier created later still finds that byte when
    // the loop runs.
    InterruptGuard interrupts;
    const auto started = card.StartWork();
    if (started != TaskCard::StartResult::Started) {
        if (started == TaskCard::StartResult::TargetReached)
            context.err << "kavo-cli: task " << id << " has already reached its target of " << card.iMaxCount
                        << " records\n";
        else if (card.LastRefusal().empty())
            context.err << "kavo-cli: task " << id << " could not start\n";
        // A missing setting or a run elsewhere was already reported.
        return kRunNotStarted;
    }

    const bool live = ::isatty(STDERR_FILENO) == 1;
    bool stopRequested = false, aborted = false;
    auto showProgress = [&] {
        if (live)
            context.err << "\r\033[K" << statsLine(card.Stats()) << std::flush;
    };
    // The loop runs until the card ends, whether it finishes, stops or fails, unless the interrupt
    // handler quits it first.
    QObject::connect(&card, &TaskCard::ended, [&] { QCoreApplication::quit(); });
    QObject::connect(&card, &TaskCard::countChanged, [&](int) { showProgress(); });
    // Each failed request once, as it happens, above the progress line.
    QObject::connect(&card, &TaskCard::requestFailed, [&](const std::string& text) {
        if (live)
            context.err << "\r\033[K" << text << "\n" << std::flush;
    });
    // On a terminal the progress line is redrawn every 250 ms, and also on each count change; off
    // a terminal nothing is drawn.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, showProgress);
    if (live)
        ticker.start(250);

    QSocketNotifier notifier(interrupts.readEnd(), QSocketNotifier::Read);
    // A first, single interrupt asks for a graceful stop and leaves the loop running until ended.
    // A second interrupt, or two that arrive together in one drain, aborts and leaves the loop at
    // once.
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        const int count = interrupts.drain();
        if (!stopRequested && count == 1) {
            stopRequested = true;
            card.StopWork();
            context.err << (live ? "\r\033[K" : "")
                        << "stopping after the companies in hand (Ctrl-C again to abort at once)\n";
            return;
        }
        aborted = true;
        card.AbortWork();
        QCoreApplication::quit();
    });

    QCoreApplication::exec();
    if (aborted)
        card.AbortWork();
    const WorkStats stats = card.Stats();
    // A network error is reported only when the run was not aborted; after Ctrl-C twice the abort
    // takes precedence.
    const bool unreachable = !aborted && card.LastEnd() == WorkEnd::NetworkError;
    // The first matching case names the end, so an abort is named as such even when the target was
    // also reached.
    std::string how = aborted                                       ? "aborted"
                      : unreachable                                 ? "network error: " + card.LastEndReason()
                      : card.LastRunExhausted()                     ? "results exhausted"
                      : card.TaskInfo()->getcount >= card.iMaxCount ? "target reached"
                                                                    : "stopped";
    if (live)
        context.err << "\r\033[K";
    context.out << "task " << id << ": " << statsLine(stats) << "; " << card.PendingCount()
                << " on the pending list; collected " << card.TaskInfo()->getcount << "/" << card.iMaxCount
                << " (" << how << ")\n";
    if (aborted)
        return kRunAborted;
    // A network error or a non-empty pending list gives 3 even after a graceful stop; for example,
    // a stop with 2 companies pending exits 3, and a stop with none pending exits 0.
    return unreachable || card.PendingCount() > 0 ? kRunOwing : kRunDone;
}

const CommandRegistration registrations[] = {
    CommandRegistration(
        {"url",
         "url ID [--page N]",
         "Prints the marketplace search address of result page N of the task (default: the page "
         "it would ask for next).",
         {},
         printUrl}),
    CommandRegistration(
        {"run",
         "run ID",
         "Runs the task in the foreground: first the companies it still owes, then the listing, until "
         "its results end, its target is reached, the marketplace cannot be read or Ctrl-C (once: "
         "finish the companies in hand and stop; twice: abort at once). Exit status 0: finished or "
         "stopped with nothing owed; 3: companies still pending or the marketplace unreachable; 1: "
         "could not start.",
         {},
         runTask}),
};

} // namespace
} // namespace kavo::cli
