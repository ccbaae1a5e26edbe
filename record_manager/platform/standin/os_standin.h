// What the host sets in the stand-in for the operating system: the [intl] section of the
// profile, as its owner sets a machine's regional settings. Natively only.
#pragma once

namespace tundril::standin {

// Empties the section: every key is then missing until set. Only [intl] is kept.
void clearProfileSection(const char* section);
// Sets a key of the section, replacing a key of the same name in any case.
void setProfileString(const char* section, const char* key, const char* value);

}  // namespace tundril::standin
