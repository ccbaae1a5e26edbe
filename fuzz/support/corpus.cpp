/*
 * Ties each fuzz target's name to the function that makes its seeds, in one table built on first
 * use, and writes a seed's bytes to disk.
 */
#include "corpus.h"

#include <fstream>

namespace fuzz {

const std::vector<CorpusMaker>& corpusMakers() {
    static const std::vector<CorpusMaker> makers = {
        {"key_codec", &keyCodecSeeds},
        {"record_image", &recordImageSeeds},
        {"record_file", &recordFileSeeds},
        {"database_open", &databaseOpenSeeds},
        {"table_object", &tableObjectSeeds},
        {"import", &importSeeds},
    };
    return makers;
}

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its fail state, so that too answers false.
    return static_cast<bool>(out);
}

}  // namespace fuzz
