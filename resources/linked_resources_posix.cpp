#include "linked_resources.h"

namespace quor_resources {

namespace {

// The program and the two database deliverables, with room to spare.
constexpr int kModuleSlots = 4;
tundril::NativeModule modules[kModuleSlots];
const char* fileNames[kModuleSlots];
int moduleCount = 0;

bool sameSlot(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return tundril::compareTextNoCase(a, b) == 0;
}

}  // namespace

void loadLinkedResources(const char* fileName) {
    int slot = 0;
    while (slot < moduleCount && !sameSlot(fileNames[slot], fileName)) ++slot;
    if (slot == kModuleSlots) return;
    if (slot == moduleCount) {
        fileNames[moduleCount++] = fileName;
    }
    modules[slot] = {fileName, kDayMonthNames, kDayMonthNamesCount, &kMessageTable, 1};
    tundril::loadNativeModule(&modules[slot]);
}

// The stand-in's table of loaded modules outlives this library, which the host may unload; its
// entries point into this library's tables, so they go with it, as the loader's would.
[[gnu::destructor]] void unloadLinkedResources() {
    for (int slot = 0; slot < moduleCount; ++slot) tundril::unloadNativeModule(&modules[slot]);
}

}  // namespace quor_resources
