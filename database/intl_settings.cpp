#include "intl_settings.h"

namespace quordb {

namespace {

using namespace tundril;

constexpr char kSection[] = "intl";

DateLocale moduleLocale{};  // constant-initialised: the deliverables run no static initialiser

void readText(const char* key, const char* defaultValue, char* room, int size) {
    getProfileString(kSection, key, defaultValue, room, size);
}

void loadNames(DateLocale* locale, uint32_t base) {
    DayMonthNames& names = locale->names;
    for (uint32_t i = 0; i < 7; ++i) {
        loadString(locale->nameModule, base + kLongDayIds + i, names.longDays[i], kLongNameRoom);
        loadString(locale->nameModule, base + kShortDayIds + i, names.shortDays[i],
                   kShortNameRoom);
    }
    for (uint32_t i = 0; i < 12; ++i) {
        loadString(locale->nameModule, base + kLongMonthIds + i, names.longMonths[i],
                   kLongNameRoom);
        loadString(locale->nameModule, base + kShortMonthIds + i, names.shortMonths[i],
                   kShortNameRoom);
    }
}

}  // namespace

DateLocale& moduleDateLocale() { return moduleLocale; }

void loadIntlSettings(DateLocale* locale) {
    IntlSettings& s = locale->settings;
    s.iTime = getProfileInt(kSection, "iTime", 0);
    s.iTLzero = getProfileInt(kSection, "iTLzero", 1);
    char language[kLanguageRoom];
    readText("sLanguage", "usr", language, kLanguageRoom);
    language[2] = '\0';
    readText("sTime", ":", s.sTime, kTimeSeparatorRoom);
    readText("s1159", "AM", s.s1159, kDesignatorRoom);
    readText("s2359", "PM", s.s2359, kDesignatorRoom);
    readText("sShortDate", "MM/dd/yy", s.sShortDate, kShortDateRoom);
    readText("sLongDate", "ddd', 'MMMM' 'dd', 'yyyy", s.sLongDate, kLongDateRoom);
    if (locale->names.longDays[0][0] == '\0') {
        loadNames(locale, compareTextNoCase(language, "fr") == 0 ? kFrenchNames : kEnglishNames);
    }
}

}  // namespace quordb
