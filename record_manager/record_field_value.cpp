/*
 * Converts one field's value between its place in memory and its stored image, measures that
 * image, and resets a value to empty. Packing reads the value through ReferencedBytes; unpacking
 * and emptying write it through a ValueTarget, which finds or makes the room that the field's
 * reference kind asks for. Numbers go through packNumber and unpackNumber, while texts, byte
 * strings and user values are copied under their own size rules. Packing and unpacking answer the
 * stored size, or 0 when they refuse.
 */
#include <cstdint>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "record_image.h"
#include "referenced_value.h"
#include "stored_value.h"

namespace tundril {

namespace {

bool knownType(FieldType type) {
    return type >= kTypeByte && type <= kTypeUser;
}

bool userTypeInstalled(const EngineContext* context) {
    return context && context->userKeyType.installed;
}

// Where an unpacked value goes: the value slot, the caller's buffer, or a fresh or resized block.
// Holds a handle locked until it ends. A block this target allocated and could not lock is freed
// again and the slot cleared.
class ValueTarget {
public:
    // bytes_ stays null when no room was found: an inline field whose type has no inline form, a
    // failed allocation, a null address or an unknown reference kind. The callers test bytes()
    // once instead of each cause.
    ValueTarget(FieldDef* field, int32_t size) : field_(field) {
        switch (field->referenceKind) {
            case kRefInline:
                if (hasInlineForm(field->type)) bytes_ = field->value.bytes;
                break;
            case kRefPointer:
                if (field->allocate == 1) {
                    bytes_ = static_cast<uint8_t*>(allocGlobalPtr(blockSize(size)));
                    // The new block belongs to the field from here on; the destructor does not
                    // free it. When the allocation fails the slot keeps its old address.
                    if (bytes_) setSlotAddress(&field->value, bytes_);
                } else {
                    bytes_ = static_cast<uint8_t*>(slotAddress(field->value));
                    callerBuffer_ = true;
                }
                break;
            case kRefHandle:
                takeHandle(size);
                break;
            default:
                break;
        }
    }
    ~ValueTarget() {
        if (handle_) unlockGlobalHandle(handle_);
    }
    ValueTarget(const ValueTarget&) = delete;
    ValueTarget& operator=(const ValueTarget&) = delete;

    uint8_t* bytes() const { return bytes_; }
    // Whether n bytes fit: only a caller's own buffer has a capacity to respect.
    bool holds(uint32_t n) const { return !callerBuffer_ || n <= field_->capacity; }

private:
    static size_t blockSize(int32_t size) { return size > 0 ? static_cast<size_t>(size) : 1; }

    // Allocates when asked to or when the slot holds no handle, otherwise resizes the handle
    // already there. A failed allocation or resize returns before the slot is written.
    void takeHandle(int32_t size) {
        GlobalHandle handle = slotAddress(field_->value);
        const bool fresh = field_->allocate == 1 || handle == nullptr;
        if (fresh) {
            handle = allocGlobalHandle(blockSize(size));
            if (!handle) return;
        } else if (resizeGlobalHandle(&handle, blockSize(size)) != kOk) {
            return;
        }
        setSlotAddress(&field_->value, handle);
        bytes_ = static_cast<uint8_t*>(lockGlobalHandle(handle));
        if (bytes_) {
            handle_ = handle;
        } else if (fresh) {
            // Only a block made here is given up; a resized one held the field's earlier value and
            // stays in the slot.
            freeGlobalHandle(handle);
            setSlotAddress(&field_->value, nullptr);
        }
    }

    FieldDef* field_;
    GlobalHandle handle_ = nullptr;
    uint8_t* bytes_ = nullptr;
    bool callerBuffer_ = false;
};

// Numbers move between the machine's order and the stored order under the flag; the raw eight bytes
// never turn, and the date's year is always big-endian when stored.
void packNumber(uint8_t* out, const uint8_t* value, FieldType type, uint8_t swap) {
    switch (type) {
        case kTypeByte:
            out[0] = value[0];
            break;
        case kTypeShort:
        case kTypeUShort:
            copyShort(out, value, swap);
            break;
        case kTypeLong:
        case kTypeULong:
            copyLong(out, value, swap);
            break;
        case kTypeFloat:
            copyFloat(out, value, swap);
            break;
        case kTypeDouble:
            copyDouble(out, value, swap);
            break;
        case kTypeRaw8:
            copyRaw8(out, value);
            break;
        case kTypeDate: {
            DateValue date;
            date.day = value[0];
            date.month = value[1];
            date.year = getShort(value + 2, 0);
            putDate(out, date);
            break;
        }
        default:
            break;
    }
}

void unpackNumber(uint8_t* out, const uint8_t* stored, FieldType type, uint8_t swap) {
    // A date cannot use the self-inverse path: in memory it is the day at byte 0, the month at
    // byte 1 and the year from byte 2, and getDate takes the stored form apart.
    if (type == kTypeDate) {
        DateValue date;
        getDate(&date, stored);
        out[0] = date.day;
        out[1] = date.month;
        putShort(out + 2, date.year, 0);
        return;
    }
    // The conversion is its own inverse.
    packNumber(out, stored, type, swap);
}

// Size of the buffer that holds a stored value of this size in memory.
int32_t memorySize(FieldType type, int32_t storedSize) {
    // Takes off the length prefix, which memory keeps in dataLength instead: a stored short byte
    // string of 6 bytes needs 5, a stored media value of 14 needs 10. Texts keep their terminator
    // or length byte.
    switch (type) {
        case kTypeShortBytes:
            return storedSize - 1;
        case kTypeMedia:
            return storedSize - 4;
        default:
            return storedSize;
    }
}

}  // namespace

// Answers 0 when a text or user value cannot be reached or no user type is installed. The result
// is 64 bits wide because a media dataLength near 2^32 plus its 4 prefix bytes would not fit in
// 32.
int64_t fieldImageSize(const FieldDef& field, const EngineContext* context) {
    switch (field.type) {
        case kTypeText:
        case kTypeTextNoCase:
        case kTypeCountedText:
        case kTypeUser: {
            ReferencedBytes value(field.referenceKind, field.value);
            if (!value.bytes()) return 0;
            if (field.type == kTypeCountedText) return int64_t{value.bytes()[0]} + 1;
            if (field.type == kTypeUser)
                return userTypeInstalled(context) ? context->userKeyType.valueSize(value.bytes())
                                                  : 0;
            return int64_t{textLength(reinterpret_cast<const char*>(value.bytes()))} + 1;
        }
        case kTypeShortBytes:
            return int64_t{field.dataLength} + 1;
        case kTypeMedia:
            return int64_t{field.dataLength} + 4;
        default:
            return fixedValueSize(field.type);
    }
}

// Every refusal comes before the first write, so an answer of 0 leaves the destination untouched.
// Texts and user values must be reached before their size is known, which is why their room test
// sits inside the switch.
int32_t packFieldValue(uint8_t* destination, const FieldDef& field, int32_t offset, int32_t room,
                       uint8_t byteOrder, const EngineContext* context) {
    const FieldType type = field.type;
    if (!knownType(type) || offset < 0 || offset > room) return 0;
    if (field.referenceKind == kRefInline && !hasInlineForm(type)) return 0;
    const int64_t free = int64_t{room} - offset;
    // Byte strings know their size before their bytes are reached.
    if (type == kTypeShortBytes &&
        (field.dataLength > kMaxShortBytesLength || int64_t{field.dataLength} + 1 > free))
        return 0;
    // Summed in 64 bits: in 32 bits a dataLength of 4294967293 plus 4 would wrap to 1 and pass.
    if (type == kTypeMedia && int64_t{field.dataLength} + 4 > free) return 0;
    if (type == kTypeUser && !userTypeInstalled(context)) return 0;

    ReferencedBytes source(field.referenceKind, field.value);
    const uint8_t* value = source.bytes();
    if (!value) return 0;
    uint8_t* out = destination + offset;
    int64_t size = fixedValueSize(type);
    switch (type) {
        case kTypeText:
        case kTypeTextNoCase:
            size = int64_t{textLength(reinterpret_cast<const char*>(value))} + 1;
            if (size > free) return 0;
            copyBytes(out, value, static_cast<size_t>(size));
            break;
        case kTypeCountedText:
            size = int64_t{value[0]} + 1;
            if (size > free) return 0;
            copyBytes(out, value, static_cast<size_t>(size));
            break;
        case kTypeShortBytes:
            size = int64_t{field.dataLength} + 1;
            out[0] = static_cast<uint8_t>(field.dataLength);
            copyBytes(out + 1, value, field.dataLength);
            break;
        case kTypeMedia:
            size = int64_t{field.dataLength} + 4;
            // The length prefix is written with a fixed flag of 1, so byteOrder has no effect on
            // it.
            putULong(out, field.dataLength, 1);
            copyBytes(out + 4, value, field.dataLength);
            break;
        case kTypeUser:
            size = context->userKeyType.valueSize(value);
            // copyValue is given no limit, so the size has to be tested against the room before
            // the call.
            if (size <= 0 || size > free) return 0;
            context->userKeyType.copyValue(out, value);
            break;
        default:
            if (size > free) return 0;
            packNumber(out, value, type, byteOrder);
            break;
    }
    return static_cast<int32_t>(size);
}

// Answers the size consumed in the image, not the size in memory, so a caller can step past the
// value: a media value of 10 data bytes answers 14 and sets dataLength to 10.
int32_t unpackFieldValue(FieldDef* field, const uint8_t* source, int32_t offset, int32_t room,
                         uint8_t byteOrder, const EngineContext* context) {
    const FieldType type = field->type;
    if (!knownType(type) || offset < 0 || offset >= room) return 0;
    if (field->referenceKind == kRefInline && !hasInlineForm(type)) return 0;
    const uint8_t* stored = source + offset;
    const int32_t storedSize = fieldValueSize(stored, source + room, type, context);
    // Refused before the target exists, so an image that cannot be measured neither allocates nor
    // resizes anything.
    if (storedSize == 0) return 0;
    const int32_t size = memorySize(type, storedSize);

    ValueTarget target(field, size);
    uint8_t* out = target.bytes();
    if (!out) return 0;
    switch (type) {
        case kTypeText:
        case kTypeTextNoCase:
        case kTypeCountedText:
            if (!target.holds(static_cast<uint32_t>(size))) return 0;
            copyBytes(out, stored, static_cast<size_t>(size));
            break;
        case kTypeShortBytes:
        case kTypeMedia:
        case kTypeUser:
            if (!target.holds(static_cast<uint32_t>(size))) return 0;
            if (type == kTypeUser) {
                context->userKeyType.copyValue(out, stored);
            } else {
                // The difference is the prefix to skip: 6 - 5 starts at byte 1 for short bytes, 14
                // - 10 at byte 4 for media.
                copyBytes(out, stored + (storedSize - size), static_cast<size_t>(size));
            }
            field->dataLength = static_cast<uint32_t>(size);
            break;
        default:
            unpackNumber(out, stored, type, byteOrder);
            break;
    }
    return storedSize;
}

bool emptyFieldValue(FieldDef* field, const EngineContext* context) {
    const FieldType type = field->type;
    if (!knownType(type)) return false;
    // A field that cannot hold its type inline has nothing to clear, which counts as success here,
    // whereas packing and unpacking answer 0.
    if (field->referenceKind == kRefInline && !hasInlineForm(type)) return true;
    int32_t size = fixedValueSize(type);
    if (type == kTypeUser) {
        if (!userTypeInstalled(context)) return false;
        size = context->userKeyType.emptySize();
        if (size <= 0) return false;
    } else if (size == 0) {
        size = 1;  // the terminator or the length byte; byte strings hold nothing
    }

    ValueTarget target(field, size);
    uint8_t* out = target.bytes();
    if (!out) return false;
    switch (type) {
        case kTypeShortBytes:
        case kTypeMedia:
            // The length alone makes a byte string empty; the target's bytes are not written, so
            // no capacity test is needed.
            field->dataLength = 0;
            break;
        case kTypeUser:
            if (!target.holds(static_cast<uint32_t>(size))) return false;
            context->userKeyType.writeEmpty(out);
            field->dataLength = static_cast<uint32_t>(size);
            break;
        default:
            if (!target.holds(static_cast<uint32_t>(size)) && !hasInlineForm(type)) return false;
            // For a text the one zero byte is the terminator, for a counted text a length of 0; a
            // number or date is zeroed over its full fixed size.
            fillBytes(out, 0, static_cast<size_t>(size));
            break;
    }
    return true;
}

}  // namespace tundril
