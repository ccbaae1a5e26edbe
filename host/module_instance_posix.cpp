// A shared object has no DLL entry point and no module instance handle.
#include "class_table.h"

namespace host {

void* moduleInstance() {
    return nullptr;
}

}  // namespace host
