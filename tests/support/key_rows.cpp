/*
 * Builds segment rows whose value lies in the row itself or behind an address, and packs them into
 * a vector of exactly the key's length. It also supplies a user key type of counted byte strings,
 * as a set of callbacks placed in an engine context.
 */
#include "key_rows.h"

#include <cstring>

namespace quor_test {

using namespace tundril;

SegmentDef inlineRow(FieldType type, const void* value, int size, uint8_t order) {
    SegmentDef row;
    row.keyType = type;
    row.order = order;
    row.referenceKind = kRefInline;
    // The copy is not bounded here: size must fit the row's value bytes.
    std::memcpy(row.value.bytes, value, static_cast<size_t>(size));
    return row;
}

SegmentDef pointerRow(FieldType type, const void* address, int16_t keyLength, uint8_t order) {
    SegmentDef row;
    row.keyType = type;
    row.order = order;
    row.keyLength = keyLength;
    row.referenceKind = kRefPointer;
    row.value = addressSlot(address);
    return row;
}

SegmentDef endRow() {
    SegmentDef row;
    row.fieldNumber = kEndFieldNumber;
    row.keyType = kTypeEnd;
    return row;
}

std::vector<uint8_t> packKey(std::vector<SegmentDef> rows, uint8_t byteOrder, int capacity,
                             const EngineContext* context, int16_t* answer) {
    rows.push_back(endRow());
    // The buffer is one byte longer than the capacity given to the builder, and bytes it leaves
    // unwritten stay 0xEE until the resize cuts them off.
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 1, 0xEE);
    const int16_t length = buildPackedKey(buffer.data(), rows.data(), capacity, byteOrder, context);
    if (answer) *answer = length;
    // Zero and negative answers both give an empty vector; only *answer tells them apart.
    if (length <= 0) return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

namespace {

// The length byte counts only what follows it: 3 and "abc" take four bytes.
int32_t countedSize(const void* value) { return *static_cast<const uint8_t*>(value) + 1; }
void countedCopy(void* destination, const void* source) {
    std::memcpy(destination, source, static_cast<size_t>(countedSize(source)));
}
int32_t countedEmptySize() { return 1; }
void countedWriteEmpty(void* buffer) { *static_cast<uint8_t*>(buffer) = 0; }
// The common length decides first, then the shorter value wins: "ab" against "abc" ties on two
// bytes and gives 2 - 3 = -1, while "b" sorts after "abc" on its first byte.
int countedCompare(const void* a, const void* b) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    const int n = x[0] < y[0] ? x[0] : y[0];
    if (int c = std::memcmp(x + 1, y + 1, static_cast<size_t>(n))) return c;
    return x[0] - y[0];
}

}  // namespace

void installCountedUserType(EngineContext* context) {
    context->userKeyType = {1, countedCopy, countedSize, countedEmptySize, countedWriteEmpty,
                            countedCompare};
}

}  // namespace quor_test
