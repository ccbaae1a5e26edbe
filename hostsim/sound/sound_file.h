// What the host's readers find in a sound file: the sample format, where the samples lie and the
// markers. WAV files (RIFF, PCM, markers in cue and adtl/labl chunks) and AIFF files (COMM, SSND,
// markers in a MARK chunk) are read and written. Parsers take the whole file and never read past
// its end: a chunk that claims more than the file holds is cut to what is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hostsim {

struct SampleFormat {
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
    bool bigEndian = false;  // AIFF keeps its samples big-endian
    bool isSigned = true;    // 8-bit WAV samples are unsigned, every other kind is signed

    uint32_t bytesPerSample() const { return (bitsPerSample + 7) / 8; }
    uint32_t bytesPerFrame() const { return channels * bytesPerSample(); }
};

struct SoundMarker {
    uint32_t frame = 0;  // in sample frames from the start of the samples
    std::string label;
};

struct SoundFile {
    SampleFormat format;
    size_t dataOffset = 0;  // the samples: bytes [dataOffset, dataOffset + dataLength)
    size_t dataLength = 0;
    std::vector<SoundMarker> markers;
};

enum class SoundFileStatus { kOk, kNotThisFormat, kDamaged, kUnsupported };

SoundFileStatus parseWav(std::span<const uint8_t> file, SoundFile* out);
SoundFileStatus parseAiff(std::span<const uint8_t> file, SoundFile* out);

// Refuses a format that cannot be played (no channels, no rate, samples over 32 bits) and cuts
// a last partial frame; the parsers end with it.
SoundFileStatus checkFormatAndTrim(SoundFile* file);

// Whole files in the readers' own formats; the samples are taken as they stand, so WAV wants
// little-endian (8-bit unsigned) and AIFF big-endian signed samples.
std::vector<uint8_t> writeWav(const SampleFormat& format, std::span<const uint8_t> samples,
                              std::span<const SoundMarker> markers = {});
std::vector<uint8_t> writeAiff(const SampleFormat& format, std::span<const uint8_t> samples,
                               std::span<const SoundMarker> markers = {});

// Turns samples of one encoding into another of the same size (byte order, signedness).
std::vector<uint8_t> convertSamples(const SampleFormat& from, std::span<const uint8_t> samples,
                                    bool toBigEndian, bool toSigned);

}  // namespace hostsim
