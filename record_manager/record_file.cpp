// The open-file block: defaults at open, guard test and index table.
#include "record_file.h"

#include "file_header.h"
#include "index_cursor.h"
#include "node.h"

namespace tundril {

namespace {
// In the order of FileOption: 0 to 8 off, 9 to 20 on, the read hint off, the write hint on, the
// flush after a write bracket off.
constexpr uint8_t kDefaultOptions[kFileOptionCount] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0,
};
}  // namespace

void setIndexRoot(RecordFile* file, int index, int32_t root) {
    file->indexes[index].root = root;
}

StatusCode getIndexRoot(RecordFile* file, int index, int32_t* root, EngineContext*) {
    *root = getIndexRoot(file, index);
    return kOk;
}

StatusCode setIndexRoot(RecordFile* file, int index, int32_t root, EngineContext*) {
    setIndexRoot(file, index, root);
    return kOk;
}

void setIndexAttributes(RecordFile* file, int index, uint8_t attributes) {
    file->indexes[index].attributes = attributes;
}

void setIndexHeight(RecordFile* file, int index, int16_t height) {
    file->indexes[index].height = height;
}

uint16_t getLockIndexNo(const RecordFile* file) {
    return file->lockIndexNo;
}
uint16_t getRecordNumberIndexNo(const RecordFile* file) {
    return file->recordNumberIndexNo;
}
uint16_t getDataIndexNo(const RecordFile* file) {
    return file->dataIndexNo;
}

// Leaves the identity, open mode, guard letters and state alone: the OS file is opened or created
// before this runs, and its handle must survive.
StatusCode initRecordFile(RecordFile* file) {
    file->writeNesting = 0;
    file->readNesting = 0;
    file->shareState = 2;
    file->dataIndexNo = kDataIndex;
    file->lockIndexNo = kLockIndex;
    file->recordNumberIndexNo = kRecordNumberIndex;
    file->minimumExtend = kMinimumExtend;
    file->unheldFirst = 0;
    file->unheldEnd = 0;
    // A failure returns before the index table and the options are set, so the block is only
    // partly filled then.
    const StatusCode status = createCursors(file, kIndexCount);
    if (status != kOk) return status;
    for (IndexSlot& slot : file->indexes) {
        slot.attributes = kIndexUndecided;
        slot.root = kNoNode;
    }
    for (int i = 0; i < kFileOptionCount; ++i) file->options.option[i] = kDefaultOptions[i];
    return kOk;
}

// The answer mixes a state letter with an error number, which stay apart as integers: 'O' is 79,
// 'C' is 67 and damaged is 73. One comparison with kFileOpen therefore covers null, damaged and
// closed.
int checkRecordFile(const RecordFile* file) {
    if (!file) return kRecordFileDamaged;
    const bool intact =
        (file->formatLetter == kFormatLetter || file->formatLetter == kOldFormatLetter) &&
        file->guardA1 == kSignature[1] && file->guardL == kSignature[2] &&
        file->guardI == kSignature[3] && file->guardD == kSignature[4] &&
        file->guardA2 == kSignature[5] && file->guardT == kSignature[6] &&
        file->guardE == kSignature[7];
    return intact ? file->state : kRecordFileDamaged;
}

void setFileState(RecordFile* file, FileState state) {
    file->state = state;
}

// Level 0 is a leaf and follows option 0; level 1 and above follow option 1. A negative level is
// written at once whatever the options say.
bool isWriteThrough(const RecordFile* file, int16_t level) {
    if (level < 0) return true;
    return isOptionOn(file, level == 0 ? kOptWriteLeavesAtOnce : kOptWriteInternalAtOnce);
}

bool isHeaderWriteDue(const RecordFile* file) {
    return isOptionOn(file, kOptWriteHeaderAlways) || isInUseMarkDue(file);
}

// Due only while inUse is still 0, so the mark stops being due once it is set; with the option off
// it is never due.
bool isInUseMarkDue(const RecordFile* file) {
    return isOptionOn(file, kOptMarkInUseAtFirstChange) && file->inUse == 0;
}

}  // namespace tundril
