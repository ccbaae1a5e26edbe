// The four global handlers over the host's channels; their arguments start at argument 0.
#include "sound_arguments.h"
#include "sound_script.h"

namespace tonlet {
namespace {

// The channel of a channel value, through the service the host callback gives for the call.
HostStatus channelOfArgument(SoundScript* script, const CallInfo* call, int16_t* channel) {
    *channel = 0;
    // The global handlers take no `me`, so the channel value is the first argument here, where the
    // object's methods begin reading at 1.
    const HostValue* value = argumentAt(call, 0);
    if (value == nullptr) return kBadArgument;
    HostCallback* callback = script->header.callback;
    void* service = nullptr;
    HostStatus status =
        callback->operations->unknown.queryInterface(callback, &kChannelValueServicesId, &service);
    if (status != kHostOk) return status;
    if (service == nullptr) return kMissingService;
    auto* channels = static_cast<ChannelValueServices*>(service);
    status = channels->operations->valueToChannel(channels, value, channel);
    // Given back before the status is examined, so a failed conversion does not keep the service's
    // reference.
    releaseReference(service);
    return status != kHostOk ? kBadArgument : kHostOk;
}

}  // namespace

HostStatus stopSoundInChan(SoundScript* script, CallInfo* call) {
    if (script->sound == nullptr) return kMissingService;
    int16_t channel = 0;
    if (HostStatus status = channelOfArgument(script, call, &channel)) return status;
    int32_t time = 0;
    // The object's own sound must go through stopCurrentSound, which also clears the playing and
    // paused flags and releases the chain. With this object playing in channel 3, stopping 3 takes
    // that path, while stopping 5 only asks the host and leaves the object's state alone.
    if (channel == script->channel && script->playing) {
        stopCurrentSound(script, &time);
    } else {
        script->sound->operations->stopChannel(script->sound, channel, &time);
    }
    setIntegerResult(script, call, time);
    return kHostOk;
}

HostStatus getChannelCount(SoundScript* script, CallInfo* call) {
    if (script->sound == nullptr) return kMissingService;
    int32_t count = 0;
    HostStatus status = script->sound->operations->countChannels(script->sound, &count);
    if (status != kHostOk) return status;
    return setIntegerResult(script, call, count);
}

HostStatus getPlayStatus(SoundScript* script, CallInfo* call) {
    if (script->sound == nullptr) return kMissingService;
    int16_t channel = 0;
    if (HostStatus status = channelOfArgument(script, call, &channel)) return status;
    // The host's status is itself the answer: it goes to the script as an integer and is not
    // treated as a failure of the call.
    HostStatus playing = script->sound->operations->isChannelPlaying(script->sound, channel);
    setIntegerResult(script, call, playing);
    return kHostOk;
}

HostStatus getFreeChannel(SoundScript* script, CallInfo* call) {
    if (script->sound == nullptr) return kMissingService;
    int32_t channel = 0;
    HostStatus status = script->sound->operations->findFreeChannel(script->sound, &channel);
    // Set even when the search fails, so the script finds 0 if the host wrote no channel, and the
    // failing status is still returned.
    setIntegerResult(script, call, channel);
    return status;
}

}  // namespace tonlet
