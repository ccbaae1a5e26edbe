// Database files for the database layer's tests, written record by record through the
// catalogue's own definitions: the field records, index-segment records and password that a
// test names, with whatever values it gives (damaged ones included).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database.h"
#include "database_file.h"
#include "temp_path.h"

namespace quor_test {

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

// Opens the record file alone, with the catalogue bound but nothing checked or loaded, as a
// catalogue that an open refuses can still be read.
tundril::StatusCode openFileOnly(quordb::DatabaseDescriptor* db, const char* path,
                                 tundril::FileOpenMode mode);

// Whether the file can be opened exclusively again, that is whether nothing holds it open.
bool fileIsFree(const char* path);

}  // namespace quor_test
