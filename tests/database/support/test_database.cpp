/*
 * Supplies fixed catalogues for writeDatabase and the means to look at what it wrote: a descriptor
 * that lives for one scope, an open that stops once the record file is open, and a probe for files
 * still held.
 */
#include "test_database.h"

#include <gtest/gtest.h>

namespace quor_test {

using namespace tundril;
using namespace quordb;

CatalogueSpec oneTableCatalogue() {
    // The password keeps its default empty string, so a password record is still written.
    CatalogueSpec spec;
    spec.fields = {{"A", "n", kTypeLong, 4, 0}};
    spec.segments = {{9, 0, "A", "ix", 'U', "n", 0, 0}};
    return spec;
}

CatalogueSpec twoTableCatalogue() {
    CatalogueSpec spec;
    spec.password = "Secret";
    // Field numbers start again at 0 in each table, whereas index numbers run on through the file:
    // 9 and 10 for Songs, 11 for Albums.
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
    // An ASSERT cannot be used in a constructor, so a failure here is recorded and the test goes
    // on.
    EXPECT_EQ(initDescriptor(db_.get()), kOk);
}

Descriptor::~Descriptor() {
    closeDatabase(db_.get());
    releaseDescriptor(db_.get());
}

StatusCode openFileOnly(DatabaseDescriptor* db, const char* path, FileOpenMode mode) {
    ContextLock lock(db->context);
    if (lock.context() == nullptr) return kCorruptedGlobalArea;
    const StatusCode status = bindCatalogRecords(db, lock.context());
    return status != kOk ? status : openRecordFile(&db->file, path, mode, lock.context());
}

bool fileIsFree(const char* path) {
    FileIdentity file;
    // Any failure to open answers false, whatever its cause.
    if (osOpenFile(&file, path, kOpenExclusive) != 0) return false;
    osCloseFile(&file, kOpenExclusive);
    return true;
}

}  // namespace quor_test
