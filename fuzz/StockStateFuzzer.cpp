// Feeds arbitrary bytes to the one reader of saved stock plug-in states, in both
// forms the stock plug-ins store (the binary XML form and plain XML text), and
// reads every attribute of what it accepts as the plug-ins do. Any crash, hang,
// sanitizer report or runaway allocation is a finding.

#include "stock_plugins/StockStateReader.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
void readEverything (const juce::XmlElement& root)
{
    for (auto* child : root.getChildIterator())
    {
        for (int i = 0; i < child->getNumAttributes(); ++i)
            (void) child->getAttributeValue (i).getDoubleValue();
        (void) child->getAllSubText().trim();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using kavrodaw::stock::StockStateReader;

    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    std::unique_ptr<juce::XmlElement> document;
    if (StockStateReader::readBinaryXml (data, (int) size, document).wasOk())
        readEverything (*document);

    if (StockStateReader::readXmlText (data, (int) size, document, "RirUdedovoState").wasOk())
        readEverything (*document);
    return 0;
}
