#include "engine/files/CheckedAudioFileWriter.h"

#include "app/AtomicFileWriter.h"
#include "app/UserFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw
{
juce::int64 CheckedAudioFileWriter::bytesFreeFor (const juce::File& target)
{
    return UserFileWriter::bytesFreeFor (target);
}

void CheckedAudioFileWriter::setFreeSpaceQuery (FreeSpaceQuery query) noexcept
{
    UserFileWriter::setFreeSpaceQuery (query);
}

juce::int64 CheckedAudioFileWriter::estimatedBytes (juce::int64 frames, int numChannels, int bitDepth, const juce::String& format)
{
    const auto normalised = normaliseFormat (format);
    const auto bytesPerSample = (juce::int64) (juce::jmax (8, normalised == "FLAC" ? juce::jmin (bitDepth, 24) : bitDepth) / 8);
    const auto data = juce::jmax ((juce::int64) 0, frames) * juce::jmax (1, numChannels) * bytesPerSample;
    const auto padded = data + (data & 1); // a chunk's data is padded to an even length

    // The headers JUCE's writers put before the samples (with no metadata, as open asks):
    // WAV: RIFF and WAVE 12, the JUNK (or RF64's ds64) chunk 36, fmt 48, the data chunk's 8;
    // AIFF: FORM and AIFF 12, COMM 26, the SSND chunk's 16.
    constexpr juce::int64 wavHeader = 104, aiffHeader = 54, flacRoom = 65536;
    if (normalised == "AIFF")
        return aiffHeader + padded;
    if (normalised == "FLAC")
        return flacRoom + data;
    return wavHeader + padded;
}

CheckedAudioFileWriter::~CheckedAudioFileWriter()
{
    abandon();
}

juce::String CheckedAudioFileWriter::normaliseFormat (const juce::String& format)
{
    const auto f = format.trim().toUpperCase();
    return f == "WAV" || f == "AIFF" || f == "FLAC" ? f : juce::String();
}

juce::File CheckedAudioFileWriter::withFormatExtension (const juce::File& file, const juce::String& normalisedFormat)
{
    const auto extension = "." + normalisedFormat.toLowerCase();
    return file.hasFileExtension (extension) ? file : file.withFileExtension (extension);
}

juce::Result CheckedAudioFileWriter::checkTarget (const juce::File& file)
{
    return AtomicFileWriter::checkTarget (file);
}

juce::Result CheckedAudioFileWriter::open (const juce::File& file, const juce::String& format, double sampleRate, int numChannels,
                                           int bitDepth, bool keepName)
{
    abandon();

    const auto normalised = normaliseFormat (format);
    if (normalised.isEmpty())
        return juce::Result::fail ("Unsupported audio format: " + format);
    if (! (sampleRate > 0.0) || numChannels < 1 || (bitDepth != 16 && bitDepth != 24 && bitDepth != 32))
        return juce::Result::fail ("Unsupported audio settings");

    target = AtomicFileWriter::resolveTarget (keepName ? file : withFormatExtension (file, normalised));
    if (const auto usable = checkTarget (target); usable.failed())
        return usable;
    if (const auto made = target.getParentDirectory().createDirectory(); made.failed())
        return juce::Result::fail ("Cannot create folder " + target.getParentDirectory().getFullPathName() + ": " + made.getErrorMessage());

    std::unique_ptr<juce::AudioFormat> audioFormat;
    if (normalised == "WAV")
        audioFormat = std::make_unique<juce::WavAudioFormat>();
    else if (normalised == "AIFF")
        audioFormat = std::make_unique<juce::AiffAudioFormat>();
    else
    {
        audioFormat = std::make_unique<juce::FlacAudioFormat>();
        bitDepth = juce::jmin (bitDepth, 24);
    }

    if (const auto opened = pending.open (target); opened.failed())
        return juce::Result::fail ("Cannot write " + target.getFullPathName() + ": " + opened.getErrorMessage());

    auto stream = pending.createStream();
    writer.reset (audioFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitDepth, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        pending.abandon();
        return juce::Result::fail ("No " + normalised + " writer for these settings");
    }
    (void) stream.release(); // the writer owns it now

    writeFailed = false;
    return juce::Result::ok();
}

bool CheckedAudioFileWriter::write (const float* const* channels, int numSamples)
{
    if (writer == nullptr || writeFailed)
        return false;
    if (numSamples > 0 && ! writer->writeFromFloatArrays (channels, (int) writer->getNumChannels(), numSamples))
        writeFailed = true;
    if (pending.hasFailed())
        writeFailed = true;
    return ! writeFailed;
}

juce::Result CheckedAudioFileWriter::sync()
{
    if (synced)
        return juce::Result::ok();
    if (writer == nullptr)
        return juce::Result::fail ("Nothing to write");

    writer.reset(); // completes the headers and closes the stream
    if (writeFailed || pending.hasFailed())
    {
        abandon();
        return juce::Result::fail ("Writing " + target.getFullPathName() + " failed");
    }

    // Every byte on the disk before the rename makes it the file.
    if (const auto onDisk = pending.sync(); onDisk.failed())
    {
        abandon();
        return juce::Result::fail ("Cannot sync " + target.getFullPathName() + " to the disk: " + onDisk.getErrorMessage());
    }

    synced = true;
    return juce::Result::ok();
}

juce::Result CheckedAudioFileWriter::commit()
{
    if (const auto result = sync(); result.failed())
        return result;

    synced = false;
    // The rename replaces a file and nothing else: something else that took the name
    // meanwhile fails the commit and is left alone.
    if (const auto committed = pending.commit(); committed.failed())
    {
        abandon();
        return juce::Result::fail (committed.getErrorMessage());
    }
    return juce::Result::ok();
}

void CheckedAudioFileWriter::abandon()
{
    writer.reset();
    synced = false;
    pending.abandon();
}
} // namespace kavrodaw
