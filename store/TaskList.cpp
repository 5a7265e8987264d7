/*
 * Task operations of TTaskList over the shared data access object: adding a task together with its
 * export mark, deleting a task with every row that names it, loading tasks into TTaskInfo records
 * and recording collection progress. Writes take the data object's lock, and changes of more than
 * one statement run inside its Transaction, whose callable returns whether every statement
 * succeeded. New IDs come from the last row inserted on the connection.
 */
#include "store/TaskList.h"

#include "common/Global.h"

#include <sqlite3.h>

#include <utility>

namespace kavo {

namespace {

// The row the database just inserted on this connection; unlike Max(ID) it cannot pick up a row
// that another program inserted at the same moment.
int lastInsertedId(TDataManager& data) {
    return static_cast<int>(sqlite3_last_insert_rowid(data.Handle()));
}

} // namespace

TTaskList::TTaskList(TDataManager& data) : objdata_(data) {}

signed char TTaskList::AddTask(TTaskInfo& Info) {
    auto lock = objdata_.Lock();
    // The duplicate-name test and the insert run under one lock, so two adds of the same name
    // through this data object cannot both pass the test.
    if (objdata_.Query("select ID from tbl_task where taskname=?", {Info.taskname}).Count() > 0)
        return -1;

    int newId = 0;
    // The task and its export mark come into being together, so "only new" exports work from the start.
    const bool stored = objdata_.Transaction([&] {
        objdata_.ReSet();
        objdata_.AddField("taskname", Info.taskname);
        objdata_.AddField("adddate", static_cast<double>(Info.adddate));
        objdata_.AddField("lasttime", Info.lasttime);
        objdata_.AddField("lastpage", Info.lastpage);
        objdata_.AddField("taskcount", Info.taskcount);
        objdata_.AddField("getcount", Info.getcount);
        objdata_.AddField("tasktype", Info.tasktype);
        objdata_.AddField("priid", Info.GetParam.province);
        objdata_.AddField("cityid", Info.GetParam.city);
        objdata_.AddField("jytype", Info.GetParam.biztype);
        objdata_.AddField("yeartrun", Info.GetParam.annualRevenue);
        objdata_.AddField("ygcount", Info.GetParam.employeescount);
        objdata_.InsertTable("tbl_task");
        // A failed task insert ends the transaction with false before newId is set, which the
        // check below turns into -2.
        if (!objdata_.LastSucceeded())
            return false;
        newId = lastInsertedId(objdata_);
        objdata_.ReSet();
        objdata_.AddField("tid", newId);
        // With mark 0, every record ID is above it, so the first "only new" export takes all of
        // the task's records.
        objdata_.AddField("lastid", std::string("0"));
        objdata_.InsertTable("tbl_his");
        return objdata_.LastSucceeded();
    });
    // last_insert_rowid gives 0 when nothing was inserted on this connection, so an ID of 0 also
    // counts as failure.
    if (!stored || newId == 0)
        return -2;
    Info.ID = newId;
    return 0;
}

bool TTaskList::DelTask(int taskid) {
    auto lock = objdata_.Lock();
    // The task's own row, then every table's rows that name it.
    static const std::pair<const char*, const char*> kRows[] = {{"tbl_task", "id=?"},
                                                                {"tbl_list", "pid=?"},
                                                                {"tbl_his", "tid=?"},
                                                                {"tbl_pending", "pid=?"},
                                                                {"tbl_run", "tid=?"}};
    // All or nothing: a task whose records stayed behind would come back on the next start without them.
    return objdata_.Transaction([&] {
        // The first delete that fails returns false, and the caller is told that nothing was
        // deleted.
        for (const auto& [table, condition] : kRows) {
            objdata_.ReSet();
            objdata_.SetCondition(condition, {taskid});
            objdata_.DeleteTable(table);
            if (!objdata_.LastSucceeded())
                return false;
        }
        return true;
    });
}

std::vector<std::unique_ptr<TTaskInfo>> TTaskList::LoadTask(int taskid) {
    auto table = taskid != 0
                     ? objdata_.Query("select * from tbl_task where id = ? order by id desc", {taskid})
                     : objdata_.Query("select * from tbl_task order by id desc");
    std::vector<std::unique_ptr<TTaskInfo>> tasks;
    // Returning here skips the column lookups, which raise when a result carries no column names.
    if (table.Count() == 0)
        return tasks;
    // Each column position is looked up once, by name and regardless of case, and then reused for
    // every row.
    const int cId = table.GetFieldIndex("ID"), cLasttime = table.GetFieldIndex("lasttime"),
              cLastpage = table.GetFieldIndex("lastpage"), cTaskcount = table.GetFieldIndex("taskcount"),
              cGetcount = table.GetFieldIndex("getcount"), cTasktype = table.GetFieldIndex("tasktype"),
              cAdddate = table.GetFieldIndex("adddate"), cName = table.GetFieldIndex("taskname"),
              cProvince = table.GetFieldIndex("priid"), cCity = table.GetFieldIndex("cityid"),
              cMode = table.GetFieldIndex("jytype"), cTurnover = table.GetFieldIndex("yeartrun"),
              cStaff = table.GetFieldIndex("ygcount");
    for (; !table.Eof(); table.Next()) {
        auto task = std::make_unique<TTaskInfo>();
        task->ID = StrToIntDef(table.GetFields(cId));
        task->lasttime = StrToIntDef(table.GetFields(cLasttime));
        task->lastpage = StrToIntDef(table.GetFields(cLastpage));
        task->taskcount = StrToIntDef(table.GetFields(cTaskcount));
        task->getcount = StrToIntDef(table.GetFields(cGetcount));
        task->tasktype = StrToIntDef(table.GetFields(cTasktype));
        // adddate is read as a 64-bit value, and the counters as int.
        task->adddate = StrToInt64Def(table.GetFields(cAdddate));
        task->taskname = table.GetFields(cName);
        task->GetParam.province = table.GetFields(cProvince);
        task->GetParam.city = table.GetFields(cCity);
        task->GetParam.biztype = table.GetFields(cMode);
        task->GetParam.annualRevenue = table.GetFields(cTurnover);
        task->GetParam.employeescount = table.GetFields(cStaff);
        tasks.push_back(std::move(task));
    }
    return tasks;
}

void TTaskList::chgTaskSum(int itid, int isum, int ipage) {
    auto lock = objdata_.Lock();
    objdata_.ReSet();
    objdata_.SetCondition("id=?", {itid});
    objdata_.AddField("getcount", isum);
    // With ipage 0 or below the stored resume page is kept, so a caller that only updates the
    // count does not reset it.
    if (ipage > 0)
        objdata_.AddField("lastpage", ipage);
    // The time of the change comes from the clock here, not from the caller.
    objdata_.AddField("lasttime", static_cast<double>(LocalUnixSeconds()));
    objdata_.UpdateTable("tbl_task");
}

} // namespace kavo
