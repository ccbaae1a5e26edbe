// One Xtra file loaded as the host loads it, with its five entry points: a DLL through
// LoadLibraryA on Windows, a shared object through dlopen (RTLD_LOCAL) elsewhere, so that each
// Xtra keeps its own copy of what it links.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host_interfaces.h"

namespace hostsim {

struct XtraEntryPoints {
    host::DllCanUnloadNowEntry canUnloadNow;
    host::DllGetClassFormEntry getClassForm;
    host::DllGetClassInfoEntry getClassInfo;
    host::DllGetClassObjectEntry getClassObject;
    host::DllGetInterfaceEntry getInterface;
};

class XtraModule {
public:
    // Null, with the reason, when the file does not load or lacks an entry point.
    static std::unique_ptr<XtraModule> open(const std::string& path, std::string* error);
    ~XtraModule();
    XtraModule(const XtraModule&) = delete;
    XtraModule& operator=(const XtraModule&) = delete;

    const XtraEntryPoints& entries() const { return entries_; }
    const std::string& path() const { return path_; }
    // Unloads the module now when it answers that it can be unloaded; true when it did.
    bool unloadIfIdle();

private:
    XtraModule(void* module, std::string path, XtraEntryPoints entries)
        : module_(module), path_(std::move(path)), entries_(entries) {}
    void* module_;
    std::string path_;
    XtraEntryPoints entries_;
};

// The five entry points found by name through lookup; false, with the missing name, when one
// is not there.
bool resolveEntryPoints(const std::function<void*(const char*)>& lookup, XtraEntryPoints* entries,
                        std::string* error);

// The Xtra files of a folder in name order: "*.x32" on Windows, "*.so" elsewhere (but not the
// shared libraries "lib*.so" that sit beside them).
std::vector<std::string> listXtraFiles(const std::string& folder);

// The folder of the running program.
std::string programFolder();

}  // namespace hostsim
