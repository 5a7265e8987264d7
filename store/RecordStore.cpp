// The record operations of TTaskList: the known-company test, storing, paging and export reads.
#include "store/TaskList.h"

#include <sqlite3.h>

namespace kavo {

int TTaskList::AddTaskDeail(TTaskDeail& TaskDeail) {
    if (TaskDeail.comname.empty() || TaskDeail.lxr.empty())
        return 0;
    {
        auto lock = objdata_.Lock();
        if (objdata_.Query("select ID from tbl_list where rid=? and pid = ?", {TaskDeail.rid, TaskDeail.PID})
                .Count() > 0)
            return -1;
        if (TaskDeail.tel.empty())
            TaskDeail.tel = TaskDeail.tel2;
        objdata_.ReSet();
        objdata_.AddField("PID", TaskDeail.PID);
        objdata_.AddField("comname", TaskDeail.comname);
        objdata_.AddField("rid", TaskDeail.rid);
        objdata_.AddField("lxr", TaskDeail.lxr);
        objdata_.AddField("job", TaskDeail.job);
        objdata_.AddField("tel", TaskDeail.tel);
        objdata_.AddField("tel2", TaskDeail.tel2);
        objdata_.AddField("tel3", TaskDeail.tel3);
        objdata_.AddField("addr", TaskDeail.addr);
        objdata_.AddField("yp", TaskDeail.yp);
        objdata_.AddField("email", TaskDeail.email);
        objdata_.AddField("homepage", TaskDeail.homepage);
        objdata_.AddField("qytype", TaskDeail.qytype);
        objdata_.AddField("zycp", TaskDeail.zycp);
        objdata_.AddField("zyhy", TaskDeail.zyhy);
        objdata_.AddField("zczb", TaskDeail.zczy);
        objdata_.AddField("ygnum", TaskDeail.ygnum);
        objdata_.AddField("createtime", TaskDeail.createtime);
        objdata_.AddField("frdb", TaskDeail.frdb);
        objdata_.AddField("curpage", TaskDeail.curpage);
        objdata_.InsertTable("tbl_list");
        // A record that did not reach the disk must not be counted as stored; one that another run
        // stored a moment ago is refused by the index as a duplicate.
        if (!objdata_.LastSucceeded())
            return sqlite3_extended_errcode(objdata_.Handle()) == SQLITE_CONSTRAINT_UNIQUE ? -1 : 0;
        TaskDeail.ID = static_cast<int>(sqlite3_last_insert_rowid(objdata_.Handle()));
    }
    if (onGetTaskItem_) {
        try {
            onGetTaskItem_(&TaskDeail);
        } catch (...) {
            // The record is stored; a failing listener does not make it less so.
        }
    }
    return 1;
}

void TTaskList::GetRid(int tid, TTaskDeail& retrid) {
    if (objdata_.Query("select rid from tbl_list where rid=? and pid = ?", {retrid.rid, tid}).Count() > 0)
        retrid.rid.clear();
}

std::vector<std::unique_ptr<TTaskDeail>> TTaskList::GetDeail(int tid, int ipage, int& sumcount) {
    auto lock = objdata_.Lock();
    objdata_.ReSet();
    objdata_.SetCondition("pid=?", {tid});
    // A failure raises: an unreadable list is not an empty one.
    auto table = objdata_.GetTable("*", "tbl_List", "ID", "ID", false, kPageRows, ipage, sumcount);
    std::vector<std::unique_ptr<TTaskDeail>> records;
    if (table->Count() == 0)
        return records;
    const char* names[] = {"comname", "lxr",      "job",    "tel",  "tel2", "tel3", "addr", "yp",
                           "email",   "homepage", "qytype", "zycp", "zyhy", "zczb", "ygnum"};
    int columns[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        columns[i] = table->GetFieldIndex(names[i]);
    const int cId = table->GetFieldIndex("ID"), cPid = table->GetFieldIndex("PID");
    for (; !table->Eof(); table->Next()) {
        auto record = std::make_unique<TTaskDeail>();
        record->ID = StrToIntDef(table->GetFields(cId));
        record->PID = StrToIntDef(table->GetFields(cPid));
        std::string* targets[] = {&record->comname, &record->lxr,      &record->job,    &record->tel,
                                  &record->tel2,    &record->tel3,     &record->addr,   &record->yp,
                                  &record->email,   &record->homepage, &record->qytype, &record->zycp,
                                  &record->zyhy,    &record->zczy,     &record->ygnum};
        for (size_t i = 0; i < std::size(names); ++i)
            *targets[i] = table->GetFields(columns[i]);
        records.push_back(std::move(record));
    }
    return records;
}

std::unique_ptr<TSQLiteTable> TTaskList::AllList(int selhisid, std::uint8_t imode,
                                                 const std::string& columns) {
    if (imode == 1)
        return std::make_unique<TSQLiteTable>(
            objdata_.Query("select " + columns + " from tbl_list where pid=? order by id desc", {selhisid}));
    // The mark and the records after it are read together, so an export running beside it cannot move
    // the mark in between.
    auto lock = objdata_.Lock();
    const auto marks = objdata_.Query("select lastid from tbl_his where tid=?", {selhisid});
    const long long mark = marks.Count() > 0 ? StrToInt64Def(marks.GetFieldByName("lastid")) : 0;
    return std::make_unique<TSQLiteTable>(objdata_.Query(
        "select " + columns + " from tbl_list where pid=? and ID>? order by id desc", {selhisid, mark}));
}

void TTaskList::SetDataLast(int hisid, const std::string& lastid) {
    auto lock = objdata_.Lock();
    objdata_.Transaction([&] {
        objdata_.ReSet();
        objdata_.SetCondition("tid=?", {hisid});
        objdata_.AddField("lastid", lastid);
        objdata_.UpdateTable("tbl_his");
        if (!objdata_.LastSucceeded() || sqlite3_changes(objdata_.Handle()) > 0)
            return objdata_.LastSucceeded();
        // A task without its row would export everything as "new" every time.
        objdata_.ReSet();
        objdata_.AddField("tid", hisid);
        objdata_.AddField("lastid", lastid);
        objdata_.InsertTable("tbl_his");
        return objdata_.LastSucceeded();
    });
}

} // namespace kavo
