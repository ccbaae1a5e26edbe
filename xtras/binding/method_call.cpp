// Arguments and results of one Lingo call (see method_call.h).
#include "method_call.h"

namespace binding {

HostStatus MethodCall::answerInteger(int32_t number) {
    ValueServices* values = services_.values;
    if (!values) return kHostNoInterface;
    return values->operations->integerToValue(values, number, &call_->result);
}

HostStatus MethodCall::answerFloat(double number) {
    ValueServices* values = services_.values;
    if (!values) return kHostNoInterface;
    return values->operations->floatToValue(values, number, &call_->result);
}

HostStatus MethodCall::answerText(const char* text) {
    ValueServices* values = services_.values;
    if (!values) return kHostNoInterface;
    return values->operations->stringToValue(values, text, &call_->result);
}

TextArgument::TextArgument(const MethodCall& call, int i) {
    if (!call.isText(i) || !call.handles()) return;
    HandleServices* handles = call.handles();
    const auto handle = static_cast<HostHandle>(call.payload(i));
    auto* bytes = static_cast<const char*>(handles->operations->lockHandle(handles, handle));
    if (!bytes) return;
    handles_ = handles;
    handle_ = handle;
    const uint32_t size = handles->operations->getHandleSize(handles, handle);
    for (uint32_t n = 0; n < size && n < INT32_MAX; ++n) {
        if (bytes[n] == '\0') {
            text_ = bytes;
            length_ = static_cast<int32_t>(n);
            return;
        }
    }
}

TextArgument::~TextArgument() {
    if (handles_) handles_->operations->unlockHandle(handles_, handle_);
}

}  // namespace binding
