// The import of a delimited text file into the table of a cursor: the first line names the
// fields, every later line becomes one new record through the cursor's own add and update.
// Owns its reader (a 10,240-byte global pointer block and the read-only file) for one call.
// Requires: the caller holds the DatabaseDescriptor locked and has loaded the module's date
// settings (moduleDateLocale) before the first import of a date field.
#pragma once

#include <cstdint>

#include "intl_settings.h"
#include "record_manager.h"
#include "table_cursor.h"

namespace quordb {

struct DatabaseDescriptor;

constexpr int32_t kTextReaderBufferSize = 10240;
constexpr int32_t kImportValueCapacity = 4096;  // a value keeps its first 4,095 characters
constexpr int kMaxImportColumns = 100;
// The line counter kept in the descriptor's 16-bit last error stops here; longer files are
// still read to their end.
constexpr int32_t kMaxReportedLine = 32767;

// A file read through a buffer, with line feeds dropped wherever they stand.
struct TextFileReader {
    TextFileReader();   // takes its buffer; none when the allocation failed
    ~TextFileReader();  // closes the file and frees the buffer
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    uint8_t* buffer = nullptr;
    uint8_t endOfFile = 0;
    const uint8_t* readPosition = nullptr;
    const uint8_t* dataEnd = nullptr;
    tundril::FileIdentity file;
};

// -19 when already open, -44 without buffer, else 0 or the system's (positive) error code.
StatusCode openTextFile(TextFileReader* reader, const char* fileName);
// 0 and the character, or -1 at the end of the file (-44 without buffer, -18 when not open).
int16_t readTextChar(TextFileReader* reader, uint8_t* character);
void closeTextFile(TextFileReader* reader);
// Bytes read, or -1.
int32_t readTextBlock(tundril::OsFileHandle handle, uint8_t* buffer, int32_t count);

// One value into buffer (capacity at least 1), ended by either separator or the end of the
// file; endOfLine tells whether it ended its line. 0 for a value, -1 at the end of the file
// with nothing read.
int16_t readToken(TextFileReader* reader, char* buffer, int32_t capacity, uint8_t fieldMark,
                  uint8_t recordMark, bool* endOfLine);

// The text converted by the field's type and set in the record being added or edited:
// Long (clamped to 32 bits), Double, the two text types and Date (in the order of the
// locale's short date; a refused date answers 1). Any other type answers -1210.
StatusCode setFieldFromText(TableCursor* cursor, DatabaseDescriptor* descriptor,
                            int16_t fieldNumber, const char* text, const IntlSettings& dates);

// The whole file: 0; -44 without reader buffer; the system's code when the file does not
// open; -1210 for a header name the table lacks; kTooManyColumns for a header of more
// than 100 names; else the number (1 or more, at most 32,767) of the data line that could not
// be added, converted, set or written. The descriptor's last error holds the line counter.
StatusCode TBImportFile(TableCursor* cursor, DatabaseDescriptor* descriptor, const char* fileName,
                        uint8_t fieldMark, uint8_t recordMark);
StatusCode importRecords(TableCursor* cursor, DatabaseDescriptor* descriptor,
                         TextFileReader* reader, uint8_t fieldMark, uint8_t recordMark);

// Atoi's reading of a decimal integer (blanks, a sign, digits up to the first other
// character; 0 without digits), clamped to the 32-bit range instead of overflowing.
int32_t textToLong(const char* text);

}  // namespace quordb
