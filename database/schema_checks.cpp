#include "schema_checks.h"

#include <limits>

namespace quordb {

namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Below space or DEL; bytes of 128 or more are ordinary characters of the code page.
bool isControl(unsigned char c) { return c < 32 || c == 127; }

unsigned char asciiUpper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The length when it is at most limit, else limit + 1; so a text without terminator within
// reach of its slot is never walked past limit + 1 characters.
int boundedLength(const char* text, int limit) {
    int n = 0;
    while (n <= limit && text[n] != '\0') ++n;
    return n;
}

int textLength(const char* text) {
    int n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

}  // namespace

StatusCode checkSchemaName(const char* name) {
    if (name == nullptr) return kInvalidName;
    const int length = boundedLength(name, kMaxNameLength);
    if (length == 0 || length > kMaxNameLength) return kInvalidName;
    if (!isAsciiLetter(static_cast<unsigned char>(name[0]))) return kInvalidName;
    for (int i = 1; i < length; ++i) {
        if (isControl(static_cast<unsigned char>(name[i]))) return kInvalidName;
    }
    return kOk;
}

StatusCode checkPasswordText(const char* text) {
    if (text == nullptr) return kInvalidPasswordText;
    const int length = boundedLength(text, kMaxPasswordTextLength);
    if (length > kMaxPasswordTextLength) return kInvalidPasswordText;
    for (int i = 0; i < length; ++i) {
        if (isControl(static_cast<unsigned char>(text[i]))) return kInvalidPasswordText;
    }
    return kOk;
}

int32_t fieldStorageSize(tundril::FieldType type, int32_t declaredLength) {
    using namespace tundril;
    switch (type) {
        case kTypeByte:
            return 1;
        case kTypeLong:
        case kTypeFloat:
        case kTypeDate:
            return 4;
        case kTypeDouble:
        case kTypeRaw8:
            return 8;
        case kTypeText:
        case kTypeTextNoCase:
            if (declaredLength < 1) return 256;
            // The terminator would carry the largest length past 32 bits.
            if (declaredLength == std::numeric_limits<int32_t>::max()) return kInvalidDataType;
            return declaredLength + 1;
        case kTypeMedia:
            return declaredLength < 1 ? 65536 : declaredLength;
        default:
            return kInvalidDataType;
    }
}

int compareKeywordN(const char* a, const char* b, int n) {
    for (; n >= 1; --n, ++a, ++b) {
        if (*a == '\0') return *b == '\0' ? 0 : -1;
        if (*b == '\0') return 1;
        const unsigned char x = asciiUpper(static_cast<unsigned char>(*a));
        const unsigned char y = asciiUpper(static_cast<unsigned char>(*b));
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

int16_t matchKeyword(const char* text, const char* const* keywords, int mode) {
    if (text == nullptr || keywords == nullptr) return -1;
    const int textChars = textLength(text);
    int16_t first = -1;
    int matches = 0;
    for (int16_t i = 0; keywords[i] != nullptr && keywords[i][0] != '\0'; ++i) {
        const int n = mode == kMatchAbbreviation ? textChars : textLength(keywords[i]);
        if (compareKeywordN(text, keywords[i], n) != 0) continue;
        if (matches++ == 0) first = i;
    }
    return matches == 1 ? first : -1;
}

int16_t selectKeyword(const char* text, const char* const* keywords) {
    const int16_t index = matchKeyword(text, keywords, kMatchAbbreviation);
    return index >= 0 ? index : matchKeyword(text, keywords, kMatchPrefix);
}

DatabaseOpenMode parseOpenMode(const char* text) {
    static constexpr const char* kModes[] = {"Create", "ReadOnly", "ReadWrite", "Clone", ""};
    static constexpr DatabaseOpenMode kCodes[] = {kOpenModeCreate, kOpenModeReadOnly,
                                                  kOpenModeReadWrite, kOpenModeClone};
    const int16_t index = selectKeyword(text, kModes);
    return index < 0 ? kOpenModeUnknown : kCodes[index];
}

}  // namespace quordb
