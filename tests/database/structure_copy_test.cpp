// The structure copy of a clone: the catalogue's field and segment records, no user record and
// not the source's password.
#include <gtest/gtest.h>

#include <string>

#include "database.h"
#include "temp_path.h"
#include "test_database.h"

namespace quordb {
namespace {

using namespace tundril;
using quor_test::CatalogueSpec;
using quor_test::Descriptor;
using quor_test::TempPath;

// Gives the dump of a database in a form that can be compared between two files. The text is
// copied while the block is locked, and the lock ends before the block is freed.
std::string structureText(DatabaseDescriptor* db) {
    GlobalHandle block = dumpStructure(db);
    std::string text;
    {
        HandleLock lock(block);
        text = lock.as<char>();
    }
    freeGlobalHandle(block);
    // Everything after the file line, which names the file.
    return text.substr(text.find("'\r") + 1);
}

// A target as the creation path leaves it: its own password record written, the file open
// read-write with record flag 1, a pending schema.
void prepareTarget(DatabaseDescriptor* target, const char* path, const CatalogueSpec& spec) {
    // The file must be written first, as the exclusive open below needs an existing file that
    // nobody else holds.
    ASSERT_EQ(quor_test::writeDatabase(path, spec), kOk);
    ContextLock lock(target->context);
    ASSERT_EQ(bindCatalogRecords(target, lock.context()), kOk);
    ASSERT_EQ(openRecordFile(&target->file, path, kOpenExclusive, lock.context()), kOk);
    ASSERT_EQ(setRecordFlag(&target->file, kFormatVersion), kOk);
    // Stands for a schema still waiting to be stored. The tests look for a null pointer here after
    // the copy, on success and on failure.
    target->pendingSchema = allocGlobalHandle(16);
    ASSERT_NE(target->pendingSchema, nullptr);
}

// Adds n records to the table Albums (issued, name, price) of an open source.
void addAlbums(DatabaseDescriptor* db, int n) {
    ContextLock lock(db->context);
    HandleLock tables(db->tables);
    TableEntry& albums = tables.as<TableEntry>()[0];
    ASSERT_STREQ(albums.name, "Albums");
    DateValue issued{};
    char name[256] = {};
    double price = 9.5;
    void* values[] = {name, &issued, &price};
    for (int16_t f = 0; f < 3; ++f)
        ASSERT_EQ(setFieldValue(&albums.def, f, addressSlot(values[f])), kOk);
    // The fields stay bound to the same variables, so each round only changes their contents and
    // addRecord stores what they hold at that moment.
    for (int i = 0; i < n; ++i) {
        issued.day = static_cast<uint8_t>(1 + i);
        issued.month = 1;
        issued.year = 1999;
        copyText(name, ("Album " + std::to_string(i)).c_str());
        ASSERT_EQ(addRecord(&db->file, &albums.def, lock.context()), kOk);
    }
}

TEST(CopyStructure, ACloneHasTheSameStructureAndNoUserRecord) {
    TempPath sourcePath("source");
    TempPath targetPath("target");
    ASSERT_EQ(quor_test::writeDatabase(sourcePath.c_str(), quor_test::twoTableCatalogue()), kOk);
    Descriptor source;
    // The source stays open for writing during the copy, which shows that a copy does not need it
    // closed or read-only.
    ASSERT_EQ(openDatabase(source.get(), sourcePath.c_str(), kOpenModeReadWrite, "Secret"), kOk);
    addAlbums(source.get(), 5);

    Descriptor target;
    CatalogueSpec own;
    own.password = "Clone's own";
    prepareTarget(target.get(), targetPath.c_str(), own);
    EXPECT_EQ(copyStructure(source.get(), target.get()), kOk);
    EXPECT_EQ(target->pendingSchema, nullptr);
    // The copy closes the target itself, even on success. The clone is therefore opened through a
    // new descriptor below, which needs the file to be free.
    EXPECT_NE(checkRecordFile(&target->file), kFileOpen);
    EXPECT_TRUE(quor_test::fileIsFree(targetPath.c_str()));

    Descriptor clone;
    // The source's password must not open the clone, since the password record written by
    // prepareTarget is the one that counts.
    EXPECT_EQ(openDatabase(clone.get(), targetPath.c_str(), kOpenModeReadOnly, "Secret"),
              kInvalidPassword);
    ASSERT_EQ(openDatabase(clone.get(), targetPath.c_str(), kOpenModeReadOnly, "Clone's own"), kOk);
    EXPECT_EQ(structureText(clone.get()), structureText(source.get()));
    EXPECT_EQ(clone->tableCount, 2);
    EXPECT_EQ(clone->indexCount, 3);
    // Six field records, six segment records and the password record: nothing else.
    uint32_t records = 0;
    ASSERT_EQ(getRecordCount(&clone->file, &records), kOk);
    EXPECT_EQ(records, 13u);
    ASSERT_EQ(getRecordCount(&source->file, &records), kOk);
    // The source holds the same thirteen catalogue records and the five albums added above.
    EXPECT_EQ(records, 18u);
}

TEST(CopyStructure, ACopyIsVersionOneWhateverTheSource) {
    TempPath sourcePath("source");
    TempPath targetPath("target");
    CatalogueSpec spec = quor_test::oneTableCatalogue();
    spec.recordFlag = 2;
    ASSERT_EQ(quor_test::writeDatabase(sourcePath.c_str(), spec), kOk);
    Descriptor source;
    ASSERT_EQ(openDatabase(source.get(), sourcePath.c_str(), kOpenModeReadOnly, ""), kOk);
    // The descriptor of this source lists no table, yet the clone ends with one. The copy must
    // therefore work from the catalogue records in the file and not from the tables in memory.
    EXPECT_EQ(source->tableCount, 0);
    Descriptor target;
    prepareTarget(target.get(), targetPath.c_str(), CatalogueSpec{});
    EXPECT_EQ(copyStructure(source.get(), target.get()), kOk);
    Descriptor clone;
    ASSERT_EQ(openDatabase(clone.get(), targetPath.c_str(), kOpenModeReadOnly, ""), kOk);
    // The clone takes its version from the flag prepareTarget set on the target, not from the 2 of
    // the source.
    EXPECT_EQ(clone->formatVersion, 1);
    EXPECT_EQ(clone->tableCount, 1);
}

TEST(CopyStructure, AFailedAddIsAnsweredAndTheTargetEndsClosed) {
    TempPath sourcePath("source");
    TempPath targetPath("target");
    ASSERT_EQ(quor_test::writeDatabase(sourcePath.c_str(), quor_test::twoTableCatalogue()), kOk);
    Descriptor source;
    ASSERT_EQ(openDatabase(source.get(), sourcePath.c_str(), kOpenModeReadOnly, "Secret"), kOk);
    Descriptor target;
    CatalogueSpec clash;
    // The target already holds a field record for the name field of Albums, so adding the source's
    // record for it meets a duplicate key in the middle of the copy.
    clash.fields = {{"Albums", "name", kTypeTextNoCase, 256, 0}};
    prepareTarget(target.get(), targetPath.c_str(), clash);
    EXPECT_EQ(copyStructure(source.get(), target.get()), kDuplicateKey);
    // The failed copy must still clean up as a successful one does: the pending schema is gone and
    // the file is released.
    EXPECT_EQ(target->pendingSchema, nullptr);
    EXPECT_TRUE(quor_test::fileIsFree(targetPath.c_str()));
}

TEST(CopyStructure, ASourceWithoutFieldsAnswersFour) {
    TempPath sourcePath("source");
    TempPath targetPath("target");
    ASSERT_EQ(quor_test::writeDatabase(sourcePath.c_str(), CatalogueSpec{}), kOk);
    Descriptor source;
    // The full open answers kNotFound for a catalogue without fields, so only the file is opened
    // here to let the copy itself meet the empty catalogue.
    ASSERT_EQ(quor_test::openFileOnly(source.get(), sourcePath.c_str(), kOpenReadOnly), kOk);
    Descriptor target;
    prepareTarget(target.get(), targetPath.c_str(), CatalogueSpec{});
    EXPECT_EQ(copyStructure(source.get(), target.get()), kNotFound);
    EXPECT_TRUE(quor_test::fileIsFree(targetPath.c_str()));
}

}  // namespace
}  // namespace quordb
