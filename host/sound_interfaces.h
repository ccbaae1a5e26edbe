// The host's sound side as the sound Xtra uses it: channels, channel values, files, formats,
// data objects, readers, streams and the sinks and anchors that readers deliver to, with the
// host's record of a sound's format and the 36-byte marker record. Same table style as
// host_interfaces.h: slot n is operation n, slots 0 to 2 the common three.
#pragma once

#include "host_interfaces.h"

namespace host {

// --- Identifiers -------------------------------------------------------------------------------
inline constexpr Identifier kSoundServicesId =
    makeIdentifier("57A629DE-43FD-11D0-917B-00059A80E82F");
inline constexpr Identifier kChannelValueServicesId =
    makeIdentifier("C479AE20-41B2-11D0-96BF-00059A80E82F");
inline constexpr Identifier kHostFileClassId =
    makeIdentifier("AC721BD9-0015-3F3E-0000-080007160DC3");
inline constexpr Identifier kHostFileId = makeIdentifier("AC6B6FA2-000E-3DD0-0000-080007160DC3");
// One class serves the format registry, the data-object factory and the reader finder.
inline constexpr Identifier kDataServicesClassId =
    makeIdentifier("F3C0E046-33C0-11CF-B96E-080007160DC3");
inline constexpr Identifier kFormatRegistryId =
    makeIdentifier("0DC991D2-CA88-11CF-AD29-080007160DC3");
inline constexpr Identifier kDataObjectFactoryId =
    makeIdentifier("2253DDA6-CA88-11CF-AD29-080007160DC3");
inline constexpr Identifier kReaderFinderId =
    makeIdentifier("A4E7A8D2-4B54-11CF-8304-080007160DC3");
inline constexpr Identifier kSoundStreamInterfaceId =
    makeIdentifier("0D28C354-1AD0-11D0-A429-000502E85810");
inline constexpr Identifier kSoundSinkInterfaceId =
    makeIdentifier("0D28AD06-1AD0-11D0-A429-000502E85810");
inline constexpr Identifier kAnchorSinkInterfaceId =
    makeIdentifier("4DFF9690-7356-11CF-A786-080007160DC3");

inline constexpr char kFormatNameAiff[] = "kMoaCfFormat_AIFF";
inline constexpr char kFormatNameWave[] = "kMoaCfFormat_WAVE";

// A host stream's read answers this at the end of its data.
constexpr HostStatus kStreamEnd = hostStatus(0x80040054u);

// Anchor entries of the dictionary a reader hands to addAnchor.
inline constexpr char kAnchorFrameStartKey[] = "Anchor_FrameStart";
inline constexpr char kAnchorLabelKey[] = "Anchor_Label";

// --- Records -----------------------------------------------------------------------------------
// The host's record of a sound's format, changed in place by the Xtra. The Xtra reads and
// writes only the named fields at 0x04, 0x20 to 0x2C and 0x48 to 0x50; the host keeps the rest.
struct SoundInfo {
    uint32_t hostWord00;
    uint32_t byteSize;  // 0x04
    uint32_t hostWords08[6];
    uint32_t byteSize2;    // 0x20
    uint32_t blockCount;   // 0x24
    uint32_t blockCount2;  // 0x28
    uint32_t sampleRate;   // 0x2C, frames per second
    uint32_t hostWords30[6];
    int32_t frameFactorA;  // 0x48: the product of the factors is the bytes of one frame
    int32_t frameFactorB;  // 0x4C
    uint32_t blockAlign;   // 0x50
    uint32_t hostWords54[3];
};
static_assert(offsetof(SoundInfo, byteSize) == 0x04);
static_assert(offsetof(SoundInfo, byteSize2) == 0x20);
static_assert(offsetof(SoundInfo, blockCount) == 0x24);
static_assert(offsetof(SoundInfo, blockCount2) == 0x28);
static_assert(offsetof(SoundInfo, sampleRate) == 0x2C);
static_assert(offsetof(SoundInfo, frameFactorA) == 0x48);
static_assert(offsetof(SoundInfo, frameFactorB) == 0x4C);
static_assert(offsetof(SoundInfo, blockAlign) == 0x50);

// One marker as playRawSound takes them: its time (sample frames as a reader delivers it,
// milliseconds once converted) and its zero-terminated label.
struct CueRecord {
    uint32_t time;
    char label[32];
};
static_assert(sizeof(CueRecord) == 36);

// The layout of OLE's FORMATETC, always 20 bytes.
struct FormatDescriptor {
    int16_t format;
    uint16_t unset;
    uint32_t targetDevice;  // 0: none
    uint32_t aspect;        // 1
    int32_t index;          // -1
    uint32_t medium;        // 0
};
static_assert(sizeof(FormatDescriptor) == 20);

// --- Host streams --------------------------------------------------------------------------------
// The Xtra's chained stream answers every slot to 17; a host stream serves slots 3 to 11.
struct SoundStream;
struct SoundStreamOperations {
    UnknownOperations unknown;
    HostStatus(HOST_CALL* openStream)(SoundStream* self, int32_t mode, int32_t flags);  // 3
    HostStatus(HOST_CALL* closeStream)(SoundStream* self);                              // 4
    // kStreamEnd at the end of the data; *read says how much came.
    HostStatus(HOST_CALL* readStream)(SoundStream* self, void* buffer, uint32_t bytes,
                                      uint32_t* read);  // 5
    HostStatus(HOST_CALL* operation6)(SoundStream* self, int32_t a, int32_t b, int32_t c);
    HostStatus(HOST_CALL* operation7)(SoundStream* self, int32_t a, int32_t b, int32_t c);
    HostStatus(HOST_CALL* getPosition)(SoundStream* self, uint32_t* position);  // 8
    HostStatus(HOST_CALL* setPosition)(SoundStream* self, uint32_t position);   // 9
    HostStatus(HOST_CALL* getLength)(SoundStream* self, uint32_t* length);      // 10
    HostStatus(HOST_CALL* flushStream)(SoundStream* self);                      // 11
    HostStatus(HOST_CALL* operation12)(SoundStream* self, int32_t a, int32_t b);
    HostStatus(HOST_CALL* attachStream)(SoundStream* self, SoundStream* stream);  // 13
    HostStatus(HOST_CALL* operation14)(SoundStream* self, int32_t a);
    HostStatus(HOST_CALL* operation15)(SoundStream* self, int32_t a);
    HostStatus(HOST_CALL* operation16)(SoundStream* self, int32_t a);
    HostStatus(HOST_CALL* operation17)(SoundStream* self, int32_t a);
};
struct SoundStream {
    const SoundStreamOperations* operations;
};

// --- Sinks the readers deliver to ------------------------------------------------------------
struct SoundSink;
struct SoundSinkOperations {
    UnknownOperations unknown;
    HostStatus(HOST_CALL* setValue)(SoundSink* self, int32_t value);    // 3
    HostStatus(HOST_CALL* operation4)(SoundSink* self, int32_t value);  // 4
    HostStatus(HOST_CALL* selectChoices)(SoundSink* self, int32_t a, int32_t b, int32_t c,
                                         int32_t d, int32_t e, int32_t count1, Identifier* list1,
                                         int32_t count2, Identifier* list2);  // 5
    HostStatus(HOST_CALL* setSoundInfo)(SoundSink* self, SoundInfo* info);    // 6
    HostStatus(HOST_CALL* setStream)(SoundSink* self, SoundStream* stream);   // 7
};
struct SoundSink {
    const SoundSinkOperations* operations;
};

struct AnchorSink;
struct AnchorSinkOperations {
    UnknownOperations unknown;
    HostStatus(HOST_CALL* operation3)(AnchorSink* self, int32_t value);
    HostStatus(HOST_CALL* operation4)(AnchorSink* self, int32_t value);
    HostStatus(HOST_CALL* operation5)(AnchorSink* self, int32_t a, int32_t b);
    HostStatus(HOST_CALL* addAnchor)(AnchorSink* self, HostDictionary* anchor);  // 6
    HostStatus(HOST_CALL* operation7)(AnchorSink* self);
};
struct AnchorSink {
    const AnchorSinkOperations* operations;
};

// --- Channels --------------------------------------------------------------------------------
struct SoundServices;
struct SoundServicesOperations {
    UnknownOperations unknown;
    HostStatus(HOST_CALL* countChannels)(SoundServices* self, int32_t* count);  // 3
    // The answer is the playing status itself.
    HostStatus(HOST_CALL* isChannelPlaying)(SoundServices* self, int32_t channel);  // 4
    // 0 when no channel is free.
    HostStatus(HOST_CALL* findFreeChannel)(SoundServices* self, int32_t* channel);  // 5
    HostStatus(HOST_CALL* playSound)(SoundServices* self, int32_t channel, SoundStream* stream,
                                     const char* formatName, int32_t zero1, int32_t zero2);  // 6
    HostStatus(HOST_CALL* playRawSound)(SoundServices* self, int32_t channel, SoundStream* stream,
                                        SoundInfo* info, const CueRecord* cues, int32_t cueCount,
                                        int32_t zero1,
                                        int32_t zero2);  // 7
    // The channel's time in milliseconds when it stopped.
    HostStatus(HOST_CALL* stopChannel)(SoundServices* self, int32_t channel, int32_t* time);  // 8
};
struct SoundServices {
    const SoundServicesOperations* operations;
};

struct ChannelValueServices;
struct ChannelValueServicesOperations {
    UnknownOperations unknown;
    HostSlot slots3to8[6];
    HostStatus(HOST_CALL* valueToChannel)(ChannelValueServices* self, const HostValue* value,
                                          int16_t* channel);  // 9
};
struct ChannelValueServices {
    const ChannelValueServicesOperations* operations;
};

// --- Files, formats, data objects and readers ---------------------------------------------------
struct HostFile;
struct HostFileOperations {
    UnknownOperations unknown;
    HostSlot slots3to7[5];
    HostStatus(HOST_CALL* setPath)(HostFile* self, const char* path, int32_t one);  // 8
    HostSlot slots9to14[6];
    // The value createStream takes.
    HostStatus(HOST_CALL* fileReference)(HostFile* self, void** reference);  // 15
    HostSlot slots16to23[8];
    HostStatus(HOST_CALL* createStream)(HostFile* self, void* reference,
                                        SoundStream** stream);  // 24
};
struct HostFile {
    const HostFileOperations* operations;
};

struct FormatRegistry;
struct FormatRegistryOperations {
    UnknownOperations unknown;
    HostStatus(HOST_CALL* lookupFormat)(FormatRegistry* self, const char* name,
                                        int16_t* code);  // 3
};
struct FormatRegistry {
    const FormatRegistryOperations* operations;
};

// A data object of the host is only handed on; its operations are not called.
struct DataObject {
    const UnknownOperations* operations;
};

struct DataObjectFactory;
struct DataObjectFactoryOperations {
    UnknownOperations unknown;
    HostStatus(HOST_CALL* newDataObject)(DataObjectFactory* self, DataObject** object);  // 3
    HostSlot slot4;
    HostSlot slot5;
    HostStatus(HOST_CALL* setData)(DataObjectFactory* self, DataObject* object,
                                   const FormatDescriptor* format, SoundStream* stream);  // 6
};
struct DataObjectFactory {
    const DataObjectFactoryOperations* operations;
};

struct SoundReader;
struct SoundReaderOperations {
    UnknownOperations unknown;
    HostSlot slots3to13[11];
    // Before it returns, the reader calls setSoundInfo, setStream and addAnchor of the sink.
    HostStatus(HOST_CALL* readInto)(SoundReader* self, void* sink,
                                    const Identifier* sinkInterface);  // 14
};
struct SoundReader {
    const SoundReaderOperations* operations;
};

struct ReaderEntry;
struct ReaderEntryOperations {
    UnknownOperations unknown;
    HostSlot slot3;
    HostSlot slot4;
    HostSlot slot5;
    HostStatus(HOST_CALL* createReader)(ReaderEntry* self, DataObject* object,
                                        SoundReader** reader);  // 6
};
struct ReaderEntry {
    const ReaderEntryOperations* operations;
};

struct ReaderEnumerator;
struct ReaderEnumeratorOperations {
    UnknownOperations unknown;
    // *entry stays null when no entry is left.
    HostStatus(HOST_CALL* nextEntry)(ReaderEnumerator* self, int32_t count, ReaderEntry** entry,
                                     void* fetched);  // 3
    HostSlot slot4;
    HostStatus(HOST_CALL* resetEnum)(ReaderEnumerator* self);  // 5
};
struct ReaderEnumerator {
    const ReaderEnumeratorOperations* operations;
};

struct ReaderFinder;
struct ReaderFinderOperations {
    UnknownOperations unknown;
    HostSlot slot3;
    HostStatus(HOST_CALL* enumReaders)(ReaderFinder* self, DataObject* object, int32_t one,
                                       const Identifier* sinkInterface,
                                       ReaderEnumerator** enumerator);  // 4
};
struct ReaderFinder {
    const ReaderFinderOperations* operations;
};

// --- Slot numbers, checked ---------------------------------------------------------------------
static_assert(offsetof(SoundStreamOperations, openStream) == slot(3));
static_assert(offsetof(SoundStreamOperations, readStream) == slot(5));
static_assert(offsetof(SoundStreamOperations, getPosition) == slot(8));
static_assert(offsetof(SoundStreamOperations, flushStream) == slot(11));
static_assert(offsetof(SoundStreamOperations, attachStream) == slot(13));
static_assert(offsetof(SoundStreamOperations, operation17) == slot(17));
static_assert(offsetof(SoundSinkOperations, selectChoices) == slot(5));
static_assert(offsetof(SoundSinkOperations, setStream) == slot(7));
static_assert(offsetof(AnchorSinkOperations, addAnchor) == slot(6));
static_assert(offsetof(AnchorSinkOperations, operation7) == slot(7));
static_assert(offsetof(SoundServicesOperations, countChannels) == slot(3));
static_assert(offsetof(SoundServicesOperations, stopChannel) == slot(8));
static_assert(offsetof(ChannelValueServicesOperations, valueToChannel) == slot(9));
static_assert(offsetof(HostFileOperations, setPath) == slot(8));
static_assert(offsetof(HostFileOperations, fileReference) == slot(15));
static_assert(offsetof(HostFileOperations, createStream) == slot(24));
static_assert(offsetof(FormatRegistryOperations, lookupFormat) == slot(3));
static_assert(offsetof(DataObjectFactoryOperations, newDataObject) == slot(3));
static_assert(offsetof(DataObjectFactoryOperations, setData) == slot(6));
static_assert(offsetof(SoundReaderOperations, readInto) == slot(14));
static_assert(offsetof(ReaderEntryOperations, createReader) == slot(6));
static_assert(offsetof(ReaderEnumeratorOperations, nextEntry) == slot(3));
static_assert(offsetof(ReaderEnumeratorOperations, resetEnum) == slot(5));
static_assert(offsetof(ReaderFinderOperations, enumReaders) == slot(4));

}  // namespace host
