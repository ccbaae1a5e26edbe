// The records of Tonlet: the raw sound source (a sink for the host's readers), its chained
// stream (the streams of several files shown to the player as one) and the Lingo sound object,
// with the statuses the Xtra answers of its own. Everything runs on the host's thread.
#pragma once

#include "class_table.h"
#include "sound_interfaces.h"

namespace tonlet {

using namespace host;

constexpr HostStatus kNoSuchSelector = hostStatus(0x80040BC9u);
constexpr HostStatus kBadArgument = hostStatus(0x80070057u);
constexpr HostStatus kBeyondEnd = hostStatus(0x80040001u);
constexpr HostStatus kTooManyMarkers = hostStatus(0x80040002u);
constexpr HostStatus kChainFull = hostStatus(0x80040002u);
constexpr HostStatus kMissingSubStream = hostStatus(0x8004000Au);
// A host service the call needs was not given to the instance.
constexpr HostStatus kMissingService = kHostNoInterface;

inline constexpr Identifier kRegistrarClassId =
    makeIdentifier("A41A7CA6-4CAA-11D0-9BF0-080007968E56");
inline constexpr Identifier kSoundScriptClassId =
    makeIdentifier("AF68B262-4CAA-11D0-9BF0-080007968E56");
inline constexpr Identifier kRawSoundSourceClassId =
    makeIdentifier("7393DEC6-5E19-11D0-8149-080007968E56");

constexpr int32_t kCuesPerReading = 256;
constexpr int32_t kSubStreamSlots = 48;
// Every marker that 48 readings can deliver: the chain never refuses one of its own.
constexpr int32_t kChainCueCapacity = kCuesPerReading * kSubStreamSlots;

// The class instance that readers deliver to.
struct RawSoundSource {
    ClassHeader header;
    int32_t sinkValue;    // kept by setValue, never read
    uint32_t sampleRate;  // of the last SoundInfo delivered
    int32_t cueCount;     // 0 to kCuesPerReading
    CueRecord cues[kCuesPerReading];
    SoundInfo* soundInfo;  // the last delivered, or null
    SoundStream* stream;   // the last delivered (one reference), or null
};

// The object of the source's SoundStreamInterface.
struct ChainedStream {
    InterfaceObject object;
    SoundStream* slots[kSubStreamSlots];  // one reference each, or null
    SoundInfo* soundInfo;                 // the first file's record, holding the sums of all
    CueRecord* cues;                      // the chain's own list, from the standard heap
    int32_t cueCount;
    uint32_t base;  // bytes of the chain hidden before its position 0
    int32_t subStreamCount;
    int32_t current;
    // The list a seek hands to the player: the cues after the seek time, closed by a record of
    // time 0. It stays until the next seek or the chain's end, as the player may read it.
    CueRecord* relativeCues;
    int32_t relativeCueCount;
};

// The class instance behind each Lingo sound object.
struct SoundScript {
    ClassHeader header;
    int32_t channel;  // 0: none
    uint8_t playing;
    uint8_t paused;
    SoundServices* sound;
    ValueServices* values;
    ListServices* lists;
    ChainedStream* chain;  // the current sound's (one reference), or null
};

inline RawSoundSource* sourceOf(ChainedStream* chain) {
    return reinterpret_cast<RawSoundSource*>(chain->object.owner);
}
inline SoundStream* asStream(ChainedStream* chain) {
    return reinterpret_cast<SoundStream*>(chain);
}

// The class table's pieces, each defined beside its operations.
extern const SoundStreamOperations kChainOperations;
HostStatus setUpChain(InterfaceObject* object);
void cleanUpChain(InterfaceObject* object);
extern const SoundSinkOperations kSoundSinkOperations;
extern const AnchorSinkOperations kAnchorSinkOperations;
HostStatus HOST_CALL initRawSoundSource(ClassInstance* instance);
HostStatus HOST_CALL freeRawSoundSource(ClassInstance* instance);
HostStatus HOST_CALL initSoundScript(ClassInstance* instance);
HostStatus HOST_CALL freeSoundScript(ClassInstance* instance);
extern const ScriptInterfaceOperations kSoundScriptOperations;
extern const char kMethodTable[];

}  // namespace tonlet
