// The host binding that both database Xtras share: the class instance with its seven host
// services, their acquisition and release (the class's create and destroy), registerXtra with
// the method-table text, and the frame of callMethod around the deliverable's handlers.
// Requires: the deliverable defines databaseXtra() and its class table with
// kDatabaseInterfaces; its instance record begins with a DatabaseXtraInstance.
#pragma once

#include "class_table.h"

namespace binding {

using namespace host;

// The seven services, in the order they are acquired and released; each null when refused.
struct HostServices {
    HandleServices* handles;
    Unknown* heldA;  // held and never called
    Unknown* heldB;  // held and never called
    ValueServices* values;
    ListServices* lists;
    PlayerServices* player;
    Unknown* heldC;  // held and never called
};
constexpr int kHostServiceCount = 7;

struct DatabaseXtraInstance {
    ClassHeader header;
    HostServices services;
};
static_assert(offsetof(DatabaseXtraInstance, services) == sizeof(ClassHeader));
static_assert(sizeof(HostServices) == kHostServiceCount * sizeof(void*));
#if defined(__i386__)
static_assert(sizeof(DatabaseXtraInstance) == 24 + 7 * 4);
#endif

// A method: it writes its own result into the call and answers a code.
using MethodHandler = int32_t (*)(DatabaseXtraInstance* instance, CallInfo* call);

// What a deliverable supplies to the binding.
struct DatabaseXtra {
    const Identifier* classId;
    const char* methodTable;        // handed to the host under "msgTable"
    const MethodHandler* handlers;  // by selector; selectors beyond the table run nothing
    int32_t handlerCount;
    // Where the frame keeps the call's movie for the methods (null: not kept).
    MovieServices** (*movieField)(DatabaseXtraInstance* instance);
    // Whether a failing `new` (selector 0) has its code written as the call's result.
    bool newCodeIsResult;
};

const DatabaseXtra& databaseXtra();

// The class's create and destroy operations.
HostStatus HOST_CALL acquireHostServices(ClassInstance* instance);
HostStatus HOST_CALL releaseHostServices(ClassInstance* instance);

// Adds the registry entry of the class and its ScriptInterface and puts the method table into
// it; answers the first failing host call's status, else 0.
HostStatus registerXtra(RegistrationCache* cache, HostDictionary* xtraDictionary,
                        const Identifier& classId, const char* methodTable);

// The frame of one Lingo call: the active movie for the call, the handler of the selector,
// the movie released; answers 0, or the movie query's failure with no method run.
HostStatus runCallFrame(DatabaseXtraInstance* instance, CallInfo* call, const DatabaseXtra& xtra);

// The ScriptInterface and RegistrationInterface of a database Xtra's class, both version 1.
extern const InterfaceKind kDatabaseInterfaces[2];

}  // namespace binding
