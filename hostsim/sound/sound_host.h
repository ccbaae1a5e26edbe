// The host's sound side: channels that pull a stream on a simulated clock and keep what they
// played, host files and their streams, the format registry, data objects and the WAV and
// AIFF readers that deliver a file's samples, format record and markers to a sink.
//
// The objects it hands out begin with a HostObject and belong to the SoundHost, which frees
// any that the Xtras never released when the host goes; channels hold one reference on the
// stream they play and drop it when the sound ends or stops.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host_impl.h"
#include "sound_file.h"
#include "sound_interfaces.h"

namespace hostsim {

// The host's own words of a SoundInfo: how the samples are encoded.
constexpr int kInfoChannels = 0;
constexpr int kInfoBits = 1;
constexpr int kInfoBigEndian = 2;
constexpr int kInfoSigned = 3;

constexpr int16_t kFormatCodeWave = 1;
constexpr int16_t kFormatCodeAiff = 2;

// The failure switch that makes findFreeChannel find none.
inline constexpr char kNoFreeChannelSwitch[] = "noFreeSoundChannel";

class SoundHost;

// Every sound object of the host: its HostObject header (first, as the Xtras see it), the
// SoundHost that owns it and how it is freed.
struct SoundObject {
    HostObject object;
    SoundHost* sound;
    void (*deleter)(SoundObject* object);
};

// A stream over bytes held in memory: a whole file, or the samples of one. A read short of the
// count answers kStreamEnd. A stream of samples carries its format record, which lives as
// long as the stream.
struct ByteStream : SoundObject {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    size_t begin = 0;
    size_t end = 0;
    size_t position = 0;  // from begin
    SoundInfo info{};
};

struct DataObjectRecord : SoundObject {
    int16_t format = 0;
    ByteStream* stream = nullptr;  // one reference
    ~DataObjectRecord();
};

struct Channel {
    bool playing = false;
    SoundStream* stream = nullptr;  // one reference while playing
    SampleFormat format;
    uint64_t bytesLeft = 0;
    uint64_t played = 0;  // bytes since the start
    double frameCarry = 0;
    std::vector<CueRecord> cues;
    // Where the channel stopped, so that the same stream started again at that point goes on.
    const void* stoppedStream = nullptr;
    uint32_t stoppedPosition = 0;
    uint64_t stoppedPlayed = 0;
    // What the channel played since its format last changed, as WAV samples.
    SampleFormat outputFormat;
    std::vector<uint8_t> output;
};

class SoundHost {
public:
    SoundHost(Host& host, int channels);
    ~SoundHost();

    Host& host;
    HostImpl& impl;
    std::vector<Channel> channels;  // channel n at n - 1
    // Services that live as long as the sound host; their counts tell the references held.
    SoundObject soundServices;
    SoundObject channelValueServices;

    // Makes a host object owned by this SoundHost with one reference.
    template <typename T>
    T* make(const void* operations) {
        T* object = new T();
        object->object = HostObject{operations, &impl, 1, &SoundHost::destroyObject};
        object->sound = this;
        object->deleter = [](SoundObject* o) { delete static_cast<T*>(o); };
        live_.insert(object);
        return object;
    }
    ByteStream* makeStream(std::shared_ptr<const std::vector<uint8_t>> bytes, size_t begin,
                           size_t end);

    // While the host goes, objects are freed without releasing one another.
    bool closing = false;

    Channel* channel(int32_t number);  // null outside 1..count
    HostStatus play(int32_t number, SoundStream* stream, const SampleFormat& format, uint64_t bytes,
                    const CueRecord* cues, int32_t cueCount);
    void stop(Channel& channel);
    int32_t timeOf(const Channel& channel) const;  // ms played
    void advance(int32_t ms);

private:
    static void destroyObject(HostObject* object);
    std::set<SoundObject*> live_;
};

// What the reader reads out of a data object's stream: the file's bytes.
bool readWholeStream(SoundStream* stream, std::vector<uint8_t>* bytes);

// Parses a file in a format code; false for another format or damaged data.
bool parseSoundFile(int16_t format, std::span<const uint8_t> bytes, SoundFile* file);

// Fills a format record for samples of a file.
void describeSamples(const SoundFile& file, SoundInfo* info);
SampleFormat formatOfInfo(const SoundInfo& info);

extern const SoundStreamOperations kByteStreamOperations;

// The pieces installSoundServices puts together.
void addSoundClasses(SoundHost& sound);
void addChannelServices(SoundHost& sound);
void addSoundBuiltins(SoundHost& sound, std::shared_ptr<SoundHost> owner);

// The sound module of the simulated host; channels from --sound-channels (8 by default).
void installSoundServices(Host& host);

}  // namespace hostsim
