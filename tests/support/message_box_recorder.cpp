/*
 * While a recorder lives, the engine's message box sink is a static function that appends each box
 * to it; destruction restores the previous sink.
 */
#include "message_box_recorder.h"

namespace quor_test {

namespace {
MessageBoxRecorder* active = nullptr;
}  // namespace

MessageBoxRecorder::MessageBoxRecorder() : previous_(tundril::setMessageBoxSink(&record)) {
    active = this;
}

MessageBoxRecorder::~MessageBoxRecorder() {
    tundril::setMessageBoxSink(previous_);
    active = nullptr;
}

void MessageBoxRecorder::record(const char* title, const char* text) {
    if (active != nullptr) active->boxes_.push_back({title, text});
}

}  // namespace quor_test
