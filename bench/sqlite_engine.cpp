// The same work on SQLite 3: a rowid table with a unique index on id and an index on the name
// without case, 1,024-byte pages, no journal, no syncs and one transaction per phase.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "engine.h"

namespace bench {

namespace {

// The phases and their checks share one connection, db_. Each prepares its own statement, runs it
// inside the transaction that run or check opens, and finalizes it before the commit. That last
// step matters because sqlite3_close refuses to close a connection that still has unfinalized
// statements, and the reopen phase closes it.
class SqliteEngine final : public Engine {
public:
    explicit SqliteEngine(int cachePages) : cachePages_(cachePages) {}
    // finish clears what it has released, so a destructor run after an explicit finish closes and
    // removes nothing a second time.
    ~SqliteEngine() override { finish(); }

    std::string create(const std::string& path) override {
        path_ = path;
        std::remove(path_.c_str());
        std::string error = open();
        if (!error.empty()) return error;
        // id is not declared as the primary key, so it is no alias of rowid: a lookup by id goes
        // through t_id to the rowid and then to the row. The NOCASE collation on the column is
        // inherited by t_name and by ORDER BY name, which lets the scan follow that index.
        return exec(
            "CREATE TABLE t(id INTEGER NOT NULL, name TEXT COLLATE NOCASE, value REAL, note TEXT);"
            "CREATE UNIQUE INDEX t_id ON t(id);"
            "CREATE INDEX t_name ON t(name);");
    }

    PhaseResult run(Phase phase, const Workload& work) override {
        PhaseResult result;
        // The close and the open must come before BEGIN, because a transaction belongs to its
        // connection. The reads that follow therefore start on a connection with an empty page
        // cache.
        if (phase == kPhaseReopen) {
            sqlite3_close(db_);
            db_ = nullptr;
            result.error = open();
            if (!result.error.empty()) return result;
        }
        result.error = exec("BEGIN");
        if (!result.error.empty()) return result;
        switch (phase) {
            case kPhaseAdd:
                add(work, &result);
                break;
            case kPhaseLookup:
                readByIds(work, work.lookups(), &result);
                break;
            case kPhaseScan:
                scan(&result);
                break;
            case kPhaseSelectValue:
                selectByValue(&result);
                break;
            case kPhaseSelectPrefix:
                selectByPrefix(work, &result);
                break;
            case kPhaseRewrite:
                rewrite(work, &result);
                break;
            case kPhaseDelete:
                remove(work, &result);
                break;
            case kPhaseReopen:
                readByIds(work, work.reopenReads(), &result);
                break;
            case kPhaseCount:
                break;
        }
        // The commit is tried after a failed phase too, so that no transaction stays open to make
        // the next BEGIN fail. The phase's own error takes precedence over one from the commit.
        const std::string committed = exec("COMMIT");
        if (result.error.empty()) result.error = committed;
        return result;
    }

    PhaseResult check(Phase phase, const Workload& work) override {
        PhaseResult result;
        // The other phases answer an untouched result, with ops and digest 0 and no error, and
        // start no transaction.
        if (phase != kPhaseAdd && phase != kPhaseRewrite && phase != kPhaseDelete) return result;
        result.error = exec("BEGIN");
        if (!result.error.empty()) return result;
        if (phase == kPhaseAdd) readAllInIdOrder(&result);
        if (phase == kPhaseRewrite) readRewritten(work, &result);
        if (phase == kPhaseDelete) lookUpDeleted(work, &result);
        const std::string committed = exec("COMMIT");
        if (result.error.empty()) result.error = committed;
        return result;
    }

    void transfers(uint64_t* reads, uint64_t* writes) override {
        *reads = 0;
        *writes = 0;
        // Without a connection, before create or after finish, both counts stay 0.
        if (db_ == nullptr) return;
        int current = 0;
        int highest = 0;
        // The last argument, 1, sets the counter back to zero once it is read, which makes the
        // next call start from here. The counters belong to the connection, so those of a closed
        // one are gone and the reopened one starts at zero.
        if (sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 1) == SQLITE_OK)
            *reads = static_cast<uint64_t>(current);
        if (sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 1) == SQLITE_OK)
            *writes = static_cast<uint64_t>(current);
    }

    void finish() override {
        if (db_ != nullptr) sqlite3_close(db_);
        db_ = nullptr;
        if (!path_.empty()) std::remove(path_.c_str());
        path_.clear();
    }

private:
    // Used by create and by the reopen phase. Journal mode, synchronous and cache size hold for a
    // connection and not for the file, so they must be set again on reopening. The page size takes
    // effect only while the database is still empty, hence before CREATE TABLE.
    std::string open() {
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) return "sqlite3_open failed";
        std::string settings =
            "PRAGMA page_size=1024; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;";
        if (cachePages_ > 0) settings += "PRAGMA cache_size=" + std::to_string(cachePages_) + ";";
        return exec(settings.c_str());
    }

    std::string exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
        // The failing SQL goes in front of SQLite's message. The message is allocated by SQLite,
        // so it is copied into the string before sqlite3_free releases it.
        std::string error = std::string(sql) + ": " + (message ? message : "?");
        sqlite3_free(message);
        return error;
    }

    // Answers null with the error set when the SQL does not compile; callers return at once then.
    // Otherwise the caller owns the statement and must finalize it.
    sqlite3_stmt* prepare(const char* sql, PhaseResult* result) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
            result->error = std::string(sql) + ": " + sqlite3_errmsg(db_);
        return stmt;
    }

    void fail(PhaseResult* result, const char* what) {
        // Keeps the first error. sqlite3_errmsg speaks of the latest call on the connection, so
        // this has to run before the statement is reset or finalized.
        if (result->error.empty()) result->error = std::string(what) + ": " + sqlite3_errmsg(db_);
    }

    // Reads the four columns of the row the statement stands on.
    static uint64_t rowDigest(sqlite3_stmt* stmt) {
        // The statement must select id, name, value and note in that order. The text pointers
        // belong to SQLite and last until the next step, reset or finalize, so the digest is taken
        // before any of these. A NULL text counts as an empty one.
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        const auto* note = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
        return recordDigest(sqlite3_column_int(stmt, 0), name ? name : "",
                            sqlite3_column_double(stmt, 2), note ? note : "");
    }

    void add(const Workload& work, PhaseResult* result) {
        sqlite3_stmt* stmt =
            prepare("INSERT INTO t(id, name, value, note) VALUES(?1, ?2, ?3, ?4)", result);
        if (stmt == nullptr) return;
        Record r;
        for (uint32_t i = 0; i < work.size(); ++i) {
            work.record(i, 0, &r);
            sqlite3_bind_int(stmt, 1, r.id);
            // SQLITE_STATIC makes SQLite use r's buffer without copying. That holds here because r
            // stays unchanged until the step is done, and the next turn binds again before it
            // steps.
            sqlite3_bind_text(stmt, 2, r.name, -1, SQLITE_STATIC);
            sqlite3_bind_double(stmt, 3, r.value);
            sqlite3_bind_text(stmt, 4, r.note, -1, SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                fail(result, "insert");
                break;
            }
            // A statement must be reset before it takes new bindings. Here ops grows after a
            // successful insert, so a failure on the fourth record leaves ops at 3.
            sqlite3_reset(stmt);
            ++result->ops;
            // Record digests are added, wrapping modulo 2^64, so the sum does not depend on the
            // order of the records.
            result->digest += recordDigest(r);
        }
        sqlite3_finalize(stmt);
    }

    // Serves both the lookup phase and the reads after reopening. One step is enough for an id,
    // since t_id is unique; the reset then ends the query without asking for a second row.
    void readByIds(const Workload& work, const std::vector<uint32_t>& positions,
                   PhaseResult* result) {
        sqlite3_stmt* stmt = prepare("SELECT id, name, value, note FROM t WHERE id = ?1", result);
        if (stmt == nullptr) return;
        for (uint32_t position : positions) {
            sqlite3_bind_int(stmt, 1, work.id(position));
            if (sqlite3_step(stmt) != SQLITE_ROW) {
                fail(result, "lookup");
                break;
            }
            result->digest += rowDigest(stmt);
            sqlite3_reset(stmt);
            ++result->ops;
        }
        sqlite3_finalize(stmt);
    }

    void scan(PhaseResult* result) {
        sqlite3_stmt* stmt = prepare("SELECT id, name, value, note FROM t ORDER BY name", result);
        if (stmt == nullptr) return;
        std::string last;
        int status;
        while ((status = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
            // A name out of order is noted but does not stop the scan, so ops and digest still
            // cover the remaining rows. Equal names pass, and rows with equal names may come in
            // any order without changing the summed digest.
            if (compareNoCase(last.c_str(), name) > 0) result->error = "scan out of name order";
            last = name;
            result->digest += rowDigest(stmt);
            ++result->ops;
        }
        if (status != SQLITE_DONE) fail(result, "scan");
        sqlite3_finalize(stmt);
    }

    // Collects the matching rows' numbers, as a selection list does, and with a second column
    // the id of each.
    void collect(sqlite3_stmt* stmt, PhaseResult* result) {
        // The column count of the statement decides whether ids are kept: two columns for the
        // selection by value, one for the selection by prefix.
        const bool ids = sqlite3_column_count(stmt) > 1;
        int status;
        while ((status = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto rowid = static_cast<uint32_t>(sqlite3_column_int64(stmt, 0));
            // Row numbers are summed: matching rows 2 and 7 add 9 to the digest and 2 to ops.
            // Rowids start at 1 and grow by one with the inserts, so they can be compared with
            // record numbers.
            result->digest += rowid;
            result->list.push_back(rowid);
            if (ids) result->listIds.push_back(sqlite3_column_int(stmt, 1));
            ++result->ops;
        }
        if (status != SQLITE_DONE) fail(result, "select");
        // Leaves the statement ready for another binding, as selectByPrefix runs one statement for
        // all its prefixes. The list is not cleared between them, so a row matching two prefixes
        // stands in it twice.
        sqlite3_reset(stmt);
    }

    // The table's own order (rowid), SQLite's fastest; the ids let the check put the list in the
    // record manager's order (its walk of the id index).
    void selectByValue(PhaseResult* result) {
        sqlite3_stmt* stmt = prepare("SELECT rowid, id FROM t WHERE value < ?1", result);
        if (stmt == nullptr) return;
        sqlite3_bind_double(stmt, 1, kValueLimit);
        collect(stmt, result);
        sqlite3_finalize(stmt);
    }

    void selectByPrefix(const Workload& work, PhaseResult* result) {
        sqlite3_stmt* stmt = prepare("SELECT rowid FROM t WHERE name LIKE ?1", result);
        if (stmt == nullptr) return;
        for (const std::string& prefix : work.prefixes()) {
            // LIKE ignores the case of ASCII letters by default, which agrees with the NOCASE
            // index. A prefix must contain no % or _, since LIKE would take them as wildcards.
            const std::string pattern = prefix + "%";
            sqlite3_bind_text(stmt, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
            collect(stmt, result);
        }
        sqlite3_finalize(stmt);
    }

    void rewrite(const Workload& work, PhaseResult* result) {
        sqlite3_stmt* stmt = prepare("UPDATE t SET name = ?1, value = ?2 WHERE id = ?3", result);
        if (stmt == nullptr) return;
        Record r;
        for (uint32_t position : work.rewrites()) {
            work.record(position, 1, &r);
            sqlite3_bind_text(stmt, 1, r.name, -1, SQLITE_STATIC);
            sqlite3_bind_double(stmt, 2, r.value);
            sqlite3_bind_int(stmt, 3, r.id);
            // An UPDATE that matches no row also ends with SQLITE_DONE, so the change count is
            // what shows that the id existed. It must be exactly 1.
            if (sqlite3_step(stmt) != SQLITE_DONE || sqlite3_changes(db_) != 1) {
                fail(result, "update");
                break;
            }
            sqlite3_reset(stmt);
            ++result->ops;
            // The digest covers r's note although the UPDATE leaves that column alone. It
            // therefore agrees with a digest of the stored row only if the rewritten record keeps
            // its first note.
            result->digest += recordDigest(r);
        }
        sqlite3_finalize(stmt);
    }

    void remove(const Workload& work, PhaseResult* result) {
        sqlite3_stmt* stmt = prepare("DELETE FROM t WHERE id = ?1", result);
        if (stmt == nullptr) return;
        for (uint32_t position : work.deletions()) {
            sqlite3_bind_int(stmt, 1, work.id(position));
            // As with the update, deleting an id that is not there would be SQLITE_DONE with 0
            // changes, and counts as a failure.
            if (sqlite3_step(stmt) != SQLITE_DONE || sqlite3_changes(db_) != 1) {
                fail(result, "delete");
                break;
            }
            sqlite3_reset(stmt);
            ++result->ops;
            result->digest += static_cast<uint64_t>(work.id(position));
        }
        sqlite3_finalize(stmt);
    }

    void readAllInIdOrder(PhaseResult* result) {
        sqlite3_stmt* stmt =
            prepare("SELECT id, name, value, note FROM t ORDER BY id", result);
        if (stmt == nullptr) return;
        int status;
        while ((status = sqlite3_step(stmt)) == SQLITE_ROW) {
            // Here the running digest is passed back in with each row's digest, starting from 0,
            // instead of being summed as in the phases.
            result->digest = chainDigest(result->digest, rowDigest(stmt));
            ++result->ops;
        }
        if (status != SQLITE_DONE) fail(result, "reading back");
        sqlite3_finalize(stmt);
    }

    void readRewritten(const Workload& work, PhaseResult* result) {
        sqlite3_stmt* stmt = prepare("SELECT id, name, value FROM t WHERE id = ?1", result);
        if (stmt == nullptr) return;
        for (uint32_t position : work.rewrites()) {
            sqlite3_bind_int(stmt, 1, work.id(position));
            if (sqlite3_step(stmt) != SQLITE_ROW) {
                fail(result, "reading a rewritten row");
                break;
            }
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
            // The note is given as an empty text because this check compares just the id and the
            // rewritten fields; the other engine's check does the same.
            result->digest = chainDigest(
                result->digest, recordDigest(sqlite3_column_int(stmt, 0), name ? name : "",
                                             sqlite3_column_double(stmt, 2), ""));
            sqlite3_reset(stmt);
            ++result->ops;
        }
        sqlite3_finalize(stmt);
    }

    // The digest is the number of rows left and ops the number of ids confirmed missing: 1,000
    // rows with 100 deleted give digest 900 and ops 100.
    void lookUpDeleted(const Workload& work, PhaseResult* result) {
        sqlite3_stmt* stmt = prepare("SELECT count(*) FROM t", result);
        if (stmt == nullptr) return;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            result->digest = static_cast<uint64_t>(sqlite3_column_int64(stmt, 0));
        else
            fail(result, "count");
        sqlite3_finalize(stmt);
        stmt = prepare("SELECT 1 FROM t WHERE id = ?1", result);
        if (stmt == nullptr) return;
        for (uint32_t position : work.deletions()) {
            sqlite3_bind_int(stmt, 1, work.id(position));
            const int status = sqlite3_step(stmt);
            // SQLITE_DONE on the first step means no row has this id. SQLITE_ROW means the row
            // survived, and other answers are SQLite errors; both end the check.
            if (status != SQLITE_DONE) {
                if (result->error.empty())
                    result->error = status == SQLITE_ROW ? "a deleted id was found"
                                                         : std::string("lookup: ") + sqlite3_errmsg(db_);
                break;
            }
            sqlite3_reset(stmt);
            ++result->ops;
        }
        sqlite3_finalize(stmt);
    }

    int cachePages_;
    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace

// No database is opened here; the engine just keeps the cache size until create.
std::unique_ptr<Engine> makeSqliteEngine(int cachePages) {
    return std::make_unique<SqliteEngine>(cachePages);
}

}  // namespace bench
