// A second process for tests that need one (byte locks, exclusive opens, shared mode): the test
// program runs itself again, and the child runs only the role it was started for and leaves
// with that role's answer as its exit code. Declare a role with QUOR_CHILD_ROLE (it becomes a
// test that is skipped unless the program was started for it); start it with runChild.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor_test {

using ChildArguments = std::vector<std::string>;

// Runs this test program as a child for the role and waits for it. Answers its exit code (0 to
// 255), or -1 when it could not be started or did not end normally.
int runChild(const std::string& role, const ChildArguments& arguments = {});

// For the role's test: whether this process was started for that role, and its arguments.
bool startedForRole(const char* role);
ChildArguments childArguments();

// Leaves the process at once with the code, as a role's answer.
[[noreturn]] void leaveChild(int code);

}  // namespace quor_test

// QUOR_CHILD_ROLE(Name) { ... return code; } with `arguments` in scope.
#define QUOR_CHILD_ROLE(Name)                                                            \
    static int quorChildRole_##Name(const ::quor_test::ChildArguments& arguments);       \
    TEST(QuorChild, Name) {                                                              \
        if (!::quor_test::startedForRole(#Name)) GTEST_SKIP() << "runs only as a child"; \
        ::quor_test::leaveChild(quorChildRole_##Name(::quor_test::childArguments()));    \
    }                                                                                    \
    static int quorChildRole_##Name([[maybe_unused]] const ::quor_test::ChildArguments& arguments)
