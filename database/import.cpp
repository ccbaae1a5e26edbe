// The text import: a buffered reader over the file layer, values split by the two marks, the
// header mapped to fields once, and every data line added through the cursor's own add, set
// and update, so that an imported record is kept exactly as one added by a script.
#include "import.h"

#include <cstdlib>

#include "database_status.h"
#include "dates.h"
#include "descriptor.h"
#include "scope_guards.h"

namespace quordb {

using namespace tundril;

namespace {

constexpr uint8_t kLineFeed = 10;

bool isOpen(const TextFileReader* reader) {
    return reader->file.handle != kInvalidFileHandle;
}

// The line counter as the 16-bit last error can hold it.
StatusCode reportedLine(int32_t line) {
    return static_cast<StatusCode>(line < kMaxReportedLine ? line : kMaxReportedLine);
}

// A data line that failed gives up the record begun on it: the buffer no longer holds the
// current record, and the next add or import must not find an add still pending.
void abandonPendingRecord(TableCursor* cursor) {
    if (cursor->editMode != kEditAdding) return;
    cursor->editMode = cursor->recordCount > 0 ? kEditOnRecord : kEditNone;
    cursor->recordLoaded = 0;
}

}  // namespace

TextFileReader::TextFileReader()
    : buffer(static_cast<uint8_t*>(allocGlobalPtr(kTextReaderBufferSize))),
      readPosition(buffer),
      dataEnd(buffer) {}

TextFileReader::~TextFileReader() {
    closeTextFile(this);
    if (buffer != nullptr) freeGlobalPtr(buffer);
}

StatusCode openTextFile(TextFileReader* reader, const char* fileName) {
    if (isOpen(reader)) return kFileNotClosedProperly;
    if (reader->buffer == nullptr) return kMemoryAllocationError;
    reader->readPosition = reader->buffer;
    reader->dataEnd = reader->buffer;
    reader->endOfFile = 0;
    // Read-only: the import never writes its file, and a read-only file imports too.
    const int32_t error = osOpenFile(&reader->file, fileName, kOpenReadOnly);
    if (error != 0) {
        reader->file.handle = kInvalidFileHandle;
        return static_cast<StatusCode>(error > 0 && error <= INT16_MAX ? error : INT16_MAX);
    }
    return kOk;
}

int32_t readTextBlock(OsFileHandle handle, uint8_t* buffer, int32_t count) {
    return osRead(handle, buffer, count, 0);
}

int16_t readTextChar(TextFileReader* reader, uint8_t* character) {
    if (reader->buffer == nullptr) return kMemoryAllocationError;
    if (!isOpen(reader)) return kFileNotOpen;
    do {
        while (reader->readPosition >= reader->dataEnd) {
            if (reader->endOfFile) return -1;
            const int32_t got =
                readTextBlock(reader->file.handle, reader->buffer, kTextReaderBufferSize);
            const int32_t kept = got > 0 && got <= kTextReaderBufferSize ? got : 0;
            if (kept < kTextReaderBufferSize) reader->endOfFile = 1;
            reader->readPosition = reader->buffer;
            reader->dataEnd = reader->buffer + kept;
        }
        *character = *reader->readPosition++;
    } while (*character == kLineFeed);
    return 0;
}

void closeTextFile(TextFileReader* reader) {
    if (isOpen(reader)) osCloseFile(&reader->file, kOpenReadOnly);
    reader->file.handle = kInvalidFileHandle;
}

int16_t readToken(TextFileReader* reader, char* buffer, int32_t capacity, uint8_t fieldMark,
                  uint8_t recordMark, bool* endOfLine) {
    int32_t i = 0;
    *endOfLine = false;
    for (;;) {
        uint8_t c = 0;
        if (readTextChar(reader, &c) != 0) {
            *endOfLine = true;
            buffer[i] = '\0';
            return i == 0 ? -1 : 0;
        }
        if (c == fieldMark || c == recordMark) {
            *endOfLine = c == recordMark;
            buffer[i] = '\0';
            return 0;
        }
        buffer[i] = static_cast<char>(c);
        // Past the capacity further characters overwrite the last slot, which the terminator
        // takes at the end: a long value keeps its first capacity - 1 characters.
        if (i < capacity - 1) ++i;
    }
}

int32_t textToLong(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t magnitude = 0;
    constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > kLimit) magnitude = kLimit;
    }
    if (negative) return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
}

StatusCode setFieldFromText(TableCursor* cursor, DatabaseDescriptor* db, int16_t fieldNumber,
                            const char* text, const IntlSettings& dates) {
    ValueSlot value;
    FieldType type = 0;
    {
        HandleLock tables(db->tables);
        auto* entries = tables.as<TableEntry>();
        if (entries == nullptr) return kCouldNotLockHandle;
        if (getFieldType(&entries[cursor->tableNumber].def, fieldNumber, &type) != kOk) {
            return kFieldDoesNotExist;
        }
    }
    switch (type) {
        case kTypeLong: {
            const int32_t v = textToLong(text);
            copyBytes(value.bytes, &v, sizeof v);
            break;
        }
        case kTypeDouble: {
            char* end = nullptr;
            const double v = std::strtod(text, &end);
            const double kept = end == text ? 0.0 : v;
            copyBytes(value.bytes, &kept, sizeof kept);
            break;
        }
        case kTypeText:
        case kTypeTextNoCase:
            value = addressSlot(text);
            break;
        case kTypeDate: {
            DateValue date{};
            const int16_t refused = parseLocalDate(dates, text, &date);
            if (refused != kValidDate) return refused;
            copyBytes(value.bytes, &date, sizeof date);
            break;
        }
        default:
            return kFieldDoesNotExist;
    }
    return TBSetFieldByNumber(cursor, db, fieldNumber, value, 0);
}

StatusCode importRecords(TableCursor* cursor, DatabaseDescriptor* db, TextFileReader* reader,
                         uint8_t fieldMark, uint8_t recordMark) {
    int32_t line = 0;
    db->lastError = 0;
    ContextLock context(db->context);
    if (context.context() == nullptr) return kCorruptedGlobalArea;
    if (cursor->tableNumber < 0 || cursor->tableNumber >= db->tableCount) {
        return kTableDoesNotExist;
    }
    const IntlSettings& dates = moduleDateLocale().settings;

    int16_t columnMap[kMaxImportColumns];
    int columns = 0;  // columns the header named
    int column = 0;
    char value[kImportValueCapacity];
    StatusCode answer = kOk;

    // A data line that cannot be completed ends the import with its number.
    auto failLine = [&]() {
        abandonPendingRecord(cursor);
        answer = reportedLine(line);
    };

    for (;;) {
        bool endOfLine = false;
        if (readToken(reader, value, kImportValueCapacity, fieldMark, recordMark, &endOfLine) !=
            0) {
            // The file ended right after a field mark: the line begun is complete.
            if (column > 0) {
                if (line > 0 && TBUpdateRecord(cursor, db) != kOk) {
                    failLine();
                    break;
                }
                ++line;
            }
            break;
        }
        if (line == 0) {
            if (column >= kMaxImportColumns) {
                answer = kTooManyColumns;
                break;
            }
            HandleLock tables(db->tables);
            auto* entries = tables.as<TableEntry>();
            if (entries == nullptr) {
                answer = kCouldNotLockHandle;
                break;
            }
            const int16_t field = findFieldByName(&entries[cursor->tableNumber].def, value);
            if (field < 0) {
                answer = kFieldDoesNotExist;
                break;
            }
            columnMap[column] = field;
            columns = column + 1;
        } else {
            if (column >= columns || (column == 0 && TBAddRecord(cursor, db) != kOk) ||
                setFieldFromText(cursor, db, columnMap[column], value, dates) != kOk) {
                failLine();
                break;
            }
        }
        ++column;
        if (endOfLine) {
            if (line > 0 && TBUpdateRecord(cursor, db) != kOk) {
                failLine();
                break;
            }
            ++line;
            column = 0;
        }
    }
    db->lastError = reportedLine(line);
    return answer;
}

StatusCode TBImportFile(TableCursor* cursor, DatabaseDescriptor* db, const char* fileName,
                        uint8_t fieldMark, uint8_t recordMark) {
    db->lastError = 0;
    TextFileReader reader;
    const StatusCode opened = openTextFile(&reader, fileName);
    if (opened != kOk) return opened;
    const StatusCode answer = importRecords(cursor, db, &reader, fieldMark, recordMark);
    closeTextFile(&reader);
    return answer;
}

}  // namespace quordb
