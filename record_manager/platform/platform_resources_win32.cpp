// Resources through the Windows loader.
#include <windows.h>

#include "platform_resources.h"

namespace tundril {

namespace {

HMODULE native(ModuleHandle module) { return static_cast<HMODULE>(module); }

}  // namespace

ModuleHandle getModuleHandle(const char* fileName) { return GetModuleHandleA(fileName); }

int loadString(ModuleHandle module, uint32_t id, char* buffer, int size) {
    // A buffer without room for even one character cannot take the terminator that the
    // missing-entry path writes below.
    if (buffer == nullptr || size <= 0) return 0;
    // A null instance would load from the program only by accident of the loader.
    HMODULE instance = module != nullptr ? native(module) : GetModuleHandleA(nullptr);
    const int copied = LoadStringA(instance, id, buffer, size);
    // LoadStringA need not touch the buffer when the entry is missing, so the terminator is
    // written here to keep an earlier text from passing as the answer.
    if (copied <= 0) buffer[0] = '\0';
    return copied > 0 ? copied : 0;
}

ResourceHandle findDataResource(ModuleHandle module, const char* name) {
    // A null module passes through and makes FindResourceA search the program's own resources.
    return FindResourceA(native(module), name, MAKEINTRESOURCEA(10));  // RT_RCDATA
}

uint32_t resourceSize(ModuleHandle module, ResourceHandle resource) {
    return SizeofResource(native(module), static_cast<HRSRC>(resource));
}

ResourceBlock loadResource(ModuleHandle module, ResourceHandle resource) {
    return LoadResource(native(module), static_cast<HRSRC>(resource));
}

// Nothing is pinned here, so no unlock pairs with this call; the address is valid while the module
// stays loaded.
const void* lockResource(ResourceBlock block) { return LockResource(block); }

void freeResource(ResourceBlock block) { FreeResource(block); }

void loadNativeModule(const NativeModule*) {}

void unloadNativeModule(const NativeModule*) {}

}  // namespace tundril
