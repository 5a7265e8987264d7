/*
 * Wraps one SQLite connection and converts SQL text and text values to GB18030 on the way in, and
 * stored text back to UTF-8 on the way out. Every statement passes through prepare, which rejects
 * a blank text, a mismatch between placeholders and values, and, when asked, a second statement,
 * then binds values by position. Query and Exec take their inputs as arguments and raise
 * KavoError. The builder methods instead assemble sqlCmd_ and sqlArgs_ from slField_, where_ and
 * whereArgs_, then run them through run or query. Each method that runs a statement locks the
 * recursive mutex_, so nested calls from the same thread re-enter it.
 */
#include "store/DataManager.h"

#include "common/Encoding.h"
#include "common/Error.h"
#include "common/Global.h"
#include "store/DeliveredDatabase.h"

#include <sqlite3.h>

#include <charconv>
#include <filesystem>
#include <type_traits>

namespace kavo {

namespace fs = std::filesystem;

namespace {

// Lets unique_ptr finalize a prepared statement on every return path of prepare, query and Exec,
// including the early error returns.
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Binds one value to the 1-based placeholder `index` according to the type it holds. Text is
// converted to GB18030 like all stored text, and SQLITE_TRANSIENT makes SQLite copy the bytes,
// since `native` is destroyed when the lambda returns.
int bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
    return std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return sqlite3_bind_null(statement, index);
            } else if constexpr (std::is_same_v<T, long long>) {
                return sqlite3_bind_int64(statement, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(statement, index, v);
            } else {
                const std::string native = ToGb18030(v);
                return sqlite3_bind_text64(statement, index, native.data(), native.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8);
            }
        },
        value.Value());
}

// Joins the numeric code, SQLite's generic text for it, the connection's latest message and the
// UTF-8 statement text, for KavoError and lastError_.
std::string queryError(sqlite3* db, int rc, const std::string& sql) {
    return "SQLite error " + std::to_string(rc) + " (" + sqlite3_errstr(rc) + ") in statement \"" + sql +
           "\": " + sqlite3_errmsg(db);
}

// Prepares the first statement of `sql` (in the database's code page) and binds `args`. On failure the
// statement may be empty and `error` says why; rc is SQLite's code.
Statement prepare(sqlite3* db, const std::string& sql, const SqlValues& args, bool oneStatement, int& rc,
                  std::string& error) {
    const std::string native = ToGb18030(sql);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    rc = sqlite3_prepare_v2(db, native.c_str(), static_cast<int>(native.size()), &raw, &tail);
    Statement statement(raw);
    if (rc != SQLITE_OK) {
        error = queryError(db, rc, sql);
        return nullptr;
    }
    if (!statement) {
        rc = SQLITE_MISUSE; // nothing but blanks or comments: no statement to run
        error = queryError(db, rc, sql);
        return nullptr;
    }
    // The remainder is prepared only to see whether it holds a second statement. Blanks or
    // comments yield no statement and pass, and a remainder that fails to prepare also counts as a
    // second statement. "select 1; select 2" fails here with SQLITE_MISUSE.
    if (oneStatement && tail && *tail) {
        sqlite3_stmt* rest = nullptr;
        const int restRc = sqlite3_prepare_v2(db, tail, -1, &rest, nullptr);
        const bool more = restRc != SQLITE_OK || rest != nullptr;
        sqlite3_finalize(rest);
        if (more) {
            rc = SQLITE_MISUSE;
            error = "more than one statement in \"" + sql + "\"";
            return nullptr;
        }
    }
    // SQLite reports the highest placeholder index, which for plain "?" placeholders is their
    // count. "a=? and b=?" with one value fails here with SQLITE_RANGE before anything is bound.
    const int placeholders = sqlite3_bind_parameter_count(statement.get());
    if (static_cast<size_t>(placeholders) != args.size()) {
        rc = SQLITE_RANGE;
        error = "the statement \"" + sql + "\" has " + std::to_string(placeholders) + " placeholders for " +
                std::to_string(args.size()) + " values";
        return nullptr;
    }
    for (int i = 0; i < placeholders; ++i) {
        rc = bind(statement.get(), i + 1, args[i]);
        if (rc != SQLITE_OK) {
            error = queryError(db, rc, sql);
            return nullptr;
        }
    }
    return statement;
}

// General floating format with the fewest digits (15 at least) that still read back as the same value:
// a whole number has no ".0", so a count kept as a real reads as a number.
std::string realText(double value) {
    // Starts at 15 digits and adds one until the text reads back equal, stopping at 17. For
    // example, 0.1 stops at 15 as "0.1", and 3.0 prints as "3".
    char text[32];
    for (int precision = 15;; ++precision) {
        const auto written =
            std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
        double back = 0;
        std::from_chars(text, written.ptr, back);
        if (back == value || precision == 17)
            return std::string(text, written.ptr);
    }
}

std::string columnText(sqlite3_stmt* statement, int column) {
    // Chooses by the type stored in this row, not the column's declared type, so one column may
    // give digits in one row and decoded text in the next.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return std::to_string(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return realText(sqlite3_column_double(statement, column));
    case SQLITE_BLOB: {
        // Bytes another program stored for a text are in the database's code page like any text.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return FromGb18030(std::string_view(bytes, sqlite3_column_bytes(statement, column)));
    }
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return FromGb18030(std::string_view(text, sqlite3_column_bytes(statement, column)));
    }
    }
}

} // namespace

// open() raises KavoError when the file cannot be opened, so a constructed object always holds a
// connection.
TDataManager::TDataManager(const std::string& DataName, int /*pwd: no key is applied*/)
    : path_(GetAppPath() + "data/" + DataName) {
    open();
}

TDataManager::TDataManager(std::string path) : path_(std::move(path)) {
    open();
}

// Uses new because the path constructor is private, where make_unique could not reach it.
std::unique_ptr<TDataManager> TDataManager::OpenPath(const std::string& path) {
    return std::unique_ptr<TDataManager>(new TDataManager(path));
}

void TDataManager::open() {
    std::error_code ec;
    // Existence is read before sqlite3_open_v2, because SQLITE_OPEN_CREATE makes the file and a
    // new database could then not be told from an earlier one. An error while checking counts as
    // missing.
    const bool existed = fs::exists(path_, ec);
    if (!existed) {
        auto folder = fs::path(path_).parent_path();
        if (!folder.empty())
            fs::create_directories(folder, ec);
    }
    int rc = sqlite3_open_v2(path_.c_str(), &sldb_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may return a handle even when opening fails, so its message is read before the
        // handle is closed.
        std::string message = sldb_ ? sqlite3_errmsg(sldb_) : sqlite3_errstr(rc);
        sqlite3_close(sldb_);
        sldb_ = nullptr;
        throw KavoError("Failed to open database \"" + path_ + "\" : " + message);
    }
    // Another process (kavo-cli beside the desktop program) may hold a short lock; wait instead of failing.
    sqlite3_busy_timeout(sldb_, 5000);
    // WAL with NORMAL sync survives a killed process without losing a commit; only a power cut may roll
    // back the newest commits, and then the task's stored page sends the worker over them again.
    sqlite3_exec(sldb_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    // A new file gets the full schema, and an existing one only the upgrade steps. A failed
    // creation removes the file, so the next open starts over instead of upgrading a half-filled
    // database.
    if (!existed) {
        std::string error;
        if (!CreateDeliveredDatabase(sldb_, error)) {
            sqlite3_close(sldb_);
            sldb_ = nullptr;
            fs::remove(path_, ec);
            throw KavoError("Failed to open database \"" + path_ + "\" : " + error);
        }
    } else {
        UpgradeDeliveredDatabase(sldb_);
    }
}

// sqlite3_close_v2 defers the close while any statement is still unfinalized.
TDataManager::~TDataManager() {
    slField_.clear();
    sqlite3_close_v2(sldb_);
}

// Clears fields, condition and the remembered statement, so the next builder sequence starts
// empty.
void TDataManager::ReSet() {
    std::lock_guard lock(mutex_);
    slField_.clear();
    where_.clear();
    whereArgs_.clear();
    sqlCmd_.clear();
    sqlArgs_.clear();
}

void TDataManager::AddField(const std::string& Field, const std::string& value) {
    auto name = Trimmed(Field, kBlanks);
    if (!name.empty())
        slField_.push_back({0, name, value});
}

// A numeric field keeps its text and is bound as the number that text reads as when a statement is
// built. As with text fields, a blank name is dropped.
void TDataManager::AddField(const std::string& Field, int value) {
    auto name = Trimmed(Field, kBlanks);
    if (!name.empty())
        slField_.push_back({1, name, std::to_string(value)});
}

void TDataManager::AddField(const std::string& Field, double value) {
    auto name = Trimmed(Field, kBlanks);
    if (!name.empty())
        slField_.push_back({1, name, NumberText(value)});
}

// A blank condition is ignored and leaves any earlier condition and its values in place; only
// ReSet clears them.
void TDataManager::SetCondition(const std::string& condition, SqlValues args) {
    auto text = Trimmed(condition, kBlanks);
    if (text.empty())
        return;
    where_ = std::move(text);
    whereArgs_ = std::move(args);
}

void TDataManager::setStatement(std::string sql, SqlValues args) {
    sqlCmd_ = std::move(sql);
    sqlArgs_ = std::move(args);
}

std::string TDataManager::SqlCmd() const {
    std::lock_guard lock(mutex_);
    return ShownSql(sqlCmd_, sqlArgs_);
}

// Each pending field becomes one "?" in the same order, so fields name and age give "insert into
// t(name,age) values (?,?)". The outcome goes to LastSucceeded and LastError, and the return value
// is always 0.
int TDataManager::InsertTable(const std::string& table) {
    if (table.empty())
        return 0;
    std::string names, values;
    SqlValues args;
    for (const auto& field : slField_) {
        AppendWithSep(names, field.Field, ",");
        AppendWithSep(values, "?", ",");
        args.push_back(field.iType == 1 ? NumberValue(field.sValue) : SqlValue(field.sValue));
    }
    std::lock_guard lock(mutex_);
    setStatement("insert into " + table + "(" + names + ") values (" + values + ")", std::move(args));
    run(sqlCmd_, sqlArgs_);
    return 0;
}

// Field values come first and the condition's values follow, matching placeholder order. Fields a
// and b with condition "pid=?" give "update t set a=?,b=? where pid=?", bound to a, b and pid.
// Without a condition, every row is updated.
void TDataManager::UpdateTable(const std::string& table) {
    if (table.empty())
        return;
    std::string pairs;
    SqlValues args;
    for (const auto& field : slField_) {
        AppendWithSep(pairs, field.Field + "=?", ",");
        args.push_back(field.iType == 1 ? NumberValue(field.sValue) : SqlValue(field.sValue));
    }
    std::string sql = "update " + table + " set " + pairs;
    if (!where_.empty()) {
        sql += " where " + where_;
        args.insert(args.end(), whereArgs_.begin(), whereArgs_.end());
    }
    std::lock_guard lock(mutex_);
    setStatement(std::move(sql), std::move(args));
    run(sqlCmd_, sqlArgs_);
}

void TDataManager::DeleteTable(const std::string& table) {
    if (table.empty())
        return;
    std::lock_guard lock(mutex_);
    // Without a condition the statement deletes every row of the table.
    if (where_.empty())
        setStatement("delete from " + table, {});
    else
        setStatement("delete from " + table + " where " + where_, whereArgs_);
    run(sqlCmd_, sqlArgs_);
}

// run prepares only the first statement of the text, so any later statements in sSql are not run.
// A statement that yields a row counts as failed.
bool TDataManager::ExecSql(const std::string& sSql) {
    std::lock_guard lock(mutex_);
    setStatement(sSql, {});
    return run(sqlCmd_, sqlArgs_);
}

// Steps once and records the outcome. Only SQLITE_DONE counts as success; otherwise lastError_
// holds the prepare or step error.
bool TDataManager::run(const std::string& sql, const SqlValues& args) {
    std::lock_guard lock(mutex_);
    int rc = SQLITE_OK;
    std::string error;
    Statement statement = prepare(sldb_, sql, args, false, rc, error);
    if (statement) {
        rc = sqlite3_step(statement.get());
        if (rc != SQLITE_DONE)
            error = queryError(sldb_, rc, sql);
    }
    lastSucceeded_ = rc == SQLITE_DONE;
    lastError_ = lastSucceeded_ ? std::string() : error;
    return lastSucceeded_;
}

// Reads every row into memory before returning. An error on any step discards the rows read so far
// and raises. oneStatement is true only for Query.
TSQLiteTable TDataManager::query(const std::string& sql, const SqlValues& args, bool oneStatement) {
    std::lock_guard lock(mutex_);
    int rc = SQLITE_OK;
    std::string error;
    Statement statement = prepare(sldb_, sql, args, oneStatement, rc, error);
    if (!statement)
        throw KavoError(error);
    const int columns = sqlite3_column_count(statement.get());
    std::vector<std::string> names;
    names.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(statement.get(), i);
        names.emplace_back(name ? name : "");
    }
    std::vector<std::vector<std::string>> rows;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        std::vector<std::string> row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.push_back(columnText(statement.get(), i));
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        throw KavoError(queryError(sldb_, rc, sql));
    return TSQLiteTable(std::move(names), std::move(rows));
}

TSQLiteTable TDataManager::Query(const std::string& sql, const SqlValues& args) {
    return query(sql, args, true);
}

int TDataManager::Exec(const std::string& sql, const SqlValues& args) {
    std::lock_guard lock(mutex_);
    int rc = SQLITE_OK;
    std::string error;
    Statement statement = prepare(sldb_, sql, args, true, rc, error);
    if (!statement)
        throw KavoError(error);
    const auto before = sqlite3_total_changes64(sldb_);
    rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW)
        throw KavoError("the statement \"" + sql + "\" yields rows: run it with Query");
    if (rc != SQLITE_DONE)
        throw KavoError(queryError(sldb_, rc, sql));
    // sqlite3_changes keeps the count of the last insert, update or delete: a statement of another
    // kind (create, pragma) changed nothing.
    return sqlite3_total_changes64(sldb_) == before ? 0 : sqlite3_changes(sldb_);
}

// Returns null, rather than raising, when nothing has been built since construction or ReSet.
std::unique_ptr<TSQLiteTable> TDataManager::GetTable() {
    std::lock_guard lock(mutex_);
    if (sqlCmd_.empty())
        return nullptr;
    return std::make_unique<TSQLiteTable>(query(sqlCmd_, sqlArgs_, false));
}

std::unique_ptr<TSQLiteTable> TDataManager::GetTable(const std::string& field, const std::string& tablename,
                                                     const std::string& order, const std::string& seqid,
                                                     bool BDesc, int iPageSize, int iPageNo, int& SumPage) {
    // SumPage receives count(order), which counts the matching rows whose `order` column is not
    // NULL.
    SumPage = 0;
    const std::string where = where_.empty() ? std::string() : " where " + where_;
    const SqlValues& whereArgs = where_.empty() ? SqlValues() : whereArgs_;
    std::lock_guard lock(mutex_);
    setStatement("select count(" + order + ") from " + tablename + where, whereArgs);
    const TSQLiteTable count = query(sqlCmd_, sqlArgs_, false);
    if (count.Count() > 0 && count.ColCount() > 0)
        SumPage = StrToIntDef(count.Rows()[0][0]);
    std::string page = "select " + field + " from " + tablename + where + " order by " + seqid;
    if (BDesc)
        page += " desc";
    SqlValues args = whereArgs;
    // The offset is computed in long long so the product cannot overflow int. Page size 20 and
    // page 3 give 40 and 20 for "limit ?,?", that is, rows 41 to 60.
    args.emplace_back(static_cast<long long>(iPageSize) * (iPageNo - 1));
    args.emplace_back(iPageSize);
    setStatement(page + " limit ?,?", std::move(args));
    return std::make_unique<TSQLiteTable>(query(sqlCmd_, sqlArgs_, false));
}

// Max over an empty table yields NULL, which reads back as empty text and so as 0.
int TDataManager::GetMaxID(const std::string& table, const std::string& FieldID) {
    std::lock_guard lock(mutex_);
    setStatement("select Max(" + FieldID + ") from " + table, {});
    const TSQLiteTable result = query(sqlCmd_, sqlArgs_, false);
    if (result.Count() == 0 || result.ColCount() == 0)
        return 0;
    return StrToIntDef(result.Rows()[0][0]);
}

// BEGIN IMMEDIATE takes the write lock at the start and waits up to the busy timeout; if it fails,
// body never runs. The mutex is held throughout, so the body's own calls re-enter it while other
// threads wait.
bool TDataManager::Transaction(const std::function<bool()>& body) {
    std::lock_guard lock(mutex_);
    if (sqlite3_exec(sldb_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    bool ok = false;
    try {
        ok = body();
    } catch (...) {
        sqlite3_exec(sldb_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // A body that returns false and a failed COMMIT both end in a rollback and false.
    if (ok && sqlite3_exec(sldb_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    sqlite3_exec(sldb_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// Accepts only an optional sign followed by digits, after blanks are trimmed. " 42 " gives 42,
// while "12abc", "-" and a value that makes stoll throw give 0.
long long StrToInt64Def(const std::string& text) {
    const auto t = Trimmed(text, kBlanks);
    if (t.empty())
        return 0;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size() || t.find_first_not_of("0123456789", i) != std::string::npos)
        return 0;
    try {
        return std::stoll(t);
    } catch (...) {
        return 0;
    }
}

// A value outside the 32-bit range gives 0 rather than a truncated number, so "3000000000" gives
// 0.
int StrToIntDef(const std::string& text) {
    long long value = StrToInt64Def(text);
    if (value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int>(value);
}

} // namespace kavo
