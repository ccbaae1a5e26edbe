// The same work on the record manager, called as the database layer calls it: guarded record
// operations on a file made by createRecordFile, an engine context of 50 cache slots, fields
// reached by address in one record buffer, and indexes 9 (id, unique) and 10 (name) keeping
// record counts as the creation path sets them.
#include <cstdio>
#include <cstring>

#include "brackets.h"
#include "definition_builder.h"
#include "engine_context_layout.h"
#include "engine.h"
#include "record_file_io.h"
#include "record_manager.h"

namespace bench {

namespace {

using namespace tundril;

constexpr int16_t kIdIndex = 9;
constexpr int16_t kNameIndex = 10;
// Field numbers are positions, counted from 0, in the field list that define passes to
// buildDataDef. Reordering that list means changing these too.
constexpr int16_t kIdField = 0;
constexpr int16_t kNameField = 1;
constexpr int16_t kValueField = 2;

// Gives text such as "addRecord answered 5", with the status as its number.
std::string failure(const char* what, StatusCode status) {
    return std::string(what) + " answered " + std::to_string(status);
}

// Every transfer of the record file in 1,024-byte units (a node, or the header area), counted
// by the record manager's file I/O seam.
uint64_t nodeReads = 0;
// The observer is a plain function with no engine passed to it, so the counters stand outside the
// class. Two engines alive at once would add to the same pair.
uint64_t nodeWrites = 0;
void countTransfer(OsFileHandle, FileIoKind kind, int64_t, int32_t n) {
    // Rounds up to whole units: 1 or 1,024 bytes count as 1, and 1,025 bytes as 2, since (1,025 +
    // 1,023) / 1,024 is 2. A length of zero or less counts nothing. Every kind other than kRead is
    // counted as a write.
    const uint64_t units = n > 0 ? (static_cast<uint64_t>(n) + 1023) / 1024 : 0;
    (kind == FileIoKind::kRead ? nodeReads : nodeWrites) += units;
}

// Works through one current record and one buffer: a call positions file_ on a record,
// readCurrentRecord fills row_ through the addresses in def_, and the digests are taken from row_.
// The methods that write fill row_ first and then hand over the same definition.
class TundrilEngine final : public Engine {
public:
    // Counting begins before any file exists, so the transfers that make the file are included in
    // the first answer of transfers.
    TundrilEngine() { previousObserver_ = setFileIoObserver(countTransfer); }
    ~TundrilEngine() override {
        // The file is closed before the earlier observer comes back, so that writes made by the
        // closing are still counted here and not by that observer.
        finish();
        setFileIoObserver(previousObserver_);
    }

    std::string create(const std::string& path) override {
        path_ = path;
        std::remove(path_.c_str());
        // The context comes first because the file calls work through it. When a later step fails,
        // create just returns: context_, defined_ and open_ record how far it got, and finish
        // undoes that much.
        contextHandle_ = createEngineContext(kDatabaseCacheSlots);
        context_ = contextHandle_ ? lockEngineContext(contextHandle_) : nullptr;
        if (context_ == nullptr) return "no engine context";
        // Set before the file is made, so the limit holds from the first operation. A value of 0
        // is a real limit of no bytes; a negative one leaves the context's own.
        if (heldCountBytes >= 0) context_->nodeCache.held.byteLimit = heldCountBytes;
        std::string error = define();
        if (!error.empty()) return error;
        StatusCode status = createRecordFile(&file_, path_.c_str(), kOpenExclusive, context_);
        if (status != kOk) return failure("createRecordFile", status);
        // Set as soon as the file exists, ahead of the index options, so that a failure there
        // still leaves finish a file to close.
        open_ = true;
        // Both indexes get the option while the file has no records yet, before the add phase
        // fills them.
        for (int16_t index : {kIdIndex, kNameIndex}) {
            status = setIndexOptions(&file_, index, 1);
            if (status != kOk) return failure("setIndexOptions", status);
        }
        return {};
    }

    // The phases that change records end with commit, so the cost of writing dirty nodes falls
    // within the phase that caused it. The reopen phase needs none, as it begins by closing the
    // file.
    PhaseResult run(Phase phase, const Workload& work) override {
        PhaseResult result;
        switch (phase) {
            case kPhaseAdd:
                add(work, &result);
                commit(&result);
                break;
            case kPhaseLookup:
                readByIds(work, work.lookups(), &result);
                break;
            case kPhaseScan:
                scan(&result);
                break;
            case kPhaseSelectValue:
                selectByValue(&result);
                break;
            case kPhaseSelectPrefix:
                selectByPrefix(work, &result);
                break;
            case kPhaseRewrite:
                rewrite(work, &result);
                commit(&result);
                break;
            case kPhaseDelete:
                remove(work, &result);
                commit(&result);
                break;
            case kPhaseReopen:
                reopen(work, &result);
                break;
            case kPhaseCount:
                break;
        }
        return result;
    }

    PhaseResult check(Phase phase, const Workload& work) override {
        PhaseResult result;
        switch (phase) {
            case kPhaseAdd:
                readAllInIdOrder(&result);
                break;
            case kPhaseRewrite:
                readRewritten(work, &result);
                break;
            case kPhaseDelete:
                lookUpDeleted(work, &result);
                break;
            default:
                break;
        }
        return result;
    }

    void transfers(uint64_t* reads, uint64_t* writes) override {
        *reads = nodeReads;
        *writes = nodeWrites;
        // Zeroed after being read, so that the next call covers just what follows this one.
        nodeReads = 0;
        nodeWrites = 0;
    }

    // The order matters: closing the file uses the context, so the context goes after it. The
    // context is freed while its handle is still locked, then unlocked, and the handle is released
    // last. The flags and pointers are cleared on the way, which makes a second call do nothing.
    void finish() override {
        if (open_) closeRecordFile(&file_, context_);
        open_ = false;
        if (defined_) freeDataDef(&def_);
        defined_ = false;
        if (context_ != nullptr) {
            freeEngineContext(context_);
            unlockEngineContext(contextHandle_);
            context_ = nullptr;
        }
        if (contextHandle_ != nullptr) freeGlobalHandle(contextHandle_);
        contextHandle_ = nullptr;
        if (!path_.empty()) std::remove(path_.c_str());
        path_.clear();
    }

private:
    // The table cursor's record buffer: every field is reached by its address here.
    struct Row {
        int32_t id;
        // One char more than the longest name, for the terminating zero; note has the same.
        char name[kNameMax + 1];
        double value;
        char note[kNoteMax + 1];
    };

    std::string define() {
        initDataDef(&def_);
        // Set before the fields are built, so that finish also frees a definition whose building
        // failed halfway.
        defined_ = true;
        // The definition keeps addresses inside row_, so the engine must not be moved or copied
        // while def_ is in use; it is held through a pointer, which can change hands without
        // moving it. The braces give the fields in number order, then the indexes with their key
        // fields.
        const StatusCode status =
            quor_test::buildDataDef(&def_,
                                    {{kTypeLong, sizeof row_.id, &row_.id, "id"},
                                     {kTypeTextNoCase, sizeof row_.name, row_.name, "name"},
                                     {kTypeDouble, sizeof row_.value, &row_.value, "value"},
                                     {kTypeText, sizeof row_.note, row_.note, "note"}},
                                    {{kIdIndex, kUniqueKeys, {{kIdField, kAscending}}},
                                     {kNameIndex, kDuplicateKeys, {{kNameField, kAscending}}}});
        return status == kOk ? std::string() : failure("the definition", status);
    }

    // Copies whole arrays, not just up to the terminating zero, so Record's name and note must be
    // at least as long as those of Row.
    void put(const Record& r) {
        row_.id = r.id;
        std::memcpy(row_.name, r.name, sizeof row_.name);
        row_.value = r.value;
        std::memcpy(row_.note, r.note, sizeof row_.note);
    }

    uint64_t rowDigest() const { return recordDigest(row_.id, row_.name, row_.value, row_.note); }

    // Makes the record of that id current.
    StatusCode find(int32_t id) {
        // The key is taken from row_ through the definition, so the searched id overwrites the one
        // in the buffer. The other fields keep what the last record left there until
        // readCurrentRecord is called.
        row_.id = id;
        return findRecordByKey(&file_, kIdIndex, &def_, kFindEqual, context_);
    }

    void add(const Workload& work, PhaseResult* result) {
        Record r;
        for (uint32_t i = 0; i < work.size(); ++i) {
            work.record(i, 0, &r);
            put(r);
            const StatusCode status = addRecord(&file_, &def_, context_);
            if (status != kOk) {
                result->error = failure("addRecord", status);
                return;
            }
            ++result->ops;
            // The digest is that of the workload's record, as in the SQLite engine, and is summed
            // so that the order of the records has no effect on it.
            result->digest += recordDigest(r);
        }
    }

    void readByIds(const Workload& work, const std::vector<uint32_t>& positions,
                   PhaseResult* result) {
        for (uint32_t position : positions) {
            StatusCode status = find(work.id(position));
            // The read runs only if the lookup succeeded, since it works on the record that find
            // made current. One failure ends the phase, with ops holding the number of records
            // read before it.
            if (status == kOk) status = readCurrentRecord(&file_, &def_, context_);
            if (status != kOk) {
                result->error = failure("lookup", status);
                return;
            }
            result->digest += rowDigest();
            ++result->ops;
        }
    }

    void scan(PhaseResult* result) {
        // An empty name sorts before or equal to any other, so the first record passes the order
        // test.
        char last[kNameMax + 1] = "";
        StatusCode status = positionRecord(&file_, kNameIndex, kStepFirst, context_);
        while (status == kOk) {
            status = readCurrentRecord(&file_, &def_, context_);
            if (status != kOk) break;
            if (compareNoCase(last, row_.name) > 0) result->error = "scan out of name order";
            // The copy has to be made before the next read, which overwrites row_.name.
            std::memcpy(last, row_.name, sizeof last);
            result->digest += rowDigest();
            ++result->ops;
            status = positionRecord(&file_, kNameIndex, kStepNext, context_);
        }
        // Walking past the last entry answers kNotFound, which is the normal end. Other answers
        // are errors, but they do not replace an order error found earlier.
        if (status != kNotFound && result->error.empty()) result->error = failure("scan", status);
    }

    // One type-1 selection; its record numbers go into the digest.
    void select(CriterionRow* rows, PhaseResult* result) {
        // The set lives for one selection, while the list, digest and ops in result keep growing
        // over several calls, as selectByPrefix needs.
        SelectionSet set;
        StatusCode status = initSelection(&set, kSelectRecords, &def_);
        if (status != kOk) {
            result->error = failure("initSelection", status);
            return;
        }
        CriteriaSpec spec;
        spec.rows = rows;
        status =
            runSelection(&file_, &def_, kSelectRecords, &spec, &set, 0, 0, 1, nullptr, context_);
        if (status != kOk) result->error = failure("runSelection", status);
        const int32_t count = getSelectionStoredCount(&set);
        for (int32_t i = 0; i < count && status == kOk; ++i) {
            uint32_t number = 0;
            status = getSelectedRecordNumber(&set, &number, i);
            result->digest += number;
            // The numbers are kept in the order of the set. Record numbers 2 and 7 add 9 to the
            // digest and 2 to ops, the same sum that SQLite's rowids give.
            result->list.push_back(number);
            ++result->ops;
        }
        freeSelection(&set);
    }

    // The comparison is strict, as in SQLite's query: a value equal to kValueLimit is not
    // selected. listIds stays empty, because this engine's list already follows the id index.
    void selectByValue(PhaseResult* result) {
        CriterionRow row;
        row.fieldNumber = kValueField;
        row.op = kOpLess;
        // The limit is copied byte for byte with no conversion, so it must have the type of the
        // value field, a double.
        std::memcpy(row.value.bytes, &kValueLimit, sizeof kValueLimit);
        // select receives a pointer without a length; this connector marks the row as the last
        // criterion.
        row.connector = kConnectLast;
        select(&row, result);
    }

    void selectByPrefix(const Workload& work, PhaseResult* result) {
        for (const std::string& prefix : work.prefixes()) {
            CriterionRow row;
            row.fieldNumber = kNameField;
            row.op = kOpStartsWith;
            row.referenceKind = kRefPointer;
            // The slot holds the address of the text and not the text itself, so the prefix must
            // outlive the selection. It does, as the loop keeps the list of prefixes until it
            // ends.
            setSlotAddress(&row.value, prefix.c_str());
            row.connector = kConnectLast;
            select(&row, result);
            if (!result->error.empty()) return;
        }
    }

    // A writing phase ends as SQLite's transaction does, with its changes in the file: the
    // dirty nodes and the counts held in memory are written (no sync either way).
    void commit(PhaseResult* result) {
        // After a failed phase nothing is flushed, and the phase's error stays the one reported.
        if (!result->error.empty()) return;
        const StatusCode status = flushRecordFile(&file_, context_);
        if (status != kOk) result->error = failure("flushRecordFile", status);
    }

    void rewrite(const Workload& work, PhaseResult* result) {
        Record r;
        for (uint32_t position : work.rewrites()) {
            work.record(position, 1, &r);
            StatusCode status = find(r.id);
            // The whole record is read before the change, because rewriteRecord takes all fields
            // from row_. Without the read, the note left from an earlier record would be written
            // into this one.
            if (status == kOk) status = readCurrentRecord(&file_, &def_, context_);
            if (status == kOk) {
                std::memcpy(row_.name, r.name, sizeof row_.name);
                row_.value = r.value;
                status = rewriteRecord(&file_, &def_, context_);
            }
            if (status != kOk) {
                result->error = failure("rewrite", status);
                return;
            }
            ++result->ops;
            // Taken from row_, so the note in it is the one read from the file, joined with the
            // new name and value.
            result->digest += rowDigest();
        }
    }

    void remove(const Workload& work, PhaseResult* result) {
        for (uint32_t position : work.deletions()) {
            StatusCode status = find(work.id(position));
            // Deletes the record that find made current. An id that is not there fails in find
            // already, so it is reported as a failed delete.
            if (status == kOk) status = deleteRecord(&file_, &def_, context_);
            if (status != kOk) {
                result->error = failure("delete", status);
                return;
            }
            ++result->ops;
            result->digest += static_cast<uint64_t>(work.id(position));
        }
    }

    void reopen(const Workload& work, PhaseResult* result) {
        // Cleared before the close, so that finish does not close the file again when the closing
        // or the opening fails. The context and the definition are kept and serve the reopened
        // file.
        open_ = false;
        StatusCode status = closeRecordFile(&file_, context_);
        if (status != kOk) {
            result->error = failure("closeRecordFile", status);
            return;
        }
        status = openRecordFile(&file_, path_.c_str(), kOpenExclusive, context_);
        if (status != kOk) {
            result->error = failure("openRecordFile", status);
            return;
        }
        open_ = true;
        readByIds(work, work.reopenReads(), result);
    }

    void readAllInIdOrder(PhaseResult* result) {
        StatusCode status = positionRecord(&file_, kIdIndex, kStepFirst, context_);
        while (status == kOk) {
            status = readCurrentRecord(&file_, &def_, context_);
            if (status != kOk) break;
            // The running digest goes back in with every record, so the walk along the id index
            // must meet the records in the order of SQLite's ORDER BY id.
            result->digest = chainDigest(result->digest, rowDigest());
            ++result->ops;
            status = positionRecord(&file_, kIdIndex, kStepNext, context_);
        }
        if (status != kNotFound) result->error = failure("reading back", status);
    }

    void readRewritten(const Workload& work, PhaseResult* result) {
        for (uint32_t position : work.rewrites()) {
            StatusCode status = find(work.id(position));
            if (status == kOk) status = readCurrentRecord(&file_, &def_, context_);
            if (status != kOk) {
                result->error = failure("reading a rewritten record", status);
                return;
            }
            result->digest =
                chainDigest(result->digest, recordDigest(row_.id, row_.name, row_.value, ""));
            ++result->ops;
        }
    }

    void lookUpDeleted(const Workload& work, PhaseResult* result) {
        uint32_t count = 0;
        StatusCode status = getRecordCount(&file_, &count);
        if (status != kOk) {
            result->error = failure("getRecordCount", status);
            return;
        }
        // The count left after the deletions is the digest, and ops counts the ids confirmed
        // missing: 100 deletions from 1,000 records give 900 and 100.
        result->digest = count;
        for (uint32_t position : work.deletions()) {
            status = find(work.id(position));
            // Here kNotFound is the wanted answer. kOk is a failure too, since it means that the
            // deleted id is still in the index.
            if (status != kNotFound) {
                result->error = failure("the lookup of a deleted id", status);
                return;
            }
            ++result->ops;
        }
    }

    FileIoObserver previousObserver_ = nullptr;
    std::string path_;
    GlobalHandle contextHandle_ = nullptr;
    // The address that locking contextHandle_ gave; it is used until finish unlocks the handle.
    EngineContext* context_ = nullptr;
    RecordFile file_{};
    bool open_ = false;
    DataDef def_{};
    bool defined_ = false;
    Row row_{};
};

}  // namespace

// Making the engine already installs the transfer observer. heldCountBytes is read later, in
// create, so the option must be set before that call.
std::unique_ptr<Engine> makeTundrilEngine() {
    return std::make_unique<TundrilEngine>();
}

}  // namespace bench
