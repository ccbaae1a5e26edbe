// The comparison of entry keys against the general, segment-by-segment form it replaced, on
// random pairs of entries: every segment type in both orders, both byte orders of each side,
// user types with and without their operations, texts that differ by case, accent or
// punctuation late in common prefixes, and damaged keys (cut short, lengths beyond their
// bytes, terminators missing). Each entry lies in a block of exactly its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "btree.h"
#include "key_codec.h"
#include "key_entry.h"
#include "key_rows.h"
#include "reference_key_compare.h"
#include "scratch_record_file.h"

namespace quor_test {
namespace {

using namespace tundril;

using Bytes = std::vector<uint8_t>;

// The type byte stays apart from the value so that KeyGenerator::variant can turn the order or
// change the value alone. makeEntry joins them again, type byte first.
struct Segment {
    uint8_t typeByte = 0;
    Bytes value;  // stored form behind the type byte
};

// Every random choice of a run is drawn from the one engine held here. A draw added, dropped or
// moved therefore changes all pairs that follow it, and a failure found under a seed no longer
// appears at the same pair number.
class KeyGenerator {
public:
    explicit KeyGenerator(uint32_t seed) : random_(seed) {}

    // n must not be 0, as it is the divisor. Callers that pass the size of something possibly
    // empty test for that first or add 1.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }
    bool chance(uint32_t oneIn) { return below(oneIn) == 0; }

    // Joins 0 to 8 pieces of at most two bytes, so a text has at most 16 bytes and its length fits
    // a one-byte count. The small stock of pieces makes near matches frequent. No byte is 0, since
    // a zero ends the text types.
    std::string text() {
        static const char* const kPieces[] = {
            "a",    "A",    "b",    "B",    "e",    "E", "\xE9", "\xC9", "\xE8", "\xE6",
            "\xC6", "ae",   "s",    "\xDF", "ss",   "-", "'",    "\xAD", "\x01", "\x96",
            " ",    "1",    "\xB9", "\xB2", ".",    "z", "Z",    "\x9C", "o",    "\x8A",
            "th",   "\xFE", "\xAA", "\xA0", "\x7F", "n", "\xF1", "\x97", "0",    "9"};
        constexpr uint32_t kCount = sizeof kPieces / sizeof kPieces[0];
        std::string out;
        const uint32_t pieces = below(9);
        for (uint32_t i = 0; i < pieces; ++i) {
            if (chance(6)) {
                out += static_cast<char>(1 + below(255));
            } else {
                out += kPieces[below(kCount)];
            }
        }
        return out;
    }

    // A text like b but changed in one place: a byte replaced, inserted or removed, or its case
    // turned; or b with more behind it.
    std::string variant(const std::string& b) {
        std::string out = b;
        // Cases 0 and 2 leave an empty text alone, because below(0) would divide by zero. Case 1
        // draws from size + 1 places, so a byte can also be put behind the last one. The default
        // returns b unchanged.
        switch (below(6)) {
            case 0:
                if (!out.empty()) out[below(static_cast<uint32_t>(out.size()))] = pick();
                break;
            case 1:
                out.insert(out.begin() + below(static_cast<uint32_t>(out.size()) + 1), pick());
                break;
            case 2:
                if (!out.empty()) out.erase(out.begin() + below(static_cast<uint32_t>(out.size())));
                break;
            case 3:
                for (char& c : out) {
                    // Turning bit 0x20 makes 'a' (0x61) into 'A' (0x41), but it makes a space
                    // (0x20) into 0. That would end the text early, so the next line puts an 'x'
                    // there.
                    if (chance(2)) c = static_cast<char>(c ^ 0x20);
                    if (c == 0) c = 'x';
                }
                break;
            case 4:
                out += text();
                break;
            default:
                break;
        }
        return out;
    }

    Segment segment() {
        Segment s;
        // Types 1 to 15 are equally likely at first. The two rarer draws below then override this
        // one, and the last of them, giving 0 or 16 to 115, can also replace the high sentinel.
        FieldType type = static_cast<FieldType>(1 + below(15));
        if (chance(40)) type = kTypeHighSentinel;
        if (chance(60)) type = static_cast<FieldType>(below(2) == 0 ? 0 : 16 + below(100));
        s.typeByte = static_cast<uint8_t>(type | (chance(4) ? kDescendingBit : 0));
        s.value = value(type);
        return s;
    }

    // Builds the stored form that belongs to the type. The type comes without its order bit, so
    // ascending and descending segments hold the same bytes.
    Bytes value(FieldType type) {
        Bytes v;
        switch (type) {
            case kTypeText:
            case kTypeTextNoCase: {
                const std::string t = text();
                v.assign(t.begin(), t.end());
                v.push_back(0);
                break;
            }
            case kTypeCountedText:
            case kTypeShortBytes: {
                // Raw bytes may contain zeros, which a counted value can hold because its end
                // comes from the count and not from a terminator.
                const std::string t = chance(5) ? rawBytes() : text();
                v.push_back(static_cast<uint8_t>(t.size()));
                v.insert(v.end(), t.begin(), t.end());
                break;
            }
            case kTypeMedia: {
                const std::string t = rawBytes();
                const uint32_t n = static_cast<uint32_t>(t.size());
                // The count takes four bytes, highest first: 5 bytes of data give 0, 0, 0, 5.
                v = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                     static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
                v.insert(v.end(), t.begin(), t.end());
                break;
            }
            case kTypeUser: {
                const std::string t = rawBytes();
                v.push_back(static_cast<uint8_t>(t.size()));
                v.insert(v.end(), t.begin(), t.end());
                break;
            }
            case kTypeHighSentinel:
                break;
            default: {
                int width = fixedValueSize(type);
                // A type for which fixedValueSize gives 0 gets 0 to 3 bytes of no particular form.
                if (width == 0) width = static_cast<int>(below(4));
                for (int i = 0; i < width; ++i) v.push_back(number());
                break;
            }
        }
        return v;
    }

    // A segment like b: the same, or its value changed a little (numbers by one byte, texts
    // in one place), or its order or type changed, or a new one.
    Segment variant(const Segment& b) {
        Segment s = b;
        const FieldType type = b.typeByte & kKeyTypeMask;
        // Three of the eight cases keep the segment as it is, so that many pairs agree here and
        // the comparison has to go on to later segments.
        switch (below(8)) {
            case 0:
            case 1:
            case 2:
                break;
            case 3:
                if (type == kTypeText || type == kTypeTextNoCase) {
                    // The terminator is taken off before the change and put back after it, so the
                    // text stays well formed. This relies on the value ending in its zero, as
                    // value() leaves it.
                    const std::string t = variant(std::string(b.value.begin(), b.value.end() - 1));
                    s.value.assign(t.begin(), t.end());
                    s.value.push_back(0);
                } else if (!s.value.empty()) {
                    // Any byte of a fixed-size value may change, but otherwise the last one does,
                    // which spares the count as long as data follows it. An empty counted text is
                    // just the count 0, so it becomes 1 or 255 and claims bytes that are not
                    // there.
                    const size_t at = fixedValueSize(type) != 0
                                          ? below(static_cast<uint32_t>(s.value.size()))
                                          : s.value.size() - 1;
                    // Adding 0xFF subtracts one, as the cast keeps the low eight bits: 0x80
                    // becomes 0x7F, and 0x00 wraps to 0xFF.
                    s.value[at] = static_cast<uint8_t>(s.value[at] + (chance(2) ? 1 : 0xFF));
                }
                break;
            case 4:
                s.typeByte ^= kDescendingBit;
                break;
            case 5:
                // The type byte keeps its order bit, and only the value is drawn anew.
                s.value = value(type);
                break;
            case 6:
                s = segment();
                break;
            default:
                // The value bytes stay as they were, though they were made for the former type.
                if (type >= kTypeShort && type <= kTypeULong) s.typeByte ^= 0x07;  // a neighbour
                break;
        }
        return s;
    }

    // Half of the draws come from the edges of the range. 0x7FFFFFFF and 0x80000000 lie side by
    // side as unsigned numbers, but a signed comparison would order them the other way round.
    uint32_t recordNumber() {
        static const uint32_t kSpecial[] = {0,           1,           2,          0x7FFFFFFFu,
                                            0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
        if (chance(2)) return kSpecial[below(7)];
        return static_cast<uint32_t>(random_());
    }

private:
    // The range is 1 to 255, because a zero put into a text would end it.
    char pick() { return static_cast<char>(1 + below(255)); }

    uint8_t number() {
        // Bytes at the edges, such as 0x7F and 0x80 on either side of the top bit, make signs,
        // carries and extreme values more frequent than even draws would.
        static const uint8_t kBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x3F, 0xC0, 0x7F, 0xF0};
        if (chance(2)) return kBytes[below(sizeof kBytes)];
        return static_cast<uint8_t>(random_());
    }

    // Gives 0 to 5 bytes, zeros among them, so it suits counted values and not terminated texts.
    std::string rawBytes() {
        std::string out(below(6), ' ');
        for (char& c : out) c = static_cast<char>(chance(4) ? 0 : random_());
        return out;
    }

    std::mt19937 random_;
};

// An entry in a block of exactly its bytes, so that a read past them is caught.
struct Entry {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    // The whole block in hex, header included, for the failure message.
    std::string text;
};

// Flags: mostly a leaf entry with a key; sometimes absent (0), keyless, or a piece.
uint8_t entryFlags(KeyGenerator& g) {
    // Each draw is made only when those before it missed, so about 89 entries in 100 reach the
    // plain keyed leaf at the end.
    if (g.chance(30)) return 0;
    if (g.chance(30)) return kEntryKey | kEntryLeaf;
    if (g.chance(40)) return kEntryContinued;
    if (g.chance(40)) return kEntryHasKey;
    return kEntryKey | kEntryHasKey | kEntryLeaf;
}

// Lays the key out as length, segments and end byte, damages it at times, and only then fills in
// the length and copies the key behind the entry header.
Entry makeEntry(KeyGenerator& g, const std::vector<Segment>& segments, uint8_t flags,
                uint32_t recordNumber) {
    // Two bytes are held for the length, which counts them too: one segment with a two-byte value
    // gives 2 + 3 + 1 = 6.
    Bytes key = {0, 0};
    for (const Segment& s : segments) {
        key.push_back(s.typeByte);
        key.insert(key.end(), s.value.begin(), s.value.end());
    }
    if (!g.chance(25)) key.push_back(kTypeEnd);
    // Damage: a key cut short, or one whose length runs beyond what it holds.
    if (g.chance(10) && key.size() > 3)
        key.resize(2 + g.below(static_cast<uint32_t>(key.size()) - 1));
    // Up to three copies of one random byte follow the key. The length is taken afterwards and so
    // covers them.
    if (g.chance(20)) key.resize(key.size() + g.below(4), static_cast<uint8_t>(g.below(256)));
    int length = static_cast<int>(key.size());
    // A length of 0 to 3 replaces the true one, and 0 and 1 are even less than the length field
    // itself.
    if (g.chance(40)) length = static_cast<int>(g.below(4));
    if (length > 0xFFFF) length = 0xFFFF;
    key[0] = static_cast<uint8_t>(length >> 8);
    key[1] = static_cast<uint8_t>(length);

    // The length field is read whatever it says; the bytes it claims are all the block holds.
    const bool keyed = (flags & kEntryKey) && (flags & kEntryHasKey);
    // An entry without a key gets the packed header alone. A keyed one gets at least that much, so
    // the length field can be read even when it says 0.
    const size_t keyBytes =
        keyed ? std::max<size_t>(kPackedKeyHeader, static_cast<size_t>(length)) : kPackedKeyHeader;
    Entry e;
    e.size = kEntryHeaderBytes + keyBytes;
    e.bytes = std::make_unique<uint8_t[]>(e.size);
    std::memset(e.bytes.get(), 0, e.size);
    e.bytes[0] = flags;
    setEntryRecordNumber(e.bytes.get(), recordNumber);
    // Either side can be the shorter: the key outgrows the block when its length was lowered or
    // the entry is keyless, and bytes it does not reach stay zero.
    std::memcpy(e.bytes.get() + kEntryHeaderBytes, key.data(), std::min(key.size(), keyBytes));
    // Room for two digits, the space and the terminator.
    char hex[4];
    for (size_t i = 0; i < e.size; ++i) {
        std::snprintf(hex, sizeof hex, "%02x ", e.bytes[i]);
        e.text += hex;
    }
    return e;
}

void installUserType(EngineContext* context, bool installed) {
    if (installed) {
        installCountedUserType(context);
    } else {
        // The context is shared by all pairs of a test, so the operations set for an earlier pair
        // have to be cleared.
        context->userKeyType = {};
    }
}

TEST(KeyCompareEquivalence, RandomEntryPairsAnswerAsTheGeneralComparison) {
    ScratchContext scratch(2);
    EngineContext* context = scratch.get();
    const uint32_t seeds[] = {20261226u, 7u, 1999u};
    for (uint32_t seed : seeds) {
        KeyGenerator g(seed);
        int equalKeys = 0;  // pairs that reach the record numbers past at least one segment
        int failures = 0;
        for (int i = 0; i < 60000 && failures < 10; ++i) {
            const bool userInstalled = !g.chance(4);
            installUserType(context, userInstalled);
            // Each side draws its own byte order, so the two differ in some pairs.
            context->swapCompareFirst = g.chance(8) ? 0 : 1;
            context->swapCompareSecond = g.chance(8) ? 0 : 1;

            std::vector<Segment> first;
            const uint32_t count = g.below(4);
            for (uint32_t k = 0; k < count; ++k) first.push_back(g.segment());
            std::vector<Segment> second;
            // One pair in five has unrelated keys. The others derive the second key from the
            // first, segment by segment, which gives the long common prefixes that independent
            // draws would rarely produce.
            if (g.chance(5)) {
                const uint32_t other = g.below(4);
                for (uint32_t k = 0; k < other; ++k) second.push_back(g.segment());
            } else {
                for (const Segment& s : first) second.push_back(g.variant(s));
                // Dropping the last segment and adding a new one are separate draws, so the second
                // key can be shorter, longer, or the same length with another last segment.
                if (g.chance(6) && !second.empty()) second.pop_back();
                if (g.chance(6)) second.push_back(g.segment());
            }
            const uint32_t recordA = g.recordNumber();
            // At least a third of the pairs share a record number, so that full equality is
            // reached as well.
            const uint32_t recordB = g.chance(3) ? recordA : g.recordNumber();
            const Entry a = makeEntry(g, first, entryFlags(g), recordA);
            const Entry b = makeEntry(g, second, entryFlags(g), recordB);

            // Both ties start from the same value, so a comparison that leaves its tie unset
            // differs from one that sets it to another value.
            uint16_t expectedTie = 77;
            uint16_t gotTie = 77;
            const uint16_t expected =
                referenceCompareEntryKey(a.bytes.get(), b.bytes.get(), &expectedTie, context);
            const uint16_t got = compareEntryKey(a.bytes.get(), b.bytes.get(), &gotTie, context);
            // An empty key has length 3, its two length bytes and the end byte, so only a longer
            // one counts here.
            if (expected == kCompareEqual && entryKeyLength(a.bytes.get()) > 3) ++equalKeys;
            if (got != expected || gotTie != expectedTie) {
                ++failures;
                ADD_FAILURE() << "seed " << seed << ", pair " << i << ", swaps "
                              << int{context->swapCompareFirst} << int{context->swapCompareSecond}
                              << (userInstalled ? ", user type" : "") << ": [" << a.text << "] vs ["
                              << b.text << "]: expected " << expected << " tie " << expectedTie
                              << ", got " << got << " tie " << gotTie;
            }
        }
        // Guards the generator: if nearly all pairs differed early, the test could pass without
        // trying the later steps. A run stopped by ten failures may fall short here too.
        EXPECT_GT(equalKeys, 1000) << "seed " << seed;
    }
}

// Segments one against one, each bounded by a limit that may cut it.
TEST(KeyCompareEquivalence, RandomSegmentPairsAnswerAsTheGeneralComparison) {
    ScratchContext scratch(2);
    EngineContext* context = scratch.get();
    constexpr uint32_t kSeed = 20261229u;
    KeyGenerator g(kSeed);
    int failures = 0;
    for (int i = 0; i < 60000 && failures < 10; ++i) {
        const bool userInstalled = !g.chance(4);
        installUserType(context, userInstalled);
        const Segment s = g.segment();
        const Segment t = g.variant(s);
        Bytes x = {s.typeByte};
        x.insert(x.end(), s.value.begin(), s.value.end());
        Bytes y = {t.typeByte};
        y.insert(y.end(), t.value.begin(), t.value.end());
        // One segment in eight gets a limit from 0 to its full size, which can cut it inside its
        // count, its data or before its terminator.
        const size_t xLimit = g.chance(8) ? g.below(static_cast<uint32_t>(x.size()) + 1) : x.size();
        const size_t yLimit = g.chance(8) ? g.below(static_cast<uint32_t>(y.size()) + 1) : y.size();
        // The extra byte leaves room for the type byte when the limit is 0. Otherwise it stays
        // zero, as make_unique clears the block.
        auto xs = std::make_unique<uint8_t[]>(xLimit + 1);
        auto ys = std::make_unique<uint8_t[]>(yLimit + 1);
        std::memcpy(xs.get(), x.data(), xLimit);
        std::memcpy(ys.get(), y.data(), yLimit);
        const uint8_t swapA = g.chance(8) ? 0 : 1;
        const uint8_t swapB = g.chance(8) ? 0 : 1;
        // The types come from the uncut segments, so they are right even when the limit is 0.
        const FieldType typeA = x[0] & kKeyTypeMask;
        const FieldType typeB = y[0] & kKeyTypeMask;
        // With a limit of 0 nothing was copied, so the type byte is set by hand. It then lies at
        // the limit, outside the bounds passed on.
        if (xLimit == 0) xs[0] = x[0];
        if (yLimit == 0) ys[0] = y[0];
        const int16_t expected =
            referenceCompareSegment(xs.get(), xs.get() + xLimit, typeA, ys.get(), ys.get() + yLimit,
                                    typeB, swapA, swapB, context);
        // Takes the same pointers, limits and swaps as the reference. The swaps are passed as
        // arguments here, while the entry test sets them in the context.
        const int16_t got = compareSegment(xs.get(), xs.get() + xLimit, typeA, ys.get(),
                                           ys.get() + yLimit, typeB, swapA, swapB, context);
        if (got != expected) {
            ++failures;
            ADD_FAILURE() << "seed " << kSeed << ", pair " << i << ": type bytes " << int{x[0]}
                          << " / " << int{y[0]} << ", limits " << xLimit << " / " << yLimit
                          << ": expected " << expected << ", got " << got;
        }
    }
}

}  // namespace
}  // namespace quor_test
