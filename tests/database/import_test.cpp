// The text import over a database opened through the database layer: each case writes a file,
// imports it into a fresh People table and expects the answer, the line counter left in the
// descriptor and the records then in the table, read back along the name index.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cursor_table.h"
#include "database.h"
#include "test_database.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

// Larger than the 4095 characters that the import keeps of one value, so a cut at 4095 comes from
// the reading and not from the size of the field.
constexpr int kNoteSize = 4200;

// One table with the field types the import converts (text, long, double, date) and those that end
// it at the first data line (byte, media, float). Name has 21 bytes, so the 21 characters of
// "twenty-one characters" do not fit beside their terminator. The index byName gives records() its
// order.
CatalogueSpec peopleCatalogue() {
    CatalogueSpec spec;
    spec.fields = {
        {"People", "Name", kTypeTextNoCase, 21, 0}, {"People", "Age", kTypeLong, 4, 1},
        {"People", "Score", kTypeDouble, 8, 2},     {"People", "Born", kTypeDate, 4, 3},
        {"People", "Flag", kTypeByte, 1, 4},        {"People", "Photo", kTypeMedia, 16, 5},
        {"People", "Ratio", kTypeFloat, 4, 6},      {"People", "Note", kTypeText, kNoteSize, 7}};
    spec.segments = {{9, 0, "People", "byName", 'D', "Name", 0, 0},
                     {10, 1, "People", "byAge", 'D', "Age", 0, 0}};
    return spec;
}

// Binary mode keeps carriage returns and line feeds as given on Windows too, which the line-end
// cases depend on. Truncating lets one test import from the same path twice.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class ImportTest : public ::testing::Test {
protected:
    // The database must be written and closed before open() can use it. The checks here are EXPECT
    // because a constructor cannot use the fatal ASSERT macros; open() is a void function and can.
    ImportTest() : path("import-db"), text("import-text") {
        EXPECT_EQ(writeDatabase(path.c_str(), peopleCatalogue()), kOk);
        EXPECT_EQ(keepRecordCounts(path.c_str()), kOk);
        // This locale is shared by the whole module, so the date order is set anew for each test.
        // With the month first, "12/25/1995" is a date and "25/12/1995" is not, as there is no
        // month 25.
        std::strcpy(moduleDateLocale().settings.sShortDate, "M/d/yyyy");
        open();
    }
    // The body runs before the members are destroyed, so the cursor is closed while its descriptor
    // still exists. The flag skips the close when open() or reopen() stopped at a failed
    // assertion.
    ~ImportTest() override {
        if (opened) TBCloseTable(&cursor);
    }

    void open(DatabaseOpenMode mode = kOpenModeReadWrite) {
        ASSERT_EQ(openDatabase(db.get(), path.c_str(), mode, ""), kOk);
        // The table list is reached through a global handle. The pointer is valid only between
        // lock and unlock, so the lock spans the call that uses it.
        void* tables = lockGlobalHandle(db->tables);
        ASSERT_EQ(TBOpenTable(&cursor, db.get(), "People", tables), kOk);
        unlockGlobalHandle(db->tables);
        opened = true;
    }

    // Closes the cursor before its database, then opens both again, so that what is read
    // afterwards comes from the file. The flag is cleared before the close is checked; otherwise a
    // failure there would make the destructor close the cursor a second time.
    void reopen(DatabaseOpenMode mode = kOpenModeReadWrite) {
        TBCloseTable(&cursor);
        cursor = TableCursor{};
        opened = false;
        ASSERT_EQ(closeDatabase(db.get()), kOk);
        open(mode);
    }

    // Writes the bytes to the test's text file and imports that file. The answer is passed on
    // unchecked, because many cases expect a failure. The marks are cast to uint8_t so that a
    // character above 127 would not arrive as a negative number.
    StatusCode import(const std::string& bytes, char fieldMark = ',', char recordMark = '\r') {
        writeFile(text.str(), bytes);
        return TBImportFile(&cursor, db.get(), text.c_str(), static_cast<uint8_t>(fieldMark),
                            static_cast<uint8_t>(recordMark));
    }

    // Reads one field of the current record as text. The field type decides how the slot is used:
    // for text it carries the address of a buffer to fill, for other types the value comes back in
    // the slot's own bytes. A failed read gives "?", which matches no expected row.
    std::string field(const char* name) {
        const uint8_t type = TBGetFieldType(&cursor, db.get(), name);
        ValueSlot value;
        // The buffer has room for the longest field, Note, and starts as zeros, so a type without
        // a branch below reads as the empty text.
        std::vector<char> texts(kNoteSize + 1);
        if (type == kTypeText || type == kTypeTextNoCase) value = addressSlot(texts.data());
        if (TBGetField(&cursor, db.get(), name, &value) != kOk) return "?";
        char out[64];
        switch (type) {
            case kTypeLong: {
                int32_t v;
                // The slot is plain bytes, so the value is copied into a typed variable instead of
                // being read through a cast pointer, which could break alignment and aliasing
                // rules.
                std::memcpy(&v, value.bytes, sizeof v);
                std::snprintf(out, sizeof out, "%d", v);
                return out;
            }
            case kTypeDouble: {
                double v;
                std::memcpy(&v, value.bytes, sizeof v);
                std::snprintf(out, sizeof out, "%g", v);
                return out;
            }
            case kTypeDate: {
                DateValue d;
                std::memcpy(&d, value.bytes, sizeof d);
                std::snprintf(out, sizeof out, "%d-%d-%d", d.year, d.month, d.day);
                return out;
            }
            default:
                return texts.data();
        }
    }

    // Every record along the name index as "Name Age Score Born", in index order.
    std::vector<std::string> records() {
        std::vector<std::string> rows;
        // The index is chosen before the select, so the select and the moves after it follow the
        // name order.
        if (TBSetIndex(&cursor, db.get(), "byName") != kOk) return rows;
        void* tables = lockGlobalHandle(db->tables);
        const StatusCode selected = TBSelect(&cursor, db.get(), tables);
        unlockGlobalHandle(db->tables);
        // The loop below adds a row before its first move. An empty table can therefore give an
        // empty list only if one of the two early returns is taken.
        if (selected != kOk) return rows;
        do {
            rows.push_back(field("Name") + " " + field("Age") + " " + field("Score") + " " +
                           field("Born"));
        } while (TBMove(&cursor, db.get(), 1) == kOk);
        return rows;
    }

    TempPath path;
    TempPath text;
    Descriptor db;
    TableCursor cursor;
    bool opened = false;
};

// One import and what it must leave behind. A fault in the header answers an error code with the
// counter at 0. A fault in a data line answers the number of lines completed before it, header
// included, and the counter holds the same number: if the header and one record went in and the
// third line fails, both are 2.
struct ImportCase {
    const char* name;
    std::string file;
    char fieldMark;
    char recordMark;
    StatusCode answer;
    // Expected in lastError, which the import uses as its line counter. After a success it holds
    // the number of lines read, so a header and two records give 3 while the answer is 0.
    StatusCode lineCounter;
    std::vector<std::string> rows;
};

// Builds a header of n names by repeating Age: columns(3) is "Name,Age,Age" and a carriage return.
// The same field may stand in several columns, so a table of eight fields is enough to reach the
// limit of 100.
std::string columns(int n) {
    std::string header;
    for (int i = 0; i < n; ++i) header += i == 0 ? "Name" : ",Age";
    return header + "\r";
}

// A field that a line gives no value shows as 0, or 0-0-0 for a date. Numbers are read from the
// front: "12abc" is 12, "abc" is 0, and 99999999999 stops at 2147483647. Where a line fails, the
// rows before it are expected and the lines after it are not: a wrong date in "b" leaves "a"
// stored and "c" unread.
const ImportCase kCases[] = {
    {"ThreeLinesCr",
     "Name,Age\rAnn,30\rBob,41\r",
     ',',
     '\r',
     0,
     3,
     {"Ann 30 0 0-0-0", "Bob 41 0 0-0-0"}},
    {"ThreeLinesCrLf",
     "Name,Age\r\nAnn,30\r\nBob,41\r\n",
     ',',
     '\r',
     0,
     3,
     {"Ann 30 0 0-0-0", "Bob 41 0 0-0-0"}},
    // Line feeds are dropped, so the whole file is one header whose second name is "AgeAnn".
    {"LineFeedsAloneMakeOneLine",
     "Name,Age\nAnn,30\nBob,41\n",
     ',',
     '\r',
     kFieldDoesNotExist,
     0,
     {}},
    {"LineFeedNeverEndsALine", "Name\nAge\n", ',', '\n', kFieldDoesNotExist, 0, {}},
    {"LastLineWithoutEnd",
     "Name,Age\rAnn,30\rBob,41",
     ',',
     '\r',
     0,
     3,
     {"Ann 30 0 0-0-0", "Bob 41 0 0-0-0"}},
    {"HeaderAnyOrderAnyCase",
     "aGE,score,NAME\r41,3.5e2,Bob\r",
     ',',
     '\r',
     0,
     2,
     {"Bob 41 350 0-0-0"}},
    {"UnknownHeaderName", "Name,Height\rAnn,30\r", ',', '\r', kFieldDoesNotExist, 0, {}},
    {"EmptyFile", "", ',', '\r', 0, 0, {}},
    {"HeaderOnly", "Name,Age\r", ',', '\r', 0, 1, {}},
    {"SemicolonRecords",
     "Name,Age;Ann,30;Bob,41;",
     ',',
     ';',
     0,
     3,
     {"Ann 30 0 0-0-0", "Bob 41 0 0-0-0"}},
    {"CarriageReturnInAValue", "Name\tAge;a\rb\t1;", '\t', ';', 0, 2, {"a\rb 1 0 0-0-0"}},
    {"LongConversions",
     "Name,Age\ra,12abc\rb,abc\rc,99999999999\rd,-99999999999\re, +7\rf,-2147483648\r",
     ',',
     '\r',
     0,
     7,
     {"a 12 0 0-0-0", "b 0 0 0-0-0", "c 2147483647 0 0-0-0", "d -2147483648 0 0-0-0", "e 7 0 0-0-0",
      "f -2147483648 0 0-0-0"}},
    {"DoubleConversions",
     "Name,Score\ra,3.5e2\rb,x\rc,-0.25kg\r",
     ',',
     '\r',
     0,
     4,
     {"a 0 350 0-0-0", "b 0 0 0-0-0", "c 0 -0.25 0-0-0"}},
    {"DatesInLocaleOrder",
     "Name,Born\ra,12/25/1995\rb,2/29/2000\r",
     ',',
     '\r',
     0,
     3,
     {"a 0 0 1995-12-25", "b 0 0 2000-2-29"}},
    {"DateInWrongOrderEndsAtItsLine",
     "Name,Born\ra,12/25/1995\rb,25/12/1995\rc,1/1/2001\r",
     ',',
     '\r',
     2,
     2,
     {"a 0 0 1995-12-25"}},
    {"TextLongerThanField",
     "Name,Age\ra,1\rtwenty-one characters\r",
     ',',
     '\r',
     2,
     2,
     {"a 1 0 0-0-0"}},
    {"ByteFieldEndsFirstDataLine", "Name,Flag\ra,1\r", ',', '\r', 1, 1, {}},
    {"MediaFieldEndsFirstDataLine", "Photo\rbytes\r", ',', '\r', 1, 1, {}},
    {"FloatFieldEndsFirstDataLine", "Name,Ratio\ra,0.5\r", ',', '\r', 1, 1, {}},
    {"MoreValuesThanHeader", "Name,Age\ra,1\rb,2,3\rc,4\r", ',', '\r', 2, 2, {"a 1 0 0-0-0"}},
    {"HundredColumns", columns(100) + "a\r", ',', '\r', 0, 2, {"a 0 0 0-0-0"}},
    {"MoreThanHundredColumns", columns(101) + "a\r", ',', '\r', kTooManyColumns, 0, {}},
    // The record begun on the last line is written, its missing value that of a new record.
    {"EndRightAfterFieldMark",
     "Name,Age\rAnn,30\rBob,",
     ',',
     '\r',
     0,
     3,
     {"Ann 30 0 0-0-0", "Bob 0 0 0-0-0"}},
    {"HeaderEndsRightAfterFieldMark", "Name,", ',', '\r', 0, 1, {}},
    {"FewerValuesKeepNewRecordValues",
     "Name,Age,Score\ra\rb,2\r",
     ',',
     '\r',
     0,
     3,
     {"a 0 0 0-0-0", "b 2 0 0-0-0"}},
};

// The fixture is built again for each case, so each starts with a fresh database and an empty
// People table.
class ImportCases : public ImportTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportCases, AnswerCounterAndRecords) {
    const ImportCase& c = GetParam();
    EXPECT_EQ(import(c.file, c.fieldMark, c.recordMark), c.answer);
    // Read straight after the import, before records() makes further calls on the same descriptor.
    EXPECT_EQ(db->lastError, c.lineCounter);
    // A record begun for a failing line must not stay pending, or a later update could store half
    // of it.
    EXPECT_NE(cursor.editMode, kEditAdding);
    EXPECT_EQ(records(), c.rows);
    // What was imported before a failure is stored: it is there after a reopen.
    reopen();
    EXPECT_EQ(records(), c.rows);
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ImportCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ImportCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ImportTest, AFailedLineLeavesNoPendingRecord) {
    // The header and "a" are two completed lines and the date of "b" fails, so the answer is 2.
    EXPECT_EQ(import("Name,Born\ra,1/2/2003\rb,99/99/99\r"), 2);
    // Once the pending record is dropped, the cursor stands on a stored record again, as "a" is in
    // the table. With an empty table the mode is kEditNone instead, as the next test shows.
    EXPECT_EQ(cursor.editMode, kEditOnRecord);
    // A second import and an add both start clean.
    EXPECT_EQ(import("Name\rc\r"), 0);
    EXPECT_EQ(TBAddRecord(&cursor, db.get()), kOk);
    EXPECT_EQ(TBSetField(&cursor, db.get(), "Name", addressSlot("d"), 0), kOk);
    EXPECT_EQ(TBUpdateRecord(&cursor, db.get()), kOk);
    EXPECT_EQ(records(),
              (std::vector<std::string>{"a 0 0 2003-1-2", "c 0 0 0-0-0", "d 0 0 0-0-0"}));
}

TEST_F(ImportTest, AFailedFirstLineOnAnEmptyTableLeavesNoRecord) {
    // Three values stand under two names. The header was the only completed line, so the answer is
    // 1.
    EXPECT_EQ(import("Name,Age\ra,1,2\r"), 1);
    EXPECT_EQ(cursor.editMode, kEditNone);
    // With no record pending there is nothing to store, so the update is refused rather than
    // writing an empty record.
    EXPECT_EQ(TBUpdateRecord(&cursor, db.get()), kInvalidEditMode);
    EXPECT_TRUE(records().empty());
}

TEST_F(ImportTest, AnAddPendingBeforeTheImportEndsItAtTheFirstLine) {
    ASSERT_EQ(TBAddRecord(&cursor, db.get()), kOk);
    // The header is accepted, but a record cannot be begun while another add is pending, so the
    // import ends after one line. Neither the pending record nor "a" reaches the table.
    EXPECT_EQ(import("Name\ra\r"), 1);
    EXPECT_TRUE(records().empty());
}

TEST_F(ImportTest, ValueLongerThanTheReadBufferKeepsItsFirst4095Characters) {
    const std::string note(5000, 'n');
    // The characters beyond the limit are dropped and do not spill into the next value or line.
    // That is why the counter is 3 and "b" is imported as usual.
    EXPECT_EQ(import("Name,Note\ra," + note + "\rb,x\r"), 0);
    EXPECT_EQ(db->lastError, 3);
    ASSERT_EQ(records().size(), 2u);
    // records() left the cursor at the end of the index. This move brings it back to "a", the
    // first name, whose note is the long one.
    ASSERT_EQ(TBMove(&cursor, db.get(), 3), kOk);
    EXPECT_EQ(field("Note"), note.substr(0, 4095));
}

TEST_F(ImportTest, MissingFileAnswersTheSystemsCode) {
    // The old value shows that the counter is reset even when the file cannot be opened. Line
    // numbers are positive too, so it is the counter of 0 beside a positive answer that marks a
    // system code here.
    db->lastError = 77;
    const StatusCode answer = TBImportFile(&cursor, db.get(), "no-such-import-file", ',', '\r');
    EXPECT_GT(answer, 0);
    EXPECT_EQ(db->lastError, 0);
}

TEST_F(ImportTest, ReadOnlyDatabaseRefusesTheFirstLine) {
    reopen(kOpenModeReadOnly);
    // The header writes nothing and passes. The first data line needs a new record, which a
    // read-only database refuses, so the answer is 1.
    EXPECT_EQ(import("Name\ra\r"), 1);
    EXPECT_EQ(cursor.editMode, kEditNone);
}

// A file that may be read but never written: the import reads it. The superuser may write any
// file, except one the kernel offers for reading only (reached as drive Z: under Wine).
TEST_F(ImportTest, FileThatCannotBeWrittenImports) {
    namespace fs = std::filesystem;
#ifdef _WIN32
    const char* kernelFile = "Z:/sys/kernel/uevent_seqnum";
#else
    const char* kernelFile = "/sys/kernel/uevent_seqnum";
#endif
    // The kernel file exists on Linux only, so other systems skip this part and rely on the
    // permission change below.
    if (fs::exists(kernelFile)) {
        // Its one line of digits names no field: the file was opened and read.
        EXPECT_EQ(TBImportFile(&cursor, db.get(), kernelFile, ',', '\n'), kFieldDoesNotExist);
    }
    writeFile(text.str(), "Name\ra\r");
    fs::permissions(text.str(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(TBImportFile(&cursor, db.get(), text.c_str(), ',', '\r'), kOk);
    // Write permission is given back before the file is cleaned up, because Windows does not
    // delete a read-only file.
    fs::permissions(text.str(), fs::perms::owner_all);
    EXPECT_EQ(records(), std::vector<std::string>{"a 0 0 0-0-0"});
}

TEST_F(ImportTest, LineCounterStopsAt32767AndTheFileIsReadToItsEnd) {
    std::string file = "Age\r";
    // With the header these are 33001 lines, more than the counter can report. It stops at its
    // highest value instead of wrapping to a negative number, which would look like an error code.
    for (int i = 1; i <= 33000; ++i) file += std::to_string(i) + "\r";
    EXPECT_EQ(import(file), 0);
    EXPECT_EQ(db->lastError, kMaxReportedLine);
    ContextLock lock(db->context);
    // The count shows that only the counter stopped, not the import. The context stays locked
    // while the call uses it.
    EXPECT_EQ(TBSelectCount(&cursor, db.get(), lock.context()), 33000);
}

TEST_F(ImportTest, AFailureBeyondLine32767AnswersTheStoppedCounter) {
    std::string file = "Age\r";
    for (int i = 1; i <= 32800; ++i) file += std::to_string(i) + "\r";
    // Two values under one name fail. The header and 32800 records are complete, so the line
    // number would be 32801; the answer is held at the limit like the counter.
    file += "1,2\r";
    EXPECT_EQ(import(file), kMaxReportedLine);
    EXPECT_EQ(db->lastError, kMaxReportedLine);
}

// Blanks, tabs and one sign may come before the digits, and reading ends at the first other
// character. Values outside 32 bits stop at the nearest limit. Leading zeros do not count towards
// an overflow, so a long run of them before 42 still gives 42, while "- 1" gives 0 because no
// digit follows the sign.
TEST(TextToLong, ReadsAsAtoiAndClamps) {
    const std::pair<const char*, int32_t> cases[] = {
        {"", 0},
        {"x1", 0},
        {"  -12x", -12},
        {"\t+5", 5},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"0000000000000000000000042", 42},
        {"99999999999999999999999999", INT32_MAX},
        {"- 1", 0},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(textToLong(text), expected) << text;
}

}  // namespace
}  // namespace quor_test
