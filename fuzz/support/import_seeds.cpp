// Seeds of the import target: the two marks, then a small delimited file of the kind the
// import reads, good lines and the bad ones it refuses.
#include <string>

#include "corpus.h"

namespace fuzz {

namespace {

Seed textSeed(const char* name, char fieldMark, char recordMark, const std::string& file) {
    Seed seed{name, {static_cast<uint8_t>(fieldMark), static_cast<uint8_t>(recordMark)}};
    seed.bytes.insert(seed.bytes.end(), file.begin(), file.end());
    return seed;
}

}  // namespace

std::vector<Seed> importSeeds() {
    return {
        textSeed("every_type_cr", ',', '\r',
                 "Name,Age,Score,Born,Note\rAnn,30,2.5,12/25/1995,first\rBob,41,-1e3,2/29/2000,"
                 "\rCid,-2147483649,x,1/1/1,note\r"),
        textSeed("tabs_crlf", '\t', '\r', "age\tname\r\n1\ta\r\n2\tb\r\n3\tc\r\n"),
        textSeed("semicolon_records", ',', ';', "Name,Age;a,5;b,6;c,7"),
        textSeed("bad_date_line", ',', '\r', "Age,Born\r1,1/2/2003\r2,31/12/2003\r3,1/1/2004\r"),
        textSeed("duplicate_age", ',', '\r', "Age\r5\r6\r5\r7\r"),
        textSeed("kept_age_again", ',', '\r', "Age,Name\r1234567,again\r"),
        textSeed("byte_field", ',', '\r', "Flag\r1\r"),
        textSeed("more_values", ',', '\r', "Age\r1\r2,3\r"),
        textSeed("unknown_name", ',', '\r', "Height\r1\r"),
        textSeed("ends_after_field_mark", ',', '\r', "Age,Name\r8,x\r9,"),
        textSeed("line_feeds_only", ',', '\r', "Age\n1\n2\n"),
        textSeed("long_note", ',', '\r', "Age,Note\r1," + std::string(400, 'n') + "\r"),
        textSeed("many_columns", ',', '\r', std::string("Age") + std::string(120, ',') + "\r"),
    };
}

}  // namespace fuzz
