// The pass in file order: when no criterion is tested on the key, a run that walks many
// candidates first reads the data index once, leaf by leaf in record-number order, tests each
// image of the run's definition where it lies in its leaf, and notes the answer per record
// number. The walk then asks the note instead of descending the data index for every candidate.
// The note only ever answers what the usual test would: a record it cannot answer exactly (an
// image of another definition or an older, shorter one, data cut or overflowing its leaf, an
// image the test refuses, a record number met twice) is left to the usual test, and a pass that
// fails is thrown away whole. The file is left as the usual loads leave it: the last candidate's
// record is loaded when the run ends.
#include "btree.h"
#include "btree_support.h"
#include "brackets.h"
#include "engine_context_layout.h"
#include "locked_array.h"
#include "platform.h"
#include "record_image.h"
#include "selection_internal.h"
#include "shared_mode.h"

namespace tundril {

namespace {

enum PassPlan : uint8_t {
    kPassNever = 0,  // the run is not one the note can serve, or the pass would not pay
    kPassDue,        // the pass runs once the walk has scanned passDue candidates
    kPassDone,       // the note answers
};

constexpr uint32_t kLowestRecord = 0xFFFFFFFFu;

// Two bits per record number.
constexpr uint8_t kUnseen = 0;
constexpr uint8_t kRefused = 1;
constexpr uint8_t kUndecided = 2;
constexpr uint8_t kMatched = 3;

// The pass reads every record of the file at a small part of the cost of a candidate reached
// by its own descent, so it pays once the walk meets this share of the file's records.
constexpr int32_t kPassShare = 16;

uint8_t noteOf(const uint8_t* note, uint32_t record) {
    return static_cast<uint8_t>((note[record >> 2] >> ((record & 3) * 2)) & 3);
}

void noteRecord(SelectionContext* selection, uint32_t record, uint8_t answer) {
    if (record >= selection->noteLimit) return;
    uint8_t& byte = selection->note[record >> 2];
    const int shift = static_cast<int>(record & 3) * 2;
    // A record number met twice is left to the descent, which finds only one of them.
    const uint8_t value = noteOf(selection->note, record) == kUnseen ? answer : kUndecided;
    byte = static_cast<uint8_t>((byte & ~(3 << shift)) | (value << shift));
}

// Records in the walked index when it keeps record counts (the root's count), else -1.
int64_t walkedRecords(RecordFile* file, const SelectionContext& selection,
                      EngineContext* context) {
    const int16_t index = selection.walkedIndex;
    if (!isCountedIndex(file, index)) return -1;
    const int32_t root = getIndexRoot(file, index);
    if (root == kNoNode) return 0;
    Node node{};
    if (readTreeNode(file, index, root, &node, context) != kOk) return -1;
    StatusCode error = kOk;
    const int32_t count = nodeRecordCount(&node, &error);
    return error == kOk && count >= 0 ? count : -1;
}

struct PassFrame {
    RecordFile* file;
    SelectionContext* selection;
    const DataDef* view;
    const CriterionRow* rows;
    const FieldDef* fields;
    uint16_t definitionChecksum;
    int32_t fieldCount;
    EngineContext* context;
};

// The answer for one image of the data index, tested where it lies.
uint8_t testImage(const PassFrame& frame, uint32_t record, const uint8_t* image, int32_t length) {
    RecordHeader header;
    if (!readImageHeader(image, length, &header) ||
        header.definitionChecksum != frame.definitionChecksum ||
        header.fieldCount != frame.fieldCount) {
        return kUndecided;
    }
    SelectionContext* selection = frame.selection;
    if (locateNamedFields(selection, frame.fields, image, length, frame.context) != kOk)
        return kUndecided;
    bool matched = false;
    bool endScan = false;
    selection->imageLoaded = kImageInPlace;
    const StatusCode status = matchCriteria(frame.file, selection, frame.view, frame.rows, record,
                                            &matched, &endScan, frame.context);
    selection->imageLoaded = kImageNone;
    if (status != kOk) return kUndecided;
    return matched ? kMatched : kRefused;
}

// An entry whose data a split cut in two: its part, waiting for the piece that follows it.
struct CutEntry {
    bool waiting = false;
    uint32_t record = 0;
    int32_t length = 0;
    int32_t held = 0;
    uint8_t bytes[kEntryDataInNode];
};

// A key-less entry whose data lies wholly in its node and its piece is tested; anything else
// (a key, an overflow chain) is left to the descent.
void takeEntry(const PassFrame& frame, const uint8_t* e, uint32_t record, CutEntry* cut) {
    const int32_t length = entryDataLength(e);
    if ((e[0] & kEntryOverflow) != 0 || entryKeyLength(e) != 0 || length < kRecordHeaderSize ||
        length > kEntryDataInNode) {
        noteRecord(frame.selection, record, kUndecided);
        return;
    }
    const int32_t own = entryDataBytes(e);
    if ((e[0] & kEntryContinued) == 0) {
        noteRecord(frame.selection, record,
                   own == length ? testImage(frame, record, entryDataStart(e), length)
                                 : kUndecided);
        return;
    }
    if (own < 0 || own > length) {
        noteRecord(frame.selection, record, kUndecided);
        return;
    }
    copyBytes(cut->bytes, entryDataStart(e), static_cast<size_t>(own));
    cut->waiting = true;
    cut->record = record;
    cut->length = length;
    cut->held = own;
}

void takePiece(const PassFrame& frame, const uint8_t* piece, CutEntry* cut) {
    if (!cut->waiting) return;
    cut->waiting = false;
    const int32_t rest = entryDataBytes(piece);
    if (holdsOverflowNumber(piece) || rest != cut->length - cut->held) {
        noteRecord(frame.selection, cut->record, kUndecided);
        return;
    }
    copyBytes(cut->bytes + cut->held, entryDataStart(piece), static_cast<size_t>(rest));
    noteRecord(frame.selection, cut->record, testImage(frame, cut->record, cut->bytes, cut->length));
}

// Every leaf of the data index from the first, along the chain. Record numbers must rise along
// it, as they do in a sound data index.
StatusCode readInFileOrder(const PassFrame& frame) {
    RecordFile* file = frame.file;
    EngineContext* context = frame.context;
    const auto index = static_cast<int16_t>(file->dataIndexNo);
    uint8_t* search = context->entryScratch1;
    // The lowest record number, so that every entry sorts at or after the search entry.
    buildSearchEntry(search, nullptr, kLowestRecord);
    LeafPosition position;
    StatusCode status = descendToEntry(file, index, search, &position, context);
    if (status < 0) return status;
    if (status == kNotFound) return kOk;
    CutEntry cut;
    bool first = true;
    uint32_t last = 0;
    for (;;) {
        {
            NodeBytes bytes(&position.node);
            if (!bytes) return kCouldNotLockHandle;
            const int32_t count = position.node.header.entryCount;
            int32_t offset = position.offset;
            for (int32_t slot = position.slot; slot < count; ++slot) {
                const uint8_t* e = bytes.data() + offset;
                offset += entryLength(e);
                if (!isKeyEntry(e)) {
                    takePiece(frame, e, &cut);
                    continue;
                }
                // A cut entry's piece comes right after it.
                if (cut.waiting) noteRecord(frame.selection, cut.record, kUndecided);
                cut.waiting = false;
                const uint32_t record = entryRecordNumber(e);
                if (!first && compareRecordNumbers(last, record) != kCompareLess)
                    return kCorruptedNode;
                first = false;
                last = record;
                if (record < frame.selection->noteLimit) takeEntry(frame, e, record, &cut);
            }
            position.slot = static_cast<int16_t>(count > 0 ? count - 1 : -1);
        }
        status = nextKeyEntry(file, &position.node, &position.number, &position.slot,
                              &position.offset, context);
        if (status == kNotFound) break;
        if (status != kOk) return status;
        // From the leaf's start: the piece of an entry cut at the end of the last leaf leads it.
        position.slot = 0;
        position.offset = 0;
    }
    if (cut.waiting) noteRecord(frame.selection, cut.record, kUndecided);
    return kOk;
}

void freeNote(SelectionContext* selection) {
    if (selection->note != nullptr) freeGlobalPtr(selection->note);
    selection->note = nullptr;
    selection->noteLimit = 0;
}

// Runs the pass; on any failure the note is thrown away and the run goes the usual way.
void runPass(RecordFile* file, SelectionContext* selection, const DataDef* view,
             const CriterionRow* rows, EngineContext* context) {
    selection->passPlan = kPassNever;
    const int32_t limit = file->nextRecordNumber;
    if (limit <= 0) return;
    selection->note = static_cast<uint8_t*>(allocGlobalPtr(static_cast<size_t>(limit) / 4 + 1));
    if (selection->note == nullptr) return;
    selection->noteLimit = static_cast<uint32_t>(limit);
    StatusCode status = enterRead(file, context);
    if (status == kOk) {
        const LockedArray<FieldDef> fields(view->fields);
        if (fields) {
            int32_t count = 0;
            uint32_t sum = 0;
            for (; fields[count].type != kTypeEnd; ++count) sum += fields[count].type;
            const PassFrame frame{file,   selection, view, rows, fields.get(),
                                  static_cast<uint16_t>(sum), count, context};
            status = readInFileOrder(frame);
        } else {
            status = kCouldNotLockHandle;
        }
        const StatusCode left = leaveRead(file);
        if (status == kOk) status = left;
    }
    if (status != kOk) {
        freeNote(selection);
        return;
    }
    selection->passPlan = kPassDone;
}

}  // namespace

void setFileOrderPass(EngineContext* context, FileOrderPass pass) {
    context->fileOrderPass = static_cast<uint8_t>(pass);
}

void planFileOrderPass(RecordFile* file, SelectionContext* selection, SelectionType type,
                       int32_t maxScanned, int32_t maxMatched, EngineContext* context) {
    selection->passPlan = kPassNever;
    selection->replayPending = 0;
    freeNote(selection);
    // Hit texts need every image, a test on the key needs the walk's own key, and in shared
    // mode every read of a record goes through the other processes' locks.
    if (type == kSelectHits || selection->keyWanted != 0 || inSharedMode(file)) return;
    const auto passSetting = static_cast<FileOrderPass>(context->fileOrderPass);
    if (passSetting == FileOrderPass::kNever) return;
    if (passSetting == FileOrderPass::kWheneverAllowed) {
        selection->passPlan = kPassDue;
        selection->passDue = 1;
        return;
    }
    const int64_t records = file->recordCount;
    if (records <= 0) return;
    const int64_t worth = records / kPassShare;
    int64_t expected = maxMatched > 0 ? -1 : walkedRecords(file, *selection, context);
    if (expected >= 0 && maxScanned > 0 && maxScanned < expected) expected = maxScanned;
    if (expected >= 0) {
        // The walk's length is known: the pass runs at once or never.
        if (expected < worth || expected == 0) return;
        selection->passPlan = kPassDue;
        selection->passDue = 1;
        return;
    }
    // Unknown: the pass runs once the walk has shown itself long enough, so that a short walk
    // never pays for it.
    if (maxScanned > 0 && maxScanned < 2 * worth) return;
    selection->passPlan = kPassDue;
    selection->passDue = static_cast<int32_t>(worth > 0 ? worth : 1);
}

bool noteAnswers(RecordFile* file, SelectionContext* selection, const DataDef* view,
                 const CriterionRow* rows, int32_t scanned, uint32_t recordNumber, bool* matched,
                 EngineContext* context) {
    if (selection->passPlan == kPassDue && scanned >= selection->passDue) {
        runPass(file, selection, view, rows, context);
    }
    if (selection->passPlan == kPassDone && recordNumber < selection->noteLimit) {
        const uint8_t answer = noteOf(selection->note, recordNumber);
        if (answer == kMatched || answer == kRefused) {
            *matched = answer == kMatched;
            selection->replayPending = 1;
            selection->replaySteppedOn = 0;
            selection->replayRecord = recordNumber;
            return true;
        }
    }
    selection->replayPending = 0;
    return false;
}

void endFileOrderPass(RecordFile* file, SelectionContext* selection, const DataDef* view,
                      EngineContext* context) {
    freeNote(selection);
    selection->passPlan = kPassNever;
    if (selection->replayPending == 0) return;
    selection->replayPending = 0;
    // What the walk's step after the load would have set again.
    const int32_t current = file->currentRecord;
    const int32_t found = file->lastRecordFound;
    const int32_t delivered = file->lastDataDelivered;
    const int32_t length = file->lastDataLength;
    // The note answered what this load would: it cannot fail but for want of memory, and the
    // run's answer stands either way.
    loadSelectionRecord(file, selection, view, selection->replayRecord, context);
    releaseSelectionRecord(selection);
    if (selection->replaySteppedOn != 0) {
        file->currentRecord = current;
        file->lastRecordFound = found;
        file->lastDataDelivered = delivered;
        file->lastDataLength = length;
    }
}

}  // namespace tundril
