/*
 * Builds a reproducible benchmark load from a record count and a seed. The constructor draws the
 * ids and then the phase lists from one generator, so adding, dropping or moving a draw changes
 * everything drawn after it. Record contents are made afresh on each call from generators seeded
 * by seed, position and stream, so records can be asked for in any order and repeatedly.
 */
#include "workload.h"

#include <cstring>

namespace bench {

namespace {

// SplitMix64: small, fast and the same on every platform, unlike the standard distributions.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// The position fills bits 20 to 51 and the stream starts at bit 56, so the two do not overlap for
// streams below 256.
uint64_t streamSeed(uint64_t seed, uint32_t position, uint32_t stream) {
    Random r(seed ^ (static_cast<uint64_t>(position) << 20) ^
             (static_cast<uint64_t>(stream) << 56));
    return r.next();
}

void shuffle(std::vector<uint32_t>* v, Random* r) {
    for (size_t i = v->size(); i > 1; --i)
        std::swap((*v)[i - 1], (*v)[r->below(static_cast<uint32_t>(i))]);
}

std::vector<uint32_t> positions(uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

Workload::Workload(uint32_t n, uint64_t seed) : n_(n), seed_(seed) {
    Random r(seed);
    // Distinct ids in random order: the adds reach the id index in random key order.
    std::vector<uint32_t> order = positions(n);
    shuffle(&order, &r);
    ids_.resize(n);
    // Ids are odd: n = 3 gives 1, 3 and 5 in some order. The largest is 2n - 1, which fits an
    // int32_t up to n = 2^30.
    for (uint32_t i = 0; i < n; ++i) ids_[i] = static_cast<int32_t>(order[i] * 2 + 1);

    for (uint32_t i = 0; i < n / 10; ++i) lookups_.push_back(r.below(n));

    std::vector<uint32_t> picks = positions(n);
    shuffle(&picks, &r);
    rewrites_.assign(picks.begin(), picks.begin() + n / 10);

    // Shuffled again, so a rewritten position may also be deleted. With n = 5, two positions are
    // deleted and three kept.
    shuffle(&picks, &r);
    deletions_.assign(picks.begin(), picks.begin() + n / 2);
    const std::vector<uint32_t> kept(picks.begin() + n / 2, picks.end());
    // Only n = 0 leaves kept empty, and below(0) would then divide by zero.
    for (int i = 0; i < kReopenReads && !kept.empty(); ++i)
        reopenReads_.push_back(kept[r.below(static_cast<uint32_t>(kept.size()))]);

    for (int i = 0; i < kPrefixCount; ++i) {
        std::string p;
        // Separate statements fix which draw gives which letter; within one expression the order
        // would be unspecified.
        p += kLetters[r.below(26)];
        p += kLetters[r.below(26)];
        prefixes_.push_back(p);
    }
}

void Workload::record(uint32_t position, uint32_t version, Record* out) const {
    out->id = ids_[position];
    // Stream 0 belongs to the note, so another version changes name and value but keeps the note.
    Random names(streamSeed(seed_, position, 1 + version));
    const int nameLength = kNameMin + static_cast<int>(names.below(kNameMax - kNameMin + 1));
    for (int i = 0; i < nameLength; ++i) out->name[i] = kLetters[names.below(52)];
    out->name[nameLength] = 0;
    out->value = names.unit() * kValueRange;

    Random notes(streamSeed(seed_, position, 0));
    const int noteLength = kNoteMin + static_cast<int>(notes.below(kNoteMax - kNoteMin + 1));
    for (int i = 0; i < noteLength; ++i) {
        const uint32_t c = notes.below(60);
        out->note[i] = c < 52 ? kLetters[c] : ' ';
    }
    out->note[noteLength] = 0;
}

uint64_t recordDigest(int32_t id, const char* name, double value, const char* note) {
    uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&h](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    };
    mix(&id, sizeof id);
    mix(name, std::strlen(name) + 1);
    mix(&value, sizeof value);
    mix(note, std::strlen(note) + 1);
    return h;
}

// The shorter of two texts with a common start sorts first, as its terminator is the smaller byte:
// "Ab" against "abC" gives 0 - 99 = -99.
int compareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y || x == 0) return x - y;
    }
}

}  // namespace bench
