// The raw sound source as the host's readers see it: a sound sink that keeps the format and
// stream of one reading, and an anchor sink that collects its markers.
#include <algorithm>
#include <cstring>

#include "sound_records.h"

namespace tonlet {
namespace {

// Both sinks are interface objects of the source; their owner is the source.
template <typename Sink>
RawSoundSource* sourceOfSink(Sink* self) {
    // Each sink pointer really points at an InterfaceObject, so one cast serves both sink types
    // and both reach the same record.
    return reinterpret_cast<RawSoundSource*>(reinterpret_cast<InterfaceObject*>(self)->owner);
}

HostStatus HOST_CALL setValue(SoundSink* self, int32_t value) {
    sourceOfSink(self)->sinkValue = value;
    return kHostOk;
}

HostStatus HOST_CALL sinkAnswerZero(SoundSink*, int32_t) {
    return kHostOk;
}

// The choice is made by writing it into slot 0 of each list; the other slots stay as they are. The
// first list prefers kNoIdentifier wherever it stands, the second its first entry that is not
// kNoIdentifier. So {A, none, B} becomes {none, none, B}, and {none, C, D} becomes {C, C, D}. A
// list without such an entry is left unchanged.
HostStatus HOST_CALL selectChoices(SoundSink*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   int32_t count1, Identifier* list1, int32_t count2,
                                   Identifier* list2) {
    if (list1 != nullptr) {
        for (int32_t i = 0; i < count1; ++i) {
            if (list1[i] == kNoIdentifier) {
                list1[0] = kNoIdentifier;
                break;
            }
        }
    }
    if (list2 != nullptr) {
        for (int32_t i = 0; i < count2; ++i) {
            if (!(list2[i] == kNoIdentifier)) {
                list2[0] = list2[i];
                break;
            }
        }
    }
    return kHostOk;
}

// Markers come in sample frames; with the rate known they become milliseconds, in order.
HostStatus HOST_CALL setSoundInfo(SoundSink* self, SoundInfo* info) {
    RawSoundSource* source = sourceOfSink(self);
    // The record is kept as a bare pointer with no reference taken, so it must outlive its use
    // through the source.
    source->soundInfo = info;
    source->sampleRate = info != nullptr ? info->sampleRate : 0;
    // Only markers already collected are converted, and a second call would scale the same times
    // again. Without a rate they stay in frames.
    if (source->sampleRate != 0 && source->cueCount != 0) {
        // At a rate of 8000 the factor is 0.125, so frame 12001 gives 1500.125 and is stored as
        // 1500.
        const double factor = 1000.0 / source->sampleRate;
        for (int32_t i = 0; i < source->cueCount; ++i) {
            double ms = double(source->cues[i].time) * factor;
            // A rate below 1000 makes the factor larger than 1, and converting a double beyond the
            // 32-bit range would be undefined, so such times stop at UINT32_MAX.
            source->cues[i].time = ms >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(ms);
        }
        // Stable, so markers that fall on the same millisecond keep the order in which they were
        // delivered.
        std::stable_sort(source->cues, source->cues + source->cueCount,
                         [](const CueRecord& a, const CueRecord& b) { return a.time < b.time; });
    }
    return kHostOk;
}

HostStatus HOST_CALL setStream(SoundSink* self, SoundStream* stream) {
    RawSoundSource* source = sourceOfSink(self);
    // The new reference is taken before the old one is dropped; if the same stream is delivered
    // twice, the reverse order could destroy it in between.
    addReference(stream);
    releaseReference(source->stream);
    source->stream = stream;
    return kHostOk;
}

HostStatus HOST_CALL anchorAnswerZero1(AnchorSink*, int32_t) {
    return kHostOk;
}
HostStatus HOST_CALL anchorAnswerZero2(AnchorSink*, int32_t, int32_t) {
    return kHostOk;
}
HostStatus HOST_CALL anchorAnswerZero0(AnchorSink*) {
    return kHostOk;
}

HostStatus HOST_CALL addAnchor(AnchorSink* self, HostDictionary* anchor) {
    RawSoundSource* source = sourceOfSink(self);
    if (anchor == nullptr) return kBadArgument;
    // Filled locally and copied into the list only when both entries were read, so a failure
    // leaves the source's list and count untouched.
    CueRecord cue{};
    if (HostStatus status = anchor->operations->getEntry(anchor, kEntryInteger, &cue.time,
                                                         sizeof cue.time, kAnchorFrameStartKey))
        return status;
    if (HostStatus status = anchor->operations->getEntry(anchor, kEntryText, cue.label,
                                                         sizeof cue.label, kAnchorLabelKey))
        return status;
    cue.label[sizeof cue.label - 1] = '\0';
    // The last usable index is 255; a 257th marker is refused and the count stays at 256.
    if (source->cueCount >= kCuesPerReading) return kTooManyMarkers;
    source->cues[source->cueCount++] = cue;
    return kHostOk;
}

}  // namespace

constexpr SoundSinkOperations kSoundSinkOperations{
    kInterfaceObjectUnknown, setValue, sinkAnswerZero, selectChoices, setSoundInfo, setStream};

// Entries are matched by position, so they must follow the member order of AnchorSinkOperations;
// one function fills two slots of the same signature.
constexpr AnchorSinkOperations kAnchorSinkOperations{
    kInterfaceObjectUnknown, anchorAnswerZero1, anchorAnswerZero1,
    anchorAnswerZero2,       addAnchor,         anchorAnswerZero0};

HostStatus HOST_CALL initRawSoundSource(ClassInstance* instance) {
    auto* source = reinterpret_cast<RawSoundSource*>(instance);
    source->sampleRate = 0;
    // A count of 0 is enough to empty the list; the records themselves are not cleared.
    source->cueCount = 0;
    source->soundInfo = nullptr;
    source->stream = nullptr;
    return kHostOk;
}

HostStatus HOST_CALL freeRawSoundSource(ClassInstance* instance) {
    auto* source = reinterpret_cast<RawSoundSource*>(instance);
    releaseReference(source->stream);
    source->stream = nullptr;
    return kHostOk;
}

}  // namespace tonlet
