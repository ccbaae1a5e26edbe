// One storage engine under test: the seven phases over a Workload, each answering how many
// operations it did and a digest of what it read, so that the engines' answers can be compared.
// Requires: the phases run once each, in order, after create.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
    std::string error;     // empty: the phase succeeded
    bool measured = true;  // false: the engine cannot do this phase yet
};

class Engine {
public:
    virtual ~Engine() = default;
    // The file goes to path; a failure is answered as text.
    virtual std::string create(const std::string& path) = 0;
    virtual PhaseResult run(Phase phase, const Workload& work) = 0;
    // Closes and removes the file.
    virtual void finish() = 0;
};

std::unique_ptr<Engine> makeSqliteEngine(int cachePages);  // 0: SQLite's default cache
std::unique_ptr<Engine> makeTundrilEngine();

}  // namespace bench
