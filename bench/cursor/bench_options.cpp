/*
 * Turns the command line into the options a benchmark runs with and makes a scratch directory from
 * them. Parsing has to come first, because it fills in the system's temporary directory that
 * makeScratchDirectory builds on.
 */
#include "bench_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace cursor_bench {

bool parseBenchOptions(int argc, char** argv, BenchOptions* options) {
    options->directory = std::filesystem::temp_directory_path().string();
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            // Drops the default, or the sizes of an earlier --sizes=, so that lists do not mix.
            options->sizes.clear();
            for (const char* t = argv[i] + 8; *t;) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(t, &end, 10);
                // strtoul leaves end at t when it finds no digits. "10000,5" stores 10000 and then
                // fails on the 5.
                if (end == t || v < 10) {
                    std::fprintf(stderr, "bad size in %s\n", argv[i]);
                    return false;
                }
                options->sizes.push_back(static_cast<uint32_t>(v));
                t = *end == ',' ? end + 1 : end;
            }
        } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
            options->directory = argv[i] + 6;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

std::string makeScratchDirectory(const BenchOptions& options, const char* name) {
    std::random_device entropy;
    const std::string scratch =
        options.directory + "/quor-" + name + "-bench-" + std::to_string(entropy());
    std::filesystem::create_directories(scratch);
    return scratch;
}

}  // namespace cursor_bench
