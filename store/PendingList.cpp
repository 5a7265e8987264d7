#include "store/PendingList.h"

#include "common/Global.h"

namespace kavo {

bool PendingList::Put(int taskId, const PendingCompany& company) {
    auto lock = data_.Lock();
    data_.ReSet();
    data_.SqlArgs = {std::to_string(taskId),
                     company.rid,
                     company.comname,
                     company.homepage,
                     std::to_string(company.page),
                     company.lastError,
                     std::to_string(company.time ? company.time : LocalUnixSeconds())};
    return data_.ExecSql("insert into tbl_pending(pid,rid,comname,homepage,page,attempts,lasterror,lasttime) "
                         "values (?,?,?,?,?,1,?,?) on conflict(pid,rid) do update set attempts=attempts+1, "
                         "comname=excluded.comname, homepage=excluded.homepage, page=excluded.page, "
                         "lasterror=excluded.lasterror, lasttime=excluded.lasttime");
}

void PendingList::Drop(int taskId, const std::string& rid) {
    auto lock = data_.Lock();
    data_.ReSet();
    data_.SqlArgs = {std::to_string(taskId), rid};
    data_.ExecSql("delete from tbl_pending where pid=? and rid=?");
}

std::vector<PendingCompany> PendingList::Load(int taskId) {
    auto lock = data_.Lock();
    data_.ReSet();
    data_.SqlCmd = "select rid,comname,homepage,page,attempts,lasterror,lasttime from tbl_pending "
                   "where pid=? order by ID";
    data_.SqlArgs = {std::to_string(taskId)};
    auto table = data_.GetTable();
    std::vector<PendingCompany> companies;
    for (; !table->Eof(); table->Next()) {
        PendingCompany c;
        c.rid = table->GetFields(0);
        c.comname = table->GetFields(1);
        c.homepage = table->GetFields(2);
        c.page = StrToIntDef(table->GetFields(3));
        c.attempts = StrToIntDef(table->GetFields(4));
        c.lastError = table->GetFields(5);
        c.time = StrToInt64Def(table->GetFields(6));
        companies.push_back(std::move(c));
    }
    return companies;
}

int PendingList::Count(int taskId) {
    auto lock = data_.Lock();
    data_.ReSet();
    data_.SqlCmd = "select count(*) from tbl_pending where pid=?";
    data_.SqlArgs = {std::to_string(taskId)};
    auto table = data_.GetTable();
    return table->Count() > 0 ? StrToIntDef(table->GetFields(0)) : 0;
}

TaskRunState LoadRunState(TDataManager& data, int taskId) {
    auto lock = data.Lock();
    data.ReSet();
    data.SqlCmd = "select state,reason from tbl_run where tid=?";
    data.SqlArgs = {std::to_string(taskId)};
    auto table = data.GetTable();
    TaskRunState state;
    if (table->Count() == 0)
        return state;
    const int end = StrToIntDef(table->GetFields(0));
    if (end >= static_cast<int>(RunEnd::None) && end <= static_cast<int>(RunEnd::NetworkError))
        state.end = static_cast<RunEnd>(end);
    state.reason = table->GetFields(1);
    return state;
}

void SaveRunState(TDataManager& data, int taskId, const TaskRunState& state) {
    auto lock = data.Lock();
    data.ReSet();
    data.SqlArgs = {std::to_string(taskId), std::to_string(static_cast<int>(state.end)), state.reason,
                    std::to_string(LocalUnixSeconds())};
    data.ExecSql("insert into tbl_run(tid,state,reason,endtime) values (?,?,?,?) on conflict(tid) do update "
                 "set state=excluded.state, reason=excluded.reason, endtime=excluded.endtime");
}

} // namespace kavo
