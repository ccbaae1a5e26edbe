/*
 * Builds a readable listing of a database's catalogue in one global block that grows with each
 * piece of text. The table names are collected first, in a walk over the field index, because
 * listing a table reuses the same scratch field record and would lose the place. Each table is
 * then listed by two walks, one over its fields and one over its index segments. Text goes in
 * through insertText, which holds the block's lock only while it measures or writes, so the block
 * can be resized in between.
 */
#include "structure_text.h"

#include <cstdio>

#include "catalogue_walk.h"
#include "database_status.h"
#include "scope_guards.h"

namespace quordb {

using namespace tundril;

namespace {

// The text held in a block, appended to piece by piece.
class TextBlock {
public:
    // Borrows the block without freeing it: dumpStructure hands it to the caller after this object
    // is gone.
    explicit TextBlock(GlobalHandle block) : block_(block) {}
    void append(const char* text) { insertText(block_, kAtEnd, text, kAll); }
    void append(const char* a, const char* b, const char* c = "") {
        append(a);
        append(b);
        append(c);
    }
    int32_t length() const {
        HandleLock lock(block_);
        return lock.lockedAddress() != nullptr ? textLength(lock.as<char>()) : 0;
    }
    void insertAt(int32_t position, const char* text) { insertText(block_, position, text, kAll); }

private:
    // Larger than any text held, so insertText brings the position back to the end and the count
    // back to the text's length.
    static constexpr int32_t kAtEnd = 0x7FFFFFFF;
    static constexpr int32_t kAll = 0x7FFFFFFF;
    GlobalHandle block_;
};

// Answers either a literal or buffer itself, so the result must be used before buffer is written
// again. A String's stored size counts one byte more than its characters: 33 prints as 32 chars.
// Types without a case, such as kTypeFloat, are listed as unknown.
const char* typeText(uint8_t type, int32_t storedSize, char* buffer, size_t size) {
    switch (type) {
        case kTypeLong:
            return "of type Integer";
        case kTypeDouble:
        case kTypeRaw8:
            return "of type Float";
        case kTypeTextNoCase:
            std::snprintf(buffer, size, "of type String, %ld chars ",
                          static_cast<long>(storedSize) - 1);
            return buffer;
        case kTypeMedia:
            std::snprintf(buffer, size, "of type Media, %ld bytes ", static_cast<long>(storedSize));
            return buffer;
        case kTypeDate:
            return "of type Date";
        default:
            return "of type unknown";
    }
}

// The head opens a quote before the index name; listTable closes it after the name.
const char* indexHead(char keyType) {
    switch (keyType) {
        case kDuplicateKeys:
            return "\r\r    -duplicate key index '";
        case kUniqueKeys:
            return "\r\r    -unique key index '";
        default:
            return "\r\r    -unknown type index '";
    }
}

// Starts with the quote that closes the field name opened in listTable.
const char* orderText(uint8_t order) {
    switch (order) {
        case kAscending:
            return "' ordered low to high";
        case kDescending:
            return "' ordered high to low";
        default:
            return "' ordered unknown";
    }
}

struct TableNames {
    char names[kMaxListedTables][kNameSlot];
    int count = 0;
};

StatusCode collectTableNames(DatabaseDescriptor* db, EngineContext* context, TableNames* out) {
    fillBytes(&db->fieldRecord, 0, sizeof db->fieldRecord);
    CatalogueWalk walk{&db->file, kFieldIndex, &db->fieldDef, context};
    StatusCode status = startCatalogueWalk(&walk);
    if (status == kInvalidSystemTable) return status;
    // A failing read or step ends the collection; the names so far are listed.
    while (status == kOk && out->count < kMaxListedTables) {
        // The index runs in table-name order, so a table's fields lie together and comparing with
        // the last name kept is enough to drop repeats: A, A, B gives A, B.
        if (out->count == 0 || !sameName(db->fieldRecord.tableName, out->names[out->count - 1]))
            copyName(out->names[out->count++], kNameSlot, db->fieldRecord.tableName);
        status = stepCatalogueWalk(&walk);
    }
    return kOk;
}

StatusCode listTable(DatabaseDescriptor* db, EngineContext* context, const char* name,
                     TextBlock* text) {
    int fields = 0;
    int indexes = 0;
    fillBytes(&db->fieldRecord, 0, sizeof db->fieldRecord);
    // With only the table name set and the rest zero, the walk starts at the table's first field.
    // It ends when the name changes or the index runs out.
    copyName(db->fieldRecord.tableName, kNameSlot, name);
    CatalogueWalk walk{&db->file, kFieldIndex, &db->fieldDef, context};
    StatusCode status = startCatalogueWalk(&walk);
    if (status != kOk) return status;
    text->append("\r\rTable '", db->fieldRecord.tableName, "' ");
    // The counts are known only after both walks, so their place in the heading is remembered and
    // filled in last.
    const int32_t countPlace = text->length();
    text->append(" defined as follows:\r");
    char buffer[64];
    // Refers to the scratch record that every step refills, so the loop sees each new field
    // without copying it.
    const FieldRecord& field = db->fieldRecord;
    while (status == kOk && sameName(field.tableName, name)) {
        text->append("\r    -field '", field.fieldName, "' ");
        text->append(typeText(field.typeCode, field.storedSize, buffer, sizeof buffer));
        ++fields;
        status = stepCatalogueWalk(&walk);
    }
    // kNotFound here only means that this table's fields were the last in the index; its indexes
    // must still be listed.
    if (status != kOk && status != kNotFound) return status;

    fillBytes(&db->segmentRecord, 0, sizeof db->segmentRecord);
    copyName(db->segmentRecord.tableName, kNameSlot + 1, name);
    walk = CatalogueWalk{&db->file, kSegmentIndex, &db->segmentDef, context};
    status = startCatalogueWalk(&walk);
    if (status != kOk) return status;
    char lastIndex[kNameSlot] = "";
    const IndexSegmentRecord& segment = db->segmentRecord;
    while (status == kOk && sameName(segment.tableName, name)) {
        // An index with two segments has two records in a row. The first writes the head and
        // counts the index, the second adds only an "and field" line.
        if (!sameName(segment.indexName, lastIndex)) {
            copyName(lastIndex, kNameSlot, segment.indexName);
            text->append(indexHead(segment.keyType), segment.indexName, "' ");
            ++indexes;
            text->append("\r        using field '");
        } else {
            text->append("\r        and field '");
        }
        text->append(segment.fieldName, orderText(segment.order));
        status = stepCatalogueWalk(&walk);
    }
    std::snprintf(buffer, sizeof buffer, "contains %d fields and %d indexes", fields, indexes);
    // Goes in before " defined as follows:", giving for example "contains 3 fields and 1 indexes
    // defined as follows:".
    text->insertAt(countPlace, buffer);
    return status == kNotFound ? kOk : status;
}

StatusCode listStructure(DatabaseDescriptor* db, EngineContext* context, TextBlock* text) {
    fillBytes(&db->fieldRecord, 0, sizeof db->fieldRecord);
    bindFieldRecord(&db->fieldDef, &db->fieldRecord);
    StatusCode status =
        findRecordByKey(&db->file, kFieldIndex, &db->fieldDef, kFindGreaterOrEqual, context);
    if (status != kOk && status != kPositionedOnGreater) return status;
    uint8_t version = 0;
    // Reads the flag of the record the search above stopped on, which is why a search that finds
    // none has to return first.
    status = getRecordFlag(&db->file, &version, context);
    if (status != kOk) return status;
    char line[64];
    creationLine(db->fileName, line);
    text->append(line);
    std::snprintf(line, sizeof line, "\r    file format version = %d", version);
    text->append(line);

    TableNames* names = static_cast<TableNames*>(allocGlobalPtr(sizeof(TableNames)));
    if (names == nullptr) return kMemoryAllocationError;
    status = collectTableNames(db, context, names);
    for (int t = 0; status == kOk && t < names->count; ++t)
        status = listTable(db, context, names->names[t], text);
    freeGlobalPtr(names);
    return status;
}

}  // namespace

void creationLine(const char* fileName, char* buffer) {
    copyText(buffer, "\r    created on 12/12/95, last modified on 12/12/95");
}

void insertText(GlobalHandle block, int32_t position, const char* text, int32_t count) {
    int32_t held = 0;
    {
        // This lock ends with its block, because the handle must be unlocked before the resize.
        HandleLock lock(block);
        if (lock.lockedAddress() == nullptr) return;
        held = textLength(lock.as<char>());
    }
    if (position > held || position < 0) position = held;
    int32_t n = textLength(text);
    if (count < n) n = count < 0 ? 0 : count;
    if (n == 0) return;
    GlobalHandle grown = block;
    if (resizeGlobalHandle(&grown, static_cast<size_t>(held) + n + 1) != kOk) return;
    HandleLock lock(grown);
    if (lock.lockedAddress() == nullptr) return;
    char* bytes = lock.as<char>();
    // The tail moves first, with its terminator, or the new text would overwrite it. Inserting
    // "cd" at 2 in "abef" moves three bytes from 2 to 4, then writes two at 2.
    copyBytes(bytes + position + n, bytes + position, static_cast<size_t>(held - position) + 1);
    copyBytes(bytes + position, text, static_cast<size_t>(n));
}

GlobalHandle dumpStructure(DatabaseDescriptor* db) {
    GlobalHandle block = allocGlobalHandle(1);
    if (block == nullptr) return nullptr;
    TextBlock text(block);
    // Written before the context is locked, so even a damaged context yields the heading followed
    // by the error line.
    text.append("\rStructure of file '", db->fileName, "'");
    ContextLock lock(db->context);
    const StatusCode status =
        lock.context() != nullptr ? listStructure(db, lock.context(), &text) : kCorruptedGlobalArea;
    if (status != kOk) {
        char line[48];
        std::snprintf(line, sizeof line, "\r\r **sorry runtime error** #%ld",
                      static_cast<long>(status));
        text.append(line);
    }
    return block;
}

}  // namespace quordb
