// Status codes of the record manager: 0 success, negative failure, small positive outcomes
// of searches and moves. Code compares with these names, never with bare numbers; the texts
// live in the message table resource.
#pragma once

#include <cstdint>

namespace tundril {

using StatusCode = int16_t;

constexpr StatusCode kOk = 0;

// Outcomes of searches and moves.
constexpr StatusCode kFoundOtherRecord = 1;
constexpr StatusCode kPositionedOnGreater = 2;
constexpr StatusCode kPositionedOnSmaller = 3;
constexpr StatusCode kNotFound = 4;

constexpr StatusCode kCouldNotInitEngine = -1;
constexpr StatusCode kEngineNotInitialized = -2;
constexpr StatusCode kInternalError = -3;
constexpr StatusCode kCorruptedGlobalArea = -4;
constexpr StatusCode kDiskErrorReadingNode = -5;
constexpr StatusCode kDiskErrorWritingNode = -6;
constexpr StatusCode kDiskErrorReadingHeader = -7;
constexpr StatusCode kDiskErrorWritingHeader = -8;
constexpr StatusCode kCouldNotOpenFile = -9;
constexpr StatusCode kCouldNotCloseFile = -10;
constexpr StatusCode kOutOfDiskSpace = -11;
constexpr StatusCode kFileNameExists = -12;
constexpr StatusCode kCouldNotCreateFile = -13;
constexpr StatusCode kCouldNotRetrieveData = -14;
constexpr StatusCode kCorruptedFileHeader = -15;
constexpr StatusCode kCorruptedNode = -16;
constexpr StatusCode kCorruptedData = -17;
constexpr StatusCode kFileNotOpen = -18;
constexpr StatusCode kFileNotClosedProperly = -19;
constexpr StatusCode kRootNotFound = -20;
constexpr StatusCode kNoCurrentRecord = -21;
constexpr StatusCode kInvalidIndexNumber = -22;
constexpr StatusCode kInvalidDataLength = -23;
constexpr StatusCode kInvalidReferenceType = -24;
constexpr StatusCode kInvalidFieldReference = -25;
constexpr StatusCode kInvalidFieldPointer = -26;
constexpr StatusCode kInvalidFieldHandle = -27;
constexpr StatusCode kInvalidFieldType = -28;
constexpr StatusCode kInvalidSequentialType = -29;
constexpr StatusCode kInvalidKeyLength = -30;
constexpr StatusCode kInvalidKeyType = -31;
constexpr StatusCode kInvalidDuplicateType = -32;
constexpr StatusCode kBufferOverflow = -33;
constexpr StatusCode kInvalidFileSpec = -34;
constexpr StatusCode kInvalidMinimumExtend = -35;
constexpr StatusCode kSeekError = -37;
constexpr StatusCode kNoLogicalNumberIndex = -38;
constexpr StatusCode kDoubleLock = -39;
constexpr StatusCode kDoubleUnlock = -40;
constexpr StatusCode kInvalidEntryDataLength = -41;
constexpr StatusCode kInvalidSegmentNumber = -42;
constexpr StatusCode kMemoryAllocationError = -44;
constexpr StatusCode kDataChecksumFailed = -45;
constexpr StatusCode kDataDefChecksumFailed = -46;
constexpr StatusCode kCouldNotShareFile = -47;
constexpr StatusCode kKeyBufferOverflow = -48;
constexpr StatusCode kDuplicateKey = -49;
constexpr StatusCode kInvalidBufferCount = -50;
constexpr StatusCode kKeyBufferTooSmall = -51;
constexpr StatusCode kTooManyKeySegments = -52;
constexpr StatusCode kCouldNotLockHandle = -53;
constexpr StatusCode kCouldNotLoadLibrary = -81;
constexpr StatusCode kCouldNotLoadFunction = -82;
constexpr StatusCode kFunctionNotFound = -83;
constexpr StatusCode kFileLocked = -101;
constexpr StatusCode kInvalidForOpenMode = -102;
constexpr StatusCode kNoMultiUserSupport = -103;
constexpr StatusCode kRecordShouldBeLocked = -104;
constexpr StatusCode kRecordLockedByOther = -105;
constexpr StatusCode kRecordLockedBySelf = -106;
constexpr StatusCode kCouldNotResetSharedMode = -107;
constexpr StatusCode kCouldNotClearSemaphores = -108;
constexpr StatusCode kCouldNotClearShareMode = -109;
constexpr StatusCode kCouldNotSetShareMode = -110;
constexpr StatusCode kCurrentRecordLocked = -111;
constexpr StatusCode kOutOfSelection = -201;
constexpr StatusCode kFieldNumberOutOfRange = -202;
constexpr StatusCode kInvalidSelectionId = -203;
constexpr StatusCode kInvalidSelectionOperator = -204;
constexpr StatusCode kUserAborted = -205;
constexpr StatusCode kInvalidKeyNumber = -206;
constexpr StatusCode kDifferentSelectionTypes = -207;

}  // namespace tundril
