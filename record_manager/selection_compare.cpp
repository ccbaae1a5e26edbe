/*
 * Tests one criterion row against one field value and answers 1 or 0, with RangeFlags telling on
 * which side a failed value lies. compareFieldValue resolves both sides to bytes and picks a
 * comparison by field type. Ordered operators reduce the result to less, equal or greater, which
 * applyOrder turns into the answer and the flags; the contains and starts-with operators search or
 * match a prefix instead. startsWithPassedBy is a separate question about key order, answered from
 * primary weights. Nothing is kept between calls.
 */
#include "selection_compare.h"

#include <cstring>

#include "platform.h"
#include "record_image.h"

namespace tundril {

namespace {

// The outcome of comparing v with c; all false when either is not a number.
struct Order {
    bool less = false;
    bool equal = false;
    bool greater = false;
};

template <typename T>
Order orderOf(T v, T c) {
    // With a NaN on either side all three tests are false, so in applyOrder kOpNotEqual is
    // satisfied and the other operators fail.
    return {v<c, v == c, v> c};
}

Order orderOfSign(int sign) {
    return {sign<0, sign == 0, sign> 0};
}

// A flag is set only on failure and places the value relative to the criterion. For 7 tested with
// kOpLess against 5 the answer is 0 with above set; 5 against 5 also sets above, because equality
// already lies past the end of that range.
uint8_t applyOrder(CriterionOperator op, Order order, RangeFlags* flags) {
    switch (op) {
        case kOpLess:
            if (order.less) return 1;
            flags->above = 1;
            return 0;
        case kOpEqual:
            if (order.equal) return 1;
            // unequal is set along with the side, so a caller can tell a failed equality from a
            // failed range.
            flags->unequal = 1;
            if (order.greater) flags->above = 1;
            if (order.less) flags->below = 1;
            return 0;
        case kOpGreater:
            if (order.greater) return 1;
            flags->below = 1;
            return 0;
        case kOpGreaterOrEqual:
            if (order.greater || order.equal) return 1;
            flags->below = 1;
            return 0;
        case kOpLessOrEqual:
            if (order.less || order.equal) return 1;
            flags->above = 1;
            return 0;
        case kOpNotEqual:
            // The failing value is a single point with possible matches on both sides of it, so no
            // flag is set.
            return order.equal ? 0 : 1;
        default:
            return 0;
    }
}

// Only the two-byte year depends on byte order, so swap has no effect on day and month.
DateValue readDate(const uint8_t* p, int swap) {
    DateValue date;
    date.day = p[0];
    date.month = p[1];
    date.year = getShort(p + 2, swap);
    return date;
}

double readRaw8AsDouble(const uint8_t* p) {
    double value;
    // Copying avoids an unaligned read through a double pointer. The bytes are not swapped, on the
    // stored side either.
    std::memcpy(&value, p, sizeof value);
    return value;
}

// v from stored bytes (swapped to the machine's order), c in the machine's order.
Order compareNumbers(FieldType type, const uint8_t* v, const uint8_t* c) {
    switch (type) {
        case kTypeByte:
            return orderOf<int>(v[0], c[0]);
        case kTypeShort:
            return orderOf<int32_t>(getShort(v, 1), getShort(c, 0));
        case kTypeUShort:
            return orderOf<int32_t>(getUShort(v, 1), getUShort(c, 0));
        case kTypeLong:
            return orderOf<int64_t>(getLong(v, 1), getLong(c, 0));
        case kTypeULong:
            // A signed 64-bit type holds the upper half of the unsigned 32-bit range, which
            // int32_t would turn negative.
            return orderOf<int64_t>(getULong(v, 1), getULong(c, 0));
        case kTypeFloat:
            return orderOf<float>(getFloat(v, 1), getFloat(c, 0));
        case kTypeDouble:
            return orderOf<double>(getDouble(v, 1), getDouble(c, 0));
        case kTypeRaw8:
            return orderOf<double>(readRaw8AsDouble(v), readRaw8AsDouble(c));
        default:
            // Dates arrive here: compareFieldValue has already turned away types out of range and
            // sent texts and byte strings elsewhere.
            return orderOfSign(compareDateValues(readDate(v, 1), readDate(c, 0)));
    }
}

// Letters a to z matched without case, over exactly n bytes.
bool sameNoCase(const uint8_t* a, const uint8_t* b, int32_t n) {
    return compareBytesNoCase(a, b, static_cast<size_t>(n)) == 0;
}

using ByteCompare = int (*)(const void*, const void*, size_t);

// Whether the m bytes of part occur in the n bytes of whole.
bool containsBytes(const uint8_t* whole, int32_t n, const uint8_t* part, int32_t m,
                   ByteCompare compare) {
    // The last start is n - m, so compare stays inside whole: with n 5 and m 3 the starts are 0, 1
    // and 2. A part longer than whole gives no start and answers false.
    for (int32_t p = 0; p + m <= n; ++p) {
        if (compare(whole + p, part, static_cast<size_t>(m)) == 0) return true;
    }
    return false;
}

// Gives compareBytesNoCase the void pointer signature that ByteCompare requires.
int compareNoCaseBytes(const void* a, const void* b, size_t n) {
    return compareBytesNoCase(a, b, n);
}

uint8_t compareTexts(FieldType type, const char* v, const char* c, CriterionOperator op,
                     RangeFlags* flags) {
    const auto* vb = reinterpret_cast<const uint8_t*>(v);
    const auto* cb = reinterpret_cast<const uint8_t*>(c);
    if (op == kOpContains) {
        if (type == kTypeText) return findText(v, c) != nullptr ? 1 : 0;
        const int32_t n = textLength(v);
        // An empty value fails even when the criterion's text is empty too.
        if (n == 0) return 0;
        return containsBytes(vb, n, cb, textLength(c), compareNoCaseBytes) ? 1 : 0;
    }
    if (op == kOpStartsWith) {
        const int32_t m = textLength(c);
        bool starts;
        if (type == kTypeText) {
            starts = compareTextN(v, c, m) == 0;
        } else {
            // The length is tested first so that m bytes are never compared beyond the end of a
            // shorter value.
            starts = textLength(v) >= m && sameNoCase(vb, cb, m);
        }
        if (starts) return 1;
        // No side is given here; for these text types startsWithPassedBy answers whether the walk
        // is beyond the prefix.
        flags->unequal = 1;
        return 0;
    }
    const int sign = type == kTypeText ? compareText(v, c) : compareTextNoCase(v, c);
    return applyOrder(op, orderOfSign(sign), flags);
}

uint8_t compareCountedTexts(const uint8_t* v, const uint8_t* c, CriterionOperator op,
                            RangeFlags* flags) {
    const int32_t n = countedLength(v);
    const int32_t m = countedLength(c);
    if (op == kOpContains) return containsBytes(v + 1, n, c + 1, m, compareNoCaseBytes) ? 1 : 0;
    if (op == kOpStartsWith) {
        // A value too short to hold the prefix fails without setting unequal, unlike one whose
        // leading bytes differ. compareByteStrings does the same.
        if (n < m) return 0;
        if (sameNoCase(v + 1, c + 1, m)) return 1;
        flags->unequal = 1;
        return 0;
    }
    return applyOrder(op, orderOfSign(compareCounted(v, c)), flags);
}

uint8_t compareByteStrings(const uint8_t* v, int32_t n, const CriterionRow& row, const uint8_t* c,
                           RangeFlags* flags) {
    // A negative length counts as an empty criterion.
    const int32_t m = row.valueLength > 0 ? row.valueLength : 0;
    const ByteCompare compare = row.noCase != 0 ? compareNoCaseBytes : compareBytes;
    switch (row.op) {
        case kOpEqual:
            // Equal lengths are required before the bytes are compared, so n is valid for both
            // buffers.
            if (n == m && compare(v, c, static_cast<size_t>(n)) == 0) return 1;
            flags->unequal = 1;
            return 0;
        case kOpNotEqual:
            return (n != m || compare(v, c, static_cast<size_t>(n)) != 0) ? 1 : 0;
        case kOpContains:
            return containsBytes(v, n, c, m, compare) ? 1 : 0;
        case kOpStartsWith:
            if (n < m) return 0;
            if (compare(v, c, static_cast<size_t>(m)) == 0) return 1;
            flags->unequal = 1;
            return 0;
        default: {
            int sign = compare(v, c, static_cast<size_t>(n < m ? n : m));
            // When the common part is equal the shorter string sorts first: bytes 1 2 against 1 2
            // 3 give -1, which satisfies kOpLess and sets below for kOpGreater.
            if (sign == 0) sign = n < m ? -1 : n > m ? 1 : 0;
            return applyOrder(row.op, orderOfSign(sign), flags);
        }
    }
}

}  // namespace

// A text that satisfies 'S' begins, in its primary weights, with the criterion's (type 9 finds
// its first characters equal at every level, type 10 equal but for the case of a to z), and
// both key orders compare primary weights first: once a key's leading weights differ from the
// criterion's and are greater, so do those of every later key. Comparing only the first few
// can only leave a walk going longer.
constexpr int kComparedWeights = 32;

bool startsWithPassedBy(const FieldDef& field, const CriterionRow& row) {
    if (row.op != kOpStartsWith || row.referenceKind == kRefInline) return false;
    if (field.type != kTypeText && field.type != kTypeTextNoCase) return false;
    const ReferencedBytes criterion(row.referenceKind, row.value);
    if (criterion.bytes() == nullptr) return false;
    const ReferencedBytes value(field.referenceKind, field.value);
    const bool ignoreCase = field.type == kTypeTextNoCase;
    uint16_t prefix[kComparedWeights];
    uint16_t key[kComparedWeights];
    const int m = textPrimaryWeights(reinterpret_cast<const char*>(criterion.bytes()), ignoreCase,
                                     prefix, kComparedWeights);
    // A criterion without primary weights rules out no key, so the walk cannot be ended by it.
    if (m <= 0) return false;
    // Passing m as the limit keeps the key's weights from outnumbering the criterion's.
    const int n = textPrimaryWeights(
        reinterpret_cast<const char*>(storedBytesOrEmpty(field, value)), ignoreCase, key, m);
    for (int i = 0; i < n; ++i) {
        // The first difference decides. Against weights 5 8, a key of 5 9 is past the prefix and 5
        // 7 is not; a key of just 5 runs out of weights and answers false, since matches can still
        // follow.
        if (key[i] != prefix[i]) return key[i] > prefix[i];
    }
    return false;
}

// The shared empty value is returned as a recognisable pointer, by which compareFieldValue detects
// a missing field.
const uint8_t* storedBytesOrEmpty(const FieldDef& field, const ReferencedBytes& access) {
    if (access.bytes() == nullptr) return emptyStoredValue();
    if (field.referenceKind == kRefInline && !hasInlineForm(field.type)) return emptyStoredValue();
    return access.bytes();
}

int compareDateValues(const DateValue& a, const DateValue& b) {
    if (a.year != b.year) return a.year < b.year ? -1 : 1;
    if (a.month != b.month) return a.month < b.month ? -1 : 1;
    if (a.day != b.day) return a.day < b.day ? -1 : 1;
    return 0;
}

uint8_t compareFieldValue(const FieldDef& field, const CriterionRow& row, RangeFlags* flags) {
    *flags = RangeFlags{};
    const FieldType type = field.type;
    if (type < kTypeByte || type > kTypeDate) return 0;

    // A criterion of a type without an inline form that sits in the slot itself reaches no
    // terminated text or counted bytes, so it cannot be read safely.
    if (!hasInlineForm(type) && row.referenceKind == kRefInline) return 0;
    // Both ReferencedBytes objects stay in scope until the comparison has returned, because the
    // compared pointers are obtained through them.
    const ReferencedBytes criterion(row.referenceKind, row.value);
    if (criterion.bytes() == nullptr) return 0;

    const ReferencedBytes value(field.referenceKind, field.value);
    const uint8_t* v = storedBytesOrEmpty(field, value);
    // This compares addresses, not contents, so a stored value that happens to be empty does not
    // count as missing.
    const bool missing = v == emptyStoredValue();

    switch (type) {
        case kTypeText:
        case kTypeTextNoCase:
            return compareTexts(type, reinterpret_cast<const char*>(v),
                                reinterpret_cast<const char*>(criterion.bytes()), row.op, flags);
        case kTypeCountedText:
            return compareCountedTexts(v, criterion.bytes(), row.op, flags);
        case kTypeShortBytes:
        case kTypeMedia: {
            // dataLength describes the field's own bytes and must not be applied to the empty
            // value standing in for them.
            const int32_t n = missing ? 0 : static_cast<int32_t>(field.dataLength);
            return compareByteStrings(v, n, row, criterion.bytes(), flags);
        }
        default:
            // Numbers and dates have no substring or prefix, so these operators fail with the
            // flags left clear.
            if (row.op == kOpContains || row.op == kOpStartsWith) return 0;
            return applyOrder(row.op, compareNumbers(type, v, criterion.bytes()), flags);
    }
}

}  // namespace tundril
