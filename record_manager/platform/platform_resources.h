// Resources of a loaded module: the string tables (LoadStringA) and named data blocks
// (FindResourceA, SizeofResource, LoadResource, LockResource, FreeResource) that a deliverable
// carries, and the module itself (GetModuleHandleA). Natively no loader maps modules: a test
// loads a NativeModule, whose tables the build compiles in, and it stands for that module.
#pragma once

#include <cstdint>

namespace tundril {

// HMODULE, the instance handle of a program or DLL; none is nullptr.
using ModuleHandle = void*;
// HRSRC of a found resource, and the HGLOBAL of a loaded one; none is nullptr.
using ResourceHandle = void*;
using ResourceBlock = void*;

// The module of that file name (without regard to case), or of the program itself for a null
// name; none when no such module is loaded.
ModuleHandle getModuleHandle(const char* fileName);

// LoadStringA: the text of a string-table entry in the ANSI code page, at most size - 1
// characters and a terminator; the characters copied. A missing entry answers 0 and leaves
// the empty text. A null module is the program's own.
int loadString(ModuleHandle module, uint32_t id, char* buffer, int size);

// An RCDATA resource by name; none when the module has none of that name.
ResourceHandle findDataResource(ModuleHandle module, const char* name);
uint32_t resourceSize(ModuleHandle module, ResourceHandle resource);
ResourceBlock loadResource(ModuleHandle module, ResourceHandle resource);
// The bytes of a loaded resource; they stay as long as the module.
const void* lockResource(ResourceBlock block);
void freeResource(ResourceBlock block);

// --- Native modules ---------------------------------------------------------------------------
struct NativeString {
    uint16_t id;
    const char* text;  // code page 1252
};

struct NativeData {
    const char* name;
    const void* bytes;
    uint32_t size;
};

struct NativeModule {
    const char* fileName;  // null: the program itself
    const NativeString* strings;
    int stringCount;
    const NativeData* data;
    int dataCount;
};

// Natively: makes the module reachable by its file name, in place of one loaded before under
// that name; the tables must outlive every use. Nothing on Windows, where the loader maps the
// real module and its resources.
void loadNativeModule(const NativeModule* module);
// Natively: forgets the module again, as the loader does when a module is unloaded, so that no
// table of an unloaded library stays reachable. Nothing on Windows.
void unloadNativeModule(const NativeModule* module);

}  // namespace tundril
