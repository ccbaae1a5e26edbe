// The win.ini profile of an en-US Windows machine, as GetProfileIntA and GetProfileStringA
// answer it there: the [intl] section of the user's regional settings, nothing else. The host
// may lay its own [intl] settings over it (os_standin.h), as a machine's owner sets them.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "os_standin.h"
#include "platform.h"
#include "platform_backend.h"

namespace tundril {

namespace {

struct ProfileEntry {
    const char* key;
    const char* value;
};

const ProfileEntry kIntl[] = {
    {"iCalendarType", "1"},
    {"iCountry", "1"},
    {"iCurrDigits", "2"},
    {"iCurrency", "0"},
    {"iDate", "0"},
    {"iDigits", "2"},
    {"iFirstDayOfWeek", "6"},
    {"iFirstWeekOfYear", "0"},
    {"iLZero", "1"},
    {"iMeasure", "1"},
    {"iNegCurr", "0"},
    {"iNegNumber", "1"},
    {"iPaperSize", "1"},
    {"iTime", "0"},
    {"iTimePrefix", "0"},
    {"iTLZero", "0"},
    {"Locale", "00000409"},
    {"LocaleName", "en-US"},
    {"NumShape", "1"},
    {"s1159", "AM"},
    {"s2359", "PM"},
    {"sCountry", "United States"},
    {"sCurrency", "$"},
    {"sDate", "/"},
    {"sDecimal", "."},
    {"sGrouping", "3;0"},
    {"sLanguage", "ENU"},
    {"sList", ","},
    {"sLongDate", "dddd, MMMM d, yyyy"},
    {"sMonDecimalSep", "."},
    {"sMonGrouping", "3;0"},
    {"sMonThousandSep", ","},
    {"sNativeDigits", "0123456789"},
    {"sNegativeSign", "-"},
    {"sPositiveSign", ""},
    {"sShortDate", "M/d/yyyy"},
    {"sShortTime", "h:mm tt"},
    {"sThousand", ","},
    {"sTime", ":"},
    {"sTimeFormat", "h:mm:ss tt"},
    {"sYearMonth", "MMMM yyyy"},
};

// Section and key names match without regard to ASCII case, as in win.ini.
bool sameName(const char* a, const char* b) { return backend::sameNameNoCase(a, b); }

// The [intl] section as the host set it; until then the machine's own.
struct IntlSection {
    std::mutex mutex;
    bool set = false;
    std::vector<std::pair<std::string, std::string>> entries;
};

IntlSection& intlSection() {
    return backend::lastingInstance<IntlSection>();
}

bool lookUp(const char* section, const char* key, std::string* value) {
    if (section == nullptr || key == nullptr || !sameName(section, "intl")) return false;
    IntlSection& intl = intlSection();
    std::lock_guard<std::mutex> guard(intl.mutex);
    if (intl.set) {
        for (const auto& [name, text] : intl.entries) {
            if (sameName(name.c_str(), key)) {
                *value = text;
                return true;
            }
        }
        return false;
    }
    for (const ProfileEntry& entry : kIntl) {
        if (sameName(entry.key, key)) {
            *value = entry.value;
            return true;
        }
    }
    return false;
}

}  // namespace

int getProfileInt(const char* section, const char* key, int defaultValue) {
    std::string text;
    if (!lookUp(section, key, &text) || text.empty()) return defaultValue;
    const char* value = text.c_str();
    int number = 0;
    for (; *value >= '0' && *value <= '9'; ++value) number = number * 10 + (*value - '0');
    return number;
}

int getProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                     int size) {
    if (buffer == nullptr || size <= 0) return 0;
    std::string text;
    const char* value = nullptr;
    size_t length = 0;
    if (lookUp(section, key, &text)) {
        value = text.c_str();
        length = text.size();
    } else if (defaultValue != nullptr) {
        value = defaultValue;
        length = std::strlen(value);
        while (length > 0 && value[length - 1] == ' ') --length;
    } else {
        value = "";
    }
    if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
    std::memcpy(buffer, value, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// A test's write: the machine's keys become the section's own first, then the key changes.
bool writeProfileString(const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr || !sameName(section, "intl")) return false;
    IntlSection& intl = intlSection();
    std::lock_guard<std::mutex> guard(intl.mutex);
    if (!intl.set) {
        intl.set = true;
        for (const ProfileEntry& entry : kIntl) intl.entries.emplace_back(entry.key, entry.value);
    }
    auto& entries = intl.entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!sameName(it->first.c_str(), key)) continue;
        if (value == nullptr) {
            entries.erase(it);
        } else {
            it->second = value;
        }
        return true;
    }
    if (value != nullptr) entries.emplace_back(key, value);
    return true;
}

namespace standin {

void clearProfileSection(const char* section) {
    if (section == nullptr || !sameName(section, "intl")) return;
    IntlSection& intl = intlSection();
    std::lock_guard<std::mutex> guard(intl.mutex);
    intl.set = true;
    intl.entries.clear();
}

void setProfileString(const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr || value == nullptr || !sameName(section, "intl")) {
        return;
    }
    IntlSection& intl = intlSection();
    std::lock_guard<std::mutex> guard(intl.mutex);
    intl.set = true;
    for (auto& [name, text] : intl.entries) {
        if (sameName(name.c_str(), key)) {
            text = value;
            return;
        }
    }
    intl.entries.emplace_back(key, value);
}

}  // namespace standin

}  // namespace tundril
