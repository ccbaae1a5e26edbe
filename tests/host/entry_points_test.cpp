// The five entry points of a real Xtra file (Probe): its class-info rows, class form and
// interface statuses, and in the Windows build the export table of the PE file itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "xtra_module.h"

namespace {

using namespace host;

#if defined(_WIN32)
const std::string kProbeFile = std::string(QUOR_TEST_XTRAS_FOLDER) + "/Probe.x32";
#else
const std::string kProbeFile = std::string(QUOR_TEST_XTRAS_FOLDER) + "/Probe.so";
#endif
constexpr Identifier kProbeClassId = makeIdentifier("5E1F0A01-0000-4000-8000-00000000B0B1");
constexpr Identifier kOtherId = makeIdentifier("12345678-9ABC-DEF0-1234-56789ABCDEF0");

// Blocks handed out and not yet given back; a test that checks it sets it to 0 first.
int gAllocations;

void* HOST_CALL allocateMemory(HostAllocator*, uint32_t bytes) {
    ++gAllocations;
    return std::malloc(bytes);
}
HostStatus HOST_CALL freeMemory(HostAllocator*, void* address) {
    --gAllocations;
    std::free(address);
    return kHostOk;
}
// Fills the query slot of the allocator's table: this allocator offers no other interface.
HostStatus HOST_CALL noInterface(void*, const Identifier*, void**) {
    return kHostNoInterface;
}
// The allocator is a global that lives as long as the program, so its count never changes and a
// constant will do.
uint32_t HOST_CALL noCount(void*) {
    return 1;
}
const HostAllocatorOperations kAllocatorOps{
    {noInterface, noCount, noCount}, allocateMemory, freeMemory};
HostAllocator gAllocator{&kAllocatorOps};

class EntryPoints : public ::testing::Test {
protected:
    // The opening is done here and not in a constructor so that ASSERT_NE can stop the test. The
    // module stays in module_ for the whole test, which keeps the functions behind entries()
    // callable.
    void SetUp() override {
        std::string error;
        module_ = hostsim::XtraModule::open(kProbeFile, &error);
        ASSERT_NE(module_, nullptr) << error;
    }
    const hostsim::XtraEntryPoints& entries() { return module_->entries(); }
    std::unique_ptr<hostsim::XtraModule> module_;
};

TEST_F(EntryPoints, ClassInfoListsTheClassRowThenItsInterfacesThenAZeroRow) {
    ClassInfoRow* rows = nullptr;
    gAllocations = 0;
    ASSERT_EQ(entries().getClassInfo(&gAllocator, &rows), kHostOk);
    // The whole list comes as one block from the host's allocator, and the caller has to free it.
    ASSERT_EQ(gAllocations, 1);
    const ClassInfoRow expected[] = {
        {kProbeClassId, 1, kClassRowInterfaceId, 1},
        {kProbeClassId, 1, kScriptInterfaceId, 1},
        {kProbeClassId, 1, kRegistrationInterfaceId, 1},
        {kNoIdentifier, 0, kNoIdentifier, 0},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        // Rows are compared as raw bytes, so the last one must be zero throughout.
        EXPECT_EQ(std::memcmp(&rows[i], &expected[i], sizeof(ClassInfoRow)), 0) << "row " << i;
    }
    freeMemory(&gAllocator, rows);
}

TEST_F(EntryPoints, ClassFormOfItsOwnClassOnly) {
    uint32_t size = 0;
    CreateOperation create = nullptr;
    DestroyOperation destroy = nullptr;
    EXPECT_EQ(entries().getClassForm(&kProbeClassId, &size, &create, &destroy), kHostOk);
    // A lower bound, not an exact size: seven pointers take 28 bytes in a 32-bit build and 56 in a
    // 64-bit one, on top of the header.
    EXPECT_GE(size, sizeof(ClassHeader) + 7 * sizeof(void*));
    EXPECT_NE(create, nullptr);
    EXPECT_NE(destroy, nullptr);
    EXPECT_EQ(entries().getClassForm(&kOtherId, &size, &create, &destroy), kHostNoClass);
    // A null class identifier is refused like an unknown one and must not be read through.
    EXPECT_EQ(entries().getClassForm(nullptr, &size, &create, &destroy), kHostNoClass);
}

TEST_F(EntryPoints, ClassObjectIsNeverGivenAndUnknownInterfacesAreRefused) {
    void* out = nullptr;
    EXPECT_EQ(entries().getClassObject(&kProbeClassId, &kScriptInterfaceId, &out), kHostNoClass);
    // A zeroed header is enough of an instance because both calls are to be refused: the first
    // pairs the right class with an unknown interface, the second a known interface with the wrong
    // class.
    ClassHeader instance{};
    EXPECT_EQ(entries().getInterface(&instance, &kProbeClassId, &kOtherId, &out), kHostNoInterface);
    EXPECT_EQ(entries().getInterface(&instance, &kOtherId, &kScriptInterfaceId, &out),
              kHostNoInterface);
    // Still null after three refusals, so none of them wrote a pointer.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(entries().canUnloadNow(), kHostOk);
}

#if defined(_WIN32)
// The export directory of a PE file read from its bytes: name -> ordinal, and the count of
// exported functions.
struct Exports {
    std::map<std::string, uint32_t> ordinals;
    uint32_t functions = 0;
};

// Reads a little-endian value byte by byte, so alignment does not matter. An offset too near the
// end gives 0 instead of reading past the buffer.
uint32_t word32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 |
                                    uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24
                              : 0;
}
uint16_t word16(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0;
}

bool readExports(const std::string& path, Exports* exports) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<uint8_t> b;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(file);
    // The DOS header holds the offset of the PE signature at 0x3C. The signature's bytes P, E, 0,
    // 0 read as 0x00004550.
    const size_t pe = word32(b, 0x3C);
    if (word32(b, pe) != 0x00004550) return false;
    const size_t coff = pe + 4;
    const uint16_t sections = word16(b, coff + 2);
    // The COFF header takes 20 bytes, and the optional header follows it.
    const size_t optional = coff + 20;
    if (word16(b, optional) != 0x10B) return false;  // a 32-bit image
    // The offset 96 holds only for the 32-bit layout, hence the check above; a 64-bit image has
    // its directories further on.
    const uint32_t exportRva = word32(b, optional + 96);
    // The optional header's size varies, so it is read from the COFF header to find where the
    // sections begin.
    const size_t sectionTable = optional + word16(b, coff + 16);
    // Turns an address in the loaded image into an offset in the file. With a section at 0x2000 of
    // size 0x300 stored at 0x800, address 0x2010 becomes 0x810. An address in no section gives the
    // file's size, where the word readers answer 0.
    auto offsetOf = [&](uint32_t rva) -> size_t {
        for (uint16_t s = 0; s < sections; ++s) {
            const size_t h = sectionTable + 40u * s;
            const uint32_t va = word32(b, h + 12), size = word32(b, h + 8), raw = word32(b, h + 20);
            if (rva >= va && rva < va + size) return raw + (rva - va);
        }
        return b.size();
    };
    const size_t dir = offsetOf(exportRva);
    const uint32_t base = word32(b, dir + 16);
    exports->functions = word32(b, dir + 20);
    const uint32_t names = word32(b, dir + 24);
    const size_t nameTable = offsetOf(word32(b, dir + 32));
    const size_t ordinalTable = offsetOf(word32(b, dir + 36));
    // The name and ordinal tables run in parallel, with four-byte and two-byte entries. The
    // ordinal table holds indexes counted from 0, so with base 1 an entry of 4 means ordinal 5.
    for (uint32_t i = 0; i < names; ++i) {
        const size_t at = offsetOf(word32(b, nameTable + 4 * i));
        std::string name;
        for (size_t k = at; k < b.size() && b[k] != 0; ++k) name += char(b[k]);
        exports->ordinals[name] = base + word16(b, ordinalTable + 2 * i);
    }
    return true;
}

TEST(PeExports, OnlyTheFiveEntryPointsUndecoratedByNameAndOrdinal) {
    Exports exports;
    ASSERT_TRUE(readExports(kProbeFile, &exports));
    const std::map<std::string, uint32_t> expected = {
        {"DllCanUnloadNow", 1},   {"DllGetClassForm", 2}, {"DllGetClassInfo", 3},
        {"DllGetClassObject", 4}, {"DllGetInterface", 5},
    };
    EXPECT_EQ(exports.ordinals, expected);
    // The map holds named exports only; this count would also show a function exported by ordinal
    // alone.
    EXPECT_EQ(exports.functions, 5u);
}
#endif

}  // namespace
