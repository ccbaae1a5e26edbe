// The texts of codes from the program's own message table, in both builds: texts whose blanks
// and dashes matter, codes without text, short capacities and a module without the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database.h"
#include "linked_resources.h"

namespace quordb {
namespace {

struct TextCase {
    int16_t code;
    const char* text;
};

TEST(ErrorTexts, TextsAsStored) {
    // The linked resources are loaded before the module is asked for texts. A null name stands for
    // the running program itself, so the texts come from its own table.
    quor_resources::loadLinkedResources(nullptr);
    const tundril::ModuleHandle module = tundril::getModuleHandle(nullptr);
    const TextCase cases[] = {
        {0, "No error"},
        {-1, "Could not initialize database engine"},
        {-53, "Could not lock handle"},
        {-111, "Current record is locked"},
        {-207, "Different selection types"},
        {-1202, "Invalid create/open moode"},
        {-1208, "Invalid system table structure  ---------------- ?"},
        {-1212, "Invalid password"},
        {-1217, "No current record  ---------------- ?"},
        {-1221, "Invalid edit buffer   ---------------- ?"},
        {-1230, "QUORERR_POS_INVALID"},
        {-1232, ""},
        {-1239, ""},
        {4, ""},
        {-36, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.code);
        char text[kErrorTextCapacity];
        // The fill leaves no terminator in the buffer, so the string built below ends correctly
        // only if getErrorText writes one itself, also for the codes that answer an empty text.
        std::memset(text, 'x', sizeof text);
        getErrorText(c.code, text, sizeof text, module);
        EXPECT_EQ(std::string(text), c.text);
    }
}

TEST(ErrorTexts, ShortCapacityCutsTheText) {
    quor_resources::loadLinkedResources(nullptr);
    // Ten bytes hold nine characters and the terminator, so "Invalid password" ends after "Invalid
    // p".
    char text[10];
    getErrorText(-1212, text, sizeof text, tundril::getModuleHandle(nullptr));
    EXPECT_EQ(std::string(text), "Invalid p");
    // With a capacity of 1 there is room for the terminator and nothing else.
    char one[1] = {'x'};
    getErrorText(-1212, one, 1, tundril::getModuleHandle(nullptr));
    EXPECT_EQ(one[0], '\0');
    // A capacity of 0 leaves no room even for a terminator, so the buffer must keep its old
    // content.
    char untouched[4] = {'a', 'b', 'c', '\0'};
    getErrorText(-1212, untouched, 0, tundril::getModuleHandle(nullptr));
    EXPECT_EQ(std::string(untouched), "abc");
}

TEST(ErrorTexts, ModuleWithoutTableGivesTheEmptyText) {
    // A module that carries names but no message table.
    static const tundril::NativeModule bare{"Bare.X32", nullptr, 0, nullptr, 0};
    tundril::loadNativeModule(&bare);
    tundril::ModuleHandle module = tundril::getModuleHandle("Bare.X32");
#if defined(_WIN32)
    // On Windows this handle replaces the one looked up above. kernel32.dll is loaded in each
    // Win32 process, so the lookup finds it without a load.
    module = tundril::getModuleHandle("kernel32.dll");
#endif
    ASSERT_NE(module, nullptr);
    // The old content shows whether the buffer was written at all. Code 0 reads "No error" in the
    // program's own table, so an empty answer also shows that only the given module was searched.
    char text[kErrorTextCapacity] = "left";
    getErrorText(0, text, sizeof text, module);
    EXPECT_EQ(std::string(text), "");
}

}  // namespace
}  // namespace quordb
