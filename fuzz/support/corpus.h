// The seed corpus: for each fuzz target, inputs made by the real codecs (and, for whole
// files, by the real record operations), so that mutation starts from what the system writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace fuzz {

struct Seed {
    std::string name;
    Bytes bytes;
};

struct CorpusMaker {
    const char* target;  // the fuzz target's name without "_fuzzer"
    std::vector<Seed> (*make)();
};

const std::vector<CorpusMaker>& corpusMakers();

std::vector<Seed> keyCodecSeeds();
std::vector<Seed> recordImageSeeds();
std::vector<Seed> recordFileSeeds();
std::vector<Seed> databaseOpenSeeds();
std::vector<Seed> tableObjectSeeds();
std::vector<Seed> importSeeds();

bool writeFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace fuzz
