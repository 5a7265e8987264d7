// Harvest rate against the fixture marketplace answering every request after 20 ms: one task over
// 10 pages of 30 companies, and four such tasks at once. The bound is one listing request per page plus
// two profile requests per company, back to back.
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
#include <memory>
#include <random>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace {

constexpr int kPages = 10;
constexpr int kPerPage = 30;
constexpr double kAnswerSeconds = 0.020;

void harvest(benchmark::State& state) {
    const int taskCount = static_cast<int>(state.range(0));
    long companies = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TempAppDir dir;
        FixtureMarketplace market;
        market.SetPageCount(kPages);
        market.SetCompaniesPerPage(kPerPage);
        market.SetDelay(std::chrono::milliseconds(20));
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
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        for (auto& card : cards)
            card->StartWork();
        loop.exec();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        for (auto& card : cards)
            companies += card->TaskInfo()->getcount;
        cards.clear();
        state.ResumeTiming();
    }
    const double rate = companies / seconds;
    const double boundPerTask = kPages * kPerPage / ((kPages + 2.0 * kPages * kPerPage) * kAnswerSeconds);
    state.counters["companies_per_s"] = rate;
    state.counters["bound_per_s"] = boundPerTask * taskCount;
    state.counters["of_bound"] = rate / (boundPerTask * taskCount);
}

BENCHMARK(harvest)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
            // The figure is about what is stored, not how long the back-off takes.
            card.OverridePacing(WorkPacing{std::chrono::milliseconds(0), std::chrono::milliseconds(5),
                                           std::chrono::milliseconds(20), std::chrono::milliseconds(20), 4});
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
