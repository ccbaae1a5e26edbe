/*
 * Turns the host values of a call into a C string, a format name or an integer. Each reader clears
 * its output first, finds the argument through argumentAt and has the instance's value service
 * convert it; the format reader builds on the text reader. An absent argument therefore leaves an
 * empty text, null or 0.
 */
#include "sound_arguments.h"

#include <cstring>

namespace tonlet {

HostStatus readTextArgument(SoundScript* script, const CallInfo* call, int32_t n, char* buffer,
                            int32_t size) {
    std::memset(buffer, 0, size);
    const HostValue* value = argumentAt(call, n);
    if (value == nullptr || value->type != kValueText) return kBadArgument;
    if (script->values == nullptr) return kMissingService;
    if (script->values->operations->valueToString(script->values, value, buffer, size) != kHostOk)
        return kBadArgument;
    buffer[size - 1] = '\0';
    return kHostOk;
}

HostStatus readFormatArgument(SoundScript* script, const CallInfo* call, int32_t n,
                              const char** formatName) {
    *formatName = nullptr;
    // Room for three letters and the terminator, so the four-byte comparisons below cover the
    // terminator too.
    char format[4];
    if (HostStatus status = readTextArgument(script, call, n, format, sizeof format)) return status;
    if (std::memcmp(format, "aif", 4) == 0) {
        *formatName = kFormatNameAiff;
    } else if (std::memcmp(format, "wav", 4) == 0) {
        *formatName = kFormatNameWave;
    } else {
        return kBadArgument;
    }
    return kHostOk;
}

HostStatus readIntegerArgument(SoundScript* script, const CallInfo* call, int32_t n,
                               int32_t* number) {
    *number = 0;
    const HostValue* value = argumentAt(call, n);
    // The value's type is not tested here; the host's conversion decides what passes as an
    // integer.
    if (value == nullptr) return kBadArgument;
    if (script->values == nullptr) return kMissingService;
    if (script->values->operations->valueToInteger(script->values, value, number) != kHostOk) {
        *number = 0;
        return kBadArgument;
    }
    return kHostOk;
}

}  // namespace tonlet
