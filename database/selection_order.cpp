// Ordering a cursor's selection list by one field. Each listed record is read once and its key
// kept beside its record number; the keys are then sorted in memory. The comparison is a strict
// weak order whatever the values: unreadable records go last in either direction, NaN lies above
// every number, and equal keys keep their records in record-number order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cursor_work.h"
#include "database_status.h"

namespace quordb {

using namespace tundril;

namespace {

enum KeyState : uint8_t { kKeyNumber, kKeyNaN, kKeyUnreadable };

struct SortKey {
    uint32_t record;
    KeyState state;
    int64_t integer;      // bytes, integers, dates as (year, month, day)
    double real;          // floats, doubles, raw eight bytes read as a double
    uint32_t textOffset;  // texts: where the text lies in the text block
};

enum class KeyKind { kInteger, kReal, kText };

KeyKind kindOf(FieldType type) {
    switch (type) {
        case kTypeFloat:
        case kTypeDouble:
        case kTypeRaw8: return KeyKind::kReal;
        case kTypeText:
        case kTypeTextNoCase: return KeyKind::kText;
        default: return KeyKind::kInteger;
    }
}

bool orderable(FieldType type) {
    switch (type) {
        case kTypeByte:
        case kTypeLong:
        case kTypeFloat:
        case kTypeDouble:
        case kTypeRaw8:
        case kTypeText:
        case kTypeTextNoCase:
        case kTypeDate: return true;
        default: return false;
    }
}

// The texts of the keys, one after another, in a block that grows as it fills.
class TextBlock {
public:
    ~TextBlock() {
        if (bytes_) unlockGlobalHandle(handle_);
        if (handle_) freeGlobalHandle(handle_);
    }
    // false when the block cannot grow.
    // Takes the text up to its terminator or limit characters, and a terminator.
    bool append(const char* text, size_t limit, uint32_t* offset) {
        size_t chars = 0;
        while (chars < limit && text[chars] != '\0') ++chars;
        const size_t length = chars + 1;
        if (used_ + length > size_) {
            size_t size = std::max<size_t>(size_ * 2, used_ + length);
            size = std::max<size_t>(size, 4096);
            if (handle_ == nullptr) {
                handle_ = allocGlobalHandle(size);
                if (handle_ == nullptr) return false;
            } else if (resizeGlobalHandle(&handle_, size) != kOk) {
                return false;
            }
            size_ = size;
        }
        auto* bytes = static_cast<char*>(lockGlobalHandle(handle_));
        if (bytes == nullptr) return false;
        copyBytes(bytes + used_, text, chars);
        bytes[used_ + chars] = '\0';
        unlockGlobalHandle(handle_);
        *offset = static_cast<uint32_t>(used_);
        used_ += length;
        return true;
    }
    // The texts, locked until the block ends.
    const char* lock() {
        if (handle_ && !bytes_) bytes_ = static_cast<const char*>(lockGlobalHandle(handle_));
        return bytes_;
    }

private:
    GlobalHandle handle_ = nullptr;
    const char* bytes_ = nullptr;
    size_t size_ = 0;
    size_t used_ = 0;
};

class KeyOrder {
public:
    KeyOrder(KeyKind kind, bool descending, const char* texts)
        : kind_(kind), descending_(descending), texts_(texts) {}

    bool operator()(const SortKey& a, const SortKey& b) const {
        const bool aRead = a.state != kKeyUnreadable;
        const bool bRead = b.state != kKeyUnreadable;
        if (aRead != bRead) return aRead;
        int c = aRead ? compareKeys(a, b) : 0;
        if (descending_) c = -c;
        if (c != 0) return c < 0;
        return a.record < b.record;
    }

private:
    int compareKeys(const SortKey& a, const SortKey& b) const {
        switch (kind_) {
            case KeyKind::kInteger: return a.integer < b.integer ? -1 : a.integer > b.integer;
            case KeyKind::kReal:
                if (a.state != b.state) return a.state == kKeyNaN ? 1 : -1;
                if (a.state == kKeyNaN) return 0;
                return a.real < b.real ? -1 : a.real > b.real;
            case KeyKind::kText: {
                const int c = compareTextNoCase(texts_ + a.textOffset, texts_ + b.textOffset);
                return c < 0 ? -1 : c > 0;
            }
        }
        return 0;
    }

    KeyKind kind_;
    bool descending_;
    const char* texts_;
};

// The key of the record just read into the buffer; false when its text cannot be kept.
bool takeKey(const FieldPlace& place, SortKey* key, TextBlock* texts) {
    key->state = kKeyNumber;
    switch (place.type) {
        case kTypeByte: key->integer = place.place[0]; break;
        case kTypeLong: {
            int32_t v;
            std::memcpy(&v, place.place, sizeof v);
            key->integer = v;
            break;
        }
        case kTypeDate: {
            DateValue date;
            std::memcpy(&date, place.place, sizeof date);
            key->integer = (int64_t{date.year} << 16) | (date.month << 8) | date.day;
            break;
        }
        case kTypeFloat: {
            float v;
            std::memcpy(&v, place.place, sizeof v);
            key->real = v;
            break;
        }
        case kTypeDouble:
        case kTypeRaw8: std::memcpy(&key->real, place.place, sizeof key->real); break;
        default: {
            const char* text = reinterpret_cast<const char*>(place.place);
            return texts->append(text, place.capacity, &key->textOffset);
        }
    }
    if (kindOf(place.type) == KeyKind::kReal && std::isnan(key->real)) key->state = kKeyNaN;
    return true;
}

}  // namespace

StatusCode orderSelection(TableCursor* cursor, const CursorWork& work, int16_t field,
                          uint8_t direction) {
    if (cursor->recordCount == 0) return kNoCursorRecord;
    if (cursor->recordCount == 1) return kOk;
    if (field < 0) {
        cursor->lastError = kFieldDoesNotExist;
        return kFieldDoesNotExist;
    }
    FieldPlace place;
    if (!fieldPlace(work, field, &place)) return kFieldDoesNotExist;
    if (!orderable(place.type)) return kFieldTypeInvalid;

    const int32_t count = getSelectionStoredCount(&cursor->selection);
    if (count < 2 || cursor->selection.list == nullptr) return kOk;
    GlobalHandle keyBlock = allocGlobalHandle(static_cast<size_t>(count) * sizeof(SortKey));
    if (keyBlock == nullptr) return kMemoryAllocationError;
    auto* keys = static_cast<SortKey*>(lockGlobalHandle(keyBlock));
    auto* list = static_cast<uint32_t*>(lockGlobalHandle(cursor->selection.list));
    StatusCode status = keys && list ? kOk : kCouldNotLockHandle;

    TextBlock texts;
    bindCursor(cursor, work, true);
    for (int32_t i = 0; status == kOk && i < count; ++i) {
        SortKey& key = keys[i];
        std::memcpy(&key.record, list + i, sizeof key.record);
        key.state = kKeyUnreadable;
        if (setCurrentRecord(work.file, key.record) == kOk &&
            readCurrentRecord(work.file, work.def, work.context) == kOk &&
            !takeKey(place, &key, &texts)) {
            status = kMemoryAllocationError;
        }
    }
    cursor->recordLoaded = 0;
    if (status == kOk) {
        std::sort(keys, keys + count,
                  KeyOrder(kindOf(place.type), direction != 0, texts.lock()));
        for (int32_t i = 0; i < count; ++i) std::memcpy(list + i, &keys[i].record, sizeof(uint32_t));
    }
    if (list) unlockGlobalHandle(cursor->selection.list);
    if (keys) unlockGlobalHandle(keyBlock);
    freeGlobalHandle(keyBlock);
    return status;
}

}  // namespace quordb
