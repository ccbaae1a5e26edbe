// The sound object's class: its instance holds three host services from creation to
// destruction, and callMethod runs the handler of a selector with no frame around it.
#include "sound_script.h"

namespace tonlet {
namespace {

template <typename T>
HostStatus queryService(HostCallback* callback, const Identifier& id, T** out) {
    void* service = nullptr;
    HostStatus status = callback->operations->unknown.queryInterface(callback, &id, &service);
    *out = status == kHostOk ? static_cast<T*>(service) : nullptr;
    return status;
}

// In selector order: the eight methods, then the four global handlers.
constexpr SoundHandler kHandlers[] = {
    soundNew,       playRegular,  playRaw,         pauseRawSound,   stopSound,     getSndLength,
    getSndPosition, setSoundTime, stopSoundInChan, getChannelCount, getPlayStatus, getFreeChannel};
constexpr int32_t kHandlerCount = sizeof kHandlers / sizeof kHandlers[0];

HostStatus HOST_CALL callMethod(ScriptInterface* self, CallInfo* call) {
    auto* script = reinterpret_cast<SoundScript*>(reinterpret_cast<InterfaceObject*>(self)->owner);
    if (call == nullptr || call->selector < 0 || call->selector >= kHandlerCount)
        return kNoSuchSelector;
    return kHandlers[call->selector](script, call);
}

}  // namespace

HostStatus HOST_CALL initSoundScript(ClassInstance* instance) {
    auto* script = reinterpret_cast<SoundScript*>(instance);
    script->channel = 0;
    script->playing = 0;
    script->paused = 0;
    script->chain = nullptr;
    HostCallback* callback = instance->callback;
    queryService(callback, kSoundServicesId, &script->sound);
    queryService(callback, kValueServicesId, &script->values);
    return queryService(callback, kListServicesId, &script->lists);
}

HostStatus HOST_CALL freeSoundScript(ClassInstance* instance) {
    auto* script = reinterpret_cast<SoundScript*>(instance);
    releaseReference(script->sound);
    releaseReference(script->values);
    releaseReference(script->lists);
    releaseReference(script->chain);
    script->sound = nullptr;
    script->values = nullptr;
    script->lists = nullptr;
    script->chain = nullptr;
    return kHostOk;
}

const ScriptInterfaceOperations kSoundScriptOperations{kInterfaceObjectUnknown, callMethod};

}  // namespace tonlet
