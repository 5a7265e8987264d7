// Formatting the numbers of a task of 10,000 records: updates batched 500 to a transaction against one
// commit per update. Every record needs rewriting; the dirty numbers are restored between runs.
#include "common/Global.h"
#include "processing/FormatData.h"
#include "store/DataManager.h"
#include "store/TaskList.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace kavo;

namespace {

constexpr int kRecords = 10000;

struct FormatFixture {
    FormatFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavo-bench-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern + "/" : std::string();
        SetAppPath(path);
        data = std::make_unique<TDataManager>("user.db", 0);
        TTaskList tasks(*data);
        TTaskInfo task;
        task.taskname = "女装";
        tasks.AddTask(task);
        taskId = task.ID;
        // The rows start with no telephone numbers, so each run depends on dirty() to give it
        // something to format.
        data->Exec("with recursive n(x) as (select 1 union all select x + 1 from n where x < ?) "
                   "insert into tbl_list(PID, comname, rid, lxr, curpage) "
                   "select ?, '公司' || x, 'b2b-' || x, '王先生', 0 from n",
                   {kRecords, taskId});
    }
    ~FormatFixture() {
        data.reset();
        SetAppPath(std::string());
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }

    void dirty() {
        // For the row with ID 5 this writes "+86 0571-88885", "0139 10000005" and "(86)571-5", all
        // in forms that need rewriting.
        data->Exec("update tbl_list set tel = '+86 0571-8888' || ID, tel2 = '0139 ' || (10000000 + ID), "
                   "tel3 = '(86)571-' || ID where pid=?",
                   {taskId});
    }

    std::string path;
    std::unique_ptr<TDataManager> data;
    int taskId = 0;
};

FormatFixture& fixture() {
    static FormatFixture f;
    return f;
}

void BM_FormatNumbers(benchmark::State& state) {
    auto& f = fixture();
    // The batch size is the number of updates per transaction; 1 means a commit after every
    // update.
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // The dirty numbers are written outside the timed part.
        f.dirty();
        state.ResumeTiming();
        const auto result = FormatTaskNumbers(*f.data, f.taskId, true, batch, {});
        // Every one of the 10,000 rows must change, or the run is marked as an error.
        if (result.changed != kRecords)
            state.SkipWithError(result.error.c_str());
    }
    state.SetLabel(batch == 1 ? "one commit per update" : "500 updates a transaction");
}

} // namespace

// Batched updates use the library's own batch size.
BENCHMARK(BM_FormatNumbers)->Arg(kFormatBatchSize)->Unit(benchmark::kMillisecond);
// The one-commit-per-update case runs only once, since it is the slow one.
BENCHMARK(BM_FormatNumbers)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
