// The [intl] settings with their defaults and rooms, and the day and month names loaded once,
// by language, from the string tables linked into this program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database.h"
#include "intl_profile.h"
#include "linked_resources.h"

namespace quordb {
namespace {

const std::vector<std::string> kEnglishLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
const std::vector<std::string> kEnglishShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
const std::vector<std::string> kEnglishLongMonths = {
    "January", "Feburary", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
const std::vector<std::string> kEnglishShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::vector<std::string> kFrenchLongDays = {"Dimanche", "Lundi",    "Mardi", "Mercredi",
                                                  "Jeudi",    "Vendredi", "Samedi"};
const std::vector<std::string> kFrenchShortDays = {"Dim", "Lun", "Mar", "Mer",
                                                   "Jeu", "Ven", "Sam"};
// The accented letters are single bytes of the Windows Latin code page. A hex escape takes in
// every hex digit that follows it, so the literal is split after \xE9 where the next letter is a
// "c". A "v" or "t" is no hex digit and needs no split. The short form of December below is split
// for the same reason.
const std::vector<std::string> kFrenchLongMonths = {
    "Janvier", "F\xE9vrier", "Mars",      "Avril",   "Mai",      "Juin",
    "Juillet", "Ao\xFBt",    "Septembre", "Octobre", "Novembre", "D\xE9"
                                                                 "cembre"};
const std::vector<std::string> kFrenchShortMonths = {"Jan", "F\xE9v", "Mar", "Avr",
                                                     "Mai", "Jun",    "Jul", "Aou",
                                                     "Sep", "Oct",    "Nov", "D\xE9"
                                                                             "c"};

// Both sizes are deduced from the array, so one function serves seven days and twelve months with
// any room per name. Each name is read up to its terminator, so bytes behind it do not affect the
// comparison.
template <size_t N, size_t Room>
std::vector<std::string> texts(const char (&names)[N][Room]) {
    return std::vector<std::string>(std::begin(names), std::end(names));
}

// Compares all four lists, so a load that mixed the two languages or filled only some of the lists
// would fail.
void expectNames(const DayMonthNames& names, bool french) {
    EXPECT_EQ(texts(names.longDays), french ? kFrenchLongDays : kEnglishLongDays);
    EXPECT_EQ(texts(names.shortDays), french ? kFrenchShortDays : kEnglishShortDays);
    EXPECT_EQ(texts(names.longMonths), french ? kFrenchLongMonths : kEnglishLongMonths);
    EXPECT_EQ(texts(names.shortMonths), french ? kFrenchShortMonths : kEnglishShortMonths);
}

// SetUp runs before each test. It loads the string tables the names are read from and clears the
// date keys, so that no setting made by an earlier test is left over.
class IntlSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        quor_resources::loadLinkedResources(nullptr);
        profile_.clearDateKeys();
    }
    quor_test::IntlProfile profile_;
};

TEST_F(IntlSettingsTest, WithoutKeysEverySettingHasItsDefault) {
    // The zeroed locale holds no names yet. Names are loaded once per locale, so a test that
    // expects a certain language has to start with a new one.
    DateLocale locale{};
    loadIntlSettings(&locale);
    const IntlSettings& s = locale.settings;
    EXPECT_EQ(s.iTime, 0);
    EXPECT_EQ(s.iTLzero, 1);
    EXPECT_STREQ(s.sTime, ":");
    EXPECT_STREQ(s.s1159, "AM");
    EXPECT_STREQ(s.s2359, "PM");
    EXPECT_STREQ(s.sShortDate, "MM/dd/yy");
    EXPECT_STREQ(s.sLongDate, "ddd', 'MMMM' 'dd', 'yyyy");
    expectNames(locale.names, false);
}

// Each value is longer than its room except "soir", which fits exactly. The rooms hold 1 character
// for sTime, 4 for s1159 and s2359, 11 for sShortDate and 34 for sLongDate, each with a terminator
// behind them.
TEST_F(IntlSettingsTest, ValuesAreCutToTheirRooms) {
    profile_.set("iTime", "1");
    profile_.set("iTLzero", "0");
    profile_.set("sTime", "::");
    profile_.set("s1159", "morning");
    profile_.set("s2359", "soir");
    profile_.set("sShortDate", "dd/MM/yyyy-and-more");
    profile_.set("sLongDate", "dddd', 'MMMM' 'dd', 'yyyy' and a long tail'");
    DateLocale locale{};
    loadIntlSettings(&locale);
    const IntlSettings& s = locale.settings;
    EXPECT_EQ(s.iTime, 1);
    EXPECT_EQ(s.iTLzero, 0);
    EXPECT_STREQ(s.sTime, ":");
    EXPECT_STREQ(s.s1159, "morn");
    EXPECT_STREQ(s.s2359, "soir");
    EXPECT_STREQ(s.sShortDate, "dd/MM/yyyy-");
    // The cut goes by length alone and may fall inside quoted text: the quote opened after yyyy
    // has lost its closing mark.
    EXPECT_STREQ(s.sLongDate, "dddd', 'MMMM' 'dd', 'yyyy' and a l");
}

TEST_F(IntlSettingsTest, TheLanguageChoosesTheNames) {
    struct LanguageCase {
        const char* language;
        bool french;
    };
    // French is chosen when the value begins with "fr" in either case, so "fra" and "Fr-CA" count.
    // "f" is too short and "xfr" has the letters in the wrong place. Anything else, also an empty
    // or absent key, gives English.
    const LanguageCase cases[] = {{"fr", true},   {"FR", true},   {"fra", true}, {"Fr-CA", true},
                                  {"f", false},   {"ENU", false}, {"", false},   {"de", false},
                                  {"xfr", false}, {nullptr, false}};
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.language ? c.language : "(no key)");
        profile_.set("sLanguage", c.language);
        // Declared inside the loop on purpose: a locale kept from one pass to the next would hold
        // on to the names of the first language.
        DateLocale locale{};
        loadIntlSettings(&locale);
        expectNames(locale.names, c.french);
    }
}

TEST_F(IntlSettingsTest, ALaterLoadReadsTheSettingsAgainButKeepsTheFirstNames) {
    profile_.set("sLanguage", "fr");
    DateLocale locale{};
    loadIntlSettings(&locale);
    expectNames(locale.names, true);
    // Both keys change before the second load. The new date format is taken over, but the language
    // no longer matters, because this locale already has its names.
    profile_.set("sLanguage", "ENU");
    profile_.set("sShortDate", "yyyy-MM-dd");
    loadIntlSettings(&locale);
    EXPECT_STREQ(locale.settings.sShortDate, "yyyy-MM-dd");
    expectNames(locale.names, true);
}

TEST_F(IntlSettingsTest, EachDeliverableHasOneModuleWideLocale) {
    // Each call returns a reference to the same object, so settings loaded through one are seen by
    // all callers in the module.
    DateLocale& locale = moduleDateLocale();
    EXPECT_EQ(&locale, &moduleDateLocale());
    // This holds as long as nothing earlier in the process has set nameModule in the shared
    // locale. The other tests here load into locales of their own.
    EXPECT_EQ(locale.nameModule, nullptr);
    loadIntlSettings(&locale);
    EXPECT_STREQ(locale.settings.sShortDate, "MM/dd/yy");
    expectNames(locale.names, false);
}

}  // namespace
}  // namespace quordb
