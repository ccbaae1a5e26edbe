// What both file kinds share about their samples: the format check and the encodings.
#include <algorithm>

#include "sound_file.h"

namespace hostsim {

SoundFileStatus checkFormatAndTrim(SoundFile* file) {
    const SampleFormat& f = file->format;
    if (f.channels == 0 || f.bitsPerSample == 0 || f.bitsPerSample > 32 || f.sampleRate == 0)
        return SoundFileStatus::kUnsupported;
    // A last partial frame is not played.
    file->dataLength -= file->dataLength % f.bytesPerFrame();
    return SoundFileStatus::kOk;
}

std::vector<uint8_t> convertSamples(const SampleFormat& from, std::span<const uint8_t> samples,
                                    bool toBigEndian, bool toSigned) {
    std::vector<uint8_t> out(samples.begin(), samples.end());
    uint32_t width = from.bytesPerSample();
    if (width == 0) return out;
    bool swap = width > 1 && from.bigEndian != toBigEndian;
    bool flipSign = from.isSigned != toSigned;
    for (size_t at = 0; at + width <= out.size(); at += width) {
        if (swap) std::reverse(out.begin() + at, out.begin() + at + width);
        // The sign bit is in the most significant byte, first in big-endian order.
        if (flipSign) out[at + (toBigEndian ? 0 : width - 1)] ^= 0x80;
    }
    return out;
}

}  // namespace hostsim
