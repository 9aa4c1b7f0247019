// Feeds arbitrary bytes to the guarded entry points for outside JSON and XML
// themselves: as text decoded the way files are read, and as raw bytes that
// may not be UTF-8 at all. Any crash, hang, sanitizer report or runaway
// allocation is a finding, and so is JSON the reader takes that it does not take
// again as Kavro's writer writes it.

#include "app/JsonWriter.h"
#include "app/OutsideText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace kavrodaw;

    // The first byte picks the expected JSON type and the root tag asked for.
    const auto selector = size > 0 ? data[0] : 0;
    const auto type = selector % 3 == 0 ? OutsideText::JsonType::object
                    : selector % 3 == 1 ? OutsideText::JsonType::array
                                        : OutsideText::JsonType::any;

    // Decoded the way files are read.
    juce::MemoryBlock bytes (data, size);
    const auto text = OutsideText::decodeText (bytes);

    // What the reader takes, Kavro's writer writes as JSON the reader takes again.
    juce::var parsed;
    if (OutsideText::parseJson (text, type, parsed).wasOk())
    {
        juce::var again;
        if (OutsideText::parseJson (JsonWriter::toString (parsed, true), type, again).failed())
            __builtin_trap();
    }

    std::unique_ptr<juce::XmlElement> xml;
    if (OutsideText::parseXml (text, xml, (selector & 4) != 0 ? juce::String ("PluginBlacklist") : juce::String()).wasOk())
        (void) xml->toString();

    // Raw bytes, NULs and broken UTF-8 included, as a caller with bytes in hand would pass them.
    (void) OutsideText::checkXml (reinterpret_cast<const char*> (data), size);
    return 0;
}
