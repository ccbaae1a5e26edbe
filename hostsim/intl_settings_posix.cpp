/*
 * Replaces the provider's "intl" section with the merged settings; clearing it first keeps keys of
 * an earlier call from lingering.
 */
#include "intl_settings.h"
#include "os_standin.h"

namespace hostsim {

void applyIntlSettings(const std::map<std::string, std::string>& given) {
    tundril::standin::clearProfileSection("intl");
    for (const auto& [key, value] : intlSettings(given)) {
        tundril::standin::setProfileString("intl", key.c_str(), value.c_str());
    }
}

}  // namespace hostsim
