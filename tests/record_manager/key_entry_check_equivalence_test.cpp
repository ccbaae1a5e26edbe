// The node entry check against the way it was before its walk was specialized by node shape:
// on sound nodes of every shape and on many damaged variants of them, both must answer the same
// code and leave the same entry table. Each failure names the seed and case that made it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "btree_fixture.h"
#include "btree_support.h"
#include "byte_order.h"
#include "engine_context_layout.h"
#include "key_entry.h"
#include "key_rows.h"
#include "node_entry_table.h"
#include "record_file.h"
#include "reference_entry_check.h"

namespace quor_test {
namespace {

using namespace tundril;

// A node's data area as the check sees it: its bytes, its header's count and its shape.
struct NodeImage {
    Bytes bytes;
    // Kept apart from offsets.size(), since damage can change the count while the bytes and
    // offsets stay; it may even go below zero.
    int32_t count = 0;
    NodeShape shape;
    std::vector<int32_t> offsets;  // where each entry of the sound node begins
};

// Builds the random nodes and their damage. Every choice draws from one generator, so a seed gives
// the same cases again on the same standard library only while the order of draws is unchanged;
// adding or moving a single pick changes every case after it.
class Maker {
public:
    explicit Maker(uint32_t seed) : random_(seed) {}

    // Both ends are included, so a pick of an array index ends at size - 1, and low must not be
    // above high.
    int32_t pick(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random_);
    }
    // pick gives 0 to 99, so chance(30) is true for 0 to 29, and chance(0) would never be true.
    bool chance(int32_t percent) { return pick(0, 99) < percent; }
    uint8_t byte() { return static_cast<uint8_t>(pick(0, 255)); }

    // A packed key of random segments of every stored type, at most `room` bytes (>= 3).
    Bytes key(int32_t room) {
        // The first two bytes are kept for the key's length, which is known only once the segments
        // are in.
        Bytes k = {0, 0};
        const int32_t segments = pick(0, 4);
        for (int32_t s = 0; s < segments; ++s) {
            Bytes segment = randomSegment();
            // The + 1 keeps space for the end byte. With room 3 even a one-byte segment is too
            // much (2 + 1 + 1 = 4), so the key closes with no segments. The first segment that
            // does not fit ends the key; no smaller one is tried.
            if (static_cast<int32_t>(k.size() + segment.size()) + 1 > room) break;
            k.insert(k.end(), segment.begin(), segment.end());
        }
        k.push_back(kTypeEnd);
        // The stored length covers its own two bytes and the end byte, so a key with no segments
        // stores 3.
        putUShort(k.data(), static_cast<uint16_t>(k.size()), 1);
        return k;
    }

    // Makes the type byte, descending in about 30 of 100 draws, and then the value in the layout
    // that belongs to the type: ended by a zero, led by a length, of fixed size, or absent.
    Bytes randomSegment() {
        static constexpr FieldType kTypes[] = {
            kTypeByte,  kTypeShort,      kTypeUShort,      kTypeLong,
            kTypeULong, kTypeFloat,      kTypeDouble,      kTypeRaw8,
            kTypeText,  kTypeTextNoCase, kTypeCountedText, kTypeShortBytes,
            kTypeMedia, kTypeDate,       kTypeUser,        kTypeHighSentinel};
        const FieldType type = kTypes[pick(0, 15)];
        Bytes s = {static_cast<uint8_t>(type | (chance(30) ? kDescendingBit : 0))};
        auto someBytes = [&](int32_t n, bool noZero) {
            for (int32_t i = 0; i < n; ++i) {
                uint8_t b = byte();
                // A zero closes a text value, so one in the middle would end the segment early and
                // leave the remaining bytes to be read as further segments. The sound node would
                // then not be sound.
                if (noZero && b == 0) b = 'x';
                s.push_back(b);
            }
        };
        switch (type) {
            case kTypeText:
            case kTypeTextNoCase:
                someBytes(pick(0, 30), true);
                s.push_back(0);
                break;
            case kTypeCountedText:
            case kTypeShortBytes:
            case kTypeUser: {
                const int32_t n = pick(0, 30);
                // One length byte that counts only the value bytes after it, not itself or the
                // type byte.
                s.push_back(static_cast<uint8_t>(n));
                someBytes(n, false);
                break;
            }
            case kTypeMedia: {
                const int32_t n = pick(0, 20);
                // Makes space for the type byte and a four-byte length; the value bytes are then
                // added from offset 5.
                s.resize(5);
                putULong(s.data() + 1, static_cast<uint32_t>(n), 1);
                someBytes(n, false);
                break;
            }
            // The type byte stands alone, with no value after it.
            case kTypeHighSentinel:
                break;
            default:
                // Any bit pattern will do for these types, so the bytes are left fully random,
                // zeros included.
                someBytes(fixedValueSize(type), false);
        }
        return s;
    }

    // A leaf entry with a key (or none) and dataLength data bytes.
    Bytes leafEntry(bool withKey, int32_t dataLength) {
        // Built in a buffer larger than any finished entry needs and cut to size at the end. The
        // key has to be in its place behind the header before buildEntryAroundKey is called,
        // because only its length is passed; length 0 means no key.
        Bytes e(kMaxEntryBytes + 8, 0);
        int32_t keyLength = 0;
        if (withKey) {
            const Bytes k = key(257);
            std::memcpy(e.data() + kEntryHeaderBytes, k.data(), k.size());
            keyLength = static_cast<int32_t>(k.size());
        }
        Bytes data(static_cast<size_t>(dataLength));
        for (uint8_t& b : data) b = byte();
        buildEntryAroundKey(e.data(), keyLength, static_cast<uint32_t>(pick(0, 1 << 30)),
                            data.data(), dataLength);
        // Only the built entry's flags tell whether the data went to overflow, so this must follow
        // the build. The number is random and belongs to no record made here.
        if (e[0] & kEntryOverflow) setOverflowNumber(e.data(), static_cast<uint32_t>(pick(1, 999)));
        e.resize(entryLength(e.data()));
        return e;
    }

    // Draws 0 to 5 each take one of the six special ranges and the other four draws fall to the
    // default, so about 40 in 100 lengths are short and the node still gets a good many entries.
    int32_t dataLength() {
        switch (pick(0, 9)) {
            case 0:
                return 0;
            case 1:
                return pick(1, 20);
            case 2:
                return pick(250, 260);
            case 3:
                return pick(990, 1010);
            case 4:
                return pick(1990, 2000);
            case 5:
                return pick(1, 3000);
            default:
                return pick(1, 120);
        }
    }

    // A leaf of whole entries, perhaps opened by a piece and cut entries followed by their pieces.
    NodeImage leaf(bool withKeys, bool withData) {
        NodeImage node;
        // A leaf is level 0. The overflow limit is far above the 3000 data bytes that dataLength
        // can ask for, so a sound leaf is not refused for it; damage may lower it later.
        node.shape = NodeShape{0, chance(50), int64_t{1} << 30};
        // Now and then more entries than a node's data area holds, past what the table notes.
        const int32_t target = chance(15) ? pick(990, 1400) : pick(0, 998);
        // A piece stands either at the very start, continuing an entry from an earlier leaf, or
        // directly behind the entry it was cut from; it is put nowhere else.
        if (withData && chance(30)) addPiece(&node, pick(0, 200), chance(40));
        // The target is where adding stops, not a cap: the last entry may run past it. A target of
        // 0 leaves a leaf with no entries, or with just the opening piece.
        while (static_cast<int32_t>(node.bytes.size()) < target) {
            // Even a leaf with keys gets about 3 in 100 entries without one, so both entry forms
            // meet in the same node.
            Bytes e = leafEntry(withKeys && !chance(3), withData ? dataLength() : 0);
            const int32_t length = static_cast<int32_t>(e.size());
            // The number of bytes before the data begins. A cut must not fall before this point,
            // and the test below also makes sure that the range for room is not empty.
            const int32_t dataStart = static_cast<int32_t>(entryDataStart(e.data()) - e.data());
            if (withData && (e[0] & kEntryData) && chance(25) &&
                length - dataStart >= kMinSplitBytes) {
                // Cut it: the first piece here, its rest as the next piece here or in the next
                // leaf.
                const int32_t room = pick(dataStart, length - kMinSplitBytes);
                // A refusal here is no error: the entry falls through and is added whole.
                if (canSplitEntry(e.data(), length, room)) {
                    uint8_t header[kPieceHeaderBytes];
                    splitEntry(e.data(), e.data() + room, header);
                    Bytes piece(header, header + kPieceHeaderBytes);
                    piece.insert(piece.end(), e.begin() + room, e.end());
                    // Shortened only after the piece has copied the tail, which is lost here.
                    e.resize(static_cast<size_t>(room));
                    append(&node, e);
                    if (chance(70)) {
                        append(&node, piece);
                    } else {
                        break;  // the piece opens the next leaf
                    }
                    // The cut entry is already added, so the append for whole entries must be
                    // skipped.
                    continue;
                }
            }
            append(&node, e);
        }
        return node;
    }

    // Adds a piece whose entry began in some earlier node, with random flags for a key and a long
    // length. With overflow, four more bytes follow the data bytes: dataBytes 200 gives the piece
    // header plus 204.
    void addPiece(NodeImage* node, int32_t dataBytes, bool overflow) {
        const uint8_t flags = static_cast<uint8_t>(
            kEntryContinued | kEntryLeaf | kEntryData | (chance(50) ? kEntryHasKey : 0) |
            (overflow ? kEntryOverflow : 0) | (chance(50) ? kEntryLongLength : 0));
        const int32_t length = kPieceHeaderBytes + dataBytes + (overflow ? 4 : 0);
        Bytes piece(static_cast<size_t>(length));
        // The whole piece is filled first and the header written over its start afterwards; the
        // other order would destroy the header.
        for (uint8_t& b : piece) b = byte();
        putPieceHeader(piece.data(), static_cast<uint16_t>(length), flags);
        append(node, piece);
    }

    // An internal node of separators with keys (or without), counted or not.
    NodeImage internal(bool withKeys, bool counted) {
        NodeImage node;
        // Any level above 0 makes the node internal. Whether it is counted decides if its entries
        // end in four bytes or eight.
        node.shape = NodeShape{static_cast<int16_t>(pick(1, 4)), counted, int64_t{1} << 30};
        // Now and then more entries than a node's data area holds, past what the table notes.
        const int32_t target = chance(15) ? pick(990, 1400) : pick(0, 998);
        while (static_cast<int32_t>(node.bytes.size()) < target) {
            Bytes e(kEntryHeaderBytes);
            uint8_t flags = kEntryKey;
            if (withKeys && !chance(3)) {
                // At least 3, the smallest size a key can have, and at most 60, so that many
                // separators fit in one node.
                const Bytes k = key(pick(3, 60));
                e.insert(e.end(), k.begin(), k.end());
                flags |= kEntryHasKey;
            }
            // The tail is four bytes for the child and four more for the count in a counted node.
            // It is added before the header is written so that the stored length includes it.
            e.resize(e.size() + 4 + (counted ? 4 : 0));
            putEntryHeader(e.data(), static_cast<uint16_t>(e.size()),
                           static_cast<uint32_t>(pick(0, 1 << 30)), flags);
            // The setters get only the entry's address, so the key and header have to be in place
            // by now. The child number is random; no node is read through it.
            setEntryChild(e.data(), static_cast<uint32_t>(pick(0, 5000)));
            // A zero count is drawn on purpose now and then, as an edge that a sound node may
            // hold.
            if (counted) setEntryChildCount(e.data(), chance(5) ? 0 : pick(0, 1 << 20));
            append(&node, e);
        }
        return node;
    }

    // Besides 0 and a huge limit, the choices are 998 with its neighbour 997, and its multiples
    // 1996 and 2994, so that data lengths fall on both sides of the limit.
    int64_t pickOverflowLimit() {
        static constexpr int64_t kLimits[] = {0, 997, 998, 1996, 998 * 3, int64_t{1} << 40};
        return kLimits[pick(0, 5)];
    }

    // The offset is taken before the bytes go in. Adding entries only through here keeps offsets
    // and count in step for a sound node.
    static void append(NodeImage* node, const Bytes& e) {
        node->offsets.push_back(static_cast<int32_t>(node->bytes.size()));
        node->bytes.insert(node->bytes.end(), e.begin(), e.end());
        ++node->count;
    }

    // One to three changes of the kinds damage and stray headers make.
    void damage(NodeImage* node, bool* userKeys) {
        static constexpr uint8_t kTelling[] = {0x00,       0x01,      0x02,
                                               0x03,       0x07,      0x09,
                                               0x0A,       0x0B,      0x0F,
                                               0x10,       0x11,      0x19,
                                               0x1A,       0x1E,      0x3A,
                                               0x41,       0x51,      0x59,
                                               0x5B,       0x5D,      0x5F,
                                               0x7E,       0x7F,      0x80,
                                               0x8E,       0x99,      0x9D,
                                               0xD9,       0xDB,      0xDD,
                                               0xFF,       kTypeText, kTypeCountedText,
                                               kTypeMedia, kTypeUser, 0x8F};
        constexpr int32_t kTellingCount = static_cast<int32_t>(sizeof kTelling);
        const int32_t changes = pick(1, 3);
        for (int32_t c = 0; c < changes; ++c) {
            Bytes& b = node->bytes;
            // Read again for each change, because an earlier one may have cut or lengthened the
            // bytes. The offsets are still those of the sound node, so the chosen entry may now
            // lie past the end.
            const int32_t size = static_cast<int32_t>(b.size());
            const int32_t entry = node->offsets.empty()
                                      ? 0
                                      : node->offsets[static_cast<size_t>(
                                            pick(0, int32_t(node->offsets.size()) - 1))];
            // Answers null outside the bytes, and the caller then drops the change. A damaged
            // variant can therefore still equal the sound node.
            auto at = [&](int32_t offset) -> uint8_t* {
                return offset >= 0 && offset < size ? &b[static_cast<size_t>(offset)] : nullptr;
            };
            // Changes a two-byte field in place, or nothing if it does not fit whole. The sum
            // wraps at 16 bits: 3 with a delta of -5 becomes 65534, a very large length.
            auto addTo16 = [&](int32_t offset, int32_t delta) {
                if (offset + 1 >= size) return;
                putUShort(
                    &b[static_cast<size_t>(offset)],
                    static_cast<uint16_t>(getUShort(&b[static_cast<size_t>(offset)], 1) + delta),
                    1);
            };
            switch (pick(0, 13)) {
                case 0:
                    // An empty node has no byte to pick, so -1 is passed to get null instead of
                    // asking pick for an empty range.
                    if (uint8_t* p = at(size > 0 ? pick(0, size - 1) : -1))
                        *p ^= static_cast<uint8_t>(1 << pick(0, 7));
                    break;
                case 1:
                    if (uint8_t* p = at(size > 0 ? pick(0, size - 1) : -1))
                        *p = kTelling[pick(0, kTellingCount - 1)];
                    break;
                case 2:  // an entry's flags
                    if (uint8_t* p = at(entry)) {
                        *p = chance(50) ? kTelling[pick(0, kTellingCount - 1)]
                                        : static_cast<uint8_t>(*p ^ (1 << pick(0, 7)));
                    }
                    break;
                case 3:  // an entry's length
                    // Mostly a small error, which sets the next entry's start off by a few bytes
                    // and leaves the length believable; the rest are errors far too large to be
                    // missed.
                    addTo16(entry + 1, chance(80) ? pick(-5, 5) : pick(-2000, 2000));
                    break;
                case 4:  // a key's length, or a data length where there is no key
                    addTo16(entry + 7, pick(-4, 4));
                    break;
                case 5:  // a byte inside the key: a segment's type or its size
                    // Offset 9 lies just past the key's two length bytes at 7 and 8, so the
                    // nearest byte picked is the first segment's type.
                    if (uint8_t* p = at(entry + pick(9, 20))) {
                        *p = chance(50) ? kTelling[pick(0, kTellingCount - 1)] : byte();
                    }
                    break;
                case 6:  // the data length behind a key
                    if (entry + 8 < size) {
                        const int32_t k = (b[static_cast<size_t>(entry)] & kEntryHasKey)
                                              ? getUShort(&b[static_cast<size_t>(entry + 7)], 1)
                                              : 0;
                        // The key's length includes its own two bytes, so adding it gives the
                        // first byte behind the key: a key of length 3 puts the field at entry +
                        // 10. Without a key, k is 0 and the field is at entry + 7.
                        const int32_t field = entry + 7 + k;
                        if (chance(50)) {
                            addTo16(field, pick(-3, 3));
                        } else {
                            addTo16(field + 2, pick(-3, 3));
                        }
                    }
                    break;
                case 7:  // used bytes cut short
                    // At least one byte goes and perhaps all of them, while count still promises
                    // the entries that were lost.
                    if (size > 0) b.resize(static_cast<size_t>(pick(0, size - 1)));
                    break;
                case 8:  // bytes added past the entries
                    // The count is not raised, so the entries it covers end before the used bytes
                    // do.
                    for (int32_t i = pick(1, 20); i > 0; --i)
                        b.push_back(chance(50) ? byte() : kTelling[pick(0, kTellingCount - 1)]);
                    break;
                case 9:
                    node->count += chance(50) ? pick(-2, 2) : pick(-1, 400);
                    break;
                case 10: {
                    static constexpr int16_t kLevels[] = {0, 1, 2, -1, -2, 7};
                    // The bytes stay as they were, so a leaf's entries may be offered as those of
                    // an internal node or the reverse, and negative levels come up too.
                    node->shape.level = kLevels[pick(0, 5)];
                    break;
                }
                case 11:
                    node->shape.counted = !node->shape.counted;
                    break;
                case 12:
                    // This case also turns the user key type over. The flag is only handed back
                    // here; compareVariants puts it into the context.
                    node->shape.maxOverflowBytes = pickOverflowLimit();
                    *userKeys = !*userKeys;
                    break;
                default:  // the count closing an internal entry goes negative
                    if (uint8_t* p = at(entry + 1)) {
                        const int32_t end = entry + getUShort(p, 1);
                        if (end - 4 >= 0 && end <= size) b[static_cast<size_t>(end - 4)] |= 0x80;
                    }
                    break;
            }
        }
    }

private:
    std::mt19937 random_;
};

struct Outcome {
    StatusCode status = kOk;
    NodeEntryTable table;
};

// Runs one check on a copy of exactly the node's used bytes, so that a read past them is seen
// by the sanitizers; the table starts filled with fill, as a slot's reused table would be.
template <typename Check>
Outcome run(Check check, const NodeImage& node, EngineContext* context, bool withTable,
            uint8_t fill) {
    const size_t used = node.bytes.size();
    std::unique_ptr<uint8_t[]> data(new uint8_t[used == 0 ? 1 : used]);
    if (used > 0) std::memcpy(data.get(), node.bytes.data(), used);
    Outcome outcome;
    // Both checks of a pair get the same fill, so parts of the table that neither writes compare
    // equal, padding included, and a part written by only one of them shows up unless it happens
    // to equal the fill. This needs the table to stay a plain struct.
    std::memset(&outcome.table, fill, sizeof outcome.table);
    outcome.status = check(data.get(), static_cast<int32_t>(used), node.count, node.shape, context,
                           withTable ? &outcome.table : nullptr);
    // A refused node's table is left just as the check dropped it and is still compared in that
    // state.
    if (withTable && outcome.status == kOk) {
        finishEntryTable(&outcome.table, static_cast<uint16_t>(node.count),
                         static_cast<int32_t>(used));
    }
    return outcome;
}

// How often the reference gave each of three answers. Other codes are not counted, so the sum may
// be below the number of cases.
struct Tally {
    int32_t ok = 0;
    int32_t corrupted = 0;
    int32_t invalidLength = 0;
};

// Both checks on the node, with and without a table; false (with a failure recorded) when they
// differ.
bool sameAnswers(const NodeImage& node, EngineContext* context, uint8_t fill, Tally* tally) {
    // The answer must not depend on whether the caller wants a table, so both calls are made for
    // every case.
    for (const bool withTable : {true, false}) {
        const Outcome expected = run(referenceCheckNodeEntries, node, context, withTable, fill);
        const Outcome actual =
            run([](const uint8_t* d, int32_t u, int32_t c, const NodeShape& s, EngineContext* x,
                   NodeEntryTable* t) { return checkNodeEntries(d, u, c, s, x, t); },
                node, context, withTable, fill);
        EXPECT_EQ(actual.status, expected.status) << (withTable ? "with a table" : "without");
        if (actual.status != expected.status) return false;
        if (withTable) {
            EXPECT_EQ(std::memcmp(&actual.table, &expected.table, sizeof actual.table), 0)
                << "the entry tables differ";
            if (std::memcmp(&actual.table, &expected.table, sizeof actual.table) != 0) return false;
            // Counted only in the pass with a table, so that each case counts once and not twice.
            if (expected.status == kOk) ++tally->ok;
            if (expected.status == kCorruptedNode) ++tally->corrupted;
            if (expected.status == kInvalidEntryDataLength) ++tally->invalidLength;
        }
    }
    return true;
}

std::string describe(const NodeImage& node, bool userKeys) {
    std::string text = "level " + std::to_string(node.shape.level) +
                       (node.shape.counted ? ", counted" : "") + ", overflow limit " +
                       std::to_string(node.shape.maxOverflowBytes) + ", used " +
                       std::to_string(node.bytes.size()) + ", count " + std::to_string(node.count) +
                       (userKeys ? ", user keys" : "") + ", bytes";
    static const char kHex[] = "0123456789ABCDEF";
    for (const uint8_t b : node.bytes) {
        text += ' ';
        // The high half first, then the low: 0x3A gives 3 and then 10, written as 3A. The full
        // bytes are printed so that a failing node can be built again by hand.
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

// A sound node and damaged variants of it through both checks; answers false at the first
// difference, after naming the case. The sound node itself must pass.
bool compareVariants(Maker& maker, const NodeImage& sound, EngineContext* context, int32_t variants,
                     const std::string& what, Tally* tally) {
    EXPECT_EQ(
        referenceCheckNodeEntries(sound.bytes.data(), static_cast<int32_t>(sound.bytes.size()),
                                  sound.count, sound.shape, context),
        kOk)
        << what << " is not sound: " << describe(sound, context->userKeyType.installed != 0);
    // A copy of the whole setting, put back after every variant so that one variant's damage does
    // not carry over into the next.
    const UserKeyType installed = context->userKeyType;
    // Variant -1 is the sound node itself, so 30 variants mean 31 comparisons.
    for (int32_t v = -1; v < variants; ++v) {
        NodeImage node = sound;
        bool userKeys = installed.installed != 0;
        if (v >= 0) maker.damage(&node, &userKeys);
        // Only the installed mark changes; the rest of the type's description stays, ready for
        // when it is turned on again.
        context->userKeyType.installed = userKeys ? 1 : 0;
        const uint8_t fill = maker.byte();
        const bool same = sameAnswers(node, context, fill, tally);
        // Restored before the result is looked at, so the early return below also leaves the
        // context as it was found.
        context->userKeyType = installed;
        if (!same) {
            ADD_FAILURE() << what << ", variant " << v << ": " << describe(node, userKeys);
            return false;
        }
    }
    return true;
}

class EntryCheckEquivalence : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EntryCheckEquivalence, HandMadeNodesOfEveryShapeAndTheirDamagedVariants) {
    const uint32_t seed = GetParam();
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScratchContext context(2);
    // The made keys may hold user segments, so the type must be installed before the first sound
    // node is checked.
    installCountedUserType(context.get());
    Maker maker(seed);
    Tally tally;
    // 1000 nodes with 31 comparisons each give 31000 cases for a seed.
    for (int32_t n = 0; n < 1000; ++n) {
        const int32_t kind = maker.pick(0, 6);
        NodeImage node;
        switch (kind) {
            case 0:
                node = maker.leaf(true, false);
                break;
            case 1:
                node = maker.leaf(true, true);
                break;
            case 2:
                node = maker.leaf(false, true);
                break;
            case 3:
                node = maker.internal(true, true);
                break;
            case 4:
                node = maker.internal(true, false);
                break;
            case 5:
                node = maker.leaf(false, false);
                break;
            default:
                node = maker.internal(false, maker.chance(50));
                break;
        }
        if (!compareVariants(maker, node, context.get(), 30,
                             "node " + std::to_string(n) + " of kind " + std::to_string(kind),
                             &tally)) {
            // Leaves at the first difference, before the totals below, which would fail only
            // because the run was cut short.
            return;
        }
    }
    // The damage reaches every answer, so that the comparison is not only of refusals.
    EXPECT_GT(tally.ok, 5000);
    // Together the three floors ask for a little over 21000 of the 31000 cases. The sound nodes
    // give at most 1000 of the passes, so damaged variants that still pass must supply the others.
    // A change to the mix of damage or node kinds may mean new floors.
    EXPECT_GT(tally.corrupted, 15000);
    EXPECT_GT(tally.invalidLength, 1000);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EntryCheckEquivalence, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// The nodes of real trees, as inserts, splits and deletes leave them.
struct TreeShape {
    const char* name;
    bool counted;
    int32_t keyKind;  // 0 none, 1 integers, 2 texts, 3 integer and text, 4 doubles
    // The longest data an entry may get; with 0 no length is drawn and every entry is without
    // data.
    int32_t maxData;
    int32_t entries;
    uint32_t seed;
};

class TreeNodeEquivalence : public ::testing::TestWithParam<TreeShape> {};

TEST_P(TreeNodeEquivalence, EveryNodeOfATreeAndItsDamagedVariants) {
    const TreeShape& shape = GetParam();
    SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(shape.seed));
    constexpr int16_t kIndex = 9;
    BtreeFixture t(16);
    // Set before the first insert, so that the whole tree is built in one layout.
    t.setCounted(kIndex, shape.counted);
    installCountedUserType(t.context());  // the damage turns it off and on
    Maker maker(shape.seed);
    for (int32_t i = 0; i < shape.entries; ++i) {
        // The number and the text are drawn for every entry, whichever of them the key kind uses.
        const int32_t number = maker.pick(-50000, 50000);
        std::string text(static_cast<size_t>(maker.pick(1, 40)), 'a');
        for (char& c : text) c = static_cast<char>('a' + maker.pick(0, 25));
        TestKey key = TestKey::none();
        if (shape.keyKind == 1) key = TestKey::integer(number);
        if (shape.keyKind == 2) key = TestKey::word(text);
        if (shape.keyKind == 3) key = TestKey::pair(number, text);
        // Dividing by 7 gives mostly values with a fraction that a double cannot hold exactly,
        // such as 10 / 7.0.
        if (shape.keyKind == 4) key = TestKey::floating(number / 7.0);
        const int32_t length = shape.maxData > 0 ? maker.pick(0, shape.maxData) : 0;
        // i + 1 differs for each insert, which sets apart entries whose keys are equal or missing;
        // it also chooses the data pattern.
        ASSERT_EQ(t.insert(kIndex, key, static_cast<uint32_t>(i + 1),
                           patternData(static_cast<uint32_t>(i + 1), length)),
                  kOk);
    }
    // A tree of one level would have only a leaf, and no internal node would be compared.
    ASSERT_GE(t.height(kIndex), 2);
    // Every node of the index, by its child links from the root.
    std::vector<int32_t> numbers = {t.root(kIndex)};
    Tally tally;
    // The list grows while it is walked, so it is read by index: a push_back may move the elements
    // and would break an iterator. Parents come before their children.
    for (size_t i = 0; i < numbers.size(); ++i) {
        Node node{};
        ASSERT_EQ(readTreeNode(t.file(), kIndex, numbers[i], &node, t.context()), kOk);
        NodeBytes bytes(&node);
        ASSERT_TRUE(bytes);
        NodeImage image;
        // The image owns a copy of the used bytes only, so the damage never reaches the tree that
        // is still being walked.
        image.bytes.assign(bytes.data(), bytes.data() + node.header.usedBytes);
        image.count = node.header.entryCount;
        image.shape = treeNodeShape(t.file(), kIndex, node.header.level);
        int32_t offset = 0;
        for (int32_t k = 0; k < node.header.entryCount; ++k) {
            const uint8_t* e = bytes.data() + offset;
            image.offsets.push_back(offset);
            if (node.header.level > 0) numbers.push_back(static_cast<int32_t>(entryChild(e)));
            offset += entryLength(e);
        }
        // The child before the first separator is held in the header and not in an entry, so an
        // internal node with n entries leads to n + 1 nodes.
        if (node.header.level > 0) numbers.push_back(node.header.firstChild);
        if (!compareVariants(maker, image, t.context(), 60, "node " + std::to_string(numbers[i]),
                             &tally)) {
            return;
        }
    }
    // The number of nodes depends on the tree, so these only ask that both answers came up at all.
    EXPECT_GT(tally.ok, 0);
    EXPECT_GT(tally.corrupted, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeNodeEquivalence,
    ::testing::Values(TreeShape{"integers", false, 1, 0, 2500, 31},
                      TreeShape{"integers, counted", true, 1, 0, 2500, 32},
                      TreeShape{"texts, counted", true, 2, 0, 1500, 33},
                      TreeShape{"integer and text", false, 3, 0, 1500, 34},
                      TreeShape{"doubles, counted", true, 4, 0, 1500, 35},
                      TreeShape{"texts with data, counted", true, 2, 2500, 600, 36},
                      TreeShape{"no key with data, counted", true, 0, 1200, 800, 37},
                      TreeShape{"no key, counted", true, 0, 0, 2500, 38}),
    [](const ::testing::TestParamInfo<TreeShape>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c) {
            // Test names may hold only letters and digits here, so "integers, counted" becomes
            // "integerscounted". Names in the list must still differ once the other characters are
            // gone. The cast is needed because isalnum is undefined for negative values.
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        }
        return name;
    });

}  // namespace
}  // namespace quor_test
