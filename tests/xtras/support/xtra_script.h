// Call scripts run by the simulated host against the real Xtras (the DLLs under Wine, the
// shared objects natively), each in a fresh folder that is the current one while it runs; a
// case gives the whole message window it expects. Each suite names its folders with a prefix
// of its own, so suites that run at once never share one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace xtra_test {

// Failure switches of the host by name, set before a script runs.
using HostFailures = std::vector<std::pair<const char*, int32_t>>;

struct ScriptCase {
    const char* name;
    const char* script;
    const char* window;
    HostFailures failures = {};
};

// The folder prefix + name in the temporary folder, made afresh and current while this
// lives, removed afterwards.
class ScriptFolder {
public:
    ScriptFolder(const char* prefix, const std::string& name);
    ~ScriptFolder();
    ScriptFolder(const ScriptFolder&) = delete;
    ScriptFolder& operator=(const ScriptFolder&) = delete;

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
    ScriptHost();
    hostsim::Host& host() { return host_; }
    // Runs one script; the window holds only what this one printed.
    ScriptRun run(const std::string& script, const HostFailures& failures = {});

private:
    std::string window_;
    hostsim::Host host_;
};

// The case's script in a new host, in the current folder.
ScriptRun runScript(const ScriptCase& c);

// Runs the case in its folder: the script ends well, the window is as expected, and nothing of
// the host's memory is left.
void expectScript(const char* prefix, const ScriptCase& c);

std::string caseName(const ::testing::TestParamInfo<ScriptCase>& info);

}  // namespace xtra_test
