// The parts of the platform layer that are the same on every backend: hooks, texts, bytes and
// length-prefixed strings.
#include <cstring>

#include "platform.h"
#include "platform_backend.h"

namespace tundril {

namespace {

// The number of characters of t before its terminator, but at most n (a negative n is 0), so
// that a counted comparison never reads beyond the text.
int boundedLength(const char* t, int n) {
    // The count is tested before the character, so t[n] is never read and a text that fills its n
    // bytes needs no terminator.
    int length = 0;
    while (length < n && t[length] != '\0') ++length;
    return length;
}

// Taking 2 off turns the backend's 1, 2 and 3 into -1, 0 and 1; an answer of 0 becomes -2, which a
// test for < 0 takes as less.
int compareCounts(bool ignoreCase, const char* a, const char* b, int n) {
    // Nulls must leave here, since boundedLength reads through its pointer.
    if (a == nullptr || b == nullptr) return backend::compareString(ignoreCase, a, 0, b, 0) - 2;
    return backend::compareString(ignoreCase, a, boundedLength(a, n), b, boundedLength(b, n)) - 2;
}

// Folds ASCII letters only: 0xC9 and 0xE9 stay different here, though the word sort matches them
// when it ignores case.
int foldCase(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

}  // namespace

StatusCode passError(StatusCode code) {
    return code;
}

int checkMemory() {
    return 0;
}

// --- Texts ---------------------------------------------------------------------------------

int compareText(const char* a, const char* b) {
    return backend::compareString(false, a, -1, b, -1) - 2;
}

int compareTextN(const char* a, const char* b, int n) {
    return compareCounts(false, a, b, n);
}

int compareTextNoCase(const char* a, const char* b) {
    return backend::compareString(true, a, -1, b, -1) - 2;
}

int compareTextNoCaseN(const char* a, const char* b, int n) {
    return compareCounts(true, a, b, n);
}

int textPrimaryWeights(const char* text, bool ignoreCase, uint16_t* weights, int capacity) {
    if (text == nullptr || capacity < 0) return -1;
    return backend::primaryWeights(ignoreCase, text, weights, capacity);
}

// Matches exact bytes, case included; null when part does not occur, and text itself when part is
// empty.
const char* findText(const char* text, const char* part) {
    return std::strstr(text, part);
}

int textLength(const char* t) {
    return backend::textLength(t);
}

char* copyText(char* dst, const char* src) {
    return backend::copyText(dst, src);
}

// dst needs room for n + 1 bytes: "abcdef" with n = 3 writes "abc" and a terminator. An n of 0 or
// less gives an empty text.
char* copyTextN(char* dst, const char* src, int n) {
    int i = 0;
    for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
    dst[i] = '\0';
    return dst;
}

char* copyFileName(char* dst, const char* name) {
    return copyText(dst, name);
}

char* fileNameBuffer(char* field) {
    return field;
}

// --- Bytes ---------------------------------------------------------------------------------

void copyBytes(void* dst, const void* src, size_t n) {
    if (n != 0) std::memmove(dst, src, n);
}

// Going from the last byte down keeps an overlapping source intact when dst lies above src, but
// not when it lies below.
void copyBytesBackward(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    while (n != 0) {
        --n;
        d[n] = s[n];
    }
}

// The ascending order shows when dst overlaps src from above: with dst = src + 1 and n = 3, the
// bytes 1 2 3 become 1 1 1 1.
void copyBytesForward(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

void fillBytes(void* dst, uint8_t value, size_t n) {
    if (n != 0) std::memset(dst, value, n);
}

// The result is the difference of the first unequal bytes, taken as unsigned, so use its sign
// only: 0x01 against 0xFF gives -254.
int compareBytes(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return x[i] - y[i];
    }
    return 0;
}

int compareBytesNoCase(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        const int d = foldCase(x[i]) - foldCase(y[i]);
        if (d != 0) return d;
    }
    return 0;
}

// --- Length-prefixed strings ----------------------------------------------------------------

int countedLength(const uint8_t* p) {
    return p[0];
}

// Ignores case, and lengths decide only when the common part is equal: "AB" against "abc" compares
// two characters, then 2 < 3 gives -1.
int compareCounted(const uint8_t* a, const uint8_t* b) {
    const int lengthA = countedLength(a);
    const int lengthB = countedLength(b);
    const int shorter = lengthA < lengthB ? lengthA : lengthB;
    const int body = compareTextNoCaseN(reinterpret_cast<const char*>(a + 1),
                                        reinterpret_cast<const char*>(b + 1), shorter);
    if (body != 0) return body;
    return lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
}

// Lengths never break a tie here: "ab" and "abc" are equal for any n.
int compareCountedNoCaseN(const uint8_t* a, const uint8_t* b, int n) {
    int shorter = countedLength(a) < countedLength(b) ? countedLength(a) : countedLength(b);
    // A negative n must become 0 before the cast to size_t, which would make it huge.
    if (n < shorter) shorter = n < 0 ? 0 : n;
    return compareBytesNoCase(a + 1, b + 1, static_cast<size_t>(shorter));
}

void copyCounted(uint8_t* dst, const uint8_t* src) {
    copyBytes(dst, src, static_cast<size_t>(countedLength(src)) + 1);
}

void copyCountedN(uint8_t* dst, const uint8_t* src, int n) {
    int length = countedLength(src);
    if (n < length) length = n < 0 ? 0 : n;
    // The body moves before the length byte is written, as dst[0] may lie within src's body when
    // the two overlap.
    copyBytes(dst + 1, src + 1, static_cast<size_t>(length));
    dst[0] = static_cast<uint8_t>(length);
}

}  // namespace tundril
