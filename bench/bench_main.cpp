// Runs the seven phases on every engine for each size asked (--sizes=10000,100000; default
// 10,000 and 100,000), one Google Benchmark run per engine and size, then prints the table of
// operations per second of processor time (--wall-clock: of elapsed time), the ratio to the record
// manager, each run's peak heap and the nodes (pages) each phase read and wrote per operation,
// and fails when the engines' answers differ: the counts and digests of every phase, the lists of
// both selections in order, and the untimed read-back after the adds, rewrites and deletes.
// Other flags go to Google Benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "heap_meter.h"

namespace bench {

// Stays -1 unless --held-count-bytes= gives another number; main sets it while parsing, before the
// first engine is made.
int64_t heldCountBytes = -1;

// The text is both the row label of the tables and the key of the Google Benchmark counter, so two
// phases must not share one. kPhaseCount is the number of phases, not a phase, and ends at the
// question mark.
const char* phaseName(Phase phase) {
    switch (phase) {
        case kPhaseAdd:
            return "1 add";
        case kPhaseLookup:
            return "2 lookup by id";
        case kPhaseScan:
            return "3 scan in name order";
        case kPhaseSelectValue:
            return "4a select value < 100";
        case kPhaseSelectPrefix:
            return "4b select name prefix";
        case kPhaseRewrite:
            return "5 rewrite name, value";
        case kPhaseDelete:
            return "6 delete";
        case kPhaseReopen:
            return "7 reopen, read 1,000";
        case kPhaseCount:
            break;
    }
    return "?";
}

namespace {

constexpr uint64_t kSeed = 20261226;

struct EngineKind {
    const char* name;
    std::unique_ptr<Engine> (*make)();
};

// The order carries meaning: report divides the time of entry 0 by that of the others, and
// printTransfers divides the counts of entry 0 by those of entry 1.
const EngineKind kEngines[] = {
    {"tundril", [] { return makeTundrilEngine(); }},
    {"sqlite-50", [] { return makeSqliteEngine(50); }},
    {"sqlite-default", [] { return makeSqliteEngine(0); }},
};
constexpr int kEngineCount = sizeof kEngines / sizeof kEngines[0];

// What one engine did at one size. ran stays false for a run that a benchmark filter left out,
// which tells it from a failed one, where error is set. phases holds the timed answers, checks the
// untimed read-back after each.
struct RunRecord {
    bool ran = false;
    PhaseResult phases[kPhaseCount];
    PhaseResult checks[kPhaseCount];
    uint64_t reads[kPhaseCount] = {};
    uint64_t writes[kPhaseCount] = {};
    double seconds[kPhaseCount] = {};
    int64_t peakBytes = 0;
    std::string error;
};

// Map nodes do not move, so the reference runEngine holds into an entry stays good while other
// sizes are added. The map is ordered by size, and so is the report, whatever order --sizes= had.
std::map<uint32_t, RunRecord[kEngineCount]> runs;
std::map<uint32_t, std::unique_ptr<Workload>> workloads;
std::string scratchDirectory;
// The process's processor time (user and system) by default: the machine is shared, and
// waiting for the processor is no engine's cost.
bool cpuClock = true;

// Builds the input for a size on first use and keeps it to the end, so the engines of that size
// work from the same object and the returned reference stays valid.
const Workload& workload(uint32_t n) {
    auto& w = workloads[n];
    if (!w) w = std::make_unique<Workload>(n, kSeed);
    return *w;
}

// A list that came with the id of each entry is put in id order (stably: the ids are unique).
void putInIdOrder(PhaseResult* r) {
    // Results without one id per entry stay as they are. Otherwise ids 7, 3, 5 with entries 70,
    // 30, 50 give 30, 50, 70. listIds itself is not reordered, so call this once per result: a
    // second call would pair the sorted entries with the old ids and give 50, 70, 30.
    if (r->listIds.size() != r->list.size() || r->listIds.empty()) return;
    std::vector<std::pair<int32_t, uint32_t>> pairs(r->list.size());
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {r->listIds[i], r->list[i]};
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < pairs.size(); ++i) r->list[i] = pairs[i].second;
}

void runEngine(benchmark::State& state, uint32_t n, int engine) {
    const Workload& work = workload(n);
    RunRecord& record = runs[n][engine];
    // Iterations(1) in main makes the body run once per run. A repetition starts again from an
    // empty record, so the report shows the last one.
    for (auto _ : state) {
        record = RunRecord{};
        record.ran = true;
        // The workload already exists and the old record has been emptied, so neither counts
        // towards this run's peak. The base has to be read before the engine is made, or the
        // engine's own memory would be subtracted.
        const int64_t base = heapInUse();
        resetHeapPeak();
        std::unique_ptr<Engine> e = kEngines[engine].make();
        const std::string path = scratchDirectory + "/" + kEngines[engine].name + ".db";
        record.error = e->create(path);
        double total = 0;
        // A failed create leaves error set and no phase runs; a failed check ends the loop in the
        // same way before the next phase.
        for (int p = 0; p < kPhaseCount && record.error.empty(); ++p) {
            const auto phase = static_cast<Phase>(p);
            uint64_t unused = 0;
            // Throws away what create or the previous check transferred, so that the second call
            // below gets the phase's own counts. This relies on transfers counting afresh from
            // each call. Both calls stay outside the timed stretch.
            e->transfers(&unused, &unused);
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t startCpu = std::clock();
            record.phases[p] = e->run(phase, work);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            const double cpu = static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC;
            e->transfers(&record.reads[p], &record.writes[p]);
            // Both clocks are read around the phase and one is kept. 250,000 ticks at 1,000,000
            // per second are 0.25 seconds of processor time.
            record.seconds[p] = cpuClock ? cpu : took.count();
            total += record.seconds[p];
            if (!record.phases[p].error.empty()) {
                record.error = std::string(phaseName(phase)) + ": " + record.phases[p].error;
                break;
            }
            // Sorting and checking come after the clocks have been read, so their cost reaches
            // neither the rates nor the total.
            putInIdOrder(&record.phases[p]);
            record.checks[p] = e->check(phase, work);
            if (!record.checks[p].error.empty())
                record.error =
                    std::string(phaseName(phase)) + ", check: " + record.checks[p].error;
        }
        // Reached after a failure too, so the engine is finished and destroyed before the peak is
        // read and before the next engine starts.
        e->finish();
        e.reset();
        record.peakBytes = heapPeak() - base;
        // The benchmark is registered with manual time, so Google Benchmark reports this sum of
        // the phases and leaves out create, the checks and finish.
        state.SetIterationTime(total);
        if (!record.error.empty()) {
            // SkipWithError does not leave a range-based loop by itself; the break does, and it
            // also keeps counters of a failed run from being set.
            state.SkipWithError(record.error.c_str());
            break;
        }
        for (int p = 0; p < kPhaseCount; ++p) {
            if (!record.phases[p].measured) continue;
            // Already a rate, so it goes in as a plain counter. A phase too short for the clock to
            // tick shows 0 instead of dividing by zero.
            const double rate =
                record.seconds[p] > 0 ? record.phases[p].ops / record.seconds[p] : 0;
            state.counters[phaseName(static_cast<Phase>(p))] = rate;
        }
        state.counters["peak heap KiB"] = static_cast<double>(record.peakBytes) / 1024;
    }
}

// Whole operations per second as text: 10,000 operations in 0.04 seconds give 250000, and zero
// seconds give 0.
std::string rate(double ops, double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", seconds > 0 ? ops / seconds : 0.0);
    return text;
}

// An error in one phase rules out the whole run, so the phases that engine had completed before it
// also print a dash and are not compared.
bool measured(const RunRecord& r, int p) {
    return r.ran && r.error.empty() && r.phases[p].measured;
}

// Nodes (the record manager) and pages (SQLite) read from and written to the file per operation
// of each phase, and the record manager's over SQLite's with 50 pages.
void printTransfers(const RunRecord* records) {
    std::printf("\nnodes/pages read and written per operation");
    std::printf("\n%-24s", "phase");
    for (const char* what : {"read", "written"})
        for (int e = 0; e < kEngineCount; ++e)
            std::printf(" %14s", (std::string(kEngines[e].name).substr(0, 10) + " " + what).c_str());
    std::printf(" %10s %10s\n", "x read", "x written");
    for (int p = 0; p < kPhaseCount; ++p) {
        std::printf("%-24s", phaseName(static_cast<Phase>(p)));
        // Starts at zero so that a cell skipped below, for want of a measurement or of operations,
        // is still zero when the ratios are formed.
        double perOp[2][kEngineCount] = {};
        for (int w = 0; w < 2; ++w) {
            for (int e = 0; e < kEngineCount; ++e) {
                const RunRecord& r = records[e];
                if (!measured(r, p) || r.phases[p].ops == 0) {
                    std::printf(" %14s", "-");
                    continue;
                }
                const uint64_t n = w == 0 ? r.reads[p] : r.writes[p];
                perOp[w][e] = static_cast<double>(n) / static_cast<double>(r.phases[p].ops);
                std::printf(" %14.3f", perOp[w][e]);
            }
        }
        for (int w = 0; w < 2; ++w) {
            // Entry 1 of kEngines is SQLite with 50 pages. 0.6 nodes against 1.2 pages per
            // operation print 0.50; a zero divisor prints a dash.
            if (perOp[w][1] > 0)
                std::printf(" %10.2f", perOp[w][0] / perOp[w][1]);
            else
                std::printf(" %10s", "-");
        }
        std::printf("\n");
    }
}

// Prints the table and answers whether every engine gave the same answers.
bool report() {
    bool same = true;
    for (auto& [n, records] : runs) {
        std::printf("\nN = %u: operations per %s second; x: time of %s / time of the other\n", n,
                    cpuClock ? "processor" : "wall-clock", kEngines[0].name);
        std::printf("%-24s", "phase");
        for (int e = 0; e < kEngineCount; ++e) std::printf(" %14s", kEngines[e].name);
        for (int e = 1; e < kEngineCount; ++e)
            std::printf(" %16s", (std::string("x ") + kEngines[e].name).c_str());
        std::printf("\n");
        for (int p = 0; p < kPhaseCount; ++p) {
            std::printf("%-24s", phaseName(static_cast<Phase>(p)));
            // The string made by rate lives until the printf call is complete, so its c_str() may
            // be passed directly but not kept.
            for (int e = 0; e < kEngineCount; ++e)
                std::printf(" %14s",
                            measured(records[e], p)
                                ? rate(records[e].phases[p].ops, records[e].seconds[p]).c_str()
                                : "-");
            for (int e = 1; e < kEngineCount; ++e) {
                // Times are divided, not rates: 0.5 seconds against 1.0 print 0.50, so a value
                // below 1 means that entry 0 was faster.
                if (measured(records[0], p) && measured(records[e], p) && records[e].seconds[p] > 0)
                    std::printf(" %16.2f", records[0].seconds[p] / records[e].seconds[p]);
                else
                    std::printf(" %16s", "-");
            }
            std::printf("\n");
        }
        std::printf("%-24s", "peak heap (KiB)");
        // Whole KiB, rounded towards zero. A failed run still shows its peak; one that did not run
        // shows 0.
        for (int e = 0; e < kEngineCount; ++e)
            std::printf(" %14" PRId64, records[e].ran ? records[e].peakBytes / 1024 : 0);
        std::printf("\n");

        for (int e = 0; e < kEngineCount; ++e) {
            // A failure counts as disagreement, since measured leaves the failed engine out of the
            // comparison below and its absence would otherwise go unnoticed.
            if (records[e].ran && !records[e].error.empty()) {
                std::printf("%s failed: %s\n", kEngines[e].name, records[e].error.c_str());
                same = false;
            }
        }
        printTransfers(records);
        for (int p = 0; p < kPhaseCount; ++p) {
            const PhaseResult* first = nullptr;
            const PhaseResult* firstCheck = nullptr;
            for (int e = 0; e < kEngineCount; ++e) {
                if (!measured(records[e], p)) continue;
                const PhaseResult& r = records[e].phases[p];
                const PhaseResult& c = records[e].checks[p];
                const char* phase = phaseName(static_cast<Phase>(p));
                // The first measured engine becomes the reference for the phase. That is entry 0
                // unless it failed or was filtered out; with a single measured engine nothing is
                // compared.
                if (first == nullptr) {
                    first = &r;
                    firstCheck = &c;
                    continue;
                }
                if (r.ops != first->ops || r.digest != first->digest) {
                    std::printf("%s differs in %s: %" PRIu64 " operations, digest %016" PRIx64
                                " against %" PRIu64 ", %016" PRIx64 "\n",
                                kEngines[e].name, phase, r.ops, r.digest, first->ops,
                                first->digest);
                    same = false;
                }
                if (r.list != first->list) {
                    // The four-iterator form stops at the end of the shorter list, so lists of
                    // unequal length are allowed: 1, 2, 3 against 1, 2 is reported from entry 2,
                    // counted from zero.
                    const auto at = std::mismatch(r.list.begin(), r.list.end(),
                                                  first->list.begin(), first->list.end());
                    std::printf("%s differs in the list of %s from entry %td\n", kEngines[e].name,
                                phase, at.first - r.list.begin());
                    same = false;
                }
                if (c.ops != firstCheck->ops || c.digest != firstCheck->digest) {
                    std::printf("%s differs in the check after %s: %" PRIu64
                                " read, digest %016" PRIx64 " against %" PRIu64 ", %016" PRIx64
                                "\n",
                                kEngines[e].name, phase, c.ops, c.digest, firstCheck->ops,
                                firstCheck->digest);
                    same = false;
                }
            }
        }
    }
    std::printf("\n%s\n", same ? "all engines gave the same answers" : "ENGINES DISAGREE");
    return same;
}

// An empty result means bad input: one entry that is no number or is below 10 discards those
// already read, so "10000,5" gives nothing.
std::vector<uint32_t> parseSizes(const char* text) {
    std::vector<uint32_t> sizes;
    while (*text) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(text, &end, 10);
        if (end == text || v < 10) return {};
        sizes.push_back(static_cast<uint32_t>(v));
        // Without a comma the next round starts at the character that stopped the number. For
        // "10000x" that is the x, where strtoul finds no digits and the whole list is refused.
        text = *end == ',' ? end + 1 : end;
    }
    return sizes;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    std::vector<uint32_t> sizes = {10000, 100000};
    std::string directory = std::filesystem::temp_directory_path().string();
    std::vector<char*> rest;
    // Starts at 0 because the program name must stay first in rest, where Google Benchmark expects
    // it.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            sizes = bench::parseSizes(argv[i] + 8);
            if (sizes.empty()) {
                std::fprintf(stderr, "--sizes takes numbers of 10 or more, separated by commas\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--wall-clock") == 0) {
            bench::cpuClock = false;
        } else if (std::strncmp(argv[i], "--held-count-bytes=", 19) == 0) {
            bench::heldCountBytes = std::strtoll(argv[i] + 19, nullptr, 10);
        } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
            directory = argv[i] + 6;
        } else {
            rest.push_back(argv[i]);
        }
    }
    std::random_device entropy;
    // The random suffix keeps runs that share a directory out of each other's database files.
    bench::scratchDirectory = directory + "/quor-bench-" + std::to_string(entropy());
    std::filesystem::create_directories(bench::scratchDirectory);

    for (uint32_t n : sizes) {
        for (int e = 0; e < bench::kEngineCount; ++e) {
            const std::string name = std::string(bench::kEngines[e].name) + "/" + std::to_string(n);
            // The size and the engine's index are handed on to runEngine. Registering engine by
            // engine within a size runs the engines of one size one after another.
            benchmark::RegisterBenchmark(name.c_str(), bench::runEngine, n, e)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    int count = static_cast<int>(rest.size());
    // Initialize takes the flags it knows out of rest and lowers count; whatever is left beyond
    // the program name is refused with exit code 2.
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The report works from runs in memory, so the database files can go first.
    std::filesystem::remove_all(bench::scratchDirectory);
    return bench::report() ? 0 : 1;
}
