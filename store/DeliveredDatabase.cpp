#include "store/DeliveredDatabase.h"

#include "common/Encoding.h"
#include "common/Global.h"

#include <sqlite3.h>

#include <memory>
#include <string_view>

extern const std::string_view kavoSchemaSql;
extern const std::string_view kavoDivisionsTsv;

namespace kavo {
namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

bool exec(sqlite3* db, const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? message : "unknown error";
    sqlite3_free(message);
    return false;
}

bool insertDivisions(sqlite3* db, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "insert into tbl_dict(id,name,type) values (?,?,?)", -1, &raw, nullptr) !=
        SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    std::unique_ptr<sqlite3_stmt, StatementDeleter> insert(raw);
    std::string_view rest = kavoDivisionsTsv;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto tab1 = line.find('\t');
        auto tab2 = line.find('\t', tab1 + 1);
        if (line.empty() || tab1 == std::string_view::npos || tab2 == std::string_view::npos)
            continue;
        const std::string id(line.substr(0, tab1));
        const std::string name = ToGb18030(line.substr(tab1 + 1, tab2 - tab1 - 1));
        const std::string type(line.substr(tab2 + 1));
        sqlite3_reset(insert.get());
        sqlite3_bind_int(insert.get(), 1, std::stoi(id));
        sqlite3_bind_text(insert.get(), 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert.get(), 3, std::stoi(type));
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

bool hasIndex(sqlite3* db, const char* name) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "select 1 from sqlite_master where type='index' and name=?", -1, &raw,
                           nullptr) != SQLITE_OK)
        return false;
    std::unique_ptr<sqlite3_stmt, StatementDeleter> query(raw);
    sqlite3_bind_text(query.get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(query.get()) == SQLITE_ROW;
}

// A company is stored at most once per task, whoever inserts it: the known-company test runs once per
// company through this index, and the index refuses a second row that a concurrent run might insert.
// Rows of an earlier version that broke the rule go first, the newest of each pair staying.
void makeRecordsUnique(sqlite3* db) {
    std::string error;
    if (hasIndex(db, "uq_list_pid_rid") || !exec(db, "BEGIN IMMEDIATE", error))
        return;
    int removed = 0;
    const bool done = !hasIndex(db, "uq_list_pid_rid") &&
                      exec(db,
                           "DELETE FROM tbl_list WHERE rid IS NOT NULL AND ID NOT IN "
                           "(SELECT MAX(ID) FROM tbl_list WHERE rid IS NOT NULL GROUP BY PID, rid)",
                           error) &&
                      (removed = sqlite3_changes(db), true) &&
                      exec(db, "DROP INDEX IF EXISTS idx_list_pid_rid", error) &&
                      exec(db, "CREATE UNIQUE INDEX uq_list_pid_rid ON tbl_list(PID, rid)", error) &&
                      exec(db, "COMMIT", error);
    if (!done) {
        std::string ignored;
        exec(db, "ROLLBACK", ignored);
        return;
    }
    if (removed == 0)
        return;
    // A one-off note of what the upgrade did must reach the log even before the front end turns it on.
    const bool wasEnabled = LogEnabled.exchange(true);
    try {
        WriteLog(
            "user.db: removed " + std::to_string(removed) +
            " duplicate records (the same company stored twice under one task), kept the newest of each");
    } catch (const std::exception&) {
        // The upgrade stands without its note.
    }
    LogEnabled = wasEnabled;
}

// Tasks stored before kavo kept their export mark have no tbl_his row: without one, "only new"
// exports everything every time and the mark never moves.
void addMissingExportMarks(sqlite3* db) {
    sqlite3_exec(db,
                 "INSERT INTO tbl_his(tid,lastid) SELECT ID,'0' FROM tbl_task WHERE ID NOT IN "
                 "(SELECT tid FROM tbl_his WHERE tid IS NOT NULL)",
                 nullptr, nullptr, nullptr);
}

} // namespace

bool CreateDeliveredDatabase(sqlite3* db, std::string& error) {
    if (!exec(db, "BEGIN", error))
        return false;
    if (exec(db, std::string(kavoSchemaSql), error) && insertDivisions(db, error) &&
        exec(db, "COMMIT", error)) {
        UpgradeDeliveredDatabase(db);
        return true;
    }
    std::string ignored;
    exec(db, "ROLLBACK", ignored);
    return false;
}

void UpgradeDeliveredDatabase(sqlite3* db) {
    makeRecordsUnique(db);
    // Companies a task still owes, and how each task's last run ended.
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS tbl_pending (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "pid INTEGER NOT NULL, rid TEXT NOT NULL, comname TEXT, homepage TEXT, page INTEGER, "
                 "attempts INTEGER, lasterror TEXT, lasttime INTEGER, UNIQUE (pid, rid));"
                 "CREATE TABLE IF NOT EXISTS tbl_run (tid INTEGER PRIMARY KEY, state INTEGER, reason TEXT, "
                 "endtime INTEGER);",
                 nullptr, nullptr, nullptr);
    addMissingExportMarks(db);
}

} // namespace kavo
