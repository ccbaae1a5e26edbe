// Call scripts run by the simulated host against the real QuorBase and QuorTable (the DLLs
// under Wine, the shared objects natively), each in a fresh folder that is the current one
// while it runs; a case gives the whole message window it expects.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace quortable_test {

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
        : folder_(std::filesystem::temp_directory_path() / ("quortable_" + name)) {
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

private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

struct ScriptRun {
    std::string window;
    int status = -1;
    std::string error;
    int64_t handlesLeft = -1;  // host handles alive once the script's variables are gone
};

// The simulated host with the deliverables loaded; its window collects what scripts print.
class ScriptHost {
public:
    ScriptHost() : host_([this](std::string_view text) { window_ += text; }) {
        host_.applyIntl();
        std::string error;
        EXPECT_TRUE(host_.loadXtras(QUOR_XTRAS_FOLDER, &error)) << error;
    }
    hostsim::Host& host() { return host_; }
    // Runs one script; the window holds only what this one printed.
    ScriptRun run(const std::string& script,
                  const std::vector<std::pair<const char*, int32_t>>& failures = {}) {
        window_.clear();
        for (const auto& [name, n] : failures) host_.setFailure(name, n);
        ScriptRun run;
        run.status = host_.runScript(script, &run.error);
        run.window = window_;
        run.handlesLeft = host_.liveHandles();
        return run;
    }

private:
    std::string window_;
    hostsim::Host host_;
};

inline ScriptRun runScript(const ScriptCase& c) {
    ScriptHost host;
    return host.run(c.script, c.failures);
}

// Runs the case in its folder: the window as expected, and nothing of the host's memory left.
inline void expectScript(const ScriptCase& c) {
    ScriptFolder folder(c.name);
    const ScriptRun run = runScript(c);
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.window, c.window);
    EXPECT_EQ(run.handlesLeft, 0);
}

inline std::string caseName(const ::testing::TestParamInfo<ScriptCase>& info) {
    return info.param.name;
}

}  // namespace quortable_test
