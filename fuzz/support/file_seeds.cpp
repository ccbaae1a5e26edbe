#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "brackets.h"
#include "btree.h"
#include "byte_order.h"
#include "corpus.h"
#include "engine_context_layout.h"
#include "fuzz_table.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"

namespace fuzz {

namespace {

using namespace tundril;

// How a seed file is made after its creation: adds, then deletes, then adds again.
struct FileRecipe {
    const char* name;
    int adds;
    int longEvery;  // every n-th record gets a note long enough for an overflow chain; 0 none
    int deleteEvery;
    int addsAfter;
    int rewrites;
    bool legacyTable;  // index 0 holds the roots of two indexes, as an older file may
};

constexpr FileRecipe kRecipes[] = {
    {"fresh", 0, 0, 0, 0, 0, false},
    {"few_short", 12, 0, 0, 0, 3, false},
    {"grown_long_data", 200, 10, 0, 0, 0, false},
    {"thinned", 150, 25, 2, 20, 5, false},
    {"legacy_table", 30, 0, 0, 0, 0, true},
};

void must(StatusCode status, const char* what) {
    if (status != kOk) {
        std::fprintf(stderr, "seed file: %s answered %d\n", what, status);
        failCheck(what, __FILE__, __LINE__);
    }
}

SegmentDef longRow(int32_t value) {
    SegmentDef row;
    row.keyType = kTypeLong;
    row.referenceKind = kRefInline;
    std::memcpy(row.value.bytes, &value, sizeof value);
    return row;
}

// The entries (1, index) of the legacy table, each with the index's root and attribute byte.
void writeLegacyTable(RecordFile* file, EngineContext* context) {
    must(enterWrite(file, context), "bracket");
    for (int16_t index : {int16_t{9}, int16_t{12}}) {
        SegmentDef rows[3] = {longRow(1), longRow(index)};
        rows[2].keyType = kTypeEnd;
        uint8_t data[5];
        putLong(data, getIndexRoot(file, index), 1);
        data[4] = getIndexAttributes(file, index);
        must(insertKeyEntry(file, kLegacyIndexTable, rows, 0, data, sizeof data, kDuplicateKeys,
                            context),
             "legacy entry");
    }
    must(leaveWrite(file, context), "bracket");
}

uint32_t noteLength(int id, int longEvery) {
    if (longEvery != 0 && id % longEvery == 0)
        return static_cast<uint32_t>(2100 + (id * 37) % 2500);
    return static_cast<uint32_t>(10 + (id * 13) % 150);
}

Bytes makeFile(const FileRecipe& recipe, const std::filesystem::path& path) {
    std::filesystem::remove(path);
    const OwnedContext engine(50);
    EngineContext* context = engine.get();
    FuzzTable table;
    RecordFile file{};
    must(createRecordFile(&file, path.string().c_str(), kOpenExclusive, context), "create");
    for (const TableIndex& index : tableIndexes())
        if (index.countsRecords) must(setIndexOptions(&file, index.number, 1), "index options");
    std::mt19937 random(20261226);
    std::vector<int32_t> ids;
    for (int k = 1; k <= recipe.adds + recipe.addsAfter; ++k) ids.push_back(k);
    std::shuffle(ids.begin(), ids.end(), random);
    int next = 0;
    for (; next < recipe.adds; ++next) {
        table.setRecord(ids[next], noteLength(ids[next], recipe.longEvery));
        must(addRecord(&file, table.def(), context), "add");
    }
    // Records are numbered from 1 in the order of their adds.
    for (int number = 1; recipe.deleteEvery != 0 && number <= recipe.adds; ++number) {
        if (number % recipe.deleteEvery != 0) continue;
        must(setCurrentRecord(&file, static_cast<uint32_t>(number)), "current");
        must(deleteRecord(&file, table.def(), context), "delete");
    }
    for (int k = 0; k < recipe.addsAfter; ++k, ++next) {
        table.setRecord(ids[next], noteLength(ids[next], recipe.longEvery));
        must(addRecord(&file, table.def(), context), "add after deletes");
    }
    for (int k = 0; k < recipe.rewrites; ++k) {
        must(setCurrentRecord(&file, static_cast<uint32_t>(2 * k + 1)), "current");
        must(readCurrentRecord(&file, table.def(), context), "read");
        table.setRecord(1000 + k, noteLength(k, 1));
        must(rewriteRecord(&file, table.def(), context), "rewrite");
    }
    if (recipe.legacyTable) writeLegacyTable(&file, context);
    must(closeRecordFile(&file, context), "close");
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

}  // namespace

std::vector<Seed> recordFileSeeds() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::vector<Seed> seeds;
    for (const FileRecipe& recipe : kRecipes)
        seeds.push_back({recipe.name, makeFile(recipe, dir / "quor-fuzz-seed.rec")});
    // The same files opened shared and read-only: the target reads the last byte of the header
    // area, which the record manager never does, as the open mode.
    constexpr size_t kModeByte = 1023;
    const Seed shared{"thinned_shared", seeds[3].bytes};
    const Seed readOnly{"few_short_read_only", seeds[1].bytes};
    seeds.push_back(shared);
    seeds.back().bytes[kModeByte] = 1;
    seeds.push_back(readOnly);
    seeds.back().bytes[kModeByte] = 2;
    // A damaged header: a high-water mark far beyond the file's 81 nodes, and free list 1
    // running 6 -> 0 -> 0 -> ... The open must refuse it in a time that the file's size bounds.
    Seed cycling{"thinned_cycling_free_list", seeds[3].bytes};
    uint8_t* b = cycling.bytes.data();
    constexpr size_t kHighWater = 18;
    constexpr size_t kList1 = 33 + 8;
    constexpr size_t kPrevious = 8;
    putLong(b + kHighWater, 26935374, 1);
    putLong(b + kList1, 6, 1);
    putLong(b + kList1 + 4, 1, 1);
    putLong(b + kHeaderAreaSize + 6 * kNodeSize + kPrevious, 0, 1);
    putLong(b + kHeaderAreaSize + kPrevious, 0, 1);
    seeds.push_back(cycling);
    return seeds;
}

}  // namespace fuzz
