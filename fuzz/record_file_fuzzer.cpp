// A record file made from the input, opened as the database deliverables open one (or, as a
// byte the record manager never reads says, shared or read-only) and read through every index: both
// directions, every record read, positions by logical number, finds by key in every mode,
// selections along each kind of index, and a close. The node cache is small, so that nodes are
// evicted and read again. Besides memory safety and the balance of global blocks: every answer is a
// status code, the OS file is closed afterwards, and a file that opened cleanly and was only read
// is left byte for byte as it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "btree.h"
#include "byte_order.h"
#include "engine_context_layout.h"
#include "fuzz_support.h"
#include "fuzz_table.h"
#include "platform.h"
#include "record_file_open.h"
#include "record_operations.h"
#include "selection.h"
#include "temp_path.h"

using namespace tundril;

namespace {

constexpr int32_t kCacheSlots = 4;
// Each walk ends here even if a damaged chain of leaves would lead it round in circles.
constexpr int kMaxSteps = 3000;
constexpr int kRecordsReadPerIndex = 8;
// The last byte of the header area, which the record manager never reads, picks the open mode:
// 1 shared, 2 read-only, anything else read-write as the deliverables open a file.
constexpr size_t kModeByte = 1023;

FileOpenMode openModeOf(const uint8_t* data, size_t size) {
    if (size <= kModeByte) return kOpenExclusive;
    switch (data[kModeByte]) {
        case 1:
            return kOpenShared;
        case 2:
            return kOpenReadOnly;
        default:
            return kOpenExclusive;
    }
}

const std::string& filePath() {
    // One file per process, in memory where the machine offers it, removed at exit.
    static const quor_test::TempPath file("quor-fuzz", quor_test::TempPlace::kMemoryWhereOffered,
                                          ".rec");
    return file.str();
}

void writeInput(const uint8_t* data, size_t size) {
    std::ofstream out(filePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(static_cast<bool>(out));
}

fuzz::Bytes readBack() {
    std::ifstream in(filePath(), std::ios::binary | std::ios::ate);
    fuzz::Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

bool isStep(StatusCode status) {
    return status == kOk || status == kNotFound || status < 0;
}

void readCurrent(RecordFile* file, fuzz::FuzzTable* table, EngineContext* context) {
    const StatusCode read = readCurrentRecord(file, table->def(), context);
    FUZZ_CHECK(read == kOk || read == kNotFound || read < 0);
    uint8_t flag = 0;
    const StatusCode flagged = getRecordFlag(file, &flag, context);
    FUZZ_CHECK(flagged <= kNotFound);
    void* image = nullptr;
    uint32_t length = 0;
    const StatusCode whole = readCurrentRecordImage(file, &image, &length, context);
    FUZZ_CHECK(whole == kOk || whole == kNotFound || whole < 0);
    if (image) freeGlobalPtr(image);
}

// First to last and last to first; answers the number of entries reached forwards.
int walkIndex(RecordFile* file, int16_t index, fuzz::FuzzTable* table, EngineContext* context) {
    const int readLimit = index == kDataIndex ? kMaxSteps : kRecordsReadPerIndex;
    int forward = 0;
    StatusCode status = positionRecord(file, index, kStepFirst, context);
    while (status == kOk && forward < kMaxSteps) {
        if (forward++ < readLimit) readCurrent(file, table, context);
        status = positionRecord(file, index, kStepNext, context);
    }
    FUZZ_CHECK(isStep(status));
    int backward = 0;
    status = positionRecord(file, index, kStepLast, context);
    while (status == kOk && backward < kMaxSteps) {
        if (backward++ < kRecordsReadPerIndex) readCurrent(file, table, context);
        status = positionRecord(file, index, kStepPrevious, context);
    }
    FUZZ_CHECK(isStep(status));
    return forward;
}

void positionByNumber(RecordFile* file, int16_t index, int count, EngineContext* context) {
    const uint32_t positions[] = {0,
                                  1,
                                  2,
                                  static_cast<uint32_t>(count / 2),
                                  static_cast<uint32_t>(count),
                                  static_cast<uint32_t>(count + 1),
                                  0x7FFFFFFF,
                                  0xFFFFFFFF};
    for (uint32_t position : positions) {
        const StatusCode status = gotoLogicalRecord(file, index, position, context);
        FUZZ_CHECK(status == kOk || status == kNotFound || status < 0);
        if (status != kOk) continue;
        uint32_t reached = 0;
        FUZZ_CHECK(getLogicalRecordNumber(file, index, &reached) == kOk);
        FUZZ_CHECK(reached == position);
    }
}

// With the values of the record read last.
void findInEveryMode(RecordFile* file, int16_t index, fuzz::FuzzTable* table,
                     EngineContext* context) {
    for (FindMode mode = kFindEqual; mode <= kFindLessOrEqual; ++mode) {
        const StatusCode status = findRecordByKey(file, index, table->def(), mode, context);
        FUZZ_CHECK(status == kOk || status == kPositionedOnGreater ||
                   status == kPositionedOnSmaller || status == kNotFound || status < 0);
        if (status == kOk) readCurrent(file, table, context);
    }
}

template <typename T>
CriterionRow criterion(int16_t field, CriterionOperator op, T value, CriterionConnector connector) {
    CriterionRow row;
    row.fieldNumber = field;
    row.op = op;
    std::memcpy(row.value.bytes, &value, sizeof value);
    row.connector = connector;
    return row;
}

CriterionRow textCriterion(int16_t field, CriterionOperator op, const void* text,
                           CriterionConnector connector) {
    CriterionRow row = criterion<uint8_t>(field, op, 0, connector);
    row.value = addressSlot(text);
    row.referenceKind = kRefPointer;
    return row;
}

// Criteria that lead the walk along each kind of index, or along none.
std::vector<std::vector<CriterionRow>> criteriaLists() {
    static const char birch[] = "Birch";
    static const uint8_t code[] = {2, 'C', '3'};
    static const uint8_t note[] = "klm";
    const DateValue born{1, 1, 1950};
    return {
        {criterion<int32_t>(fuzz::kFieldId, kOpGreater, 10, kConnectLast)},
        {textCriterion(fuzz::kFieldName, kOpStartsWith, birch, kConnectAnd),
         criterion<double>(fuzz::kFieldScore, kOpLessOrEqual, 0.0, kConnectLast)},
        {criterion<DateValue>(fuzz::kFieldBorn, kOpGreaterOrEqual, born, kConnectOr),
         textCriterion(fuzz::kFieldCode, kOpContains, code, kConnectLast)},
        {criterion<uint16_t>(fuzz::kFieldFlags, kOpNotEqual, 1, kConnectAnd),
         criterion<int32_t>(fuzz::kFieldId, kOpLessOrEqual, 100, kConnectAnd),
         textCriterion(fuzz::kFieldNote, kOpContains, note, kConnectLast)},
    };
}

void runSelections(RecordFile* file, fuzz::FuzzTable* table, EngineContext* context) {
    static const int16_t hitFields[] = {fuzz::kFieldId, fuzz::kFieldName, fuzz::kFieldCode, -1};
    // Each list with one kind of result, which keeps a run short.
    const SelectionType types[] = {kSelectRecords, kSelectHits, kSelectCount, kSelectRecords};
    std::vector<std::vector<CriterionRow>> lists = criteriaLists();
    for (size_t k = 0; k < lists.size(); ++k) {
        std::vector<CriterionRow>& rows = lists[k];
        const SelectionType type = types[k];
        SelectionSet set;
        FUZZ_CHECK(initSelection(&set, type, table->def()) == kOk);
        CriteriaSpec spec;
        spec.rows = rows.data();
        spec.hitFields = hitFields;
        const StatusCode status =
            runSelection(file, table->def(), type, &spec, &set, 0, 0, 1, nullptr, context);
        FUZZ_CHECK(status <= kNotFound);
        const int32_t stored = getSelectionStoredCount(&set);
        FUZZ_CHECK(stored >= 0 && stored <= getSelectionCount(&set));
        for (int32_t i = 0; type == kSelectRecords && i < stored && i < 4; ++i) {
            uint32_t number = 0;
            FUZZ_CHECK(getSelectedRecordNumber(&set, &number, i) == kOk);
            setCurrentRecord(file, number);
            readCurrent(file, table, context);
        }
        FUZZ_CHECK(freeSelection(&set) == kOk);
    }
}

void readFile(RecordFile* file, EngineContext* context) {
    fuzz::FuzzTable table;
    walkIndex(file, kDataIndex, &table, context);
    for (const fuzz::TableIndex& index : fuzz::tableIndexes()) {
        const int count = walkIndex(file, index.number, &table, context);
        if (getIndexAttributes(file, index.number) & kIndexCountsRecords)
            positionByNumber(file, index.number, count, context);
        findInEveryMode(file, index.number, &table, context);
    }
    runSelections(file, &table, context);
}

// No OS handle of the file outlives the input: an exclusive open succeeds again.
void checkFileReleased() {
    FileIdentity identity;
    FUZZ_CHECK(osOpenFile(&identity, filePath().c_str(), kOpenExclusive) == 0);
    FUZZ_CHECK(osCloseFile(&identity, kOpenExclusive) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(data, size);
    const FileOpenMode mode = openModeOf(data, size);
    bool cleanOpen = false;
    {
        const fuzz::BlockBalance balance;
        const fuzz::OwnedContext context(kCacheSlots);
        RecordFile file{};
        StatusCode status = openRecordFile(&file, filePath().c_str(), mode, context.get());
        // A shared open takes a user slot in the file, so only the exclusive ones leave it as
        // it was.
        cleanOpen = status == kOk && mode != kOpenShared;
        if (status == kFileNotClosedProperly)
            status = openRecordFileEx(&file, filePath().c_str(), mode, nullptr, 0, context.get());
        FUZZ_CHECK(status <= kOk);
        if (status == kOk) {
            readFile(&file, context.get());
            FUZZ_CHECK(closeRecordFile(&file, context.get()) <= kOk);
        }
        FUZZ_CHECK(checkRecordFile(&file) != kFileOpen);
    }
    checkFileReleased();
    if (cleanOpen) {
        const fuzz::Bytes after = readBack();
        FUZZ_CHECK(after.size() == size && std::equal(after.begin(), after.end(), data));
    }
    return 0;
}
