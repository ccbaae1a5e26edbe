// Reading and writing single fields of the cursor's record by type. A value crosses in an
// 8-byte slot: numbers and dates in it, texts and media by the address in its first bytes.
#include <algorithm>

#include "cursor_work.h"
#include "database_status.h"

namespace quordb {

using namespace tundril;

namespace {

// Bytes a value of an inline type takes in the buffer and in the slot; 0 for the others.
uint32_t inlineSize(FieldType type) {
    switch (type) {
        case kTypeByte: return 1;
        case kTypeLong:
        case kTypeFloat:
        case kTypeDate: return 4;
        case kTypeDouble:
        case kTypeRaw8: return 8;
        default: return 0;
    }
}

}  // namespace

StatusCode cursorSetField(TableCursor* cursor, const CursorWork& work, int16_t field,
                          const ValueSlot& value, int32_t byteCount) {
    if (work.readOnly) return kBadOpenMode;
    if (cursor->editMode != kEditAdding && cursor->editMode != kEditEditing) {
        cursor->lastError = kInvalidEditMode;
        return kInvalidEditMode;
    }
    FieldPlace place;
    if (!fieldPlace(work, field, &place)) {
        cursor->lastError = kFieldDoesNotExist;
        return kFieldDoesNotExist;
    }

    StatusCode status = kOk;
    const uint32_t size = inlineSize(place.type);
    if (size > 0 && size <= place.capacity) {
        copyBytes(place.place, value.bytes, size);
    } else if (place.type == kTypeText || place.type == kTypeTextNoCase) {
        const char* text = static_cast<const char*>(slotAddress(value));
        const uint32_t length = static_cast<uint32_t>(textLength(text));
        if (place.capacity == 0 || length > place.capacity - 1) {
            status = kValueTooLong;
        } else {
            fillBytes(place.place, 0, place.capacity);
            if (length > 0) copyBytes(place.place, text, length);
        }
    } else if (place.type == kTypeMedia) {
        const void* bytes = slotAddress(value);
        if (byteCount < 0 || static_cast<uint32_t>(byteCount) > place.capacity ||
            (byteCount > 0 && bytes == nullptr)) {
            status = kValueTooLong;
        } else {
            if (byteCount > 0) copyBytes(place.place, bytes, static_cast<size_t>(byteCount));
            setCursorLength(cursor, work, field, static_cast<uint32_t>(byteCount));
        }
    } else {
        status = kFieldTypeInvalid;
    }
    cursor->lastError = status;
    return status;
}

StatusCode cursorGetField(TableCursor* cursor, const CursorWork& work, int16_t field,
                          ValueSlot* value) {
    FieldPlace place;
    if (!fieldPlace(work, field, &place)) {
        cursor->lastError = kFieldDoesNotExist;
        return kFieldDoesNotExist;
    }
    if (cursor->recordLoaded == 0 && cursor->editMode != kEditAdding) {
        if (readCursorRecord(cursor, work, true) != kOk) return kGetFieldFailed;
    }

    const uint32_t size = inlineSize(place.type);
    if (size > 0 && size <= place.capacity) {
        copyBytes(value->bytes, place.place, size);
    } else if (place.type == kTypeText || place.type == kTypeTextNoCase) {
        // The slot holds a terminated text; a damaged one is cut at the capacity.
        char* out = static_cast<char*>(slotAddress(*value));
        if (out && place.capacity > 0) {
            copyTextN(out, reinterpret_cast<const char*>(place.place),
                      static_cast<int>(place.capacity - 1));
        }
    } else if (place.type == kTypeMedia) {
        void* out = slotAddress(*value);
        const uint32_t length = std::min(cursorLength(cursor, work, field), place.capacity);
        if (out && length > 0) copyBytes(out, place.place, length);
    }
    return kOk;
}

int32_t cursorFieldLength(const TableCursor* cursor, const CursorWork& work, int16_t field) {
    FieldPlace place;
    if (!fieldPlace(work, field, &place)) return 0;
    if (place.type == kTypeMedia) return static_cast<int32_t>(cursorLength(cursor, work, field));
    uint32_t length = 0;
    getFieldLength(work.def, field, &length);
    return static_cast<int32_t>(length);
}

}  // namespace quordb
