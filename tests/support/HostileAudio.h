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

/** An Ogg Vorbis file of a stereo sine, 44.1 kHz, as juce's writer makes it. */
juce::MemoryBlock makeOggVorbis (int frames);

/** The same Ogg bytes with the granule position of the last page set to claim another
    length (its checksum made good again, so that a reader takes the page as sound). */
juce::MemoryBlock withLastOggGranule (const juce::MemoryBlock& ogg, juce::uint64 granule);

/** An MP3 file of silent mono Layer III frames (MPEG-1 at 44.1 kHz, 1152 frames each, or
    MPEG-2 at 22.05 kHz, 576 frames each), optionally behind an ID3v2 tag and an Xing frame
    that claims a frame count of its own. */
juce::MemoryBlock makeSilentMp3 (int mpegFrames, bool mpeg2 = false, juce::uint32 xingClaimedFrames = 0, int id3TagBytes = 0);

/** Bytes that end a stream badly: text-like noise, then frame headers with no frames behind them. */
juce::MemoryBlock makeTrailingJunk();

/** Writes each file into the folder as <index>-<label-ish name>.<extension>. */
std::vector<juce::File> writeHostileAudioFiles (const juce::File& folder, const std::vector<HostileAudioFile>& files);

/** A crash-free, bounded outcome must hold for a file: no allocation above this. */
constexpr std::size_t hostileAllocationCap = 64 * 1024 * 1024;
} // namespace kavrodaw::test
