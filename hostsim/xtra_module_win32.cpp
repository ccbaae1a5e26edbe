// Xtras as DLLs, loaded by file name through LoadLibraryA as the host loads them.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "xtra_module.h"

namespace hostsim {

// Loads a DLL, keeps it only when its entry points resolve, and frees it once its own canUnloadNow
// agrees. A failed lookup frees the library before open returns null; otherwise the returned
// XtraModule owns the handle until unloadIfIdle gives it up.
std::unique_ptr<XtraModule> XtraModule::open(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        *error = "LoadLibraryA failed with error " + std::to_string(GetLastError());
        return nullptr;
    }
    XtraEntryPoints e{};
    if (!resolveEntryPoints(
            [module](const char* name) {
                return reinterpret_cast<void*>(GetProcAddress(module, name));
            },
            &e, error)) {
        FreeLibrary(module);
        return nullptr;
    }
    return std::unique_ptr<XtraModule>(new XtraModule(module, path, e));
}

XtraModule::~XtraModule() {
    unloadIfIdle();
}

bool XtraModule::unloadIfIdle() {
    // The null test comes first: after an unload the entry pointers lead into code that is gone.
    if (module_ == nullptr || entries_.canUnloadNow() != host::kHostOk) return false;
    FreeLibrary(static_cast<HMODULE>(module_));
    module_ = nullptr;
    return true;
}

std::vector<std::string> listXtraFiles(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*.x32").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already filled in the first match, so the name is taken before the search
    // moves on.
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name = folder + "\\" + name;
    return names;
}

std::string programFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, n);
    // Either separator ends the folder: "C:\app\sim.exe" gives "C:\app".
    const size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? "." : full.substr(0, slash);
}

}  // namespace hostsim
