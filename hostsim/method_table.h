// An Xtra's method table ("msgTable"), as the host reads it: the "xtra NAME" line gives the
// Lingo name; every later line that is neither blank nor a comment ("--" after optional blanks
// and tabs) declares the next selector, a global handler when it starts with "*".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

struct MethodEntry {
    std::string name;
    bool global;
};

struct MethodTable {
    std::string xtraName;
    std::vector<MethodEntry> methods;  // by selector

    // The selector of a method or global handler by name, without case.
    std::optional<int> find(std::string_view name, bool global) const;
};

// Empty when the text has no "xtra" line.
std::optional<MethodTable> parseMethodTable(std::string_view text);

bool sameNameNoCase(std::string_view a, std::string_view b);

}  // namespace hostsim
