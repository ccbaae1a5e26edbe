/*
 * Runs criteria over candidate records and gathers the matches as a bare count, a list of record
 * numbers or a list of hits with text. initSelection has to come first, because it builds the
 * context and the private field copy that a run works on. runSelection then checks, prepares and
 * plans, and walkCandidates takes one candidate at a time through matching, hit building, the
 * progress callback and the list. The set carries counts and list to the getters, while its
 * context carries the state of the walk. A prepared run discards the previous list and counts, and
 * freeSelection releases everything at the end.
 */
#include "selection.h"

#include <cstring>

#include "check_args.h"
#include "definition_validation.h"
#include "free_lists.h"
#include "hit_text.h"
#include "locked_array.h"
#include "platform.h"
#include "selection_internal.h"

namespace tundril {

namespace {

// Writing and reading the list both take their offsets from this size, so they must use the same
// type. In a list of record numbers, entry 3 starts at byte 12.
int32_t entrySize(SelectionType type) {
    return type == kSelectHits ? static_cast<int32_t>(sizeof(SelectionHit))
                               : static_cast<int32_t>(sizeof(uint32_t));
}

// The capacity is reset with the handle, because the next append allocates anew when it sees a
// null list. The count of entries is left to the caller.
void freeList(SelectionSet* set) {
    if (set->list != nullptr) freeGlobalHandle(set->list);
    set->list = nullptr;
    set->capacity = 0;
}

// The list grows geometrically; the count moves only once the entry is stored, so a failed
// growth leaves the count matching the list.
StatusCode appendSelectionResult(SelectionSet* set, const SelectionHit& hit) {
    // A counting run keeps no list, yet appended still advances, so it tells how many matches the
    // callback let through.
    if (set->type == kSelectCount) {
        ++set->appended;
        return kOk;
    }
    const size_t size = static_cast<size_t>(entrySize(set->type));
    if (set->list == nullptr) {
        set->list = allocGlobalHandle(kFirstListCapacity * size);
        if (set->list == nullptr) return kMemoryAllocationError;
        set->capacity = kFirstListCapacity;
    } else if (set->appended >= set->capacity) {
        // The capacity goes from 10 to 20 to 40: the eleventh append finds 10 entries in 10 places
        // and doubles the list first. The new capacity is noted only after the resize has
        // succeeded.
        const int32_t capacity = set->capacity * 2;
        const StatusCode status =
            resizeGlobalHandle(&set->list, static_cast<size_t>(capacity) * size);
        if (status != kOk) return status;
        set->capacity = capacity;
    }
    // The list is locked just for the copy and unlocked again before a later append may have to
    // resize it.
    uint8_t* entries = static_cast<uint8_t*>(lockGlobalHandle(set->list));
    if (entries == nullptr) return kMemoryAllocationError;
    uint8_t* entry = entries + static_cast<size_t>(set->appended) * size;
    if (set->type == kSelectRecords) {
        std::memcpy(entry, &hit.recordNumber, size);
    } else {
        std::memcpy(entry, &hit, size);
    }
    unlockGlobalHandle(set->list);
    ++set->appended;
    return kOk;
}

// Does only the work the type needs: nothing for a count, the number for a record list, and the
// mapped record with its text for hits. It must run before the candidate's record is released.
StatusCode recordSelectionHit(RecordFile* file, SelectionSet* set, const DataDef* view,
                              const CriteriaSpec& spec, uint32_t recordNumber, SelectionHit* hit,
                              EngineContext* context) {
    if (set->type == kSelectCount) return kOk;
    hit->recordNumber = recordNumber;
    if (set->type != kSelectHits) return kOk;
    const StatusCode status = mapSelectionRecord(file, set->context, view, recordNumber, context);
    if (status != kOk) return status;
    return buildHitText(hit->text, view, spec);
}

StatusCode prepareSelection(DataDef* def, SelectionType type, CriteriaSpec* spec,
                            SelectionSet* set) {
    if (type > kSelectHits) return kInvalidSelectionId;
    spec->type = type;
    SelectionContext* selection = set->context;
    // The key types come from the caller's own fields, so that no segment row is left
    // reaching into a record image of an earlier run.
    StatusCode status = refreshSegmentDefs(def);
    if (status != kOk) return status;
    DataDef view = selectionView(*selection, def);
    markCriteriaRows(selection, spec->rows);
    status = chooseAndBindIndex(selection, &view, spec->rows);
    if (status != kOk) return status;
    // Marks that no candidate has been reached yet, so the run begins with a seek and not with a
    // step from where an earlier run ended.
    selection->sought = 0;
    selection->keyWanted = 0;
    for (int p = 0; p < selection->rowCount; ++p) {
        // One row with a segment position of 0 or more is enough: positions -1, -1 and 2 set
        // keyWanted to 1. The rows are read after the index is bound, since the positions refer to
        // that index.
        if (spec->rows[p].segmentPosition >= 0) selection->keyWanted = 1;
    }
    noteNamedFields(selection, &view, spec->rows);
    releaseSelectionRecord(selection);
    // Each run starts a new list.
    freeList(set);
    set->scanned = 0;
    set->matched = 0;
    set->appended = 0;
    set->type = type;
    return kOk;
}

}  // namespace

// Replaces only the field handle and the field count. The rest, including the key definitions,
// still refers to the caller's definition, which has to outlive the view.
DataDef selectionView(const SelectionContext& selection, const DataDef* def) {
    DataDef view = *def;
    view.fields = selection.fieldCopy;
    view.fieldCount = selection.fieldCount;
    return view;
}

StatusCode initSelection(SelectionSet* set, SelectionType type, const DataDef* def) {
    set->scanned = 0;
    set->matched = 0;
    set->appended = 0;
    set->capacity = 0;
    set->type = type;
    set->list = nullptr;
    set->context = nullptr;
    auto* selection = static_cast<SelectionContext*>(allocGlobalPtr(sizeof(SelectionContext)));
    if (selection == nullptr) return kMemoryAllocationError;
    selection->lastOrRow = -1;
    // A negative field count is treated as 0, so the size below cannot wrap around.
    const int16_t count = def->fieldCount > 0 ? def->fieldCount : 0;
    // One row more than the fields leaves room for the end row: 5 fields take 6 rows.
    const size_t size = (static_cast<size_t>(count) + 1) * sizeof(FieldDef);
    selection->fieldCopy = allocGlobalHandle(size);
    if (selection->fieldCopy == nullptr) {
        freeGlobalPtr(selection);
        return kMemoryAllocationError;
    }
    auto* copy = static_cast<FieldDef*>(lockGlobalHandle(selection->fieldCopy));
    if (copy == nullptr) {
        freeGlobalHandle(selection->fieldCopy);
        freeGlobalPtr(selection);
        return kMemoryAllocationError;
    }
    const LockedArray<FieldDef> fields(def->fields);
    int16_t copied = 0;
    if (fields) {
        // This copies count + 1 rows, so the caller's array must hold a row after its last field.
        // That extra row is then overwritten by a fresh end row.
        std::memcpy(static_cast<void*>(copy), fields.get(), size);
        copied = count;
    }
    copy[copied] = FieldDef{};
    copy[copied].type = kTypeEnd;
    unlockGlobalHandle(selection->fieldCopy);
    selection->fieldCount = copied;
    // The context is attached last, so each failure above leaves it null, and freeSelection then
    // has nothing to do.
    set->context = selection;
    return kOk;
}

StatusCode freeSelection(SelectionSet* set) {
    if (set->context == nullptr) return kOk;
    freeList(set);
    // The image block is locked while a record is loaded, so the record is released before the
    // block is freed.
    releaseSelectionRecord(set->context);
    if (set->context->imageBlock != nullptr) freeGlobalHandle(set->context->imageBlock);
    if (set->context->fieldCopy != nullptr) freeGlobalHandle(set->context->fieldCopy);
    freeGlobalPtr(set->context);
    // Clearing the pointer makes a second call return at the first test.
    set->context = nullptr;
    return kOk;
}

namespace {

StatusCode walkCandidates(RecordFile* file, const DataDef* viewDef, const CriteriaSpec* spec,
                          SelectionSet* set, int32_t maxScanned, int32_t maxMatched,
                          int32_t period, SelectionProgress progress, EngineContext* context) {
    SelectionContext* selection = set->context;
    const DataDef& view = *viewDef;
    StatusCode status;
    for (int64_t steps = 1;; ++steps) {
        uint32_t recordNumber = 0;
        // Noted before the step, since nextCandidate moves the walk on from a record whose replay
        // is still pending.
        selection->replaySteppedOn = selection->replayPending;
        status = nextCandidate(file, selection, &recordNumber, context);
        // Running out of candidates is the normal end. It is tested before the step limit, so with
        // a limit of 5 the sixth call may still report the end, while a sixth candidate is an
        // error.
        if (status == kNotFound) return kOk;
        if (status != kOk) return status;
        // A sound index ends before this; a cycle of leaves that hold entries never would.
        if (steps > stepLimit(file)) return kCorruptedNode;

        ++set->scanned;
        bool matched = false;
        bool endScan = false;
        // When the note already knows the answer, it fills in matched and the criteria are not
        // evaluated; endScan then stays false and the walk goes on.
        if (noteAnswers(file, selection, &view, spec->rows, set->scanned, recordNumber, &matched,
                        context)) {
            status = kOk;
        } else {
            status = matchCriteria(file, selection, &view, spec->rows, recordNumber, &matched,
                                   &endScan, context);
        }
        // A fresh hit for each candidate keeps the text of an earlier match from reaching the
        // callback. The number is set here because non-matching candidates are reported too.
        SelectionHit hit;
        hit.recordNumber = recordNumber;
        if (status == kOk && matched) {
            status = recordSelectionHit(file, set, &view, *spec, recordNumber, &hit, context);
        }
        if (status != kOk) {
            releaseSelectionRecord(selection);
            return status;
        }
        // With a period of 3 the callback sees candidates 3, 6 and 9, matching or not. The caller
        // guarantees a period of at least 1, without which the remainder would divide by zero.
        const bool report = progress != nullptr && set->scanned % period == 0;
        uint8_t append = 1;
        // Counted before the callback, which therefore sees a total that includes this candidate,
        // while appended does not include it yet.
        if (matched) ++set->matched;
        if (report) {
            // The callback may look at the walked index's cursor, or change the file.
            status = pauseLeafWalk(file, selection);
            if (status != kOk) {
                releaseSelectionRecord(selection);
                return status;
            }
        }
        // An abort returns before the append, so a match reported in this call is in the matched
        // count but not in the list.
        if (report && progress(set, &hit, matched ? 1 : 0, &append) == 0) {
            releaseSelectionRecord(selection);
            return kUserAborted;
        }
        if (matched && append != 0) {
            status = appendSelectionResult(set, hit);
            if (status != kOk) {
                releaseSelectionRecord(selection);
                return status;
            }
        }
        // The callback and the list are done with the candidate here, so its image can go before
        // the next one is loaded. The early returns above release it as well.
        releaseSelectionRecord(selection);
        // The limits are tested after the candidate is fully handled: with a maximum of 2 matches,
        // the second is counted and stored before the run stops. The same holds for the candidate
        // that sets endScan.
        if (maxScanned > 0 && set->scanned >= maxScanned) return kOk;
        if (maxMatched > 0 && set->matched >= maxMatched) return kOk;
        if (endScan) return kOk;
    }
}

}  // namespace

StatusCode runSelection(RecordFile* file, DataDef* def, SelectionType type, CriteriaSpec* spec,
                        SelectionSet* set, int32_t maxScanned, int32_t maxMatched, int32_t period,
                        SelectionProgress progress, EngineContext* context) {
    StatusCode status = checkArgs(file, kFirstKeyIndex, nullptr, 0, kDuplicateKeys);
    if (status != kOk) return status;
    status = validateFieldDefs(def, context);
    if (status != kOk) return status;
    // The type is fixed by initSelection. A mismatch is refused before prepareSelection, so the
    // results of the last run stay readable.
    if (set->type != type) return kDifferentSelectionTypes;
    if (set->context == nullptr || spec->rows == nullptr) return kInvalidSelectionId;
    status = prepareSelection(def, type, spec, set);
    if (status != kOk) return status;

    SelectionContext* selection = set->context;
    const DataDef view = selectionView(*selection, def);
    planFileOrderPass(file, selection, type, maxScanned, maxMatched, context);
    planLeafWalk(file, selection, context);
    status = walkCandidates(file, &view, spec, set, maxScanned, maxMatched, period < 1 ? 1 : period,
                            progress, context);
    // The leaf walk is settled and the file order pass is ended after a failed walk too. The
    // settling status is used only if the walk succeeded, so the first error is the one reported.
    const StatusCode settled = settleLeafWalk(file, selection);
    if (status == kOk) status = settled;
    endFileOrderPass(file, selection, &view, context);
    return status;
}


int32_t getSelectionCount(const SelectionSet* set) {
    return set->matched;
}
int32_t getSelectionStoredCount(const SelectionSet* set) {
    return set->appended;
}
int32_t getSelectionScannedCount(const SelectionSet* set) {
    return set->scanned;
}

namespace {

// Copies entry position of the list into out.
StatusCode copyListEntry(const SelectionSet* set, void* out, int32_t position, SelectionType type) {
    // The bound is the number of stored entries, not the capacity: with 3 entries in 10 places,
    // positions 0 to 2 are valid. The type must match as well, because it decides the entry size.
    if (set->type != type || set->list == nullptr || position < 0 || position >= set->appended) {
        return kOutOfSelection;
    }
    const auto* entries = static_cast<const uint8_t*>(lockGlobalHandle(set->list));
    if (entries == nullptr) return kMemoryAllocationError;
    const size_t size = static_cast<size_t>(entrySize(type));
    std::memcpy(out, entries + static_cast<size_t>(position) * size, size);
    unlockGlobalHandle(set->list);
    return kOk;
}

}  // namespace

StatusCode getSelectedRecordNumber(const SelectionSet* set, uint32_t* recordNumber,
                                   int32_t position) {
    // A hit is larger than the caller's number, so it is copied into a local first and only its
    // number is passed on. A counting set takes the path below and gets kOutOfSelection.
    if (set->type == kSelectHits) {
        SelectionHit hit;
        const StatusCode status = copyListEntry(set, &hit, position, kSelectHits);
        if (status == kOk) *recordNumber = hit.recordNumber;
        return status;
    }
    return copyListEntry(set, recordNumber, position, kSelectRecords);
}

StatusCode getSelectionHit(const SelectionSet* set, SelectionHit* hit, int32_t position) {
    // A list of numbers holds no texts, so the hit is cleared first and returned with an empty
    // text. The clearing happens even if the position then proves invalid.
    if (set->type == kSelectRecords) {
        *hit = SelectionHit{};
        return copyListEntry(set, &hit->recordNumber, position, kSelectRecords);
    }
    return copyListEntry(set, hit, position, kSelectHits);
}

StatusCode getFieldDefEntry(const DataDef* def, int16_t position, FieldDef* field) {
    if (position < 0 || position >= def->fieldCount) return kFieldNumberOutOfRange;
    const LockedArray<FieldDef> fields(def->fields);
    // A failed lock gives the same status as a bad position, and the caller's field is left
    // unwritten in both cases.
    if (!fields) return kFieldNumberOutOfRange;
    *field = fields[position];
    return kOk;
}

StatusCode getKeyDefEntry(const DataDef* def, int16_t position, KeyDef* key) {
    if (position < 0 || position >= def->keyCount) return kInvalidKeyNumber;
    const LockedArray<KeyDef> keys(def->keys);
    if (!keys) return kInvalidKeyNumber;
    *key = keys[position];
    return kOk;
}

}  // namespace tundril
