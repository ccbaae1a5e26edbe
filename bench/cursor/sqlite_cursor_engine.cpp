// The table cursor's work on SQLite 3, set up as in the record manager's benchmark.
#include <sqlite3.h>

#include <cstdio>
#include <vector>

#include "bench_table.h"
#include "cursor_bench.h"

namespace cursor_bench {

// Compares each name with the one before it. Equal names pass, and the first has nothing to
// compare with. The name is copied because callers reuse or release their buffer, and it becomes
// the new reference even when it was out of order.
bool NameOrder::next(const char* name) {
    const bool ordered = first_ || bench::compareNoCase(last_.c_str(), name) <= 0;
    last_ = name;
    first_ = false;
    return ordered;
}

namespace {

// The phases depend on each other through rows_: select fills it with rowids in name order, and
// walk reads exactly those rows.
class SqliteEngine final : public Engine {
public:
    explicit SqliteEngine(int cachePages) : cachePages_(cachePages) {}
    ~SqliteEngine() override { finish(); }

    std::string create(const std::string& path) override {
        path_ = path;
        std::remove(path_.c_str());
        // sqlite3_open normally sets the handle even when it fails, so db_ is kept for finish to
        // close.
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) return "open failed";
        return createSqliteTable(db_, cachePages_);
    }

    PhaseResult run(Phase phase, const bench::Workload& work) override {
        PhaseResult result;
        // One transaction per phase, so that the adds are not committed one at a time.
        result.error = exec("BEGIN");
        if (!result.error.empty()) return result;
        switch (phase) {
            case kPhaseAdd: add(work, &result); break;
            case kPhaseSelect: select(work, &result); break;
            case kPhaseWalk: walk(&result); break;
            case kPhaseCount: break;
        }
        // Runs after a failed phase too, so the connection is not left inside a transaction; the
        // phase's own error takes precedence over one from COMMIT.
        const std::string committed = exec("COMMIT");
        if (result.error.empty()) result.error = committed;
        return result;
    }

    // The file is removed after the connection is closed. Clearing db_ and path_ makes a second
    // call harmless, which the destructor needs because the benchmark has normally called finish
    // already.
    void finish() override {
        if (db_ != nullptr) sqlite3_close(db_);
        db_ = nullptr;
        if (!path_.empty()) std::remove(path_.c_str());
        path_.clear();
    }

private:
    std::string exec(const std::string& sql) { return sqliteExec(db_, sql); }

    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        return statement;
    }

    void add(const bench::Workload& work, PhaseResult* result) {
        sqlite3_stmt* insert = prepare("INSERT INTO t(id, name, value, note) VALUES (?, ?, ?, ?)");
        bench::Record r;
        for (uint32_t i = 0; i < work.size(); ++i) {
            work.record(i, 0, &r);
            sqlite3_bind_int(insert, 1, r.id);
            // SQLITE_STATIC makes SQLite read the text from r without copying it, so r must not
            // change before the step is done; the next record overwrites it after the reset.
            sqlite3_bind_text(insert, 2, r.name, -1, SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, r.value);
            sqlite3_bind_text(insert, 4, r.note, -1, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) {
                result->error = sqlite3_errmsg(db_);
                break;
            }
            // A stepped statement has to be reset before it accepts new bindings.
            sqlite3_reset(insert);
            ++result->ops;
        }
        sqlite3_finalize(insert);
    }

    void select(const bench::Workload& work, PhaseResult* result) {
        sqlite3_stmt* query =
            prepare("SELECT rowid FROM t WHERE id >= ? AND id < ? ORDER BY name");
        // For N = 10,000 the bounds are 5,000 and 9,000, the upper one excluded.
        sqlite3_bind_int(query, 1, selectLow(work.size()));
        sqlite3_bind_int(query, 2, selectHigh(work.size()));
        rows_.clear();
        while (sqlite3_step(query) == SQLITE_ROW) rows_.push_back(sqlite3_column_int64(query, 0));
        sqlite3_finalize(query);
        result->ops = rows_.size();
    }

    void walk(PhaseResult* result) {
        sqlite3_stmt* read = prepare("SELECT id, name, value, note FROM t WHERE rowid = ?");
        NameOrder order;
        for (sqlite3_int64 row : rows_) {
            sqlite3_bind_int64(read, 1, row);
            if (sqlite3_step(read) != SQLITE_ROW) {
                result->error = "row missing";
                break;
            }
            // These pointers belong to the statement and last until it is reset or stepped again,
            // so the order check and the digest come before the reset.
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(read, 1));
            const auto* note = reinterpret_cast<const char*>(sqlite3_column_text(read, 3));
            if (!order.next(name)) result->error = "names out of order";
            // A sum does not depend on the order of the rows. Engines may therefore list equal
            // names differently and still agree, while NameOrder checks the order separately.
            result->digest += bench::recordDigest(sqlite3_column_int(read, 0), name,
                                                  sqlite3_column_double(read, 2), note);
            sqlite3_reset(read);
            ++result->ops;
        }
        sqlite3_finalize(read);
    }

    int cachePages_;
    sqlite3* db_ = nullptr;
    std::string path_;
    std::vector<sqlite3_int64> rows_;
};

}  // namespace

std::unique_ptr<Engine> makeSqliteEngine(int cachePages) {
    return std::make_unique<SqliteEngine>(cachePages);
}

}  // namespace cursor_bench
