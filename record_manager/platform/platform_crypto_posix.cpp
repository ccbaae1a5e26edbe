// Password derivation and random bytes through OpenSSL's libcrypto.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "platform.h"

namespace tundril {

int derivePbkdf2Sha256(const void* password, size_t passwordLength, const void* salt,
                       size_t saltLength, uint32_t iterations, void* key, size_t keyLength) {
    if (passwordLength > INT_MAX || saltLength > INT_MAX || keyLength > INT_MAX ||
        iterations == 0 || iterations > INT_MAX) {
        return -1;
    }
    // libcrypto wants a text pointer for the password even when it is empty.
    const char* text = passwordLength == 0 ? "" : static_cast<const char*>(password);
    const int ok = PKCS5_PBKDF2_HMAC(
        text, static_cast<int>(passwordLength), static_cast<const unsigned char*>(salt),
        static_cast<int>(saltLength), static_cast<int>(iterations), EVP_sha256(),
        static_cast<int>(keyLength), static_cast<unsigned char*>(key));
    return ok == 1 ? 0 : -1;
}

int strongRandomBytes(void* buffer, size_t n) {
    if (n > INT_MAX) return -1;
    return RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(n)) == 1 ? 0 : -1;
}

void wipeBytes(void* dst, size_t n) {
    OPENSSL_cleanse(dst, n);
}

}  // namespace tundril
