// Moving a raw sound to a time: the chain's base moves to the time's byte, the format record's
// sizes follow it, and the markers after it are handed on relative to it.
#include "chained_stream.h"
#include "sound_script.h"

namespace tonlet {

HostStatus seekRawStream(ChainedStream* chain, int32_t t) {
    SoundInfo* info = chain->soundInfo;
    if (t < 0) t = 0;
    const double kMillisecond = static_cast<double>(0.001f);
    double wanted = double(t) * kMillisecond * double(int32_t(info->sampleRate)) *
                    double(info->frameFactorB) * double(info->frameFactorA);
    uint64_t total = 0;
    chainTotalLength(chain, chain->subStreamCount, &total);
    if (!(wanted >= 0)) wanted = 0;
    if (wanted > double(total)) return kBeyondEnd;
    uint32_t bytes = static_cast<uint32_t>(wanted);
    // The player reads whole frames: a seek lands on the start of one.
    if (info->blockAlign != 0) bytes -= bytes % info->blockAlign;

    const uint32_t oldBase = chain->base;
    if (HostStatus status = setChainBase(chain, bytes)) return status;
    const bool forward = bytes >= oldBase;
    const uint32_t d = forward ? bytes - oldBase : oldBase - bytes;
    const uint32_t blocks = info->blockAlign != 0 ? d / info->blockAlign : 0;
    if (forward) {
        info->byteSize -= d;
        info->byteSize2 -= d;
        info->blockCount -= blocks;
        info->blockCount2 -= blocks;
    } else {
        info->byteSize += d;
        info->byteSize2 += d;
        info->blockCount += blocks;
        info->blockCount2 += blocks;
    }

    int32_t copied = 0;
    int32_t first = 0;
    while (first < chain->cueCount && chain->cues[first].time < uint32_t(t)) ++first;
    for (int32_t i = first; i < chain->cueCount; ++i) {
        chain->relativeCues[copied] = chain->cues[i];
        chain->relativeCues[copied].time -= uint32_t(t);
        ++copied;
    }
    chain->relativeCues[copied] = CueRecord{};
    chain->relativeCueCount = copied;
    return kHostOk;
}

}  // namespace tonlet
