#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kavrodaw::model
{
/** Replaces a file's content whole or not at all.

    The bytes go to a uniquely named temporary file in the target's own folder
    (so the final rename never crosses file systems); the temporary file is
    flushed to disk and then renamed over the target, which readers see either
    before or after, never half-written. Any failure removes the temporary file,
    leaves the target untouched and returns the reason.
*/
class AtomicFileWriter final
{
public:
    /** Opens the stream that receives the bytes of the temporary file. */
    using StreamFactory = std::function<std::unique_ptr<juce::OutputStream> (const juce::File& temporaryFile)>;

    /** Writes the content into the stream; false when any write failed. */
    using ContentWriter = std::function<bool (juce::OutputStream& stream)>;

    [[nodiscard]] static juce::Result writeText (const juce::File& target, const juce::String& text);

    /** Replaces the target with what the writer puts into the stream, so that a
        large file never has to exist whole in memory first.
    */
    [[nodiscard]] static juce::Result write (const juce::File& target, const ContentWriter& writeContent);

    /** Replaces how the temporary file is opened (for tests that make writes
        fail part-way); an empty function restores the plain file stream.
    */
    static void setStreamFactoryForTesting (StreamFactory factory);

private:
    AtomicFileWriter() = delete;
};
} // namespace kavrodaw::model
