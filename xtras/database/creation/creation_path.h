// The creation path of a new database: createDatabase makes the record file and opens the
// building phase; the defining operations add tables, fields, indexes and index segments;
// buildSchema checks what was defined, closes the file and ends the phase. Tables and indexes
// live in the descriptor's pending schema; each field and segment record goes into the
// catalogue at once. Every operation takes the descriptor, locks what it uses and releases it
// on every path. Requires: names have passed checkSchemaName; the descriptor stays locked.
#pragma once

#include <cstdint>

#include "database.h"

namespace quorbase {

using quordb::DatabaseDescriptor;
using tundril::StatusCode;

StatusCode createDatabase(DatabaseDescriptor* descriptor, const char* fileName,
                          const char* password);

// 0 when the pending schema holds the table, else -1205.
StatusCode checkTableDefined(DatabaseDescriptor* descriptor, const char* tableName);
// 0 when the catalogue holds the field, else -1210; in any state of an open database.
StatusCode checkFieldDefined(DatabaseDescriptor* descriptor, const char* tableName,
                             const char* fieldName);

StatusCode defineTable(DatabaseDescriptor* descriptor, const char* tableName);
StatusCode defineField(DatabaseDescriptor* descriptor, const char* tableName, const char* fieldName,
                       uint8_t typeCode, int32_t declaredLength);
StatusCode defineIndex(DatabaseDescriptor* descriptor, const char* tableName, const char* indexName,
                       char keyType);
StatusCode defineIndexSegment(DatabaseDescriptor* descriptor, const char* indexName,
                              const char* fieldName, uint8_t order);

// A refusal (-1202, -1239, -1240, -1241) leaves the file open and every definition in place;
// any other answer comes after the file was closed, and the pending schema is gone.
StatusCode buildSchema(DatabaseDescriptor* descriptor);
bool isSchemaRefusal(StatusCode code);

// Opens the database file in mode 'E' and closes it again; the first non-zero code.
StatusCode testOpenDatabaseFile(DatabaseDescriptor* descriptor, tundril::EngineContext* context);

}  // namespace quorbase
