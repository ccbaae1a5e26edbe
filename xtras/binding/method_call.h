// One Lingo call on an object of a database Xtra, as its methods see it: the arguments with
// their count and types, text arguments locked while they are read, and the result written
// through the host's value services. Every accessor tests its argument's place against the
// count, so a method never reads past the arguments given, and a missing service answers
// instead of being called.
#pragma once

#include <cstdint>

#include "database_binding.h"

namespace binding {

class MethodCall {
public:
    MethodCall(DatabaseXtraInstance* instance, CallInfo* call)
        : services_(instance->services), call_(call) {}

    // Arguments counted with `me`, as the host counts them.
    int32_t count() const { return call_->argumentCount; }
    int32_t typeOf(int i) const { return present(i) ? call_->arguments[i].type : -1; }
    bool isText(int i) const { return typeOf(i) == kValueText; }
    bool isInteger(int i) const { return typeOf(i) == kValueInteger; }
    int32_t payload(int i) const { return present(i) ? call_->arguments[i].payload : 0; }
    const HostValue* argument(int i) const { return present(i) ? &call_->arguments[i] : nullptr; }

    HandleServices* handles() const { return services_.handles; }
    ValueServices* values() const { return services_.values; }
    HostValue* result() const { return &call_->result; }
    HostStatus answerInteger(int32_t number);
    HostStatus answerFloat(double number);
    HostStatus answerText(const char* text);

private:
    bool present(int i) const {
        return i >= 0 && i < call_->argumentCount && call_->arguments != nullptr;
    }

    const HostServices& services_;
    CallInfo* call_;
};

// A text argument, its handle locked for the guard's life. No text (null) when the value is
// not a text, its handle does not lock, or no terminator lies within the handle's bytes.
class TextArgument {
public:
    TextArgument(const MethodCall& call, int i);
    ~TextArgument();
    TextArgument(const TextArgument&) = delete;
    TextArgument& operator=(const TextArgument&) = delete;

    const char* text() const { return text_; }
    int32_t length() const { return length_; }

private:
    HandleServices* handles_ = nullptr;
    HostHandle handle_ = kNoHandle;
    const char* text_ = nullptr;
    int32_t length_ = 0;
};

}  // namespace binding
