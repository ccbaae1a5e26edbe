// Tonlet's class table: the registrar, the Lingo sound object and the raw sound source, and
// the registrar's registerXtra, which registers the sound object's class with the method table.
#include "sound_records.h"

namespace tonlet {
namespace {

HostStatus HOST_CALL createRegistrar(ClassInstance*) {
    return kHostOk;
}
HostStatus HOST_CALL destroyRegistrar(ClassInstance*) {
    return kHostOk;
}

HostStatus HOST_CALL registerXtra(RegistrationInterface*, RegistrationCache* cache,
                                  HostDictionary* xtraDictionary) {
    if (cache == nullptr) return kBadArgument;
    HostDictionary* entry = nullptr;
    HostStatus status = cache->operations->addRegistryEntry(
        cache, xtraDictionary, &kSoundScriptClassId, &kScriptInterfaceId, &entry);
    if (status != kHostOk) return status;
    if (entry == nullptr) return kMissingService;
    // The entry dictionary is the host's: the Xtra does not release it.
    return entry->operations->putEntry(entry, kEntryText, kMethodTable, 0, "msgTable");
}

constexpr RegistrationInterfaceOperations kRegistrarOperations{kInterfaceObjectUnknown,
                                                               registerXtra};

const InterfaceKind kRegistrarInterfaces[] = {{&kRegistrationInterfaceId, 1, &kRegistrarOperations,
                                               sizeof(InterfaceObject), nullptr, nullptr}};
const InterfaceKind kSoundScriptInterfaces[] = {
    {&kScriptInterfaceId, 1, &kSoundScriptOperations, sizeof(InterfaceObject), nullptr, nullptr}};
// The chain is the larger object of the stream interface; the sinks are plain.
const InterfaceKind kRawSoundSourceInterfaces[] = {
    {&kSoundStreamInterfaceId, 1, &kChainOperations, sizeof(ChainedStream), setUpChain,
     cleanUpChain},
    {&kSoundSinkInterfaceId, 1, &kSoundSinkOperations, sizeof(InterfaceObject), nullptr, nullptr},
    {&kAnchorSinkInterfaceId, 1, &kAnchorSinkOperations, sizeof(InterfaceObject), nullptr,
     nullptr}};

const XtraClass kClasses[] = {
    {&kRegistrarClassId, 1, sizeof(ClassHeader), createRegistrar, destroyRegistrar,
     kRegistrarInterfaces, 1},
    {&kSoundScriptClassId, 1, sizeof(SoundScript), initSoundScript, freeSoundScript,
     kSoundScriptInterfaces, 1},
    {&kRawSoundSourceClassId, 1, sizeof(RawSoundSource), initRawSoundSource, freeRawSoundSource,
     kRawSoundSourceInterfaces, 3},
};

constexpr ClassTable kTable{kClasses, 3};

}  // namespace
}  // namespace tonlet

const host::ClassTable& host::xtraClassTable() {
    return tonlet::kTable;
}
