-- Tonlet plays two sound files as one stream; the channel's output goes to a WAV file.
-- Run from a folder holding first.wav and second.wav (scripts/demo.sh makes them with sox):
--   hostsim sound_demo.ls
set s = new(xtra "Tonlet")
put getChannelCount()
put playRaw(s, ["first.wav", "second.wav"], "wav")
put getSndLength(s)
hostAdvance(500)
put getSndPosition(s)
put pauseRawSound(s)
put playRaw(s, [], "wav")
hostAdvance(5000)
put getPlayStatus(1)
hostChannelWav(1, "played.wav")
