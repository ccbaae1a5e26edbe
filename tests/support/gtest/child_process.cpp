/*
 * Starts the running test program a second time and passes it a role and a list of arguments
 * through two environment variables. The parent joins the arguments into one string, narrows the
 * child to one test with a filter and waits for its exit code. In the child, the role's test
 * compares the role variable with its own name, splits the arguments again and leaves with its
 * answer. The start function exists once for Windows and once for fork and execve, with the same
 * results for the caller.
 */
#include "child_process.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
extern char** environ;
#endif

namespace quor_test {

namespace {

// The role and its arguments travel in the environment; the command line selects the test.
constexpr const char* kRoleVariable = "QUOR_CHILD_ROLE";
constexpr const char* kArgumentsVariable = "QUOR_CHILD_ARGS";
// Arguments must not contain this character, since childArguments would split them there.
constexpr char kSeparator = '\x1f';

std::string joined(const ChildArguments& arguments) {
    std::string all;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i != 0) all += kSeparator;
        all += arguments[i];
    }
    return all;
}

// The suite name has to match the one in the QUOR_CHILD_ROLE macro, or the child would select no
// test.
std::string filterFor(const std::string& role) {
    return "--gtest_filter=QuorChild." + role;
}

#ifdef _WIN32

int start(const std::string& role, const std::string& arguments) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result equal to MAX_PATH means that the path was cut off, so it cannot be used to start
    // the program.
    if (length == 0 || length >= MAX_PATH) return -1;
    std::string commandLine = std::string("\"") + path + "\" " + filterFor(role);
    // The child inherits the environment as it is at CreateProcessA.
    SetEnvironmentVariableA(kRoleVariable, role.c_str());
    SetEnvironmentVariableA(kArgumentsVariable, arguments.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(path, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process);
    // Both variables are removed from the parent again; otherwise startedForRole would answer true
    // here, and a role's test would end the parent process.
    SetEnvironmentVariableA(kRoleVariable, nullptr);
    SetEnvironmentVariableA(kArgumentsVariable, nullptr);
    if (!started) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // A crash gives a large code, such as 0xC0000005 for an access violation, and is answered as
    // -1 like a failed start.
    return known && code <= 255 ? static_cast<int>(code) : -1;
}

#else

int start(const std::string& role, const std::string& arguments) {
    // Everything the child needs is built before fork, which then only calls execve.
    const std::string self = "/proc/self/exe";
    const std::string filter = filterFor(role);
    std::vector<std::string> environment;
    // Inherited entries for the two variables are left out, so the child finds just the values
    // appended below.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind(std::string(kRoleVariable) + "=", 0) == 0 ||
            entry.rfind(std::string(kArgumentsVariable) + "=", 0) == 0) {
            continue;
        }
        environment.push_back(entry);
    }
    environment.push_back(std::string(kRoleVariable) + "=" + role);
    environment.push_back(std::string(kArgumentsVariable) + "=" + arguments);
    std::vector<char*> envp;
    // The pointers refer to the strings' own buffers, so this runs after the last push_back: a
    // growing vector would move the strings and leave the pointers dangling.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    // Output buffered so far is written before the child prints to the same streams, which keeps
    // the order.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        execve(self.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; other errors give up.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace

int runChild(const std::string& role, const ChildArguments& arguments) {
    return start(role, joined(arguments));
}

bool startedForRole(const char* role) {
    const char* started = std::getenv(kRoleVariable);
    return started != nullptr && role == std::string(started);
}

ChildArguments childArguments() {
    ChildArguments arguments;
    const char* all = std::getenv(kArgumentsVariable);
    // An unset and an empty variable both give no arguments, so a list holding one empty string
    // also comes back empty.
    if (all == nullptr || *all == '\0') return arguments;
    std::string current;
    for (const char* c = all; *c != '\0'; ++c) {
        if (*c == kSeparator) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += *c;
        }
    }
    // The last argument has no separator after it; a value ending in a separator therefore yields
    // a final empty argument.
    arguments.push_back(current);
    return arguments;
}

void leaveChild(int code) {
    // _Exit runs no exit handlers and need not flush streams, so the output is flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace quor_test
