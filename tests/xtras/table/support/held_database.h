// A database held open the way a database object holds one, for the table object's tests and
// fuzzing: the descriptor in a host handle of the shared DatabaseBlock, marked live, handed out
// as a DatabaseRef; at the end closed, retired and disposed of.
#pragma once

#include <string>

#include "database_ref.h"

namespace quortable_test {

class HeldDatabase {
public:
    HeldDatabase(host::HandleServices* handles, const char* path, quordb::DatabaseOpenMode mode);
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
    tundril::StatusCode status_ = tundril::kCouldNotLockHandle;
};

// The script with every "@REF" replaced by the number of the reference.
std::string withRef(const std::string& script, host::HostHandle ref);

}  // namespace quortable_test
