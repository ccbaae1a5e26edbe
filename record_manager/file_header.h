// The file header: the first 438 bytes of a record file (big-endian), its native image, its
// translation to and from the open-file block, and the rules of when it is written and when it
// marks the file in use on disk. Requires: the record file's OS file is open.
#pragma once

#include <cstdint>

#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

constexpr int32_t kFileHeaderSize = 438;
constexpr int kSignatureLength = 8;
// Offsets of the eight signature letters "VALIDATE"; the first is the format letter.
constexpr int kSignatureOffsets[kSignatureLength] = {0, 4, 9, 14, 17, 22, 27, 32};
constexpr char kSignature[kSignatureLength + 1] = "VALIDATE";
constexpr char kFormatLetter = 'v';     // written by this system
constexpr char kOldFormatLetter = 'V';  // an older format, read as version 0.0
constexpr uint8_t kVersionMajor = 1;
constexpr uint8_t kVersionMinor = 4;
constexpr int32_t kHeaderConstant = 32;
constexpr char kByteOrderMark = 'M';

struct IndexRecord {
    uint8_t attributes;
    int32_t root;  // -1 none
};

// The header's fields in native form.
struct HeaderImage {
    char signature[kSignatureLength];  // [0] is the format letter
    uint8_t versionMajor;
    uint8_t versionMinor;
    uint8_t inUse;
    int32_t nodeSize;
    int32_t headerConstant;
    char byteOrderMark;
    int32_t highWater;
    int32_t nextRecordNumber;
    int32_t nodesAllocated;
    FreeList freeLists[kFreeListCount];
    int32_t changeCounter;
    int32_t recordCount;
    IndexRecord indexes[kIndexCount];
};

// Writes the 438 bytes (reserved bytes zero).
void packHeader(const HeaderImage& image, uint8_t* out);
// Reads 438 bytes with the format-letter and version rules; kCorruptedFileHeader when fewer
// than 438 lie before limit.
StatusCode unpackHeader(const uint8_t* p, const uint8_t* limit, HeaderImage* image);
// The format letter 'V' or 'v' and the seven other letters in place, else kCorruptedFileHeader.
StatusCode checkHeaderGuard(const HeaderImage& image);
// The image of a new file.
void initHeaderImage(HeaderImage* image);
// Copies every field (heights untouched) and clears the modified flag.
void headerToRecordFile(const HeaderImage& image, RecordFile* file);
void recordFileToHeader(const RecordFile& file, HeaderImage* image);

// kDiskErrorWritingNode on a short write.
StatusCode writeHeader(RecordFile* file, const HeaderImage& image);
// kDiskErrorReadingNode on a short read, kCorruptedFileHeader on a bad signature.
StatusCode readHeader(RecordFile* file, HeaderImage* image);
// Writes the header when forced or due; otherwise only sets the modified flag.
StatusCode saveHeader(RecordFile* file, int force);
StatusCode markInUse(RecordFile* file);
StatusCode clearInUse(RecordFile* file);
// Marks the file in use on disk unless it already is (or the file is shared); runs before any
// node of a change reaches the file, so that a crash never leaves changed nodes under a header
// that claims a clean close.
StatusCode ensureMarkedInUse(RecordFile* file);
// kDiskErrorWritingHeader for any failure.
StatusCode writeNewHeader(RecordFile* file);
// Shared mode: 1 when another process changed the file since it was last seen, 0 if not.
StatusCode refreshIfChanged(RecordFile* file);
// The legacy index table is only read; nothing to write.
StatusCode saveIndexTable(RecordFile* file, EngineContext* context);

}  // namespace tundril
