// Call scripts run by the simulated host against the real QuorBase (the DLL under Wine, the
// shared object natively), each in a fresh folder that is the current one while it runs; the
// message window is what a case expects.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace quorbase_test {

struct ScriptCase {
    const char* name;
    const char* script;
    const char* window;
    // Failure switches of the host, set before the script runs.
    std::vector<std::pair<const char*, int32_t>> failures = {};
};

class ScriptFolder {
public:
    explicit ScriptFolder(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() / ("quorbase_" + name)) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    ~ScriptFolder() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool holds(const char* file) const { return std::filesystem::exists(folder_ / file); }

private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

struct ScriptRun {
    std::string window;
    int64_t handlesLeft = -1;  // host handles alive once the script's variables are gone
};

inline ScriptRun runScript(const ScriptCase& c) {
    ScriptRun run;
    hostsim::Host host([&](std::string_view text) { run.window += text; });
    host.applyIntl();
    std::string error;
    EXPECT_TRUE(host.loadXtras(QUOR_XTRAS_FOLDER, &error)) << error;
    for (const auto& [name, n] : c.failures) host.setFailure(name, n);
    EXPECT_EQ(host.runScript(c.script, &error), 0) << error;
    run.handlesLeft = host.liveHandles();
    return run;
}

// Runs the case in its folder: the window as expected, and nothing of the host's memory left.
inline void expectScript(const ScriptCase& c) {
    ScriptFolder folder(c.name);
    const ScriptRun run = runScript(c);
    EXPECT_EQ(run.window, c.window);
    EXPECT_EQ(run.handlesLeft, 0);
}

inline std::string caseName(const ::testing::TestParamInfo<ScriptCase>& info) {
    return info.param.name;
}

}  // namespace quorbase_test
