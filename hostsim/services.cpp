// The host callback and allocator and the services every Xtra acquires: handles, values,
// lists, the player, and three services the database Xtras hold without calling.
#include <cstdlib>
#include <cstring>

#include "host_impl.h"

namespace hostsim {

namespace {

// Filled into new class instances and other memory from allocateMemory, as a real
// allocator's leftovers: nothing may rely on memory the host did not promise to clear.
constexpr int kUnclearedFill = 0xA5;

// The cast is valid only for an interface pointer that is the address of a HostObject, whose host
// field leads back to the HostImpl.
template <typename Self>
HostImpl& hostFrom(Self* self) {
    return *reinterpret_cast<HostObject*>(self)->host;
}

// The callback is where services are acquired, so it has its own query slot; the shared
// objectQueryInterface knows no interface.
HostStatus HOST_CALL callbackQueryInterface(void* self, const Identifier* id, void** out) {
    if (id == nullptr || out == nullptr) return kHostBadValue;
    return hostOf(self).queryService(*id, out);
}

HostStatus HOST_CALL createInstance(HostCallback* self, const Identifier* classId,
                                    const Identifier* interfaceId, void** out) {
    if (classId == nullptr || interfaceId == nullptr || out == nullptr) return kHostBadValue;
    return hostFrom(self).createInstance(*classId, *interfaceId, out);
}

constexpr HostCallbackOperations kCallbackOperations{
    {callbackQueryInterface, objectAddRef, objectRelease}, createInstance};

void* HOST_CALL allocateMemory(HostAllocator* self, uint32_t bytes) {
    return hostFrom(self).allocate(bytes);
}

HostStatus HOST_CALL freeMemory(HostAllocator* self, void* address) {
    hostFrom(self).deallocate(address);
    return kHostOk;
}

constexpr HostAllocatorOperations kAllocatorOperations{kHostObjectUnknown, allocateMemory,
                                                       freeMemory};

// --- Handles -------------------------------------------------------------------------------
HostHandle HOST_CALL newHandle(HandleServices* self, uint32_t bytes) {
    HostImpl& host = hostFrom(self);
    if (host.shouldFail("newHandle")) return kNoHandle;
    return host.handles.create(bytes);
}

HostStatus HOST_CALL disposeHandle(HandleServices* self, HostHandle handle) {
    HostImpl& host = hostFrom(self);
    // The record kept under this handle goes with it, whether or not the handle table still knows
    // the handle.
    host.handleValueReferences.erase(handle);
    return host.handles.dispose(handle) ? kHostOk : kHostBadValue;
}

uint32_t HOST_CALL getHandleSize(HandleServices* self, HostHandle handle) {
    return static_cast<uint32_t>(hostFrom(self).handles.size(handle));
}

void* HOST_CALL lockHandle(HandleServices* self, HostHandle handle) {
    HostImpl& host = hostFrom(self);
    // A simulated failure takes no lock, so no unlock is owed for it.
    if (host.shouldFail("lockHandle")) return nullptr;
    return host.handles.lock(handle);
}

HostStatus HOST_CALL unlockHandle(HandleServices* self, HostHandle handle) {
    return hostFrom(self).handles.unlock(handle) ? kHostOk : kHostBadValue;
}

// Xtras call by slot position, so each null holds the place of an operation this host does not
// provide and must stay.
constexpr HandleServicesOperations kHandleOperations{kHostObjectUnknown, newHandle,     nullptr,
                                                     disposeHandle,      getHandleSize, nullptr,
                                                     lockHandle,         unlockHandle};

// --- Values --------------------------------------------------------------------------------
HostStatus HOST_CALL reportMessage(ValueServices* self, const char* text) {
    if (text == nullptr) return kHostBadValue;
    // The text goes to the same window as the output of put, with no line feed added.
    hostFrom(self).owner.writeMessage(text);
    return kHostOk;
}

HostStatus HOST_CALL stringToSymbol(ValueServices* self, const char* text, HostSymbol* symbol) {
    if (text == nullptr || symbol == nullptr) return kHostBadValue;
    *symbol = hostFrom(self).symbol(text);
    return kHostOk;
}

HostStatus HOST_CALL valueAddRef(ValueServices* self, HostValue* value) {
    if (value == nullptr) return kHostBadValue;
    hostFrom(self).addValueReference(*value);
    return kHostOk;
}

HostStatus HOST_CALL valueRelease(ValueServices* self, HostValue* value) {
    if (value == nullptr) return kHostBadValue;
    hostFrom(self).releaseValue(*value);
    return kHostOk;
}

// Nothing is converted: a float or a text of digits is refused, and number stays untouched.
HostStatus HOST_CALL valueToInteger(ValueServices*, const HostValue* value, int32_t* number) {
    if (value == nullptr || number == nullptr || value->type != kValueInteger) return kHostBadValue;
    *number = value->payload;
    return kHostOk;
}

// Any value has a text: a text its bytes, a symbol its name, the others as `put` shows them;
// a text longer than the buffer is cut to fit with its terminator.
HostStatus HOST_CALL valueToString(ValueServices* self, const HostValue* value, char* buffer,
                                   int32_t size) {
    if (value == nullptr || buffer == nullptr || size <= 0) return kHostBadValue;
    const std::string text = hostFrom(self).displayOf(*value, false);
    // One byte is kept for the terminator: "hello" with size 4 gives n = 3 and "hel". The size
    // check above also keeps size - 1 from turning into a huge unsigned number.
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return kHostOk;
}

HostStatus HOST_CALL integerToValue(ValueServices*, int32_t number, HostValue* value) {
    if (value == nullptr) return kHostBadValue;
    *value = HostValue{kValueInteger, number};
    return kHostOk;
}

HostStatus HOST_CALL floatToValue(ValueServices* self, double number, HostValue* value) {
    if (value == nullptr) return kHostBadValue;
    *value = hostFrom(self).makeFloat(number);
    // A value of another type is how makeFloat shows that it failed, passed on as kHostNoMemory;
    // stringToValue treats makeText the same way.
    return value->type == kValueFloat ? kHostOk : kHostNoMemory;
}

HostStatus HOST_CALL stringToValue(ValueServices* self, const char* text, HostValue* value) {
    if (text == nullptr || value == nullptr) return kHostBadValue;
    *value = hostFrom(self).makeText(text);
    return value->type == kValueText ? kHostOk : kHostNoMemory;
}

// Handed two addresses by the database object's `new`; this host has no use for them.
HostStatus HOST_CALL operation42(ValueServices*, void*, void*) {
    return kHostOk;
}

// The table starts zeroed, so a slot not named here is null. Assigning by field name puts each
// function in its place without counting the gaps.
constexpr ValueServicesOperations makeValueOperations() {
    ValueServicesOperations ops{};
    ops.unknown = kHostObjectUnknown;
    ops.reportMessage = reportMessage;
    ops.stringToSymbol = stringToSymbol;
    ops.valueAddRef = valueAddRef;
    ops.valueRelease = valueRelease;
    ops.valueToInteger = valueToInteger;
    ops.valueToString = valueToString;
    ops.integerToValue = integerToValue;
    ops.floatToValue = floatToValue;
    ops.stringToValue = stringToValue;
    ops.operation42 = operation42;
    return ops;
}
constexpr ValueServicesOperations kValueOperations = makeValueOperations();

// --- Lists ---------------------------------------------------------------------------------
int32_t HOST_CALL countElements(ListServices* self, const HostValue* list) {
    // There is no status to return, so null, a value that is no list and a list the host does not
    // know all count as 0.
    if (list == nullptr || list->type != kValueList) return 0;
    HostImpl& host = hostFrom(self);
    auto it = host.lists.find(list->payload);
    return it == host.lists.end() ? 0 : static_cast<int32_t>(it->second.elements.size());
}

// The element stays the list's: it is valid while the list is and is not released.
HostStatus HOST_CALL getElementAt(ListServices* self, const HostValue* list, int32_t index,
                                  HostValue* element) {
    if (list == nullptr || element == nullptr || list->type != kValueList) return kHostBadValue;
    HostImpl& host = hostFrom(self);
    auto it = host.lists.find(list->payload);
    // Indexes start at 1: a list of three accepts 1 to 3, and 3 reads elements[2]. The test
    // against 1 is needed because 0 would pass the size test and then wrap below the first
    // element.
    if (it == host.lists.end() || index < 1 ||
        static_cast<size_t>(index) > it->second.elements.size()) {
        return kHostBadValue;
    }
    *element = it->second.elements[static_cast<size_t>(index) - 1];
    return kHostOk;
}

constexpr ListServicesOperations kListOperations{kHostObjectUnknown, nullptr, nullptr,
                                                 countElements, getElementAt};

// --- The player ----------------------------------------------------------------------------
HostStatus HOST_CALL getActiveMovie(PlayerServices* self, MovieServices** movie) {
    HostImpl& host = hostFrom(self);
    if (movie == nullptr) return kHostBadValue;
    if (host.shouldFail("movie")) return kHostFailed;
    // The Xtra now holds a reference and owes a release; heldServiceReferences counts it until
    // then.
    ++host.movie.references;
    *movie = reinterpret_cast<MovieServices*>(&host.movie);
    return kHostOk;
}

constexpr PlayerServicesOperations kPlayerOperations{kHostObjectUnknown, nullptr, nullptr, nullptr,
                                                     getActiveMovie};

// The three services held and never called answer only the common three slots.
constexpr UnknownOperations kHeldOperations = kHostObjectUnknown;

struct ServiceName {
    const Identifier* id;
    const char* name;
};
// Row i names the object at position i of builtIn in queryService, so both lists must change
// together. The names also form the failure switches, such as "refuse:ListServices".
const ServiceName kServiceNames[] = {
    {&kHandleServicesId, "HandleServices"}, {&kValueServicesId, "ValueServices"},
    {&kListServicesId, "ListServices"},     {&kPlayerServicesId, "PlayerServices"},
    {&kHeldServiceAId, "HeldServiceA"},     {&kHeldServiceBId, "HeldServiceB"},
    {&kHeldServiceCId, "HeldServiceC"},
};

}  // namespace

extern const MovieServicesOperations kMovieOperations;
extern const RegistrationCacheOperations kRegistrationCacheOperations;

HostImpl& hostOf(void* object) {
    return *static_cast<HostObject*>(object)->host;
}

HostStatus HOST_CALL objectQueryInterface(void*, const Identifier*, void**) {
    return kHostNoInterface;
}

uint32_t HOST_CALL objectAddRef(void* self) {
    return static_cast<uint32_t>(++static_cast<HostObject*>(self)->references);
}

// Only objects with a destroy callback are freed; those embedded in HostImpl have none and just
// count. The count is read before destroy, after which the object may be gone. The return value
// stops at 0, while the stored count can go below it.
uint32_t HOST_CALL objectRelease(void* self) {
    auto* object = static_cast<HostObject*>(self);
    const int32_t left = --object->references;
    if (left <= 0 && object->destroy != nullptr) object->destroy(object);
    return static_cast<uint32_t>(left < 0 ? 0 : left);
}

// Each embedded object stores this, so the HostImpl must stay at one address while an Xtra holds a
// pointer to one of them. Their counts start at 0 so that they show only what was acquired later.
HostImpl::HostImpl(Host& host, MessageSink sink)
    : owner(host),
      window(std::move(sink)),
      callback{&kCallbackOperations, this, 0, nullptr},
      allocator{&kAllocatorOperations, this, 0, nullptr},
      handleServices{&kHandleOperations, this, 0, nullptr},
      valueServices{&kValueOperations, this, 0, nullptr},
      listServices{&kListOperations, this, 0, nullptr},
      playerServices{&kPlayerOperations, this, 0, nullptr},
      movie{&kMovieOperations, this, 0, nullptr},
      heldServices{HostObject{&kHeldOperations, this, 0, nullptr},
                   HostObject{&kHeldOperations, this, 0, nullptr},
                   HostObject{&kHeldOperations, this, 0, nullptr}},
      registrationCache{&kRegistrationCacheOperations, this, 0, nullptr} {
    casts.push_back(Cast{"Internal", std::vector<Member>(kMemberSlots)});
    casts.push_back(Cast{"Second", std::vector<Member>(kMemberSlots)});
}

// The stored number is how many more calls succeed: with 2, the first two pass and the third and
// later ones fail; with 0, the next call fails. Each test counts down, so an operation must ask
// exactly once. A name without an entry never fails.
bool HostImpl::shouldFail(std::string_view name) {
    auto it = failures.find(name);
    if (it == failures.end()) return false;
    if (it->second > 0) {
        --it->second;
        return false;
    }
    return true;
}

// The host's own services are searched before the added ones, so an added service cannot replace
// one of them. A refusal looks to the Xtra just like an unknown service.
HostStatus HostImpl::queryService(const Identifier& id, void** out) {
    HostObject* const builtIn[] = {&handleServices, &valueServices,   &listServices,
                                   &playerServices, &heldServices[0], &heldServices[1],
                                   &heldServices[2]};
    for (size_t i = 0; i < std::size(kServiceNames); ++i) {
        if (*kServiceNames[i].id == id) {
            if (shouldFail(std::string("refuse:") + kServiceNames[i].name)) return kHostNoInterface;
            // The caller gets a reference with the pointer and owes one release.
            ++builtIn[i]->references;
            *out = builtIn[i];
            return kHostOk;
        }
    }
    for (AddedService& service : addedServices) {
        if (service.id == id) {
            if (shouldFail("refuse:" + service.name)) return kHostNoInterface;
            // For an added service the provider fills out and decides the status; no reference is
            // counted here.
            return service.provider(out);
        }
    }
    return kHostNoInterface;
}

void* HostImpl::allocate(uint32_t bytes) {
    if (shouldFail("allocateMemory")) return nullptr;
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) return nullptr;
    std::memset(memory, kUnclearedFill, bytes);
    // Counted only on success and matched in deallocate, so the total is the number of blocks
    // still out.
    ++liveAllocations;
    return memory;
}

void HostImpl::deallocate(void* address) {
    // Null must not lower the count, as allocate counted nothing when it returned null.
    if (address == nullptr) return;
    std::free(address);
    --liveAllocations;
}

// Counts start at zero, so two acquisitions and one release of a service leave 1. The callback,
// the allocator, the registration cache and the added services are left out of the sum.
int64_t HostImpl::heldServiceReferences() const {
    int64_t held = handleServices.references + valueServices.references + listServices.references +
                   playerServices.references + movie.references;
    for (const HostObject& service : heldServices) held += service.references;
    return held;
}

}  // namespace hostsim
