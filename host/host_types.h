// The host's component model as the Xtras see it: statuses, 16-byte identifiers, the 8-byte
// value, the record of one Lingo call and the calling convention of every host operation.
// Written for a 32-bit Windows host; natively the same declarations hold with 64-bit
// addresses (the size checks that depend on 4-byte addresses run in the 32-bit build only).
#pragma once

#include <cstddef>
#include <cstdint>

// Every host operation and entry point is __stdcall on the 32-bit host; other targets have
// one calling convention and the attribute would only warn.
#if defined(__i386__)
#define HOST_CALL __attribute__((stdcall))
#else
#define HOST_CALL
#endif

namespace host {

// --- Statuses ------------------------------------------------------------------------------
using HostStatus = int32_t;

constexpr HostStatus hostStatus(uint32_t bits) {
    return static_cast<HostStatus>(bits);
}

constexpr HostStatus kHostOk = 0;
constexpr HostStatus kHostNoMemory = hostStatus(0x80040002u);
constexpr HostStatus kHostObjectsAlive = hostStatus(0x80040003u);
constexpr HostStatus kHostNoInterface = hostStatus(0x80040004u);
constexpr HostStatus kHostNoClass = hostStatus(0x80040005u);

// --- Identifiers of classes, interfaces and services ---------------------------------------
// 16 bytes: a 32-bit, two 16-bit words and eight bytes, written
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; the words are held in the machine's byte order.
struct Identifier {
    uint32_t word;
    uint16_t half1;
    uint16_t half2;
    uint8_t bytes[8];

    friend constexpr bool operator==(const Identifier&, const Identifier&) = default;
};
static_assert(sizeof(Identifier) == 16);

namespace identifier_text {
// Not constexpr: reaching it makes the identifier text a compile-time error.
void invalidIdentifierText();
constexpr uint32_t hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    invalidIdentifierText();
    return 0;
}
constexpr uint32_t hexRun(const char* text, int from, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 4) | hexDigit(text[from + i]);
    return value;
}
}  // namespace identifier_text

// The identifier of its text without braces, "AB9D9921-7F02-2F99-487F-080007160DC3"; checked
// at compile time.
consteval Identifier makeIdentifier(const char (&text)[37]) {
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        identifier_text::invalidIdentifierText();
    }
    Identifier id{identifier_text::hexRun(text, 0, 8),
                  static_cast<uint16_t>(identifier_text::hexRun(text, 9, 4)),
                  static_cast<uint16_t>(identifier_text::hexRun(text, 14, 4)),
                  {}};
    id.bytes[0] = static_cast<uint8_t>(identifier_text::hexRun(text, 19, 2));
    id.bytes[1] = static_cast<uint8_t>(identifier_text::hexRun(text, 21, 2));
    for (int i = 0; i < 6; ++i)
        id.bytes[2 + i] = static_cast<uint8_t>(identifier_text::hexRun(text, 24 + 2 * i, 2));
    return id;
}

constexpr Identifier kNoIdentifier{};

// The interface that every class row of a class table names.
inline constexpr Identifier kClassRowInterfaceId =
    makeIdentifier("00000001-0000-0000-C000-000000000046");

// Services of the host.
inline constexpr Identifier kHandleServicesId =
    makeIdentifier("AB9D9921-7F02-2F99-487F-080007160DC3");
inline constexpr Identifier kValueServicesId =
    makeIdentifier("AC96CF89-0045-5879-0000-0040105023FB");
inline constexpr Identifier kListServicesId =
    makeIdentifier("AC96CF98-0045-5C0B-0000-0040105023FB");
inline constexpr Identifier kPlayerServicesId =
    makeIdentifier("AC401B78-0000-FA7D-0000-0800072C6326");
// Three services the database Xtras hold from creation to destruction and never call.
inline constexpr Identifier kHeldServiceAId =
    makeIdentifier("3A698C20-39C3-101C-9A9F-0000C0DDAA4B");
inline constexpr Identifier kHeldServiceBId =
    makeIdentifier("ACC7E2B8-000A-B4D0-0000-080007160DC3");
inline constexpr Identifier kHeldServiceCId =
    makeIdentifier("AC96CFC0-0045-6597-0000-0040105023FB");

// Interfaces that the Xtras implement.
inline constexpr Identifier kScriptInterfaceId =
    makeIdentifier("AC401FB6-0001-F9B0-0000-0800072C6326");
inline constexpr Identifier kRegistrationInterfaceId =
    makeIdentifier("AC3E7803-0002-8FE5-0000-080007160DC3");

// --- Values --------------------------------------------------------------------------------
// A host memory handle: a 32-bit number that only the handle services turn into an address.
using HostHandle = uint32_t;
constexpr HostHandle kNoHandle = 0;

// A host symbol, made by stringToSymbol.
using HostSymbol = int32_t;

// The host's 8-byte value: a type and a payload. The types the Xtras read directly; all other
// values are made and read through the value services.
struct HostValue {
    int32_t type;
    int32_t payload;
};
static_assert(sizeof(HostValue) == 8);

constexpr int32_t kValueText = 1;     // payload: handle of a zero-terminated text
constexpr int32_t kValueInteger = 4;  // payload: the value
constexpr int32_t kValueMedia = 5;    // payload: handle of the bytes
constexpr int32_t kValueFloat = 9;    // payload: handle of an 8-byte double

// What callMethod receives for one Lingo call. The argument count includes `me`.
struct CallInfo {
    uint32_t hostWords[2];  // not read by the Xtras
    int32_t selector;       // the handler's place in the method table, `new` first
    HostValue result;
    int32_t argumentCount;
    HostValue* arguments;
};

// A member's media as the cast member services exchange it.
struct MediaRecord {
    HostSymbol label;   // "Composite": the member's whole media
    HostSymbol format;  // "moaHandle": the media as one host handle
    HostHandle data;
};
static_assert(sizeof(MediaRecord) == 12);

// One 40-byte row of the table that DllGetClassInfo answers.
struct ClassInfoRow {
    Identifier classId;
    uint32_t classVersion;
    Identifier interfaceId;
    uint32_t interfaceVersion;
};
static_assert(sizeof(ClassInfoRow) == 40);
static_assert(offsetof(ClassInfoRow, classVersion) == 16);
static_assert(offsetof(ClassInfoRow, interfaceId) == 20);
static_assert(offsetof(ClassInfoRow, interfaceVersion) == 36);

#if defined(__i386__)
static_assert(sizeof(CallInfo) == 28);
static_assert(offsetof(CallInfo, selector) == 8);
static_assert(offsetof(CallInfo, result) == 12);
static_assert(offsetof(CallInfo, argumentCount) == 20);
static_assert(offsetof(CallInfo, arguments) == 24);
#endif

}  // namespace host
