/*
 * Merges the given [intl] settings over a table of defaults, with keys matched without case, so
 * the result has each key once, spelled as given if it was given.
 */
#include "intl_settings.h"

#include "method_table.h"

namespace hostsim {

namespace {

struct IntlDefault {
    const char* key;
    const char* value;
};

const IntlDefault kIntlDefaults[] = {
    {"iTime", "0"},
    {"iTLzero", "1"},
    {"sTime", ":"},
    {"s1159", "AM"},
    {"s2359", "PM"},
    {"sShortDate", "MM/dd/yy"},
    {"sLongDate", "ddd', 'MMMM' 'dd', 'yyyy"},
    {"sLanguage", "usr"},
};

}  // namespace

std::map<std::string, std::string> intlSettings(const std::map<std::string, std::string>& given) {
    std::map<std::string, std::string> settings;
    for (const IntlDefault& entry : kIntlDefaults) settings[entry.key] = entry.value;
    for (const auto& [key, value] : given) {
        // A key given in another case replaces the default: win.ini keys have no case.
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            if (sameNameNoCase(it->first, key)) {
                // Erasing ends the iterator's life, so the loop must stop here; one match is
                // enough because no two keys in the map differ only in case.
                settings.erase(it);
                break;
            }
        }
        settings[key] = value;
    }
    return settings;
}

}  // namespace hostsim
