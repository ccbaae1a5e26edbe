// A table for table-cursor tests: a new record file whose user indexes keep record counts, a
// table definition laid out as the database lays one out (every field of reference kind 1 at
// the byte offset its caller word holds, offsets in another order than the field numbers), and
// cursors on it whose operations take field names and plain values.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cursor_work.h"
#include "database_file.h"
#include "database_status.h"
#include "scratch_record_file.h"
#include "temp_path.h"

namespace quor_test {

// A value slot holding the bytes of v, the way a cursor takes an integer, a float or a date.
template <typename T>
tundril::ValueSlot slotHolding(const T& v) {
    static_assert(sizeof(T) <= sizeof(tundril::ValueSlot::bytes));
    tundril::ValueSlot slot;
    std::memcpy(slot.bytes, &v, sizeof v);
    return slot;
}

tundril::ValueSlot dateSlot(int day, int month, int year);

struct CursorField {
    std::string name;
    tundril::FieldType type;
    uint32_t capacity;  // the stored size
};

struct CursorIndex {
    int16_t number;  // 9 upward
    tundril::DuplicateType duplicates;
    std::vector<std::pair<int16_t, uint8_t>> segments;  // field number, order
};

class CursorTable;

// One table object's cursor on a CursorTable.
class TestCursor {
public:
    explicit TestCursor(CursorTable& table);
    ~TestCursor();
    TestCursor(const TestCursor&) = delete;
    TestCursor& operator=(const TestCursor&) = delete;

    quordb::TableCursor& state() { return cursor_; }
    tundril::StatusCode openStatus() const { return openStatus_; }

    tundril::StatusCode add();
    tundril::StatusCode edit();
    tundril::StatusCode update();
    tundril::StatusCode remove();
    tundril::StatusCode setLong(const std::string& field, int32_t v);
    tundril::StatusCode setByte(const std::string& field, uint8_t v);
    tundril::StatusCode setDouble(const std::string& field, double v);
    tundril::StatusCode setFloat(const std::string& field, float v);
    tundril::StatusCode setDate(const std::string& field, int day, int month, int year);
    tundril::StatusCode setText(const std::string& field, const std::string& text);
    tundril::StatusCode setMedia(const std::string& field, const std::vector<uint8_t>& bytes);
    tundril::StatusCode setRaw(const std::string& field, const tundril::ValueSlot& value,
                               int32_t count);

    // The value read, or the status when it is not 0.
    tundril::StatusCode get(const std::string& field, tundril::ValueSlot* value);
    int32_t getLong(const std::string& field);
    double getDouble(const std::string& field);
    std::string getText(const std::string& field);
    std::vector<uint8_t> getMedia(const std::string& field);
    int32_t length(const std::string& field);

    tundril::StatusCode select();
    tundril::StatusCode orderBy(const std::string& field, uint8_t direction);
    tundril::StatusCode criterion(char connector, const std::string& field, char op,
                                  const tundril::ValueSlot& value);
    tundril::StatusCode criterionLong(char connector, const std::string& field, char op,
                                      int32_t v);
    tundril::StatusCode criterionText(char connector, const std::string& field, char op,
                                      const std::string& text);
    tundril::StatusCode move(uint8_t direction);
    tundril::StatusCode goTo(int32_t position);
    int32_t position() const { return quordb::TBGetPosition(&cursor_); }
    int32_t count();
    void setIndex(int16_t indexNumber);

    // The values of one field along the cursor's order from its first record.
    std::vector<int32_t> walkLongs(const std::string& field);
    std::vector<std::string> walkTexts(const std::string& field);

    // What one operation works on.
    quordb::CursorWork work();

private:
    int16_t field(const std::string& name) const;
    tundril::StatusCode withWork(tundril::StatusCode (*step)(quordb::TableCursor*,
                                                             const quordb::CursorWork&));

    CursorTable& table_;
    quordb::TableCursor cursor_;
    uint8_t* buffer_ = nullptr;  // locked for the cursor's life
    tundril::StatusCode openStatus_ = 0;
};

class CursorTable {
public:
    CursorTable(const std::vector<CursorField>& fields, const std::vector<CursorIndex>& indexes,
                int32_t cacheSlots = 50);
    ~CursorTable();
    CursorTable(const CursorTable&) = delete;
    CursorTable& operator=(const CursorTable&) = delete;

    bool ok() const { return ok_; }
    tundril::RecordFile* file() { return file_.get(); }
    tundril::EngineContext* context() { return context_.get(); }
    tundril::DataDef* def() { return &def_; }
    int16_t fieldCount() const { return static_cast<int16_t>(fields_.size()); }
    int16_t fieldNumber(const std::string& name) const;
    int32_t valuesSize() const { return valuesSize_; }
    int16_t firstIndex() const { return firstIndex_; }
    bool readOnly = false;

private:
    ScratchContext context_;
    TempPath path_;
    std::unique_ptr<tundril::RecordFile> file_;
    tundril::DataDef def_;
    std::vector<CursorField> fields_;
    int32_t valuesSize_ = 0;
    int16_t firstIndex_ = 0;
    bool ok_ = false;
};

// The four-field table most tests use: id (long, unique index 9), name (text without case,
// index 10 with duplicates), value (double), born (date).
std::vector<CursorField> peopleFields();
std::vector<CursorIndex> peopleIndexes();

}  // namespace quor_test
