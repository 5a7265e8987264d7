/*
 * Deletes duplicate rows of one task in tbl_list, keyed by tel or comname, keeping the row with
 * the highest rowid in each group; rows whose key is empty are left alone. It returns an outcome
 * with the number removed, or a failure text built from a KavoError, and a task id of zero or less
 * fails at once.
 */
#include "processing/Dedup.h"

#include "common/Error.h"

namespace kavo {

DedupOutcome DedupTaskRecords(TDataManager& data, int taskId, DedupKey key) {
    if (taskId <= 0)
        return {false, 0, kNoTaskSelectedText};
    const std::string field = key == DedupKey::Tel ? "tel" : "comname";
    const std::string task = "pid=?1 and " + field + "<>''";
    try {
        const int removed = data.Exec("DELETE FROM tbl_list WHERE " + task +
                                          " and rowid NOT IN(SELECT MAX(rowid) rowid FROM tbl_list WHERE " +
                                          task + " GROUP BY " + field + ")",
                                      {taskId});
        return {true, removed, kDedupDoneText};
    } catch (const KavoError& error) {
        return {false, 0, std::string("操作失败：") + error.what(), error.what()};
    }
}

} // namespace kavo
