/*
 * Looks up the five functions an Xtra module must export and stores them as typed pointers,
 * stopping with an error at the first one missing.
 */
#include "xtra_module.h"

namespace hostsim {

namespace {

template <typename Entry>
bool resolve(const std::function<void*(const char*)>& lookup, const char* name, Entry* entry,
             std::string* error) {
    void* address = lookup(name);
    if (address == nullptr) {
        *error = std::string("no entry point ") + name;
        return false;
    }
    *entry = reinterpret_cast<Entry>(address);
    return true;
}

}  // namespace

// The && chain ends at the first failure, so the error names that entry point, and the pointers
// found before it stay set in e.
bool resolveEntryPoints(const std::function<void*(const char*)>& lookup, XtraEntryPoints* e,
                        std::string* error) {
    return resolve(lookup, "DllCanUnloadNow", &e->canUnloadNow, error) &&
           resolve(lookup, "DllGetClassForm", &e->getClassForm, error) &&
           resolve(lookup, "DllGetClassInfo", &e->getClassInfo, error) &&
           resolve(lookup, "DllGetClassObject", &e->getClassObject, error) &&
           resolve(lookup, "DllGetInterface", &e->getInterface, error);
}

}  // namespace hostsim
