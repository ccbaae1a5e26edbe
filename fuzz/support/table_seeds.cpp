// Seeds of the table object target: sessions of calls written in the target's input form
// (mode and table bytes, then per call a selector byte, an argument count and the arguments,
// each a kind byte and its bytes; 0xFF arms a failure switch of the host).
#include <cstring>

#include "corpus.h"

namespace fuzz {

namespace {

// Selectors of the method table.
enum : uint8_t {
    // The position in this list is the byte written to the seed: kNew is 0, kGoFirst 5 and
    // kMethodBeyond 28, one past kCustom. Inserting a name in the middle changes the meaning of
    // every later selector in the seeds.
    kNew, kForget, kGetv, kSetv, kImportFile, kGoFirst, kGoLast, kGoNext, kGoPrevious, kGo,
    kGetPosition, kSetIndex, kSetCriteria, kOrderBy, kSelect, kSelectCount, kGetField,
    kGetFieldType, kSetField, kGetMedia, kSetMedia, kAddRecord, kEditRecord, kUpdateRecord,
    kDeleteRecord, kStatus, kError, kCustom, kMethodBeyond,
};

// Nothing separates arguments in the stream, so the payload must have the size its kind implies or
// carry its own length.
struct Arg {
    uint8_t kind;
    Bytes bytes;
};

// The bytes are in the machine's own order: integer(2) is 2, 0, 0, 0 on a little-endian one.
Arg integer(int32_t n) {
    Bytes b(4);
    std::memcpy(b.data(), &n, 4);
    return {0, b};
}
Arg real(double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return {2, b};
}
// The length is a single byte, so the text may have at most 255 characters. text("Age") is written
// as 3, 3, 'A', 'g', 'e', the first 3 being the kind.
Arg text(const char* t) {
    Bytes b{static_cast<uint8_t>(std::strlen(t))};
    b.insert(b.end(), t, t + std::strlen(t));
    return {3, b};
}
// The length byte is one less than the characters that follow: "#Kind" gives 4 and then five
// characters. The string must not be empty, or the length would wrap to 255.
Arg symbol(const char* t) {
    Bytes b{static_cast<uint8_t>(std::strlen(t) - 1)};
    b.insert(b.end(), t, t + std::strlen(t));
    return {4, b};
}
Arg list() { return {5, {2, 1, 2}}; }
Arg earlier(uint8_t i) { return {6, {i}}; }
Arg none() { return {7, {}}; }

class Session {
public:
    Session(bool readOnly, uint8_t table) : bytes_{static_cast<uint8_t>(readOnly), table} {}
    // Appends in call order and returns the session, so a chain reads like the run it encodes.
    // call(kGo, {integer(2)}) adds 9, 1, 0 and the four bytes of the number.
    Session& call(uint8_t selector, std::initializer_list<Arg> args = {}) {
        bytes_.push_back(selector);
        bytes_.push_back(static_cast<uint8_t>(args.size()));
        for (const Arg& a : args) {
            bytes_.push_back(a.kind);
            bytes_.insert(bytes_.end(), a.bytes.begin(), a.bytes.end());
        }
        return *this;
    }
    // 0xFF stands where a selector would, which works because the selectors end at 28.
    Session& fail(uint8_t which, uint8_t after) {
        bytes_.insert(bytes_.end(), {0xFF, which, after});
        return *this;
    }
    // Returns a copy, since the seeds below take it from a temporary Session that is gone after
    // the statement.
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

}  // namespace

std::vector<Seed> tableObjectSeeds() {
    std::vector<Seed> seeds;
    // On a table of three records, the third kGoNext steps past the last one, and kGoPrevious is
    // then called from there.
    seeds.push_back({"moves", Session(false, 0)
                                  .call(kGoFirst).call(kGoNext).call(kGoNext).call(kGoNext)
                                  .call(kGoPrevious).call(kGoLast).call(kGo, {integer(2)})
                                  .call(kGetPosition).call(kSelectCount).call(kStatus)
                                  .call(kError, {integer(-1228)})
                                  .bytes()});
    seeds.push_back({"fields", Session(false, 0)
                                   .call(kGetField, {text("Name")}).call(kGetField, {text("Age")})
                                   .call(kGetField, {text("Score")})
                                   .call(kGetField, {text("Born"), text("Long")})
                                   .call(kGetField, {text("Photo")})
                                   .call(kGetFieldType, {text("Born")})
                                   .bytes()});
    // Values come in types other than the field's own: a double for the integer Age, text for the
    // double Score and the date Born, an integer for the text Name. The date exists because 1996
    // is a leap year. Each group of kSetField calls sits between kAddRecord or kEditRecord and
    // kUpdateRecord.
    seeds.push_back({"add_and_update", Session(false, 0)
                                           .call(kAddRecord)
                                           .call(kSetField, {text("Name"), text("Dave")})
                                           .call(kSetField, {text("Age"), real(-2.5)})
                                           .call(kSetField, {text("Score"), text("3.25")})
                                           .call(kSetField, {text("Born"), text("2/29/1996")})
                                           .call(kUpdateRecord)
                                           .call(kEditRecord)
                                           .call(kSetField, {text("Name"), integer(7)})
                                           .call(kUpdateRecord).call(kDeleteRecord)
                                           .bytes()});
    // Of the people in kPeople only bob meets both conditions: Alice is 30 but sorts before "b",
    // and Carol is 41. A second kSelect follows the change of index.
    seeds.push_back({"criteria", Session(false, 0)
                                     .call(kSetCriteria, {text("Age"), text("="), text("30")})
                                     .call(kSetCriteria, {text("and"), text("Name"), text(">="),
                                                          text("b")})
                                     .call(kOrderBy, {text("Name"), text("d")})
                                     .call(kSelect).call(kSelectCount).call(kGoNext)
                                     .call(kSetIndex, {text("byName")}).call(kSelect)
                                     .bytes()});
    seeds.push_back({"media", Session(false, 0)
                                  .call(kEditRecord)
                                  .call(kSetMedia, {text("Photo"), integer(1), integer(1)})
                                  .call(kGetMedia, {text("Photo"), text("Second"), integer(5)})
                                  .call(kGetField, {text("Photo")})
                                  .call(kSetField, {text("Photo"), earlier(3)})
                                  .call(kUpdateRecord)
                                  .bytes()});
    // Table byte 1 goes with the fields of Pets, Kind and Legs. The session mixes a symbol as
    // field name, a missing value and a selector past the method list.
    seeds.push_back({"odd_arguments", Session(false, 1)
                                          .call(kSetv, {list()}).call(kGetv)
                                          .call(kSetv, {earlier(0)})
                                          .call(kGetField, {symbol("#Kind")})
                                          .call(kSetField, {text("Legs"), none()})
                                          .call(kMethodBeyond)
                                          .call(kCustom, {real(1.5), none()})
                                          .bytes()});
    // The add sequence runs with the read-only byte set. Later calls come after kForget, including
    // a second kForget, before kNew names another table.
    seeds.push_back({"read_only_forget", Session(true, 0)
                                             .call(kAddRecord)
                                             .call(kSetField, {text("Name"), text("x")})
                                             .call(kUpdateRecord).call(kForget).call(kGoFirst)
                                             .call(kForget).call(kNew, {integer(0), text("Pets")})
                                             .bytes()});
    // Each switch is written just ahead of a call, because the stream is read in order.
    seeds.push_back({"host_failures", Session(false, 0)
                                          .fail(0, 1).call(kGetField, {text("Photo")})
                                          .fail(1, 2).call(kGetField, {text("Name")})
                                          .fail(2, 1).call(kGoNext)
                                          .bytes()});
    // Table byte 2 lies outside the 0 and 1 that the other sessions use.
    seeds.push_back({"no_table", Session(false, 2).call(kGoFirst).call(kStatus).bytes()});
    return seeds;
}

}  // namespace fuzz
