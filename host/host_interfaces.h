// The host's interfaces and the Xtras' own, each an object whose first word points at a table
// of HOST_CALL function pointers that take the object first: operation n is slot n, and slots
// 0 to 2 of every table are query-interface, add-reference and release. These are plain
// tables, not C++ virtual functions: the host fixes their layout and calling convention.
// A slot the Xtras never call is a HostSlot, present only to keep the numbering.
#pragma once

#include "host_types.h"

namespace host {

using HostSlot = const void*;

// Slots 0 to 2 of every interface. The object is passed untyped so that every table begins
// with the same three slots.
struct UnknownOperations {
    HostStatus(HOST_CALL* queryInterface)(void* self, const Identifier* id, void** out);
    uint32_t(HOST_CALL* addRef)(void* self);
    uint32_t(HOST_CALL* release)(void* self);
};

// Any interface object, seen only through its three common slots.
struct Unknown {
    const UnknownOperations* operations;
};

// Adds or drops one reference of any interface object; null is left alone.
inline void addReference(void* object) {
    if (object != nullptr) static_cast<Unknown*>(object)->operations->addRef(object);
}
inline void releaseReference(void* object) {
    if (object != nullptr) static_cast<Unknown*>(object)->operations->release(object);
}

struct HostCallback;
struct HostAllocator;
struct HostDictionary;
struct MovieServices;
struct CastServices;
struct CastMemberServices;

// --- The class instance's header ---------------------------------------------------------
// The host allocates every class instance and fills this header before the class's create
// operation runs. The instance is an object itself: its first word is its own interface.
struct ClassHeader {
    const UnknownOperations* operations;
    void* hostWord1;
    HostCallback* callback;
    HostAllocator* allocator;
    void* hostWord4;
    void* hostWord5;
};
using ClassInstance = ClassHeader;
static_assert(sizeof(ClassHeader) == 6 * sizeof(void*));
static_assert(offsetof(ClassHeader, callback) == 2 * sizeof(void*));
static_assert(offsetof(ClassHeader, allocator) == 3 * sizeof(void*));
#if defined(__i386__)
static_assert(sizeof(ClassHeader) == 24);
static_assert(offsetof(ClassHeader, callback) == 8);
static_assert(offsetof(ClassHeader, allocator) == 12);
#endif

// A class's create and destroy operations, run by the host on a new and a dying instance.
using CreateOperation = HostStatus(HOST_CALL*)(ClassInstance* instance);
using DestroyOperation = HostStatus(HOST_CALL*)(ClassInstance* instance);

// --- Host services -------------------------------------------------------------------------
struct HostCallbackOperations {
    UnknownOperations unknown;  // queryInterface answers the host's services by identifier
    HostStatus(HOST_CALL* createInstance)(HostCallback* self, const Identifier* classId,
                                          const Identifier* interfaceId, void** out);
};
struct HostCallback {
    const HostCallbackOperations* operations;
};

struct HostAllocatorOperations {
    UnknownOperations unknown;
    void*(HOST_CALL* allocateMemory)(HostAllocator* self, uint32_t bytes);  // null when none
    HostStatus(HOST_CALL* freeMemory)(HostAllocator* self, void* address);
};
struct HostAllocator {
    const HostAllocatorOperations* operations;
};

// Dictionary entry types.
constexpr int32_t kEntryInteger = 3;
constexpr int32_t kEntryText = 9;  // size 0: the text's own length and terminator

struct HostDictionaryOperations {
    UnknownOperations unknown;
    HostSlot slot3;
    HostSlot slot4;
    HostStatus(HOST_CALL* getEntry)(HostDictionary* self, int32_t type, void* data, int32_t size,
                                    const char* key);
    HostStatus(HOST_CALL* putEntry)(HostDictionary* self, int32_t type, const void* data,
                                    int32_t size, const char* key);
};
struct HostDictionary {
    const HostDictionaryOperations* operations;
};

struct RegistrationCache;
struct RegistrationCacheOperations {
    UnknownOperations unknown;
    HostSlot slot3;
    HostSlot slot4;
    HostSlot slot5;
    HostSlot slot6;
    HostStatus(HOST_CALL* addRegistryEntry)(RegistrationCache* self, HostDictionary* xtraDictionary,
                                            const Identifier* classId,
                                            const Identifier* interfaceId, HostDictionary** entry);
};
struct RegistrationCache {
    const RegistrationCacheOperations* operations;
};

struct HandleServices;
struct HandleServicesOperations {
    UnknownOperations unknown;
    HostHandle(HOST_CALL* newHandle)(HandleServices* self, uint32_t bytes);  // kNoHandle: none
    HostSlot slot4;
    HostStatus(HOST_CALL* disposeHandle)(HandleServices* self, HostHandle handle);
    uint32_t(HOST_CALL* getHandleSize)(HandleServices* self, HostHandle handle);
    HostSlot slot7;
    void*(HOST_CALL* lockHandle)(HandleServices* self, HostHandle handle);  // null: none; nests
    HostStatus(HOST_CALL* unlockHandle)(HandleServices* self, HostHandle handle);
};
struct HandleServices {
    const HandleServicesOperations* operations;
};

struct ValueServices;
struct ValueServicesOperations {
    UnknownOperations unknown;
    HostStatus(HOST_CALL* reportMessage)(ValueServices* self, const char* text);  // 3
    HostSlot slot4;
    HostSlot slot5;
    HostSlot slot6;
    HostSlot slot7;
    HostStatus(HOST_CALL* stringToSymbol)(ValueServices* self, const char* text,
                                          HostSymbol* symbol);  // 8
    HostSlot slot9;
    HostSlot slot10;
    HostStatus(HOST_CALL* valueAddRef)(ValueServices* self, HostValue* value);   // 11
    HostStatus(HOST_CALL* valueRelease)(ValueServices* self, HostValue* value);  // 12
    // Non-zero for a value that is not an integer.
    HostStatus(HOST_CALL* valueToInteger)(ValueServices* self, const HostValue* value,
                                          int32_t* number);  // 13
    HostSlot slot14;
    HostSlot slot15;
    HostSlot slot16;
    HostStatus(HOST_CALL* valueToString)(ValueServices* self, const HostValue* value, char* buffer,
                                         int32_t size);  // 17
    HostSlot slot18;
    HostSlot slot19;
    HostSlot slot20;
    HostSlot slot21;
    HostStatus(HOST_CALL* integerToValue)(ValueServices* self, int32_t number,
                                          HostValue* value);  // 22
    HostSlot slot23;
    HostStatus(HOST_CALL* floatToValue)(ValueServices* self, double number,
                                        HostValue* value);  // 24
    // The text is copied.
    HostStatus(HOST_CALL* stringToValue)(ValueServices* self, const char* text,
                                         HostValue* value);  // 25
    HostSlot slots26to41[16];
    // Handed the addresses of the module word of the day and month names and of a database's
    // descriptor by the database object's `new`.
    HostStatus(HOST_CALL* operation42)(ValueServices* self, void* namesModule,
                                       void* descriptor);  // 42
};
struct ValueServices {
    const ValueServicesOperations* operations;
};

struct ListServices;
struct ListServicesOperations {
    UnknownOperations unknown;
    HostSlot slot3;
    HostSlot slot4;
    int32_t(HOST_CALL* countElements)(ListServices* self, const HostValue* list);  // 5
    // Elements are counted from 1; the element gets a reference of its own.
    HostStatus(HOST_CALL* getElementAt)(ListServices* self, const HostValue* list, int32_t index,
                                        HostValue* element);  // 6
};
struct ListServices {
    const ListServicesOperations* operations;
};

struct PlayerServices;
struct PlayerServicesOperations {
    UnknownOperations unknown;
    HostSlot slot3;
    HostSlot slot4;
    HostSlot slot5;
    HostStatus(HOST_CALL* getActiveMovie)(PlayerServices* self, MovieServices** movie);  // 6
};
struct PlayerServices {
    const PlayerServicesOperations* operations;
};

struct MovieServicesOperations {
    UnknownOperations unknown;
    HostSlot slots3to9[7];
    HostStatus(HOST_CALL* getCastByNumber)(MovieServices* self, int32_t number,
                                           CastServices** cast);  // 10
    HostStatus(HOST_CALL* getCastByName)(MovieServices* self, const char* name,
                                         CastServices** cast);  // 11
};
struct MovieServices {
    const MovieServicesOperations* operations;
};

struct CastServicesOperations {
    UnknownOperations unknown;
    HostSlot slots3to11[9];
    HostStatus(HOST_CALL* findMemberByName)(CastServices* self, const char* name,
                                            int32_t* number);  // 12
    HostStatus(HOST_CALL* getMember)(CastServices* self, int32_t number,
                                     CastMemberServices** member);  // 13
    HostStatus(HOST_CALL* createMember)(CastServices* self, int32_t number,
                                        HostSymbol type);  // 14
};
struct CastServices {
    const CastServicesOperations* operations;
};

struct CastMemberServicesOperations {
    UnknownOperations unknown;
    HostStatus(HOST_CALL* getProperty)(CastMemberServices* self, HostSymbol property,
                                       HostValue* value);  // 3
    HostSlot slot4;
    // The host puts a new handle holding the media into the record's data word.
    HostStatus(HOST_CALL* getMedia)(CastMemberServices* self, MediaRecord* media);  // 5
    // The member's media is replaced by a copy of the record's handle.
    HostStatus(HOST_CALL* setMedia)(CastMemberServices* self, const MediaRecord* media);  // 6
};
struct CastMemberServices {
    const CastMemberServicesOperations* operations;
};

// --- Interfaces the Xtras implement --------------------------------------------------------
struct ScriptInterface;
struct ScriptInterfaceOperations {
    UnknownOperations unknown;
    HostStatus(HOST_CALL* callMethod)(ScriptInterface* self, CallInfo* call);
};
struct ScriptInterface {
    const ScriptInterfaceOperations* operations;
};

struct RegistrationInterface;
struct RegistrationInterfaceOperations {
    UnknownOperations unknown;
    HostStatus(HOST_CALL* registerXtra)(RegistrationInterface* self, RegistrationCache* cache,
                                        HostDictionary* xtraDictionary);
};
struct RegistrationInterface {
    const RegistrationInterfaceOperations* operations;
};

// --- The five exported entry points, as the host calls them ---------------------------------
using DllCanUnloadNowEntry = HostStatus(HOST_CALL*)();
using DllGetClassFormEntry = HostStatus(HOST_CALL*)(const Identifier* classId, uint32_t* size,
                                                    CreateOperation* create,
                                                    DestroyOperation* destroy);
// The rows come from allocateMemory of the allocator; the host frees them.
using DllGetClassInfoEntry = HostStatus(HOST_CALL*)(HostAllocator* allocator, ClassInfoRow** table);
using DllGetClassObjectEntry = HostStatus(HOST_CALL*)(const Identifier* classId,
                                                      const Identifier* interfaceId, void** out);
using DllGetInterfaceEntry = HostStatus(HOST_CALL*)(ClassInstance* instance,
                                                    const Identifier* classId,
                                                    const Identifier* interfaceId, void** out);

// --- Slot numbers, checked ---------------------------------------------------------------
constexpr size_t slot(size_t n) {
    return n * sizeof(void*);
}
static_assert(offsetof(UnknownOperations, release) == slot(2));
static_assert(offsetof(HostCallbackOperations, createInstance) == slot(3));
static_assert(offsetof(HostAllocatorOperations, allocateMemory) == slot(3));
static_assert(offsetof(HostAllocatorOperations, freeMemory) == slot(4));
static_assert(offsetof(HostDictionaryOperations, getEntry) == slot(5));
static_assert(offsetof(HostDictionaryOperations, putEntry) == slot(6));
static_assert(offsetof(RegistrationCacheOperations, addRegistryEntry) == slot(7));
static_assert(offsetof(HandleServicesOperations, newHandle) == slot(3));
static_assert(offsetof(HandleServicesOperations, disposeHandle) == slot(5));
static_assert(offsetof(HandleServicesOperations, getHandleSize) == slot(6));
static_assert(offsetof(HandleServicesOperations, lockHandle) == slot(8));
static_assert(offsetof(HandleServicesOperations, unlockHandle) == slot(9));
static_assert(offsetof(ValueServicesOperations, reportMessage) == slot(3));
static_assert(offsetof(ValueServicesOperations, stringToSymbol) == slot(8));
static_assert(offsetof(ValueServicesOperations, valueAddRef) == slot(11));
static_assert(offsetof(ValueServicesOperations, valueRelease) == slot(12));
static_assert(offsetof(ValueServicesOperations, valueToInteger) == slot(13));
static_assert(offsetof(ValueServicesOperations, valueToString) == slot(17));
static_assert(offsetof(ValueServicesOperations, integerToValue) == slot(22));
static_assert(offsetof(ValueServicesOperations, floatToValue) == slot(24));
static_assert(offsetof(ValueServicesOperations, stringToValue) == slot(25));
static_assert(offsetof(ValueServicesOperations, operation42) == slot(42));
static_assert(offsetof(ListServicesOperations, countElements) == slot(5));
static_assert(offsetof(ListServicesOperations, getElementAt) == slot(6));
static_assert(offsetof(PlayerServicesOperations, getActiveMovie) == slot(6));
static_assert(offsetof(MovieServicesOperations, getCastByNumber) == slot(10));
static_assert(offsetof(MovieServicesOperations, getCastByName) == slot(11));
static_assert(offsetof(CastServicesOperations, findMemberByName) == slot(12));
static_assert(offsetof(CastServicesOperations, getMember) == slot(13));
static_assert(offsetof(CastServicesOperations, createMember) == slot(14));
static_assert(offsetof(CastMemberServicesOperations, getProperty) == slot(3));
static_assert(offsetof(CastMemberServicesOperations, getMedia) == slot(5));
static_assert(offsetof(CastMemberServicesOperations, setMedia) == slot(6));
static_assert(offsetof(ScriptInterfaceOperations, callMethod) == slot(3));
static_assert(offsetof(RegistrationInterfaceOperations, registerXtra) == slot(3));

}  // namespace host
