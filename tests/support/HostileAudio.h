#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::test
{
/** A small audio file made to break a reader: a metadata chunk the XML parser would
    recurse into without end, a header that claims more audio than the file holds, a
    format no reader can step through. */
struct HostileAudioFile
{
    const char* label;
    const char* extension;
    juce::MemoryBlock bytes;
    /** The most frames any reader may report for it; 0 when it must be refused or read as empty. */
    juce::int64 maxFrames;
};

/** The table of hostile files the decode paths are tried with (and the audio decoder's fuzz seeds). */
std::vector<HostileAudioFile> makeHostileAudioFiles();

/** A 32-bit float mono WAV file of the given samples, NaNs and infinities kept as they are. */
juce::MemoryBlock makeFloatWav (const std::vector<float>& samples, int sampleRate = 44100);

/** Writes each file into the folder as <index>-<label-ish name>.<extension>. */
std::vector<juce::File> writeHostileAudioFiles (const juce::File& folder, const std::vector<HostileAudioFile>& files);

/** A crash-free, bounded outcome must hold for a file: no allocation above this. */
constexpr std::size_t hostileAllocationCap = 64 * 1024 * 1024;
} // namespace kavrodaw::test
