// The DLL entry point: it records the module instance and succeeds for every reason; the
// Xtras have no start-up or termination work of their own.
#include <windows.h>

#include "class_table.h"

namespace host {

namespace {
void* gModuleInstance;
}

void* moduleInstance() {
    return gModuleInstance;
}

}  // namespace host

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    host::gModuleInstance = instance;
    return TRUE;
}
