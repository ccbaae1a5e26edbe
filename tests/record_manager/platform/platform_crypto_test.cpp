// The platform's password derivation against published PBKDF2-HMAC-SHA-256 vectors (RFC 7914,
// section 11, and the widely used "password"/"salt" set), and its random source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform.h"

namespace tundril {
namespace {

std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

struct Vector {
    const char* password;
    const char* salt;
    uint32_t iterations;
    size_t length;
    const char* key;
};

const Vector kVectors[] = {
    {"passwd", "salt", 1, 64,
     "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
     "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
    {"Password", "NaCl", 80000, 64,
     "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
     "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    {"password", "salt", 1, 32, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
    {"password", "salt", 2, 32, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
    {"password", "salt", 4096, 32,
     "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
};

TEST(PlatformCrypto, DerivationMatchesPublishedVectors) {
    for (const Vector& v : kVectors) {
        uint8_t key[64] = {};
        ASSERT_EQ(derivePbkdf2Sha256(v.password, std::strlen(v.password), v.salt,
                                     std::strlen(v.salt), v.iterations, key, v.length),
                  0);
        EXPECT_EQ(hex(key, v.length), std::string(v.key)) << v.password << " " << v.iterations;
    }
}

TEST(PlatformCrypto, TheEmptyPasswordIsDerivedLikeAnyOther) {
    uint8_t empty[32] = {};
    uint8_t blank[32] = {};
    ASSERT_EQ(derivePbkdf2Sha256("", 0, "salt", 4, 10, empty, sizeof empty), 0);
    ASSERT_EQ(derivePbkdf2Sha256(" ", 1, "salt", 4, 10, blank, sizeof blank), 0);
    EXPECT_NE(hex(empty, 32), hex(blank, 32));
    EXPECT_NE(hex(empty, 32), std::string(64, '0'));
}

TEST(PlatformCrypto, RandomBytesDifferFromCallToCall) {
    uint8_t a[16] = {};
    uint8_t b[16] = {};
    ASSERT_EQ(strongRandomBytes(a, sizeof a), 0);
    ASSERT_EQ(strongRandomBytes(b, sizeof b), 0);
    EXPECT_NE(hex(a, 16), hex(b, 16));
}

TEST(PlatformCrypto, WipeZeroesEveryByte) {
    char secret[34] = "correct horse battery staple";
    wipeBytes(secret, sizeof secret);
    for (char c : secret) EXPECT_EQ(c, '\0');
}

}  // namespace
}  // namespace tundril
