/*
 * Encodes a catalogue as one growing run of bytes: the constructor lays down the mode byte and the
 * opening password, then each public call appends one whole record, so the order of calls is the
 * order of records.
 */
#include "database_catalogue.h"

namespace fuzz {

CatalogueWriter::CatalogueWriter(bool readOnly, const std::string& password) {
    bytes.push_back(readOnly ? 1 : 0);
    text(password);
}

// Takes at most 255 bytes of text, since the length must fit the single byte in front.
void CatalogueWriter::text(const std::string& t) {
    bytes.push_back(static_cast<uint8_t>(t.size()));
    bytes.insert(bytes.end(), t.begin(), t.end());
}

void CatalogueWriter::number(uint32_t value, int n) {
    // Low byte first: 256 in 4 bytes becomes 0, 1, 0, 0. With 32 bits to shift, n must not exceed
    // 4.
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void CatalogueWriter::field(const std::string& table, const std::string& name, uint8_t type,
                            int32_t size, int16_t number_, uint8_t flag) {
    bytes.push_back(0);
    bytes.push_back(flag);
    text(table);
    text(name);
    bytes.push_back(type);
    number(static_cast<uint32_t>(size), 4);
    number(static_cast<uint16_t>(number_), 2);
}

void CatalogueWriter::segment(int16_t indexNumber, int16_t indexInTable, const std::string& table,
                              const std::string& index, char keyType, const std::string& name,
                              uint8_t order, int16_t number_, uint8_t flag) {
    bytes.push_back(1);
    bytes.push_back(flag);
    number(static_cast<uint16_t>(indexNumber), 2);
    number(static_cast<uint16_t>(indexInTable), 2);
    text(table);
    text(index);
    bytes.push_back(static_cast<uint8_t>(keyType));
    text(name);
    bytes.push_back(order);
    number(static_cast<uint16_t>(number_), 2);
}

void CatalogueWriter::password(const std::string& keyName, bool hashed, const std::string& t,
                               uint8_t flag) {
    bytes.push_back(2);
    bytes.push_back(flag);
    text(keyName);
    // The sense is inverted: an even kind byte asks for hashing, so hashed writes 0.
    bytes.push_back(hashed ? 0 : 1);
    text(t);
}

}  // namespace fuzz
