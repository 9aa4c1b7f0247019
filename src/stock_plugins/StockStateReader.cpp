#include "stock_plugins/StockStateReader.h"

#include "app/OutsideText.h"

#include <vector>

namespace kavrodaw::stock
{
namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

juce::Result parseChecked (const char* text, size_t numBytes, std::unique_ptr<juce::XmlElement>& document,
                           const juce::String& expectedRootTag)
{
    // Whole UTF-8, no NULs, nothing the parser would loop on, expand or recurse into without end:
    // checked once, on the bytes as they are (no stock plug-in writes a reference XML refuses).
    if (const auto parsed = OutsideText::parseXmlBytes (text, numBytes, document, expectedRootTag,
                                                        OutsideText::BadReferences::refused);
        parsed.failed())
    {
        document.reset();
        return juce::Result::fail ("the saved state is not readable: " + parsed.getErrorMessage());
    }

    std::vector<std::pair<const juce::XmlElement*, int>> pending { { document.get(), 1 } };

    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();

        if (depth > StockStateReader::maxDepth)
        {
            document.reset();
            return juce::Result::fail ("the saved state is nested too deeply");
        }

        for (auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.emplace_back (child, depth + 1);
    }

    return juce::Result::ok();
}
} // namespace

juce::Result StockStateReader::readBinaryXml (const void* data, int sizeInBytes, std::unique_ptr<juce::XmlElement>& document,
                                              const juce::String& expectedRootTag)
{
    document.reset();

    if (data == nullptr || sizeInBytes <= 8)
        return juce::Result::fail ("the saved state is empty");

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return juce::Result::fail ("the saved state is not in the expected binary XML form");

    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length == 0 || length > maxStateBytes || (juce::int64) length > (juce::int64) sizeInBytes - 8)
        return juce::Result::fail ("the saved state has a damaged length");

    // The writer counts the text's terminating zero in; a zero counted in is not text.
    auto numBytes = (size_t) length;

    while (numBytes > 0 && bytes[8 + numBytes - 1] == 0)
        --numBytes;

    return parseChecked (bytes + 8, numBytes, document, expectedRootTag);
}

juce::Result StockStateReader::readXmlText (const void* data, int sizeInBytes, std::unique_ptr<juce::XmlElement>& document,
                                            const juce::String& expectedRootTag)
{
    document.reset();

    if (data == nullptr || sizeInBytes <= 0)
        return juce::Result::fail ("the saved state is empty");

    if ((size_t) sizeInBytes > maxStateBytes)
        return juce::Result::fail ("the saved state is larger than " + juce::String ((juce::int64) maxStateBytes) + " bytes");

    return parseChecked (static_cast<const char*> (data), (size_t) sizeInBytes, document, expectedRootTag);
}
} // namespace kavrodaw::stock
