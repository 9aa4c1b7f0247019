// Feeds arbitrary bytes to the project reader: the document finder, the
// streamed reader, the checked fallback to juce::XmlDocument and the guarded
// JSON entry point that mapping attributes go through. Any crash, hang,
// sanitizer report or runaway allocation is a finding.

#include "app/OutsideText.h"
#include "model/ProjectFileReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace kavrodaw;

    {
        juce::MemoryInputStream input (data, size, false);

        // Take some elements out as they finish, as the project file does with tracks.
        int finished = 0;
        const auto result = model::ProjectFileReader::read (input, [&finished] (const juce::ValueTree&, const juce::ValueTree&)
        {
            return ++finished % 3 == 0;
        });

        if (result.tree.isValid())
            (void) result.tree.toXmlString();
    }

    juce::MemoryBlock bytes (data, size);
    const auto text = OutsideText::decodeText (bytes);
    juce::var parsed;
    (void) OutsideText::parseJson (text, OutsideText::JsonType::any, parsed);

    std::unique_ptr<juce::XmlElement> xml;
    (void) OutsideText::parseXml (text, xml);
    return 0;
}
