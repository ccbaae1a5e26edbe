// The table cursor's benchmark: the four-field table of the record manager's benchmark, added
// through a table cursor; one selection by an id range ordered by name; a walk through the
// ordered selection reading every field. SQLite does the same work with prepared statements in
// one transaction per phase: its selection collects the rowids of SELECT ... WHERE ... ORDER BY,
// and its walk reads each listed row by its rowid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "../workload.h"

namespace cursor_bench {

enum Phase : int { kPhaseAdd, kPhaseSelect, kPhaseWalk, kPhaseCount };

struct PhaseResult {
    uint64_t ops = 0;
    uint64_t digest = 0;
    std::string error;  // empty: the phase succeeded
};

// The selection: ids from low up to below high (ids are the odd numbers below 2N), a fifth of
// the records.
inline int32_t selectLow(uint32_t n) { return static_cast<int32_t>(n / 2); }
inline int32_t selectHigh(uint32_t n) { return static_cast<int32_t>(n / 2 + 2 * (n / 5)); }

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::string create(const std::string& path) = 0;
    virtual PhaseResult run(Phase phase, const bench::Workload& work) = 0;
    virtual void finish() = 0;
};

std::unique_ptr<Engine> makeCursorEngine();
std::unique_ptr<Engine> makeSqliteEngine(int cachePages);  // 0: SQLite's default cache

// Checks, record by record in walk order, that the names never fall (without case).
class NameOrder {
public:
    bool next(const char* name);

private:
    std::string last_;
    bool first_ = true;
};

}  // namespace cursor_bench
