// Writes a copy of a WAV or AIFF file with markers: add_markers IN OUT FRAME LABEL ... or
// add_markers IN OUT many N (N markers, frame i named "mI"). The kind follows OUT's extension.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/sound_file.h"

using namespace hostsim;

namespace {

// The bytes are added after whatever the vector already holds, in blocks of up to 4096. A file
// that cannot be opened gives false; an empty one gives true with nothing added.
bool readFile(const char* path, std::vector<uint8_t>* bytes) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The size test has to come first: with a tail longer than the string the unsigned subtraction
    // would wrap round.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: add_markers IN OUT (FRAME LABEL)... | many N\n");
        return 2;
    }
    std::vector<uint8_t> in;
    SoundFile file;
    if (!readFile(argv[1], &in)) return 1;
    const bool aiff = endsWith(argv[2], ".aiff") || endsWith(argv[2], ".aif");
    // The input's kind is found by trying both parsers on the bytes; its name plays no part,
    // unlike OUT's.
    SoundFileStatus status = parseWav(in, &file);
    if (status != SoundFileStatus::kOk) status = parseAiff(in, &file);
    if (status != SoundFileStatus::kOk) return 1;
    std::vector<SoundMarker> markers;
    if (argc == 5 && std::string(argv[3]) == "many") {
        for (int i = 0; i < std::atoi(argv[4]); ++i)
            markers.push_back({uint32_t(i), std::string("m").append(std::to_string(i))});
    } else {
        // Arguments are taken in pairs, so a last FRAME without a LABEL is left out.
        for (int i = 3; i + 1 < argc; i += 2)
            markers.push_back({uint32_t(std::strtoul(argv[i], nullptr, 10)), argv[i + 1]});
    }
    std::span<const uint8_t> samples(in.data() + file.dataOffset, file.dataLength);
    // AIFF samples are written signed and big-endian, WAV samples signed only above 8 bits. The
    // two flags given here must agree with the record filled in below, which describes the
    // converted bytes to the writer.
    std::vector<uint8_t> converted =
        convertSamples(file.format, samples, aiff, aiff || file.format.bitsPerSample > 8);
    SampleFormat format = file.format;
    format.bigEndian = aiff;
    format.isSigned = aiff || format.bitsPerSample > 8;
    std::vector<uint8_t> out =
        aiff ? writeAiff(format, converted, markers) : writeWav(format, converted, markers);
    std::FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr) return 1;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // The close runs first, so it happens after a short write too, and its own failure counts
    // because buffered bytes may be written only then.
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
