#include "test_database.h"

#include <gtest/gtest.h>

namespace quor_test {

using namespace tundril;
using namespace quordb;

CatalogueSpec oneTableCatalogue() {
    CatalogueSpec spec;
    spec.fields = {{"A", "n", kTypeLong, 4, 0}};
    spec.segments = {{9, 0, "A", "ix", 'U', "n", 0, 0}};
    return spec;
}

CatalogueSpec twoTableCatalogue() {
    CatalogueSpec spec;
    spec.password = "Secret";
    spec.fields = {
        {"Songs", "title", kTypeTextNoCase, 41, 0}, {"Songs", "length", kTypeLong, 4, 1},
        {"Songs", "cover", kTypeMedia, 65536, 2},   {"Albums", "name", kTypeTextNoCase, 256, 0},
        {"Albums", "issued", kTypeDate, 4, 1},      {"Albums", "price", kTypeDouble, 8, 2},
    };
    // byTitle lists title then length, byLength length then title: the text shows the
    // segments in field-name order whatever their numbers.
    spec.segments = {
        {9, 0, "Songs", "byTitle", 'U', "title", 0, 0},
        {9, 0, "Songs", "byTitle", 'U', "length", 1, 1},
        {10, 1, "Songs", "byLength", 'D', "length", 1, 0},
        {10, 1, "Songs", "byLength", 'D', "title", 0, 1},
        {11, 0, "Albums", "byIssue", 'D', "issued", 0, 0},
        {11, 0, "Albums", "byIssue", 'D', "name", 0, 1},
    };
    return spec;
}

Descriptor::Descriptor() : db_(std::make_unique<DatabaseDescriptor>()) {
    EXPECT_EQ(initDescriptor(db_.get()), kOk);
}

Descriptor::~Descriptor() {
    closeDatabase(db_.get());
    releaseDescriptor(db_.get());
}

StatusCode writeDatabase(const char* path, const CatalogueSpec& spec) {
    Descriptor d;
    DatabaseDescriptor* db = d.get();
    {
        ContextLock lock(db->context);
        if (lock.context() == nullptr) return kCorruptedGlobalArea;
        StatusCode status = bindCatalogRecords(db, lock.context());
        if (status == kOk)
            status = createRecordFile(&db->file, path, kOpenExclusive, lock.context());
        if (status != kOk) return status;
    }
    if (spec.password != nullptr) {
        const StatusCode status = setPassword(db, "", spec.password);
        if (status != kOk) return status;
    }
    ContextLock lock(db->context);
    EngineContext* context = lock.context();
    StatusCode status = setRecordFlag(&db->file, spec.recordFlag);
    for (const FieldSpec& f : spec.fields) {
        if (status != kOk) break;
        FieldRecord& r = db->fieldRecord;
        fillBytes(&r, 0, sizeof r);
        copyTextN(r.tableName, f.table, kNameSlot - 1);
        copyTextN(r.fieldName, f.field, kNameSlot - 1);
        r.typeCode = f.type;
        r.storedSize = f.storedSize;
        r.fieldNumber = f.number;
        status = addRecord(&db->file, &db->fieldDef, context);
    }
    for (const SegmentSpec& s : spec.segments) {
        if (status != kOk) break;
        IndexSegmentRecord& r = db->segmentRecord;
        fillBytes(&r, 0, sizeof r);
        r.indexNumber = s.indexNumber;
        r.indexInTable = s.indexInTable;
        copyTextN(r.tableName, s.table, kNameSlot - 1);
        copyTextN(r.indexName, s.index, kNameSlot - 1);
        r.keyType = s.keyType;
        copyTextN(r.fieldName, s.field, kNameSlot - 1);
        r.order = s.order;
        r.segmentNumber = s.segment;
        status = addRecord(&db->file, &db->segmentDef, context);
    }
    const StatusCode closed = closeRecordFile(&db->file, context);
    return status != kOk ? status : closed;
}

StatusCode openFileOnly(DatabaseDescriptor* db, const char* path, FileOpenMode mode) {
    ContextLock lock(db->context);
    if (lock.context() == nullptr) return kCorruptedGlobalArea;
    const StatusCode status = bindCatalogRecords(db, lock.context());
    return status != kOk ? status : openRecordFile(&db->file, path, mode, lock.context());
}

bool fileIsFree(const char* path) {
    FileIdentity file;
    if (osOpenFile(&file, path, kOpenExclusive) != 0) return false;
    osCloseFile(&file, kOpenExclusive);
    return true;
}

}  // namespace quor_test
