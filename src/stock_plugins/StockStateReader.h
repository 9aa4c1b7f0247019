#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kavrodaw::stock
{
/** The one reader of saved stock plug-in states (the five effects, the synthesizer and
    both samplers). A state comes from a project file or a host: it is outside input.

    Before any recursive parser runs, a state is checked for its framing (the binary
    XML form's magic number and length, or plain XML text), a size cap, whole UTF-8
    without NULs and OutsideText::checkXml (no document type, no processing
    instruction inside an element or without a name, no nesting past the shared
    limit). After parsing, a document nested deeper than maxDepth is refused as well:
    no stock state nests more than a few levels. Every refusal says why; the caller
    then leaves its state as it was.

    Uses only juce_core and the outside-text reader, so a fuzz target can build it alone.
*/
class StockStateReader final
{
public:
    /** The largest state any stock plug-in writes, with room to spare. */
    static constexpr size_t maxStateBytes = 64 * 1024 * 1024;

    /** Deeper than any stock state nests. */
    static constexpr int maxDepth = 32;

    /** Reads the binary XML form (AudioProcessor::copyXmlToBinary). With an expected
        root tag, a document of another root is refused. */
    [[nodiscard]] static juce::Result readBinaryXml (const void* data, int sizeInBytes, std::unique_ptr<juce::XmlElement>& document,
                                                     const juce::String& expectedRootTag = {});

    /** Reads a state stored as plain XML text. */
    [[nodiscard]] static juce::Result readXmlText (const void* data, int sizeInBytes, std::unique_ptr<juce::XmlElement>& document,
                                                   const juce::String& expectedRootTag = {});

private:
    StockStateReader() = delete;
};
} // namespace kavrodaw::stock
