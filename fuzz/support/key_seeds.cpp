/*
 * Makes the seeds for the key codec by packing small, hand-picked keys with the real key builder.
 * Row helpers describe one segment each, packKey closes the list and turns it into bytes, and join
 * sets two packed keys back to back. keyCodecSeeds keeps the keys it uses more than once in
 * locals, so that a single seed and a pair hold the same bytes.
 */
#include <cstring>
#include <string>

#include "corpus.h"
#include "key_codec.h"

namespace fuzz {

namespace {

using namespace tundril;

// The value is copied into the row, so it need not outlive the call. Its size must fit the slot's
// bytes.
SegmentDef inlineRow(FieldType type, const void* value, size_t size, uint8_t order = kAscending) {
    SegmentDef row;
    row.keyType = type;
    row.order = order;
    row.referenceKind = kRefInline;
    std::memcpy(row.value.bytes, value, size);
    return row;
}

// Only the address is kept, so the value must live until packKey has run. A length is passed where
// the bytes carry neither a terminator nor a count, or to cut a text short.
SegmentDef pointerRow(FieldType type, const void* address, int16_t keyLength = 0,
                      uint8_t order = kAscending) {
    SegmentDef row;
    row.keyType = type;
    row.order = order;
    row.keyLength = keyLength;
    row.referenceKind = kRefPointer;
    setSlotAddress(&row.value, address);
    return row;
}

template <typename T>
SegmentDef numberRow(FieldType type, T value, uint8_t order = kAscending) {
    // sizeof value decides how many bytes are copied, so T must have the width of the type.
    // Callers therefore spell it out: a bare -300 would be deduced as int and copy four bytes for
    // a short.
    return inlineRow(type, &value, sizeof value, order);
}

SegmentDef dateRow(uint8_t day, uint8_t month, int16_t year) {
    // One byte each for day and month, then the year in the machine's own byte order: 31, 12 and
    // the two bytes of 1999.
    uint8_t value[4] = {day, month, 0, 0};
    std::memcpy(value + 2, &year, 2);
    return inlineRow(kTypeDate, value, 4);
}

SegmentDef sentinelRow() {
    SegmentDef row;
    row.keyType = kTypeHighSentinel;
    return row;
}

Bytes packKey(std::vector<SegmentDef> rows, const EngineContext* context) {
    // The builder gets no row count, so an end row must close the list. The rows are taken by
    // value, which leaves the caller's list as it was; an empty list becomes the end row alone.
    SegmentDef end;
    end.keyType = kTypeEnd;
    rows.push_back(end);
    uint8_t key[kPackedKeyCapacity + 1];
    const int16_t length = buildPackedKey(key, rows.data(), kPackedKeyCapacity, 1, context);
    // A key that doesn't build stops the run, so it can't slip into the corpus as an empty seed.
    if (length <= 0) failCheck("a seed key builds", __FILE__, __LINE__);
    return Bytes(key, key + length);
}

Bytes join(const Bytes& a, const Bytes& b) {
    // No length or separator goes between the two keys; the second starts right after the last
    // byte of the first.
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    return both;
}

}  // namespace

std::vector<Seed> keyCodecSeeds() {
    const EngineContext* plain = sharedContext(false);
    const EngineContext* user = sharedContext(true);
    static const char abc[] = "abc";
    static const char hello[] = "Hello";
    static const char helloLower[] = "hello";
    // The first byte counts the five that follow; userValue has the same shape, which is what the
    // callbacks of the user context read.
    static const uint8_t counted[] = {5, 'W', 'o', 'r', 'l', 'd'};
    static const uint8_t bytes[] = {1, 2, 3, 250};
    static const uint8_t userValue[] = {3, 'u', 's', 'r'};
    static const std::string longText(200, 'x');
    const uint8_t raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    const Bytes empty = packKey({}, plain);
    const Bytes long5 = packKey({numberRow<int32_t>(kTypeLong, 5)}, plain);
    const Bytes long5Down = packKey({numberRow<int32_t>(kTypeLong, 5, kDescending)}, plain);
    // Paired with 5 below, so that the two keys lie on either side of zero.
    const Bytes longMinus1 = packKey({numberRow<int32_t>(kTypeLong, -1)}, plain);
    const Bytes textAbc = packKey({pointerRow(kTypeText, abc)}, plain);
    const Bytes textHello = packKey({pointerRow(kTypeText, hello)}, plain);
    const Bytes noCaseHello = packKey({pointerRow(kTypeTextNoCase, hello)}, plain);
    // Differs from noCaseHello only in the case of its first letter.
    const Bytes noCaseLower = packKey({pointerRow(kTypeTextNoCase, helloLower)}, plain);
    const Bytes date1999 = packKey({dateRow(31, 12, 1999)}, plain);
    // The day after date1999: day and month both drop while the year rises, so an order that
    // weighed the day first would get the pair wrong.
    const Bytes date2000 = packKey({dateRow(1, 1, 2000)}, plain);
    const Bytes mixed =
        packKey({numberRow<int32_t>(kTypeLong, 42), pointerRow(kTypeTextNoCase, hello),
                 dateRow(14, 7, 1789), numberRow<int16_t>(kTypeShort, -7, kDescending)},
                plain);
    const Bytes sentinel = packKey({sentinelRow()}, plain);

    // The "user" seed alone is packed with the user context, since the plain one has no user key
    // type installed.
    return {
        {"empty_key", empty},
        {"byte", packKey({numberRow<uint8_t>(kTypeByte, 200)}, plain)},
        {"short", packKey({numberRow<int16_t>(kTypeShort, -300)}, plain)},
        {"ushort", packKey({numberRow<uint16_t>(kTypeUShort, 60000)}, plain)},
        {"long", long5},
        {"ulong", packKey({numberRow<uint32_t>(kTypeULong, 4000000000u)}, plain)},
        {"float", packKey({numberRow<float>(kTypeFloat, 1.5f)}, plain)},
        {"double", packKey({numberRow<double>(kTypeDouble, -2.25)}, plain)},
        {"raw8", packKey({inlineRow(kTypeRaw8, raw, 8)}, plain)},
        {"text", textAbc},
        {"text_cut", packKey({pointerRow(kTypeText, abc, 2)}, plain)},
        {"text_long", packKey({pointerRow(kTypeText, longText.c_str())}, plain)},
        {"text_nocase", noCaseHello},
        {"counted_text", packKey({pointerRow(kTypeCountedText, counted)}, plain)},
        {"short_bytes", packKey({pointerRow(kTypeShortBytes, bytes, 4)}, plain)},
        {"media", packKey({pointerRow(kTypeMedia, bytes, 3)}, plain)},
        {"date", date1999},
        {"user", packKey({pointerRow(kTypeUser, userValue)}, user)},
        {"sentinel", sentinel},
        {"mixed", mixed},
        {"pair_long_descending", join(long5, long5Down)},
        {"pair_long_signed", join(long5, longMinus1)},
        {"pair_text", join(textAbc, textHello)},
        {"pair_text_case", join(noCaseHello, noCaseLower)},
        {"pair_dates", join(date1999, date2000)},
        {"pair_mixed_sentinel", join(mixed, sentinel)},
        {"pair_empty_long", join(empty, long5)},
    };
}

}  // namespace fuzz
