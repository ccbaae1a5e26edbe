// Catches the engine's message boxes for the life of the recorder, so that no test ever opens a
// real modal box; the boxes are kept in order for the test to inspect. One recorder at a time.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace quor_test {

struct RecordedBox {
    std::string title;
    std::string text;
};

class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    const std::vector<RecordedBox>& boxes() const { return boxes_; }
    void clear() { boxes_.clear(); }

private:
    static void record(const char* title, const char* text);

    std::vector<RecordedBox> boxes_;
    tundril::MessageBoxSink previous_;
};

}  // namespace quor_test
