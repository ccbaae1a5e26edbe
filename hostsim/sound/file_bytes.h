// Fixed-width numbers of sound files, both byte orders; a cursor over a file that never reads past
// its end (a short read answers false and leaves the value 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace hostsim {

class ByteReader {
public:
    ByteReader(std::span<const uint8_t> bytes, bool bigEndian)
        : bytes_(bytes), bigEndian_(bigEndian) {}

    size_t position() const { return position_; }
    size_t remaining() const { return bytes_.size() - position_; }
    void seek(size_t position) { position_ = position < bytes_.size() ? position : bytes_.size(); }
    bool skip(size_t count) {
        if (count > remaining()) return false;
        position_ += count;
        return true;
    }
    bool tag(std::string_view expected) {
        if (remaining() < expected.size()) return false;
        if (std::string_view(reinterpret_cast<const char*>(bytes_.data() + position_),
                             expected.size()) != expected)
            return false;
        position_ += expected.size();
        return true;
    }
    bool u8(uint32_t* v) { return number(1, v); }
    bool u16(uint32_t* v) { return number(2, v); }
    bool u32(uint32_t* v) { return number(4, v); }
    // One chunk of an IFF-style file: a four-letter name, a 32-bit size, the body padded to an
    // even length. A body that claims more than is left is cut.
    struct Chunk {
        std::string_view name;
        size_t start = 0;
        std::span<const uint8_t> body;
    };
    bool nextChunk(Chunk* chunk) {
        if (remaining() < 8) return false;
        auto id = bytes(4);
        chunk->name = std::string_view(reinterpret_cast<const char*>(id.data()), 4);
        uint32_t size;
        u32(&size);
        chunk->start = position_;
        chunk->body = bytes(size);
        if (size % 2) skip(1);
        return true;
    }
    std::span<const uint8_t> bytes(size_t count) {
        if (count > remaining()) count = remaining();
        auto piece = bytes_.subspan(position_, count);
        position_ += count;
        return piece;
    }

private:
    bool number(int width, uint32_t* v) {
        *v = 0;
        if (remaining() < size_t(width)) return false;
        for (int i = 0; i < width; ++i) {
            uint32_t byte = bytes_[position_ + (bigEndian_ ? i : width - 1 - i)];
            *v = (*v << 8) | byte;
        }
        position_ += width;
        return true;
    }

    std::span<const uint8_t> bytes_;
    bool bigEndian_;
    size_t position_ = 0;
};

class ByteWriter {
public:
    explicit ByteWriter(bool bigEndian) : bigEndian_(bigEndian) {}

    std::vector<uint8_t>& bytes() { return bytes_; }
    size_t size() const { return bytes_.size(); }
    void tag(std::string_view t) { bytes_.insert(bytes_.end(), t.begin(), t.end()); }
    void u8(uint32_t v) { number(1, v); }
    void u16(uint32_t v) { number(2, v); }
    void u32(uint32_t v) { number(4, v); }
    void append(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    void padToEven() {
        if (bytes_.size() % 2) bytes_.push_back(0);
    }
    // Writes v at a place reserved before, in this writer's byte order.
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(v >> (8 * (bigEndian_ ? 3 - i : i)));
    }

private:
    void number(int width, uint32_t v) {
        for (int i = 0; i < width; ++i)
            bytes_.push_back(uint8_t(v >> (8 * (bigEndian_ ? width - 1 - i : i))));
    }

    std::vector<uint8_t> bytes_;
    bool bigEndian_;
};

}  // namespace hostsim
