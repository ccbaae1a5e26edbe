// The host's SoundServices and ChannelValueServices over the sound host's channels, and the
// call-script built-ins that run the clock and look at what a channel played.
#include <cstdio>
#include <cstring>

#include "sound_host.h"

namespace hostsim {
namespace {

// Each operation gets back the service pointer that the host handed out, and soundOf turns it into
// the SoundHost whose channels it works on. Playing ends in SoundHost::play, either with samples
// parsed from a whole file or with a raw stream that the caller describes. Channel numbers start
// at 1, and 0 stands for no channel. The script built-ins reach the same channels through a shared
// pointer, so time advanced by a script shows in what the services report afterwards.
SoundHost& soundOf(void* self) {
    return *static_cast<SoundObject*>(self)->sound;
}

HostStatus HOST_CALL countChannels(SoundServices* self, int32_t* count) {
    *count = static_cast<int32_t>(soundOf(self).channels.size());
    return kHostOk;
}

// The answer travels in the status: 1 for playing, 0 for not. A channel number that does not exist
// counts as not playing.
HostStatus HOST_CALL isChannelPlaying(SoundServices* self, int32_t channel) {
    Channel* c = soundOf(self).channel(channel);
    return c != nullptr && c->playing ? 1 : 0;
}

HostStatus HOST_CALL findFreeChannel(SoundServices* self, int32_t* channel) {
    SoundHost& sound = soundOf(self);
    *channel = 0;
    // The switch makes the search come out as if all channels were busy: the call succeeds and the
    // channel stays 0.
    if (sound.host.shouldFail(kNoFreeChannelSwitch)) return kHostOk;
    // The lowest free channel wins. With channels 1 and 2 playing, i stops at 2 and the answer is
    // 3.
    for (size_t i = 0; i < sound.channels.size(); ++i) {
        if (!sound.channels[i].playing) {
            *channel = static_cast<int32_t>(i + 1);
            break;
        }
    }
    return kHostOk;
}

// A sound file through its stream: the host reads and parses it, and plays its samples.
HostStatus HOST_CALL playSound(SoundServices* self, int32_t channel, SoundStream* stream,
                               const char* formatName, int32_t, int32_t) {
    SoundHost& sound = soundOf(self);
    if (stream == nullptr || formatName == nullptr) return kHostBadValue;
    // A name that is neither WAV nor AIFF becomes format 0 and is left to parseSoundFile.
    int16_t format = std::string_view(formatName) == kFormatNameWave   ? kFormatCodeWave
                     : std::string_view(formatName) == kFormatNameAiff ? kFormatCodeAiff
                                                                       : 0;
    // Held by a shared pointer because the sample stream made below is a window on these same
    // bytes and may be needed after this call returns.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    SoundFile file;
    if (!readWholeStream(stream, bytes.get()) || !parseSoundFile(format, *bytes, &file))
        return kHostBadValue;
    ByteStream* samples =
        sound.makeStream(bytes, file.dataOffset, file.dataOffset + file.dataLength);
    // No cues are passed, so markers found in the file do not reach the channel this way.
    HostStatus status = sound.play(channel, reinterpret_cast<SoundStream*>(samples), file.format,
                                   file.dataLength, nullptr, 0);
    // Gives back the reference that came from makeStream; this function keeps no hold on the
    // stream.
    releaseReference(samples);
    return status;
}

// Nothing is parsed here: the format and length come from info, and the caller's cues go to the
// channel with the samples.
HostStatus HOST_CALL playRawSound(SoundServices* self, int32_t channel, SoundStream* stream,
                                  SoundInfo* info, const CueRecord* cues, int32_t cueCount, int32_t,
                                  int32_t) {
    if (info == nullptr) return kHostBadValue;
    return soundOf(self).play(channel, stream, formatOfInfo(*info), info->byteSize, cues, cueCount);
}

// The time is taken before the stop, so it tells how far the channel had played whatever stop then
// changes. An unknown channel gives time 0 and kHostBadValue.
HostStatus HOST_CALL stopChannel(SoundServices* self, int32_t channel, int32_t* time) {
    SoundHost& sound = soundOf(self);
    *time = 0;
    Channel* c = sound.channel(channel);
    if (c == nullptr) return kHostBadValue;
    *time = sound.timeOf(*c);
    sound.stop(*c);
    return kHostOk;
}

// Only integer values are accepted, and they must fit 16 bits. Whether the channel exists is not
// checked here; stopChannel, for one, looks that up itself.
HostStatus HOST_CALL valueToChannel(ChannelValueServices* self, const HostValue* value,
                                    int16_t* channel) {
    *channel = 0;
    if (value == nullptr || value->type != kValueInteger) return kHostBadValue;
    *channel = static_cast<int16_t>(value->payload);
    return kHostOk;
}

// The entries are matched by position, so their order must follow the structure's declaration.
constexpr SoundServicesOperations kSoundServicesOperations{
    kHostObjectUnknown, countChannels, isChannelPlaying, findFreeChannel,
    playSound,          playRawSound,  stopChannel};

// The six null slots are operations this host does not provide.
constexpr ChannelValueServicesOperations kChannelValueOperations{
    kHostObjectUnknown, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, valueToChannel};

BuiltinResult failed(HostStatus status) {
    return BuiltinResult{status, kVoid};
}

}  // namespace

// Both services are members of the SoundHost, so a request hands out the same object again with
// one more reference, which belongs to the caller. The lambdas hold only a plain reference to the
// SoundHost, which therefore has to outlive them.
void addChannelServices(SoundHost& sound) {
    sound.soundServices.object.operations = &kSoundServicesOperations;
    sound.channelValueServices.object.operations = &kChannelValueOperations;
    sound.host.addService(kSoundServicesId, "SoundServices", [&sound](void** out) {
        ++sound.soundServices.object.references;
        *out = &sound.soundServices;
        return kHostOk;
    });
    sound.host.addService(kChannelValueServicesId, "ChannelValueServices", [&sound](void** out) {
        ++sound.channelValueServices.object.references;
        *out = &sound.channelValueServices;
        return kHostOk;
    });
}

// Each built-in keeps a copy of owner, so the SoundHost lives at least as long as any of them is
// registered.
void addSoundBuiltins(SoundHost& sound, std::shared_ptr<SoundHost> owner) {
    Host& host = sound.host;
    // hostAdvance(ms): every playing channel plays on for that long.
    host.addBuiltin("hostAdvance", [owner](std::span<const HostValue> args) {
        // A wrong number of arguments and a value that is no integer both end as an empty
        // optional, so one test below covers them.
        std::optional<int32_t> ms =
            args.size() == 1 ? owner->host.integerOf(args[0]) : std::nullopt;
        if (!ms || *ms < 0) return failed(kHostBadValue);
        owner->advance(*ms);
        return BuiltinResult{kHostOk, kVoid};
    });
    // hostChannelWav(channel, path): what the channel played, as a WAV file.
    host.addBuiltin("hostChannelWav", [owner](std::span<const HostValue> args) {
        if (args.size() != 2) return failed(kHostBadValue);
        std::optional<int32_t> number = owner->host.integerOf(args[0]);
        std::optional<std::string> path = owner->host.textOf(args[1]);
        Channel* c = number ? owner->channel(*number) : nullptr;
        if (c == nullptr || !path) return failed(kHostBadValue);
        std::vector<uint8_t> file = writeWav(c->outputFormat, c->output);
        std::FILE* f = std::fopen(path->c_str(), "wb");
        // Bad arguments give kHostBadValue, while trouble with the file itself gives kHostFailed.
        if (f == nullptr) return failed(kHostFailed);
        bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
        // fclose stands first so that the file is closed even after a short write. Its own result
        // counts too, because buffered bytes may only reach the disk then.
        if (std::fclose(f) != 0 || !written) return failed(kHostFailed);
        return BuiltinResult{kHostOk, kVoid};
    });
    // hostChannelCues(channel): the markers the channel was last handed, one line each.
    host.addBuiltin("hostChannelCues", [owner](std::span<const HostValue> args) {
        std::optional<int32_t> number =
            args.size() == 1 ? owner->host.integerOf(args[0]) : std::nullopt;
        Channel* c = number ? owner->channel(*number) : nullptr;
        if (c == nullptr) return failed(kHostBadValue);
        owner->host.writeMessage("-- cues: " + std::to_string(c->cues.size()));
        for (const CueRecord& cue : c->cues) {
            // A label that fills its whole array may have no closing zero, so the length is
            // bounded by the array's size.
            std::string label(cue.label, strnlen(cue.label, sizeof cue.label));
            owner->host.writeMessage("-- " + std::to_string(cue.time) + " \"" + label + "\"");
        }
        return BuiltinResult{kHostOk, kVoid};
    });
    // hostChannelTime(channel): the milliseconds the channel has played.
    host.addBuiltin("hostChannelTime", [owner](std::span<const HostValue> args) {
        std::optional<int32_t> number =
            args.size() == 1 ? owner->host.integerOf(args[0]) : std::nullopt;
        Channel* c = number ? owner->channel(*number) : nullptr;
        if (c == nullptr) return failed(kHostBadValue);
        return BuiltinResult{kHostOk, owner->host.makeInteger(owner->timeOf(*c))};
    });
}

}  // namespace hostsim
