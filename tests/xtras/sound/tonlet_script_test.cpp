// Tonlet loaded by the simulated host and driven by call scripts, on sound files made by sox
// (make_sounds.sh): what a channel renders is compared with the files' own samples.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host.h"
#include "sound/sound_file.h"

namespace hostsim {
namespace {

const std::string kSounds = QUOR_TEST_SOUNDS_FOLDER;

// A file that cannot be opened gives an empty vector and no error, which is why rawOf checks for
// that itself.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The samples of a file as sox wrote them in WAV's encoding.
std::vector<uint8_t> rawOf(const std::string& name) {
    std::vector<uint8_t> raw = fileBytes(kSounds + "/" + name + ".raw");
    EXPECT_FALSE(raw.empty()) << name;
    return raw;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class TonletScript : public ::testing::Test {
protected:
    // Runs a script in a new host that loaded the Xtras; "$S" stands for the sounds' folder.
    std::string run(std::string script) {
        // The search starts again from the front after each replacement, so the loop ends only as
        // long as the folder's path does not itself contain "$S".
        for (size_t at; (at = script.find("$S")) != std::string::npos;)
            script.replace(at, 2, kSounds);
        // Declared before the host, whose callback writes to it by reference, and so destroyed
        // after it.
        std::string window;
        Host host([&window](std::string_view text) { window += text; });
        std::string error;
        EXPECT_TRUE(host.loadXtras(QUOR_XTRAS_FOLDER, &error)) << error;
        EXPECT_EQ(host.runScript(script, &error), 0) << error;
        return window;
    }

    // The samples of a WAV file the script wrote.
    std::vector<uint8_t> rendered(const std::string& path) {
        std::vector<uint8_t> bytes = fileBytes(path);
        SoundFile file;
        EXPECT_EQ(parseWav(bytes, &file), SoundFileStatus::kOk) << path;
        return std::vector<uint8_t>(bytes.begin() + file.dataOffset,
                                    bytes.begin() + file.dataOffset + file.dataLength);
    }

    // The name is used as it stands, extension included: "m8k8.wav" gives out_m8k8.wav.wav. The
    // prefix keeps the results apart from the source sounds in the same folder.
    std::string out(const char* name) { return kSounds + "/out_" + name + ".wav"; }
};

TEST_F(TonletScript, PlayRawOfAListRendersTheConcatenationOfItsFiles) {
    struct Case {
        const char *first, *second, *format;
    };
    // The AIFF pairs are compared with samples in WAV's encoding as well, so these rows also test
    // that byte order and sign are converted, not just that the files are joined.
    const Case cases[] = {{"m8k8.wav", "m8k8b.wav", "wav"},
                          {"s22k16.wav", "s22k16b.wav", "wav"},
                          {"m11k16.aiff", "m11k16b.aiff", "aif"},
                          {"s44k8.aiff", "s44k8b.aiff", "aif"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        std::string path = out(c.first);
        std::string window =
            run("set s = new(xtra \"Tonlet\")\n"
                "put playRaw(s, [\"$S/" +
                std::string(c.first) + "\", \"$S/" + c.second + "\"], \"" + c.format +
                "\")\n"
                "hostAdvance(5000)\n"
                "put getPlayStatus(1)\n"
                "hostChannelWav(1, \"" +
                path + "\")\n");
        // The first line is the channel that playRaw returned. The 0 says that the channel is no
        // longer playing after 5000 ms, so the rendered file holds both sounds to their end.
        EXPECT_EQ(window, "-- 1\n-- 0\n");
        EXPECT_EQ(rendered(path), joined({rawOf(c.first), rawOf(c.second)}));
    }
}

TEST_F(TonletScript, PlayRegularPlaysOneFileThroughTheHostsReader) {
    for (const char* name : {"s22k16.wav", "m11k16.aiff"}) {
        SCOPED_TRACE(name);
        // The format word for AIFF is "aif" although the file's extension is .aiff, so it is
        // chosen here and not cut from the name.
        std::string format = std::string(name).ends_with(".wav") ? "wav" : "aif";
        std::string path = out(name);
        std::string window =
            run("set s = new(xtra \"Tonlet\")\n"
                "put playRegular(s, \"$S/" +
                std::string(name) + "\", \"" + format +
                "\")\n"
                "put getSndLength(s)\n"
                "hostAdvance(2000)\n"
                "hostChannelWav(1, \"" +
                path + "\")\n");
        // A sound of playRegular has no format record: it is not measured.
        EXPECT_EQ(window, "-- 1\n-- <Void>\n");
        EXPECT_EQ(rendered(path), rawOf(name));
    }
}

// The missing file leaves no trace in the window: playRaw still returns its channel and no status
// is written. When no file of the list can be opened the call fails, as the test of bad arguments
// shows.
TEST_F(TonletScript, AMissingMiddleFileIsSkippedAndTheOthersPlayAsOneStream) {
    std::string path = out("skipped");
    std::string window =
        run("set s = new(xtra \"Tonlet\")\n"
            "put playRaw(s, [\"$S/m8k8.wav\", \"$S/none.wav\", \"$S/m8k8b.wav\"], "
            "\"wav\")\n"
            "hostAdvance(3000)\n"
            "hostChannelWav(1, \"" +
            path + "\")\n");
    EXPECT_EQ(window, "-- 1\n");
    EXPECT_EQ(rendered(path), joined({rawOf("m8k8.wav"), rawOf("m8k8b.wav")}));
}

// Pausing returns the position, 700 ms, and the status turns to 0. The 1000 ms that pass meanwhile
// must not move the sound. An empty list given to playRaw then means resume: it returns the same
// channel, and the rendering has neither a gap nor a repeat.
TEST_F(TonletScript, PauseAndResumeGoOnWhereTheSoundStopped) {
    std::string path = out("paused");
    std::string window =
        run("set s = new(xtra \"Tonlet\")\n"
            "put playRaw(s, [\"$S/m8k16long.wav\", \"$S/m8k16one.wav\"], \"wav\")\n"
            "hostAdvance(700)\n"
            "put pauseRawSound(s)\n"
            "put getPlayStatus(1)\n"
            "hostAdvance(1000)\n"
            "put playRaw(s, [], \"wav\")\n"
            "put getPlayStatus(1)\n"
            "hostAdvance(5000)\n"
            "hostChannelWav(1, \"" +
            path + "\")\n");
    EXPECT_EQ(window, "-- 1\n-- 700\n-- 0\n-- 1\n-- 1\n");
    EXPECT_EQ(rendered(path), joined({rawOf("m8k16long.wav"), rawOf("m8k16one.wav")}));
}

// The files last 1500 and 1000 ms, 2500 together. The seek to 2000 lands 500 ms into the second
// file, so 500 ms are left while the position reads 2000, and 2200 after another 200 ms. A seek to
// 9000 is past the end and gives the status line.
TEST_F(TonletScript, LengthsAndPositionsAreMillisecondsAndASeekMovesTheStart) {
    std::string path = out("seek");
    std::string window =
        run("set s = new(xtra \"Tonlet\")\n"
            "put playRaw(s, [\"$S/m8k16long.wav\", \"$S/m8k16one.wav\"], \"wav\")\n"
            "put getSndLength(s)\n"
            "hostAdvance(100)\n"
            "put getSndPosition(s)\n"
            "setSoundTime(s, 2000)\n"
            "put getSndLength(s)\n"
            "put getSndPosition(s)\n"
            "hostAdvance(200)\n"
            "put getSndPosition(s)\n"
            "hostAdvance(5000)\n"
            "hostChannelWav(1, \"" +
            path +
            "\")\n"
            "setSoundTime(s, 9000)\n");
    // Length counts from the seek point, position from the start of the first file; the seek
    // after the end has stopped nothing but is refused.
    EXPECT_EQ(window, "-- 1\n-- 2500\n-- 100\n-- 500\n-- 2000\n-- 2200\n-- status 0x80040001\n");
    auto all = joined({rawOf("m8k16long.wav"), rawOf("m8k16one.wav")});
    // 100 ms of 16-bit mono at 8000 Hz, then from 2000 ms on.
    auto expected = std::vector<uint8_t>(all.begin(), all.begin() + 1600);
    // One millisecond is 8 frames of 2 bytes, so 2000 ms is byte 32000. The bytes between 1600 and
    // there were skipped by the seek and must not appear in the rendering.
    expected.insert(expected.end(), all.begin() + 32000, all.end());
    EXPECT_EQ(rendered(path), expected);
}

// After the seek to 1000 the marker at 500 is gone and the others move back by 1000, so 2500
// becomes 1500. The seek to 0 must bring all four back, which works only if the full list survives
// the first seek. A negative time is taken as 0.
TEST_F(TonletScript, ASeekBackToZeroRestoresTheWholeStreamAndItsMarkers) {
    std::string window =
        run("set s = new(xtra \"Tonlet\")\n"
            "put playRaw(s, [\"$S/marked1.wav\", \"$S/marked2.wav\"], \"wav\")\n"
            "setSoundTime(s, 1000)\n"
            "hostChannelCues(1)\n"
            "put getSndLength(s)\n"
            "setSoundTime(s, 0)\n"
            "hostChannelCues(1)\n"
            "put getSndLength(s)\n"
            "setSoundTime(s, -5)\n"
            "put getSndPosition(s)\n");
    EXPECT_EQ(window,
              "-- 1\n"
              "-- cues: 3\n-- 0 \"one second\"\n-- 500 \"start\"\n-- 1500 \"second file\"\n"
              "-- 1500\n"
              "-- cues: 4\n-- 500 \"half\"\n-- 1000 \"one second\"\n-- 1500 \"start\"\n"
              "-- 2500 \"second file\"\n"
              "-- 2500\n"
              "-- 0\n");
}

TEST_F(TonletScript, MarkersOfLaterFilesAreShiftedByTheEarlierDurations) {
    for (const char* format : {"wav", "aif"}) {
        SCOPED_TRACE(format);
        // The script needs both spellings: the format argument is "aif", while the files end in
        // .aiff.
        std::string ext = std::string(format) == "wav" ? "wav" : "aiff";
        std::string window =
            run("set s = new(xtra \"Tonlet\")\n"
                "put playRaw(s, [\"$S/marked1." +
                ext + "\", \"$S/marked2." + ext + "\"], \"" + format +
                "\")\n"
                "hostChannelCues(1)\n");
        // One expected text serves both formats, so markers read from WAV and from AIFF must give
        // the same times, labels and order.
        EXPECT_EQ(window,
                  "-- 1\n-- cues: 4\n-- 500 \"half\"\n-- 1000 \"one second\"\n"
                  "-- 1500 \"start\"\n-- 2500 \"second file\"\n");
    }
}

TEST_F(TonletScript, OneReadingDeliversAt256Markers) {
    std::string window =
        run("set s = new(xtra \"Tonlet\")\n"
            "put playRaw(s, [\"$S/manymarks.wav\"], \"wav\")\n"
            "hostChannelCues(1)\n");
    // Just the first 17 characters are compared: 5 for the channel line with its line feed and 12
    // for the count. The list of 256 markers after them is left unchecked.
    EXPECT_EQ(window.substr(0, 17), "-- 1\n-- cues: 256");
}

// While the failure is switched on, each play call writes the message first and then returns
// nothing, which shows as <Void>, and getFreeChannel gives 0. Once it is switched off channel 1 is
// free again, and its status of 0 confirms that neither call had started a sound.
TEST_F(TonletScript, WithNoFreeChannelTheMessageIsWrittenAndNothingPlays) {
    std::string window =
        run("set s = new(xtra \"Tonlet\")\n"
            "hostFail(\"noFreeSoundChannel\", 1)\n"
            "put playRaw(s, [\"$S/m8k8.wav\"], \"wav\")\n"
            "put playRegular(s, \"$S/m8k8.wav\", \"wav\")\n"
            "put getFreeChannel()\n"
            "hostFail(\"noFreeSoundChannel\", 0)\n"
            "put getFreeChannel()\n"
            "put getPlayStatus(1)\n");
    EXPECT_EQ(window,
              "no free sound channels\n-- <Void>\nno free sound channels\n-- <Void>\n-- 0\n"
              "-- 1\n-- 0\n");
}

// The host runs global handlers on an instance of their own, so stopSoundInChan stops a
// channel under the sound object without ending the object's own state.
TEST_F(TonletScript, GlobalHandlersInspectAndStopTheChannels) {
    std::string window =
        run("set s = new(xtra \"Tonlet\")\n"
            "put getChannelCount()\n"
            "put getFreeChannel()\n"
            "put playRaw(s, [\"$S/m8k16long.wav\"], \"wav\")\n"
            "set t = new(xtra \"Tonlet\")\n"
            "put playRegular(t, \"$S/m8k16one.wav\", \"wav\")\n"
            "put getFreeChannel()\n"
            "hostAdvance(250)\n"
            "put getPlayStatus(2)\n"
            "put stopSoundInChan(2)\n"
            "put getPlayStatus(2)\n"
            "put getPlayStatus(1)\n"
            "put stopSoundInChan(1)\n"
            "put getPlayStatus(1)\n"
            "put getSndLength(s)\n");
    EXPECT_EQ(window,
              "-- 8\n-- 1\n-- 1\n-- 2\n-- 3\n-- 1\n-- 250\n-- 0\n-- 1\n-- 250\n-- 0\n-- 1500\n");
}

// A refused call writes its status, and a put around it adds <Void>; setSoundTime stands without
// put and so gives the status line alone. The format is case-sensitive, so "WAV" is refused. After
// the first four refusals the status is still 1: the sound started before them plays on.
TEST_F(TonletScript, BadArgumentsAreRefusedAndChangeNothing) {
    std::string window =
        run("set s = new(xtra \"Tonlet\")\n"
            "put playRaw(s, [\"$S/m8k8.wav\"], \"wav\")\n"
            "put playRaw(s, [\"$S/m8k8.wav\"], \"WAV\")\n"
            "put playRegular(s, \"$S/m8k8.wav\", \"mp3\")\n"
            "put playRegular(s, 12, \"wav\")\n"
            "put playRegular(s)\n"
            "put getPlayStatus(1)\n"
            "setSoundTime(s, \"soon\")\n"
            "put stopSoundInChan()\n"
            "put playRaw(s, [\"$S/none.wav\"], \"wav\")\n"
            "put playRaw(s, [], \"wav\")\n"
            "put playRegular(s, \"$S/m11k16.aiff\", \"aiff\")\n");
    // "aiff" is read into four bytes as "aif" and so is taken.
    EXPECT_EQ(window,
              "-- 1\n-- status 0x80070057\n-- <Void>\n"
              "-- status 0x80070057\n-- <Void>\n-- status 0x80070057\n-- <Void>\n"
              "-- status 0x80070057\n-- <Void>\n-- 1\n"
              "-- status 0x80070057\n-- status 0x80070057\n-- <Void>\n"
              "-- status 0x80004005\n-- <Void>\n-- status 0x80070057\n-- <Void>\n-- 1\n");
}

// The pause returns 0 because no time has passed since the start. The empty list, which resumes a
// sound of playRaw, is refused here with a status. After stopSound the same object can play again
// and gets channel 1.
TEST_F(TonletScript, ResumingASoundOfPlayRegularIsRefused) {
    std::string window =
        run("set s = new(xtra \"Tonlet\")\n"
            "put playRegular(s, \"$S/m8k8.wav\", \"wav\")\n"
            "put pauseRawSound(s)\n"
            "put playRaw(s, [], \"wav\")\n"
            "stopSound(s)\n"
            "put playRaw(s, [\"$S/m8k8.wav\"], \"wav\")\n");
    EXPECT_EQ(window, "-- 1\n-- 0\n-- status 0x80070057\n-- <Void>\n-- 1\n");
}

TEST_F(TonletScript, AChainTakes48FilesAndRefusesTheRest) {
    std::string list;
    // The separator is left out before the first name only, which gives a list of 50 entries for
    // the 48 slots of a chain.
    for (int i = 0; i < 50; ++i) list += std::string(i ? ", " : "") + "\"$S/m8k8b.wav\"";
    std::string path = out("full");
    std::string window =
        run("set s = new(xtra \"Tonlet\")\n"
            "put playRaw(s, [" +
            list +
            "], \"wav\")\n"
            "put getSndLength(s)\n"
            "hostAdvance(60000)\n"
            "hostChannelWav(1, \"" +
            path + "\")\n");
    // Each file lasts 300 ms, so 48 of them make 14400. The two that found no slot are dropped
    // without a status line, and playRaw still returns its channel.
    EXPECT_EQ(window, "-- 1\n-- " + std::to_string(48 * 300) + "\n");
    std::vector<uint8_t> one = rawOf("m8k8b.wav"), all;
    for (int i = 0; i < 48; ++i) all.insert(all.end(), one.begin(), one.end());
    EXPECT_EQ(rendered(path), all);
}

}  // namespace
}  // namespace hostsim
