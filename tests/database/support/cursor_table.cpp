/*
 * Builds a record file with a matching data definition and drives a table cursor over it, with
 * fields given by name. The table must be complete before a cursor is made, and must outlive it,
 * because the cursor keeps a reference and takes file, context and definition from it. Each cursor
 * call turns the name into a field number, packs the table's parts into a CursorWork and hands
 * both to the cursor function with the cursor's own state. Statuses go back to the test unchanged,
 * and the typed readers fold a failed read into their result.
 */
#include "cursor_table.h"

#include <cstring>

#include "record_manager.h"

namespace quor_test {

using namespace tundril;
using namespace quordb;

ValueSlot dateSlot(int day, int month, int year) {
    return slotHolding(DateValue{static_cast<uint8_t>(day), static_cast<uint8_t>(month),
                                 static_cast<int16_t>(year)});
}

std::vector<CursorField> peopleFields() {
    return {{"id", kTypeLong, 4}, {"name", kTypeTextNoCase, 21}, {"value", kTypeDouble, 8},
            {"born", kTypeDate, 4}};
}

// Segments name a field by its position: index 9 is unique on field 0, the id, and index 10 allows
// duplicates on field 1, the name.
std::vector<CursorIndex> peopleIndexes() {
    return {{9, kUniqueKeys, {{0, kAscending}}}, {10, kDuplicateKeys, {{1, kAscending}}}};
}

// A constructor has no status to return, so each failed step leaves early and ok_ becomes true
// only after the last one. A test can tell a half-built table by that flag.
CursorTable::CursorTable(const std::vector<CursorField>& fields,
                         const std::vector<CursorIndex>& indexes, int32_t cacheSlots)
    : context_(cacheSlots), path_("cursor"), file_(std::make_unique<RecordFile>()),
      fields_(fields) {
    // Comes before the first early return, because the destructor frees the definition however far
    // the construction got.
    initDataDef(&def_);
    if (!context_.get()) return;
    if (createRecordFile(file_.get(), path_.c_str(), kOpenExclusive, context_.get()) != kOk) return;
    const auto n = static_cast<int16_t>(fields.size());
    if (allocFieldDefs(&def_, n) != kOk) return;
    // The offsets run from the last field to the first, as a catalogue in name order can give.
    uint32_t offset = 0;
    // For the people fields this gives born 0, value 4, name 12 and id 33, with 37 bytes in all.
    // Code that takes field order for memory order would fail on such a table.
    for (int16_t i = static_cast<int16_t>(n - 1); i >= 0; --i) {
        const CursorField& f = fields[static_cast<size_t>(i)];
        if (setFieldDef(&def_, i, f.type, f.capacity, kRefPointer, nullptr, 0, f.name.c_str(),
                        offset) != kOk) {
            return;
        }
        offset += f.capacity;
    }
    // After the loop the offset is the sum of all capacities, which the cursor needs to size its
    // record buffer.
    valuesSize_ = static_cast<int32_t>(offset);
    if (allocKeyDefs(&def_, static_cast<int16_t>(indexes.size())) != kOk) return;
    for (size_t k = 0; k < indexes.size(); ++k) {
        const CursorIndex& index = indexes[k];
        const auto position = static_cast<int16_t>(k);
        // The definition counts keys by position from 0, while the file knows them by number: for
        // the people table, position 0 is index 9. The key must exist before its segments are
        // allocated, and the segments before they are set.
        if (setKeyDef(&def_, position, index.number, index.duplicates) != kOk ||
            allocSegmentDefs(&def_, position, static_cast<int16_t>(index.segments.size())) !=
                kOk ||
            setIndexOptions(file_.get(), index.number, 1) != kOk) {
            return;
        }
        for (size_t s = 0; s < index.segments.size(); ++s) {
            if (setSegmentDef(&def_, position, static_cast<int16_t>(s), index.segments[s].first,
                              index.segments[s].second) != kOk) {
                return;
            }
        }
    }
    firstIndex_ = indexes.empty() ? 0 : indexes[0].number;
    ok_ = true;
}

CursorTable::~CursorTable() {
    // The file is closed only if it was really opened, as construction may have ended earlier. The
    // context is a member and so is still alive here.
    if (file_->state == 'O') closeRecordFile(file_.get(), context_.get());
    freeDataDef(&def_);
}

// A linear search in which the first match wins. For an unknown name the status code itself serves
// as the field number; orderBy, for one, answers it with kFieldDoesNotExist.
int16_t CursorTable::fieldNumber(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name == name) return static_cast<int16_t>(i);
    }
    return kFieldDoesNotExist;
}

// Sets up the buffer and an empty selection, resets the state and then runs a first select, so
// that a test starts on a selected cursor. The result is kept in openStatus_.
TestCursor::TestCursor(CursorTable& table) : table_(table) {
    const int32_t size = recordBlockSize(table.valuesSize(), table.fieldCount());
    cursor_.recordBuffer = allocGlobalHandle(static_cast<size_t>(size));
    // The block is sized from the values and the field count together, but the size recorded here
    // is that of the values alone.
    cursor_.recordBufferSize = table.valuesSize();
    // The lock is held for the cursor's whole life, because buffer_ is handed out with every call
    // and must not move.
    buffer_ = static_cast<uint8_t*>(lockGlobalHandle(cursor_.recordBuffer));
    cursor_.selectionType = kSelectRecords;
    initSelection(&cursor_.selection, kSelectRecords, table.def());
    resetCursorState(&cursor_);
    openStatus_ = select();
}

TestCursor::~TestCursor() {
    freeSelection(&cursor_.selection);
    // The lock from the constructor has to be given back before the block is freed.
    if (buffer_) unlockGlobalHandle(cursor_.recordBuffer);
    if (cursor_.recordBuffer) freeGlobalHandle(cursor_.recordBuffer);
}

// Put together anew for each call, so a change to the table's readOnly flag takes effect with the
// next cursor operation.
CursorWork TestCursor::work() {
    CursorWork w;
    w.file = table_.file();
    w.context = table_.context();
    w.def = table_.def();
    w.fieldCount = table_.fieldCount();
    w.buffer = buffer_;
    w.readOnly = table_.readOnly;
    w.firstIndex = table_.firstIndex();
    return w;
}

int16_t TestCursor::field(const std::string& name) const { return table_.fieldNumber(name); }

// Runs one of the cursor functions that need nothing beyond the state and the work, so the
// operations below differ only in the function they pass.
StatusCode TestCursor::withWork(StatusCode (*step)(TableCursor*, const CursorWork&)) {
    return step(&cursor_, work());
}

StatusCode TestCursor::add() { return withWork(cursorAddRecord); }
StatusCode TestCursor::edit() { return withWork(cursorEditRecord); }
StatusCode TestCursor::update() { return withWork(cursorUpdateRecord); }
StatusCode TestCursor::remove() { return withWork(cursorDeleteRecord); }
StatusCode TestCursor::select() { return withWork(cursorSelect); }

// All the typed setters end here. The count matters for media, which passes its number of bytes;
// the others pass 0.
StatusCode TestCursor::setRaw(const std::string& name, const ValueSlot& value, int32_t count) {
    return cursorSetField(&cursor_, work(), field(name), value, count);
}

StatusCode TestCursor::setLong(const std::string& name, int32_t v) {
    return setRaw(name, slotHolding(v), 0);
}

StatusCode TestCursor::setByte(const std::string& name, uint8_t v) {
    return setRaw(name, slotHolding(v), 0);
}

StatusCode TestCursor::setDouble(const std::string& name, double v) {
    return setRaw(name, slotHolding(v), 0);
}

StatusCode TestCursor::setFloat(const std::string& name, float v) {
    return setRaw(name, slotHolding(v), 0);
}

StatusCode TestCursor::setDate(const std::string& name, int day, int month, int year) {
    return setRaw(name, dateSlot(day, month, year), 0);
}

StatusCode TestCursor::setText(const std::string& name, const std::string& text) {
    // The slot holds only the address of the characters, and the string outlives the call.
    return setRaw(name, addressSlot(text.c_str()), 0);
}

StatusCode TestCursor::setMedia(const std::string& name, const std::vector<uint8_t>& bytes) {
    return setRaw(name, addressSlot(bytes.data()), static_cast<int32_t>(bytes.size()));
}

StatusCode TestCursor::get(const std::string& name, ValueSlot* value) {
    return cursorGetField(&cursor_, work(), field(name), value);
}

namespace {

// The field's value as a T, or the status when the read fails.
template <typename T>
T readValue(TestCursor& cursor, const std::string& name) {
    // A failed read returns the status converted to T, which a caller can't tell from a stored
    // value. Test values should therefore differ from the status codes, or the status be asked for
    // with get.
    ValueSlot slot;
    const StatusCode status = cursor.get(name, &slot);
    if (status != kOk) return status;
    T v;
    // The slot is plain bytes, so the value is copied out and not read through a cast pointer.
    std::memcpy(&v, slot.bytes, sizeof v);
    return v;
}

}  // namespace

int32_t TestCursor::getLong(const std::string& name) { return readValue<int32_t>(*this, name); }
double TestCursor::getDouble(const std::string& name) { return readValue<double>(*this, name); }

std::string TestCursor::getText(const std::string& name) {
    std::vector<char> text(70000, '\0');
    // Text is read through an address: the slot goes in pointing at this buffer, which must be
    // large enough for the longest text a test stores.
    ValueSlot slot = addressSlot(text.data());
    const StatusCode status = get(name, &slot);
    // The status goes into angle brackets, so a failed read stands out in a comparison with the
    // expected text.
    if (status != kOk) return std::string("<").append(std::to_string(status)).append(">");
    return text.data();
}

std::vector<uint8_t> TestCursor::getMedia(const std::string& name) {
    std::vector<uint8_t> bytes(70000, 0);
    ValueSlot slot = addressSlot(bytes.data());
    if (get(name, &slot) != kOk) return {};
    // The read reports no size, so the length comes from a second call and cuts the buffer to the
    // bytes stored. A failed read has already returned an empty vector.
    bytes.resize(static_cast<size_t>(length(name)));
    return bytes;
}

int32_t TestCursor::length(const std::string& name) {
    return cursorFieldLength(&cursor_, work(), field(name));
}

StatusCode TestCursor::orderBy(const std::string& name, uint8_t direction) {
    return cursorOrderBy(&cursor_, work(), field(name), direction);
}

StatusCode TestCursor::criterion(char connector, const std::string& name, char op,
                                 const ValueSlot& value) {
    return cursorAddCriterion(&cursor_, work(), static_cast<uint8_t>(connector), field(name),
                              static_cast<uint8_t>(op), value);
}

StatusCode TestCursor::criterionLong(char connector, const std::string& name, char op, int32_t v) {
    return criterion(connector, name, op, slotHolding(v));
}

StatusCode TestCursor::criterionText(char connector, const std::string& name, char op,
                                     const std::string& text) {
    return criterion(connector, name, op, addressSlot(text.c_str()));
}

StatusCode TestCursor::move(uint8_t direction) { return cursorMove(&cursor_, work(), direction); }
StatusCode TestCursor::goTo(int32_t position) { return cursorGoTo(&cursor_, work(), position); }
int32_t TestCursor::count() { return cursorSelectCount(&cursor_, work()); }

// Writes the state directly and selects nothing by itself. Criteria and ordering are cleared so
// that the next select has only the index to go by.
void TestCursor::setIndex(int16_t indexNumber) {
    cursor_.indexNumber = indexNumber;
    cursor_.criteriaCount = 0;
    cursor_.orderingRequested = 0;
}

// Visits the records from first to last and leaves the cursor at the end of its walk. Any status
// other than kOk ends it, so an error on the way shows only as a shorter list.
std::vector<int32_t> TestCursor::walkLongs(const std::string& name) {
    std::vector<int32_t> values;
    if (move(kStepFirst) != kOk) return values;
    // The first move has already reached a record, so it is read before the next step; testing
    // first would lose it.
    do {
        values.push_back(getLong(name));
    } while (move(kStepNext) == kOk);
    return values;
}

std::vector<std::string> TestCursor::walkTexts(const std::string& name) {
    std::vector<std::string> values;
    if (move(kStepFirst) != kOk) return values;
    do {
        values.push_back(getText(name));
    } while (move(kStepNext) == kOk);
    return values;
}

}  // namespace quor_test
