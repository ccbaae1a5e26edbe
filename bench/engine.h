// One storage engine under test: the seven phases over a Workload, each answering how many
// operations it did and a digest of what it read, and, untimed after a phase, a check that reads
// back what the phase wrote, so that the engines' answers can be compared.
// Requires: the phases run once each, in order, after create; a phase's check right after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workload.h"

namespace bench {

enum Phase : int {
    kPhaseAdd,
    kPhaseLookup,
    kPhaseScan,
    kPhaseSelectValue,
    kPhaseSelectPrefix,
    kPhaseRewrite,
    kPhaseDelete,
    kPhaseReopen,
    kPhaseCount,
};

const char* phaseName(Phase phase);

struct PhaseResult {
    uint64_t ops = 0;
    uint64_t digest = 0;
    // Selections: the record numbers found, in the order the engine gave them, and, where the
    // engine's order is not the selection's, the id of each, by which the list is put in id
    // order (outside the timing) before the lists are compared.
    std::vector<uint32_t> list;
    std::vector<int32_t> listIds;
    std::string error;     // empty: the phase succeeded
    bool measured = true;  // false: the engine cannot do this phase yet
};

class Engine {
public:
    virtual ~Engine() = default;
    // The file goes to path; a failure is answered as text.
    virtual std::string create(const std::string& path) = 0;
    virtual PhaseResult run(Phase phase, const Workload& work) = 0;
    // Untimed, right after the phase: after the adds every record read back in id order, after
    // the rewrites the rewritten fields, after the deletes the record count and a lookup of every
    // deleted id (found by neither engine: an error). ops and digest 0 for the other phases.
    virtual PhaseResult check(Phase phase, const Workload& work) = 0;
    // Nodes (pages) read from and written to the file since the last call.
    virtual void transfers(uint64_t* reads, uint64_t* writes) = 0;
    // Closes and removes the file.
    virtual void finish() = 0;
};

std::unique_ptr<Engine> makeSqliteEngine(int cachePages);  // 0: SQLite's default cache
std::unique_ptr<Engine> makeTundrilEngine();
// --held-count-bytes=: what the record manager's cache may hold of counts instead of writing
// their nodes; -1 keeps the engine's own limit.
extern int64_t heldCountBytes;

}  // namespace bench
