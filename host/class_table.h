// What an Xtra hands the entry-point glue: its class table. The glue (entry_points.cpp) serves
// the five exported entry points over it, makes the interface objects with their reference
// counts, and counts the live ones for DllCanUnloadNow.
// Requires: each Xtra defines xtraClassTable() once; the table lives as long as the module.
#pragma once

#include "host_interfaces.h"

namespace host {

// The common interface object: its operation table, the instance it belongs to (on which it
// holds one reference) and its own reference count. A larger object begins with this one.
struct InterfaceObject {
    const void* operations;
    ClassInstance* owner;
    int32_t references;
};

// One interface a class offers.
struct InterfaceKind {
    const Identifier* id;
    uint32_t version;
    const void* operations;  // a table that begins with the common three slots below
    uint32_t objectSize;     // sizeof(InterfaceObject), or of a record that begins with one
    // Run on a new object (zero-filled, its header set) and on one about to be freed; either
    // may be null: set-up then answers 0, clean-up does nothing.
    HostStatus (*setUp)(InterfaceObject* object);
    void (*cleanUp)(InterfaceObject* object);
};

struct XtraClass {
    const Identifier* id;
    uint32_t version;
    uint32_t instanceSize;
    CreateOperation create;
    DestroyOperation destroy;
    const InterfaceKind* interfaces;
    int32_t interfaceCount;
};

struct ClassTable {
    const XtraClass* classes;
    int32_t classCount;
};

// Supplied by each Xtra.
const ClassTable& xtraClassTable();

// The common three slots of every interface object: queryInterface asks the owning instance
// (the host answers through DllGetInterface), addRef and release count the object's own
// references; the last release cleans it up, frees it and releases the instance.
HostStatus HOST_CALL interfaceQueryInterface(void* self, const Identifier* id, void** out);
uint32_t HOST_CALL interfaceAddRef(void* self);
uint32_t HOST_CALL interfaceRelease(void* self);
inline constexpr UnknownOperations kInterfaceObjectUnknown{interfaceQueryInterface, interfaceAddRef,
                                                           interfaceRelease};

// Interface objects alive in this module.
int32_t liveInterfaceObjects();

// The module instance handle that DllMain recorded (null natively).
void* moduleInstance();

}  // namespace host
