// Xtras as shared objects, each loaded with RTLD_LOCAL so that it keeps its own copy of the
// record manager and the database layer, as each DLL does on Windows.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "xtra_module.h"

namespace hostsim {

// Loads a shared object, keeps it only when its entry points resolve, and closes it once its own
// canUnloadNow agrees. The XtraModule that open returns owns the handle; unloadIfIdle clears that
// handle after closing it, so the destructor can call it again without a second dlclose. The
// folder functions build the paths that open can take.
std::unique_ptr<XtraModule> XtraModule::open(const std::string& path, std::string* error) {
    // RTLD_NOW binds undefined functions here, so a missing one fails the load and not a later
    // call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        *error = dlerror();
        return nullptr;
    }
    XtraEntryPoints e{};
    if (!resolveEntryPoints([module](const char* name) { return dlsym(module, name); }, &e,
                            error)) {
        dlclose(module);
        return nullptr;
    }
    return std::unique_ptr<XtraModule>(new XtraModule(module, path, e));
}

XtraModule::~XtraModule() {
    unloadIfIdle();
}

bool XtraModule::unloadIfIdle() {
    if (module_ == nullptr || entries_.canUnloadNow() != host::kHostOk) return false;
    dlclose(module_);
    module_ = nullptr;
    return true;
}

std::vector<std::string> listXtraFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // "a.so" passes; ".so" alone is too short and "liba.so" is left out.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 &&
            name.compare(0, 3, "lib") != 0) {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name = folder + "/" + name;
    return names;
}

std::string programFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    std::string full(path, static_cast<size_t>(n));
    const size_t slash = full.rfind('/');
    return slash == std::string::npos ? "." : full.substr(0, slash);
}

}  // namespace hostsim
