// The [intl] settings the Xtras read. Every key they read gets the value given on the command
// line, else the value the Xtras use for a missing key, so both builds print the same dates.
#pragma once

#include <map>
#include <string>

namespace hostsim {

// The keys the Xtras read and their missing-key values, with the given ones laid over them.
std::map<std::string, std::string> intlSettings(const std::map<std::string, std::string>& given);

// Windows: written into the [intl] section of win.ini. Natively: handed to the settings
// provider that every Xtra reads.
void applyIntlSettings(const std::map<std::string, std::string>& given);

}  // namespace hostsim
