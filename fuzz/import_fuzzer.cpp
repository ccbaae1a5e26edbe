// Any bytes imported with any two marks into a table that already holds three records.
// Input: the field mark, the record mark, then the file's bytes. Besides memory safety and the
// balance of global blocks: the answer is one the import gives (0, a header refusal, or the
// line number the descriptor's counter holds), no add is left pending, the file is closed, and
// the database opens again with the three records and every record of the lines before the
// one that failed.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "corpus.h"
#include "database.h"
#include "database_file.h"
#include "fuzz_support.h"
#include "temp_path.h"

using namespace tundril;
using namespace quordb;

namespace {

constexpr int32_t kKeptAges[] = {-7, 0, 1234567};

quor_test::CatalogueSpec peopleCatalogue() {
    quor_test::CatalogueSpec spec;
    spec.passwordIterations = 1;  // every input opens the database twice
    spec.fields = {
        {"People", "Name", kTypeTextNoCase, 21, 0}, {"People", "Age", kTypeLong, 4, 1},
        {"People", "Score", kTypeDouble, 8, 2},     {"People", "Born", kTypeDate, 4, 3},
        {"People", "Flag", kTypeByte, 1, 4},        {"People", "Note", kTypeText, 300, 5}};
    // A unique index, so that lines can fail on a duplicate key too.
    spec.segments = {{9, 0, "People", "byAge", 'U', "Age", 0, 0},
                     {10, 1, "People", "byName", 'D', "Name", 0, 0}};
    return spec;
}

// A database opened read-write with the People table open on a cursor; closed at the end.
class OpenTable {
public:
    explicit OpenTable(const std::string& path) {
        FUZZ_CHECK(initDescriptor(&db) == kOk);
        opened = openDatabase(&db, path.c_str(), kOpenModeReadWrite, "") == kOk;
        if (!opened) return;
        void* tables = lockGlobalHandle(db.tables);
        FUZZ_CHECK(TBOpenTable(&cursor, &db, "People", tables) == kOk);
        unlockGlobalHandle(db.tables);
    }
    ~OpenTable() {
        if (opened) TBCloseTable(&cursor);
        closeDatabase(&db);
        releaseDescriptor(&db);
    }
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;

    // The ages of every record, walked along the age index.
    std::multiset<int32_t> ages() {
        std::multiset<int32_t> found;
        void* tables = lockGlobalHandle(db.tables);
        const StatusCode selected = TBSelect(&cursor, &db, tables);
        unlockGlobalHandle(db.tables);
        if (selected != kOk) return found;
        do {
            ValueSlot value;
            FUZZ_CHECK(TBGetField(&cursor, &db, "Age", &value) == kOk);
            int32_t age;
            std::memcpy(&age, value.bytes, sizeof age);
            found.insert(age);
        } while (TBMove(&cursor, &db, kStepNext) == kOk);
        return found;
    }

    DatabaseDescriptor db{};
    TableCursor cursor;
    bool opened = false;
};

fuzz::Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return fuzz::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const quor_test::TempPath& databaseFile() {
    static const quor_test::TempPath file("quor-fuzz", quor_test::TempPlace::kMemoryWhereOffered,
                                          ".db");
    return file;
}

const quor_test::TempPath& textFile() {
    static const quor_test::TempPath file("quor-fuzz", quor_test::TempPlace::kMemoryWhereOffered,
                                          ".txt");
    return file;
}

// The database every input starts from, made once: three records already stored.
const fuzz::Bytes& startingDatabase() {
    static const fuzz::Bytes bytes = [] {
        const std::string& path = databaseFile().str();
        FUZZ_CHECK(quor_test::writeDatabase(path.c_str(), peopleCatalogue()) == kOk);
        FUZZ_CHECK(quor_test::keepRecordCounts(path.c_str()) == kOk);
        {
            OpenTable table(path);
            FUZZ_CHECK(table.opened);
            for (int32_t age : kKeptAges) {
                FUZZ_CHECK(TBAddRecord(&table.cursor, &table.db) == kOk);
                ValueSlot value;
                std::memcpy(value.bytes, &age, sizeof age);
                FUZZ_CHECK(TBSetField(&table.cursor, &table.db, "Age", value, 0) == kOk);
                FUZZ_CHECK(TBSetField(&table.cursor, &table.db, "Name", addressSlot("kept"), 0) ==
                           kOk);
                FUZZ_CHECK(TBUpdateRecord(&table.cursor, &table.db) == kOk);
            }
        }
        return readFile(path);
    }();
    return bytes;
}

bool fileIsFree(const std::string& path) {
    FileIdentity file;
    if (osOpenFile(&file, path.c_str(), kOpenExclusive) != 0) return false;
    osCloseFile(&file, kOpenExclusive);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initFuzzing();
    std::strcpy(moduleDateLocale().settings.sShortDate, "M/d/yyyy");
    startingDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t fieldMark = data[0];
    const uint8_t recordMark = data[1];
    FUZZ_CHECK(fuzz::writeFile(databaseFile().str(), startingDatabase()));
    FUZZ_CHECK(fuzz::writeFile(textFile().str(), fuzz::copyOf(data + 2, size - 2)));

    int32_t imported = 0;
    {
        fuzz::BlockBalance balance;
        OpenTable table(databaseFile().str());
        FUZZ_CHECK(table.opened);
        const StatusCode answer =
            TBImportFile(&table.cursor, &table.db, textFile().str().c_str(), fieldMark, recordMark);
        const StatusCode lines = table.db.lastError;
        FUZZ_CHECK(lines >= 0 && lines <= kMaxReportedLine);
        if (answer == kOk) {
            imported = lines > 0 ? lines - 1 : 0;
        } else if (answer == kFieldDoesNotExist || answer == kTooManyColumns) {
            FUZZ_CHECK(lines == 0);
        } else {
            FUZZ_CHECK(answer > 0 && answer == lines);
            imported = answer - 1;
        }
        FUZZ_CHECK(table.cursor.editMode != kEditAdding);
        FUZZ_CHECK(fileIsFree(textFile().str()));
    }

    OpenTable again(databaseFile().str());
    FUZZ_CHECK(again.opened);
    const std::multiset<int32_t> ages = again.ages();
    FUZZ_CHECK(ages.size() == std::size(kKeptAges) + static_cast<size_t>(imported));
    for (int32_t age : kKeptAges) FUZZ_CHECK(ages.count(age) == 1);
    return 0;
}
