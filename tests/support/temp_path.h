// Scratch files for tests: unique names under the system's temporary folder, removed when
// the holder goes out of scope.
#pragma once

#include <string>

namespace quor_test {

class TempPath {
public:
    explicit TempPath(const std::string& stem = "quor");
    ~TempPath();
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;

    const std::string& str() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
};

}  // namespace quor_test
