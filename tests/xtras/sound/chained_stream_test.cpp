// The chain over sub-streams of the test's own, and the raw sound source's sinks, without a
// host: reads across files, lengths and positions with a base, seeks and markers.
#include "chained_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sound_script.h"

namespace tonlet {
namespace {

// A sub-stream over bytes; a read short of the count answers the end, as the host's do.
struct FakeStream {
    // Must stay the first member: the tests hand a FakeStream out as a SoundStream by a plain
    // pointer cast, and callers reach the functions through this table.
    const SoundStreamOperations* operations;
    std::vector<uint8_t> data;
    size_t position = 0;
    // The one reference counted from the start is the fixture's own, so 2 means that the chain
    // holds the stream as well and 1 that it has let go.
    int references = 1;
    int closes = 0;
};

FakeStream* fake(SoundStream* s) {
    return reinterpret_cast<FakeStream*>(s);
}
HostStatus HOST_CALL fakeQuery(void*, const Identifier*, void**) {
    return kHostNoInterface;
}
uint32_t HOST_CALL fakeAddRef(void* s) {
    return ++static_cast<FakeStream*>(s)->references;
}
// Only the count goes down and nothing is freed, so a test can still look at a stream after its
// release. The memory belongs to the fixture's list.
uint32_t HOST_CALL fakeRelease(void* s) {
    return --static_cast<FakeStream*>(s)->references;
}
HostStatus HOST_CALL fakeOpen(SoundStream*, int32_t, int32_t) {
    return kHostOk;
}
HostStatus HOST_CALL fakeClose(SoundStream* s) {
    ++fake(s)->closes;
    return kHostOk;
}
// A short read delivers its bytes and the end together. With 4 bytes left, a read of 6 gives 4 and
// kStreamEnd, while a read of exactly 4 gives kHostOk and the end comes with the next read, which
// gives 0.
HostStatus HOST_CALL fakeRead(SoundStream* s, void* buffer, uint32_t bytes, uint32_t* read) {
    FakeStream* f = fake(s);
    size_t n = std::min<size_t>(bytes, f->data.size() - f->position);
    // An empty vector may have a null data pointer, which memcpy must not be given even for a
    // count of zero.
    if (n > 0) std::memcpy(buffer, f->data.data() + f->position, n);
    f->position += n;
    *read = static_cast<uint32_t>(n);
    return n < bytes ? kStreamEnd : kHostOk;
}
HostStatus HOST_CALL fakeGetPosition(SoundStream* s, uint32_t* p) {
    *p = static_cast<uint32_t>(fake(s)->position);
    return kHostOk;
}
HostStatus HOST_CALL fakeSetPosition(SoundStream* s, uint32_t p) {
    // A position equal to the size is taken, and the next read there gives the end; one byte
    // further is refused.
    if (p > fake(s)->data.size()) return kBadArgument;
    fake(s)->position = p;
    return kHostOk;
}
HostStatus HOST_CALL fakeLength(SoundStream* s, uint32_t* n) {
    *n = static_cast<uint32_t>(fake(s)->data.size());
    return kHostOk;
}
HostStatus HOST_CALL fakeFlush(SoundStream*) {
    return kHostOk;
}
// The entries are matched by position. The null ones have no function behind them, so a chain
// operation under test that called one would crash instead of failing an expectation.
const SoundStreamOperations kFakeOperations{{fakeQuery, fakeAddRef, fakeRelease},
                                            fakeOpen,
                                            fakeClose,
                                            fakeRead,
                                            nullptr,
                                            nullptr,
                                            fakeGetPosition,
                                            fakeSetPosition,
                                            fakeLength,
                                            fakeFlush,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr};

// A raw sound source and its chain, made as the host would make them.
class ChainTest : public ::testing::Test {
protected:
    // Both objects come from calloc, so the fields not set here start as zero or null. The source
    // is set up before the chain because the chain's owner points at the source's header.
    void SetUp() override {
        source_ = static_cast<RawSoundSource*>(std::calloc(1, sizeof(RawSoundSource)));
        initRawSoundSource(&source_->header);
        chain_ = static_cast<ChainedStream*>(std::calloc(1, sizeof(ChainedStream)));
        chain_->object.operations = &kChainOperations;
        chain_->object.owner = &source_->header;
        chain_->object.references = 1;
        ASSERT_EQ(setUpChain(&chain_->object), kHostOk);
        sink_ = InterfaceObject{&kSoundSinkOperations, &source_->header, 1};
        anchors_ = InterfaceObject{&kAnchorSinkOperations, &source_->header, 1};
    }
    // The chain goes first, while the source that owns it still exists. The reference counts are
    // looked at last, since the chain may hold its sub-streams until it is cleaned up; each must
    // then be back to the fixture's own reference.
    void TearDown() override {
        cleanUpChain(&chain_->object);
        std::free(chain_);
        freeRawSoundSource(&source_->header);
        std::free(source_);
        for (auto& s : streams_) EXPECT_EQ(s->references, 1) << "a sub-stream kept a reference";
    }

    SoundStream* newStream(std::vector<uint8_t> data) {
        // Each stream has its own allocation, so the pointers given to the chain stay valid when
        // the vector grows.
        streams_.push_back(
            std::make_unique<FakeStream>(FakeStream{&kFakeOperations, std::move(data)}));
        return reinterpret_cast<SoundStream*>(streams_.back().get());
    }
    // Appends a file as readFileIntoChain does once a reader delivered it.
    void append(std::vector<uint8_t> data, SoundInfo* info = nullptr) {
        SoundStream* s = newStream(std::move(data));
        source_->soundInfo = info;
        // The new slot is counted before the attach because attachStream fills the last counted
        // slot. Without this step the second file would take the place of the first instead of
        // following it.
        ++chain_->subStreamCount;
        ASSERT_EQ(ops().attachStream(stream(), s), kHostOk);
        accumulateSoundInfo(chain_);
        ASSERT_EQ(mergeCues(chain_), kHostOk);
    }
    std::vector<uint8_t> readAll(uint32_t chunk) {
        std::vector<uint8_t> out;
        std::vector<uint8_t> buffer(chunk);
        // The bound keeps a chain that never reports its end from hanging the test; the byte
        // comparison in the caller then fails instead.
        for (int guard = 0; guard < 10000; ++guard) {
            // The odd start value makes sure that a count of zero was written by the read and not
            // merely left over.
            uint32_t n = 12345;
            HostStatus status = ops().readStream(stream(), buffer.data(), chunk, &n);
            // The bytes are kept before the status matters, since a read that reports the end can
            // still deliver some. Only a read of nothing ends the loop, and that one must report
            // the end.
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            if (n == 0) {
                EXPECT_EQ(status, kStreamEnd);
                break;
            }
        }
        return out;
    }
    // One dictionary serves all markers and is overwritten by the next call, so the sink has to
    // take frame and label during the call. The status is stored and not asserted, because one
    // test expects a refusal.
    void addMarker(uint32_t frame, const char* label) {
        cueSource_.frame = frame;
        cueSource_.label = label;
        anchorStatus_ = kAnchorSinkOperations.addAnchor(reinterpret_cast<AnchorSink*>(&anchors_),
                                                        &cueSource_.dictionary);
    }
    const SoundStreamOperations& ops() { return kChainOperations; }
    SoundStream* stream() { return asStream(chain_); }

    // One anchor dictionary with the two entries a reader gives.
    struct Anchor {
        // First member, so that getEntry can turn the dictionary pointer it receives back into its
        // Anchor.
        HostDictionary dictionary;
        uint32_t frame;
        const char* label;
    };
    // Key, type and size must all match: the frame is a 4-byte integer, the label a 32-byte text
    // field. A sink that asks in another way gets kBadArgument and no data.
    static HostStatus HOST_CALL getEntry(HostDictionary* self, int32_t type, void* data,
                                         int32_t size, const char* key) {
        auto* a = reinterpret_cast<Anchor*>(self);
        if (std::strcmp(key, kAnchorFrameStartKey) == 0 && type == kEntryInteger && size == 4) {
            std::memcpy(data, &a->frame, 4);
            return kHostOk;
        }
        if (std::strcmp(key, kAnchorLabelKey) == 0 && type == kEntryText && size == 32) {
            // At most 31 characters are copied and a shorter label is padded with zeros up to
            // there. The 32nd byte stays as the caller had it.
            std::strncpy(static_cast<char*>(data), a->label, 31);
            return kHostOk;
        }
        return kBadArgument;
    }
    static inline const HostDictionaryOperations kAnchorDictionary{
        {fakeQuery, fakeAddRef, fakeRelease}, nullptr, nullptr, getEntry, nullptr};

    RawSoundSource* source_ = nullptr;
    ChainedStream* chain_ = nullptr;
    // This and the anchor sink name the same source header as owner, so sound info and markers
    // sent through the two end up in one RawSoundSource.
    InterfaceObject sink_{};
    InterfaceObject anchors_{};
    Anchor cueSource_{{&kAnchorDictionary}, 0, ""};
    HostStatus anchorStatus_ = kHostOk;
    std::vector<std::unique_ptr<FakeStream>> streams_;
};

std::vector<uint8_t> bytesFrom(uint8_t first, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

TEST_F(ChainTest, ReadsGiveTheConcatenationOfTheSubStreamsForEveryChunkSize) {
    // The three files hold values that do not overlap (0 to 9, 100 to 106, 200 to 204), so a byte
    // from the wrong file or place shows in the comparison.
    auto a = bytesFrom(0, 10), b = bytesFrom(100, 7), c = bytesFrom(200, 5);
    append(a);
    append(b);
    append(c);
    std::vector<uint8_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    // The whole is 22 bytes long. Sizes 1 to 25 thus cover reads within one file, reads that stop
    // on a border (10), reads across one or two borders, the exact total (22) and more than there
    // is.
    for (uint32_t chunk = 1; chunk <= 25; ++chunk) {
        ASSERT_EQ(ops().setPosition(stream(), 0), kHostOk);
        EXPECT_EQ(readAll(chunk), all) << "chunk " << chunk;
    }
}

TEST_F(ChainTest, ARollOverAppendsAfterThePartialRead) {
    append(bytesFrom(0, 3));
    append(bytesFrom(50, 4));
    uint8_t buffer[6] = {};
    uint32_t n = 0;
    // Three bytes come from the first file and three of the second's four. The request is filled,
    // so the answer is kHostOk although a sub-stream ended on the way.
    EXPECT_EQ(ops().readStream(stream(), buffer, 6, &n), kHostOk);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6),
              (std::vector<uint8_t>{0, 1, 2, 50, 51, 52}));
    // The second sub-stream ends within the next read as well: its end is the answer.
    EXPECT_EQ(ops().readStream(stream(), buffer, 6, &n), kStreamEnd);
    EXPECT_EQ(n, 1u);
}

TEST_F(ChainTest, AnEmptyCurrentSlotIsTheEndWithNothingRead) {
    uint8_t buffer[4];
    // Both counts start at 99 to show that the read sets them to zero on this path too. The chain
    // first has no slots at all, then two counted slots with no stream in them.
    uint32_t n = 99;
    EXPECT_EQ(ops().readStream(stream(), buffer, 4, &n), kStreamEnd);
    EXPECT_EQ(n, 0u);
    chain_->subStreamCount = 2;  // a slot left empty
    n = 99;
    EXPECT_EQ(ops().readStream(stream(), buffer, 4, &n), kStreamEnd);
    EXPECT_EQ(n, 0u);
    // Reading treats an empty slot as the end, but the length cannot be summed over it: the call
    // fails and still sets its result to zero.
    uint32_t length = 99;
    EXPECT_EQ(ops().getLength(stream(), &length), kMissingSubStream);
    EXPECT_EQ(length, 0u);
}

TEST_F(ChainTest, ABaseHidesTheStartFromLengthAndPositionButNotFromTheAbsolutePosition) {
    append(bytesFrom(0, 40));
    append(bytesFrom(100, 60));
    uint32_t length = 0, position = 0;
    ASSERT_EQ(ops().getLength(stream(), &length), kHostOk);
    EXPECT_EQ(length, 100u);
    // Byte 50 lies 10 bytes into the second file, as the first has 40, so the current index
    // becomes 1. Of the 100 bytes, 50 remain visible.
    ASSERT_EQ(setChainBase(chain_, 50), kHostOk);
    EXPECT_EQ(chain_->current, 1);
    ASSERT_EQ(ops().getLength(stream(), &length), kHostOk);
    EXPECT_EQ(length, 50u);
    ASSERT_EQ(ops().setPosition(stream(), 0), kHostOk);
    ASSERT_EQ(ops().getPosition(stream(), &position), kHostOk);
    EXPECT_EQ(position, 0u);
    ASSERT_EQ(chainAbsolutePosition(chain_, &position), kHostOk);
    EXPECT_EQ(position, 50u);
    uint8_t first = 0;
    uint32_t n = 0;
    ops().readStream(stream(), &first, 1, &n);
    EXPECT_EQ(first, 110);  // byte 10 of the second sub-stream

    // The chain is 100 bytes long, so 101 is refused and the former base stays in force.
    EXPECT_EQ(setChainBase(chain_, 101), kBeyondEnd);
    EXPECT_EQ(chain_->base, 50u);
    // A target at or past the end moves nothing.
    EXPECT_EQ(ops().setPosition(stream(), 50), kHostOk);
    ASSERT_EQ(chainAbsolutePosition(chain_, &position), kHostOk);
    EXPECT_EQ(position, 51u);
}

TEST_F(ChainTest, AttachReplacesTheLastSlotAndAFullChainRefusesMore) {
    SoundStream* first = newStream(bytesFrom(0, 4));
    SoundStream* second = newStream(bytesFrom(0, 4));
    // Attaching to a chain without slots opens the first one. The second attach leaves the count
    // at 1 and replaces the stream there, which is closed once and released.
    ASSERT_EQ(ops().attachStream(stream(), first), kHostOk);
    EXPECT_EQ(chain_->subStreamCount, 1);
    EXPECT_EQ(fake(first)->references, 2);
    ASSERT_EQ(ops().attachStream(stream(), second), kHostOk);
    EXPECT_EQ(fake(first)->references, 1);
    EXPECT_EQ(fake(first)->closes, 1);
    EXPECT_EQ(fake(second)->references, 2);

    for (int i = 1; i < kSubStreamSlots; ++i) append(bytesFrom(0, 2));
    EXPECT_EQ(chain_->subStreamCount, kSubStreamSlots);
    // This claims a slot beyond the last, as an append does before it attaches. The refusal must
    // also take the count back, and it may keep no reference to the stream, which TearDown checks.
    ++chain_->subStreamCount;
    EXPECT_EQ(ops().attachStream(stream(), newStream(bytesFrom(0, 2))), kChainFull);
    EXPECT_EQ(chain_->subStreamCount, kSubStreamSlots);
    // The null first argument and the name of no real file are enough here, because a full chain
    // has to be refused before either is needed.
    EXPECT_EQ(appendFileToChain(nullptr, "never opened", kFormatNameWave, chain_), kChainFull);
}

// Bytes are per sample, not bits, and neither factor may be zero, since their product divides the
// byte count. A stereo 16-bit record of 64000 bytes gets a blockAlign of 4 and 16000 blocks; both
// size pairs start out equal.
SoundInfo infoOf(uint32_t rate, int32_t channels, int32_t bytesPerSample, uint32_t bytes) {
    SoundInfo info{};
    info.sampleRate = rate;
    info.frameFactorA = channels;
    info.frameFactorB = bytesPerSample;
    info.blockAlign = uint32_t(channels * bytesPerSample);
    info.byteSize = info.byteSize2 = bytes;
    info.blockCount = info.blockCount2 = bytes / info.blockAlign;
    return info;
}

TEST_F(ChainTest, MarkersBecomeMillisecondsInOrderAndLaterFilesShiftByTheEarlierDurations) {
    SoundInfo first = infoOf(8000, 1, 2, 16000 * 3 / 2);  // 1.5 s
    // Markers arrive as frame numbers, before the format is known and here out of order. The
    // setSoundInfo call below turns them into times and sorts them: frame 8000 at 8000 Hz becomes
    // 1000 ms and moves behind frame 0.
    addMarker(8000, "one second");
    addMarker(0, "start");
    kSoundSinkOperations.setSoundInfo(reinterpret_cast<SoundSink*>(&sink_), &first);
    ASSERT_EQ(source_->cueCount, 2);
    EXPECT_EQ(source_->cues[0].time, 0u);
    EXPECT_EQ(source_->cues[1].time, 1000u);
    EXPECT_STREQ(source_->cues[1].label, "one second");
    append(std::vector<uint8_t>(first.byteSize), &first);

    // The next reading starts afresh, as readFileIntoChain clears the source.
    source_->cueCount = 0;
    source_->sampleRate = 0;
    // These 8000 bytes are 4000 frames, or 500 ms. The marker at frame 8000 lies past that and is
    // kept all the same: 1000 ms of its own plus the first file's 1500 give 2500.
    SoundInfo second = infoOf(8000, 1, 2, 8000);
    addMarker(8000, "second file");
    kSoundSinkOperations.setSoundInfo(reinterpret_cast<SoundSink*>(&sink_), &second);
    append(std::vector<uint8_t>(second.byteSize), &second);

    ASSERT_EQ(chain_->cueCount, 3);
    EXPECT_EQ(chain_->cues[2].time, 2500u);
    EXPECT_STREQ(chain_->cues[2].label, "second file");
    // The chain's record holds the sums; the source's own slots are not the chain's list.
    EXPECT_EQ(chain_->soundInfo, &first);
    // The first file's record serves as the chain's, so the second file's bytes and blocks are
    // added to it in place.
    EXPECT_EQ(first.byteSize, 24000u + 8000u);
    EXPECT_EQ(first.blockCount2, 12000u + 4000u);
    EXPECT_NE(chain_->cues, source_->cues);
}

TEST_F(ChainTest, The257thMarkerOfOneReadingIsRefusedAndTheFirst256Stay) {
    for (int i = 0; i < kCuesPerReading; ++i) {
        addMarker(uint32_t(i), "m");
        ASSERT_EQ(anchorStatus_, kHostOk);
    }
    addMarker(999, "one too many");
    EXPECT_EQ(anchorStatus_, kTooManyMarkers);
    EXPECT_EQ(source_->cueCount, kCuesPerReading);
    // No sound info was sent in this test, so the time field still holds the plain frame number.
    EXPECT_EQ(source_->cues[255].time, 255u);
}

TEST_F(ChainTest, ASeekMovesTheSizesAndHandsTheLaterMarkersRelativeToIt) {
    SoundInfo info = infoOf(8000, 2, 2, 32000 * 2);  // 2 s of 4-byte frames
    // The seek changes the chain's record in place, and that record is info itself, so the full
    // sizes are kept here for comparison.
    const SoundInfo original = info;
    addMarker(4000, "half");
    addMarker(12000, "one and a half");
    kSoundSinkOperations.setSoundInfo(reinterpret_cast<SoundSink*>(&sink_), &info);
    append(std::vector<uint8_t>(info.byteSize), &info);

    // 500 ms at 8000 Hz are 4000 frames of 4 bytes, hence a base of 16000. The markers stand at
    // 500 and 1500 ms; the one exactly at the seek point is kept and becomes 0, the other becomes
    // 1000.
    ASSERT_EQ(seekRawStream(chain_, 500), kHostOk);
    EXPECT_EQ(chain_->base, 16000u);
    EXPECT_EQ(info.byteSize, original.byteSize - 16000);
    EXPECT_EQ(info.blockCount, original.blockCount - 4000);
    ASSERT_EQ(chain_->relativeCueCount, 2);
    EXPECT_EQ(chain_->relativeCues[0].time, 0u);
    EXPECT_EQ(chain_->relativeCues[1].time, 1000u);
    EXPECT_EQ(chain_->relativeCues[2].time, 0u);  // the closing record

    // Going back to zero must bring back the full sizes and times, so a seek may not build on the
    // values that the one before it reduced.
    ASSERT_EQ(seekRawStream(chain_, 0), kHostOk);
    EXPECT_EQ(info.byteSize, original.byteSize);
    EXPECT_EQ(info.blockCount2, original.blockCount2);
    EXPECT_EQ(chain_->relativeCueCount, 2);
    EXPECT_EQ(chain_->relativeCues[0].time, 500u);

    // A time that lands inside a frame goes to the frame's start; past the end is refused.
    ASSERT_EQ(seekRawStream(chain_, 1), kHostOk);
    EXPECT_EQ(chain_->base % 4, 0u);
    // The stream lasts 2000 ms, so this is one millisecond beyond it.
    EXPECT_EQ(seekRawStream(chain_, 2001), kBeyondEnd);
}

TEST(SoundArithmetic, ZeroDivisorsGiveZeroMilliseconds) {
    // The record's own size of zero does not matter: the result comes from the byte count passed
    // in and the format, 16000 / (8000 * 1 * 2) = 1 second.
    SoundInfo info = infoOf(8000, 1, 2, 0);
    EXPECT_EQ(bytesToMilliseconds(16000, &info), 1000u);
    for (int field = 0; field < 3; ++field) {
        // A fresh copy for each round leaves just one divisor at zero, so each of the three is
        // tested by itself.
        SoundInfo zero = info;
        if (field == 0) zero.sampleRate = 0;
        if (field == 1) zero.frameFactorA = 0;
        if (field == 2) zero.frameFactorB = 0;
        EXPECT_EQ(bytesToMilliseconds(16000, &zero), 0u);
    }
    EXPECT_EQ(bytesToMilliseconds(16000, nullptr), 0u);
}

}  // namespace
}  // namespace tonlet
