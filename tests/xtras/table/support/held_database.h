// A database held open the way a database object holds one, for the table object's tests:
// the descriptor in a host handle of the shared DatabaseBlock, marked live, handed out as a
// DatabaseRef; at the end closed, retired and disposed of. The file is written by the database
// layer's test kit: People (a text, an integer, a double, a date, a 16-byte media field and a
// byte) with a unique index on the name and one with duplicates on the age, and Pets.
#pragma once

#include <string>

#include "database_ref.h"
#include "host.h"

namespace quortable_test {

// Writes the two-table database at the path; false when it cannot.
bool writePeopleDatabase(const char* path);

class HeldDatabase {
public:
    HeldDatabase(hostsim::Host& host, const char* path, quordb::DatabaseOpenMode mode);
    ~HeldDatabase();
    HeldDatabase(const HeldDatabase&) = delete;
    HeldDatabase& operator=(const HeldDatabase&) = delete;

    bool opened() const { return status_ == 0; }
    host::HostHandle ref() const { return ref_; }
    // Ends the database as the database object's forget does: the reference names nothing.
    void forget();

private:
    host::HandleServices* handles_;
    host::HostHandle ref_ = host::kNoHandle;
    binding::DatabaseBlock* block_ = nullptr;
    tundril::StatusCode status_ = -1;
};

// The script with every "@REF" replaced by the number of the reference.
std::string withRef(const std::string& script, host::HostHandle ref);

}  // namespace quortable_test
