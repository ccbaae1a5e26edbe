// The stored form of a database password: a salted, slow hash, never the password itself.
// "P1$" iterations "$" salt "$" digest, the salt 16 random bytes and the digest 32 bytes of
// PBKDF2-HMAC-SHA-256, both in base64 without padding: 77 characters at most, within the
// password field of the password record.
#pragma once

#include <cstdint>

#include "catalogue.h"
#include "database_status.h"

namespace quordb {

// Takes a few milliseconds on the machines the deliverables run on.
constexpr uint32_t kPasswordIterations = 8000;
// A stored form asking for more is refused rather than computed: no damaged file makes an
// open spin.
constexpr uint32_t kMaxPasswordIterations = 1000000;
constexpr int kPasswordSaltBytes = 16;
constexpr int kPasswordDigestBytes = 32;

// Writes the stored form of the password with a fresh salt into stored (kPasswordSlot bytes):
// 0, or kInternalError when the system's random source or the derivation failed (stored is
// then the empty text). A null password is the empty one.
StatusCode hashPassword(const char* password, char* stored);
StatusCode hashPasswordWith(const char* password, const uint8_t* salt, uint32_t iterations,
                            char* stored);
// Whether the password gives the stored form, recomputed with its salt and iterations and
// compared in constant time; letter case always counts. A stored form that does not parse
// matches nothing.
bool passwordMatches(const char* password, const char* stored);

}  // namespace quordb
