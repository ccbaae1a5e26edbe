// The inside of the simulated host: its objects and tables. Only hostsim's own files and
// its tests include this header.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "handle_table.h"
#include "host.h"
#include "method_table.h"
#include "xtra_module.h"

namespace hostsim {

class HostImpl;

// Every object the host hands out begins with this record: the operation table, the host,
// the reference count and what the last release does (null: the object lives as long as the
// host, and its count only tells how many references the Xtras hold).
struct HostObject {
    const void* operations;
    HostImpl* host;
    int32_t references;
    void (*destroy)(HostObject* object);
};

HostStatus HOST_CALL objectQueryInterface(void* self, const Identifier* id, void** out);
uint32_t HOST_CALL objectAddRef(void* self);
uint32_t HOST_CALL objectRelease(void* self);
inline constexpr UnknownOperations kHostObjectUnknown{objectQueryInterface, objectAddRef,
                                                      objectRelease};

HostImpl& hostOf(void* object);

// A class instance of an Xtra, as the host keeps it: the instance memory (which begins with
// the class header the host fills) and what the host needs to serve and destroy it.
struct InstanceRecord {
    ClassHeader* header;
    HostImpl* host;
    const XtraModule* module;
    Identifier classId;
    DestroyOperation destroy;
    int32_t references;
};

// One dictionary of the registry: the host's own, never released by the Xtras.
struct Dictionary {
    HostObject object;
    struct Entry {
        int32_t type;
        std::vector<uint8_t> bytes;
    };
    std::map<std::string, Entry> entries;
    const Identifier* classId = nullptr;  // set on an entry dictionary: its class
    bool scriptEntry = false;             // an entry of a class's ScriptInterface
    int owner = -1;                       // the module whose Xtra dictionary it belongs to
    Identifier entryClass{};
};

// A Lingo class that a loaded Xtra registered.
struct LingoXtra {
    std::string name;  // from the "xtra" line
    int module;
    Identifier classId;
    MethodTable methods;
    void* globalScript = nullptr;  // the ScriptInterface of the instance for global handlers
};

struct Member {
    bool used = false;
    HostSymbol type = 0;
    std::string name;
    std::vector<uint8_t> bytes;
};

struct Cast {
    std::string name;
    std::vector<Member> members;  // slot n at n - 1
};

constexpr int32_t kMemberSlots = 1000;

class HostImpl {
public:
    explicit HostImpl(Host& owner, MessageSink window);
    ~HostImpl();

    Host& owner;
    MessageSink window;

    // Failure switches: name -> calls still to pass before every call fails (0: failing).
    std::map<std::string, int32_t, std::less<>> failures;
    bool shouldFail(std::string_view name);

    // The [intl] settings given on the command line.
    std::map<std::string, std::string> intl;

    // --- Handles and values (values.cpp) ---------------------------------------------------
    HandleTable handles;
    struct ListRecord {
        std::vector<HostValue> elements;
        int32_t references;
    };
    struct ObjectRecord {
        void* script;  // ScriptInterface
        int xtra;      // LingoXtra index
        int32_t references;
    };
    std::map<int32_t, ListRecord> lists;
    std::map<int32_t, ObjectRecord> objects;
    int32_t nextList = 1;
    int32_t nextObject = 1;
    std::map<HostHandle, int32_t> handleValueReferences;  // beyond the first
    std::vector<std::string> symbolNames;                 // symbol n at n - 1
    HostSymbol symbol(std::string_view name);             // made on first use, without case
    const std::string* symbolName(HostSymbol symbol) const;

    HostValue makeText(std::string_view text);
    HostValue makeFloat(double number);
    HostValue makeList(std::vector<HostValue> elements);  // takes the elements' references
    HostValue makeObject(void* script, int xtra);         // takes the reference on script
    void addValueReference(const HostValue& value);
    void releaseValue(HostValue& value);
    std::optional<std::string> textOf(const HostValue& value);
    std::optional<double> floatOf(const HostValue& value);
    std::string displayOf(const HostValue& value, bool quoted);

    // --- Services (services.cpp) -------------------------------------------------------------
    struct AddedService {
        Identifier id;
        std::string name;
        ServiceProvider provider;
    };
    std::vector<AddedService> addedServices;
    std::vector<std::pair<Identifier, HostClassProvider>> hostClasses;
    HostObject callback;
    HostObject allocator;
    HostObject handleServices;
    HostObject valueServices;
    HostObject listServices;
    HostObject playerServices;
    HostObject movie;
    std::array<HostObject, 3> heldServices;
    HostObject registrationCache;
    int64_t liveAllocations = 0;
    HostStatus queryService(const Identifier& id, void** out);
    HostStatus createInstance(const Identifier& classId, const Identifier& interfaceId, void** out);
    void* allocate(uint32_t bytes);
    void deallocate(void* address);
    int64_t heldServiceReferences() const;

    // --- Casts (casts.cpp) -------------------------------------------------------------------
    std::vector<Cast> casts;
    int castByName(std::string_view name) const;  // 0-based, -1 when none
    int castOfValue(const HostValue& value);      // number or name; -1 when none
    HostStatus getCast(int index, CastServices** out);

    // --- Registry (registry.cpp) -------------------------------------------------------------
    std::vector<std::unique_ptr<Dictionary>> dictionaries;
    Dictionary* newDictionary(int owner);

    // --- Xtras (xtras.cpp) -------------------------------------------------------------------
    std::vector<std::unique_ptr<XtraModule>> modules;
    std::vector<LingoXtra> xtras;
    bool loadXtra(const std::string& path, std::string* error);
    int xtraByName(std::string_view name) const;  // -1 when none
    // A new instance of a module's class and the interface asked of it.
    HostStatus makeInstance(int module, const Identifier& classId, const Identifier& interfaceId,
                            void** out);
    void unloadXtras();

    // --- Call scripts (script_runner.cpp) ------------------------------------------------------
    struct BuiltinEntry {
        std::string name;
        Builtin builtin;
    };
    std::vector<BuiltinEntry> builtins;
    std::vector<std::pair<std::string, std::function<bool(std::string_view)>>> options;
    const Builtin* findBuiltin(std::string_view name) const;
    void addHostBuiltins();
};

}  // namespace hostsim
