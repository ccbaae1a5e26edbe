// The input of the database open target: a database file described record by record, so that
// mutation works on catalogue values rather than on the record manager's bytes (the record
// file target covers those). The seed maker encodes real catalogues in the same form.
//
// Input: mode byte (bit 0 read-only), the password to open with (length byte and bytes), then
// records to the end, each a kind byte (0 field, 1 segment, 2 password, by its value mod 3),
// the record flag to write it with, and its values: texts as a length byte and bytes, numbers
// little-endian. A password record holds a kind byte (even: the hash of the text that follows,
// with a fixed salt and a few iterations; odd: the text itself, a damaged stored form), then
// that text. Missing bytes read as zero.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace fuzz {

struct CatalogueWriter {
    Bytes bytes;

    CatalogueWriter(bool readOnly, const std::string& password);
    void field(const std::string& table, const std::string& field, uint8_t type, int32_t size,
               int16_t number, uint8_t flag = 1);
    void segment(int16_t indexNumber, int16_t indexInTable, const std::string& table,
                 const std::string& index, char keyType, const std::string& field, uint8_t order,
                 int16_t number, uint8_t flag = 1);
    void password(const std::string& keyName, bool hashed, const std::string& text,
                  uint8_t flag = 1);

private:
    void text(const std::string& t);
    void number(uint32_t value, int bytes);
};

}  // namespace fuzz
