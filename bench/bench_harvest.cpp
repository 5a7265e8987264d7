// Harvest rate against the fixture marketplace answering every request after 20 ms (or 100 ms): one
// task over 10 pages of 30 companies, and four such tasks at once, with 1, 4 or 8 companies in hand. The
// latency bound of a task is its listing requests plus its profile requests shared among the companies
// in hand: (10 + 1 + 600 / concurrency) answers. The worker thread's CPU time per task shows it idles while
// it waits for the network.
//
// Memory: one task of 100 pages (3,000 companies) with 16 companies in hand; the process's peak resident
// memory during the run, fixture marketplace included.
//
// Under faults: the same task against the fixture's fault mode, where the first attempt at a fifth of all
// addresses fails (500, 503, 429, 408, a reset, a body cut short, a block page), and with Arg 1 also
// every attempt of one run at 2 % of the addresses. The share of companies stored with every field as
// served, after one run and after a second one.
#include "FixtureMarketplace.h"
#include "TempAppDir.h"
#include "common/Global.h"
#include "engine/TaskCard.h"
#include "store/DataManager.h"
#include "store/TaskList.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace {

constexpr int kPages = 10;
constexpr int kPerPage = 30;

struct HarvestRun {
    double seconds = 0;
    long companies = 0;
    double workerCpuMs = 0; // summed over the tasks
};

// `taskCount` tasks of `pages` pages at once, each with `concurrency` companies in hand.
HarvestRun runTasks(int taskCount, int concurrency, int pages, std::chrono::milliseconds answer,
                    const std::function<void()>& beforeStart = nullptr) {
    TempAppDir dir;
    FixtureMarketplace market;
    market.SetPageCount(pages);
    market.SetCompaniesPerPage(kPerPage);
    market.SetDelay(answer);
    market.ConfigureHosts();
    TDataManager data("user.db", 0);
    TTaskList tasks(data);
    std::vector<std::unique_ptr<TaskCard>> cards;
    for (int i = 0; i < taskCount; ++i) {
        TTaskInfo task;
        task.taskname = "task" + std::to_string(i);
        task.taskcount = 10000;
        task.GetParam.biztype = "0";
        tasks.AddTask(task);
        cards.push_back(std::make_unique<TaskCard>(tasks, std::move(tasks.LoadTask(task.ID).at(0))));
        WorkPacing pacing;
        pacing.concurrency = concurrency;
        cards.back()->OverridePacing(pacing);
    }
    tasks.SetOnGetTaskItem([&](pTaskDeail record) {
        for (auto& card : cards)
            if (card->TaskInfo()->ID == record->PID)
                card->IncNum(0);
    });
    QEventLoop loop;
    int ended = 0;
    for (auto& card : cards)
        QObject::connect(card.get(), &TaskCard::ended, [&] {
            if (++ended == taskCount)
                loop.quit();
        });
    if (beforeStart)
        beforeStart();
    HarvestRun run;
    const auto start = std::chrono::steady_clock::now();
    for (auto& card : cards)
        card->StartWork();
    loop.exec();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& card : cards) {
        while (card->Busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        run.companies += card->TaskInfo()->getcount;
        run.workerCpuMs += card->Stats().cpuMs;
    }
    tasks.SetOnGetTaskItem(nullptr);
    return run;
}

// Args: tasks, companies in hand, answer time in ms.
void harvest(benchmark::State& state) {
    const int taskCount = static_cast<int>(state.range(0));
    const int concurrency = static_cast<int>(state.range(1));
    const double answer = static_cast<double>(state.range(2)) / 1000.0;
    HarvestRun total;
    for (auto _ : state) {
        const HarvestRun run =
            runTasks(taskCount, concurrency, kPages, std::chrono::milliseconds(state.range(2)));
        state.SetIterationTime(run.seconds);
        total.seconds += run.seconds;
        total.companies += run.companies;
        total.workerCpuMs += run.workerCpuMs;
    }
    const double rate = total.companies / total.seconds;
    const double boundSeconds = (kPages + 1 + 2.0 * kPages * kPerPage / concurrency) * answer;
    const double boundPerTask = kPages * kPerPage / boundSeconds;
    state.counters["companies_per_s"] = rate;
    state.counters["bound_per_s"] = boundPerTask * taskCount;
    state.counters["of_bound"] = rate / (boundPerTask * taskCount);
    state.counters["worker_cpu_ms_per_task"] =
        total.workerCpuMs / (taskCount * static_cast<double>(state.iterations()));
    state.counters["stored"] = static_cast<double>(total.companies) / state.iterations();
}

BENCHMARK(harvest)
    ->ArgNames({"tasks", "in_hand", "answer_ms"})
    ->Args({1, 1, 20})
    ->Args({1, 4, 20})
    ->Args({4, 4, 20})
    ->Args({1, 1, 100})
    ->Args({1, 8, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Peak resident memory of the process while one task of 3,000 companies runs with 16 in hand.
void harvestMemory(benchmark::State& state) {
    long peakKb = 0, beforeKb = 0;
    HarvestRun run;
    for (auto _ : state) {
        run = runTasks(1, 16, 100, std::chrono::milliseconds(state.range(0)), [&] {
            // The peak counts from here on (Linux: "5" resets VmHWM to the current resident size).
            std::ofstream("/proc/self/clear_refs") << "5";
            beforeKb = statusKb("VmRSS:");
        });
        peakKb = statusKb("VmHWM:");
        state.SetIterationTime(run.seconds);
    }
    state.counters["peak_rss_mb"] = peakKb / 1024.0;
    state.counters["rss_before_mb"] = beforeKb / 1024.0;
    state.counters["stored"] = static_cast<double>(run.companies);
    state.counters["worker_cpu_ms"] = run.workerCpuMs;
}

BENCHMARK(harvestMemory)
    ->ArgNames({"answer_ms"})
    ->Arg(5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Companies of the fixture stored under the task with every column as the fixture serves it.
int storedIntact(TDataManager& data, const FixtureMarketplace& market, int taskId) {
    int intact = 0;
    for (int page = 0; page < kPages; ++page) {
        for (int index = 0; index < kPerPage; ++index) {
            const FixtureCompany c = market.Company(page, index);
            const auto row = data.Query(
                "select comname,lxr,job,tel,tel2,tel3,addr,yp,email,homepage,qytype,zycp,zyhy,zczb,"
                "ygnum,createtime,frdb from tbl_list where pid=? and rid=?",
                {taskId, c.rid});
            if (row.Count() != 1)
                continue;
            const std::string* want[] = {&c.comname, &c.lxr,  &c.job,   &c.tel,        &c.tel2,   &c.tel3,
                                         &c.addr,    &c.yp,   &c.email, &c.homepage,   &c.qytype, &c.zycp,
                                         &c.zyhy,    &c.zczy, &c.ygnum, &c.createtime, &c.frdb};
            bool whole = true;
            for (int column = 0; column < static_cast<int>(std::size(want)); ++column)
                whole = whole && row.GetFields(column) == *want[column];
            intact += whole ? 1 : 0;
        }
    }
    return intact;
}

void harvestUnderFaults(benchmark::State& state) {
    const bool stubborn = state.range(0) == 1;
    double afterOne = 0, afterTwo = 0, failedShare = 0;
    for (auto _ : state) {
        TempAppDir dir;
        FixtureMarketplace market;
        market.SetPageCount(kPages);
        market.SetCompaniesPerPage(kPerPage);
        market.ConfigureHosts();
        const FixtureFault kinds[] = {FixtureFault::Status500, FixtureFault::Status503,
                                      FixtureFault::Status429, FixtureFault::Status408,
                                      FixtureFault::Reset,     FixtureFault::Truncated,
                                      FixtureFault::Garbage};
        std::mt19937 random(20240611);
        std::uniform_real_distribution<double> roll(0, 1);
        int addresses = 0, failing = 0;
        auto maybeFail = [&](const std::string& key) {
            ++addresses;
            const double r = roll(random);
            if (stubborn && r < 0.02) {
                market.FailAttempts(key, std::vector<FixtureFault>(4, kinds[addresses % 7]));
                ++failing;
            } else if (r < 0.20) {
                market.FailAttempts(key, {kinds[addresses % 7]});
                ++failing;
            }
        };
        for (int page = 0; page <= kPages; ++page) {
            maybeFail(FixtureMarketplace::ListingKey(page));
            for (int index = 0; page < kPages && index < kPerPage; ++index) {
                const FixtureCompany c = market.Company(page, index);
                maybeFail(c.homepage.substr(market.base().size()));
                maybeFail("/winport/company/" + c.rid + ".html");
            }
        }
        failedShare = 100.0 * failing / addresses;

        TDataManager data("user.db", 0);
        TTaskList tasks(data);
        TTaskInfo task;
        task.taskname = "faults";
        task.taskcount = 10000;
        task.GetParam.biztype = "0";
        tasks.AddTask(task);
        for (double* figure : {&afterOne, &afterTwo}) {
            TaskCard card(tasks, std::move(tasks.LoadTask(task.ID).at(0)));
            // The figure is about what is stored, not how long the back-off takes; four in hand.
            card.OverridePacing(WorkPacing{std::chrono::milliseconds(0), std::chrono::milliseconds(5),
                                           std::chrono::milliseconds(20), std::chrono::milliseconds(20), 4,
                                           4});
            tasks.SetOnGetTaskItem([&](pTaskDeail) { card.IncNum(0); });
            QEventLoop loop;
            QObject::connect(&card, &TaskCard::ended, [&] { loop.quit(); });
            card.StartWork();
            loop.exec();
            while (card.Busy())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            *figure = 100.0 * storedIntact(data, market, task.ID) / (kPages * kPerPage);
        }
        tasks.SetOnGetTaskItem(nullptr);
    }
    state.counters["first_attempts_failing_pct"] = failedShare;
    state.counters["intact_after_run1_pct"] = afterOne;
    state.counters["intact_after_run2_pct"] = afterTwo;
}

BENCHMARK(harvestUnderFaults)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
