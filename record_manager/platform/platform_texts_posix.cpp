// The POSIX backend of texts and the message box: the word sort of an en-US user locale and a
// box that writes to stderr. Nothing here keeps state.
#include <cstdio>
#include <cstring>

#include "platform_backend.h"
#include "platform_collation.h"

namespace tundril::backend {

int compareString(bool ignoreCase, const char* a, int na, const char* b, int nb) {
    return wordSortCompare(ignoreCase, a, na, b, nb);
}

int primaryWeights(bool, const char* text, uint16_t* weights, int capacity) {
    return wordSortPrimaryWeights(text, weights, capacity);
}

int textLength(const char* t) {
    return t != nullptr ? static_cast<int>(std::strlen(t)) : 0;
}

char* copyText(char* dst, const char* src) {
    return std::strcpy(dst, src);
}

void messageBox(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title, text);
}

}  // namespace tundril::backend
