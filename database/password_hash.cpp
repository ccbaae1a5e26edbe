#include "password_hash.h"

#include "record_manager.h"

namespace quordb {

using namespace tundril;

namespace {

constexpr char kPrefix[] = "P1$";
constexpr int kPrefixLength = 3;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kMaxIterationDigits = 7;

constexpr int encodedLength(int bytes) {
    return (bytes * 4 + 2) / 3;
}
static_assert(kPrefixLength + kMaxIterationDigits + 1 + encodedLength(kPasswordSaltBytes) + 1 +
                  encodedLength(kPasswordDigestBytes) <
              kPasswordSlot);

char* encode(const uint8_t* bytes, int n, char* out) {
    uint32_t bits = 0;
    int held = 0;
    for (int i = 0; i < n; ++i) {
        bits = bits << 8 | bytes[i];
        held += 8;
        while (held >= 6) {
            held -= 6;
            *out++ = kAlphabet[(bits >> held) & 63];
        }
    }
    if (held > 0) *out++ = kAlphabet[(bits << (6 - held)) & 63];
    return out;
}

int digitValue(char c) {
    for (int i = 0; i < 64; ++i)
        if (kAlphabet[i] == c) return i;
    return -1;
}

// Exactly encodedLength(n) characters from text into n bytes; the unused low bits of the last
// character must be zero, so that each byte string has one form. Answers the end, or none.
const char* decode(const char* text, uint8_t* bytes, int n) {
    uint32_t bits = 0;
    int held = 0;
    int written = 0;
    for (int i = 0; i < encodedLength(n); ++i) {
        const int v = digitValue(text[i]);
        if (v < 0) return nullptr;
        bits = bits << 6 | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes[written++] = static_cast<uint8_t>(bits >> held);
        }
    }
    if ((bits & ((1u << held) - 1)) != 0) return nullptr;
    return text + encodedLength(n);
}

// Digits without a leading zero, 1 to kMaxPasswordIterations, then '$'.
const char* parseIterations(const char* text, uint32_t* iterations) {
    uint32_t value = 0;
    int digits = 0;
    while (text[digits] >= '0' && text[digits] <= '9') {
        if (digits == kMaxIterationDigits || (digits == 1 && value == 0)) return nullptr;
        value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || value == 0 || value > kMaxPasswordIterations || text[digits] != '$')
        return nullptr;
    *iterations = value;
    return text + digits + 1;
}

bool derive(const char* password, const uint8_t* salt, uint32_t iterations, uint8_t* digest) {
    const char* text = password != nullptr ? password : "";
    return derivePbkdf2Sha256(text, static_cast<size_t>(textLength(text)), salt, kPasswordSaltBytes,
                              iterations, digest, kPasswordDigestBytes) == 0;
}

bool sameDigest(const uint8_t* a, const uint8_t* b) {
    uint8_t difference = 0;
    for (int i = 0; i < kPasswordDigestBytes; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

StatusCode hashPasswordWith(const char* password, const uint8_t* salt, uint32_t iterations,
                            char* stored) {
    stored[0] = '\0';
    if (iterations == 0 || iterations > kMaxPasswordIterations) return kInternalError;
    uint8_t digest[kPasswordDigestBytes];
    if (!derive(password, salt, iterations, digest)) return kInternalError;
    char digits[kMaxIterationDigits + 1];
    int n = 0;
    for (uint32_t v = iterations; v > 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    char* out = stored;
    for (int i = 0; i < kPrefixLength; ++i) *out++ = kPrefix[i];
    while (n > 0) *out++ = digits[--n];
    *out++ = '$';
    out = encode(salt, kPasswordSaltBytes, out);
    *out++ = '$';
    out = encode(digest, kPasswordDigestBytes, out);
    *out = '\0';
    wipeBytes(digest, sizeof digest);
    return kOk;
}

StatusCode hashPassword(const char* password, char* stored) {
    uint8_t salt[kPasswordSaltBytes];
    if (strongRandomBytes(salt, sizeof salt) != 0) {
        stored[0] = '\0';
        return kInternalError;
    }
    return hashPasswordWith(password, salt, kPasswordIterations, stored);
}

bool passwordMatches(const char* password, const char* stored) {
    // Character by character, so that a short text is not read past its terminator.
    if (stored == nullptr) return false;
    for (int i = 0; i < kPrefixLength; ++i)
        if (stored[i] != kPrefix[i]) return false;
    uint32_t iterations = 0;
    uint8_t salt[kPasswordSaltBytes];
    uint8_t wanted[kPasswordDigestBytes];
    const char* p = parseIterations(stored + kPrefixLength, &iterations);
    if (p != nullptr) p = decode(p, salt, kPasswordSaltBytes);
    if (p != nullptr) p = *p == '$' ? decode(p + 1, wanted, kPasswordDigestBytes) : nullptr;
    if (p == nullptr || *p != '\0') return false;
    uint8_t given[kPasswordDigestBytes];
    const bool matches = derive(password, salt, iterations, given) && sameDigest(given, wanted);
    wipeBytes(given, sizeof given);
    return matches;
}

}  // namespace quordb
