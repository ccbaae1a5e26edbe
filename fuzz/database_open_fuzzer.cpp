// A database file written from the input's catalogue records (field, index-segment and password
// records with any values, see database_catalogue.h) and opened as the database object opens
// one. Besides memory safety and the balance of global blocks: the open answers 0, 4, -1208,
// -1212 or a record manager code; an open that succeeded lists its structure and closes; and
// whatever the answer, no file is left open.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "database.h"
#include "fuzz_support.h"
#include "temp_path.h"

using namespace tundril;
using namespace quordb;

namespace {

// Few iterations keep a run fast; the check recomputes with what the stored form says.
constexpr uint32_t kFuzzIterations = 2;
// Constant, so that one input gives the same stored password on every run and a failure can be
// replayed.
constexpr uint8_t kFuzzSalt[kPasswordSaltBytes] = {1, 2,  3,  4,  5,  6,  7,  8,
                                                   9, 10, 11, 12, 13, 14, 15, 16};

// Hands out the input front to back. Past the end every read gives zero, so a record cut short is
// filled up with zeros and no caller checks a length. The order of the reads is the input format:
// adding or moving one changes what saved inputs mean.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Lowest byte first: 34 12 read with n = 2 gives 0x1234. n may be at most 4, as a wider shift
    // would leave the 32 bits.
    uint32_t number(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) value |= static_cast<uint32_t>(byte()) << (8 * i);
        return value;
    }
    // A text cut to capacity - 1 characters and at its first zero byte.
    void text(char* out, size_t capacity) {
        // The length byte counts input bytes, not kept characters. All n are consumed even after a
        // zero or a full buffer, so the next read starts at the same place: length 3 with 'a', 0,
        // 'b' keeps "a" and takes four bytes.
        const size_t n = byte();
        size_t kept = 0;
        bool ended = false;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t c = byte();
            if (c == 0) ended = true;
            if (!ended && kept + 1 < capacity) out[kept++] = static_cast<char>(c);
        }
        out[kept] = '\0';
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

const std::string& filePath() {
    // One file per process, in memory where the machine offers it, removed at exit.
    static const quor_test::TempPath path("quor-fuzz", quor_test::TempPlace::kMemoryWhereOffered,
                                          ".db");
    return path.str();
}

// Adds one record of a kind chosen by the first byte modulo 3. The status of the add is ignored,
// so the remaining input is still tried after a refusal.
void addRecordOf(Input& in, DatabaseDescriptor* db, EngineContext* context) {
    const uint8_t kind = in.byte() % 3;
    setRecordFlag(&db->file, in.byte());
    if (kind == 0) {
        FieldRecord& r = db->fieldRecord;
        // text() writes nothing behind its terminator, so without this the rest of each name would
        // still hold the previous record's bytes.
        std::memset(&r, 0, sizeof r);
        in.text(r.tableName, sizeof r.tableName);
        in.text(r.fieldName, sizeof r.fieldName);
        r.typeCode = in.byte();
        // Negative sizes are wanted too: FF FF FF FF becomes -1, which the catalogue check must
        // refuse.
        r.storedSize = static_cast<int32_t>(in.number(4));
        r.fieldNumber = static_cast<int16_t>(in.number(2));
        addRecord(&db->file, &db->fieldDef, context);
    } else if (kind == 1) {
        IndexSegmentRecord& r = db->segmentRecord;
        std::memset(&r, 0, sizeof r);
        r.indexNumber = static_cast<int16_t>(in.number(2));
        r.indexInTable = static_cast<int16_t>(in.number(2));
        in.text(r.tableName, kNameSlot);
        in.text(r.indexName, sizeof r.indexName);
        r.keyType = static_cast<char>(in.byte());
        in.text(r.fieldName, sizeof r.fieldName);
        r.order = in.byte();
        r.segmentNumber = static_cast<int16_t>(in.number(2));
        addRecord(&db->file, &db->segmentDef, context);
    } else {
        PasswordRecord& r = db->passwordRecord;
        std::memset(&r, 0, sizeof r);
        in.text(r.keyName, sizeof r.keyName);
        // An even byte stores a properly hashed form, which arbitrary bytes would hardly ever
        // produce; an odd one stores the text itself.
        const bool hashed = in.byte() % 2 == 0;
        char text[kPasswordSlot];
        in.text(text, sizeof text);
        if (hashed) {
            hashPasswordWith(text, kFuzzSalt, kFuzzIterations, r.password);
        } else {
            std::memcpy(r.password, text, sizeof text);
        }
        addRecord(&db->file, &db->passwordDef, context);
    }
}

bool writeDatabase(Input& in) {
    std::filesystem::remove(filePath());
    auto db = std::make_unique<DatabaseDescriptor>();
    FUZZ_CHECK(initDescriptor(db.get()) == kOk);
    bool written = false;
    {
        // Confined to this block, so the context is unlocked before releaseDescriptor runs.
        ContextLock lock(db->context);
        FUZZ_CHECK(lock.context() != nullptr);
        FUZZ_CHECK(bindCatalogRecords(db.get(), lock.context()) == kOk);
        if (createRecordFile(&db->file, filePath().c_str(), kOpenExclusive, lock.context()) ==
            kOk) {
            while (!in.done()) addRecordOf(in, db.get(), lock.context());
            written = closeRecordFile(&db->file, lock.context()) == kOk;
        }
    }
    releaseDescriptor(db.get());
    return written;
}

// Both ranges include their ends: -111 and -201 pass, -150 does not.
bool isRecordManagerCode(StatusCode code) {
    return (code >= -111 && code <= -1) || (code >= -207 && code <= -201);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared first and so destroyed last, after everything below has been released, on the early
    // return too.
    fuzz::BlockBalance balance;
    Input in(data, size);
    const DatabaseOpenMode mode = in.byte() & 1 ? kOpenModeReadOnly : kOpenModeReadWrite;
    char password[kPasswordSlot];
    in.text(password, sizeof password);
    if (!writeDatabase(in)) return 0;

    auto db = std::make_unique<DatabaseDescriptor>();
    FUZZ_CHECK(initDescriptor(db.get()) == kOk);
    const StatusCode opened = openDatabase(db.get(), filePath().c_str(), mode, password);
    FUZZ_CHECK(opened == kOk || opened == kNotFound || opened == kInvalidSystemTable ||
               opened == kInvalidPassword || isRecordManagerCode(opened));
    if (opened == kOk) {
        GlobalHandle text = dumpStructure(db.get());
        FUZZ_CHECK(text != nullptr);
        {
            HandleLock lock(text);
            // The block must fit the text exactly: "abc" needs a size of 4 with its terminator.
            FUZZ_CHECK(std::strlen(lock.as<char>()) + 1 == globalHandleSize(text));
        }
        freeGlobalHandle(text);
        findIndexByName(db.get(), "ix");
        FUZZ_CHECK(closeDatabase(db.get()) == kOk);
    } else {
        // A failed open must already have closed its file, so closing again finds none open.
        FUZZ_CHECK(closeDatabase(db.get()) == kFileNotOpen);
    }
    releaseDescriptor(db.get());

    FileIdentity file;
    // An exclusive open succeeds only when no handle on the file is left over.
    FUZZ_CHECK(osOpenFile(&file, filePath().c_str(), kOpenExclusive) == 0);
    osCloseFile(&file, kOpenExclusive);
    return 0;
}
