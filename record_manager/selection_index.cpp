#include <algorithm>

#include "locked_array.h"
#include "platform.h"
#include "referenced_value.h"
#include "selection_internal.h"

namespace tundril {

namespace {

// 'S' on a descending segment: its matches lie at and before the bound value in key order.
constexpr CriterionOperator kOpStartsWithDescending = 's';

bool isRangeOperator(CriterionOperator op) {
    return op == kOpLess || op == kOpEqual || op == kOpGreater || op == kOpGreaterOrEqual ||
           op == kOpLessOrEqual || op == kOpStartsWith;
}

// The operator as it acts along the key order: a descending segment mirrors it.
CriterionOperator keyOrderOperator(CriterionOperator op, uint8_t order) {
    if (order != kDescending) return op;
    switch (op) {
        case kOpLess:
            return kOpGreater;
        case kOpGreater:
            return kOpLess;
        case kOpGreaterOrEqual:
            return kOpLessOrEqual;
        case kOpLessOrEqual:
            return kOpGreaterOrEqual;
        case kOpStartsWith:
            return kOpStartsWithDescending;
        default:
            return op;
    }
}

IndexCandidate seekOf(CriterionOperator keyOrderOp) {
    switch (keyOrderOp) {
        case kOpLess:
            return {0, kFindLess, kStepPrevious};
        case kOpGreater:
            return {0, kFindGreater, kStepNext};
        case kOpLessOrEqual:
        case kOpStartsWithDescending:
            return {0, kFindLessOrEqual, kStepPrevious};
        default:
            return {0, kFindGreaterOrEqual, kStepNext};
    }
}

// Whether a later segment may narrow the seek key after one bound by previous (both in key
// order): a lower bound may be followed by lower bounds, an upper bound by upper bounds.
bool compatible(CriterionOperator previous, CriterionOperator next) {
    if (previous == kOpEqual || previous == kOpGreaterOrEqual) {
        return next == kOpEqual || next == kOpGreaterOrEqual || next == kOpGreater;
    }
    if (previous == kOpLessOrEqual) return next == kOpLessOrEqual || next == kOpLess;
    return false;
}

// A seek that must start behind every entry holding the bound values.
bool seeksBehind(CriterionOperator last) {
    return last == kOpGreater || last == kOpLessOrEqual || last == kOpStartsWithDescending;
}

// Whether the key holds the segment's whole value: byte strings keep only their key length
// of bytes, texts with a key length are cut; such segments are tested on the record.
bool holdsWholeValue(const SegmentDef& segment) {
    switch (segment.keyType) {
        case kTypeShortBytes:
        case kTypeMedia:
            return false;
        case kTypeText:
        case kTypeTextNoCase:
        case kTypeCountedText:
            return segment.keyLength == 0;
        default:
            return true;
    }
}

// Rows that every match must satisfy: those behind the last row joined by '|'.
bool mustHold(const SelectionContext& selection, int position) {
    return position > selection.lastOrRow;
}

int findSeekCriterion(const SelectionContext& selection, const CriterionRow* rows, int16_t field) {
    for (int p = 0; p < selection.rowCount; ++p) {
        if (rows[p].fieldNumber == field && mustHold(selection, p) && isRangeOperator(rows[p].op)) {
            return p;
        }
    }
    return -1;
}

bool fieldHasCriterion(const SelectionContext& selection, const CriterionRow* rows, int16_t field) {
    for (int p = 0; p < selection.rowCount; ++p) {
        if (rows[p].fieldNumber == field) return true;
    }
    return false;
}

// Segments of a KeyDef before its end row.
int usedSegments(const KeyDef& key, const SegmentDef* segments) {
    if (segments == nullptr) return 0;
    int count = 0;
    while (count < key.segmentCount && segments[count].fieldNumber != kEndFieldNumber &&
           segments[count].keyType != kTypeEnd) {
        ++count;
    }
    return count;
}

int pickBestCandidate(const SelectionContext& selection, int keyCount) {
    int best = -1;
    for (int i = 0; i < keyCount; ++i) {
        const int16_t covered = selection.candidates[i].covered;
        if (covered > 0 && (best < 0 || covered > selection.candidates[best].covered)) best = i;
    }
    return best;
}

const char kSpaceText[] = " ";
const uint8_t kSpaceCounted[] = {1, ' '};

// A 'C' row that every match must satisfy can skip the texts that sort below one space (the
// empty ones) on an ascending segment, when every text containing its pattern sorts at or
// above a space.
bool containsSkipsEmptyTexts(const SegmentDef& segment, const CriterionRow& row) {
    if (row.op != kOpContains || row.referenceKind == kRefInline) return false;
    if (segment.order == kDescending) return false;
    const ReferencedBytes pattern(row.referenceKind, row.value);
    const uint8_t* p = pattern.bytes();
    if (p == nullptr) return false;
    const char* text = reinterpret_cast<const char*>(p);
    switch (segment.keyType) {
        case kTypeText:
            return text[0] != '\0' && compareText(text, kSpaceText) >= 0;
        case kTypeTextNoCase:
            return text[0] != '\0' && compareTextNoCase(text, kSpaceText) >= 0;
        case kTypeCountedText:
            return p[0] != 0 && compareCounted(p, kSpaceCounted) >= 0;
        default:
            return false;
    }
}

void bindKeySegments(SelectionContext* selection, const KeyDef& key, CriterionRow* rows) {
    const LockedArray<SegmentDef> segments(key.segments);
    const int count = std::min(usedSegments(key, segments.get()), kSelectionKeyRows);
    selection->segmentCount = static_cast<int16_t>(count);
    int16_t bound = 0;
    bool counting = true;
    CriterionOperator previous = kConnectLast;
    for (int k = 0; k < count; ++k) {
        const SegmentDef& segment = segments[k];
        selection->segmentOrder[k] = segment.order;
        const bool whole = holdsWholeValue(segment);
        int binding = -1;
        for (int p = 0; p < selection->rowCount; ++p) {
            CriterionRow& row = rows[p];
            if (row.fieldNumber != segment.fieldNumber || !whole) continue;
            row.segmentPosition = static_cast<int16_t>(k);
            if (binding >= 0 || !isRangeOperator(row.op)) continue;
            const CriterionOperator op = keyOrderOperator(row.op, segment.order);
            if (k > 0 && !compatible(previous, op)) continue;
            previous = op;
            if (mustHold(*selection, p)) binding = p;
        }
        if (counting && binding >= 0) {
            SegmentDef& seek = selection->seekRows[bound];
            seek = segment;
            seek.referenceKind = rows[binding].referenceKind;
            seek.value = rows[binding].value;
            selection->boundOperator[bound] = keyOrderOperator(rows[binding].op, segment.order);
            ++bound;
        } else {
            counting = false;
        }
    }
    selection->boundSegments = bound;

    int length = bound;
    if (bound > 0) {
        const IndexCandidate seek = seekOf(selection->boundOperator[0]);
        selection->seekMode = seek.mode;
        selection->direction = seek.direction;
        if (seeksBehind(selection->boundOperator[bound - 1])) {
            SegmentDef& sentinel = selection->seekRows[length++];
            sentinel = SegmentDef{};
            sentinel.keyType = kTypeHighSentinel;
        }
    } else {
        selection->seekMode = kFindGreaterOrEqual;
        selection->direction = kStepNext;
        for (int p = 0; count > 0 && p < selection->rowCount; ++p) {
            const SegmentDef& first = segments[0];
            if (rows[p].fieldNumber != first.fieldNumber || !holdsWholeValue(first) ||
                !mustHold(*selection, p) || !containsSkipsEmptyTexts(first, rows[p])) {
                continue;
            }
            SegmentDef& seek = selection->seekRows[length++];
            seek = first;
            seek.referenceKind = kRefPointer;
            seek.value = first.keyType == kTypeCountedText ? addressSlot(kSpaceCounted)
                                                           : addressSlot(kSpaceText);
            break;
        }
    }
    SegmentDef& end = selection->seekRows[length];
    end = SegmentDef{};
    end.fieldNumber = kEndFieldNumber;
    end.keyType = kTypeEnd;
}

}  // namespace

void markCriteriaRows(SelectionContext* selection, CriterionRow* rows) {
    selection->lastOrRow = -1;
    int p = 0;
    while (p < kMaxCriterionRows) {
        rows[p].segmentPosition = -1;
        if (rows[p].connector == kConnectOr) selection->lastOrRow = static_cast<int16_t>(p + 1);
        if (rows[p++].connector == kConnectLast) break;
    }
    selection->rowCount = static_cast<int16_t>(p);
}

StatusCode chooseAndBindIndex(SelectionContext* selection, const DataDef* def, CriterionRow* rows) {
    const LockedArray<KeyDef> keys(def->keys);
    if (!keys || def->keyCount <= 0) return kInvalidKeyNumber;
    // Candidates are kept for at most one index per index number of a file.
    int keyCount = std::min<int>(def->keyCount, kIndexCount);
    for (int i = 0; i < keyCount; ++i) {
        if (keys[i].indexNumber == kEndIndexNumber) keyCount = i;
    }
    if (keyCount == 0) return kInvalidKeyNumber;

    for (IndexCandidate& candidate : selection->candidates) candidate = IndexCandidate{};
    for (int i = 0; i < keyCount; ++i) {
        const LockedArray<SegmentDef> segments(keys[i].segments);
        const int count = usedSegments(keys[i], segments.get());
        if (count == 0) continue;
        const int p = findSeekCriterion(*selection, rows, segments[0].fieldNumber);
        if (p < 0) continue;
        IndexCandidate candidate = seekOf(keyOrderOperator(rows[p].op, segments[0].order));
        candidate.covered = 1;
        while (candidate.covered < count &&
               fieldHasCriterion(*selection, rows, segments[candidate.covered].fieldNumber)) {
            ++candidate.covered;
        }
        selection->candidates[i] = candidate;
    }

    int chosen = pickBestCandidate(*selection, keyCount);
    if (chosen < 0) {
        // No index can be sought: walk the first one that holds a criterion field, or the
        // first of all, from its start.
        chosen = 0;
        bool found = false;
        for (int i = 0; i < keyCount && !found; ++i) {
            const LockedArray<SegmentDef> segments(keys[i].segments);
            const int count = usedSegments(keys[i], segments.get());
            for (int j = 0; j < count && !found; ++j) {
                if (fieldHasCriterion(*selection, rows, segments[j].fieldNumber)) {
                    chosen = i;
                    found = true;
                }
            }
        }
    }
    selection->keyPosition = static_cast<int16_t>(chosen);
    selection->walkedIndex = keys[chosen].indexNumber;
    bindKeySegments(selection, keys[chosen], rows);
    return kOk;
}

}  // namespace tundril
