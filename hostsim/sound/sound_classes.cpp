// The host classes of the sound side: HostFile, which opens a file as a stream, and the data
// class with its format registry, data-object factory and reader finder, whose readers parse
// a WAV or AIFF file and deliver it to a sink: the markers first (so the sink can turn their
// frames into milliseconds once the format comes), then the format record, then the samples.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "sound_host.h"

namespace hostsim {
namespace {

// Host interfaces are plain pointers to tables of functions, and every function here casts its
// pointer back to the record behind it to reach the SoundHost. Data flows from HostFile's stream
// into a data object through setData. The finder then offers an enumerator, its entry creates a
// reader on that data object, and readInto parses the stream and feeds the sink. Objects are
// counted by reference: whoever receives one through an out parameter owns one reference, except
// for the plain token from fileReference.
template <typename T>
T* as(void* self) {
    // The downcast is not checked, so T must be the type the object was made as.
    return static_cast<T*>(reinterpret_cast<SoundObject*>(self));
}

// --- HostFile --------------------------------------------------------------------------------
struct HostFileRecord : SoundObject {
    // Opened only by createStream, so a path that does not exist is first noticed there.
    std::string path;
};

// The text is copied, so the caller may free its buffer afterwards.
HostStatus HOST_CALL setPath(HostFile* self, const char* path, int32_t) {
    if (path == nullptr) return kHostBadValue;
    as<HostFileRecord>(self)->path = path;
    return kHostOk;
}

// The reference is the object itself, with no count added, so it is good only while the HostFile
// lives.
HostStatus HOST_CALL fileReference(HostFile* self, void** reference) {
    *reference = self;
    return kHostOk;
}

HostStatus HOST_CALL createStream(HostFile* self, void* reference, SoundStream** stream) {
    *stream = nullptr;
    // A null reference means this very object; otherwise it must have come from fileReference.
    HostFileRecord* file = as<HostFileRecord>(reference == nullptr ? self : reference);
    if (file->sound->host.shouldFail("createStream")) return kHostFailed;
    std::FILE* f = std::fopen(file->path.c_str(), "rb");
    if (f == nullptr) return kHostFailed;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    uint8_t buffer[4096];
    size_t n;
    // fread returns 0 at the end of the file and on an error alike, which is why ferror is asked
    // afterwards, before the file is closed.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) return kHostFailed;
    // Read ahead of the call, because the order in which arguments are evaluated is not fixed and
    // the move could empty bytes first.
    const size_t size = bytes->size();
    *stream = reinterpret_cast<SoundStream*>(file->sound->makeStream(std::move(bytes), 0, size));
    return kHostOk;
}

HostFileOperations makeHostFileOperations() {
    // The braces set every slot to null, so operations not named below stay empty.
    HostFileOperations ops{};
    ops.unknown = kHostObjectUnknown;
    ops.setPath = setPath;
    ops.fileReference = fileReference;
    ops.createStream = createStream;
    return ops;
}
const HostFileOperations kHostFileOperations = makeHostFileOperations();

// --- Formats and data objects -------------------------------------------------------------
HostStatus HOST_CALL lookupFormat(FormatRegistry*, const char* name, int16_t* code) {
    *code = 0;
    if (name == nullptr) return kHostBadValue;
    if (std::string_view(name) == kFormatNameWave) {
        *code = kFormatCodeWave;
    } else if (std::string_view(name) == kFormatNameAiff) {
        *code = kFormatCodeAiff;
    } else {
        // The code stays 0 for an unknown name.
        return kHostBadValue;
    }
    return kHostOk;
}
constexpr FormatRegistryOperations kFormatRegistryOperations{kHostObjectUnknown, lookupFormat};

// The new object offers nothing but the common operations; its format and stream are put in
// through the factory's setData.
HostStatus HOST_CALL newDataObject(DataObjectFactory* self, DataObject** object) {
    SoundHost* sound = as<SoundObject>(self)->sound;
    *object = reinterpret_cast<DataObject*>(sound->make<DataObjectRecord>(&kHostObjectUnknown));
    return kHostOk;
}

HostStatus HOST_CALL setData(DataObjectFactory*, DataObject* object, const FormatDescriptor* format,
                             SoundStream* stream) {
    if (object == nullptr || format == nullptr || stream == nullptr) return kHostBadValue;
    auto* data = as<DataObjectRecord>(object);
    data->format = format->format;
    // The new stream is counted before the old one is released. If both are the same stream, the
    // other order could destroy it in between.
    addReference(stream);
    releaseReference(data->stream);
    data->stream = reinterpret_cast<ByteStream*>(stream);
    return kHostOk;
}
constexpr DataObjectFactoryOperations kFactoryOperations{kHostObjectUnknown, newDataObject, nullptr,
                                                         nullptr, setData};

// --- Anchors: a dictionary of one marker ----------------------------------------------------
struct AnchorRecord : SoundObject {
    // A copy, so an anchor that a sink keeps does not depend on the parsed file.
    SoundMarker marker;
};

// The key, the entry type and the room in the caller's buffer must all fit; otherwise the buffer
// is left untouched and the answer is kHostBadValue.
HostStatus HOST_CALL anchorGetEntry(HostDictionary* self, int32_t type, void* data, int32_t size,
                                    const char* key) {
    const SoundMarker& marker = as<AnchorRecord>(self)->marker;
    if (data == nullptr || key == nullptr) return kHostBadValue;
    if (std::string_view(key) == kAnchorFrameStartKey && type == kEntryInteger && size >= 4) {
        // Copied bytewise, since data need not be aligned for an integer.
        std::memcpy(data, &marker.frame, 4);
        return kHostOk;
    }
    if (std::string_view(key) == kAnchorLabelKey && type == kEntryText && size >= 1) {
        // One byte is kept for the closing zero, and a longer label is cut: "intro" with size 4
        // gives "int".
        size_t n = std::min<size_t>(marker.label.size(), size_t(size) - 1);
        std::memcpy(data, marker.label.data(), n);
        static_cast<char*>(data)[n] = '\0';
        return kHostOk;
    }
    return kHostBadValue;
}
// Anchors are read-only, so every write is refused.
HostStatus HOST_CALL anchorPutEntry(HostDictionary*, int32_t, const void*, int32_t, const char*) {
    return kHostBadValue;
}
constexpr HostDictionaryOperations kAnchorOperations{kHostObjectUnknown, nullptr, nullptr,
                                                     anchorGetEntry, anchorPutEntry};

// --- Readers --------------------------------------------------------------------------------
struct ReaderRecord : SoundObject {
    DataObjectRecord* data = nullptr;  // one reference
    ~ReaderRecord() {
        // Once the sound host is closing, the data object is left alone, so the order in which the
        // remaining objects go does not matter.
        if (!sound->closing) releaseReference(data);
    }
};

// The stream is read and parsed in full before the sink is called, so a file that fails to parse
// leaves the sink untouched.
HostStatus HOST_CALL readInto(SoundReader* self, void* sinkObject, const Identifier* sinkId) {
    ReaderRecord* reader = as<ReaderRecord>(self);
    SoundHost* sound = reader->sound;
    // The cast to SoundSink further down relies on this identifier.
    if (sinkObject == nullptr || sinkId == nullptr || !(*sinkId == kSoundSinkInterfaceId))
        return kHostBadValue;
    // The data object is looked at now, not when the reader was created, so a later setData still
    // counts.
    if (reader->data->stream == nullptr) return kHostBadValue;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    SoundFile file;
    if (!readWholeStream(reinterpret_cast<SoundStream*>(reader->data->stream), bytes.get()) ||
        !parseSoundFile(reader->data->format, *bytes, &file))
        return kHostBadValue;
    auto* sink = static_cast<SoundSink*>(sinkObject);

    void* anchorObject = nullptr;
    // The pointer decides, not the status: a sink that does not take anchors leaves it null, and
    // the markers are skipped.
    sink->operations->unknown.queryInterface(sink, &kAnchorSinkInterfaceId, &anchorObject);
    if (anchorObject != nullptr) {
        auto* anchors = static_cast<AnchorSink*>(anchorObject);
        for (const SoundMarker& marker : file.markers) {
            AnchorRecord* anchor = sound->make<AnchorRecord>(&kAnchorOperations);
            anchor->marker = marker;
            // A marker the sink refuses is left out; the others still come.
            anchors->operations->addAnchor(anchors, reinterpret_cast<HostDictionary*>(anchor));
            // A sink that wants to keep the anchor must hold a reference of its own.
            releaseReference(anchor);
        }
        // Pairs with the reference that queryInterface gave out.
        releaseReference(anchorObject);
    }
    ByteStream* samples =
        sound->makeStream(bytes, file.dataOffset, file.dataOffset + file.dataLength);
    // The record is stored in the stream object, so the pointer given to the sink stays good as
    // long as the stream does.
    describeSamples(file, &samples->info);
    sink->operations->setSoundInfo(sink, &samples->info);
    sink->operations->setStream(sink, reinterpret_cast<SoundStream*>(samples));
    releaseReference(samples);
    return kHostOk;
}

SoundReaderOperations makeReaderOperations() {
    SoundReaderOperations ops{};
    ops.unknown = kHostObjectUnknown;
    ops.readInto = readInto;
    return ops;
}
const SoundReaderOperations kReaderOperations = makeReaderOperations();

// An entry has no state of its own; it needs only the SoundHost to make readers with.
struct EntryRecord : SoundObject {};

HostStatus HOST_CALL createReader(ReaderEntry* self, DataObject* object, SoundReader** reader) {
    *reader = nullptr;
    if (object == nullptr) return kHostBadValue;
    ReaderRecord* r = as<SoundObject>(self)->sound->make<ReaderRecord>(&kReaderOperations);
    r->data = as<DataObjectRecord>(object);
    // Matches the release in ReaderRecord's destructor and keeps the data object alive after the
    // caller lets go of it.
    addReference(r->data);
    *reader = reinterpret_cast<SoundReader*>(r);
    return kHostOk;
}
constexpr ReaderEntryOperations kEntryOperations{kHostObjectUnknown, nullptr, nullptr, nullptr,
                                                 createReader};

struct EnumeratorRecord : SoundObject {
    int entries = 0;
    // Index of the entry to hand out next; it runs from 0 up to entries.
    int next = 0;
};

// One entry is given per call, whatever number is asked for, and the last parameter is not
// written. With entries at 1, the first call gives an entry and the second returns 1 with a null
// entry.
HostStatus HOST_CALL nextEntry(ReaderEnumerator* self, int32_t, ReaderEntry** entry, void*) {
    auto* e = as<EnumeratorRecord>(self);
    *entry = nullptr;
    if (e->next >= e->entries) return 1;  // no more: not an error
    ++e->next;
    *entry = reinterpret_cast<ReaderEntry*>(e->sound->make<EntryRecord>(&kEntryOperations));
    return kHostOk;
}
// After a reset the same count is run through again, but with newly made entry objects.
HostStatus HOST_CALL resetEnum(ReaderEnumerator* self) {
    as<EnumeratorRecord>(self)->next = 0;
    return kHostOk;
}
constexpr ReaderEnumeratorOperations kEnumeratorOperations{kHostObjectUnknown, nextEntry, nullptr,
                                                           resetEnum};

// One reader serves WAV and AIFF data for a sound sink; other data gets none.
HostStatus HOST_CALL enumReaders(ReaderFinder* self, DataObject* object, int32_t,
                                 const Identifier* sinkId, ReaderEnumerator** enumerator) {
    SoundHost* sound = as<SoundObject>(self)->sound;
    EnumeratorRecord* e = sound->make<EnumeratorRecord>(&kEnumeratorOperations);
    auto* data = object != nullptr ? as<DataObjectRecord>(object) : nullptr;
    const bool readable = data != nullptr && data->stream != nullptr &&
                          (data->format == kFormatCodeWave || data->format == kFormatCodeAiff);
    // An enumerator is made in either case; for data it cannot serve it is simply empty, so the
    // caller learns this from the first nextEntry.
    e->entries = readable && sinkId != nullptr && *sinkId == kSoundSinkInterfaceId ? 1 : 0;
    *enumerator = reinterpret_cast<ReaderEnumerator*>(e);
    return kHostOk;
}
constexpr ReaderFinderOperations kFinderOperations{kHostObjectUnknown, nullptr, enumReaders};

}  // namespace

// Unlike the channel services, these objects are made anew for each request. An identifier the
// class does not know gives a null pointer and kHostNoInterface.
void addSoundClasses(SoundHost& sound) {
    sound.host.addHostClass(kHostFileClassId, [&sound](const Identifier& id, void** out) {
        *out = nullptr;
        if (!(id == kHostFileId)) return kHostNoInterface;
        *out = sound.make<HostFileRecord>(&kHostFileOperations);
        return kHostOk;
    });
    sound.host.addHostClass(kDataServicesClassId, [&sound](const Identifier& id, void** out) {
        *out = nullptr;
        // These three keep no data of their own, so a plain SoundObject with the right table is
        // enough.
        if (id == kFormatRegistryId) {
            *out = sound.make<SoundObject>(&kFormatRegistryOperations);
        } else if (id == kDataObjectFactoryId) {
            *out = sound.make<SoundObject>(&kFactoryOperations);
        } else if (id == kReaderFinderId) {
            *out = sound.make<SoundObject>(&kFinderOperations);
        } else {
            return kHostNoInterface;
        }
        return kHostOk;
    });
}

void installSoundServices(Host& host) {
    // Eight channels unless the option below changes it.
    auto sound = std::make_shared<SoundHost>(host, 8);
    addChannelServices(*sound);
    addSoundClasses(*sound);
    // Taken before the shared pointer is moved away in the last line; the built-ins registered
    // there keep the object alive for this pointer and for the services.
    SoundHost* raw = sound.get();
    host.addOption("sound-channels", [raw](std::string_view value) {
        int n = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The whole text must be a number from 1 to 64: "12x" stops before the end and is refused,
        // as is an empty value.
        if (error != std::errc() || end != value.data() + value.size() || n < 1 || n > 64)
            return false;
        // All channels are replaced by fresh ones, which drops what they played and makes earlier
        // Channel pointers invalid, so the option belongs before any sound.
        raw->channels.assign(static_cast<size_t>(n), Channel{});
        return true;
    });
    addSoundBuiltins(*raw, std::move(sound));
}

}  // namespace hostsim
