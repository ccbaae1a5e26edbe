// Packed keys from arbitrary bytes: sizing, decoding, parsing, comparing and rebuilding them.
// The input is key A (as long as its own length prefix says, else the whole input) followed
// by key B. Besides memory safety it holds the codec to its promises: sizes stay within the
// bytes, parsed rows rebuild the very same key, a rebuilt key parses again, and comparison is
// reflexive and antisymmetric.
#include <cstdint>
#include <cstring>

#include "byte_order.h"
#include "fuzz_support.h"
#include "key_codec.h"
#include "stored_value.h"

using namespace tundril;

namespace {

constexpr int kMaxRows = 8;

struct Segment {
    const uint8_t* at;
    const uint8_t* limit;
    int size;
};

// The segments of a key from behind its length prefix, as the searches walk them.
struct Walk {
    Segment segments[kMaxRows + 1];
    int count = 0;
    bool terminated = false;  // a terminator ends the segments within the bytes
    bool hasByteStrings = false;
    int terminatorOffset = 0;  // from the first byte of the key
};

Walk walkKey(const fuzz::Bytes& key, const EngineContext* context) {
    Walk walk;
    if (key.size() < 2) return walk;
    const uint8_t* limit = key.data() + key.size();
    const uint8_t* p = key.data() + kPackedKeyHeader;
    while (p < limit && walk.count <= kMaxRows) {
        const FieldType type = *p & kKeyTypeMask;
        if (type == kTypeEnd) {
            walk.terminated = true;
            walk.terminatorOffset = static_cast<int>(p - key.data());
            break;
        }
        const int size = packedSegmentSize(p, limit, context);
        if (size == 0) break;
        FUZZ_CHECK(size <= limit - p);
        if (type == kTypeShortBytes || type == kTypeMedia) walk.hasByteStrings = true;
        walk.segments[walk.count++] = {p, limit, size};
        p += size;
    }
    return walk;
}

bool within(const void* address, const fuzz::Bytes& bytes, size_t length) {
    return fuzz::within(address, length, bytes.data(), bytes.size());
}

// Every type's stored value read from every offset: sizes within the bytes, addresses inside.
void decodeEverywhere(const fuzz::Bytes& bytes, const EngineContext* context) {
    const uint8_t* limit = bytes.data() + bytes.size();
    const size_t offsets = bytes.size() < 16 ? bytes.size() : 16;
    for (size_t offset = 0; offset < offsets; ++offset) {
        const uint8_t* source = bytes.data() + offset;
        for (int type = 0; type <= 16; ++type) {
            const int32_t size =
                fieldValueSize(source, limit, static_cast<FieldType>(type), context);
            FUZZ_CHECK(size >= 0 && size <= limit - source);
            for (uint8_t decode = 0; decode < 2; ++decode) {
                ValueSlot slot;
                ReferenceKind kind = 9;
                uint32_t length = 0;
                const int32_t taken = decodeStoredValue(static_cast<FieldType>(type), &slot, &kind,
                                                        decode, &length, source, limit, context);
                FUZZ_CHECK(taken == size);
                if (taken == 0 || kind == kRefInline) continue;
                FUZZ_CHECK(kind == kRefPointer);
                const size_t reach = (type == kTypeShortBytes || type == kTypeMedia) ? length : 0;
                FUZZ_CHECK(within(slotAddress(slot), bytes, reach));
            }
        }
    }
}

bool isOrderedType(FieldType type, const EngineContext* context) {
    return (type >= kTypeByte && type <= kTypeDate) ||
           (type == kTypeUser && context->userKeyType.installed);
}

void compareBothWays(const Segment& a, const Segment& b, const EngineContext* context) {
    const FieldType typeA = a.at[0] & kKeyTypeMask;
    const FieldType typeB = b.at[0] & kKeyTypeMask;
    const KeyComparison ab =
        compareSegment(a.at, a.limit, typeA, b.at, b.limit, typeB, 1, 1, context);
    const KeyComparison ba =
        compareSegment(b.at, b.limit, typeB, a.at, a.limit, typeA, 1, 1, context);
    FUZZ_CHECK(ab == kKeysEqual || ab == kSortsAfter || ab == kSortsBefore);
    FUZZ_CHECK(ba == kKeysEqual || ba == kSortsAfter || ba == kSortsBefore);
    // Segments of one type without an order of their own always answer "before".
    if (typeA == typeB && !isOrderedType(typeA, context)) return;
    FUZZ_CHECK((ab == kKeysEqual) == (ba == kKeysEqual));
    FUZZ_CHECK((ab == kSortsAfter) == (ba == kSortsBefore));
}

void compareWalks(const Walk& a, const Walk& b, const EngineContext* context) {
    for (int i = 0; i < a.count; ++i) {
        const Segment& s = a.segments[i];
        const FieldType type = s.at[0] & kKeyTypeMask;
        const KeyComparison self =
            compareSegment(s.at, s.limit, type, s.at, s.limit, type, 1, 1, context);
        if (isOrderedType(type, context)) FUZZ_CHECK(self == kKeysEqual);
        if (i < b.count) compareBothWays(s, b.segments[i], context);
        if (i + 1 < a.count) compareBothWays(s, a.segments[i + 1], context);
    }
}

// Rows parsed from the key rebuild it byte for byte, up to its terminator, whenever its
// segments fit in a key buffer; a key that does not fit is refused with -48.
void checkRebuild(const fuzz::Bytes& key, const Walk& walk, const SegmentDef* rows, uint8_t decode,
                  const EngineContext* context) {
    if (!walk.terminated || walk.count > kMaxRows || walk.hasByteStrings) return;
    uint8_t rebuilt[kPackedKeyCapacity + 1];
    const int16_t length = buildPackedKey(rebuilt, rows, kPackedKeyCapacity, decode, context);
    if (walk.terminatorOffset > kPackedKeyCapacity) {
        FUZZ_CHECK(length == kKeyBufferOverflow);
        return;
    }
    FUZZ_CHECK(length == walk.terminatorOffset + 1);
    FUZZ_CHECK(std::memcmp(rebuilt + 2, key.data() + 2, walk.terminatorOffset - 2) == 0);
    FUZZ_CHECK(rebuilt[length - 1] == kTypeEnd);
    FUZZ_CHECK(packedKeyLength(rebuilt, rebuilt + length) == length);
}

// Cut texts and byte strings to lengths taken from the input: whatever is built parses.
void checkCutKeys(SegmentDef* rows, const fuzz::Bytes& key, uint8_t decode,
                  const EngineContext* context) {
    for (int i = 0; rows[i].keyType != kTypeEnd; ++i) {
        const FieldType type = rows[i].keyType;
        if (type < kTypeText || type > kTypeMedia) continue;
        const uint8_t wanted = key[i % key.size()];
        if (type == kTypeShortBytes || type == kTypeMedia) {
            // A byte-string row must reach at least its key length.
            const uint8_t* value = static_cast<const uint8_t*>(slotAddress(rows[i].value));
            const uint32_t stored = type == kTypeShortBytes ? value[-1] : getULong(value - 4, 1);
            rows[i].keyLength = static_cast<int16_t>(wanted < stored ? wanted : stored);
        } else {
            rows[i].keyLength = wanted % 64;
        }
    }
    uint8_t built[kPackedKeyCapacity + 1];
    const int16_t length = buildPackedKey(built, rows, kPackedKeyCapacity, decode, context);
    if (length == kKeyBufferOverflow) return;
    FUZZ_CHECK(length >= 3 && length <= kPackedKeyCapacity + 1);
    const fuzz::Bytes copy = fuzz::copyOf(built, static_cast<size_t>(length));
    FUZZ_CHECK(packedKeyLength(copy.data(), copy.data() + copy.size()) == length);
    SegmentDef again[kMaxRows + 1];
    FUZZ_CHECK(parsePackedKey(again, kMaxRows, copy.data() + 2, length - 2, decode, context) ==
               kOk);
}

void parseKey(const fuzz::Bytes& key, const Walk& walk, const EngineContext* context) {
    if (key.size() < 2) return;
    const int length = static_cast<int>(key.size()) - kPackedKeyHeader;
    for (uint8_t decode = 0; decode < 2; ++decode) {
        SegmentDef one[2];
        const StatusCode first = parsePackedKey(one, 1, key.data() + 2, length, decode, context);
        FUZZ_CHECK(first == kOk || first == kBufferOverflow || first == kInvalidKeyType);

        SegmentDef rows[kMaxRows + 1];
        const StatusCode status =
            parsePackedKey(rows, kMaxRows, key.data() + 2, length, decode, context);
        FUZZ_CHECK(status == kOk || status == kBufferOverflow || status == kInvalidKeyType);
        if (status != kOk) continue;
        int count = 0;
        while (rows[count].keyType != kTypeEnd) {
            FUZZ_CHECK(count < kMaxRows);
            const SegmentDef& row = rows[count];
            FUZZ_CHECK(row.referenceKind == kRefInline || row.referenceKind == kRefPointer);
            if (row.referenceKind == kRefPointer)
                FUZZ_CHECK(within(slotAddress(row.value), key, 0));
            ++count;
        }
        if (walk.terminated && walk.count <= kMaxRows) FUZZ_CHECK(count == walk.count);

        SegmentDef copied[4];
        copySegmentRows(copied, rows, 3);
        FUZZ_CHECK(copied[count < 3 ? count : 3].keyType == kTypeEnd);

        checkRebuild(key, walk, rows, decode, context);
        checkCutKeys(rows, key, decode, context);
    }
}

void exerciseKey(const fuzz::Bytes& key, const EngineContext* context) {
    packedKeyLength(key.data(), key.data() + key.size());
    decodeEverywhere(key, context);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int lengthA = packedKeyLength(data, data + size);
    const size_t splitAt = lengthA > 0 ? static_cast<size_t>(lengthA) : size;
    const fuzz::Bytes a = fuzz::copyOf(data, splitAt);
    const fuzz::Bytes b = fuzz::copyOf(data + splitAt, size - splitAt);
    const fuzz::BlockBalance balance;
    for (bool userType : {false, true}) {
        const EngineContext* context = fuzz::sharedContext(userType);
        const Walk walkA = walkKey(a, context);
        const Walk walkB = walkKey(b, context);
        exerciseKey(a, context);
        exerciseKey(b, context);
        parseKey(a, walkA, context);
        parseKey(b, walkB, context);
        compareWalks(walkA, walkB, context);
        compareWalks(walkB, walkA, context);
    }
    return 0;
}
