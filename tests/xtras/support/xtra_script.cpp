// The call scripts' folder, host and case checker (see xtra_script.h).
#include "xtra_script.h"

namespace xtra_test {

// Runs one call script in a host and checks what it leaves behind. expectScript enters a fresh
// folder, and runScript then builds a new ScriptHost, so files and host state do not carry over
// between cases. The host is gone before the folder is left and removed.
ScriptFolder::ScriptFolder(const char* prefix, const std::string& name)
    : folder_(std::filesystem::temp_directory_path() / (prefix + name)) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
}

ScriptFolder::~ScriptFolder() {
    // The old current folder comes back first, since Windows cannot remove a folder that is
    // current. The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// The callback writes to window_, which must stay declared before host_ so that it outlives the
// host.
ScriptHost::ScriptHost() : host_([this](std::string_view text) { window_ += text; }) {
    host_.applyIntl();
    std::string error;
    EXPECT_TRUE(host_.loadXtras(QUOR_XTRAS_FOLDER, &error)) << error;
}

ScriptRun ScriptHost::run(const std::string& script, const HostFailures& failures) {
    window_.clear();
    for (const auto& [name, n] : failures) host_.setFailure(name, n);
    ScriptRun run;
    run.status = host_.runScript(script, &run.error);
    run.window = window_;
    run.handlesLeft = host_.liveHandles();
    return run;
}

ScriptRun runScript(const ScriptCase& c) {
    ScriptHost host;
    return host.run(c.script, c.failures);
}

void expectScript(const char* prefix, const ScriptCase& c) {
    ScriptFolder folder(prefix, c.name);
    const ScriptRun run = runScript(c);
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.window, c.window);
    EXPECT_EQ(run.handlesLeft, 0);
}

std::string caseName(const ::testing::TestParamInfo<ScriptCase>& info) {
    return info.param.name;
}

}  // namespace xtra_test
