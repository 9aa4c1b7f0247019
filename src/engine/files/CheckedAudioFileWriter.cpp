#include "engine/files/CheckedAudioFileWriter.h"

#include "app/AtomicFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw
{
/** A file stream that remembers any failed write or flush in a flag its owner
    keeps after the audio writer (which owns the stream) has deleted it. */
class CheckedAudioFileWriter::CheckedStream final : public juce::OutputStream
{
public:
    CheckedStream (const juce::File& file, std::shared_ptr<bool> failedFlag)
        : inner (file, 32768), failed (std::move (failedFlag))
    {
        if (inner.failedToOpen())
            *failed = true;
    }

    ~CheckedStream() override
    {
        inner.flush();
        if (inner.getStatus().failed())
            *failed = true;
    }

    void flush() override
    {
        inner.flush();
        if (inner.getStatus().failed())
            *failed = true;
    }

    bool setPosition (juce::int64 pos) override { return record (inner.setPosition (pos)); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return record (inner.write (data, numBytes)); }

private:
    bool record (bool ok)
    {
        if (! ok)
            *failed = true;
        return ok;
    }

    juce::FileOutputStream inner;
    std::shared_ptr<bool> failed;
};

namespace
{
    juce::int64 bytesFreeOnVolume (const juce::File& target)
    {
        // The folder the file goes into: the target itself may not exist yet.
        const auto folder = target.getParentDirectory();
        if (! folder.isDirectory())
            return -1;
        return folder.getBytesFreeOnVolume();
    }

    std::atomic<CheckedAudioFileWriter::FreeSpaceQuery> freeSpaceQuery { &bytesFreeOnVolume };
} // namespace

juce::int64 CheckedAudioFileWriter::bytesFreeFor (const juce::File& target)
{
    return freeSpaceQuery.load() (target);
}

void CheckedAudioFileWriter::setFreeSpaceQuery (FreeSpaceQuery query) noexcept
{
    freeSpaceQuery.store (query != nullptr ? query : &bytesFreeOnVolume);
}

juce::int64 CheckedAudioFileWriter::estimatedBytes (juce::int64 frames, int numChannels, int bitDepth) noexcept
{
    constexpr juce::int64 headerRoom = 65536;
    return juce::jmax ((juce::int64) 0, frames) * juce::jmax (1, numChannels) * (juce::jmax (8, bitDepth) / 8) + headerRoom;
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
    const auto resolved = AtomicFileWriter::resolveTarget (file);
    struct stat info {};
    if (::lstat (resolved.getFullPathName().toRawUTF8(), &info) != 0 || S_ISREG (info.st_mode))
        return juce::Result::ok();
    if (S_ISDIR (info.st_mode))
        return juce::Result::fail (resolved.getFullPathName() + " is a folder, not a file");
    return juce::Result::fail (resolved.getFullPathName() + " is not a regular file");
}

juce::Result CheckedAudioFileWriter::open (const juce::File& file, const juce::String& format, double sampleRate, int numChannels,
                                           int bitDepth)
{
    abandon();

    const auto normalised = normaliseFormat (format);
    if (normalised.isEmpty())
        return juce::Result::fail ("Unsupported audio format: " + format);
    if (! (sampleRate > 0.0) || numChannels < 1 || (bitDepth != 16 && bitDepth != 24 && bitDepth != 32))
        return juce::Result::fail ("Unsupported audio settings");

    target = AtomicFileWriter::resolveTarget (withFormatExtension (file, normalised));
    if (const auto usable = checkTarget (target); usable.failed())
        return usable;
    if (const auto made = target.getParentDirectory().createDirectory(); made.failed())
        return juce::Result::fail ("Cannot create folder " + target.getParentDirectory().getFullPathName() + ": " + made.getErrorMessage());

    temporary = target.getSiblingFile ("." + target.getFileNameWithoutExtension() + ".part-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                       + target.getFileExtension());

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

    streamFailed = std::make_shared<bool> (false);
    auto stream = std::make_unique<CheckedStream> (temporary, streamFailed);
    if (*streamFailed)
    {
        stream.reset();
        temporary.deleteFile();
        temporary = juce::File();
        return juce::Result::fail ("Cannot write " + target.getFullPathName());
    }

    writer.reset (audioFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitDepth, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        temporary.deleteFile();
        temporary = juce::File();
        return juce::Result::fail ("No " + normalised + " writer for these settings");
    }
    stream.release(); // the writer owns it now

    writeFailed = false;
    return juce::Result::ok();
}

bool CheckedAudioFileWriter::write (const float* const* channels, int numSamples)
{
    if (writer == nullptr || writeFailed)
        return false;
    if (numSamples > 0 && ! writer->writeFromFloatArrays (channels, (int) writer->getNumChannels(), numSamples))
        writeFailed = true;
    if (*streamFailed)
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
    if (writeFailed || *streamFailed)
    {
        abandon();
        return juce::Result::fail ("Writing " + target.getFullPathName() + " failed");
    }

    // Every byte on the disk before the rename makes it the file.
    const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    const bool onDisk = fd >= 0 && ::fsync (fd) == 0;
    if (fd >= 0)
        ::close (fd);
    if (! onDisk)
    {
        abandon();
        return juce::Result::fail ("Cannot sync " + target.getFullPathName() + " to the disk");
    }

    synced = true;
    return juce::Result::ok();
}

juce::Result CheckedAudioFileWriter::commit()
{
    if (const auto result = sync(); result.failed())
        return result;

    synced = false;
    // rename() replaces a file and nothing else (a folder in the way makes it fail),
    // unlike a delete-then-move, which would take an empty folder's place.
    if (const auto usable = checkTarget (target); usable.failed())
    {
        abandon();
        return usable;
    }
    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const auto reason = juce::String (std::strerror (errno));
        abandon();
        return juce::Result::fail ("Cannot replace " + target.getFullPathName() + ": " + reason);
    }

    temporary = juce::File();
    return juce::Result::ok();
}

void CheckedAudioFileWriter::abandon()
{
    writer.reset();
    synced = false;
    if (temporary != juce::File())
        temporary.deleteFile();
    temporary = juce::File();
}
} // namespace kavrodaw
