// The handlers of the Lingo sound object and its global handlers, each taking the instance and
// the call; callMethod (sound_script.cpp) runs them by selector.
#pragma once

#include "sound_records.h"

namespace tonlet {

using SoundHandler = HostStatus (*)(SoundScript* script, CallInfo* call);

HostStatus soundNew(SoundScript* script, CallInfo* call);
HostStatus playRegular(SoundScript* script, CallInfo* call);
HostStatus playRaw(SoundScript* script, CallInfo* call);
HostStatus pauseRawSound(SoundScript* script, CallInfo* call);
HostStatus stopSound(SoundScript* script, CallInfo* call);
HostStatus getSndLength(SoundScript* script, CallInfo* call);
HostStatus getSndPosition(SoundScript* script, CallInfo* call);
HostStatus setSoundTime(SoundScript* script, CallInfo* call);
HostStatus stopSoundInChan(SoundScript* script, CallInfo* call);
HostStatus getChannelCount(SoundScript* script, CallInfo* call);
HostStatus getPlayStatus(SoundScript* script, CallInfo* call);
HostStatus getFreeChannel(SoundScript* script, CallInfo* call);

// Stops what the object plays: the flags are cleared, the channel stopped (its time in *time)
// and the chain released. 0 when nothing plays.
HostStatus stopCurrentSound(SoundScript* script, int32_t* time);

// Moves the chain's start to t milliseconds and builds the cue list that the player gets
// from there.
HostStatus seekRawStream(ChainedStream* chain, int32_t t);

// An integer result into the call; a failure to make it is the call's answer.
HostStatus setIntegerResult(SoundScript* script, CallInfo* call, int32_t value);

}  // namespace tonlet
