// The work that every engine runs: N records of four fields (id, name, value, note) made from a
// fixed seed, and the records that each phase touches. A record's fields are a pure function of
// its position and version, so nothing but the id order and the phase lists is kept in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr int kNameMin = 8;
constexpr int kNameMax = 24;
constexpr int kNoteMin = 50;
constexpr int kNoteMax = 150;
constexpr double kValueRange = 1000.0;
constexpr double kValueLimit = 100.0;  // the unindexed selection: value < this
constexpr int kReopenReads = 1000;
constexpr int kPrefixCount = 20;

struct Record {
    int32_t id = 0;
    double value = 0;
    char name[kNameMax + 1] = {};
    char note[kNoteMax + 1] = {};
};

class Workload {
public:
    Workload(uint32_t n, uint64_t seed);

    uint32_t size() const { return n_; }
    uint64_t seed() const { return seed_; }
    // Version 0 is the record as added; version 1 has the name and value of the rewrite.
    void record(uint32_t position, uint32_t version, Record* out) const;
    int32_t id(uint32_t position) const { return ids_[position]; }

    const std::vector<uint32_t>& lookups() const { return lookups_; }
    const std::vector<uint32_t>& rewrites() const { return rewrites_; }
    const std::vector<uint32_t>& deletions() const { return deletions_; }
    const std::vector<uint32_t>& reopenReads() const { return reopenReads_; }
    const std::vector<std::string>& prefixes() const { return prefixes_; }

private:
    uint32_t n_;
    uint64_t seed_;
    std::vector<int32_t> ids_;  // by position, which is also the order of the adds
    std::vector<uint32_t> lookups_;
    std::vector<uint32_t> rewrites_;
    std::vector<uint32_t> deletions_;
    std::vector<uint32_t> reopenReads_;
    std::vector<std::string> prefixes_;
};

// Order-free digest of a record's four values, summed over what a phase reads.
uint64_t recordDigest(int32_t id, const char* name, double value, const char* note);
inline uint64_t recordDigest(const Record& r) {
    return recordDigest(r.id, r.name, r.value, r.note);
}

// Order-dependent digest: folds one more value into a running digest.
inline uint64_t chainDigest(uint64_t running, uint64_t value) {
    return (running ^ value) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
}

// ASCII comparison without case, the order both engines give the name index on these names.
int compareNoCase(const char* a, const char* b);

}  // namespace bench
