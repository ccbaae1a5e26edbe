// Runs the table cursor's three phases on the cursor and on SQLite for each size asked
// (--sizes=10000,100000; default 100,000), prints operations per second of processor time and
// the ratios, and fails when the engines' answers differ. --dir= names the scratch directory.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_options.h"
#include "cursor_bench.h"

namespace {

using namespace cursor_bench;

constexpr uint64_t kSeed = 20261226;
// Indexed by Phase, so the texts must keep the order of the enumeration.
const char* const kPhaseNames[kPhaseCount] = {"1 add", "2 select id range, order by name",
                                              "3 walk reading every field"};

struct EngineKind {
    const char* name;
    std::unique_ptr<Engine> (*make)();
};

// Entry 0 is the yardstick: report compares the answers of the others with it and divides its
// times by theirs.
const EngineKind kEngines[] = {
    {"cursor", [] { return makeCursorEngine(); }},
    {"sqlite-50", [] { return makeSqliteEngine(50); }},
    {"sqlite-default", [] { return makeSqliteEngine(0); }},
};
constexpr int kEngineCount = sizeof kEngines / sizeof kEngines[0];

// A phase that was not reached keeps zero operations, digest and seconds, which report then
// compares like any other result.
struct Run {
    PhaseResult phases[kPhaseCount];
    double seconds[kPhaseCount] = {};
    std::string error;
};

// Takes one engine through create, the phases in order and finish. The order matters, as the walk
// reads what the select phase left in the engine. The first error stops the phases, but finish
// still runs.
Run runEngine(const EngineKind& kind, const bench::Workload& work, const std::string& dir) {
    Run run;
    std::unique_ptr<Engine> engine = kind.make();
    run.error = engine->create(dir + "/" + kind.name + ".db");
    for (int p = 0; p < kPhaseCount && run.error.empty(); ++p) {
        // The clock covers the whole call to run, including the BEGIN and COMMIT of the SQLite
        // engine; create and finish are not timed.
        const std::clock_t start = std::clock();
        run.phases[p] = engine->run(static_cast<Phase>(p), work);
        run.seconds[p] = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        if (!run.phases[p].error.empty()) run.error = std::string(kPhaseNames[p]) + ": " + run.phases[p].error;
    }
    engine->finish();
    return run;
}

// Prints the table for one size and answers whether the engines agreed. A failed engine usually
// shows up twice: as differing counts in the phases it missed, and by its error message at the
// end.
bool report(uint32_t n, const Run (&runs)[kEngineCount]) {
    std::printf("\nN = %u: operations per processor second; x: time of %s / time of the other\n",
                n, kEngines[0].name);
    std::printf("%-36s", "phase");
    for (const EngineKind& e : kEngines) std::printf(" %14s", e.name);
    for (int e = 1; e < kEngineCount; ++e)
        std::printf(" %16s", (std::string("x ") + kEngines[e].name).c_str());
    std::printf("\n");
    bool same = true;
    for (int p = 0; p < kPhaseCount; ++p) {
        std::printf("%-36s", kPhaseNames[p]);
        for (const Run& r : runs) {
            std::printf(" %14.0f", r.seconds[p] > 0 ? r.phases[p].ops / r.seconds[p] : 0.0);
        }
        for (int e = 1; e < kEngineCount; ++e) {
            // 0.3 seconds for entry 0 against 0.6 print 0.50, so below 1 entry 0 was faster. A
            // time of zero prints 0.00 instead of dividing.
            std::printf(" %16.2f", runs[e].seconds[p] > 0 ? runs[0].seconds[p] / runs[e].seconds[p]
                                                           : 0.0);
        }
        std::printf("\n");
        for (int e = 1; e < kEngineCount; ++e) {
            // The select phase leaves the digest at zero in both engines, so there the count alone
            // decides; the rows themselves are compared through the digest of the walk.
            if (runs[e].phases[p].ops != runs[0].phases[p].ops ||
                runs[e].phases[p].digest != runs[0].phases[p].digest) {
                std::printf("%s differs in %s: %" PRIu64 " operations against %" PRIu64 "\n",
                            kEngines[e].name, kPhaseNames[p], runs[e].phases[p].ops,
                            runs[0].phases[p].ops);
                same = false;
            }
        }
    }
    for (int e = 0; e < kEngineCount; ++e) {
        // Needed even when the counts match, because an engine can finish a walk with equal totals
        // and still report names out of order.
        if (!runs[e].error.empty()) {
            std::printf("%s failed: %s\n", kEngines[e].name, runs[e].error.c_str());
            same = false;
        }
    }
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    cursor_bench::BenchOptions options;
    if (!cursor_bench::parseBenchOptions(argc, argv, &options)) return 2;
    const std::string scratch = cursor_bench::makeScratchDirectory(options, "cursor");
    bool same = true;
    for (uint32_t n : options.sizes) {
        // One workload per size, shared by the engines, so they add identical records.
        const bench::Workload work(n, kSeed);
        Run runs[kEngineCount];
        for (int e = 0; e < kEngineCount; ++e) runs[e] = runEngine(kEngines[e], work, scratch);
        // report stands before && so that its table is printed even after an earlier size has
        // disagreed.
        same = report(n, runs) && same;
    }
    std::filesystem::remove_all(scratch);
    std::printf("\n%s\n", same ? "all engines gave the same answers" : "ENGINES DISAGREE");
    return same ? 0 : 1;
}
