#pragma once

#include "app/OutsideAudio.h"
#include "youtube/ProcessRunner.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace kavrodaw::test
{
/** A private folder that deletes itself. */
struct ScratchFolder
{
    ScratchFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-yt-" + juce::Uuid().toString());
        (void) folder.createDirectory();
    }
    ~ScratchFolder() { (void) folder.deleteRecursively(); }

    juce::File folder;
};

/** PATH with a folder in front for the life of the object. */
struct ScopedPathFront
{
    explicit ScopedPathFront (const juce::File& folder) : old (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"))
    {
        ::setenv ("PATH", (folder.getFullPathName() + ":" + old).toRawUTF8(), 1);
    }
    ~ScopedPathFront() { ::setenv ("PATH", old.toRawUTF8(), 1); }

    const juce::String old;
};

/** An executable /bin/sh script. */
inline juce::File writeScript (const juce::File& folder, const juce::String& name, const juce::String& body)
{
    const auto file = folder.getChildFile (name);
    (void) file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    (void) file.setExecutePermission (true);
    return file;
}

/** A 16-bit stereo WAV of a sine tone. */
inline void renderWav (const juce::File& file, double seconds, double sampleRate = 44100.0)
{
    (void) file.deleteFile();
    juce::AudioBuffer<float> buffer (2, (int) (seconds * sampleRate));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** Opens a converted file and expects 44.1 kHz 16-bit stereo of about that length; the reader, or null. */
inline std::unique_ptr<juce::AudioFormatReader> expectCdQualityWav (const juce::File& file, double seconds, double toleranceSeconds)
{
    juce::String error;
    auto reader = OutsideAudio::open (file, error);
    EXPECT_NE (reader, nullptr) << error;
    if (reader == nullptr)
        return nullptr;
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_NEAR ((double) reader->lengthInSamples / 44100.0, seconds, toleranceSeconds);
    return reader;
}

/** Debian's tool of that name on PATH, or an empty File. */
inline juce::File systemTool (const juce::String& name)
{
    return youtube::ProcessRunner::findOnPath (name, std::getenv ("PATH"));
}

/** True once no process with this id exists any more (waits up to 20 s). */
inline bool processGoes (int pid)
{
    for (int i = 0; i < 400; ++i)
    {
        if (::kill (pid, 0) != 0)
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

/** The children of this process that have ended but were never reaped. */
inline int zombieChildren()
{
    int zombies = 0;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() > 2 && fields[0] == "Z" && fields[1].getIntValue() == (int) ::getpid())
            ++zombies;
    }
    return zombies;
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
/** Fake "yt-dlp" and "ffmpeg" scripts in a folder, steered by marker files in it:
    "calls.log" records every yt-dlp run; "no-json", "hang-meta" change the
    metadata read; "gate" makes a download wait until "open" exists; "hang",
    "no-file", "fail", "other-ext" change the download ("offline" both, as
    with no network); "ffmpeg-fail" and
    "no-duration" change the converter, which otherwise copies "fixture.wav".
*/
inline void installFakeTools (const juce::File& folder)
{
    (void) folder.createDirectory();
    writeScript (folder, "yt-dlp", R"(dir=$(dirname "$0")
echo "$@" >> "$dir/calls.log"
case " $* " in *" --dump-json "*)
  [ -f "$dir/hang-meta" ] && exec sleep 600
  [ -f "$dir/offline" ] && { echo "ERROR: [youtube] abcdefghijk: Unable to download API page: <urlopen error [Errno -3] Temporary failure in name resolution>"; exit 1; }
  [ -f "$dir/no-json" ] && { echo "nothing to see"; exit 0; }
  echo "some noise first"
  echo '{"title":"Tool Title","uploader":"Someone","duration":10.7,"ext":"m4a"}'
  exit 0;;
esac
out=""; prev=""
for a; do [ "$prev" = "-o" ] && out="$a"; prev="$a"; done
if [ -f "$dir/gate" ]; then while [ ! -f "$dir/open" ]; do sleep 0.05; done; fi
[ -f "$dir/hang" ] && { echo "[download]   1.0% of 1.00MiB"; exec sleep 600; }
[ -f "$dir/fail" ] && { echo "[download] starting"; echo "ERROR: [site] abcdefghijk: Video unavailable"; exit 1; }
[ -f "$dir/offline" ] && { echo "ERROR: [youtube] abcdefghijk: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>"; exit 1; }
[ -f "$dir/no-file" ] && { echo "[download] 100% of 1.00MiB"; exit 0; }
echo "[download] Destination: $out"
echo "[download]  50.0% of 1.00MiB at 1.00MiB/s ETA 00:01"
if [ -f "$dir/other-ext" ]; then target="${out%.raw}.webm"; else target="$out"; fi
head -c 4000 /dev/urandom > "$target"
echo "[download] 100% of 1.00MiB in 00:00:01")");

    writeScript (folder, "ffmpeg", R"(dir=$(dirname "$0")
for a; do last="$a"; done
if [ "$last" = "-" ]; then
  [ -f "$dir/no-duration" ] && { echo "  Duration: N/A, bitrate: N/A"; exit 0; }
  echo "  Duration: 00:00:10.00, start: 0.000000, bitrate: 128 kb/s"; exit 0
fi
[ -f "$dir/ffmpeg-fail" ] && { echo "$3: Invalid data found when processing input"; exit 1; }
echo "out_time_us=5000000"
cp "$dir/fixture.wav" "$last"
echo "progress=end")");

    renderWav (folder.getChildFile ("fixture.wav"), 0.5);
}

/** A WAV of one second in an import cache folder under the video's id, as a finished import leaves it. */
inline juce::File cacheImport (const juce::File& importDir, const juce::String& id)
{
    const auto wav = importDir.getChildFile (id + ".wav");
    (void) wav.getParentDirectory().createDirectory();
    renderWav (wav, 1.0);
    return wav;
}

inline void setMarker (const juce::File& folder, const juce::String& name, bool on = true)
{
    if (on)
        (void) folder.getChildFile (name).create();
    else
        (void) folder.getChildFile (name).deleteFile();
}

inline int ytDlpCalls (const juce::File& folder)
{
    auto lines = juce::StringArray::fromLines (folder.getChildFile ("calls.log").loadFileAsString());
    lines.removeEmptyStrings();
    return lines.size();
}
} // namespace kavrodaw::test
