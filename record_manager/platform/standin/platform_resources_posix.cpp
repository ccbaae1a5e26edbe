// The POSIX stand-in for the loader's modules and their resources: the modules a test has
// loaded, each answering its compiled-in tables as LoadStringA and FindResourceA answer a
// module's resources on Windows.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform_backend.h"
#include "platform_resources.h"

namespace tundril {

namespace {

struct LoadedModules {
    std::mutex mutex;
    std::vector<const NativeModule*> modules;
};

LoadedModules& loaded() {
    return backend::lastingInstance<LoadedModules>();
}

// The program's own module has no file name here.
bool sameName(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return backend::sameNameNoCase(a, b);
}

const NativeModule* moduleOf(ModuleHandle handle) {
    if (handle == nullptr) handle = getModuleHandle(nullptr);
    return static_cast<const NativeModule*>(handle);
}

}  // namespace

ModuleHandle getModuleHandle(const char* fileName) {
    std::lock_guard<std::mutex> hold(loaded().mutex);
    for (const NativeModule* m : loaded().modules) {
        if (sameName(m->fileName, fileName)) return const_cast<NativeModule*>(m);
    }
    return nullptr;
}

void loadNativeModule(const NativeModule* m) {
    if (m == nullptr) return;
    std::lock_guard<std::mutex> hold(loaded().mutex);
    for (const NativeModule*& slot : loaded().modules) {
        if (sameName(slot->fileName, m->fileName)) {
            slot = m;
            return;
        }
    }
    loaded().modules.push_back(m);
}

void unloadNativeModule(const NativeModule* m) {
    std::lock_guard<std::mutex> hold(loaded().mutex);
    std::erase(loaded().modules, m);
}

int loadString(ModuleHandle handle, uint32_t id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    const NativeModule* m = moduleOf(handle);
    if (m == nullptr) return 0;
    for (int i = 0; i < m->stringCount; ++i) {
        if (m->strings[i].id != id) continue;
        int n = 0;
        for (const char* text = m->strings[i].text; n < size - 1 && text[n] != '\0'; ++n) {
            buffer[n] = text[n];
        }
        buffer[n] = '\0';
        return n;
    }
    return 0;
}

ResourceHandle findDataResource(ModuleHandle handle, const char* name) {
    const NativeModule* m = moduleOf(handle);
    if (m == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < m->dataCount; ++i) {
        if (sameName(m->data[i].name, name)) return const_cast<NativeData*>(&m->data[i]);
    }
    return nullptr;
}

uint32_t resourceSize(ModuleHandle, ResourceHandle resource) {
    return resource != nullptr ? static_cast<const NativeData*>(resource)->size : 0;
}

ResourceBlock loadResource(ModuleHandle, ResourceHandle resource) {
    return resource;
}

const void* lockResource(ResourceBlock block) {
    return block != nullptr ? static_cast<const NativeData*>(block)->bytes : nullptr;
}

void freeResource(ResourceBlock) {}

}  // namespace tundril
