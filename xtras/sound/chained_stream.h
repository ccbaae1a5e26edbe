// What the chain's own code shares beyond its stream operations: lengths and positions
// counted across sub-streams, and the building of a chain from files.
#pragma once

#include "sound_records.h"

namespace tonlet {

// The sum of the first `count` sub-streams' lengths, the base not subtracted. An empty slot
// answers kMissingSubStream and the sum of the others is still written.
HostStatus chainTotalLength(ChainedStream* chain, int32_t count, uint64_t* total);

// The position counted from the start of the first sub-stream.
HostStatus chainAbsolutePositionWide(ChainedStream* chain, uint64_t* position);
HostStatus chainAbsolutePosition(ChainedStream* chain, uint32_t* position);

// The base becomes `bytes` and the sub-stream that holds it current; nothing is repositioned:
// the chain's setPosition adds the base. kBeyondEnd when bytes lie past the chain's end.
HostStatus setChainBase(ChainedStream* chain, uint32_t bytes);

// A file stream of the host for a path (one reference, or null and the failing status).
HostStatus openFileStream(HostCallback* callback, const char* path, SoundStream** stream);

// Reads the file at `path` in the named format and appends its samples, format and markers
// to the chain; a full chain refuses the file before it is opened.
HostStatus appendFileToChain(HostCallback* callback, const char* path, const char* formatName,
                             ChainedStream* chain);

// The first reader of the host for the data object that delivers to the sink interface.
HostStatus findSoundReader(HostCallback* callback, DataObject* object, int32_t one,
                           const Identifier* sinkInterface, SoundReader** reader);
HostStatus readFileIntoChain(HostCallback* callback, DataObject* object, ChainedStream* chain);
HostStatus accumulateSoundInfo(ChainedStream* chain);
HostStatus mergeCues(ChainedStream* chain);

// Bytes of a stream of this format as milliseconds: trunc(bytes / A / B / rate * 1000); 0
// when a divisor is 0.
uint32_t bytesToMilliseconds(uint64_t bytes, const SoundInfo* info);

}  // namespace tonlet
