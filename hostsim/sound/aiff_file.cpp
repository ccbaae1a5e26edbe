// AIFF (and uncompressed AIFC) files: COMM gives the format, SSND the samples, MARK the markers.
#include <cmath>
#include <string_view>

#include "file_bytes.h"
#include "sound_file.h"

namespace hostsim {
namespace {

// The 80-bit extended float of COMM's rate; rates that are not whole numbers are truncated.
bool readExtendedRate(ByteReader* r, uint32_t* rate) {
    // The mantissa is 64 bits wide, so it comes as two 32-bit halves after the 16-bit sign and
    // exponent.
    uint32_t signExponent, high, low;
    if (!r->u16(&signExponent) || !r->u32(&high) || !r->u32(&low)) return false;
    // 16383 is the exponent's bias, and the further 63 lets the mantissa be taken as a whole
    // number. For 44100 the stored exponent is 16398, which gives -48, and the mantissa is 44100 *
    // 2^48.
    int exponent = int(signExponent & 0x7FFF) - 16383 - 63;
    if (signExponent & 0x8000) return false;
    double mantissa = double(high) * 4294967296.0 + double(low);
    double value = std::ldexp(mantissa, exponent);
    // The range is checked before the cast because converting a double outside uint32_t's range is
    // undefined.
    if (!(value >= 1.0 && value < 4294967296.0)) return false;
    *rate = uint32_t(value);
    return true;
}

void writeExtendedRate(ByteWriter* w, uint32_t rate) {
    // Zero has no set bit for the loop below to stop at, so it is written as ten zero bytes.
    if (rate == 0) {
        for (int i = 0; i < 10; ++i) w->u8(0);
        return;
    }
    int shift = 0;
    while (!(rate & (0x80000000u >> shift))) ++shift;
    // The mantissa's top bit must be set, so the rate is shifted up and the exponent lowered to
    // match: 44100 has shift 16, exponent 16398 and high half 0xAC440000.
    w->u16(16383 + 31 - shift);
    w->u32(rate << shift);
    w->u32(0);
}

}  // namespace

SoundFileStatus parseAiff(std::span<const uint8_t> file, SoundFile* out) {
    *out = SoundFile{};
    ByteReader r(file, true);
    uint32_t formSize;
    // The size is read only to step past it; the chunk loop runs to the end of the file instead.
    if (!r.tag("FORM") || !r.u32(&formSize)) return SoundFileStatus::kNotThisFormat;
    bool compressed;
    if (r.tag("AIFF")) {
        compressed = false;
    } else if (r.tag("AIFC")) {
        compressed = true;
    } else {
        return SoundFileStatus::kNotThisFormat;
    }

    bool haveFormat = false, haveData = false;
    // Kept until after the loop, since SSND may come before COMM.
    uint32_t frames = 0;
    ByteReader::Chunk chunk;
    while (r.nextChunk(&chunk)) {
        const std::string_view name = chunk.name;
        // A reader of its own keeps a damaged chunk from reading into the next one.
        ByteReader c(chunk.body, true);
        if (name == "COMM") {
            uint32_t channels, bits;
            if (!c.u16(&channels) || !c.u32(&frames) || !c.u16(&bits) ||
                !readExtendedRate(&c, &out->format.sampleRate))
                return SoundFileStatus::kDamaged;
            out->format.channels = channels;
            out->format.bitsPerSample = bits;
            out->format.bigEndian = true;
            out->format.isSigned = true;
            if (compressed) {
                // The compression type follows the rate; "sowt" is plain PCM with the low byte
                // first.
                if (c.tag("sowt")) {
                    out->format.bigEndian = false;
                } else if (!c.tag("NONE")) {
                    return SoundFileStatus::kUnsupported;
                }
            }
            haveFormat = true;
        } else if (name == "SSND") {
            uint32_t offset, blockSize;
            if (!c.u32(&offset) || !c.u32(&blockSize)) return SoundFileStatus::kDamaged;
            // An offset past the end is cut, which leaves no samples rather than a negative
            // length.
            size_t skip = offset < c.remaining() ? offset : c.remaining();
            out->dataOffset = chunk.start + 8 + skip;
            out->dataLength = c.remaining() - skip;
            haveData = true;
        } else if (name == "MARK") {
            uint32_t count;
            // A failed read leaves 0, so the loop does not run.
            c.u16(&count);
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t id, position, length;
                if (!c.u16(&id) || !c.u32(&position) || !c.u8(&length)) break;
                auto text = c.bytes(length);
                if ((length + 1) % 2) c.skip(1);  // the name and its count byte fill whole words
                out->markers.push_back({position, std::string(text.begin(), text.end())});
            }
        }
    }
    if (!haveFormat || !haveData) return SoundFileStatus::kDamaged;
    // COMM's frame count bounds the samples; what SSND lacks is not there to play.
    uint64_t declared = uint64_t(frames) * out->format.bytesPerFrame();
    if (declared < out->dataLength) out->dataLength = size_t(declared);
    return checkFormatAndTrim(out);
}

std::vector<uint8_t> writeAiff(const SampleFormat& format, std::span<const uint8_t> samples,
                               std::span<const SoundMarker> markers) {
    ByteWriter w(true);
    w.tag("FORM");
    w.u32(0);
    w.tag("AIFF");
    w.tag("COMM");
    // 2 channel bytes, 4 for frames, 2 for bits and 10 for the rate.
    w.u32(18);
    w.u16(format.channels);
    w.u32(format.bytesPerFrame() ? uint32_t(samples.size() / format.bytesPerFrame()) : 0);
    w.u16(format.bitsPerSample);
    writeExtendedRate(&w, format.sampleRate);
    if (!markers.empty()) {
        w.tag("MARK");
        size_t sizeAt = w.size();
        w.u32(0);
        w.u16(uint32_t(markers.size()));
        for (size_t i = 0; i < markers.size(); ++i) {
            w.u16(uint32_t(i + 1));
            w.u32(markers[i].frame);
            std::string_view name(markers[i].label);
            if (name.size() > 255) name = name.substr(0, 255);
            w.u8(uint32_t(name.size()));
            w.tag(name);
            w.padToEven();
        }
        // The size leaves out the chunk's name and the size field itself.
        w.patch32(sizeAt, uint32_t(w.size() - sizeAt - 4));
    }
    w.tag("SSND");
    // The 8 counts the offset and block size below; the pad byte is not counted.
    w.u32(uint32_t(8 + samples.size()));
    w.u32(0);
    w.u32(0);
    w.append(samples);
    w.padToEven();
    w.patch32(4, uint32_t(w.size() - 8));
    return std::move(w.bytes());
}

}  // namespace hostsim
