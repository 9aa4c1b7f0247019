#include "model/AtomicFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kavrodaw::model
{
namespace
{
constexpr size_t fileBufferBytes = 1 << 18;

AtomicFileWriter::StreamFactory& streamFactoryOverride()
{
    static AtomicFileWriter::StreamFactory factory;
    return factory;
}

juce::File makeTemporarySibling (const juce::File& target)
{
    const auto base = "." + target.getFileName() + ".tmp-" + juce::Uuid().toString().substring (0, 12);
    return target.getSiblingFile (base);
}
} // namespace

void AtomicFileWriter::setStreamFactoryForTesting (StreamFactory factory)
{
    streamFactoryOverride() = std::move (factory);
}

juce::Result AtomicFileWriter::writeText (const juce::File& target, const juce::String& text)
{
    return write (target, [&text] (juce::OutputStream& stream)
    {
        const auto utf8 = text.toUTF8();
        return stream.write (utf8.getAddress(), std::strlen (utf8.getAddress()));
    });
}

juce::Result AtomicFileWriter::write (const juce::File& target, const ContentWriter& writeContent)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return juce::Result::fail ("folder does not exist: " + folder.getFullPathName());

    if (target.isDirectory())
        return juce::Result::fail ("a folder has that name: " + target.getFullPathName());

    const auto temp = makeTemporarySibling (target);
    bool ok = false;
    juce::String reason;

    {
        std::unique_ptr<juce::OutputStream> stream;
        if (auto& factory = streamFactoryOverride())
        {
            stream = factory (temp);
        }
        else
        {
            auto fileStream = std::make_unique<juce::FileOutputStream> (temp, fileBufferBytes);
            if (fileStream->openedOk())
                stream = std::move (fileStream);
            else
                reason = "cannot create " + temp.getFullPathName() + ": " + fileStream->getStatus().getErrorMessage();
        }

        if (stream != nullptr)
        {
            ok = writeContent (*stream);

            // FileOutputStream::flush also syncs the file to disk.
            stream->flush();

            if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get()))
                ok = ok && fileStream->getStatus().wasOk();

            if (! ok && reason.isEmpty())
                reason = "writing " + temp.getFullPathName() + " failed";
        }
        else if (reason.isEmpty())
        {
            reason = "cannot open " + temp.getFullPathName();
        }
    }

    if (! ok)
    {
        temp.deleteFile();
        return juce::Result::fail (reason);
    }

    // rename() replaces the target in one step; juce::File::moveFileTo would
    // delete the target first and leave a moment without any file.
    if (std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const auto error = juce::String (std::strerror (errno));
        temp.deleteFile();
        return juce::Result::fail ("cannot replace " + target.getFullPathName() + ": " + error);
    }

    return juce::Result::ok();
}
} // namespace kavrodaw::model
