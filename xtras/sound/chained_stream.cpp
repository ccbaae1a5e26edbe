// The chained stream: several sub-streams played as one. Reads roll over from one sub-stream
// to the next, positions and lengths count across all of them, and the base makes a later
// point look like the start. Sub-streams are visited in slot order.
#include "chained_stream.h"

#include <cstdlib>
#include <cstring>

namespace tonlet {
namespace {

// The cast holds only while the stream interface is the first part of ChainedStream.
ChainedStream* chainOf(SoundStream* self) {
    return reinterpret_cast<ChainedStream*>(self);
}

// Positions are 32-bit in the host's streams; sums and the base are taken wider so that a
// damaged length cannot wrap them.
uint32_t clampTo32(uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// Empty slots are passed over. The first non-zero status ends the loop, so the sub-streams opened
// before it stay open.
HostStatus HOST_CALL openChain(SoundStream* self, int32_t mode, int32_t flags) {
    ChainedStream* chain = chainOf(self);
    for (int32_t i = 0; i < chain->subStreamCount; ++i) {
        SoundStream* s = chain->slots[i];
        if (s == nullptr) continue;
        if (HostStatus status = s->operations->openStream(s, mode, flags)) return status;
    }
    return kHostOk;
}

HostStatus HOST_CALL closeChain(SoundStream* self) {
    ChainedStream* chain = chainOf(self);
    for (int32_t i = 0; i < chain->subStreamCount; ++i) {
        SoundStream* s = chain->slots[i];
        if (s == nullptr) continue;
        if (HostStatus status = s->operations->closeStream(s)) return status;
    }
    return kHostOk;
}

// An empty current slot is the end: a player that kept asking would wait for ever. A read
// that rolls over fills the buffer after what the first sub-stream gave.
HostStatus HOST_CALL readChain(SoundStream* self, void* buffer, uint32_t bytes, uint32_t* read) {
    ChainedStream* chain = chainOf(self);
    *read = 0;
    // Also covers a chain without sub-streams, where current 0 is not below the count.
    if (chain->current < 0 || chain->current >= chain->subStreamCount) return kStreamEnd;
    SoundStream* s = chain->slots[chain->current];
    if (s == nullptr) return kStreamEnd;
    uint32_t first = 0;
    HostStatus status = s->operations->readStream(s, buffer, bytes, &first);
    // A count larger than the request must not get through: first becomes the offset into the
    // buffer, and the unsigned bytes - first would wrap.
    if (first > bytes) first = bytes;
    *read = first;
    // Rolls over only when the sub-stream reports its end and another slot is counted; any other
    // status goes back with what was read. One call crosses at most one boundary.
    if (status != kStreamEnd || chain->current + 1 >= chain->subStreamCount) return status;
    ++chain->current;
    SoundStream* next = chain->slots[chain->current];
    if (next == nullptr) return kStreamEnd;
    // The next sub-stream may have been played before, so it is rewound. If that fails, *read
    // still holds the bytes already delivered.
    if (HostStatus moved = next->operations->setPosition(next, 0)) return moved;
    uint32_t second = 0;
    // With 4096 bytes asked and 1000 delivered by the first, this asks for 3096 at offset 1000.
    // The status returned is that of this second read, so the caller does not see the end of the
    // first sub-stream.
    status = next->operations->readStream(next, static_cast<uint8_t*>(buffer) + first,
                                          bytes - first, &second);
    if (second > bytes - first) second = bytes - first;
    *read = first + second;
    return status;
}

// The answerZero functions fill table entries whose calls are accepted with success and leave the
// chain untouched.
HostStatus HOST_CALL answerZero3(SoundStream*, int32_t, int32_t, int32_t) {
    return kHostOk;
}
HostStatus HOST_CALL answerZero2(SoundStream*, int32_t, int32_t) {
    return kHostOk;
}
HostStatus HOST_CALL answerZero1(SoundStream*, int32_t) {
    return kHostOk;
}

// Positions seen by the player count from the base: with a base of 1000 and an absolute position
// of 1600 it reads 600.
HostStatus HOST_CALL chainPosition(SoundStream* self, uint32_t* position) {
    ChainedStream* chain = chainOf(self);
    uint64_t absolute = 0;
    if (HostStatus status = chainAbsolutePositionWide(chain, &absolute)) return status;
    // Before the base only after a new base without a move; the stream's start is the nearest.
    *position = absolute > chain->base ? clampTo32(absolute - chain->base) : 0;
    return kHostOk;
}

// The inverse of chainPosition: adds the base, then walks the slots to the one containing the
// target. With lengths 1000 and 500, base 200 and position 900, the target is 1100, so slot 1
// becomes current and is set to 100.
HostStatus HOST_CALL setChainPosition(SoundStream* self, uint32_t position) {
    ChainedStream* chain = chainOf(self);
    const uint64_t target = uint64_t(position) + chain->base;
    uint64_t start = 0;
    HostStatus status = kHostOk;
    for (int32_t i = 0; i < chain->subStreamCount; ++i) {
        SoundStream* s = chain->slots[i];
        if (s == nullptr) return kMissingSubStream;
        uint32_t length = 0;
        status = s->operations->getLength(s, &length);
        if (status != kHostOk) return status;
        // The strict comparison sends a target on a boundary to the start of the next sub-stream
        // and passes over those of length 0.
        if (start + length > target) {
            chain->current = i;
            return s->operations->setPosition(s, static_cast<uint32_t>(target - start));
        }
        start += length;
    }
    // Reached when the target lies at or past the end, or the chain is empty; current and the
    // sub-streams' positions are then unchanged and the status is kHostOk.
    return status;
}

// The length is what remains after the base. If a slot is empty, the sum of the others is still
// stored alongside the kMissingSubStream status.
HostStatus HOST_CALL chainLength(SoundStream* self, uint32_t* length) {
    ChainedStream* chain = chainOf(self);
    uint64_t total = 0;
    HostStatus status = chainTotalLength(chain, chain->subStreamCount, &total);
    *length = total > chain->base ? clampTo32(total - chain->base) : 0;
    return status;
}

// Unlike opening, flushing goes on past a missing or failing sub-stream; the status returned is
// that of the last slot visited.
HostStatus HOST_CALL flushChain(SoundStream* self) {
    ChainedStream* chain = chainOf(self);
    HostStatus status = kHostOk;
    for (int32_t i = 0; i < chain->subStreamCount; ++i) {
        SoundStream* s = chain->slots[i];
        status = s == nullptr ? kMissingSubStream : s->operations->flushStream(s);
    }
    return status;
}

// To append, a caller first raises the count by one; the chain never grows past its slots.
HostStatus HOST_CALL attachChainStream(SoundStream* self, SoundStream* stream) {
    ChainedStream* chain = chainOf(self);
    // An empty chain makes room for its first stream itself; beyond that, the stream goes into the
    // last counted slot and replaces what is there unless the caller raised the count.
    if (chain->subStreamCount == 0) chain->subStreamCount = 1;
    if (chain->subStreamCount > kSubStreamSlots) {
        chain->subStreamCount = kSubStreamSlots;
        return kChainFull;
    }
    SoundStream*& slot = chain->slots[chain->subStreamCount - 1];
    // Taken before the old occupant is released, so attaching the stream the slot already holds
    // cannot drop its last reference.
    addReference(stream);
    if (slot != nullptr) {
        slot->operations->closeStream(slot);
        releaseReference(slot);
    }
    slot = stream;
    return kHostOk;
}

}  // namespace

// The entries are matched by position alone. Several share a signature, such as chainPosition and
// chainLength, so the compiler would not notice if they were swapped.
constexpr SoundStreamOperations kChainOperations{kInterfaceObjectUnknown,
                                                 openChain,
                                                 closeChain,
                                                 readChain,
                                                 answerZero3,
                                                 answerZero3,
                                                 chainPosition,
                                                 setChainPosition,
                                                 chainLength,
                                                 flushChain,
                                                 answerZero2,
                                                 attachChainStream,
                                                 answerZero1,
                                                 answerZero1,
                                                 answerZero1,
                                                 answerZero1};

HostStatus setUpChain(InterfaceObject* object) {
    auto* chain = reinterpret_cast<ChainedStream*>(object);
    // The object comes zero-filled: counts, current, base and slots start cleared.
    chain->cues = static_cast<CueRecord*>(std::calloc(kChainCueCapacity, sizeof(CueRecord)));
    chain->relativeCues =
        static_cast<CueRecord*>(std::calloc(kChainCueCapacity + 1, sizeof(CueRecord)));
    // One test serves both allocations, since free accepts null. Clearing the pointers afterwards
    // keeps cleanUpChain from freeing them again.
    if (chain->cues == nullptr || chain->relativeCues == nullptr) {
        std::free(chain->cues);
        std::free(chain->relativeCues);
        chain->cues = chain->relativeCues = nullptr;
        return kHostNoMemory;
    }
    return kHostOk;
}

void cleanUpChain(InterfaceObject* object) {
    auto* chain = reinterpret_cast<ChainedStream*>(object);
    // Goes through the whole slot array, not just the counted part, and clears each slot so that
    // no released stream stays reachable.
    for (SoundStream*& slot : chain->slots) {
        releaseReference(slot);
        slot = nullptr;
    }
    std::free(chain->cues);
    std::free(chain->relativeCues);
    chain->cues = chain->relativeCues = nullptr;
}

// Sums the first count slots, so passing an index gives the bytes before that slot, and a count of
// 0 gives 0 with kHostOk. An empty slot adds nothing but makes the result kMissingSubStream,
// whatever the other slots answered.
HostStatus chainTotalLength(ChainedStream* chain, int32_t count, uint64_t* total) {
    *total = 0;
    HostStatus status = kHostOk;
    bool missing = false;
    for (int32_t i = 0; i < count && i < kSubStreamSlots; ++i) {
        SoundStream* s = chain->slots[i];
        if (s == nullptr) {
            missing = true;
            continue;
        }
        uint32_t length = 0;
        status = s->operations->getLength(s, &length);
        if (status == kHostOk) *total += length;
    }
    return missing ? kMissingSubStream : status;
}

// Adds the lengths of the slots before the current one to the position within it: slot 0 of length
// 1000 and 250 into slot 1 give 1250. The base is not subtracted here; chainPosition does that.
HostStatus chainAbsolutePositionWide(ChainedStream* chain, uint64_t* position) {
    *position = 0;
    if (chain->subStreamCount <= 0) return kMissingSubStream;
    uint64_t before = 0;
    if (chain->subStreamCount > 1) {
        if (HostStatus status = chainTotalLength(chain, chain->current, &before)) return status;
    }
    // With a single sub-stream slot 0 is used whatever current says, and no lengths need to be
    // asked for.
    int32_t current = chain->subStreamCount > 1 ? chain->current : 0;
    SoundStream* s = chain->slots[current];
    if (s == nullptr) return kMissingSubStream;
    uint32_t within = 0;
    if (HostStatus status = s->operations->getPosition(s, &within)) return status;
    *position = before + within;
    return kHostOk;
}

}  // namespace tonlet
