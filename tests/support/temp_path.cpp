/*
 * Makes file names that no other holder uses, deletes the file behind a name when its holder dies,
 * and moves whole files between disk and byte vectors.
 */
#include "temp_path.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace quor_test {

TempPath::TempPath(const std::string& stem, TempPlace place, const std::string& suffix) {
    // Two paths made within the same clock tick still differ by this counter, which is atomic so
    // that threads can share it.
    static std::atomic<int> counter{0};
    // The random part keeps apart the names of processes that run at once.
    static const unsigned processPart = std::random_device{}();
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    const bool inMemory =
        place == TempPlace::kMemoryWhereOffered && std::filesystem::is_directory("/dev/shm");
    const auto dir =
        inMemory ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    path_ = (dir / (stem + "_" + std::to_string(processPart) + "_" +
                    std::to_string(tick % 1000000007) + "_" + std::to_string(counter++) + suffix))
                .string();
    // The constructor creates no file: after this the name is free for code that insists on a new
    // one.
    std::remove(path_.c_str());
}

TempPath::~TempPath() {
    // With an error code, remove does not throw out of the destructor when the file cannot be
    // deleted.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, hence the empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace quor_test
