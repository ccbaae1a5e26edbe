// Reading a call's arguments: each is checked for presence and kind before use, and a bad one
// answers kBadArgument.
#pragma once

#include "sound_records.h"

namespace tonlet {

// Argument n of the call (0 is `me` for methods), or null when the call has fewer.
inline const HostValue* argumentAt(const CallInfo* call, int32_t n) {
    if (call->arguments == nullptr || n < 0 || n >= call->argumentCount) return nullptr;
    return &call->arguments[n];
}

// A text argument into a buffer of `size` bytes, always terminated.
HostStatus readTextArgument(SoundScript* script, const CallInfo* call, int32_t n, char* buffer,
                            int32_t size);

// The format argument: "aif" or "wav", compared over four bytes with case, gives the host's
// format name.
HostStatus readFormatArgument(SoundScript* script, const CallInfo* call, int32_t n,
                              const char** formatName);

HostStatus readIntegerArgument(SoundScript* script, const CallInfo* call, int32_t n,
                               int32_t* number);

}  // namespace tonlet
