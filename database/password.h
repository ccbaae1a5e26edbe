// The database password: checked at every open, replaced by the database object. The password
// record of system index 6 holds only its salted hash (password_hash.h); the given texts are
// never stored, logged or shown.
// Requires: the descriptor's catalogue records are bound (bindCatalogRecords).
#pragma once

#include "database_status.h"
#include "descriptor.h"

namespace quordb {

// 0 when the password gives the stored hash, else kInvalidPassword (also when the record
// cannot be found or read). Letter case always counts; the empty password is one like any other.
StatusCode checkPassword(DatabaseDescriptor* db, const char* password,
                         tundril::EngineContext* context);
// Replaces the stored hash by one of newPassword when oldPassword gives the stored one
// (kInvalidPassword otherwise, and nothing is written); a database without password record
// gets its first one. The answer is also stored as the descriptor's last error.
StatusCode setPassword(DatabaseDescriptor* db, const char* oldPassword, const char* newPassword);

}  // namespace quordb
