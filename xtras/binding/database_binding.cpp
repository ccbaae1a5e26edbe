// The shared binding of the database Xtras (see database_binding.h).
#include "database_binding.h"

namespace binding {

namespace {

constexpr char kMethodTableKey[] = "msgTable";

// The order is a contract with serviceField: position i must name the same service in both. A
// mix-up would compile, since each pointer passes through void**, and calls would then go through
// the wrong operations. A new service needs kHostServiceCount and both lists changed together.
const Identifier* const kServiceIds[kHostServiceCount] = {
    &kHandleServicesId, &kHeldServiceAId,   &kHeldServiceBId, &kValueServicesId,
    &kListServicesId,   &kPlayerServicesId, &kHeldServiceCId,
};

// The service fields in the order of kServiceIds.
void** serviceField(HostServices& services, int i) {
    void** fields[kHostServiceCount] = {
        reinterpret_cast<void**>(&services.handles), reinterpret_cast<void**>(&services.heldA),
        reinterpret_cast<void**>(&services.heldB),   reinterpret_cast<void**>(&services.values),
        reinterpret_cast<void**>(&services.lists),   reinterpret_cast<void**>(&services.player),
        reinterpret_cast<void**>(&services.heldC),
    };
    return fields[i];
}

// The cast adds no offset, so it holds only if ClassInstance lies at the very start of
// DatabaseXtraInstance.
DatabaseXtraInstance* instanceOf(ClassInstance* instance) {
    return reinterpret_cast<DatabaseXtraInstance*>(instance);
}

HostStatus HOST_CALL callMethod(ScriptInterface* self, CallInfo* call) {
    ClassInstance* owner = reinterpret_cast<InterfaceObject*>(self)->owner;
    return runCallFrame(instanceOf(owner), call, databaseXtra());
}

HostStatus HOST_CALL registerThisXtra(RegistrationInterface*, RegistrationCache* cache,
                                      HostDictionary* xtraDictionary) {
    const DatabaseXtra& xtra = databaseXtra();
    return registerXtra(cache, xtraDictionary, *xtra.classId, xtra.methodTable);
}

constexpr ScriptInterfaceOperations kScriptOperations{kInterfaceObjectUnknown, callMethod};
constexpr RegistrationInterfaceOperations kRegistrationOperations{kInterfaceObjectUnknown,
                                                                  registerThisXtra};

}  // namespace

const InterfaceKind kDatabaseInterfaces[2] = {
    {&kScriptInterfaceId, 1, &kScriptOperations, sizeof(InterfaceObject), nullptr, nullptr},
    {&kRegistrationInterfaceId, 1, &kRegistrationOperations, sizeof(InterfaceObject), nullptr,
     nullptr},
};

// Answers kHostOk whatever the host refuses; a missing player shows only later, when runCallFrame
// turns the call away.
HostStatus HOST_CALL acquireHostServices(ClassInstance* instance) {
    HostCallback* callback = instance->callback;
    HostServices& services = instanceOf(instance)->services;
    for (int i = 0; i < kHostServiceCount; ++i) {
        void* service = nullptr;
        // A refused service stays null; the instance exists without it.
        const HostStatus status =
            callback->operations->unknown.queryInterface(callback, kServiceIds[i], &service);
        *serviceField(services, i) = status == kHostOk ? service : nullptr;
    }
    return kHostOk;
}

// Clearing each field after its release leaves no pointer to a service that may be gone; a later
// call finds player null and gets kHostNoInterface.
HostStatus HOST_CALL releaseHostServices(ClassInstance* instance) {
    HostServices& services = instanceOf(instance)->services;
    for (int i = 0; i < kHostServiceCount; ++i) {
        void** field = serviceField(services, i);
        releaseReference(*field);
        *field = nullptr;
    }
    return kHostOk;
}

HostStatus registerXtra(RegistrationCache* cache, HostDictionary* xtraDictionary,
                        const Identifier& classId, const char* methodTable) {
    HostDictionary* entry = nullptr;
    const HostStatus status = cache->operations->addRegistryEntry(cache, xtraDictionary, &classId,
                                                                  &kScriptInterfaceId, &entry);
    if (status != kHostOk) return status;
    // The host owns the entry dictionary; it is not released here.
    return entry->operations->putEntry(entry, kEntryText, methodTable, 0, kMethodTableKey);
}

HostStatus runCallFrame(DatabaseXtraInstance* instance, CallInfo* call, const DatabaseXtra& xtra) {
    PlayerServices* player = instance->services.player;
    // Without the player there is no movie for the call: it is refused as the host would.
    if (player == nullptr) return kHostNoInterface;
    MovieServices* movie = nullptr;
    // A movie obtained here carries a reference that is released at the end of the call. On
    // failure the call returns before the selector is read, so no handler runs and no result is
    // written.
    const HostStatus status = player->operations->getActiveMovie(player, &movie);
    if (status != kHostOk) return status;
    // movieField is optional. Where there is one, it gives the place in the instance that holds
    // the movie, for the length of this call only.
    MovieServices** kept = xtra.movieField != nullptr ? xtra.movieField(instance) : nullptr;
    if (kept != nullptr) *kept = movie;
    const int32_t selector = call->selector;
    // A selector outside the table runs nothing, and the call still answers kHostOk. With a
    // handlerCount of 3, selectors 0 to 2 run, while -1 and 3 do not.
    if (selector >= 0 && selector < xtra.handlerCount) {
        const int32_t code = xtra.handlers[selector](instance, call);
        // Handler codes are dropped here except for selector 0: if newCodeIsResult is set, a code
        // of -1205 becomes the integer result, while 0 leaves the result as the handler left it.
        if (selector == 0 && xtra.newCodeIsResult && code != 0) {
            ValueServices* values = instance->services.values;
            values->operations->integerToValue(values, code, &call->result);
        }
    }
    // Cleared before the release, so the instance does not go on pointing to a movie whose
    // reference has been given back.
    if (kept != nullptr) *kept = nullptr;
    releaseReference(movie);
    return kHostOk;
}

}  // namespace binding
