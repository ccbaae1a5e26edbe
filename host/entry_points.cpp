// The five entry points of an Xtra over its class table, and the common interface object.
// Everything runs on the host's thread; the module keeps one counter, a plain word with no
// initialiser to run.
#include "class_table.h"

namespace host {

namespace {

// Turns the static class table into what the host asks for: a class's size and life-cycle
// operations, a listing of rows, or a new interface object. DllGetInterface finds the kind, takes
// memory from the instance's own allocator and ties the new object to that instance by one
// reference. The object's operation table later leads interfaceRelease back to the same kind,
// whose clean-up it runs before undoing those steps. This counter goes up for each object handed
// out and down at its last release, and DllCanUnloadNow answers from it.
int32_t gLiveObjects;

const XtraClass* findClass(const Identifier* classId) {
    if (classId == nullptr) return nullptr;
    const ClassTable& table = xtraClassTable();
    for (int32_t i = 0; i < table.classCount; ++i) {
        if (*table.classes[i].id == *classId) return &table.classes[i];
    }
    return nullptr;
}

const InterfaceKind* findInterface(const XtraClass& cls, const Identifier* interfaceId) {
    if (interfaceId == nullptr) return nullptr;
    for (int32_t k = 0; k < cls.interfaceCount; ++k) {
        if (*cls.interfaces[k].id == *interfaceId) return &cls.interfaces[k];
    }
    return nullptr;
}

// An object stores no pointer to its kind, so the address of its operation table serves as the
// key. The first match wins: kinds that need different clean-ups must not share one table.
const InterfaceKind* kindOf(const InterfaceObject& object) {
    const ClassTable& table = xtraClassTable();
    for (int32_t i = 0; i < table.classCount; ++i) {
        const XtraClass& cls = table.classes[i];
        for (int32_t k = 0; k < cls.interfaceCount; ++k) {
            if (cls.interfaces[k].operations == object.operations) return &cls.interfaces[k];
        }
    }
    return nullptr;
}

// The rows of the classes that the filter selects (null: every class), each class row
// followed by its interface rows; writes them when rows is not null and answers their count.
int32_t classRows(const Identifier* filter, ClassInfoRow* rows) {
    const ClassTable& table = xtraClassTable();
    int32_t count = 0;
    for (int32_t i = 0; i < table.classCount; ++i) {
        const XtraClass& cls = table.classes[i];
        if (filter != nullptr && !(*filter == *cls.id)) continue;
        if (rows != nullptr)
            rows[count] = ClassInfoRow{*cls.id, cls.version, kClassRowInterfaceId, 1};
        ++count;
        for (int32_t k = 0; k < cls.interfaceCount; ++k) {
            if (rows != nullptr) {
                rows[count] = ClassInfoRow{*cls.id, cls.version, *cls.interfaces[k].id,
                                           cls.interfaces[k].version};
            }
            ++count;
        }
    }
    return count;
}

}  // namespace

int32_t liveInterfaceObjects() {
    return gLiveObjects;
}

// When the host answers through DllGetInterface, the caller gets a new object with its own count,
// even if it asks for the kind that self already is.
HostStatus HOST_CALL interfaceQueryInterface(void* self, const Identifier* id, void** out) {
    ClassInstance* owner = static_cast<InterfaceObject*>(self)->owner;
    return owner->operations->queryInterface(owner, id, out);
}

uint32_t HOST_CALL interfaceAddRef(void* self) {
    return static_cast<uint32_t>(++static_cast<InterfaceObject*>(self)->references);
}

uint32_t HOST_CALL interfaceRelease(void* self) {
    auto* object = static_cast<InterfaceObject*>(self);
    if (--object->references > 0) return static_cast<uint32_t>(object->references);
    // The kind is looked up while the object still exists, since the search reads its operations
    // word.
    const InterfaceKind* kind = kindOf(*object);
    if (kind != nullptr && kind->cleanUp != nullptr) kind->cleanUp(object);
    // The instance may go with its last reference, so its allocator is taken first.
    ClassInstance* owner = object->owner;
    HostAllocator* allocator = owner->allocator;
    allocator->operations->freeMemory(allocator, object);
    --gLiveObjects;
    // Gives back the reference that DllGetInterface took on the instance for this object.
    owner->operations->release(owner);
    return 0;
}

}  // namespace host

using namespace host;

extern "C" {

HostStatus HOST_CALL DllCanUnloadNow() {
    return gLiveObjects == 0 ? kHostOk : kHostObjectsAlive;
}

HostStatus HOST_CALL DllGetClassForm(const Identifier* classId, uint32_t* size,
                                     CreateOperation* create, DestroyOperation* destroy) {
    const XtraClass* cls = findClass(classId);
    if (cls == nullptr) return kHostNoClass;
    *size = cls->instanceSize;
    *create = cls->create;
    *destroy = cls->destroy;
    return kHostOk;
}

HostStatus HOST_CALL DllGetClassInfo(HostAllocator* allocator, ClassInfoRow** table) {
    const int32_t rows = classRows(nullptr, nullptr);
    // One row more than counted, for the closing row. Two classes with 2 and 1 interfaces give 3 +
    // 2 = 5 rows, so 6 are allocated and the terminator goes to memory[5].
    const auto bytes =
        static_cast<uint32_t>(sizeof(ClassInfoRow) * static_cast<uint32_t>(rows + 1));
    auto* memory =
        static_cast<ClassInfoRow*>(allocator->operations->allocateMemory(allocator, bytes));
    if (memory == nullptr) return kHostNoMemory;
    // The same null filter as in the counting pass, so the rows written match the space allocated.
    classRows(nullptr, memory);
    memory[rows] = ClassInfoRow{kNoIdentifier, 0, kNoIdentifier, 0};
    *table = memory;
    return kHostOk;
}

HostStatus HOST_CALL DllGetClassObject(const Identifier*, const Identifier*, void**) {
    return kHostNoClass;
}

HostStatus HOST_CALL DllGetInterface(ClassInstance* instance, const Identifier* classId,
                                     const Identifier* interfaceId, void** out) {
    const XtraClass* cls = findClass(classId);
    const InterfaceKind* kind = cls != nullptr ? findInterface(*cls, interfaceId) : nullptr;
    if (kind == nullptr) return kHostNoInterface;
    HostAllocator* allocator = instance->allocator;
    auto* object = static_cast<InterfaceObject*>(
        allocator->operations->allocateMemory(allocator, kind->objectSize));
    if (object == nullptr) return kHostNoMemory;
    auto* bytes = reinterpret_cast<unsigned char*>(object);
    // Clears the whole record, including what a larger object keeps after the common header, so
    // set-up starts from zeros.
    for (uint32_t i = 0; i < kind->objectSize; ++i) bytes[i] = 0;
    object->operations = kind->operations;
    object->owner = instance;
    object->references = 1;
    // Set-up runs before the instance reference and the live count are taken, so a failure has
    // only the memory to give back. Clean-up is not run then: a failing set-up must itself release
    // whatever it acquired. The caller's out pointer stays unwritten.
    const HostStatus status = kind->setUp != nullptr ? kind->setUp(object) : kHostOk;
    if (status != kHostOk) {
        allocator->operations->freeMemory(allocator, object);
        return status;
    }
    instance->operations->addRef(instance);
    ++gLiveObjects;
    *out = object;
    return kHostOk;
}

}  // extern "C"
