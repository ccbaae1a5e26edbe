// Tonlet's entry points and registration as the host sees them: three classes with five
// interfaces, the raw sound source's class form, and the method table handed over byte for
// byte under the sound object's class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_impl.h"
#include "sound_records.h"
#include "xtra_module.h"

namespace {

using namespace host;

#if defined(_WIN32)
const std::string kTonletFile = std::string(QUOR_XTRAS_FOLDER) + "/Tonlet.x32";
#else
const std::string kTonletFile = std::string(QUOR_XTRAS_FOLDER) + "/Tonlet.so";
#endif

// The text as it must reach the host, kept here apart from the Xtra's own copy so that an edit
// of either shows; each line with its line feed.
constexpr char kExpectedMethodTable[] =
    "xtra Tonlet\n"
    "new object me\n"
    "playRegular \tobject me, string filename, string format  \n"
    " -- plays through playSound. \n"
    " -- format = 'aif' or 'wav'.\n"
    " -- returns the channel the sound plays in. \n"
    "playRaw \t\tobject me, any listOFiles, string format \n"
    " -- plays the list of files through raw sound as one stream. \n"
    " -- format = 'aif' or 'wav'.\n"
    " -- returns the channel the sound plays in. \n"
    "pauseRawSound \tobject me  \n"
    "  -- pauses the sound stream currently playing through playRawSound. \n"
    "stopSound \t\tobject me\t\n"
    " -- stops the sound stream currently playing through playSound or playRawSound. \n"
    "getSndLength\tobject me \t\n"
    " -- gets the length of the current raw sound stream in milliseconds. \n"
    "getSndPosition object me\t\n"
    " -- gets the position in the current raw sound stream in milliseconds. \n"
    "setSoundTime\tobject me, integer time\t\n"
    " -- goes to the specified time (in milliseconds) in the current raw sound stream. \n"
    "* stopSoundInChan any soundChan  \n"
    " -- stops the sound in the given channel. \n"
    " --returns the currentTime of the channel. \n"
    "* getChannelCount  \n"
    " -- returns the number of availible sound channels.\n"
    "* getPlayStatus any soundChan  \n"
    " -- gets if the sound channel is playing or not.\n"
    "* getFreeChannel  \n"
    " -- gets the next free sound channel.\n";

TEST(TonletClasses, ClassInfoListsThreeClassesEachFollowedByItsInterfaces) {
    hostsim::Host host([](std::string_view) {});
    // The module takes the memory for its rows from this allocator, and the test must give it back
    // through the same one.
    auto* allocator = reinterpret_cast<HostAllocator*>(&host.impl().allocator);
    std::string error;
    auto module = hostsim::XtraModule::open(kTonletFile, &error);
    ASSERT_NE(module, nullptr) << error;
    ClassInfoRow* rows = nullptr;
    ASSERT_EQ(module->entries().getClassInfo(allocator, &rows), kHostOk);
    using tonlet::kRawSoundSourceClassId, tonlet::kRegistrarClassId, tonlet::kSoundScriptClassId;
    // Each class opens with a row under kClassRowInterfaceId, followed by one row for each of its
    // interfaces; a row of zero versions and kNoIdentifier closes the table. The order counts,
    // since rows are compared by index.
    const ClassInfoRow expected[] = {
        {kRegistrarClassId, 1, kClassRowInterfaceId, 1},
        {kRegistrarClassId, 1, kRegistrationInterfaceId, 1},
        {kSoundScriptClassId, 1, kClassRowInterfaceId, 1},
        {kSoundScriptClassId, 1, kScriptInterfaceId, 1},
        {kRawSoundSourceClassId, 1, kClassRowInterfaceId, 1},
        {kRawSoundSourceClassId, 1, kSoundStreamInterfaceId, 1},
        {kRawSoundSourceClassId, 1, kSoundSinkInterfaceId, 1},
        {kRawSoundSourceClassId, 1, kAnchorSinkInterfaceId, 1},
        {kNoIdentifier, 0, kNoIdentifier, 0},
    };
    // The closing row is compared as well, so nine rows are read. A module that left it out would
    // fail here instead of letting a reader run past the table.
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(std::memcmp(&rows[i], &expected[i], sizeof(ClassInfoRow)), 0) << "row " << i;
    allocator->operations->freeMemory(allocator, rows);

    uint32_t size = 0;
    CreateOperation create = nullptr;
    DestroyOperation destroy = nullptr;
    // The class form carries what is needed to make an instance: the size of its memory and the
    // two functions that set it up and take it down. The size has to be that of the whole
    // RawSoundSource, not just of its header.
    EXPECT_EQ(module->entries().getClassForm(&kRawSoundSourceClassId, &size, &create, &destroy),
              kHostOk);
    EXPECT_EQ(size, sizeof(tonlet::RawSoundSource));
    EXPECT_NE(create, nullptr);
    EXPECT_NE(destroy, nullptr);
    // This is the identifier of an interface and not of a class, so no form may be found for it.
    EXPECT_EQ(module->entries().getClassForm(&kScriptInterfaceId, &size, &create, &destroy),
              kHostNoClass);
}

// The real loading path is used here: the host loads the whole folder and the registration leaves
// its entries in the host's dictionaries, which are then searched for Tonlet's table.
TEST(TonletClasses, RegistrationHandsOverTheMethodTableUnderTheSoundObjectsClass) {
    hostsim::Host host([](std::string_view) {});
    std::string error;
    ASSERT_TRUE(host.loadXtras(QUOR_XTRAS_FOLDER, &error)) << error;
    int found = 0;
    for (const auto& dictionary : host.impl().dictionaries) {
        auto entry = dictionary->entries.find("msgTable");
        if (entry == dictionary->entries.end()) continue;
        const auto& bytes = entry->second.bytes;
        // Other dictionaries may have a table too, so this one is known by its first 11
        // characters. The size is tested first to keep the comparison within the entry's bytes.
        if (bytes.size() < 11 || std::memcmp(bytes.data(), "xtra Tonlet", 11) != 0) continue;
        ++found;
        EXPECT_EQ(entry->second.type, kEntryText);
        // sizeof counts the closing zero byte of the literal, so the entry must hold that byte
        // too. A table handed over without it would be one byte short and fail.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                  std::string(kExpectedMethodTable, sizeof kExpectedMethodTable));
        EXPECT_EQ(dictionary->entryClass, tonlet::kSoundScriptClassId);
    }
    // The expectations in the loop do not run if no table matches, so the count is what makes a
    // missing registration fail. It also catches a second one.
    EXPECT_EQ(found, 1);
}

}  // namespace
