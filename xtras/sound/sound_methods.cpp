// The eight methods of the sound object. One sound plays at a time: a new one stops the old
// first. A raw sound stays in its chain while paused, so playRaw can resume it.
#include <cstring>

#include "chained_stream.h"
#include "sound_arguments.h"
#include "sound_script.h"

namespace tonlet {
namespace {

constexpr char kNoFreeChannel[] = "no free sound channels";
// Includes the terminator, so a path has at most 255 characters.
constexpr int32_t kFileNameBytes = 256;

HostStatus newChain(SoundScript* script, ChainedStream** chain) {
    *chain = nullptr;
    HostCallback* callback = script->header.callback;
    void* object = nullptr;
    // Creates a raw sound source and asks for its stream interface, whose object is the
    // ChainedStream itself. The caller receives one reference and must release it or store it in
    // script->chain.
    HostStatus status = callback->operations->createInstance(callback, &kRawSoundSourceClassId,
                                                             &kSoundStreamInterfaceId, &object);
    // Success without an object becomes a failure, so callers need to check only the status.
    if (status == kHostOk && object == nullptr) status = kMissingService;
    if (status == kHostOk) *chain = static_cast<ChainedStream*>(object);
    return status;
}

// A channel that the host finds free into the object, or the message and false.
bool takeFreeChannel(SoundScript* script) {
    int32_t channel = 0;
    script->sound->operations->findFreeChannel(script->sound, &channel);
    // Stored even when it is 0, so the object does not go on holding the number of an earlier
    // channel.
    script->channel = channel;
    if (channel != 0) return true;
    if (script->values != nullptr)
        script->values->operations->reportMessage(script->values, kNoFreeChannel);
    return false;
}

HostStatus playChainRaw(SoundScript* script, CallInfo* call) {
    ChainedStream* chain = script->chain;
    // The chain must have its format record by now: playRaw checks this before keeping a new
    // chain, and through hasRawSound before resuming.
    HostStatus status = script->sound->operations->playRawSound(script->sound, script->channel,
                                                                asStream(chain), chain->soundInfo,
                                                                chain->cues, chain->cueCount, 0, 0);
    if (status != kHostOk) return status;
    script->playing = 1;
    return setIntegerResult(script, call, script->channel);
}

// Whether a raw sound is there to measure or move: playing, with its chain and format.
bool hasRawSound(const SoundScript* script) {
    // A paused sound passes too, because pauseRawSound leaves playing set.
    return script->playing && script->chain != nullptr && script->chain->soundInfo != nullptr;
}

}  // namespace

HostStatus setIntegerResult(SoundScript* script, CallInfo* call, int32_t value) {
    if (script->values == nullptr) return kMissingService;
    return script->values->operations->integerToValue(script->values, value, &call->result);
}

HostStatus stopCurrentSound(SoundScript* script, int32_t* time) {
    if (time != nullptr) *time = 0;
    // A chain kept from a play that found no channel is not released here; the next playRegular or
    // playRaw does that when it replaces the chain.
    if (!script->playing) return kHostOk;
    // The flags are cleared before the host is asked and the chain is dropped whatever it answers,
    // so the object counts as stopped even when stopChannel fails.
    script->playing = 0;
    script->paused = 0;
    HostStatus status = kHostOk;
    if (script->channel != 0 && script->sound != nullptr) {
        int32_t stopped = 0;
        status = script->sound->operations->stopChannel(script->sound, script->channel, &stopped);
        if (time != nullptr) *time = stopped;
    }
    // Released only after the channel has been stopped, since the player may read from the chain
    // until then.
    releaseReference(script->chain);
    script->chain = nullptr;
    return status;
}

HostStatus soundNew(SoundScript* script, CallInfo*) {
    script->channel = 0;
    script->playing = 0;
    script->paused = 0;
    return kHostOk;
}

HostStatus playRegular(SoundScript* script, CallInfo* call) {
    char fileName[kFileNameBytes];
    const char* formatName = nullptr;
    if (HostStatus status = readTextArgument(script, call, 1, fileName, sizeof fileName))
        return status;
    if (HostStatus status = readFormatArgument(script, call, 2, &formatName)) return status;
    if (script->sound == nullptr) return kMissingService;
    // Placed after the argument checks, so a call with a bad file name or format leaves the
    // current sound playing.
    stopCurrentSound(script, nullptr);

    ChainedStream* chain = nullptr;
    if (HostStatus status = newChain(script, &chain)) return status;
    SoundStream* fileStream = nullptr;
    if (HostStatus status = openFileStream(script->header.callback, fileName, &fileStream)) {
        releaseReference(chain);
        return status;
    }
    releaseReference(script->chain);  // one kept from a play that found no channel
    script->chain = chain;
    chain->subStreamCount = 1;
    HostStatus status = asStream(chain)->operations->attachStream(asStream(chain), fileStream);
    // Without a channel the chain stays in the object while playing remains 0, so the measuring
    // and seeking methods ignore it.
    if (!takeFreeChannel(script)) return status;
    // The host gets the stream with the format's name, whereas playChainRaw passes a format record
    // and cues already read.
    status = script->sound->operations->playSound(script->sound, script->channel, asStream(chain),
                                                  formatName, 0, 0);
    if (status != kHostOk) return status;
    script->playing = 1;
    return setIntegerResult(script, call, script->channel);
}

HostStatus playRaw(SoundScript* script, CallInfo* call) {
    if (script->sound == nullptr) return kMissingService;
    // While paused, the list and format arguments are not looked at: the kept chain goes back to
    // the player in the same channel.
    if (script->paused) {
        // Only a raw sound can resume: a sound of playRegular has no format record to hand on.
        if (!hasRawSound(script)) return kBadArgument;
        script->paused = 0;
        return playChainRaw(script, call);
    }
    const HostValue* list = argumentAt(call, 1);
    const char* formatName = nullptr;
    if (list == nullptr) return kBadArgument;
    if (HostStatus status = readFormatArgument(script, call, 2, &formatName)) return status;
    if (script->lists == nullptr) return kMissingService;
    stopCurrentSound(script, nullptr);

    int32_t count = script->lists->operations->countElements(script->lists, list);
    ChainedStream* chain = nullptr;
    if (HostStatus status = newChain(script, &chain)) return status;
    HostStatus last = kHostOk;
    // List elements count from 1. A failing element does not end the loop, so the readable files
    // still join the chain, and `last` keeps only the final element's status: of three files with
    // the second missing, the first and third play and `last` is kHostOk.
    for (int32_t i = 1; i <= count; ++i) {
        HostValue element{};
        char fileName[kFileNameBytes] = {};
        last = script->lists->operations->getElementAt(script->lists, list, i, &element);
        if (last == kHostOk) {
            last = script->values->operations->valueToString(script->values, &element, fileName,
                                                             sizeof fileName);
            // Released whether or not the conversion worked, once the name has been copied out.
            script->values->operations->valueRelease(script->values, &element);
        }
        fileName[sizeof fileName - 1] = '\0';
        if (last == kHostOk)
            last = appendFileToChain(script->header.callback, fileName, formatName, chain);
    }
    if (chain->subStreamCount == 0 || chain->soundInfo == nullptr) {
        // Nothing readable: the player would get no format to play.
        releaseReference(chain);
        // An empty list never enters the loop and leaves `last` at kHostOk, so kBadArgument stands
        // in and the script does not see success without a sound.
        return last != kHostOk ? last : kBadArgument;
    }
    chain->current = 0;
    releaseReference(script->chain);  // one kept from a play that found no channel
    script->chain = chain;
    if (!takeFreeChannel(script)) return last;
    return playChainRaw(script, call);
}

HostStatus pauseRawSound(SoundScript* script, CallInfo* call) {
    if (!script->playing) return kHostOk;
    // Pausing stops the host's channel but keeps playing set and the chain in place, so playRaw
    // can resume and stopCurrentSound can still clean up.
    script->paused = 1;
    if (script->channel == 0 || script->sound == nullptr) return kHostOk;
    int32_t time = 0;
    script->sound->operations->stopChannel(script->sound, script->channel, &time);
    setIntegerResult(script, call, time);
    return kHostOk;
}

HostStatus stopSound(SoundScript* script, CallInfo*) {
    return stopCurrentSound(script, nullptr);
}

HostStatus getSndLength(SoundScript* script, CallInfo* call) {
    // With nothing to measure, the call succeeds and its result is left as it was.
    if (!hasRawSound(script)) return kHostOk;
    uint32_t length = 0;
    HostStatus status =
        asStream(script->chain)->operations->getLength(asStream(script->chain), &length);
    // For example, 64000 bytes at a rate of 8000 with the other two divisors both 2 give 2000 ms.
    // A failed length gives 0, and its status takes precedence over that of setting the result.
    uint32_t ms = status == kHostOk ? bytesToMilliseconds(length, script->chain->soundInfo) : 0;
    HostStatus made = setIntegerResult(script, call, static_cast<int32_t>(ms));
    return status != kHostOk ? status : made;
}

HostStatus getSndPosition(SoundScript* script, CallInfo* call) {
    if (!hasRawSound(script)) return kHostOk;
    uint32_t position = 0;
    // The base is included, so the time runs from the chain's first byte: with a base of 16000 and
    // the chain 8000 bytes past it, 24000 bytes are converted.
    chainAbsolutePosition(script->chain, &position);
    uint32_t ms = bytesToMilliseconds(position, script->chain->soundInfo);
    setIntegerResult(script, call, static_cast<int32_t>(ms));
    return kHostOk;
}

HostStatus setSoundTime(SoundScript* script, CallInfo* call) {
    int32_t t = 0;
    // Read before the sound is checked, so a bad time answers kBadArgument even when nothing is
    // playing.
    if (HostStatus status = readIntegerArgument(script, call, 1, &t)) return status;
    // A negative time means the beginning: -500 seeks to 0.
    if (t < 0) t = 0;
    if (!hasRawSound(script)) return kHostOk;
    if (script->sound == nullptr) return kMissingService;
    // The seek has to come first, because it prepares the relative cue list passed below; if it
    // fails, the player is not called.
    if (HostStatus status = seekRawStream(script->chain, t)) return status;
    ChainedStream* chain = script->chain;
    return script->sound->operations->playRawSound(script->sound, script->channel, asStream(chain),
                                                   chain->soundInfo, chain->relativeCues,
                                                   chain->relativeCueCount, 0, 0);
}

}  // namespace tonlet
