// RIFF WAVE files of PCM samples, with markers as cue points named by adtl/labl chunks.
#include <algorithm>
#include <map>

#include "file_bytes.h"
#include "sound_file.h"

namespace hostsim {
namespace {

constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatExtensible = 0xFFFE;

// False, for a chunk that is too short or a tag other than PCM, becomes kUnsupported in parseWav.
// The output is written only after every check has passed.
bool readFormat(ByteReader chunk, SampleFormat* format) {
    uint32_t tag, channels, rate, byteRate, blockAlign, bits;
    if (!chunk.u16(&tag) || !chunk.u16(&channels) || !chunk.u32(&rate) || !chunk.u32(&byteRate) ||
        !chunk.u16(&blockAlign) || !chunk.u16(&bits))
        return false;
    if (tag == kFormatExtensible) {
        // The sub-format's first two bytes carry the plain format tag.
        uint32_t extraSize, validBits, channelMask;
        // The sub-format's tag replaces the outer one, so the PCM test below serves both layouts.
        if (!chunk.u16(&extraSize) || !chunk.u16(&validBits) || !chunk.u32(&channelMask) ||
            !chunk.u16(&tag))
            return false;
    }
    if (tag != kFormatPcm) return false;
    format->channels = channels;
    format->bitsPerSample = bits;
    format->sampleRate = rate;
    format->bigEndian = false;
    format->isSigned = bits > 8;
    return true;
}

// The labels of an adtl list, by cue identifier.
void readLabels(ByteReader list, std::map<uint32_t, std::string>* labels) {
    ByteReader::Chunk chunk;
    while (list.nextChunk(&chunk)) {
        // A body under 4 bytes cannot hold the identifier, so the u32 read below has what it
        // needs.
        if (chunk.name != "labl" || chunk.body.size() < 4) continue;
        ByteReader text(chunk.body, false);
        uint32_t id;
        text.u32(&id);
        auto rest = text.bytes(text.remaining());
        std::string label(rest.begin(), rest.end());
        // The text ends at its first NUL, so a terminator does not become part of the label; a
        // label without one is taken whole.
        label.resize(label.find('\0') == std::string::npos ? label.size() : label.find('\0'));
        (*labels)[id] = label;
    }
}

}  // namespace

// Cues and labels are collected separately and joined after the loop, so the LIST chunk may stand
// before or after the cue chunk.
SoundFileStatus parseWav(std::span<const uint8_t> file, SoundFile* out) {
    *out = SoundFile{};
    ByteReader r(file, false);
    uint32_t riffSize;
    if (!r.tag("RIFF") || !r.u32(&riffSize) || !r.tag("WAVE"))
        return SoundFileStatus::kNotThisFormat;

    bool haveFormat = false, haveData = false;
    std::vector<std::pair<uint32_t, uint32_t>> cues;  // identifier, frame
    std::map<uint32_t, std::string> labels;
    ByteReader::Chunk chunk;
    while (r.nextChunk(&chunk)) {
        const std::string_view name = chunk.name;
        const auto body = chunk.body;
        if (name == "fmt ") {
            if (!readFormat(ByteReader(body, false), &out->format))
                return SoundFileStatus::kUnsupported;
            haveFormat = true;
        } else if (name == "data") {
            out->dataOffset = chunk.start;
            out->dataLength = body.size();
            haveData = true;
        } else if (name == "cue ") {
            ByteReader c(body, false);
            uint32_t count;
            c.u32(&count);
            // The stored count is not relied on alone: a count of 1000 in a chunk with room for
            // two 24-byte records reads two.
            for (uint32_t i = 0; i < count && c.remaining() >= 24; ++i) {
                uint32_t cueId, position, chunkStart, blockStart, sampleOffset;
                c.u32(&cueId);
                c.u32(&position);
                c.skip(4);
                c.u32(&chunkStart);
                c.u32(&blockStart);
                c.u32(&sampleOffset);
                // The marker's frame comes from the record's last field; the fields between it and
                // the identifier are read only to get past them.
                cues.emplace_back(cueId, sampleOffset);
            }
        } else if (name == "LIST") {
            ByteReader l(body, false);
            if (l.tag("adtl")) readLabels(ByteReader(l.bytes(l.remaining()), false), &labels);
        }
    }
    if (!haveFormat || !haveData) return SoundFileStatus::kDamaged;
    if (SoundFileStatus s = checkFormatAndTrim(out); s != SoundFileStatus::kOk) return s;
    // Markers keep the order of the cue records. A cue without a label gets an empty one, and a
    // label without a cue is dropped.
    for (auto& [cueId, frame] : cues) {
        auto label = labels.find(cueId);
        out->markers.push_back({frame, label == labels.end() ? std::string() : label->second});
    }
    return SoundFileStatus::kOk;
}

std::vector<uint8_t> writeWav(const SampleFormat& format, std::span<const uint8_t> samples,
                              std::span<const SoundMarker> markers) {
    ByteWriter w(false);
    w.tag("RIFF");
    // A placeholder at offset 4, filled in at the end once the size is known.
    w.u32(0);
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(16);
    w.u16(kFormatPcm);
    w.u16(format.channels);
    w.u32(format.sampleRate);
    w.u32(format.sampleRate * format.bytesPerFrame());
    w.u16(format.bytesPerFrame());
    w.u16(format.bitsPerSample);
    if (!markers.empty()) {
        w.tag("cue ");
        // Four bytes for the count and 24 for each record, so two markers make 52.
        w.u32(4 + 24 * uint32_t(markers.size()));
        w.u32(uint32_t(markers.size()));
        for (size_t i = 0; i < markers.size(); ++i) {
            // Identifiers run from 1 and are repeated in the labl chunks, which is how a reader
            // pairs a label with its cue.
            w.u32(uint32_t(i + 1));
            w.u32(markers[i].frame);
            w.tag("data");
            w.u32(0);
            w.u32(0);
            w.u32(markers[i].frame);
        }
        w.tag("LIST");
        size_t listSize = w.size();
        w.u32(0);
        w.tag("adtl");
        for (size_t i = 0; i < markers.size(); ++i) {
            w.tag("labl");
            // The size covers the identifier, the text and its NUL but not the padding: "Loop"
            // gives 4 + 4 + 1 = 9, and one byte is added after it.
            w.u32(uint32_t(4 + markers[i].label.size() + 1));
            w.u32(uint32_t(i + 1));
            w.tag(markers[i].label);
            w.u8(0);
            w.padToEven();
        }
        // listSize is the offset of the size field itself, so the field's own 4 bytes are taken
        // off.
        w.patch32(listSize, uint32_t(w.size() - listSize - 4));
    }
    w.tag("data");
    w.u32(uint32_t(samples.size()));
    w.append(samples);
    w.padToEven();
    // The RIFF size leaves out the tag and the size field, 8 bytes, but includes the padding after
    // the samples.
    w.patch32(4, uint32_t(w.size() - 8));
    return std::move(w.bytes());
}

}  // namespace hostsim
