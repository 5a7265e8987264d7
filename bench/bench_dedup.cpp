// De-duplication of a task of 10,000 records (a third of them repeating a telephone number or company
// name) in a table of 1,000,000 records. Each run gets a fresh copy of the task.
#include "common/Global.h"
#include "processing/Dedup.h"
#include "store/DataManager.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace kavo;

namespace {

// The table gets 990,000 background rows plus the 10,000 task rows.
constexpr int kTableRecords = 1000000;
constexpr int kTaskRecords = 10000;
// The background rows use PIDs 1 to 500 (1 + x % 500), so this task ID never meets them.
constexpr int kTaskId = 100000;

struct DedupFixture {
    DedupFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavo-bench-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; if it fails, the path is empty.
        path = mkdtemp(pattern.data()) ? pattern + "/" : std::string();
        SetAppPath(path);
        data = std::make_unique<TDataManager>("user.db", 0);
        // The background company names and numbers repeat every 300,000 rows.
        data->Exec(
            "with recursive n(x) as (select 1 union all select x + 1 from n where x < ?) "
            "insert into tbl_list(PID, comname, rid, lxr, tel, curpage) "
            "select 1 + x % 500, '公司' || (x % 300000), 'b2b-' || x, '王先生', '0571-' || (x % 300000), "
            "0 from n",
            {kTableRecords - kTaskRecords});
    }
    // The database is released before its folder is removed.
    ~DedupFixture() {
        data.reset();
        SetAppPath(std::string());
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }

    void freshTask() {
        // Clears the previous run's survivors before the task is reseeded.
        data->Exec("delete from tbl_list where pid=?", {kTaskId});
        data->Exec("with recursive n(x) as (select 1 union all select x + 1 from n where x < ?) "
                   "insert into tbl_list(PID, comname, rid, lxr, tel, curpage) "
                   "select ?, '公司' || (x % 6667), 't-' || x, '李女士', '0571-' || (x % 6667), 0 from n",
                   {kTaskRecords, kTaskId});
    }

    std::string path;
    std::unique_ptr<TDataManager> data;
};

DedupFixture& fixture() {
    // Built on the first call and shared by both arguments, so the large table is filled once.
    static DedupFixture f;
    return f;
}

void BM_Dedup(benchmark::State& state) {
    auto& f = fixture();
    const DedupKey key = state.range(0) == 0 ? DedupKey::Tel : DedupKey::Comname;
    for (auto _ : state) {
        // Reseeding is kept out of the timed part.
        state.PauseTiming();
        f.freshTask();
        state.ResumeTiming();
        const auto outcome = DedupTaskRecords(*f.data, kTaskId, key);
        // 3333 rows must go each run, or the run is marked as an error.
        if (outcome.removed != kTaskRecords - 6667)
            state.SkipWithError(outcome.message.c_str());
    }
    state.SetLabel(key == DedupKey::Tel ? "by tel" : "by comname");
}

} // namespace

BENCHMARK(BM_Dedup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
