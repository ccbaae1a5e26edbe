// The one family of readers and writers for every stored number: 16- and 32-bit integers,
// floats, doubles, the raw 8 bytes of field type 8 and the 4-byte date. A non-zero swap flag
// reverses the bytes, which on this little-endian platform makes the stored form big-endian.
// Sources and destinations need no alignment: they are reached by byte copies.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tundril {

struct DateValue {
    uint8_t day = 0;
    uint8_t month = 0;
    int16_t year = 0;  // machine order in memory, big-endian when stored
};

// The swap flag's meaning rests on the machine order; both builds are x86.
static_assert(std::endian::native == std::endian::little);

// The swap flag of every number kept in a file's structures: stored big-endian.
constexpr int kStoredOrder = 1;

namespace byte_order_detail {
template <size_t N>
using Word = std::conditional_t<N == 2, uint16_t, std::conditional_t<N == 4, uint32_t, uint64_t>>;
template <typename W>
inline W reversed(W word) {
    if constexpr (sizeof(W) == 2) {
        return __builtin_bswap16(word);
    } else if constexpr (sizeof(W) == 4) {
        return __builtin_bswap32(word);
    } else {
        return __builtin_bswap64(word);
    }
}
template <typename T>
inline T get(const void* source, int swap) {
    Word<sizeof(T)> word;
    std::memcpy(&word, source, sizeof word);
    if (swap) word = reversed(word);
    T value;
    std::memcpy(&value, &word, sizeof(T));
    return value;
}
template <typename T>
inline int put(void* destination, T value, int swap) {
    Word<sizeof(T)> word;
    std::memcpy(&word, &value, sizeof word);
    if (swap) word = reversed(word);
    std::memcpy(destination, &word, sizeof word);
    return sizeof(T);
}
template <int N>
inline int copy(void* destination, const void* source, int swap) {
    Word<N> word;
    std::memcpy(&word, source, sizeof word);
    if (swap) word = reversed(word);
    std::memcpy(destination, &word, sizeof word);
    return N;
}
}  // namespace byte_order_detail

inline int16_t getShort(const void* s, int swap) { return byte_order_detail::get<int16_t>(s, swap); }
inline uint16_t getUShort(const void* s, int swap) { return byte_order_detail::get<uint16_t>(s, swap); }
inline int32_t getLong(const void* s, int swap) { return byte_order_detail::get<int32_t>(s, swap); }
inline uint32_t getULong(const void* s, int swap) { return byte_order_detail::get<uint32_t>(s, swap); }
inline float getFloat(const void* s, int swap) { return byte_order_detail::get<float>(s, swap); }
inline double getDouble(const void* s, int swap) { return byte_order_detail::get<double>(s, swap); }
inline uint64_t getRaw8(const void* s) { return byte_order_detail::get<uint64_t>(s, 0); }

inline int putShort(void* d, int16_t v, int swap) { return byte_order_detail::put(d, v, swap); }
inline int putUShort(void* d, uint16_t v, int swap) { return byte_order_detail::put(d, v, swap); }
inline int putLong(void* d, int32_t v, int swap) { return byte_order_detail::put(d, v, swap); }
inline int putULong(void* d, uint32_t v, int swap) { return byte_order_detail::put(d, v, swap); }
inline int putFloat(void* d, float v, int swap) { return byte_order_detail::put(d, v, swap); }
inline int putDouble(void* d, double v, int swap) { return byte_order_detail::put(d, v, swap); }
inline int putRaw8(void* d, uint64_t v) { return byte_order_detail::put(d, v, 0); }

inline int copyShort(void* d, const void* s, int swap) { return byte_order_detail::copy<2>(d, s, swap); }
inline int copyUShort(void* d, const void* s, int swap) { return byte_order_detail::copy<2>(d, s, swap); }
inline int copyLong(void* d, const void* s, int swap) { return byte_order_detail::copy<4>(d, s, swap); }
inline int copyULong(void* d, const void* s, int swap) { return byte_order_detail::copy<4>(d, s, swap); }
inline int copyFloat(void* d, const void* s, int swap) { return byte_order_detail::copy<4>(d, s, swap); }
inline int copyDouble(void* d, const void* s, int swap) { return byte_order_detail::copy<8>(d, s, swap); }
inline int copyRaw8(void* d, const void* s) { return byte_order_detail::copy<8>(d, s, 0); }

// The year is always stored big-endian; no flag is consulted for it.
inline int getDate(DateValue* destination, const void* source) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    destination->day = s[0];
    destination->month = s[1];
    destination->year = getShort(s + 2, 1);
    return 4;
}
inline int putDate(void* destination, const DateValue& source) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    d[0] = source.day;
    d[1] = source.month;
    putShort(d + 2, source.year, 1);
    return 4;
}

}  // namespace tundril
