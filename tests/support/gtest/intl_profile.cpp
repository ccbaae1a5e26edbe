/*
 * Changes keys in one profile section and undoes the changes when the object goes. Every change
 * passes through set, which records a key's earlier state in saved_ before writing. The destructor
 * writes those states back.
 */
#include "intl_profile.h"

#include <gtest/gtest.h>

#include "platform.h"

namespace quor_test {

namespace {

constexpr char kSection[] = "intl";

// A default no profile holds, to tell a missing key from an empty one.
constexpr char kAbsent[] = "\x01<absent>";

}  // namespace

IntlProfile::~IntlProfile() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        // A key that did not exist before is deleted again by passing null.
        EXPECT_TRUE(tundril::writeProfileString(kSection, it->key.c_str(),
                                                it->present ? it->value.c_str() : nullptr));
    }
}

void IntlProfile::set(const char* key, const char* value) {
    bool known = false;
    // Just the first change of a key is recorded; a second would save the test's own value as the
    // original.
    for (const Saved& s : saved_) known = known || s.key == key;
    if (!known) {
        char buffer[256];
        tundril::getProfileString(kSection, key, kAbsent, buffer, sizeof buffer);
        const bool present = std::string(buffer) != kAbsent;
        saved_.push_back({key, present, present ? buffer : ""});
    }
    ASSERT_TRUE(tundril::writeProfileString(kSection, key, value)) << key;
}

void IntlProfile::clearDateKeys() {
    for (const char* key : {"iTime", "iTLzero", "sTime", "s1159", "s2359", "sShortDate",
                            "sLongDate", "sLanguage"}) {
        set(key, nullptr);
    }
}

}  // namespace quor_test
