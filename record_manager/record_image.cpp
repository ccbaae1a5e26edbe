/*
 * Turns an array of FieldDefs into one contiguous run of bytes and back, with a walk over the
 * fields that stops at the kTypeEnd entry. Packing writes the values first and the head last,
 * because the head holds the sum and the count that the walk produces. Reading goes the other way:
 * the head is read, the checksums are compared if the options ask for it, and then the values are
 * taken one after another, each telling how many bytes it used and so where the next begins. The
 * functions that take a DataDef lock its field array for the length of the call. Sizes of 0 stand
 * for failure throughout, which works because a stored value takes at least one byte.
 */
#include "record_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "locked_array.h"
#include "stored_value.h"

namespace tundril {

namespace {

// Zero bytes read as the empty value of every built-in type: a zero number or date, the empty text,
// a zero length byte or length word. Static, so mapped fields may keep its address.
constexpr uint8_t kEmptyStoredValue[kEmptyStoredValueSize] = {};

// Selects bytes 0, 2, 4 and 6 of a word; shifting the word right by 8 first brings the other four
// under the same mask. Each 16-bit lane then has a free upper byte to take carries.
constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;

// The even and the odd bytes of a word, as four 16-bit lanes of at most 510 each.
uint64_t byteLanes(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & kLowBytes) + ((word >> 8) & kLowBytes);
}

// Adds the four 16-bit lanes into two 32-bit ones and then into one number. Lanes 1, 2, 3 and 4,
// lowest first, become 1+2 and 3+4, and then 10. Widening comes before adding, so full lanes
// cannot overflow here.
uint32_t foldLanes(uint64_t lanes) {
    lanes = (lanes & 0x0000FFFF0000FFFFull) + ((lanes >> 16) & 0x0000FFFF0000FFFFull);
    return static_cast<uint32_t>(lanes) + static_cast<uint32_t>(lanes >> 32);
}

// Stops at n or at the end entry, whichever comes first, so n may exceed the number of fields. The
// sum is cut to 16 bits because that is its width in the head; the comparisons elsewhere cut
// theirs the same way.
uint16_t sumTypes(const FieldDef* fields, int32_t n) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < n && fields[i].type != kTypeEnd; ++i) sum += fields[i].type;
    return static_cast<uint16_t>(sum);
}

int32_t countFields(const FieldDef* fields) {
    int32_t n = 0;
    while (fields[n].type != kTypeEnd) ++n;
    return n;
}

// Without options both checksum tests run. With options, a test runs for the value 1 alone; any
// other value leaves it off.
bool optionOn(const FileOptions* options, FileOption option) {
    return options == nullptr || options->option[option] == 1;
}

// An image packed for this definition, or for an older one that ended after the image's own fields,
// which still agree in their types. A count that disagrees otherwise means the values cannot be
// read by this definition, whatever the sum says.
// One walk gives both sums: of all the definition's types and of those the image holds.
bool definitionAccepts(const FieldDef* fields, const RecordHeader& header) {
    // With field types 5, 7 and 9, a head that says 2 fields and checksum 12 gives all = 21,
    // stored = 12 and count = 3. The first test fails, the second accepts the image as a shorter
    // one. A head with checksum 21 but 2 fields passes neither test.
    int32_t count = 0;
    uint32_t all = 0;
    uint32_t stored = 0;
    for (; fields[count].type != kTypeEnd; ++count) {
        all += fields[count].type;
        if (count < header.fieldCount) stored += fields[count].type;
    }
    if (header.definitionChecksum == static_cast<uint16_t>(all) && header.fieldCount == count)
        return true;
    // An image with more fields than the definition never passes, since the definition could not
    // name the types of the extra values.
    return count > header.fieldCount && static_cast<uint16_t>(stored) == header.definitionChecksum;
}

// The tests of an image of at least its header's size, whose header has been read.
StatusCode checkHeader(const uint8_t* image, int32_t imageLength, const FieldDef* fields,
                       const FileOptions* options, const RecordHeader& header) {
    // The definition is tested first, so an image that fails both tests is answered with
    // kDataDefChecksumFailed. The data test walks the whole image, and is not reached after that
    // failure or when its option is off.
    if (optionOn(options, kOptTestDefChecksum) && !definitionAccepts(fields, header))
        return passError(kDataDefChecksumFailed);
    if (optionOn(options, kOptTestDataChecksum) &&
        dataChecksum(image, imageLength) != header.dataChecksum)
        return passError(kDataChecksumFailed);
    return kOk;
}

StatusCode checkImage(const uint8_t* image, int32_t imageLength, const FieldDef* fields,
                      const FileOptions* options, RecordHeader* header) {
    if (!readImageHeader(image, imageLength, header)) return passError(kBufferOverflow);
    return checkHeader(image, imageLength, fields, options, *header);
}

// A stored count of 0 means that every field is taken from the image, not that none is.
bool storedInImage(int32_t storedCount, int32_t i) {
    return storedCount == 0 || i < storedCount;
}

// Gives back the blocks that this unpacking allocated for fields before the failing one, and clears
// their slots so that nothing points at a freed block.
void releaseFreshBuffers(FieldDef* fields, int32_t failed) {
    // The failing field itself is not visited, so whatever its slot holds is left alone. Only
    // fields with allocate set to 1 are released; the others reach memory that belongs to the
    // caller.
    for (int32_t i = 0; i < failed; ++i) {
        FieldDef& field = fields[i];
        if (field.allocate != 1) continue;
        void* buffer = slotAddress(field.value);
        if (!buffer) continue;
        if (field.referenceKind == kRefPointer) {
            freeGlobalPtr(buffer);
        } else if (field.referenceKind == kRefHandle) {
            freeGlobalHandle(buffer);
        } else {
            // Any other reference kind has no block to give back, and its slot must keep its
            // contents.
            continue;
        }
        setSlotAddress(&field.value, nullptr);
    }
}

// Offsets count from the first value, not from the head, and room is measured from the same place.
// Fields beyond the stored count use up no bytes, so offset stays where the last stored value
// ended.
StatusCode unpackFields(const uint8_t* values, int32_t room, int32_t storedCount, FieldDef* fields,
                        uint8_t byteOrder, const EngineContext* context) {
    int32_t offset = 0;
    for (int32_t i = 0; fields[i].type != kTypeEnd; ++i) {
        bool delivered;
        if (storedInImage(storedCount, i)) {
            const int32_t taken =
                unpackFieldValue(&fields[i], values, offset, room, byteOrder, context);
            delivered = taken > 0;
            offset += taken;
        } else {
            delivered = emptyFieldValue(&fields[i], context);
        }
        if (!delivered) {
            // Has to come before the error is returned, since the caller is not told which field
            // failed and could not know which blocks are new.
            releaseFreshBuffers(fields, i);
            return passError(kBufferOverflow);
        }
    }
    return kOk;
}

}  // namespace

// A null image holds no header, whatever length comes with it, and gets no pointer arithmetic.
bool readImageHeader(const uint8_t* image, int32_t imageLength, RecordHeader* header) {
    return image != nullptr && imageLength >= kRecordHeaderSize &&
           readRecordHeader(image, image + imageLength, header) == kRecordHeaderSize;
}

// A user type depends on the context having one installed, so a null context makes it undecodable;
// the built-in types need no context here.
bool decodableType(FieldType type, const EngineContext* context) {
    if (type == kTypeUser) return context && context->userKeyType.installed;
    return type >= kTypeByte && type <= kTypeDate;
}

const uint8_t* emptyStoredValue() {
    return kEmptyStoredValue;
}

int readRecordHeader(const uint8_t* image, const uint8_t* limit, RecordHeader* header) {
    // Comparing the distance avoids forming image + 7, which might lie beyond the end of the
    // buffer. Nothing in *header is changed when 0 is returned.
    if (!image || limit - image < kRecordHeaderSize) return 0;
    header->definitionChecksum = getUShort(image, 1);
    header->dataChecksum = getUShort(image + 2, 1);
    header->recordFlag = image[4];
    header->fieldCount = getUShort(image + 5, 1);
    return kRecordHeaderSize;
}

// The caller must have 7 writable bytes at image; there is no limit to test against. The offsets
// 0, 2, 4 and 5 have to match readRecordHeader, and the field count at 5 is not aligned.
int writeRecordHeader(uint8_t* image, const RecordHeader& header) {
    putUShort(image, header.definitionChecksum, 1);
    putUShort(image + 2, header.dataChecksum, 1);
    image[4] = header.recordFlag;
    putUShort(image + 5, header.fieldCount, 1);
    return kRecordHeaderSize;
}

uint16_t dataChecksum(const uint8_t* image, int32_t imageLength) {
    // Sixteen bytes a step, into 16-bit lanes that take at most 1,020 a step, so that 64 steps
    // fit before a lane could carry into the next one. The sum is of bytes: their order in a
    // word does not matter.
    constexpr int32_t kStepsPerRound = 64;
    if (imageLength <= kRecordHeaderSize) return 0;
    const uint8_t* p = image + kRecordHeaderSize;
    const uint8_t* const end = image + imageLength;
    uint32_t sum = 0;
    // For an image of 52 bytes, 45 lie behind the head: two steps take 32, the 8-byte step below
    // takes 8 and the last loop adds 5. Fewer than 16 bytes remain after this loop, so one 8-byte
    // step is enough.
    for (int32_t steps = (imageLength - kRecordHeaderSize) / 16; steps > 0;) {
        const int32_t round = steps < kStepsPerRound ? steps : kStepsPerRound;
        steps -= round;
        uint64_t lanes = 0;
        for (int32_t i = 0; i < round; ++i, p += 16) lanes += byteLanes(p) + byteLanes(p + 8);
        // The lanes must be emptied into sum after each round: 64 steps reach at most 65,280, and
        // a 65th could pass 65,535.
        sum += foldLanes(lanes);
    }
    if (end - p >= 8) {
        sum += foldLanes(byteLanes(p));
        p += 8;
    }
    for (; p < end; ++p) sum += *p;
    return static_cast<uint16_t>(sum);
}

uint16_t definitionChecksum(const DataDef* def) {
    // The largest int32_t serves as no limit, which leaves the end entry to stop the sum.
    return partialDefinitionChecksum(def, std::numeric_limits<int32_t>::max());
}

uint16_t partialDefinitionChecksum(const DataDef* def, int32_t n) {
    LockedArray<FieldDef> fields(def->fields);
    // A field array that cannot be locked gives 0, the same answer as a definition without fields.
    return fields ? sumTypes(fields.get(), n) : 0;
}

int16_t fieldCount(const DataDef* def) {
    LockedArray<FieldDef> fields(def->fields);
    return fields ? static_cast<int16_t>(countFields(fields.get())) : 0;
}

StatusCode checkRecordImage(const uint8_t* image, int32_t imageLength, const DataDef* def,
                            const FileOptions* options) {
    LockedArray<FieldDef> fields(def->fields);
    if (!fields) return passError(kCouldNotLockHandle);
    return checkRecordImageFields(image, imageLength, fields.get(), options);
}

StatusCode checkRecordImageFields(const uint8_t* image, int32_t imageLength, const FieldDef* fields,
                                  const FileOptions* options) {
    RecordHeader header;
    return checkImage(image, imageLength, fields, options, &header);
}

uint32_t packRecord(uint8_t recordFlag, const DataDef* def, uint8_t* destination, uint32_t capacity,
                    const EngineContext* context) {
    LockedArray<FieldDef> fields(def->fields);
    if (!fields) return 0;
    return packRecordFields(recordFlag, fields.get(), destination, capacity, context);
}

uint32_t packRecordFields(uint8_t recordFlag, const FieldDef* fields, uint8_t* destination,
                          uint32_t capacity, const EngineContext* context) {
    // Must precede the subtraction below, which is unsigned and would wrap to a huge room for a
    // capacity under 7.
    if (capacity < static_cast<uint32_t>(kRecordHeaderSize)) return 0;
    const int32_t room = static_cast<int32_t>(
        std::min<uint32_t>(capacity - kRecordHeaderSize, std::numeric_limits<int32_t>::max()));
    uint8_t* values = destination + kRecordHeaderSize;
    int32_t offset = 0;
    int32_t count = 0;
    for (; fields[count].type != kTypeEnd; ++count) {
        const int32_t written =
            packFieldValue(values, fields[count], offset, room, context->swapRecordPack, context);
        // The values packed so far remain in destination, but no head has been written, so the
        // buffer must not be taken for an image.
        if (written == 0) return 0;
        offset += written;
    }
    if (offset == 0) return 0;
    RecordHeader header;
    header.definitionChecksum = sumTypes(fields, count);
    // Can run before the head is written because the sum skips the first 7 bytes. The values must
    // all be in place by now.
    header.dataChecksum = dataChecksum(destination, kRecordHeaderSize + offset);
    header.recordFlag = recordFlag;
    header.fieldCount = static_cast<uint16_t>(count);
    writeRecordHeader(destination, header);
    return static_cast<uint32_t>(kRecordHeaderSize + offset);
}

uint32_t recordImageSize(const DataDef* def, const EngineContext* context) {
    LockedArray<FieldDef> fields(def->fields);
    // The size of a bare head is the answer when the field array cannot be locked, so a result of
    // 7 does not prove that packing would succeed.
    if (!fields) return kRecordHeaderSize;
    return recordImageSizeFields(fields.get(), context);
}

uint32_t recordImageSizeFields(const FieldDef* fields, const EngineContext* context) {
    // Summed in 64 bits and then capped, so that very long fields give the largest uint32_t
    // instead of a small wrapped size.
    int64_t size = kRecordHeaderSize;
    for (int32_t i = 0; fields[i].type != kTypeEnd; ++i) size += fieldImageSize(fields[i], context);
    return static_cast<uint32_t>(std::min<int64_t>(size, std::numeric_limits<uint32_t>::max()));
}

// The context must not be null, as its byte order setting is read here. Since the flag is
// delivered before the lock and the tests, a caller may find it set although the call failed.
StatusCode unpackRecord(const uint8_t* image, const DataDef* def, int32_t imageLength,
                        uint8_t* recordFlag, const FileOptions* options,
                        const EngineContext* context) {
    RecordHeader header;
    if (!readImageHeader(image, imageLength, &header)) return passError(kBufferOverflow);
    *recordFlag = header.recordFlag;
    LockedArray<FieldDef> fields(def->fields);
    if (!fields) return passError(kCouldNotLockHandle);
    // The header read above is the one the checks would read again.
    const StatusCode status = checkHeader(image, imageLength, fields.get(), options, header);
    if (status != kOk) return status;
    return unpackFields(image + kRecordHeaderSize, imageLength - kRecordHeaderSize,
                        header.fieldCount, fields.get(), context->swapRecordUnpack, context);
}

// The FieldDefs keep addresses into the image, so the image must stay in place as long as they are
// used. A failure part way leaves the earlier fields mapped to it.
StatusCode mapRecordImage(DataDef* def, const uint8_t* image, int32_t imageLength, uint8_t decode,
                          const EngineContext* context) {
    RecordHeader header;
    if (!readImageHeader(image, imageLength, &header)) return passError(kBufferOverflow);
    LockedArray<FieldDef> fields(def->fields);
    if (!fields) return passError(kCouldNotLockHandle);
    const uint8_t* position = image + kRecordHeaderSize;
    const uint8_t* limit = image + imageLength;
    for (int32_t i = 0; fields[i].type != kTypeEnd; ++i) {
        FieldDef& field = fields[i];
        if (i < header.fieldCount) {
            const int32_t taken =
                decodeStoredValue(field.type, &field.value, &field.referenceKind, decode,
                                  &field.dataLength, position, limit, context);
            if (taken == 0) {
                // A decoder answers 0 for an unknown type as well as for a value that runs past
                // limit; the type is looked at again to tell the two apart.
                return passError(decodableType(field.type, context) ? kBufferOverflow
                                                                    : kInvalidFieldType);
            }
            position += taken;
        } else if (decodeStoredValue(field.type, &field.value, &field.referenceKind, decode,
                                     &field.dataLength, kEmptyStoredValue,
                                     kEmptyStoredValue + sizeof kEmptyStoredValue, context) == 0) {
            // Reached when even the zero bytes cannot be decoded for this type. The slot then gets
            // their address, so it does not keep pointing into a previously mapped image.
            setSlotAddress(&field.value, kEmptyStoredValue);
            field.referenceKind = kRefPointer;
        }
    }
    return kOk;
}

// The table needs one entry per field; the end entry gets none. With stored sizes 4, 2 and 3 the
// entries are first, first + 4 and first + 6. On failure the entries before the failing field are
// already filled.
StatusCode fieldValueOffsets(const uint8_t* first, const uint8_t* limit, int32_t storedCount,
                             const FieldDef* fields, FieldAddress* table,
                             const EngineContext* context) {
    const uint8_t* position = first;
    for (int32_t i = 0; fields[i].type != kTypeEnd; ++i) {
        if (!storedInImage(storedCount, i)) {
            setSlotAddress(&table[i], kEmptyStoredValue);
            continue;
        }
        const int32_t size = fieldValueSize(position, limit, fields[i].type, context);
        if (size == 0) return passError(kBufferOverflow);
        setSlotAddress(&table[i], position);
        position += size;
    }
    return kOk;
}

}  // namespace tundril
