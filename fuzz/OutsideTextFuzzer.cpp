// Feeds arbitrary bytes to the guarded entry points for outside JSON and XML
// themselves: as text decoded the way files are read, and as raw bytes that
// may not be UTF-8 at all. Any crash, hang, sanitizer report or runaway
// allocation is a finding.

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

    juce::var parsed;
    if (OutsideText::parseJson (text, type, parsed).wasOk())
        (void) juce::JSON::toString (parsed, true);

    std::unique_ptr<juce::XmlElement> xml;
    if (OutsideText::parseXml (text, xml, (selector & 4) != 0 ? juce::String ("PluginBlacklist") : juce::String()).wasOk())
        (void) xml->toString();

    // Raw bytes, NULs and broken UTF-8 included, as a caller with bytes in hand would pass them.
    (void) OutsideText::checkXml (reinterpret_cast<const char*> (data), size);
    return 0;
}
