#include "generation/GenerationFiles.h"

#include "app/UserFileWriter.h"
#include "app/OutsideAudio.h"
#include "app/OutsideText.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kavrodaw::generation
{
namespace
{
    constexpr int maxNameAttempts = 1000;

    /** 0-63 for the base64 alphabet, 64 for '=', 255 for anything else. */
    const std::array<unsigned char, 256>& base64Table()
    {
        static const auto table = []
        {
            std::array<unsigned char, 256> t {};
            t.fill (255);
            const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (int i = 0; i < 64; ++i)
                t[(unsigned char) alphabet[i]] = (unsigned char) i;
            t[(unsigned char) '='] = 64;
            return t;
        }();
        return table;
    }

    juce::String canonicalPath (const juce::File& file)
    {
        char resolved[PATH_MAX];
        if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
            return {};
        return juce::String::fromUTF8 (resolved);
    }
} // namespace

bool GenerationFiles::isSafeId (const juce::String& id)
{
    return id.isNotEmpty() && id.length() <= maxIdLength
        && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
}

juce::String GenerationFiles::baseNameFor (const juce::String& requestId)
{
    return isSafeId (requestId) ? requestId : juce::Uuid().toString();
}

juce::File GenerationFiles::claimNewFile (const juce::File& folder, const juce::String& base, const juce::String& extension,
                                         bool bracketedNumbers)
{
    if (folder.getFullPathName().isEmpty() || (! folder.isDirectory() && ! folder.createDirectory()))
        return {};

    const bool plainBase = base.isNotEmpty() && base.length() <= 2 * maxIdLength
                        && base.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
    const auto safeBase = plainBase ? base : juce::Uuid().toString();
    const auto safeExtension = extension.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789").substring (0, 8);
    const auto nameFor = [&] (int attempt)
    {
        const auto number = bracketedNumbers ? "(" + juce::String (attempt) + ")" : "-" + juce::String (attempt);
        return folder.getChildFile ((attempt == 1 ? safeBase : safeBase + number)
                                    + (safeExtension.isNotEmpty() ? "." + safeExtension : juce::String()));
    };
    // Never an existing name, a symbolic link included.
    return UserFileWriter::claimNewFile (nameFor (1), [&] (int attempt) { return attempt <= maxNameAttempts ? nameFor (attempt) : juce::File(); });
}

juce::Result GenerationFiles::writeClaimedFile (const juce::File& file, const void* data, size_t numBytes)
{
    const auto written = UserFileWriter::writeClaimed (file, [data, numBytes] (juce::OutputStream& stream)
                                                      { return numBytes == 0 || stream.write (data, numBytes); });
    // The claim goes with a failed write; a file that was not a claim is left alone.
    if (written.failed() && file.existsAsFile() && file.getSize() == 0)
        file.deleteFile();
    return written;
}

bool GenerationFiles::isRegularFileInside (const juce::File& file, const juce::File& folder)
{
    if (! juce::File::isAbsolutePath (file.getFullPathName()) || ! OutsideText::isRegularFile (file))
        return false;
    const auto filePath = canonicalPath (file);
    const auto folderPath = canonicalPath (folder);
    return filePath.isNotEmpty() && folderPath.isNotEmpty() && juce::File (filePath).isAChildOf (juce::File (folderPath));
}

bool GenerationFiles::decodeBase64Lenient (const juce::String& text, juce::MemoryBlock& bytes)
{
    const auto& table = base64Table();
    const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto size = text.getNumBytesAsUTF8();

    bytes.setSize (size / 4 * 3 + 3, false);
    auto* out = static_cast<unsigned char*> (bytes.getData());
    size_t written = 0;
    juce::uint32 group = 0;
    int inGroup = 0, padding = 0;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = p[i];
        if (c < 33 || c > 127)
            continue;
        const auto value = table[c];
        if (value == 255)
            return false;
        if (value == 64)
        {
            ++padding;
            continue;
        }
        if (padding > 0)
            return false; // data after the padding
        group = (group << 6) | value;
        if (++inGroup == 4)
        {
            out[written++] = (unsigned char) (group >> 16);
            out[written++] = (unsigned char) (group >> 8);
            out[written++] = (unsigned char) group;
            group = 0;
            inGroup = 0;
        }
    }

    if (inGroup == 1 || padding > 2)
        return false;
    if (inGroup == 2)
        out[written++] = (unsigned char) (group >> 4);
    else if (inGroup == 3)
    {
        out[written++] = (unsigned char) (group >> 10);
        out[written++] = (unsigned char) (group >> 2);
    }
    bytes.setSize (written, false);
    return written > 0;
}

bool GenerationFiles::readAudioFacts (const juce::File& file, double& sampleRate, int& numChannels, double& lengthSeconds)
{
    juce::String error;
    const auto reader = OutsideAudio::open (file, error);
    if (reader == nullptr || ! (reader->sampleRate > 0.0) || reader->numChannels == 0)
        return false;
    sampleRate = reader->sampleRate;
    numChannels = (int) reader->numChannels;
    lengthSeconds = (double) reader->lengthInSamples / reader->sampleRate;
    return true;
}

juce::String GenerationFiles::audioExtensionFor (const void* data, size_t numBytes)
{
    const auto* b = static_cast<const unsigned char*> (data);
    const auto starts = [b, numBytes] (size_t at, const char* tag)
    {
        const auto length = std::strlen (tag);
        return numBytes >= at + length && std::memcmp (b + at, tag, length) == 0;
    };
    if ((starts (0, "RIFF") || starts (0, "RF64")) && starts (8, "WAVE"))
        return "wav";
    if (starts (0, "fLaC"))
        return "flac";
    if (starts (0, "OggS"))
        return "ogg";
    if (starts (0, "ID3") || (numBytes >= 2 && b[0] == 0xff && (b[1] & 0xe0) == 0xe0))
        return "mp3";
    return {};
}

juce::String GenerationFiles::audioExtensionFor (const juce::File& file)
{
    char head[16] = {};
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    const auto got = in.read (head, (int) sizeof (head));
    return audioExtensionFor (head, (size_t) juce::jmax (0, got));
}

juce::File GenerationFiles::settleAudioFile (const juce::File& file, juce::String& error)
{
    const auto refuse = [&error] (const juce::File& f)
    {
        error = "The generated file " + f.getFileName() + " holds no audio Kavro can read; nothing was placed.";
        (void) f.deleteFile();
        return juce::File();
    };

    if (! OutsideText::isRegularFile (file))
        return refuse (file);

    const auto extension = audioExtensionFor (file);
    if (extension.isEmpty())
        return refuse (file);

    auto settled = file;
    if (! file.hasFileExtension (extension))
    {
        // The right name is claimed first, so the rename never replaces anybody's file.
        const auto target = claimNewFile (file.getParentDirectory(), file.getFileNameWithoutExtension(), extension);
        if (target == juce::File() || ! UserFileWriter::moveToClaimed (file, target))
        {
            if (target != juce::File())
                (void) target.deleteFile();
            error = "Could not rename the generated file " + file.getFileName() + "; nothing was placed.";
            (void) file.deleteFile();
            return {};
        }
        settled = target;
    }

    bool readable = false;
    {
        juce::String readError;
        const auto reader = OutsideAudio::open (settled, readError);
        readable = reader != nullptr && reader->sampleRate > 0.0 && reader->numChannels > 0 && reader->lengthInSamples > 0;
    }
    return readable ? settled : refuse (settled);
}
} // namespace kavrodaw::generation
