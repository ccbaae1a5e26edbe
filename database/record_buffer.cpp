// The cursor's record buffer and its binding to the table's shared DataDef. The DataDef's
// value slots and media lengths are the record manager's only way to the values, and every
// cursor on the table uses the same DataDef: each use binds it to the user's own buffer and
// own lengths first, so neither values nor lengths ever cross between cursors.
#include <cstring>

#include "cursor_work.h"
#include "database_status.h"

namespace quordb {

using namespace tundril;

namespace {

// The lengths behind the values; read and written bytewise, the values' size being any.
uint8_t* lengthPlace(const TableCursor* cursor, uint8_t* buffer, int16_t field) {
    return buffer + cursor->recordBufferSize + static_cast<size_t>(field) * sizeof(uint32_t);
}

class LockedFields {
public:
    explicit LockedFields(const DataDef* def)
        : handle_(def->fields), fields_(static_cast<FieldDef*>(lockGlobalHandle(handle_))) {}
    ~LockedFields() {
        if (fields_) unlockGlobalHandle(handle_);
    }
    LockedFields(const LockedFields&) = delete;
    LockedFields& operator=(const LockedFields&) = delete;
    FieldDef* get() const { return fields_; }

private:
    GlobalHandle handle_;
    FieldDef* fields_;
};

}  // namespace

int32_t recordBlockSize(int32_t valuesSize, int16_t fieldCount) {
    return valuesSize + static_cast<int32_t>(fieldCount) * static_cast<int32_t>(sizeof(uint32_t));
}

StatusCode bindRecordBuffer(DataDef* def, uint8_t* buffer, int16_t fieldCount) {
    LockedFields fields(def);
    if (!fields.get()) return kOk;
    for (int16_t i = 0; i < fieldCount; ++i) {
        FieldDef& field = fields.get()[i];
        setSlotAddress(&field.value, buffer + field.userWord);
    }
    return kOk;
}

StatusCode clearRecordBuffer(TableCursor* cursor, uint8_t* buffer, DataDef* def) {
    fillBytes(buffer, 0, static_cast<size_t>(recordBlockSize(cursor->recordBufferSize,
                                                             def->fieldCount)));
    return kOk;
}

void bindCursor(TableCursor* cursor, const CursorWork& work, bool forRead) {
    LockedFields fields(work.def);
    if (!fields.get()) return;
    for (int16_t i = 0; i < work.fieldCount; ++i) {
        FieldDef& field = fields.get()[i];
        setSlotAddress(&field.value, work.buffer + field.userWord);
        if (field.type != kTypeMedia) continue;
        if (forRead) {
            field.dataLength = field.capacity;
        } else {
            std::memcpy(&field.dataLength, lengthPlace(cursor, work.buffer, i), sizeof(uint32_t));
        }
    }
}

void keepCursorLengths(TableCursor* cursor, const CursorWork& work) {
    LockedFields fields(work.def);
    if (!fields.get()) return;
    for (int16_t i = 0; i < work.fieldCount; ++i) {
        const FieldDef& field = fields.get()[i];
        if (field.type == kTypeMedia) {
            std::memcpy(lengthPlace(cursor, work.buffer, i), &field.dataLength, sizeof(uint32_t));
        }
    }
}

uint32_t cursorLength(const TableCursor* cursor, const CursorWork& work, int16_t field) {
    uint32_t length;
    std::memcpy(&length, lengthPlace(cursor, work.buffer, field), sizeof length);
    return length;
}

void setCursorLength(TableCursor* cursor, const CursorWork& work, int16_t field,
                     uint32_t length) {
    std::memcpy(lengthPlace(cursor, work.buffer, field), &length, sizeof length);
}

StatusCode readCursorRecord(TableCursor* cursor, const CursorWork& work, bool clearFirst) {
    if (clearFirst) clearRecordBuffer(cursor, work.buffer, work.def);
    StatusCode status = setCurrentRecord(work.file, static_cast<uint32_t>(cursor->currentRecord));
    if (status != kOk) return status;
    bindCursor(cursor, work, true);
    status = readCurrentRecord(work.file, work.def, work.context);
    if (status != kOk) return status;
    keepCursorLengths(cursor, work);
    cursor->recordLoaded = 1;
    return kOk;
}

bool fieldPlace(const CursorWork& work, int16_t field, FieldPlace* out) {
    if (field < 0 || field >= work.fieldCount) return false;
    LockedFields fields(work.def);
    if (!fields.get()) return false;
    const FieldDef& def = fields.get()[field];
    out->type = def.type;
    out->capacity = def.capacity;
    out->place = work.buffer + def.userWord;
    return true;
}

}  // namespace quordb
