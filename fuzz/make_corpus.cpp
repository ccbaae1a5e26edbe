// Writes the seed corpus of every fuzz target from the real codecs:
//   make_fuzz_corpus DIR   fills DIR/<target>/ with small files named after what they hold.
#include <cstdio>
#include <filesystem>
#include <string>

#include "corpus.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    fuzz::silenceMessageBoxes();
    const std::filesystem::path root = argv[1];
    int written = 0;
    for (const fuzz::CorpusMaker& maker : fuzz::corpusMakers()) {
        const std::filesystem::path dir = root / maker.target;
        std::filesystem::create_directories(dir);
        for (const fuzz::Seed& seed : maker.make()) {
            if (!fuzz::writeFile(dir / seed.name, seed.bytes)) {
                std::fprintf(stderr, "cannot write %s\n", (dir / seed.name).c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d seeds written under %s\n", written, root.c_str());
    return 0;
}
