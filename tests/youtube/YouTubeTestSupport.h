#pragma once

#include "youtube/ProcessRunner.h"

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
