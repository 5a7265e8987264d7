#pragma once

#include "store/SqlValue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace kavo {

// The in-memory result of a query: read completely when the query runs, owned by the caller.
// Values are text: NULL becomes empty, integers their decimal digits, reals their general floating
// format, stored text and blobs are decoded from the database's code page to UTF-8.
class TSQLiteTable {
public:
    TSQLiteTable(std::vector<std::string> columnNames, std::vector<std::vector<std::string>> rows);

    int Count() const { return static_cast<int>(rows_.size()); }
    int ColCount() const { return static_cast<int>(names_.size()); }
    bool Eof() const { return row_ >= rows_.size(); }
    void Next();
    void MoveFirst() { row_ = 0; }

    // Column i of the current row; raises "Table is at End of File" past the last row.
    std::string GetFields(int i) const;
    std::string FieldAsString(int i) const { return GetFields(i); }
    // Column index by name, without regard to case; raises when the result lacks the column.
    int GetFieldIndex(const std::string& name) const;
    std::string GetFieldByName(const std::string& name) const;

    // Direct access for code that walks the whole result (export).
    const std::vector<std::string>& ColumnNames() const { return names_; }
    const std::vector<std::vector<std::string>>& Rows() const { return rows_; }

private:
    std::vector<std::string> names_; // upper-cased
    std::vector<std::vector<std::string>> rows_;
    size_t row_ = 0;
};

// One pending column assignment of the statement builder.
struct TDataField {
    signed char iType = 0; // 0 text, 1 numeric (bound as the number its text reads as)
    std::string Field;
    std::string sValue;
};

// The one data access object: owns the connection and a small statement builder.
// Query and Exec keep no state and take the lock themselves: new code uses them. The builder (ReSet,
// AddField, SetCondition, InsertTable ...) keeps its state between calls, so a builder sequence that
// may meet another thread holds Lock() for its whole length.
class TDataManager {
public:
    // Opens GetAppPath() + "data/" + DataName; a missing file is created with the delivered schema and
    // reference rows. Raises "Failed to open database ..." when SQLite cannot open it. `pwd` 0 = no key.
    TDataManager(const std::string& DataName, int pwd);
    // Opens (or creates, as above) the database at a full path.
    static std::unique_ptr<TDataManager> OpenPath(const std::string& path);
    ~TDataManager();
    TDataManager(const TDataManager&) = delete;
    TDataManager& operator=(const TDataManager&) = delete;

    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mutex_); }

    void ReSet();
    void AddField(const std::string& Field, const std::string& value);
    void AddField(const std::string& Field, const char* value) { AddField(Field, std::string(value)); }
    void AddField(const std::string& Field, int value);
    void AddField(const std::string& Field, double value);

    // Runs one statement with `args` bound to its "?" placeholders in order; the whole result.
    // Raises KavoError when the statement cannot run, when the text holds more than one statement or
    // when the number of values differs from the number of placeholders.
    TSQLiteTable Query(const std::string& sql, const SqlValues& args = {});
    // Runs one statement that yields no row; the number of rows it inserted, updated or deleted.
    // Raises as Query does, and when the statement fails or yields a row.
    int Exec(const std::string& sql, const SqlValues& args = {});

    // The condition of UpdateTable, DeleteTable and the paged GetTable, without "where"; `args` are
    // bound to its "?" placeholders ("pid=?", {taskId}).
    const std::string& Condition() const { return where_; }
    void SetCondition(const std::string& condition, SqlValues args = {});

    int InsertTable(const std::string& table);
    void UpdateTable(const std::string& table);
    void DeleteTable(const std::string& table);
    bool ExecSql(const std::string& sSql);

    // Runs the last statement of the builder again as a query; none when there is none.
    std::unique_ptr<TSQLiteTable> GetTable();
    // The paged query. Raises when the count or the page cannot be read; SumPage is then 0, or the count
    // when only the page failed.
    std::unique_ptr<TSQLiteTable> GetTable(const std::string& field, const std::string& tablename,
                                           const std::string& order, const std::string& seqid, bool BDesc,
                                           int iPageSize, int iPageNo, int& SumPage);
    int GetMaxID(const std::string& table, const std::string& FieldID);

    // The last statement the builder built or ran (ExecSql, InsertTable, UpdateTable, DeleteTable, the
    // paged GetTable, GetMaxID), its bound values shown as SQL literals. Query and Exec leave it alone.
    std::string SqlCmd() const;
    // Whether the last statement run by ExecSql or a builder ran to completion.
    bool LastSucceeded() const { return lastSucceeded_; }
    const std::string& LastError() const { return lastError_; }
    const std::string& Path() const { return path_; }
    sqlite3* Handle() const { return sldb_; }

    // Runs several statements in one transaction; rolls back and returns false on failure.
    bool Transaction(const std::function<bool()>& body);

private:
    explicit TDataManager(std::string path);
    void open();
    void setStatement(std::string sql, SqlValues args);
    bool run(const std::string& sql, const SqlValues& args);
    TSQLiteTable query(const std::string& sql, const SqlValues& args, bool oneStatement);

    sqlite3* sldb_ = nullptr;
    std::vector<TDataField> slField_;
    std::string where_;
    SqlValues whereArgs_;
    // The builder's last statement with "?" placeholders, and the values bound to them.
    std::string sqlCmd_;
    SqlValues sqlArgs_;
    std::string path_;
    bool lastSucceeded_ = false;
    std::string lastError_;
    mutable std::recursive_mutex mutex_;
};

// Text as an integer the way the store reads numbers: not a number gives 0.
long long StrToInt64Def(const std::string& text);
int StrToIntDef(const std::string& text);

} // namespace kavo
