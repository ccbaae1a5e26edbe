// Database files for the database layer's tests, written record by record through the
// catalogue's own definitions: the field records, index-segment records and password that a
// test names, with whatever values it gives (damaged ones included).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database.h"
#include "temp_path.h"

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
    std::vector<FieldSpec> fields;
    std::vector<SegmentSpec> segments;
    uint8_t recordFlag = 1;  // the flag of every catalogue record, so the format version
};

// One table A with a Long field n and a unique ascending index ix on it.
CatalogueSpec oneTableCatalogue();
// Two tables, each with text, number and date fields and two-segment indexes whose segments
// stand in both orders.
CatalogueSpec twoTableCatalogue();

// A descriptor initialised as the database object initialises one, released at the end.
class Descriptor {
public:
    Descriptor();
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    quordb::DatabaseDescriptor* get() const { return db_.get(); }
    quordb::DatabaseDescriptor* operator->() const { return db_.get(); }

private:
    std::unique_ptr<quordb::DatabaseDescriptor> db_;
};

// Writes a new database file at the path with the catalogue; the file ends closed. 0 or the
// first failing code.
tundril::StatusCode writeDatabase(const char* path, const CatalogueSpec& spec);

// Opens the record file alone, with the catalogue bound but nothing checked or loaded, as a
// catalogue that an open refuses can still be read.
tundril::StatusCode openFileOnly(quordb::DatabaseDescriptor* db, const char* path,
                                 tundril::FileOpenMode mode);

// Whether the file can be opened exclusively again, that is whether nothing holds it open.
bool fileIsFree(const char* path);

}  // namespace quor_test
