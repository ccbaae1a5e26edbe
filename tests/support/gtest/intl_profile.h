// Sets keys of the [intl] section of win.ini for the life of the holder and puts back what was
// there before: under Wine the prefix's own profile, natively the platform's stand-in. Test
// programs that use it hold the ctest resource lock "win_ini", since they share the prefix.
#pragma once

#include <string>
#include <vector>

namespace quor_test {

class IntlProfile {
public:
    IntlProfile() = default;
    ~IntlProfile();
    IntlProfile(const IntlProfile&) = delete;
    IntlProfile& operator=(const IntlProfile&) = delete;

    // A null value deletes the key.
    void set(const char* key, const char* value);
    // Deletes every key that the date settings read, so that their defaults apply.
    void clearDateKeys();

private:
    struct Saved {
        std::string key;
        bool present;
        std::string value;
    };
    std::vector<Saved> saved_;
};

}  // namespace quor_test
