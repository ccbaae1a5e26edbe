#include "temp_path.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quor_test {

TempPath::TempPath(const std::string& stem) {
    static std::atomic<int> counter{0};
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto dir = std::filesystem::temp_directory_path();
    path_ = (dir / (stem + "_" + std::to_string(tick % 1000000007) + "_" +
                    std::to_string(counter++) + ".tmp"))
                .string();
    std::remove(path_.c_str());
}

TempPath::~TempPath() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

}  // namespace quor_test
