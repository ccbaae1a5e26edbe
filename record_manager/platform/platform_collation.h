// The word sort of an en-US Windows user locale for texts in code page 1252, answering as
// CompareStringA(LOCALE_USER_DEFAULT, ...) does: 1 less, 2 equal, 3 greater, 0 for a null
// text. A negative count means up to the terminator. The POSIX backend compares with it; the
// Windows build keeps it only so that tests can hold it against the real call.
#pragma once

#include <cstdint>

namespace tundril::backend {

int wordSortCompare(bool ignoreCase, const char* a, int na, const char* b, int nb);
// The same, always level by level over the whole texts: what wordSortCompare's shorter ways
// must agree with.
int wordSortCompareByLevels(bool ignoreCase, const char* a, int na, const char* b, int nb);

// The primary weights of a text's collation elements, in order (what the word sort compares
// first), as a sort key of LCMapStringA holds them before its first 0x01: at most capacity go
// into weights; the count written, or -1 for a null text.
int wordSortPrimaryWeights(const char* text, uint16_t* weights, int capacity);

}  // namespace tundril::backend
