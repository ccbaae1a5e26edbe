// The lookup of a code's text in the message table (see error_texts.h).
#include "error_texts.h"

namespace quordb {

namespace {

constexpr char kMessageTableName[] = "msgTable";
constexpr uint32_t kEntryHead = 2;  // the code, before its text

// Copies the text at p (ending at its zero byte or at limit) into text.
void copyEntryText(const uint8_t* p, const uint8_t* limit, char* text, int32_t capacity) {
    int32_t n = 0;
    while (p + n < limit && p[n] != 0 && n < capacity - 1) {
        text[n] = static_cast<char>(p[n]);
        ++n;
    }
    text[n] = '\0';
}

}  // namespace

void getErrorText(int16_t code, char* text, int32_t capacity, tundril::ModuleHandle module) {
    if (text == nullptr || capacity < 1) return;
    text[0] = '\0';
    tundril::ResourceHandle resource = tundril::findDataResource(module, kMessageTableName);
    if (resource == nullptr) return;
    const uint32_t size = tundril::resourceSize(module, resource);
    tundril::ResourceBlock block = tundril::loadResource(module, resource);
    if (block == nullptr) return;
    const auto* bytes = static_cast<const uint8_t*>(tundril::lockResource(block));
    if (bytes != nullptr) {
        const uint8_t* p = bytes;
        const uint8_t* limit = bytes + size;
        while (limit - p >= 3) {
            const auto entryCode = static_cast<int16_t>(p[0] | (p[1] << 8));
            p += kEntryHead;
            if (entryCode == code) {
                copyEntryText(p, limit, text, capacity);
                break;
            }
            while (p < limit && *p != 0) ++p;
            if (p < limit) ++p;
        }
    }
    tundril::freeResource(block);
}

}  // namespace quordb
