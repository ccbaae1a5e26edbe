// The checks that the Lingo methods of both database Xtras apply to their arguments before
// anything reaches the catalogue: names, password texts, stored sizes by field type, the open
// mode of a database object's new, and the keyword matching that open modes, field-type names
// and date-format names share. Pure functions: none touches a file or a descriptor.
#pragma once

#include <cstdint>

#include "database_status.h"
#include "record_manager.h"

namespace quordb {

constexpr int kMaxNameLength = 32;
constexpr int kMaxPasswordTextLength = 33;

// 0, or kInvalidName: empty, longer than 32, a first character that is no ASCII letter, or a
// later one below space or DEL (bytes of 128 or more pass there).
StatusCode checkSchemaName(const char* name);
// 0, or kInvalidPasswordText: longer than 33, or a character below space or DEL.
StatusCode checkPasswordText(const char* text);

// Bytes a field's value takes in a table cursor's record buffer, or kInvalidDataType for a
// type that a table cannot hold (and for a text length whose size would pass 32 bits).
int32_t fieldStorageSize(tundril::FieldType type, int32_t declaredLength);

// The open mode of a database object's new.
using DatabaseOpenMode = int16_t;
constexpr DatabaseOpenMode kOpenModeReadOnly = 0;
constexpr DatabaseOpenMode kOpenModeReadWrite = 1;
constexpr DatabaseOpenMode kOpenModeCreate = 2;
constexpr DatabaseOpenMode kOpenModeClone = 4;
constexpr DatabaseOpenMode kOpenModeUnknown = 5;  // the text selects no single keyword
DatabaseOpenMode parseOpenMode(const char* text);

// A keyword list is an array of texts ended by an empty text; a keyword's index is its place.
// Mode 1: the text abbreviates exactly one keyword (an empty text abbreviates all of them);
// mode 2: exactly one keyword begins the text. Letters compare without ASCII case. The index
// selected, or -1.
constexpr int kMatchAbbreviation = 1;
constexpr int kMatchPrefix = 2;
int16_t matchKeyword(const char* text, const char* const* keywords, int mode);
// Mode 1, and mode 2 only when mode 1 selects nothing, as every caller matches.
int16_t selectKeyword(const char* text, const char* const* keywords);
// Compares at most n characters, each upper-cased by the ASCII rule: -1, 0 or 1. A text that
// ends first is less; n below 1 is equal.
int compareKeywordN(const char* a, const char* b, int n);

}  // namespace quordb
