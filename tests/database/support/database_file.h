// Database files written record by record through the catalogue's own definitions: the field
// records, index-segment records and password that a caller names, with whatever values it
// gives (damaged ones included). Free of any test framework, so that the fuzz targets write
// their databases with it too.
#pragma once

#include <cstdint>
#include <vector>

#include "record_manager.h"

namespace quor_test {

struct FieldSpec {
    const char* table;
    const char* field;
    uint8_t type;
    int32_t storedSize;
    int16_t number;
};

struct SegmentSpec {
    int16_t indexNumber;
    int16_t indexInTable;
    const char* table;
    const char* index;
    char keyType;
    const char* field;
    uint8_t order;
    int16_t segment;
};

struct CatalogueSpec {
    const char* password = "";  // none: no password record
    // The key derivation's rounds for the stored password; 0 for as many as setPassword takes.
    // Few rounds keep runs that open a database for every input fast.
    uint32_t passwordIterations = 0;
    std::vector<FieldSpec> fields;
    std::vector<SegmentSpec> segments;
    uint8_t recordFlag = 1;  // the flag of every catalogue record, so the format version
};

// Writes a new database file at the path with the catalogue; the file ends closed. 0 or the
// first failing code.
tundril::StatusCode writeDatabase(const char* path, const CatalogueSpec& spec);

// Makes the user indexes of a database file keep record counts, as the creation path does.
// 0 or the first failing code.
tundril::StatusCode keepRecordCounts(const char* path);

}  // namespace quor_test
