// Loading the Xtras as the host does: each file's class table, the registration of each class
// that offers a RegistrationInterface, the method table under "msgTable"; and the class
// instances the host makes and keeps alive while references to them remain.
#include <algorithm>

#include "host_impl.h"

namespace hostsim {

namespace {

// Turns an Xtra file into script classes: loadXtra opens the module, reads its class table, runs
// registerXtra for the classes that offer registration, then parses the method texts in that
// module's dictionaries. Instances come from makeInstance, which ties an InstanceRecord to the
// header; the three instance operations find the record there and free both when the count reaches
// zero. Dictionaries and xtras refer to a module by its index in modules, so unloadXtras empties a
// slot without erasing it.
constexpr char kMethodTableKey[] = "msgTable";

// Works only after makeInstance has stored the record in hostWord1; a module that overwrote that
// word would break the reference counting.
InstanceRecord* recordOf(void* instance) {
    return static_cast<InstanceRecord*>(static_cast<ClassHeader*>(instance)->hostWord1);
}

// The instance's own interface: another interface of its class comes from its module.
HostStatus HOST_CALL instanceQueryInterface(void* self, const Identifier* id, void** out) {
    InstanceRecord* record = recordOf(self);
    if (id == nullptr || out == nullptr) return kHostBadValue;
    return record->module->entries().getInterface(record->header, &record->classId, id, out);
}

uint32_t HOST_CALL instanceAddRef(void* self) {
    return static_cast<uint32_t>(++recordOf(self)->references);
}

uint32_t HOST_CALL instanceRelease(void* self) {
    InstanceRecord* record = recordOf(self);
    if (--record->references > 0) return static_cast<uint32_t>(record->references);
    // The order matters: destroy still needs the instance's memory, and the record supplies both
    // the header and the host, so it is deleted last.
    record->destroy(record->header);
    record->host->deallocate(record->header);
    delete record;
    return 0;
}

constexpr UnknownOperations kInstanceOperations{instanceQueryInterface, instanceAddRef,
                                                instanceRelease};

// One class of a module's table with the interfaces listed for it, copied so that the table can be
// freed before registration starts.
struct ClassRows {
    Identifier classId;
    std::vector<Identifier> interfaces;
};

}  // namespace

// The count starts at 1 for this function itself, which keeps the instance alive through create
// and getInterface. That reference is dropped on success and failure alike.
HostStatus HostImpl::makeInstance(int module, const Identifier& classId,
                                  const Identifier& interfaceId, void** out) {
    const XtraEntryPoints& entries = modules[static_cast<size_t>(module)]->entries();
    uint32_t size = 0;
    CreateOperation create = nullptr;
    DestroyOperation destroy = nullptr;
    HostStatus status = entries.getClassForm(&classId, &size, &create, &destroy);
    if (status != kHostOk) return status;
    // The host writes a whole ClassHeader at the start of the block, so a smaller form is refused
    // before anything is allocated.
    if (size < sizeof(ClassHeader)) return kHostNoClass;
    auto* header = static_cast<ClassHeader*>(allocate(size));
    if (header == nullptr) return kHostNoMemory;
    auto* record = new InstanceRecord{header,  this,    modules[static_cast<size_t>(module)].get(),
                                      classId, destroy, 1};
    // The header is filled in before create runs, so the module's code can already use the
    // callback, the allocator and the reference counting.
    header->operations = &kInstanceOperations;
    header->hostWord1 = record;
    header->callback = reinterpret_cast<HostCallback*>(&callback);
    header->allocator = reinterpret_cast<HostAllocator*>(&allocator);
    header->hostWord4 = nullptr;
    header->hostWord5 = nullptr;
    status = create(header);
    if (status == kHostOk) status = entries.getInterface(header, &classId, &interfaceId, out);
    // The interface holds the instance now; without one, the instance goes at once (and its
    // destroy releases whatever a failed create had already acquired).
    instanceRelease(header);
    return status;
}

// The host's own classes take precedence over those of modules; among modules, the first in load
// order that knows the class serves it.
HostStatus HostImpl::createInstance(const Identifier& classId, const Identifier& interfaceId,
                                    void** out) {
    for (auto& [id, provider] : hostClasses) {
        if (id == classId) return provider(interfaceId, out);
    }
    for (size_t m = 0; m < modules.size(); ++m) {
        // A slot is null once unloadXtras has unloaded its module.
        if (modules[m] == nullptr) continue;
        uint32_t size = 0;
        CreateOperation create = nullptr;
        DestroyOperation destroy = nullptr;
        if (modules[m]->entries().getClassForm(&classId, &size, &create, &destroy) == kHostOk) {
            return makeInstance(static_cast<int>(m), classId, interfaceId, out);
        }
    }
    return kHostNoClass;
}

bool HostImpl::loadXtra(const std::string& path, std::string* error) {
    std::unique_ptr<XtraModule> module = XtraModule::open(path, error);
    if (module == nullptr) return false;
    const int index = static_cast<int>(modules.size());
    // The module is stored before its classes are read because makeInstance reaches it through
    // this index.
    modules.push_back(std::move(module));
    const XtraEntryPoints& entries = modules.back()->entries();

    ClassInfoRow* table = nullptr;
    HostStatus status = entries.getClassInfo(reinterpret_cast<HostAllocator*>(&allocator), &table);
    if (status != kHostOk || table == nullptr) {
        *error = "DllGetClassInfo failed";
        return false;
    }
    std::vector<ClassRows> classes;
    // A row with kNoIdentifier as its class ends the table. A class row opens a group and
    // interface rows join it only while their class matches the last one opened: rows A/class,
    // A/X, B/class, A/Y give A with X and B with nothing.
    for (const ClassInfoRow* row = table; !(row->classId == kNoIdentifier); ++row) {
        if (row->interfaceId == kClassRowInterfaceId) {
            classes.push_back(ClassRows{row->classId, {}});
        } else if (!classes.empty() && classes.back().classId == row->classId) {
            classes.back().interfaces.push_back(row->interfaceId);
        }
    }
    // The module was handed the host's allocator for this table, so the host frees it.
    deallocate(table);

    Dictionary* xtraDictionary = newDictionary(index);
    for (const ClassRows& cls : classes) {
        bool registers = false;
        for (const Identifier& id : cls.interfaces) registers |= id == kRegistrationInterfaceId;
        if (!registers) continue;
        void* registration = nullptr;
        status = makeInstance(index, cls.classId, kRegistrationInterfaceId, &registration);
        if (status != kHostOk) {
            *error = "no RegistrationInterface";
            return false;
        }
        auto* reg = static_cast<RegistrationInterface*>(registration);
        status = reg->operations->registerXtra(
            reg, reinterpret_cast<RegistrationCache*>(&registrationCache),
            reinterpret_cast<HostDictionary*>(xtraDictionary));
        // Released before the status is examined, so a failed registration does not keep the
        // reference.
        releaseReference(registration);
        if (status != kHostOk) {
            *error = "registerXtra failed";
            return false;
        }
    }
    for (const std::unique_ptr<Dictionary>& dictionary : dictionaries) {
        // Dictionaries of earlier modules are passed over, or their Xtras would be listed again
        // with each load.
        if (dictionary->owner != index || !dictionary->scriptEntry) continue;
        auto it = dictionary->entries.find(kMethodTableKey);
        if (it == dictionary->entries.end() || it->second.type != kEntryText) continue;
        const std::vector<uint8_t>& bytes = it->second.bytes;
        // The text ends at the first zero byte, or at the end of the bytes when there is none.
        const std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
        std::optional<MethodTable> methods = parseMethodTable(text);
        if (!methods) {
            *error = "a method table without its \"xtra\" line";
            return false;
        }
        // Braced initializers run left to right, so xtraName is read before methods is moved away.
        xtras.push_back(
            LingoXtra{methods->xtraName, index, dictionary->entryClass, std::move(*methods)});
    }
    return true;
}

// Names compare without regard to case, and the earliest entry wins when two match; -1 means none.
int HostImpl::xtraByName(std::string_view name) const {
    for (size_t i = 0; i < xtras.size(); ++i) {
        if (sameNameNoCase(xtras[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

void HostImpl::unloadXtras() {
    // The script references go first, since an object still held could make its module refuse to
    // unload.
    for (LingoXtra& xtra : xtras) {
        releaseReference(xtra.globalScript);
        xtra.globalScript = nullptr;
    }
    // A module that still has objects alive stays loaded: its code may yet be called.
    for (std::unique_ptr<XtraModule>& module : modules) {
        // The reset runs the destructor, which finds the handle already cleared and does nothing
        // more.
        if (module->unloadIfIdle()) module.reset();
    }
}

}  // namespace hostsim
