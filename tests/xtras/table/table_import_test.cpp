// mImportFile against the real QuorBase and QuorTable on delimited text that Debian ships:
// tzdata's zone1970.tab (tabs) and the Unicode character table (semicolons, thousands of
// lines), taken without their comment lines, with a header line of field names added, and
// written with CR, CR LF and LF line ends. The message window shows the marker and the three
// texts of every call; the database object's mStatus the number of lines read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xtra_script.h"

namespace {

using xtra_test::ScriptCase;
using xtra_test::ScriptFolder;

constexpr char kZoneTable[] = "/usr/share/zoneinfo/zone1970.tab";
constexpr char kUnicodeTable[] = "/usr/share/unicode/UnicodeData.txt";
constexpr char kMarker[] = " *** QuorTable_ImportCall *** \n";

// The file's lines without line ends, comment lines left out.
std::vector<std::string> dataLines(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

void writeLines(const std::string& path, const std::string& header,
                const std::vector<std::string>& lines, const char* end) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << header << end;
    for (const std::string& line : lines) out << line << end;
}

// The n-th value of the line, "" past its last.
std::string field(const std::string& line, char mark, int n) {
    std::stringstream in(line);
    std::string value;
    for (int i = 0; i <= n; ++i) {
        if (!std::getline(in, value, mark)) return "";
    }
    return value;
}

// The window of one import: the marker, the three texts, then the lines the script puts.
std::string importWindow(const std::string& file, const std::string& fieldMark,
                         const std::string& recordMark) {
    return kMarker + file + "\n" + fieldMark + "\n" + recordMark + "\n";
}

// Runs the script in the current folder, the table and database forgotten at its end: the
// window as expected and nothing of the host's memory left.
void expectWindow(const std::string& script, const std::string& window) {
    xtra_test::ScriptHost host;
    const xtra_test::ScriptRun run = host.run(script + "forget(t)\nforget(db)\n");
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.window, window);
    EXPECT_EQ(run.handlesLeft, 0);
}

#define ZONE_DATABASE(tzSize)                                                       \
    "set db = new(xtra \"QuorBase\", \"z.db\", \"Create\", \"\")\n"                 \
    "mCreateTable(db, \"Zones\")\n"                                                 \
    "mCreateField(db, \"Zones\", \"Codes\", \"String\", 60)\n"                      \
    "mCreateField(db, \"Zones\", \"Coordinates\", \"String\", 15)\n"                \
    "mCreateField(db, \"Zones\", \"TZ\", \"String\", " tzSize                       \
    ")\n"                                                                           \
    "mCreateField(db, \"Zones\", \"Comments\", \"String\", 80)\n"                   \
    "mCreateIndex(db, \"Zones\", \"byTZ\", \"Unique\", \"TZ\", \"Ascending\")\n"    \
    "mCreateIndex(db, \"Zones\", \"byCodes\", \"dup\", \"Codes\", \"Ascending\")\n" \
    "mBuild(db)\n"                                                                  \
    "forget(db)\n"                                                                  \
    "set db = new(xtra \"QuorBase\", \"z.db\", \"ReadWrite\", \"\")\n"              \
    "set t = new(xtra \"QuorTable\", mGetRef(db), \"Zones\")\n"

const char kZoneHeader[] = "Codes\tCoordinates\tTZ\tComments";

struct LineEnd {
    const char* name;
    const char* end;
};
const LineEnd kLineEnds[] = {{"Cr", "\r"}, {"CrLf", "\r\n"}, {"Lf", "\n"}};

class ZoneImport : public ::testing::TestWithParam<LineEnd> {};

// With CR as the record mark, CR and CR LF files read alike; LF alone never ends a line, so
// the whole LF file is one header whose fourth name runs into the first data line.
TEST_P(ZoneImport, EveryZoneOrTheHeaderRefused) {
    const std::vector<std::string> zones = dataLines(kZoneTable);
    ASSERT_GT(zones.size(), 300u);
    ScriptFolder folder("quortable_", std::string("ZoneImport") + GetParam().name);
    writeLines("zones.tab", kZoneHeader, zones, GetParam().end);
    const std::string script = ZONE_DATABASE("30") R"(put mImportFile(t, "zones.tab", TAB, RETURN)
put mStatus(db)
put mStatus(t)
put mSelectCount(t)
put mSetIndex(t, "byTZ")
put mSelect(t)
put mGetField(t, "TZ") && mGetField(t, "Codes") && mGetField(t, "Coordinates")
put mGoLast(t)
put mGetField(t, "TZ") && mGetField(t, "Comments")
)";
    std::string expected = importWindow("zones.tab", "\t", "\r");
    if (std::string(GetParam().end) == "\n") {
        // Nothing was added: the reads find no record.
        expected +=
            "-- -1210\n-- 0\n-- -1210\n-- 0\n-- 0\n-- 4\n-- \"-1223 -1223 -1223\"\n-- 4\n"
            "-- \"-1223 -1223\"\n";
    } else {
        // The first and last zone by name, as the file names them.
        std::string first = zones[0];
        std::string last = zones[0];
        for (const std::string& z : zones) {
            if (field(z, '\t', 2) < field(first, '\t', 2)) first = z;
            if (field(z, '\t', 2) > field(last, '\t', 2)) last = z;
        }
        const std::string count = std::to_string(zones.size());
        expected += "-- 0\n-- " + std::to_string(zones.size() + 1) + "\n-- 0\n-- " + count +
                    "\n-- 0\n-- 0\n-- \"" + field(first, '\t', 2) + " " + field(first, '\t', 0) +
                    " " + field(first, '\t', 1) + "\"\n-- 0\n-- \"" + field(last, '\t', 2) + " " +
                    field(last, '\t', 3) + "\"\n";
    }
    expectWindow(script, expected);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, ZoneImport, ::testing::ValuesIn(kLineEnds),
                         [](const ::testing::TestParamInfo<LineEnd>& info) {
                             return std::string(info.param.name);
                         });

// A TZ field of 24 characters refuses the first longer zone name: the import answers that data
// line's number, the database object's mStatus holds it, and the lines before it are stored.
TEST(TableImport, BadDataLineAnswersItsNumber) {
    const std::vector<std::string> zones = dataLines(kZoneTable);
    size_t bad = 0;
    while (bad < zones.size() && field(zones[bad], '\t', 2).size() <= 24) ++bad;
    ASSERT_LT(bad, zones.size());
    ScriptFolder folder("quortable_", "ZoneBadLine");
    writeLines("zones.tab", kZoneHeader, zones, "\r\n");
    const std::string line = std::to_string(bad + 1);
    // No add is left pending: the next mAddRecord starts one.
    expectWindow(ZONE_DATABASE("24") R"(put mImportFile(t, "zones.tab", TAB, RETURN)
put mStatus(db)
put mStatus(t)
put mSelectCount(t)
put mAddRecord(t)
)",
                 importWindow("zones.tab", "\t", "\r") + "-- " + line + "\n-- " + line + "\n-- " +
                     line + "\n-- " + std::to_string(bad) + "\n-- 0\n");
}

const ScriptCase kCases[] = {
    {"BadHeader",
     ZONE_DATABASE(
         "30") R"(hostWriteFile("h.tab", "Codes" & TAB & "Place" & RETURN & "AD" & TAB & "x" & RETURN)
put mImportFile(t, "h.tab", TAB, RETURN)
put mStatus(db)
put mSelectCount(t)
forget(t)
forget(db)
)",
     " *** QuorTable_ImportCall *** \nh.tab\n\t\n\r\n-- -1210\n-- 0\n-- 0\n"},
    // The record begun on the last line is written, the field after the mark left empty.
    {"EndRightAfterFieldMark",
     ZONE_DATABASE("30") R"(hostWriteFile("e.tab", "TZ,Codes;Europe/Andorra,AD;Asia/Dubai,")
put mImportFile(t, "e.tab", ",x", ";;")
put mStatus(db)
put mSelectCount(t)
put mSetIndex(t, "byTZ")
put mSelect(t)
put mGoFirst(t)
put mGetField(t, "TZ") & "|" & mGetField(t, "Codes") & "|"
forget(t)
forget(db)
)",
     " *** QuorTable_ImportCall *** \ne.tab\n,x\n;;\n-- 0\n-- 3\n-- 2\n-- 0\n-- 0\n-- 0\n"
     "-- \"Asia/Dubai||\"\n"},
    {"MissingFile", ZONE_DATABASE("30") R"(put mImportFile(t, "none.tab", TAB, RETURN)
put mStatus(db)
forget(t)
forget(db)
)",
     " *** QuorTable_ImportCall *** \nnone.tab\n\t\n\r\n-- 2\n-- 0\n"},
    // Arguments are counted and must be texts; only the marker shows then.
    {"ArgumentsRefused", ZONE_DATABASE("30") R"(put mImportFile(t, "f.tab", TAB)
put mImportFile(t, "f.tab", TAB, RETURN, 1)
put mImportFile(t, "f.tab", 9, RETURN)
put mImportFile(t, #file, TAB, RETURN)
put mImportFile(t, "f.tab", TAB, VOID)
put mStatus(t)
forget(t)
forget(db)
)",
     " *** QuorTable_ImportCall *** \n-- -1218\n *** QuorTable_ImportCall *** \n-- -1218\n"
     " *** QuorTable_ImportCall *** \n-- -1\n *** QuorTable_ImportCall *** \n-- -1\n"
     " *** QuorTable_ImportCall *** \n-- -1\n-- -1\n"},
    // Once the database object is forgotten the reference names nothing: the marker alone.
    {"AfterTheDatabaseWasForgotten", ZONE_DATABASE("30") R"(forget(db)
put mImportFile(t, "f.tab", TAB, RETURN)
forget(t)
)",
     " *** QuorTable_ImportCall *** \n-- -1232\n"},
};

class TableImportScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(TableImportScripts, WindowAsExpected) {
    xtra_test::expectScript("quortable_", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scripts, TableImportScripts, ::testing::ValuesIn(kCases),
                         xtra_test::caseName);

// The Unicode table, semicolons between its fifteen fields: 34,000 and more lines, more than
// the 16-bit line counter holds, so mStatus of the database object stops at 32767 while every
// character is stored.
TEST(TableImport, ThousandsOfLinesCountedTo32767) {
    const std::vector<std::string> chars = dataLines(kUnicodeTable);
    ASSERT_GT(chars.size(), 32767u);
    ScriptFolder folder("quortable_", "UnicodeImport");
    writeLines("unicode.txt",
               "Code;Name;Category;Combining;Bidi;Decomposition;Decimal;Digit;Numeric;Mirrored;"
               "OldName;Comment;Upper;Lower;Title",
               chars, "\r");
    expectWindow(R"(set db = new(xtra "QuorBase", "u.db", "Create", "")
mCreateTable(db, "Chars")
mCreateField(db, "Chars", "Code", "String", 6)
mCreateField(db, "Chars", "Name", "String", 90)
mCreateField(db, "Chars", "Category", "String", 2)
mCreateField(db, "Chars", "Combining", "Long")
mCreateField(db, "Chars", "Bidi", "String", 3)
mCreateField(db, "Chars", "Decomposition", "String", 100)
mCreateField(db, "Chars", "Decimal", "String", 1)
mCreateField(db, "Chars", "Digit", "String", 1)
mCreateField(db, "Chars", "Numeric", "String", 13)
mCreateField(db, "Chars", "Mirrored", "String", 1)
mCreateField(db, "Chars", "OldName", "String", 55)
mCreateField(db, "Chars", "Comment", "String", 1)
mCreateField(db, "Chars", "Upper", "String", 5)
mCreateField(db, "Chars", "Lower", "String", 5)
mCreateField(db, "Chars", "Title", "String", 5)
mCreateIndex(db, "Chars", "byCode", "Unique", "Code", "Ascending")
mCreateIndex(db, "Chars", "ofCategory", "dup", "Category", "Ascending")
mBuild(db)
forget(db)
set db = new(xtra "QuorBase", "u.db", "ReadWrite", "")
set t = new(xtra "QuorTable", mGetRef(db), "Chars")
put mImportFile(t, "unicode.txt", ";", RETURN)
put mStatus(db)
put mSelectCount(t)
put mSetIndex(t, "byCode")
mSetCriteria(t, "Code", "=", "00C9")
put mSelect(t)
put mGetField(t, "Name") && mGetField(t, "Category") && mGetField(t, "Lower")
put mGetField(t, "Combining")
)",
                 importWindow("unicode.txt", ";", "\r") + "-- 0\n-- 32767\n-- " +
                     std::to_string(chars.size()) +
                     "\n-- 0\n-- 0\n-- \"LATIN CAPITAL LETTER E WITH ACUTE Lu 00E9\"\n"
                     "-- 0\n");
}

}  // namespace
