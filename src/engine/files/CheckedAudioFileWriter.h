#pragma once

#include "app/AtomicFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kavrodaw
{
/** Writes an audio file through a temporary file beside it, checking every write
    (AtomicFileWriter::Pending).

    The target is replaced only by commit(), after the writer has been closed
    and every byte, headers included, reached the disk; any failure leaves the
    old file as it was and deletes the temporary one. Message or worker thread.
*/
class CheckedAudioFileWriter
{
public:
    CheckedAudioFileWriter() = default;
    ~CheckedAudioFileWriter();

    /** "WAV", "AIFF" or "FLAC" (spaces trimmed, any case), else empty. */
    static juce::String normaliseFormat (const juce::String& format);

    /** The target with the format's extension: kept when it already has it, replaced otherwise. */
    static juce::File withFormatExtension (const juce::File& target, const juce::String& normalisedFormat);

    /** Fails, naming the path, when something other than a regular file (a folder, a
        device, a pipe) already has the target's name, following symbolic links: the
        writer never puts a file in its place. A missing target is fine. */
    static juce::Result checkTarget (const juce::File& target);

    /** The bytes free for a new file at the target (on the volume of its folder), or -1
        when that cannot be told. Any thread. */
    static juce::int64 bytesFreeFor (const juce::File& target);

    /** Where bytesFreeFor asks: the volume itself unless replaced (tests fake a small or
        filling disk this way); null restores the volume. */
    using FreeSpaceQuery = juce::int64 (*) (const juce::File& target);
    static void setFreeSpaceQuery (FreeSpaceQuery query) noexcept;

    /** The bytes a file of that many sample frames takes as this writer writes it: exactly,
        header and padding included, for WAV and AIFF; for FLAC, which compresses, its
        samples uncompressed with room for its header (what any real signal stays under). */
    static juce::int64 estimatedBytes (juce::int64 frames, int numChannels, int bitDepth, const juce::String& format = "WAV");

    /** Opens the temporary file and its writer. FLAC writes at most 24 bits. A target
        that checkTarget refuses fails here, before anything is written. A symbolic
        link is followed: the file it names is replaced, the link stays. The target gets
        the format's extension (withFormatExtension) unless keepName. */
    juce::Result open (const juce::File& target, const juce::String& format, double sampleRate, int numChannels, int bitDepth,
                       bool keepName = false);

    /** Appends samples; false once any write failed. */
    bool write (const float* const* channels, int numSamples);

    /** Closes the writer and brings every byte of the temporary file to the disk,
        leaving the target alone; commit() then only renames. Several writers may
        sync at once, each on its own thread. On failure the temporary file is gone.
    */
    juce::Result sync();

    /** Closes the writer and moves the temporary file over the target (syncing it first
        unless sync() did). Something other than a file that took the target's name
        meanwhile is left alone and the commit fails.
    */
    juce::Result commit();

    /** Deletes the temporary file; the target is untouched. */
    void abandon();

    bool isOpen() const noexcept { return writer != nullptr; }
    const juce::File& getTarget() const noexcept { return target; }

private:
    juce::File target;
    AtomicFileWriter::Pending pending;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool writeFailed = false;
    bool synced = false;
};
} // namespace kavrodaw
