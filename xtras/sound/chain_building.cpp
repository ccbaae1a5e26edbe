// Building a chain from files: each file is opened through the host, read by the host's first
// reader for its format into the raw sound source, and its stream, format and markers are
// added to the chain. The Xtra releases the service objects it makes; the file stream and
// the data object are the host's.
#include <cstring>

#include "chained_stream.h"

namespace tonlet {
namespace {

// Gives callers one status to test: *out is set only on success, and a creation that reports
// success without an object becomes kMissingService. The caller owns the reference and gives it
// back with releaseReference.
template <typename T>
HostStatus createService(HostCallback* callback, const Identifier& classId,
                         const Identifier& interfaceId, T** out) {
    *out = nullptr;
    void* object = nullptr;
    HostStatus status =
        callback->operations->createInstance(callback, &classId, &interfaceId, &object);
    if (status == kHostOk && object == nullptr) status = kMissingService;
    if (status == kHostOk) *out = static_cast<T*>(object);
    return status;
}

}  // namespace

// Divides the bytes by both frame factors and by the rate. With factors 2 and 2 at 44100, 176400
// bytes give 44100 frames, one second, so 1000. Missing information or a zero divisor gives 0,
// which mergeCues then uses as a shift of nothing.
uint32_t bytesToMilliseconds(uint64_t bytes, const SoundInfo* info) {
    if (info == nullptr || info->frameFactorA == 0 || info->frameFactorB == 0 ||
        info->sampleRate == 0)
        return 0;
    double ms = double(bytes) / info->frameFactorA / info->frameFactorB /
                int32_t(info->sampleRate) * 1000.0;
    // Written as a negation so that a NaN would give 0 too, along with zero and negative results.
    if (!(ms > 0)) return 0;
    // Converting a double that does not fit the integer type is undefined in C++, so large values
    // are capped before the cast.
    return ms >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(ms);
}

// The three file calls depend on each other: the path comes first, the reference is taken from the
// file that has it, and the stream is made from that reference. After any failure *stream is null.
HostStatus openFileStream(HostCallback* callback, const char* path, SoundStream** stream) {
    *stream = nullptr;
    HostFile* file = nullptr;
    HostStatus status = createService(callback, kHostFileClassId, kHostFileId, &file);
    if (status != kHostOk) return status;
    void* reference = nullptr;
    status = file->operations->setPath(file, path, 1);
    if (status == kHostOk) status = file->operations->fileReference(file, &reference);
    if (status == kHostOk) status = file->operations->createStream(file, reference, stream);
    if (status != kHostOk) *stream = nullptr;
    // The file object is needed only to make the stream, so it is released on success and failure
    // alike.
    releaseReference(file);
    return status;
}

HostStatus appendFileToChain(HostCallback* callback, const char* path, const char* formatName,
                             ChainedStream* chain) {
    // Tested before anything is opened, so a full chain costs no file access. readFileIntoChain
    // tests again because it can be called on its own.
    if (chain->subStreamCount >= kSubStreamSlots) return kChainFull;
    SoundStream* fileStream = nullptr;
    HostStatus status = openFileStream(callback, path, &fileStream);
    if (status != kHostOk) return status;

    FormatRegistry* registry = nullptr;
    DataObjectFactory* factory = nullptr;
    status = createService(callback, kDataServicesClassId, kFormatRegistryId, &registry);
    if (status == kHostOk)
        status = createService(callback, kDataServicesClassId, kDataObjectFactoryId, &factory);
    if (status == kHostOk) {
        DataObject* object = nullptr;
        factory->operations->newDataObject(factory, &object);
        int16_t code = 0;
        status = registry->operations->lookupFormat(registry, formatName, &code);
        // The format name is turned into a code first, since setData needs that code in its
        // descriptor to label the file stream inside the data object.
        if (status == kHostOk) {
            FormatDescriptor format{code, 0, 0, 1, -1, 0};
            status = factory->operations->setData(factory, object, &format, fileStream);
        }
        if (status == kHostOk) status = readFileIntoChain(callback, object, chain);
    }
    // Reached with null pointers when a service could not be created, so this cleanup relies on
    // releaseReference accepting null.
    releaseReference(registry);
    releaseReference(factory);
    return status;
}

// Uses the first entry enumerated and looks no further. Finding no entry returns kHostOk with a
// null reader, so a caller must test the pointer as well as the status. A reader that is returned
// belongs to the caller.
HostStatus findSoundReader(HostCallback* callback, DataObject* object, int32_t one,
                           const Identifier* sinkInterface, SoundReader** reader) {
    *reader = nullptr;
    ReaderFinder* finder = nullptr;
    HostStatus status = createService(callback, kDataServicesClassId, kReaderFinderId, &finder);
    if (status != kHostOk) return status;
    ReaderEnumerator* enumerator = nullptr;
    ReaderEntry* entry = nullptr;
    status = finder->operations->enumReaders(finder, object, one, sinkInterface, &enumerator);
    if (status == kHostOk && enumerator != nullptr) {
        enumerator->operations->resetEnum(enumerator);
        status = enumerator->operations->nextEntry(enumerator, 1, &entry, nullptr);
        // No entry: no reader for this data, which is not itself a failure.
        if (entry == nullptr) status = kHostOk;
        if (entry != nullptr) {
            status = entry->operations->createReader(entry, object, reader);
            if (status != kHostOk) *reader = nullptr;
        }
    }
    releaseReference(entry);
    releaseReference(enumerator);
    releaseReference(finder);
    return status;
}

// The chain offers itself as the sink, the reader delivers into the chain's raw source, and the
// result is then attached as a new sub-stream. Sound information and markers are merged only after
// that, each step running only if the one before succeeded.
HostStatus readFileIntoChain(HostCallback* callback, DataObject* object, ChainedStream* chain) {
    if (chain->subStreamCount >= kSubStreamSlots) return kChainFull;
    void* sinkObject = nullptr;
    HostStatus status = asStream(chain)->operations->unknown.queryInterface(
        chain, &kSoundSinkInterfaceId, &sinkObject);
    if (status != kHostOk) return status;
    if (sinkObject == nullptr) return kMissingService;
    SoundReader* reader = nullptr;
    status = findSoundReader(callback, object, 1, &kSoundSinkInterfaceId, &reader);
    // The pointer decides, not the status: a search that found no reader reports kHostOk and is
    // turned into kMissingService here.
    if (reader == nullptr) {
        releaseReference(sinkObject);
        return status != kHostOk ? status : kMissingService;
    }

    // What an earlier file delivered goes: markers and rate of this reading are its own.
    RawSoundSource* source = sourceOf(chain);
    // Drops only the source's own reference. A stream attached earlier stays alive, because
    // attachChainStream took a reference for its slot.
    releaseReference(source->stream);
    source->stream = nullptr;
    source->soundInfo = nullptr;
    source->cueCount = 0;
    source->sampleRate = 0;
    status = reader->operations->readInto(reader, sinkObject, &kSoundSinkInterfaceId);

    // A file that could not be read, or gave no samples, adds nothing to the chain.
    if (status == kHostOk && source->stream == nullptr) status = kMissingSubStream;
    if (status == kHostOk) {
        // The count goes up first because attachStream stores into slot count - 1: going from 1 to
        // 2 fills slot 1. Without the increment the previous file's slot would be replaced.
        ++chain->subStreamCount;
        status = asStream(chain)->operations->attachStream(asStream(chain), source->stream);
    }
    // Must come before mergeCues, which converts bytes to time with the chain's sound information,
    // and after the increment, since a count of 1 marks the first file.
    if (status == kHostOk && source->soundInfo != nullptr) accumulateSoundInfo(chain);
    if (status == kHostOk) status = mergeCues(chain);
    releaseReference(reader);
    releaseReference(sinkObject);
    return status;
}

HostStatus accumulateSoundInfo(ChainedStream* chain) {
    const SoundInfo* delivered = sourceOf(chain)->soundInfo;
    if (delivered == nullptr) return kHostOk;
    if (chain->subStreamCount == 1 || chain->soundInfo == nullptr) {
        // The chain keeps a pointer to the first file's record, not a copy, and later files are
        // added into that same record. Only sizes and block counts are summed; the rate and frame
        // factors stay those of the first file.
        chain->soundInfo = sourceOf(chain)->soundInfo;
        return kHostOk;
    }
    SoundInfo* sum = chain->soundInfo;
    sum->byteSize += delivered->byteSize;
    sum->byteSize2 += delivered->byteSize2;
    sum->blockCount += delivered->blockCount;
    sum->blockCount2 += delivered->blockCount2;
    return kHostOk;
}

// The chain's list holds its own copy of each reading's markers, each later file's shifted by
// the duration of the files before it.
HostStatus mergeCues(ChainedStream* chain) {
    const RawSoundSource* source = sourceOf(chain);
    if (source->cueCount <= 0) return kHostOk;
    // The first file starts at time 0, so its markers are taken unshifted and replace whatever the
    // list held.
    if (chain->subStreamCount <= 1) {
        std::memcpy(chain->cues, source->cues, sizeof(CueRecord) * source->cueCount);
        chain->cueCount = source->cueCount;
        return kHostOk;
    }
    uint64_t before = 0;
    // The newest file is already counted, hence count - 1 to measure only those before it. If they
    // last 1000 ms, a marker at 250 in the new file is stored at 1250.
    HostStatus status = chainTotalLength(chain, chain->subStreamCount - 1, &before);
    const uint32_t offset = bytesToMilliseconds(before, chain->soundInfo);
    int32_t room = kChainCueCapacity - chain->cueCount;
    // Checked before the loop, so a file whose markers do not all fit adds none of them.
    if (source->cueCount > room) return kTooManyMarkers;
    for (int32_t i = 0; i < source->cueCount; ++i) {
        CueRecord cue = source->cues[i];
        uint64_t shifted = uint64_t(cue.time) + offset;
        // The sum is taken in 64 bits and capped, as a wrapped time would put a late marker near
        // the start.
        cue.time = shifted > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(shifted);
        chain->cues[chain->cueCount++] = cue;
    }
    return status;
}

HostStatus setChainBase(ChainedStream* chain, uint32_t bytes) {
    uint64_t total = 0;
    HostStatus status = chainTotalLength(chain, chain->subStreamCount, &total);
    // A base equal to the total is accepted and leaves a chain length of 0; a larger one is
    // refused with the chain unchanged.
    if (bytes > total) return kBeyondEnd;
    chain->base = bytes;
    if (chain->subStreamCount >= 2) {
        uint64_t end = 0;
        for (int32_t i = 0; i < chain->subStreamCount; ++i) {
            uint64_t length = 0;
            SoundStream* s = chain->slots[i];
            uint32_t one = 0;
            if (s != nullptr && s->operations->getLength(s, &one) == kHostOk) length = one;
            end += length;
            // Picks the first sub-stream that ends beyond the base. With lengths 1000 and 500, a
            // base of 1000 selects slot 1, since slot 0 ends exactly there. A base at the very end
            // selects none and leaves current as it was. No sub-stream is repositioned here.
            if (end > bytes) {
                chain->current = i;
                break;
            }
        }
    }
    return status;
}

// The 32-bit form of chainAbsolutePositionWide, counted from the start of the first sub-stream
// without regard to the base. It caps at UINT32_MAX and gives 0 when the wide call fails.
HostStatus chainAbsolutePosition(ChainedStream* chain, uint32_t* position) {
    uint64_t wide = 0;
    HostStatus status = chainAbsolutePositionWide(chain, &wide);
    *position = wide > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wide);
    return status;
}

}  // namespace tonlet
