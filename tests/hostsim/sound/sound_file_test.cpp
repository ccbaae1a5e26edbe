#include "sound/sound_file.h"

#include <gtest/gtest.h>

#include <numeric>

namespace hostsim {
namespace {

using Parser = SoundFileStatus (*)(std::span<const uint8_t>, SoundFile*);
using Writer = std::vector<uint8_t> (*)(const SampleFormat&, std::span<const uint8_t>,
                                        std::span<const SoundMarker>);

struct Kind {
    const char* name;
    Parser parse;
    Writer write;
    bool bigEndian;
};

const Kind kKinds[] = {{"wav", parseWav, writeWav, false}, {"aiff", parseAiff, writeAiff, true}};

std::vector<uint8_t> ramp(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t(7));
    return v;
}

TEST(SoundFile, WrittenFilesReadBackWithFormatSamplesAndMarkers) {
    const uint32_t rates[] = {8000, 11025, 22050, 44100};
    for (const Kind& kind : kKinds) {
        for (uint32_t channels : {1u, 2u}) {
            for (uint32_t bits : {8u, 16u}) {
                for (uint32_t rate : rates) {
                    SCOPED_TRACE(::testing::Message() << kind.name << " " << channels << "ch "
                                                      << bits << "bit " << rate);
                    SampleFormat f{channels, bits, rate, kind.bigEndian,
                                   kind.bigEndian || bits > 8};
                    auto samples = ramp(f.bytesPerFrame() * 101);
                    std::vector<SoundMarker> markers = {
                        {0, "start"}, {rate, "one second"}, {50, ""}, {7, "odd"}};
                    auto file = kind.write(f, samples, markers);
                    SoundFile got;
                    ASSERT_EQ(kind.parse(file, &got), SoundFileStatus::kOk);
                    EXPECT_EQ(got.format.channels, channels);
                    EXPECT_EQ(got.format.bitsPerSample, bits);
                    EXPECT_EQ(got.format.sampleRate, rate);
                    EXPECT_EQ(got.format.bigEndian, f.bigEndian);
                    EXPECT_EQ(got.format.isSigned, f.isSigned);
                    ASSERT_EQ(got.dataLength, samples.size());
                    EXPECT_TRUE(
                        std::equal(samples.begin(), samples.end(), file.begin() + got.dataOffset));
                    ASSERT_EQ(got.markers.size(), markers.size());
                    for (size_t i = 0; i < markers.size(); ++i) {
                        EXPECT_EQ(got.markers[i].frame, markers[i].frame);
                        EXPECT_EQ(got.markers[i].label, markers[i].label);
                    }
                }
            }
        }
    }
}

// A file cut anywhere is refused or read as far as it goes; nothing is read past its end.
TEST(SoundFile, CutFilesNeverReadPastTheirEnd) {
    for (const Kind& kind : kKinds) {
        SampleFormat f{2, 16, 22050, kind.bigEndian, true};
        auto samples = ramp(400);
        auto file = kind.write(f, samples, std::vector<SoundMarker>{{3, "a"}, {9, "bb"}});
        for (size_t cut = 0; cut <= file.size(); ++cut) {
            std::vector<uint8_t> piece(file.begin(), file.begin() + cut);
            SoundFile got;
            if (kind.parse(piece, &got) != SoundFileStatus::kOk) continue;
            EXPECT_LE(got.dataOffset + got.dataLength, cut) << kind.name << " cut " << cut;
            EXPECT_EQ(got.dataLength % f.bytesPerFrame(), 0u);
        }
    }
}

TEST(SoundFile, ChunkSizesBeyondTheFileAreCut) {
    SampleFormat f{1, 8, 8000, false, false};
    auto file = writeWav(f, ramp(10));
    // The data chunk's size is its last four bytes before the samples.
    size_t sizeAt = file.size() - 10 - 4;
    file[sizeAt] = 0xFF;
    file[sizeAt + 1] = 0xFF;
    file[sizeAt + 2] = 0xFF;
    file[sizeAt + 3] = 0x7F;
    SoundFile got;
    ASSERT_EQ(parseWav(file, &got), SoundFileStatus::kOk);
    EXPECT_EQ(got.dataOffset + got.dataLength, file.size());
}

TEST(SoundFile, OtherFormatsAndZeroRatesAreRefused) {
    SampleFormat f{1, 16, 8000, false, true};
    auto wav = writeWav(f, ramp(8));
    SoundFile got;
    EXPECT_EQ(parseAiff(wav, &got), SoundFileStatus::kNotThisFormat);
    auto aiff = writeAiff({1, 16, 8000, true, true}, ramp(8));
    EXPECT_EQ(parseWav(aiff, &got), SoundFileStatus::kNotThisFormat);

    SampleFormat zero{1, 16, 0, false, true};
    EXPECT_EQ(parseWav(writeWav(zero, ramp(8)), &got), SoundFileStatus::kUnsupported);
    EXPECT_EQ(parseAiff(writeAiff({1, 16, 0, true, true}, ramp(8)), &got),
              SoundFileStatus::kDamaged);
    SampleFormat noChannels{0, 16, 8000, false, true};
    EXPECT_EQ(parseWav(writeWav(noChannels, ramp(8)), &got), SoundFileStatus::kUnsupported);
}

TEST(SoundFile, ConversionSwapsOrderAndFlipsSign) {
    SampleFormat aiff16{1, 16, 8000, true, true};
    std::vector<uint8_t> be = {0x12, 0x34, 0x80, 0x00};
    EXPECT_EQ(convertSamples(aiff16, be, false, true),
              (std::vector<uint8_t>{0x34, 0x12, 0x00, 0x80}));
    SampleFormat aiff8{1, 8, 8000, true, true};
    std::vector<uint8_t> s8 = {0x00, 0x80, 0x7F};
    EXPECT_EQ(convertSamples(aiff8, s8, false, false), (std::vector<uint8_t>{0x80, 0x00, 0xFF}));
}

}  // namespace
}  // namespace hostsim
