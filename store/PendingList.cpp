/*
 * Keeps, per task, the companies still owed in tbl_pending and the end of each task's last run in
 * tbl_run, both through TDataManager's Query and Exec. The writes catch KavoError and report at
 * most a bool, while the reads let it propagate to the caller.
 */
#include "store/PendingList.h"

#include "common/Error.h"
#include "common/Global.h"

namespace kavo {

// The upsert keys on (pid, rid). The first Put stores attempts 1, and each later Put of the same
// company adds one and replaces the other columns while the row keeps its ID. A time of 0 stores
// the current local time.
bool PendingList::Put(int taskId, const PendingCompany& company) {
    try {
        data_.Exec("insert into tbl_pending(pid,rid,comname,homepage,page,attempts,lasterror,lasttime) "
                   "values (?,?,?,?,?,1,?,?) on conflict(pid,rid) do update set attempts=attempts+1, "
                   "comname=excluded.comname, homepage=excluded.homepage, page=excluded.page, "
                   "lasterror=excluded.lasterror, lasttime=excluded.lasttime",
                   {taskId, company.rid, company.comname, company.homepage, company.page, company.lastError,
                    company.time ? company.time : LocalUnixSeconds()});
        return true;
    } catch (const KavoError&) {
        return false;
    }
}

void PendingList::Drop(int taskId, const std::string& rid) {
    try {
        data_.Exec("delete from tbl_pending where pid=? and rid=?", {taskId, rid});
    } catch (const KavoError&) {
        // Not reported: the company merely stays on the list.
    }
}

// Ordering by ID returns companies in the order of their first Put; empty or non-numeric cells
// read as 0.
std::vector<PendingCompany> PendingList::Load(int taskId) {
    auto table = data_.Query("select rid,comname,homepage,page,attempts,lasterror,lasttime from tbl_pending "
                             "where pid=? order by ID",
                             {taskId});
    std::vector<PendingCompany> companies;
    for (; !table.Eof(); table.Next()) {
        PendingCompany c;
        c.rid = table.GetFields(0);
        c.comname = table.GetFields(1);
        c.homepage = table.GetFields(2);
        c.page = StrToIntDef(table.GetFields(3));
        c.attempts = StrToIntDef(table.GetFields(4));
        c.lastError = table.GetFields(5);
        c.time = StrToInt64Def(table.GetFields(6));
        companies.push_back(std::move(c));
    }
    return companies;
}

int PendingList::Count(int taskId) {
    auto table = data_.Query("select count(*) from tbl_pending where pid=?", {taskId});
    // count(*) yields one row even when nothing matches, so the guard only covers an empty result.
    return table.Count() > 0 ? StrToIntDef(table.GetFields(0)) : 0;
}

TaskRunState LoadRunState(TDataManager& data, int taskId) {
    auto table = data.Query("select state,reason from tbl_run where tid=?", {taskId});
    TaskRunState state;
    if (table.Count() == 0)
        return state;
    const int end = StrToIntDef(table.GetFields(0));
    // A stored state outside the RunEnd range keeps the default end, while the reason is still
    // read.
    if (end >= static_cast<int>(RunEnd::None) && end <= static_cast<int>(RunEnd::NetworkError))
        state.end = static_cast<RunEnd>(end);
    state.reason = table.GetFields(1);
    return state;
}

void SaveRunState(TDataManager& data, int taskId, const TaskRunState& state) {
    try {
        // The end time stored is the moment of saving, not a value taken from `state`.
        data.Exec("insert into tbl_run(tid,state,reason,endtime) values (?,?,?,?) on conflict(tid) do update "
                  "set state=excluded.state, reason=excluded.reason, endtime=excluded.endtime",
                  {taskId, static_cast<int>(state.end), state.reason, LocalUnixSeconds()});
    } catch (const KavoError&) {
        // Not reported: the state only tells the card, after a restart, how the run ended.
    }
}

} // namespace kavo
