// The command line of the table-cursor benchmarks: --sizes=10000,100000 (default 100,000) and
// --dir= for the scratch directory (default the system's temporary one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cursor_bench {

struct BenchOptions {
    std::vector<uint32_t> sizes = {100000};
    std::string directory;
};

// False, with a message on stderr, for an argument it does not know or a size below 10.
bool parseBenchOptions(int argc, char** argv, BenchOptions* options);

// A new directory quor-NAME-bench-RANDOM in the options' directory, which the caller removes.
std::string makeScratchDirectory(const BenchOptions& options, const char* name);

}  // namespace cursor_bench
