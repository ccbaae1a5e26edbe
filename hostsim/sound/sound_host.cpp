// The sound host's objects, its byte streams and its channels on the simulated clock.
#include "sound_host.h"

#include <algorithm>
#include <cstring>

namespace hostsim {
namespace {

// A stream's address is also the address of the HostObject it begins with, so the cast back holds
// only for streams that makeStream built with the operations below.
ByteStream* byteStreamOf(SoundStream* self) {
    return reinterpret_cast<ByteStream*>(self);
}

HostStatus HOST_CALL openByteStream(SoundStream*, int32_t, int32_t) {
    return kHostOk;
}
HostStatus HOST_CALL closeByteStream(SoundStream*) {
    return kHostOk;
}

HostStatus HOST_CALL readByteStream(SoundStream* self, void* buffer, uint32_t bytes,
                                    uint32_t* read) {
    // With 10 bytes in the window and position 8, a request for 4 copies 2, moves to 10 and
    // answers kStreamEnd. A request for exactly the 2 that remain answers kHostOk, and the end
    // shows on the next read.
    ByteStream* s = byteStreamOf(self);
    const size_t left = s->end - s->begin - s->position;
    const size_t n = std::min<size_t>(bytes, left);
    // An empty stream may have no storage behind data(), and memcpy must not be given a null
    // pointer even for zero bytes.
    if (n > 0) std::memcpy(buffer, s->bytes->data() + s->begin + s->position, n);
    s->position += n;
    *read = static_cast<uint32_t>(n);
    return n < bytes ? kStreamEnd : kHostOk;
}

HostStatus HOST_CALL byteStreamPosition(SoundStream* self, uint32_t* position) {
    *position = static_cast<uint32_t>(byteStreamOf(self)->position);
    return kHostOk;
}

HostStatus HOST_CALL setByteStreamPosition(SoundStream* self, uint32_t position) {
    ByteStream* s = byteStreamOf(self);
    // The position just past the last byte is allowed and makes the next read deliver nothing; a
    // refused position leaves the old one in force.
    if (position > s->end - s->begin) return kHostBadValue;
    s->position = position;
    return kHostOk;
}

HostStatus HOST_CALL byteStreamLength(SoundStream* self, uint32_t* length) {
    ByteStream* s = byteStreamOf(self);
    *length = static_cast<uint32_t>(s->end - s->begin);
    return kHostOk;
}

HostStatus HOST_CALL flushByteStream(SoundStream*) {
    return kHostOk;
}

// WAV's encoding of samples: little-endian, 8-bit unsigned.
std::vector<uint8_t> asWavSamples(const SampleFormat& format, std::span<const uint8_t> samples) {
    return convertSamples(format, samples, false, format.bitsPerSample > 8);
}

// Byte order and signedness are left out because the channel's output is converted to WAV encoding
// anyway, so a change in them alone does not end a recording.
bool sameFormat(const SampleFormat& a, const SampleFormat& b) {
    return a.channels == b.channels && a.bitsPerSample == b.bitsPerSample &&
           a.sampleRate == b.sampleRate;
}

}  // namespace

// The entries are positional and must follow the field order of SoundStreamOperations.
const SoundStreamOperations kByteStreamOperations{kHostObjectUnknown,
                                                  openByteStream,
                                                  closeByteStream,
                                                  readByteStream,
                                                  nullptr,
                                                  nullptr,
                                                  byteStreamPosition,
                                                  setByteStreamPosition,
                                                  byteStreamLength,
                                                  flushByteStream,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr};

// The two service objects are members: their counts start at 0, and they have no destroy function
// and no place in live_, so releasing them frees nothing.
SoundHost::SoundHost(Host& h, int count)
    : host(h),
      impl(h.impl()),
      channels(static_cast<size_t>(count)),
      soundServices{{nullptr, &h.impl(), 0, nullptr}, this, nullptr},
      channelValueServices{{nullptr, &h.impl(), 0, nullptr}, this, nullptr} {}

SoundHost::~SoundHost() {
    // Streams of the Xtras first: their release may hand back objects of this host.
    for (Channel& c : channels) {
        SoundStream* stream = c.stream;
        // The channel lets go of the pointer before the release, so code that runs during the
        // release finds no stream here.
        c.stream = nullptr;
        releaseReference(stream);
    }
    // live_ is ordered by address, not by dependency, so a data object may be freed after the
    // stream it refers to; with this set, its destructor leaves that stream alone.
    closing = true;
    while (!live_.empty()) {
        SoundObject* object = *live_.begin();
        live_.erase(live_.begin());
        object->deleter(object);
    }
}

DataObjectRecord::~DataObjectRecord() {
    if (!sound->closing) releaseReference(stream);
}

void SoundHost::destroyObject(HostObject* object) {
    auto* sound = reinterpret_cast<SoundObject*>(object);
    // Only an object still in live_ is freed here; one that the host's destructor has taken out is
    // left to that loop.
    if (sound->sound->live_.erase(sound) == 0) return;
    sound->deleter(sound);
}

// The caller must keep begin <= end <= bytes->size(), since the reads subtract these unsigned
// values. The shared pointer lets several streams use one file's bytes. The info record stays
// zeroed until someone fills it.
ByteStream* SoundHost::makeStream(std::shared_ptr<const std::vector<uint8_t>> bytes, size_t begin,
                                  size_t end) {
    ByteStream* s = make<ByteStream>(&kByteStreamOperations);
    s->bytes = std::move(bytes);
    s->begin = begin;
    s->end = end;
    return s;
}

Channel* SoundHost::channel(int32_t number) {
    if (number < 1 || number > static_cast<int32_t>(channels.size())) return nullptr;
    return &channels[static_cast<size_t>(number - 1)];
}

// The byte count covers the whole sound, not what follows the current position. If a sound of 1000
// bytes was stopped after 400 and the same stream comes back unmoved, played starts at 400 and
// bytesLeft at 600; otherwise the stream is rewound and both start afresh.
HostStatus SoundHost::play(int32_t number, SoundStream* stream, const SampleFormat& format,
                           uint64_t bytes, const CueRecord* cues, int32_t cueCount) {
    Channel* c = channel(number);
    if (c == nullptr || stream == nullptr || format.bytesPerFrame() == 0 || format.sampleRate == 0)
        return kHostBadValue;
    // The new reference is taken before the old sound stops, because both may be the same stream
    // and stop could drop its last reference.
    addReference(stream);
    // A sound started over a playing one replaces it: nothing of the old one goes on.
    if (c->playing) {
        stop(*c);
        // stop has just noted a point to go on from; without clearing it, a stream started over
        // itself would continue instead of beginning again.
        c->stoppedStream = nullptr;
    }
    uint32_t position = 0;
    stream->operations->getPosition(stream, &position);
    const bool goesOn = c->stoppedStream == stream && c->stoppedPosition == position;
    if (!goesOn) stream->operations->setPosition(stream, 0);
    SoundStream* old = c->stream;
    c->stream = stream;
    releaseReference(old);
    c->playing = true;
    c->format = format;
    c->played = goesOn ? c->stoppedPlayed : 0;
    // The comparison keeps the unsigned subtraction from wrapping when less is asked for than was
    // already played.
    c->bytesLeft = bytes > c->played ? bytes - c->played : 0;
    c->frameCarry = 0;
    // Null cues or a count of zero or less give an empty range, which clears the cues of the sound
    // before.
    c->cues.assign(cues, cues + (cues != nullptr && cueCount > 0 ? cueCount : 0));
    c->stoppedStream = nullptr;
    // Sounds of one format are appended one after another; a new format drops the earlier output,
    // as one buffer can hold only one format.
    if (c->output.empty() || !sameFormat(c->outputFormat, format)) {
        c->output.clear();
        c->outputFormat = format;
        c->outputFormat.bigEndian = false;
        c->outputFormat.isSigned = format.bitsPerSample > 8;
    }
    return kHostOk;
}

// The position must be read before the reference is released. stoppedStream holds no reference and
// serves only for comparing addresses. On a channel that is not playing, the earlier stopping
// point is kept.
void SoundHost::stop(Channel& c) {
    if (c.playing && c.stream != nullptr) {
        c.stoppedStream = c.stream;
        c.stream->operations->getPosition(c.stream, &c.stoppedPosition);
        c.stoppedPlayed = c.played;
    }
    c.playing = false;
    SoundStream* stream = c.stream;
    c.stream = nullptr;
    releaseReference(stream);
}

int32_t SoundHost::timeOf(const Channel& c) const {
    const uint32_t frame = c.format.bytesPerFrame();
    if (frame == 0 || c.format.sampleRate == 0) return 0;
    // Multiplying before dividing by the rate keeps the milliseconds: 88200 bytes of 16-bit stereo
    // at 44100 Hz are 22050 frames, which gives 500.
    return static_cast<int32_t>(c.played / frame * 1000 / c.format.sampleRate);
}

void SoundHost::advance(int32_t ms) {
    for (Channel& c : channels) {
        if (!c.playing) continue;
        const uint32_t frameBytes = c.format.bytesPerFrame();
        // The fraction of a frame is carried to the next call so that short steps do not lose
        // time: at 11025 Hz, steps of 10 ms give 110.25 frames, so three steps play 110 and the
        // fourth 111.
        const double frames = double(c.format.sampleRate) * ms / 1000.0 + c.frameCarry;
        const uint64_t whole = static_cast<uint64_t>(frames);
        c.frameCarry = frames - double(whole);
        uint64_t want = std::min<uint64_t>(whole * frameBytes, c.bytesLeft);
        std::vector<uint8_t> buffer(want);
        uint64_t got = 0;
        bool ended = false;
        // A stream may answer its end with bytes still delivered; it ends when nothing comes.
        while (got < want) {
            uint32_t n = 0;
            HostStatus status = c.stream->operations->readStream(
                c.stream, buffer.data() + got, static_cast<uint32_t>(want - got), &n);
            // The bytes are counted before the status is judged, so those delivered along with a
            // failure are still played.
            got += n;
            if (n == 0 || (status != kHostOk && status != kStreamEnd)) {
                ended = true;
                break;
            }
        }
        // Only whole frames are converted, recorded and counted as played.
        got -= got % frameBytes;
        auto samples = asWavSamples(c.format, std::span(buffer.data(), size_t(got)));
        c.output.insert(c.output.end(), samples.begin(), samples.end());
        c.played += got;
        c.bytesLeft -= got;
        if (ended || c.bytesLeft == 0) {
            stop(c);
            // A sound that ran out has no point to go on from, so starting its stream again begins
            // at 0.
            c.stoppedStream = nullptr;
        }
    }
}

bool readWholeStream(SoundStream* stream, std::vector<uint8_t>* bytes) {
    bytes->clear();
    uint32_t length = 0;
    if (stream->operations->setPosition(stream, 0) != kHostOk ||
        stream->operations->getLength(stream, &length) != kHostOk)
        return false;
    bytes->resize(length);
    uint32_t read = 0;
    HostStatus status = stream->operations->readStream(stream, bytes->data(), length, &read);
    // A stream that delivers less than its stated length is accepted, with the buffer cut to what
    // came. The stream is left where the read ended, not rewound.
    bytes->resize(read);
    return status == kHostOk || status == kStreamEnd;
}

bool parseSoundFile(int16_t format, std::span<const uint8_t> bytes, SoundFile* file) {
    if (format == kFormatCodeWave) return parseWav(bytes, file) == SoundFileStatus::kOk;
    if (format == kFormatCodeAiff) return parseAiff(bytes, file) == SoundFileStatus::kOk;
    return false;
}

// The format must have passed the parser's check, because the block count divides by the frame
// size. For 4000 bytes of 16-bit stereo it gives 1000 blocks with factors 2 and 2 and a block
// alignment of 4.
void describeSamples(const SoundFile& file, SoundInfo* info) {
    *info = SoundInfo{};
    const SampleFormat& f = file.format;
    info->byteSize = info->byteSize2 = static_cast<uint32_t>(file.dataLength);
    info->blockCount = info->blockCount2 =
        static_cast<uint32_t>(file.dataLength / f.bytesPerFrame());
    info->sampleRate = f.sampleRate;
    info->frameFactorA = static_cast<int32_t>(f.channels);
    info->frameFactorB = static_cast<int32_t>(f.bytesPerSample());
    info->blockAlign = f.bytesPerFrame();
    info->hostWords08[kInfoChannels] = f.channels;
    info->hostWords08[kInfoBits] = f.bitsPerSample;
    info->hostWords08[kInfoBigEndian] = f.bigEndian;
    info->hostWords08[kInfoSigned] = f.isSigned;
}

// Reads back the words that describeSamples stored, so it suits only records the host filled
// itself.
SampleFormat formatOfInfo(const SoundInfo& info) {
    SampleFormat f;
    f.channels = info.hostWords08[kInfoChannels];
    f.bitsPerSample = info.hostWords08[kInfoBits];
    f.bigEndian = info.hostWords08[kInfoBigEndian] != 0;
    f.isSigned = info.hostWords08[kInfoSigned] != 0;
    f.sampleRate = info.sampleRate;
    return f;
}

}  // namespace hostsim
