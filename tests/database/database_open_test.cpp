// Opening a database: the record file, the password, the tables and indexes from the
// catalogue, and what a failed open leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// A descriptor that was initialised but never opened can already be passed to closeDatabase: the
// close answers kFileNotOpen. The context exists from the start, while both list handles stay null
// until an open fills them.
TEST(Descriptor, InitialisationLeavesItClosedWithAContext) {
    Descriptor d;
    EXPECT_EQ(d->state, kStateClosed);
    EXPECT_EQ(d->formatVersion, kFormatVersion);
    EXPECT_NE(d->context, nullptr);
    EXPECT_EQ(d->tables, nullptr);
    EXPECT_EQ(d->indexes, nullptr);
    EXPECT_EQ(closeDatabase(d.get()), kFileNotOpen);
}

// The bytes of a file changed by a test before it is opened.
using Damage = std::function<void(const std::string& path)>;

// Rewrites the whole file with its fourth byte set to 1, which makes the next open answer
// kFileNotClosedProperly. The index is unchecked, so the file must already hold at least four
// bytes; the caller writes the database first.
void markInUse(const std::string& path) {
    std::vector<uint8_t> bytes = quor_test::readWholeFile(path);
    bytes[3] = 1;
    quor_test::writeWholeFile(path, bytes);
}

// One row of the open table. The catalogue in spec is written to a file, damage may then alter
// that file, and the open with mode and password must give answer.
struct OpenCase {
    const char* name;
    CatalogueSpec spec;
    DatabaseOpenMode mode;
    const char* password;
    StatusCode answer;
    // Rows that end at the answer get an empty function here, which the loop tests before calling,
    // so their file is opened as it was written.
    Damage damage = nullptr;
};

// Works on its own copy of the catalogue, so the one shared by the other rows stays whole. The
// table keeps its field records and loses only its segments, and the open must refuse that with
// kInvalidSystemTable.
CatalogueSpec withoutSegmentsOf(CatalogueSpec spec, const char* table) {
    std::erase_if(spec.segments, [&](const quor_test::SegmentSpec& s) {
        return std::strcmp(s.table, table) == 0;
    });
    return spec;
}

// The value stored in recordFlag comes back as formatVersion in the descriptor after the open, as
// the version test below checks with 2.
CatalogueSpec withVersion(CatalogueSpec spec, uint8_t version) {
    spec.recordFlag = version;
    return spec;
}

// Passing nullptr leaves the password record out, which differs from having no password set: the
// plain one-table catalogue opens with "", while without the record even "" answers
// kInvalidPassword.
CatalogueSpec withPassword(CatalogueSpec spec, const char* password) {
    spec.password = password;
    return spec;
}

// Every row gets its own file and descriptor, so the order of the rows does not matter. Both
// outcomes must end in the same condition: the file closed, a further close answering kFileNotOpen
// and both lists null.
TEST(OpenDatabase, CasesAnswerTheirCodeAndLeaveNoFileOpen) {
    const CatalogueSpec two = quor_test::twoTableCatalogue();
    const CatalogueSpec one = quor_test::oneTableCatalogue();
    // Passwords compare by exact case and length: "Secret" opens the file, "secreT" and "secret"
    // do not, and a single space is not the empty password. A foreign format version is no failure
    // and answers kOk.
    const OpenCase cases[] = {
        {"read-write with the password", two, kOpenModeReadWrite, "Secret", kOk},
        {"read-only with the password", two, kOpenModeReadOnly, "Secret", kOk},
        {"wrong password", two, kOpenModeReadWrite, "secreT", kInvalidPassword},
        {"other letter case, read-only", two, kOpenModeReadOnly, "secret", kInvalidPassword},
        {"empty instead of a password", two, kOpenModeReadOnly, "", kInvalidPassword},
        {"no password: the empty one", one, kOpenModeReadOnly, "", kOk},
        {"no password: nothing else", one, kOpenModeReadOnly, " ", kInvalidPassword},
        {"a 33-character password", withPassword(one, "abcdefghijklmnopqrstuvwxyz0123456"),
         kOpenModeReadWrite, "abcdefghijklmnopqrstuvwxyz0123456", kOk},
        {"no password record at all", withPassword(one, nullptr), kOpenModeReadOnly, "",
         kInvalidPassword},
        {"not closed properly", two, kOpenModeReadWrite, "Secret", kFileNotClosedProperly,
         markInUse},
        {"a table without segment records", withoutSegmentsOf(two, "Albums"), kOpenModeReadOnly,
         "Secret", kInvalidSystemTable},
        {"another format version", withVersion(two, 2), kOpenModeReadOnly, "Secret", kOk},
        {"no catalogue at all", CatalogueSpec{}, kOpenModeReadOnly, "", kNotFound},
        {"not a database file", one, kOpenModeReadOnly, "", kDiskErrorReadingHeader,
         [](const std::string& path) {
             // The file stays present and readable but its whole content is replaced, so the open
             // gets as far as the header and fails there, not with kCouldNotOpenFile as in the row
             // that removes the file.
             quor_test::writeWholeFile(path, std::vector<uint8_t>(6144, 0x5A));
         }},
        {"no file", one, kOpenModeReadOnly, "", kCouldNotOpenFile,
         [](const std::string& path) { std::remove(path.c_str()); }},
        {"an unknown mode", one, kOpenModeCreate, "", kInvalidOpenMode},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempPath path("open");
        ASSERT_EQ(quor_test::writeDatabase(path.c_str(), c.spec), kOk);
        // Damage has to fall between the write and the open: earlier it would be overwritten,
        // later the open would have read the intact file.
        if (c.damage) c.damage(path.str());
        Descriptor d;
        EXPECT_EQ(openDatabase(d.get(), path.c_str(), c.mode, c.password), c.answer);
        if (c.answer == kOk) {
            // The state follows the requested mode, so a read-only open must not be reported as
            // read-write.
            EXPECT_EQ(d->state, c.mode == kOpenModeReadOnly ? kStateReadOnly : kStateReadWrite);
            // While the database is open its file must not be free. This also gives the later
            // check for a free file its meaning, since it shows that the helper can answer false.
            EXPECT_FALSE(quor_test::fileIsFree(path.c_str()));
            EXPECT_EQ(closeDatabase(d.get()), kOk);
        } else {
            // Only kFileOpen is ruled out; which other code the check gives after a failed open is
            // left open.
            EXPECT_EQ(checkRecordFile(&d->file) == kFileOpen, false);
            // A failed open still leaves the state of the requested mode behind, so the state
            // alone does not tell whether a database is open. The row with kOpenModeCreate is left
            // out, as it has no matching state here.
            if (c.mode == kOpenModeReadOnly || c.mode == kOpenModeReadWrite) {
                EXPECT_EQ(d->state, c.mode == kOpenModeReadOnly ? kStateReadOnly : kStateReadWrite);
            }
        }
        // The row answering kCouldNotOpenFile removed its file, so there is nothing left to test
        // for being free.
        if (c.answer != kCouldNotOpenFile) {
            EXPECT_TRUE(quor_test::fileIsFree(path.c_str()));
        }
        // A failed open leaves its lists for the close, which finds the file closed.
        EXPECT_EQ(closeDatabase(d.get()), kFileNotOpen);
        // The lists must be gone although the close just answered kFileNotOpen: that answer does
        // not mean the close did nothing.
        EXPECT_EQ(d->tables, nullptr);
        EXPECT_EQ(d->indexes, nullptr);
    }
}

// The catalogue holds two tables and three indexes, yet both counts must be 0. A caller that gets
// kOk therefore still has to look at formatVersion or the counts before using a table.
TEST(OpenDatabase, AnotherVersionLoadsNoTableAndNoIndex) {
    TempPath path("version");
    ASSERT_EQ(
        quor_test::writeDatabase(path.c_str(), withVersion(quor_test::twoTableCatalogue(), 2)),
        kOk);
    Descriptor d;
    ASSERT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadOnly, "Secret"), kOk);
    EXPECT_EQ(d->formatVersion, 2);
    EXPECT_EQ(d->tableCount, 0);
    EXPECT_EQ(d->indexCount, 0);
}

TEST(OpenDatabase, TablesAndIndexesComeInCatalogueOrder) {
    TempPath path("lists");
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), quor_test::twoTableCatalogue()), kOk);
    Descriptor d;
    ASSERT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadWrite, "Secret"), kOk);
    // The entries at 0 and 1 are read next, so a wrong count must stop the test before it reads
    // past the list.
    ASSERT_EQ(d->tableCount, 2);
    {
        // The block ends the lock before the descriptor is used again further down.
        HandleLock tables(d->tables);
        EXPECT_STREQ(tables.as<TableEntry>()[0].name, "Albums");
        EXPECT_STREQ(tables.as<TableEntry>()[1].name, "Songs");
        EXPECT_EQ(tables.as<TableEntry>()[1].fieldCount, 3);
    }
    ASSERT_EQ(d->indexCount, 3);
    {
        HandleLock list(d->indexes);
        // This pointer leads into the locked list and must not be used outside the block.
        const IndexEntry* e = list.as<IndexEntry>();
        EXPECT_STREQ(e[0].indexName, "byIssue");
        EXPECT_STREQ(e[1].indexName, "byLength");
        EXPECT_STREQ(e[2].indexName, "byTitle");
        // Three numbers describe an index and must not be mixed up: byLength stands at position 1
        // of the list, has index number 10, and is number 1 within its table.
        EXPECT_EQ(e[1].indexNumber, 10);
        EXPECT_EQ(e[1].indexInTable, 1);
        EXPECT_EQ(e[1].segmentCount, 2);
        EXPECT_EQ(e[1].keyType, 'D');
        EXPECT_STREQ(e[2].tableName, "Songs");
    }
    // The lookup ignores letter case and gives the index number, 10, not the list position, 1. A
    // name that is not found gives 0, so callers must test for 0 before using the result.
    EXPECT_EQ(findIndexByName(d.get(), "BYLENGTH"), 10);
    EXPECT_EQ(findIndexByName(d.get(), "byNothing"), 0);
}

TEST(OpenDatabase, FieldsStandByNumberWithOffsetsInNameOrder) {
    // Fields defined as b (4 bytes) then A (256 bytes): b keeps position 0, A comes first in
    // the record buffer.
    CatalogueSpec spec;
    // Columns are table, field name, type, size in bytes and field number. The field number, not
    // the place in this list, decides how a field is addressed later.
    spec.fields = {{"T", "b", kTypeLong, 4, 0}, {"T", "A", kTypeTextNoCase, 256, 1}};
    // Columns are index number, index within its table, table, index name, key type, field, order
    // and segment number. Here b is segment 0 and A is segment 1 of the same index.
    spec.segments = {{9, 0, "T", "k", 'D', "b", 1, 0}, {9, 0, "T", "k", 'D', "A", 0, 1}};
    TempPath path("fields");
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), spec), kOk);
    Descriptor d;
    ASSERT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadOnly, ""), kOk);
    // Declared after d, the lock is destroyed before it. It has to last to the end of the test
    // because def points into the locked list.
    HandleLock tables(d->tables);
    DataDef* def = &tables.as<TableEntry>()[0].def;
    char name[kFieldNameLength + 1];
    // Starts at a value that neither field can have, so a call that wrote nothing would be
    // noticed.
    uint32_t offset = 99;
    ASSERT_EQ(getFieldName(def, 0, name), kOk);
    EXPECT_STREQ(name, "b");
    // The field's user word carries its offset in the record buffer. A takes bytes 0 to 255, so b,
    // although it is field 0, begins at 256.
    ASSERT_EQ(getFieldUserWord(def, 0, &offset), kOk);
    EXPECT_EQ(offset, 256u);
    ASSERT_EQ(getFieldUserWord(def, 1, &offset), kOk);
    EXPECT_EQ(offset, 0u);
    // Matching ignores case, and the result is the field number, 1, not A's first place in name
    // order. A name that is missing gives kFieldDoesNotExist.
    EXPECT_EQ(findFieldByName(def, "a"), 1);
    EXPECT_EQ(findFieldByName(def, "c"), kFieldDoesNotExist);
    int16_t field = -1;
    // The arguments after def are the index within the table and the segment within that index;
    // the result is a field number.
    ASSERT_EQ(getSegmentField(def, 0, 0, &field), kOk);
    EXPECT_EQ(field, 0);  // segment 0 is b, although A's record comes first in the catalogue
    ASSERT_EQ(getSegmentField(def, 0, 1, &field), kOk);
    EXPECT_EQ(field, 1);
}

// Catalogue values that a file could carry but no writer makes: each refused before use.
TEST(OpenDatabase, DamagedCatalogueValuesAnswerInvalidSystemTable) {
    using quor_test::FieldSpec;
    using quor_test::SegmentSpec;
    struct Damaged {
        const char* name;
        std::vector<FieldSpec> fields;
        std::vector<SegmentSpec> segments;
    };
    // A valid index on field n, shared by the rows that damage a field, so that nothing but the
    // field value can cause their refusal.
    const std::vector<SegmentSpec> onN = {{9, 0, "T", "k", 'U', "n", 0, 0}};
    // Most rows change one value of a small valid catalogue. In the overflow row n ends at 4, o at
    // 2147483636 and p would end at 4294967268, beyond the signed 32-bit limit of 2147483647.
    // Index numbers 8 and 41 are refused, while 9 and 10 serve as good ones.
    const Damaged cases[] = {
        {"field number beyond the count", {{"T", "n", kTypeLong, 4, 1}}, onN},
        {"negative field number", {{"T", "n", kTypeLong, 4, -1}}, onN},
        {"field number twice", {{"T", "n", kTypeLong, 4, 0}, {"T", "o", kTypeLong, 4, 0}}, onN},
        {"Long of 8 bytes", {{"T", "n", kTypeLong, 4, 0}, {"T", "o", kTypeLong, 8, 1}}, onN},
        {"text of 1 byte", {{"T", "n", kTypeLong, 4, 0}, {"T", "o", kTypeTextNoCase, 1, 1}}, onN},
        {"media of no byte", {{"T", "n", kTypeLong, 4, 0}, {"T", "o", kTypeMedia, 0, 1}}, onN},
        {"unknown type", {{"T", "n", kTypeLong, 4, 0}, {"T", "o", 99, 4, 1}}, onN},
        {"offsets overflowing",
         {{"T", "n", kTypeLong, 4, 0},
          {"T", "o", kTypeMedia, 0x7FFFFFF0, 1},
          {"T", "p", kTypeMedia, 0x7FFFFFF0, 2}},
         onN},
        {"index number 8", {{"T", "n", kTypeLong, 4, 0}}, {{8, 0, "T", "k", 'U', "n", 0, 0}}},
        {"index number 41", {{"T", "n", kTypeLong, 4, 0}}, {{41, 0, "T", "k", 'U', "n", 0, 0}}},
        {"key type X", {{"T", "n", kTypeLong, 4, 0}}, {{9, 0, "T", "k", 'X', "n", 0, 0}}},
        {"order 2", {{"T", "n", kTypeLong, 4, 0}}, {{9, 0, "T", "k", 'U', "n", 2, 0}}},
        {"segment number beyond the count",
         {{"T", "n", kTypeLong, 4, 0}},
         {{9, 0, "T", "k", 'U', "n", 0, 1}}},
        {"segment twice",
         {{"T", "n", kTypeLong, 4, 0}, {"T", "o", kTypeLong, 4, 1}},
         {{9, 0, "T", "k", 'U', "n", 0, 0}, {9, 0, "T", "k", 'U', "o", 0, 0}}},
        {"index within its table beyond the count",
         {{"T", "n", kTypeLong, 4, 0}},
         {{9, 1, "T", "k", 'U', "n", 0, 0}}},
        {"two indexes at one place",
         {{"T", "n", kTypeLong, 4, 0}},
         {{9, 0, "T", "j", 'U', "n", 0, 0}, {10, 0, "T", "k", 'U', "n", 0, 0}}},
        {"two indexes under one number",
         {{"T", "n", kTypeLong, 4, 0}},
         {{9, 0, "T", "j", 'U', "n", 0, 0}, {9, 1, "T", "k", 'U', "n", 0, 0}}},
        {"segments of one index disagreeing",
         {{"T", "n", kTypeLong, 4, 0}, {"T", "o", kTypeLong, 4, 1}},
         {{9, 0, "T", "k", 'U', "n", 0, 0}, {9, 0, "T", "k", 'D', "o", 0, 1}}},
        {"segment on a field the table lacks",
         {{"T", "n", kTypeLong, 4, 0}},
         {{9, 0, "T", "k", 'U', "zz", 0, 0}}},
        {"index of a table without fields",
         {{"T", "n", kTypeLong, 4, 0}},
         {{9, 0, "T", "k", 'U', "n", 0, 0}, {10, 0, "U", "m", 'U', "n", 0, 0}}},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueSpec spec;
        spec.fields = c.fields;
        spec.segments = c.segments;
        TempPath path("damaged");
        // The writer accepts these values without complaint, so the refusal has to come from the
        // open.
        ASSERT_EQ(quor_test::writeDatabase(path.c_str(), spec), kOk);
        Descriptor d;
        // No password is set in the catalogue, so "" passes that check and the answer can only
        // stem from the tables and indexes.
        EXPECT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadOnly, ""), kInvalidSystemTable);
        // Nothing has closed the descriptor at this point: the failing open itself must let go of
        // the file.
        EXPECT_TRUE(quor_test::fileIsFree(path.c_str()));
    }
}

// No file of this name is created, yet the answer is kInvalidFileSpec and not kCouldNotOpenFile,
// so the length of 300 must be tested before the file is looked for.
TEST(OpenDatabase, ALongFileNameIsRefusedBeforeItIsCopied) {
    Descriptor d;
    const std::string name(300, 'x');
    EXPECT_EQ(openDatabase(d.get(), name.c_str(), kOpenModeReadOnly, ""), kInvalidFileSpec);
}

// The same descriptor is opened twice with no close between, so the second open must cope with
// what the first left behind. A count of 2 also shows that the tables are not added to an earlier
// list.
TEST(OpenDatabase, ASecondOpenAfterAFailedOneSucceeds) {
    TempPath path("again");
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), quor_test::twoTableCatalogue()), kOk);
    Descriptor d;
    EXPECT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadWrite, "wrong"), kInvalidPassword);
    EXPECT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadWrite, "Secret"), kOk);
    EXPECT_EQ(d->tableCount, 2);
}

}  // namespace
}  // namespace quordb
