// Wine answers its own locale's values for a missing [intl] key; every key is written.
#include <windows.h>

#include "intl_settings.h"

namespace hostsim {

void applyIntlSettings(const std::map<std::string, std::string>& given) {
    for (const auto& [key, value] : intlSettings(given)) {
        WriteProfileStringA("intl", key.c_str(), value.c_str());
    }
}

}  // namespace hostsim
