/*
 * Parses a method table line by line into names whose position in the list is their selector, and
 * looks them up again without case. Blank and comment lines take no selector, and methods and
 * global handlers share one numbering, so the order of the lines must survive parsing. Case
 * folding covers ASCII letters only, so matching does not depend on the locale.
 */
#include "method_table.h"

namespace hostsim {

namespace {

bool isBlank(char c) {
    // A carriage return counts as blank, so lines ending in CR LF parse like those ending in LF
    // alone.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimStart(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view firstWord(std::string_view s) {
    s = trimStart(s);
    size_t end = 0;
    while (end < s.size() && !isBlank(s[end])) ++end;
    return s.substr(0, end);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

bool sameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::optional<int> MethodTable::find(std::string_view name, bool global) const {
    for (size_t i = 0; i < methods.size(); ++i) {
        if (methods[i].global == global && sameNameNoCase(methods[i].name, name)) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

std::optional<MethodTable> parseMethodTable(std::string_view text) {
    MethodTable table;
    bool named = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view body = trimStart(line);
        if (body.empty() || body.substr(0, 2) == "--") continue;
        if (!named) {
            if (!sameNameNoCase(firstWord(body), "xtra")) return std::nullopt;
            // The first word has just matched "xtra", so exactly four characters are skipped:
            // "xtra Foo" leaves " Foo", then "Foo".
            table.xtraName = std::string(firstWord(body.substr(4)));
            named = true;
            continue;
        }
        const bool global = body.front() == '*';
        const std::string_view name = firstWord(global ? body.substr(1) : body);
        // After the xtra line, "new object" and "* bar" become new with selector 0 and the global
        // bar with selector 1.
        table.methods.push_back(MethodEntry{std::string(name), global});
    }
    if (!named) return std::nullopt;
    return table;
}

}  // namespace hostsim
