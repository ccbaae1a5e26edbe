// Password derivation and random bytes through the system's CNG provider.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "platform.h"

namespace tundril {

int derivePbkdf2Sha256(const void* password, size_t passwordLength, const void* salt,
                       size_t saltLength, uint32_t iterations, void* key, size_t keyLength) {
    BCRYPT_ALG_HANDLE hmac = nullptr;
    if (BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA256_ALGORITHM, nullptr,
                                    BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0) {
        return -1;
    }
    // The provider takes its inputs as non-const buffers but does not write them.
    const NTSTATUS status = BCryptDeriveKeyPBKDF2(
        hmac, static_cast<PUCHAR>(const_cast<void*>(password)), static_cast<ULONG>(passwordLength),
        static_cast<PUCHAR>(const_cast<void*>(salt)), static_cast<ULONG>(saltLength), iterations,
        static_cast<PUCHAR>(key), static_cast<ULONG>(keyLength), 0);
    BCryptCloseAlgorithmProvider(hmac, 0);
    return status < 0 ? -1 : 0;
}

int strongRandomBytes(void* buffer, size_t n) {
    const NTSTATUS status = BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer),
                                            static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return status < 0 ? -1 : 0;
}

void wipeBytes(void* dst, size_t n) {
    SecureZeroMemory(dst, n);
}

}  // namespace tundril
