// CompareStringA of an en-US user locale for texts in code page 1252, as the record manager's
// B-tree keys depend on it: Windows word sort. Each byte has up to two collation elements
// (letters such as æ, œ, ß and þ expand to two), each with a primary weight (the letter, digit
// or symbol), a diacritic weight and a case weight; hyphens, apostrophes, dashes and control
// characters weigh nothing at those levels and count only in a last, "special" level, by their
// position and kind; the soft hyphen weighs nothing at all. Texts compare level by level:
// primary weights, then diacritics, then case, then the special weights. This is the order of
// the sort keys that Windows itself builds, and the weights below are those keys' values.
#include "platform_collation.h"

#include <cstdint>
#include <cstring>

namespace tundril::backend {

namespace {

struct Element {
    uint16_t primary;
    uint8_t diacritic;
    uint8_t caseWeight;
};

struct ByteWeights {
    uint8_t count;
    Element elements[2];
    uint8_t special;  // 0 when the byte is not special
};

constexpr ByteWeights ignored() {
    return {0, {}, 0};
}
constexpr ByteWeights special(uint8_t weight) {
    return {0, {}, weight};
}
constexpr ByteWeights one(Element e) {
    return {1, {e, {}}, 0};
}
constexpr ByteWeights two(Element e, Element f) {
    return {2, {e, f}, 0};
}

// NORM_IGNORECASE keeps the case level but drops these bits of it (upper case, and the mark
// of superscripts and ordinals that survives as a small difference).
constexpr uint8_t kCaseBitsIgnored = 0x18;

constexpr ByteWeights kWeights[256] = {
    ignored(),                                        // 0x00, never reached: texts end there
    special(0x03),                                    // 0x01
    special(0x04),                                    // 0x02
    special(0x05),                                    // 0x03
    special(0x06),                                    // 0x04
    special(0x07),                                    // 0x05
    special(0x08),                                    // 0x06
    special(0x09),                                    // 0x07
    special(0x0a),                                    // 0x08
    one({0x0705, 0x02, 0x02}),                        // 0x09
    one({0x0706, 0x02, 0x02}),                        // 0x0A
    one({0x0707, 0x02, 0x02}),                        // 0x0B
    one({0x0708, 0x02, 0x02}),                        // 0x0C
    one({0x0709, 0x02, 0x02}),                        // 0x0D
    special(0x0b),                                    // 0x0E
    special(0x0c),                                    // 0x0F
    special(0x0d),                                    // 0x10
    special(0x0e),                                    // 0x11
    special(0x0f),                                    // 0x12
    special(0x10),                                    // 0x13
    special(0x11),                                    // 0x14
    special(0x12),                                    // 0x15
    special(0x13),                                    // 0x16
    special(0x14),                                    // 0x17
    special(0x15),                                    // 0x18
    special(0x16),                                    // 0x19
    special(0x17),                                    // 0x1A
    special(0x18),                                    // 0x1B
    special(0x19),                                    // 0x1C
    special(0x1a),                                    // 0x1D
    special(0x1b),                                    // 0x1E
    special(0x1c),                                    // 0x1F
    one({0x0702, 0x02, 0x02}),                        // 0x20
    one({0x071c, 0x02, 0x02}),                        // 0x21 !
    one({0x071d, 0x02, 0x02}),                        // 0x22 "
    one({0x071f, 0x02, 0x02}),                        // 0x23 #
    one({0x0721, 0x02, 0x02}),                        // 0x24 $
    one({0x0723, 0x02, 0x02}),                        // 0x25 %
    one({0x0725, 0x02, 0x02}),                        // 0x26 &
    special(0x80),                                    // 0x27 '
    one({0x0727, 0x02, 0x02}),                        // 0x28 (
    one({0x072a, 0x02, 0x02}),                        // 0x29 )
    one({0x072d, 0x02, 0x02}),                        // 0x2A *
    one({0x0803, 0x02, 0x02}),                        // 0x2B +
    one({0x072f, 0x02, 0x02}),                        // 0x2C ,
    special(0x82),                                    // 0x2D -
    one({0x0733, 0x02, 0x02}),                        // 0x2E .
    one({0x0735, 0x02, 0x02}),                        // 0x2F /
    one({0x0d03, 0x02, 0x02}),                        // 0x30 0
    one({0x0d1a, 0x02, 0x02}),                        // 0x31 1
    one({0x0d1c, 0x02, 0x02}),                        // 0x32 2
    one({0x0d1e, 0x02, 0x02}),                        // 0x33 3
    one({0x0d20, 0x02, 0x02}),                        // 0x34 4
    one({0x0d22, 0x02, 0x02}),                        // 0x35 5
    one({0x0d24, 0x02, 0x02}),                        // 0x36 6
    one({0x0d26, 0x02, 0x02}),                        // 0x37 7
    one({0x0d28, 0x02, 0x02}),                        // 0x38 8
    one({0x0d2a, 0x02, 0x02}),                        // 0x39 9
    one({0x0737, 0x02, 0x02}),                        // 0x3A :
    one({0x073a, 0x02, 0x02}),                        // 0x3B ;
    one({0x080e, 0x02, 0x02}),                        // 0x3C <
    one({0x0812, 0x02, 0x02}),                        // 0x3D =
    one({0x0814, 0x02, 0x02}),                        // 0x3E >
    one({0x073c, 0x02, 0x02}),                        // 0x3F ?
    one({0x073e, 0x02, 0x02}),                        // 0x40 @
    one({0x0e02, 0x02, 0x12}),                        // 0x41 A
    one({0x0e09, 0x02, 0x12}),                        // 0x42 B
    one({0x0e0a, 0x02, 0x12}),                        // 0x43 C
    one({0x0e1a, 0x02, 0x12}),                        // 0x44 D
    one({0x0e21, 0x02, 0x12}),                        // 0x45 E
    one({0x0e23, 0x02, 0x12}),                        // 0x46 F
    one({0x0e25, 0x02, 0x12}),                        // 0x47 G
    one({0x0e2c, 0x02, 0x12}),                        // 0x48 H
    one({0x0e32, 0x02, 0x12}),                        // 0x49 I
    one({0x0e35, 0x02, 0x12}),                        // 0x4A J
    one({0x0e36, 0x02, 0x12}),                        // 0x4B K
    one({0x0e48, 0x02, 0x12}),                        // 0x4C L
    one({0x0e51, 0x02, 0x12}),                        // 0x4D M
    one({0x0e70, 0x02, 0x12}),                        // 0x4E N
    one({0x0e7c, 0x02, 0x12}),                        // 0x4F O
    one({0x0e7e, 0x02, 0x12}),                        // 0x50 P
    one({0x0e89, 0x02, 0x12}),                        // 0x51 Q
    one({0x0e8a, 0x02, 0x12}),                        // 0x52 R
    one({0x0e91, 0x02, 0x12}),                        // 0x53 S
    one({0x0e99, 0x02, 0x12}),                        // 0x54 T
    one({0x0e9f, 0x02, 0x12}),                        // 0x55 U
    one({0x0ea2, 0x02, 0x12}),                        // 0x56 V
    one({0x0ea4, 0x02, 0x12}),                        // 0x57 W
    one({0x0ea6, 0x02, 0x12}),                        // 0x58 X
    one({0x0ea7, 0x02, 0x12}),                        // 0x59 Y
    one({0x0ea9, 0x02, 0x12}),                        // 0x5A Z
    one({0x073f, 0x02, 0x02}),                        // 0x5B [
    one({0x0741, 0x02, 0x02}),                        // 0x5C
    one({0x0742, 0x02, 0x02}),                        // 0x5D ]
    one({0x0743, 0x02, 0x02}),                        // 0x5E ^
    one({0x0744, 0x02, 0x02}),                        // 0x5F _
    one({0x0748, 0x02, 0x02}),                        // 0x60 `
    one({0x0e02, 0x02, 0x02}),                        // 0x61 a
    one({0x0e09, 0x02, 0x02}),                        // 0x62 b
    one({0x0e0a, 0x02, 0x02}),                        // 0x63 c
    one({0x0e1a, 0x02, 0x02}),                        // 0x64 d
    one({0x0e21, 0x02, 0x02}),                        // 0x65 e
    one({0x0e23, 0x02, 0x02}),                        // 0x66 f
    one({0x0e25, 0x02, 0x02}),                        // 0x67 g
    one({0x0e2c, 0x02, 0x02}),                        // 0x68 h
    one({0x0e32, 0x02, 0x02}),                        // 0x69 i
    one({0x0e35, 0x02, 0x02}),                        // 0x6A j
    one({0x0e36, 0x02, 0x02}),                        // 0x6B k
    one({0x0e48, 0x02, 0x02}),                        // 0x6C l
    one({0x0e51, 0x02, 0x02}),                        // 0x6D m
    one({0x0e70, 0x02, 0x02}),                        // 0x6E n
    one({0x0e7c, 0x02, 0x02}),                        // 0x6F o
    one({0x0e7e, 0x02, 0x02}),                        // 0x70 p
    one({0x0e89, 0x02, 0x02}),                        // 0x71 q
    one({0x0e8a, 0x02, 0x02}),                        // 0x72 r
    one({0x0e91, 0x02, 0x02}),                        // 0x73 s
    one({0x0e99, 0x02, 0x02}),                        // 0x74 t
    one({0x0e9f, 0x02, 0x02}),                        // 0x75 u
    one({0x0ea2, 0x02, 0x02}),                        // 0x76 v
    one({0x0ea4, 0x02, 0x02}),                        // 0x77 w
    one({0x0ea6, 0x02, 0x02}),                        // 0x78 x
    one({0x0ea7, 0x02, 0x02}),                        // 0x79 y
    one({0x0ea9, 0x02, 0x02}),                        // 0x7A z
    one({0x074a, 0x02, 0x02}),                        // 0x7B {
    one({0x074c, 0x02, 0x02}),                        // 0x7C |
    one({0x074e, 0x02, 0x02}),                        // 0x7D }
    one({0x0750, 0x02, 0x02}),                        // 0x7E ~
    special(0x1d),                                    // 0x7F
    one({0x07a9, 0x02, 0x02}),                        // 0x80
    one({0x0cfa, 0x1e, 0x02}),                        // 0x81
    one({0x077b, 0x02, 0x02}),                        // 0x82
    one({0x0e23, 0x43, 0x02}),                        // 0x83
    one({0x077f, 0x02, 0x02}),                        // 0x84
    one({0x0a10, 0x02, 0x02}),                        // 0x85
    one({0x0b25, 0x02, 0x02}),                        // 0x86
    one({0x0b26, 0x02, 0x02}),                        // 0x87
    one({0x0743, 0x02, 0x02}),                        // 0x88
    one({0x0b2c, 0x0c, 0x02}),                        // 0x89
    one({0x0e91, 0x14, 0x12}),                        // 0x8A
    one({0x0788, 0x02, 0x02}),                        // 0x8B
    two({0x0e7c, 0x02, 0x12}, {0x0e21, 0x02, 0x12}),  // 0x8C
    one({0x0cfa, 0x2a, 0x02}),                        // 0x8D
    one({0x0ea9, 0x14, 0x12}),                        // 0x8E
    one({0x0cfa, 0x2c, 0x02}),                        // 0x8F
    one({0x0cfa, 0x2d, 0x02}),                        // 0x90
    one({0x0779, 0x02, 0x02}),                        // 0x91
    one({0x077a, 0x02, 0x02}),                        // 0x92
    one({0x077d, 0x02, 0x02}),                        // 0x93
    one({0x077e, 0x02, 0x02}),                        // 0x94
    one({0x0b27, 0x02, 0x02}),                        // 0x95
    special(0x89),                                    // 0x96
    special(0x90),                                    // 0x97
    one({0x075d, 0x02, 0x02}),                        // 0x98
    one({0x0e9c, 0x02, 0x12}),                        // 0x99
    one({0x0e91, 0x14, 0x02}),                        // 0x9A
    one({0x0789, 0x02, 0x02}),                        // 0x9B
    two({0x0e7c, 0x02, 0x02}, {0x0e21, 0x02, 0x02}),  // 0x9C
    one({0x0cfa, 0x3a, 0x02}),                        // 0x9D
    one({0x0ea9, 0x14, 0x02}),                        // 0x9E
    one({0x0ea7, 0x13, 0x12}),                        // 0x9F
    one({0x0704, 0x02, 0x02}),                        // 0xA0
    one({0x0751, 0x02, 0x02}),                        // 0xA1
    one({0x0797, 0x02, 0x02}),                        // 0xA2
    one({0x0798, 0x02, 0x02}),                        // 0xA3
    one({0x0799, 0x02, 0x02}),                        // 0xA4
    one({0x079a, 0x02, 0x02}),                        // 0xA5
    one({0x0752, 0x02, 0x02}),                        // 0xA6
    one({0x0a06, 0x02, 0x02}),                        // 0xA7
    one({0x0753, 0x02, 0x02}),                        // 0xA8
    one({0x0a07, 0x02, 0x02}),                        // 0xA9
    one({0x0e02, 0x03, 0x0e}),                        // 0xAA
    one({0x0818, 0x02, 0x02}),                        // 0xAB
    one({0x0a08, 0x02, 0x02}),                        // 0xAC
    ignored(),                                        // 0xAD
    one({0x0a09, 0x02, 0x02}),                        // 0xAE
    one({0x0754, 0x02, 0x02}),                        // 0xAF
    one({0x0a0a, 0x02, 0x02}),                        // 0xB0
    one({0x0817, 0x02, 0x02}),                        // 0xB1
    one({0x0d1c, 0x02, 0x0e}),                        // 0xB2
    one({0x0d1e, 0x02, 0x0e}),                        // 0xB3
    one({0x0755, 0x02, 0x02}),                        // 0xB4
    one({0x0a0b, 0x02, 0x02}),                        // 0xB5
    one({0x0a0c, 0x02, 0x02}),                        // 0xB6
    one({0x0a0d, 0x02, 0x02}),                        // 0xB7
    one({0x0756, 0x02, 0x02}),                        // 0xB8
    one({0x0d1a, 0x02, 0x0e}),                        // 0xB9
    one({0x0e7c, 0x03, 0x0e}),                        // 0xBA
    one({0x081a, 0x02, 0x02}),                        // 0xBB
    one({0x0d0d, 0x02, 0x02}),                        // 0xBC
    one({0x0d11, 0x02, 0x02}),                        // 0xBD
    one({0x0d15, 0x02, 0x02}),                        // 0xBE
    one({0x0757, 0x02, 0x02}),                        // 0xBF
    one({0x0e02, 0x0f, 0x12}),                        // 0xC0
    one({0x0e02, 0x0e, 0x12}),                        // 0xC1
    one({0x0e02, 0x12, 0x12}),                        // 0xC2
    one({0x0e02, 0x19, 0x12}),                        // 0xC3
    one({0x0e02, 0x13, 0x12}),                        // 0xC4
    one({0x0e02, 0x1a, 0x12}),                        // 0xC5
    two({0x0e02, 0x02, 0x12}, {0x0e21, 0x02, 0x12}),  // 0xC6
    one({0x0e0a, 0x1c, 0x12}),                        // 0xC7
    one({0x0e21, 0x0f, 0x12}),                        // 0xC8
    one({0x0e21, 0x0e, 0x12}),                        // 0xC9
    one({0x0e21, 0x12, 0x12}),                        // 0xCA
    one({0x0e21, 0x13, 0x12}),                        // 0xCB
    one({0x0e32, 0x0f, 0x12}),                        // 0xCC
    one({0x0e32, 0x0e, 0x12}),                        // 0xCD
    one({0x0e32, 0x12, 0x12}),                        // 0xCE
    one({0x0e32, 0x13, 0x12}),                        // 0xCF
    one({0x0e1a, 0x68, 0x12}),                        // 0xD0
    one({0x0e70, 0x19, 0x12}),                        // 0xD1
    one({0x0e7c, 0x0f, 0x12}),                        // 0xD2
    one({0x0e7c, 0x0e, 0x12}),                        // 0xD3
    one({0x0e7c, 0x12, 0x12}),                        // 0xD4
    one({0x0e7c, 0x19, 0x12}),                        // 0xD5
    one({0x0e7c, 0x13, 0x12}),                        // 0xD6
    one({0x081c, 0x02, 0x02}),                        // 0xD7
    one({0x0e7c, 0x21, 0x12}),                        // 0xD8
    one({0x0e9f, 0x0f, 0x12}),                        // 0xD9
    one({0x0e9f, 0x0e, 0x12}),                        // 0xDA
    one({0x0e9f, 0x12, 0x12}),                        // 0xDB
    one({0x0e9f, 0x13, 0x12}),                        // 0xDC
    one({0x0ea7, 0x0e, 0x12}),                        // 0xDD
    two({0x0e99, 0x02, 0x12}, {0x0e2c, 0x02, 0x12}),  // 0xDE
    two({0x0e91, 0x02, 0x02}, {0x0e91, 0x02, 0x02}),  // 0xDF
    one({0x0e02, 0x0f, 0x02}),                        // 0xE0
    one({0x0e02, 0x0e, 0x02}),                        // 0xE1
    one({0x0e02, 0x12, 0x02}),                        // 0xE2
    one({0x0e02, 0x19, 0x02}),                        // 0xE3
    one({0x0e02, 0x13, 0x02}),                        // 0xE4
    one({0x0e02, 0x1a, 0x02}),                        // 0xE5
    two({0x0e02, 0x02, 0x02}, {0x0e21, 0x02, 0x02}),  // 0xE6
    one({0x0e0a, 0x1c, 0x02}),                        // 0xE7
    one({0x0e21, 0x0f, 0x02}),                        // 0xE8
    one({0x0e21, 0x0e, 0x02}),                        // 0xE9
    one({0x0e21, 0x12, 0x02}),                        // 0xEA
    one({0x0e21, 0x13, 0x02}),                        // 0xEB
    one({0x0e32, 0x0f, 0x02}),                        // 0xEC
    one({0x0e32, 0x0e, 0x02}),                        // 0xED
    one({0x0e32, 0x12, 0x02}),                        // 0xEE
    one({0x0e32, 0x13, 0x02}),                        // 0xEF
    one({0x0e1a, 0x68, 0x02}),                        // 0xF0
    one({0x0e70, 0x19, 0x02}),                        // 0xF1
    one({0x0e7c, 0x0f, 0x02}),                        // 0xF2
    one({0x0e7c, 0x0e, 0x02}),                        // 0xF3
    one({0x0e7c, 0x12, 0x02}),                        // 0xF4
    one({0x0e7c, 0x19, 0x02}),                        // 0xF5
    one({0x0e7c, 0x13, 0x02}),                        // 0xF6
    one({0x081d, 0x02, 0x02}),                        // 0xF7
    one({0x0e7c, 0x21, 0x02}),                        // 0xF8
    one({0x0e9f, 0x0f, 0x02}),                        // 0xF9
    one({0x0e9f, 0x0e, 0x02}),                        // 0xFA
    one({0x0e9f, 0x12, 0x02}),                        // 0xFB
    one({0x0e9f, 0x13, 0x02}),                        // 0xFC
    one({0x0ea7, 0x0e, 0x02}),                        // 0xFD
    two({0x0e99, 0x02, 0x02}, {0x0e2c, 0x02, 0x02}),  // 0xFE
    one({0x0ea7, 0x13, 0x02}),                        // 0xFF
};

class ElementCursor {
public:
    ElementCursor(const uint8_t* text, const uint8_t* end) : at_(text), end_(end) {}

    const Element* next() {
        while (at_ < end_) {
            const ByteWeights& w = kWeights[*at_];
            if (sub_ < w.count) return &w.elements[sub_++];
            ++at_;
            sub_ = 0;
        }
        return nullptr;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
    int sub_ = 0;
};

// A special weight sorts by how many elements precede it (more come later in the order) and
// then by its kind.
class SpecialCursor {
public:
    SpecialCursor(const uint8_t* text, const uint8_t* end) : at_(text), end_(end) {}

    bool next(uint32_t* entry) {
        while (at_ < end_) {
            const ByteWeights& w = kWeights[*at_++];
            if (w.special != 0) {
                *entry =
                    (static_cast<uint32_t>(0xFFFFu - (elementsBefore_ & 0xFFFFu)) << 8) | w.special;
                return true;
            }
            elementsBefore_ += w.count;
        }
        return false;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
    uint32_t elementsBefore_ = 0;
};

int sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

template <typename Weight>
int compareLevel(const uint8_t* a, const uint8_t* aEnd, const uint8_t* b, const uint8_t* bEnd,
                 Weight weight) {
    ElementCursor x(a, aEnd);
    ElementCursor y(b, bEnd);
    for (;;) {
        const Element* e = x.next();
        const Element* f = y.next();
        if (e == nullptr || f == nullptr) return (e != nullptr) - (f != nullptr);
        const int d = weight(*e) - weight(*f);
        if (d != 0) return sign(d);
    }
}

int compareSpecials(const uint8_t* a, const uint8_t* aEnd, const uint8_t* b, const uint8_t* bEnd) {
    SpecialCursor x(a, aEnd);
    SpecialCursor y(b, bEnd);
    for (;;) {
        uint32_t e = 0;
        uint32_t f = 0;
        const bool moreA = x.next(&e);
        const bool moreB = y.next(&f);
        if (!moreA || !moreB) return moreA - moreB;
        if (e != f) return e < f ? -1 : 1;
    }
}

const uint8_t* endOf(const char* text, int n) {
    const auto* start = reinterpret_cast<const uint8_t*>(text);
    return start + (n < 0 ? std::strlen(text) : static_cast<size_t>(n));
}

int compareByLevels(bool ignoreCase, const uint8_t* x, const uint8_t* xEnd, const uint8_t* y,
                    const uint8_t* yEnd) {
    const uint8_t caseMask = ignoreCase ? static_cast<uint8_t>(~kCaseBitsIgnored) : 0xFF;
    int order = compareLevel(x, xEnd, y, yEnd, [](const Element& e) { return int{e.primary}; });
    if (order == 0) {
        order = compareLevel(x, xEnd, y, yEnd, [](const Element& e) { return int{e.diacritic}; });
    }
    if (order == 0) {
        order = compareLevel(x, xEnd, y, yEnd,
                             [caseMask](const Element& e) { return e.caseWeight & caseMask; });
    }
    if (order == 0) order = compareSpecials(x, xEnd, y, yEnd);
    return order;
}

constexpr int kUndecided = 2;

// One walk over both texts in step, for what the levels would answer, or kUndecided. While the
// bytes agree both texts yield the same elements and specials at the same element counts; where
// they differ and each byte is one element and no special, the texts stay in step. So the first
// such pair of unequal primaries decides; failing that, when both end together, the first
// unequal diacritics, then the first unequal case weights, decide, the specials being alike.
// When one ends first, a byte of elements left in the other makes it the greater at the
// primaries. Anything else (a difference at a byte that expands, is special or weighs nothing)
// is left to the levels. Terminated: the texts end at their terminators, not at the ends.
template <bool kTerminated>
int compareInStep(uint8_t caseMask, const uint8_t* x, const uint8_t* xEnd, const uint8_t* y,
                  const uint8_t* yEnd) {
    int diacritics = 0;
    int cases = 0;
    for (;; ++x, ++y) {
        const bool xDone = kTerminated ? *x == 0 : x == xEnd;
        const bool yDone = kTerminated ? *y == 0 : y == yEnd;
        if (xDone || yDone) {
            if (xDone && yDone) return diacritics != 0 ? diacritics : cases;
            if (kWeights[xDone ? *y : *x].count == 0) return kUndecided;
            return xDone ? -1 : 1;
        }
        if (*x == *y) continue;
        const ByteWeights& v = kWeights[*x];
        const ByteWeights& w = kWeights[*y];
        if (v.count != 1 || w.count != 1 || v.special != 0 || w.special != 0) return kUndecided;
        const Element& e = v.elements[0];
        const Element& f = w.elements[0];
        if (e.primary != f.primary) return e.primary < f.primary ? -1 : 1;
        if (diacritics == 0 && e.diacritic != f.diacritic) {
            diacritics = e.diacritic < f.diacritic ? -1 : 1;
        }
        if (cases == 0) {
            const int c = (e.caseWeight & caseMask) - (f.caseWeight & caseMask);
            cases = sign(c);
        }
    }
}

}  // namespace

int wordSortCompare(bool ignoreCase, const char* a, int na, const char* b, int nb) {
    if (a == nullptr || b == nullptr) return 0;
    const auto* x = reinterpret_cast<const uint8_t*>(a);
    const auto* y = reinterpret_cast<const uint8_t*>(b);
    const uint8_t caseMask = ignoreCase ? static_cast<uint8_t>(~kCaseBitsIgnored) : 0xFF;
    if (na < 0 && nb < 0) {
        const int order = compareInStep<true>(caseMask, x, nullptr, y, nullptr);
        if (order != kUndecided) return order + 2;
    }
    const uint8_t* xEnd = endOf(a, na);
    const uint8_t* yEnd = endOf(b, nb);
    if (na >= 0 || nb >= 0) {
        const int order = compareInStep<false>(caseMask, x, xEnd, y, yEnd);
        if (order != kUndecided) return order + 2;
    }
    return compareByLevels(ignoreCase, x, xEnd, y, yEnd) + 2;
}

int wordSortCompareByLevels(bool ignoreCase, const char* a, int na, const char* b, int nb) {
    if (a == nullptr || b == nullptr) return 0;
    const auto* x = reinterpret_cast<const uint8_t*>(a);
    const auto* y = reinterpret_cast<const uint8_t*>(b);
    return compareByLevels(ignoreCase, x, endOf(a, na), y, endOf(b, nb)) + 2;
}

int wordSortPrimaryWeights(const char* text, uint16_t* weights, int capacity) {
    if (text == nullptr) return -1;
    ElementCursor cursor(reinterpret_cast<const uint8_t*>(text), endOf(text, -1));
    int count = 0;
    while (count < capacity) {
        const Element* e = cursor.next();
        if (e == nullptr) break;
        weights[count++] = e->primary;
    }
    return count;
}

}  // namespace tundril::backend
