#pragma once

#include "store/DataManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavo {

// A company a task still owes: listed, but not yet read whole (table tbl_pending).
struct PendingCompany {
    std::string rid;
    std::string comname;
    std::string homepage;
    int page = 0;     // the listing page it came from
    int attempts = 0; // runs that tried it and failed
    std::string lastError;
    std::int64_t time = 0; // of the last failure, in the convention of adddate
};

// The pending list of every task, on the shared data access object. Main thread (or under its lock).
class PendingList {
public:
    explicit PendingList(TDataManager& data) : data_(data) {}

    // Notes a failure: the company is added, or counts one more attempt with this error and time.
    bool Put(int taskId, const PendingCompany& company);
    void Drop(int taskId, const std::string& rid);
    // Oldest first.
    std::vector<PendingCompany> Load(int taskId);
    int Count(int taskId);

private:
    TDataManager& data_;
};

// How a task's last run ended (table tbl_run), so a card shows it after a restart.
enum class RunEnd {
    None = 0,         // never ran, or its last run is still going (or was killed)
    Stopped = 1,      // stopped by the user or at the target
    Exhausted = 2,    // the marketplace listed no more companies
    NetworkError = 3, // the listing could not be read
};

struct TaskRunState {
    RunEnd end = RunEnd::None;
    std::string reason; // for NetworkError: the last error with its address
};

TaskRunState LoadRunState(TDataManager& data, int taskId);
void SaveRunState(TDataManager& data, int taskId, const TaskRunState& state);

} // namespace kavo
