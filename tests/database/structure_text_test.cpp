// The structure text, byte for byte: carriage returns at the start of lines, no final one, and
// every blank where the text puts one.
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

// Turns a dump into a string and frees its block. A null block becomes a visible marker, so a
// failed dump shows as a mismatch and not as a crash.
std::string takeText(GlobalHandle block) {
    if (block == nullptr) return "<none>";
    std::string text;
    {
        HandleLock lock(block);
        text = lock.as<char>();
        // The block must be exactly the text and its terminator, so a dump or an insertion that
        // leaves spare bytes fails here.
        EXPECT_EQ(globalHandleSize(block), text.size() + 1);
    }
    freeGlobalHandle(block);
    return text;
}

// Writes the catalogue to the path, opens it read-only as a user would and returns the dump. A
// spec with a null password is opened with an empty one.
std::string structureOf(const CatalogueSpec& spec, const TempPath& path) {
    EXPECT_EQ(quor_test::writeDatabase(path.c_str(), spec), kOk);
    Descriptor d;
    EXPECT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadOnly,
                           spec.password != nullptr ? spec.password : ""),
              kOk);
    return takeText(dumpStructure(d.get()));
}

// The lines that start each successful dump. The dates are constants in the text and do not depend
// on when the test runs.
std::string head(const TempPath& path) {
    return "\rStructure of file '" + path.str() +
           "'\r    created on 12/12/95, last modified on 12/12/95\r    file format version = 1";
}

TEST(StructureText, OneTable) {
    TempPath path("one");
    // The counts are printed without regard to singular or plural, hence "1 fields". The index
    // heading ends in a blank before its return, and the last segment ends the text without one.
    EXPECT_EQ(structureOf(quor_test::oneTableCatalogue(), path),
              head(path) +
                  "\r\rTable 'A' contains 1 fields and 1 indexes defined as follows:\r"
                  "\r    -field 'n' of type Integer"
                  "\r\r    -unique key index 'ix' "
                  "\r        using field 'n' ordered low to high");
}

TEST(StructureText, TwoTablesWithSegmentsInBothOrders) {
    TempPath path("two");
    // Tables, fields and indexes come in name order. A blank follows a type only where a size is
    // printed, as after "255 chars" but not after "Date". The first segment of an index starts
    // with "using", the next with "and".
    EXPECT_EQ(structureOf(quor_test::twoTableCatalogue(), path),
              head(path) +
                  "\r\rTable 'Albums' contains 3 fields and 1 indexes defined as follows:\r"
                  "\r    -field 'issued' of type Date"
                  "\r    -field 'name' of type String, 255 chars "
                  "\r    -field 'price' of type Float"
                  "\r\r    -duplicate key index 'byIssue' "
                  "\r        using field 'issued' ordered low to high"
                  "\r        and field 'name' ordered low to high"
                  "\r\rTable 'Songs' contains 3 fields and 2 indexes defined as follows:\r"
                  "\r    -field 'cover' of type Media, 65536 bytes "
                  "\r    -field 'length' of type Integer"
                  "\r    -field 'title' of type String, 40 chars "
                  "\r\r    -duplicate key index 'byLength' "
                  "\r        using field 'length' ordered high to low"
                  "\r        and field 'title' ordered low to high"
                  "\r\r    -unique key index 'byTitle' "
                  "\r        using field 'length' ordered high to low"
                  "\r        and field 'title' ordered low to high");
}

TEST(StructureText, OtherTypesKeyTypesAndOrdersPrintUnknown) {
    // The catalogue is read as it stands here, without the open's checks.
    CatalogueSpec spec;
    // Of these four types only kTypeRaw8 has a name in the text, and it prints as Float.
    // kTypeFloat itself is expected to print as unknown.
    spec.fields = {{"T", "a", kTypeByte, 1, 0},
                   {"T", "b", kTypeRaw8, 8, 1},
                   {"T", "c", kTypeText, 31, 2},
                   {"T", "d", kTypeFloat, 4, 3}};
    // Neither the key type 'X' nor the order 7 is a known value, so the index heading and the
    // segment line both fall back to "unknown".
    spec.segments = {{9, 0, "T", "k", 'X', "a", 7, 0}};
    TempPath path("unknown");
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), spec), kOk);
    Descriptor d;
    // The checked open must refuse this catalogue. The dump then runs on a descriptor with only
    // its file open, which shows that it reads the catalogue records itself.
    ASSERT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadOnly, ""), kInvalidSystemTable);
    ASSERT_EQ(quor_test::openFileOnly(d.get(), path.c_str(), kOpenReadOnly), kOk);
    EXPECT_EQ(takeText(dumpStructure(d.get())),
              head(path) +
                  "\r\rTable 'T' contains 4 fields and 1 indexes defined as follows:\r"
                  "\r    -field 'a' of type unknown"
                  "\r    -field 'b' of type Float"
                  "\r    -field 'c' of type unknown"
                  "\r    -field 'd' of type unknown"
                  "\r\r    -unknown type index 'k' "
                  "\r        using field 'a' ordered unknown");
}

TEST(StructureText, ACatalogueWithoutFieldsEndsWithErrorFour) {
    TempPath path("empty");
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), CatalogueSpec{}), kOk);
    Descriptor d;
    ASSERT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadOnly, ""), kNotFound);
    ASSERT_EQ(quor_test::openFileOnly(d.get(), path.c_str(), kOpenReadOnly), kOk);
    // The error line takes the place of everything after the file line, so the creation line is
    // missing too. The 4 is the number of kNotFound.
    EXPECT_EQ(takeText(dumpStructure(d.get())),
              "\rStructure of file '" + path.str() + "'\r\r **sorry runtime error** #4");
}

TEST(StructureText, FortyOfFortyOneTablesAreListed) {
    CatalogueSpec spec;
    std::vector<std::string> names;
    std::vector<std::string> indexNames;
    // The names run from T100 to T140. All have three digits, so name order equals number order
    // and the table left out is the last one.
    for (int t = 0; t < 41; ++t) {
        names.push_back(std::string("T").append(std::to_string(100 + t)));
        indexNames.push_back("i" + names.back());
    }
    // The spec keeps pointers into the strings, so this loop starts only when both vectors have
    // stopped growing; a later push_back could move the strings away.
    for (size_t t = 0; t < names.size(); ++t) {
        spec.fields.push_back({names[t].c_str(), "f", kTypeLong, 4, 0});
        spec.segments.push_back({9, 0, names[t].c_str(), indexNames[t].c_str(), 'D', "f", 0, 0});
    }
    TempPath path("forty");
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), spec), kOk);
    Descriptor d;
    ASSERT_EQ(quor_test::openFileOnly(d.get(), path.c_str(), kOpenReadOnly), kOk);
    const std::string text = takeText(dumpStructure(d.get()));
    EXPECT_NE(text.find("Table 'T139'"), std::string::npos);
    EXPECT_EQ(text.find("Table 'T140'"), std::string::npos);
    // The forty-first table is dropped silently: the text must end without an error line.
    EXPECT_EQ(text.find("sorry"), std::string::npos);
    size_t tables = 0;
    // Counts the table headings. Each search starts one character after the last hit, so the same
    // heading is not found twice.
    for (size_t at = text.find("\r\rTable '"); at != std::string::npos;
         at = text.find("\r\rTable '", at + 1)) {
        ++tables;
    }
    EXPECT_EQ(tables, 40u);
}

TEST(InsertText, PlacesCountsAndEnds) {
    struct Case {
        int32_t position;
        const char* text;
        int32_t count;
        const char* result;
    };
    // A count above the text's length stops at its end, so 99 inserts the three characters of
    // "XYZ", while 2 inserts only "XY". A position past the end appends: 99 acts like 4 on "abcd".
    // A count of 0 or an empty text changes nothing.
    const Case cases[] = {
        {2, "XYZ", 3, "abXYZcd"}, {2, "XYZ", 2, "abXYcd"}, {2, "XYZ", 99, "abXYZcd"},
        {2, "XYZ", 0, "abcd"},    {0, "XY", 2, "XYabcd"},  {4, "XY", 2, "abcdXY"},
        {99, "XY", 2, "abcdXY"},  {1, "", 5, "abcd"},
    };
    for (const Case& c : cases) {
        // Five bytes hold "abcd" and its terminator exactly, so each insertion has to enlarge the
        // block.
        GlobalHandle block = allocGlobalHandle(5);
        {
            HandleLock lock(block);
            copyText(lock.as<char>(), "abcd");
        }
        insertText(block, c.position, c.text, c.count);
        // The same handle is read after the insertion, and takeText also checks that the block
        // grew by just the characters inserted.
        EXPECT_EQ(takeText(block), c.result) << c.position << " " << c.text << " " << c.count;
    }
}

TEST(StructureText, TheCreationLineIsFixed) {
    char line[64];
    // The file name does not appear in the result, and the line is the one head() expects in every
    // dump.
    creationLine("whatever.db", line);
    EXPECT_STREQ(line, "\r    created on 12/12/95, last modified on 12/12/95");
}

}  // namespace
}  // namespace quordb
