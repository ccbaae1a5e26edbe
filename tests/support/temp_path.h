// Scratch files for tests, fuzz targets and the benchmark: unique names under the system's
// temporary folder (or a folder in memory, where the machine offers one), removed when the
// holder goes out of scope, and whole-file reads and writes of their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quor_test {

enum class TempPlace { kSystemFolder, kMemoryWhereOffered };

class TempPath {
public:
    explicit TempPath(const std::string& stem = "quor", TempPlace place = TempPlace::kSystemFolder,
                      const std::string& suffix = ".tmp");
    ~TempPath();
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;

    const std::string& str() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
};

// The bytes of a closed file (none when it cannot be read), and a file made of bytes.
std::vector<uint8_t> readWholeFile(const std::string& path);
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace quor_test
