#pragma once

#include <string>

struct sqlite3;

namespace kavo {

// Fills a new, empty database with the delivered tables and the province and city rows.
bool CreateDeliveredDatabase(sqlite3* db, std::string& error);
// Brings a database from an earlier installation up to what this version expects: the tables and the
// index of our own, added when missing, and the export mark of each task that has none. Stored rows are
// never rewritten; the one thing removed is a second copy of a record under the same task, the newest
// copy staying (the log says how many).
void UpgradeDeliveredDatabase(sqlite3* db);

} // namespace kavo
