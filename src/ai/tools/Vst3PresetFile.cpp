#include "ai/tools/Vst3PresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrodaw::ai
{
namespace
{
    constexpr size_t idBytes = 4;
    constexpr size_t classIdChars = 32;
    constexpr size_t headerBytes = idBytes + 4 + classIdChars + 8;
    constexpr size_t listEntryBytes = idBytes + 8 + 8;

    bool hasIdAt (const juce::MemoryBlock& data, size_t offset, const char* id) noexcept
    {
        return offset + idBytes <= data.getSize() && std::memcmp (data.begin() + offset, id, idBytes) == 0;
    }

    juce::int64 int64At (const juce::MemoryBlock& data, size_t offset) noexcept
    {
        return (juce::int64) juce::ByteOrder::littleEndianInt64 (data.begin() + offset);
    }

    /** The bytes of a chunk the list places inside the file; none when it reaches outside. */
    std::optional<juce::MemoryBlock> chunkAt (const juce::MemoryBlock& data, juce::int64 offset, juce::int64 size)
    {
        const auto total = (juce::int64) data.getSize();
        if (offset < 0 || size < 0 || offset > total || size > total - offset)
            return std::nullopt;
        return juce::MemoryBlock (data.begin() + offset, (size_t) size);
    }
} // namespace

Vst3PresetFile::Kind Vst3PresetFile::kindOf (const juce::MemoryBlock& data) noexcept
{
    if (hasIdAt (data, 0, "VST3"))
        return Kind::vst3;
    if (hasIdAt (data, 0, "CcnK"))
        return Kind::vst2;
    return Kind::unknown;
}

std::optional<Vst3PresetFile> Vst3PresetFile::read (const juce::MemoryBlock& data, juce::String& error)
{
    if (kindOf (data) != Kind::vst3 || data.getSize() < headerBytes)
    {
        error = "its header is incomplete";
        return std::nullopt;
    }

    Vst3PresetFile preset;
    // The class id is ASCII; any other byte is kept as a mark that no plug-in's id holds.
    for (size_t i = 0; i < classIdChars; ++i)
    {
        const auto c = (unsigned char) data[idBytes + 4 + i];
        preset.classId += juce::String::charToString (c >= 0x20 && c < 0x7f ? (juce::juce_wchar) c : (juce::juce_wchar) '?');
    }
    const auto listOffset = int64At (data, idBytes + 4 + classIdChars);
    const auto total = (juce::int64) data.getSize();
    if (listOffset < (juce::int64) headerBytes || listOffset > total - (juce::int64) (idBytes + 4)
        || ! hasIdAt (data, (size_t) listOffset, "List"))
    {
        error = "it has no chunk list where its header says";
        return std::nullopt;
    }

    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (data.begin() + listOffset + idBytes);
    const auto entriesStart = (size_t) listOffset + idBytes + 4;
    if (count <= 0 || (juce::int64) count > (total - (juce::int64) entriesStart) / (juce::int64) listEntryBytes)
    {
        error = "its chunk list is empty or cut short";
        return std::nullopt;
    }

    std::optional<juce::MemoryBlock> component;
    for (juce::int32 i = 0; i < count; ++i)
    {
        const auto entry = entriesStart + (size_t) i * listEntryBytes;
        const bool isComponent = hasIdAt (data, entry, "Comp");
        if (! isComponent && ! hasIdAt (data, entry, "Cont"))
            continue; // programs, meta information: the plug-in's state is in the other two
        auto chunk = chunkAt (data, int64At (data, entry + idBytes), int64At (data, entry + idBytes + 8));
        if (! chunk)
        {
            error = juce::String ("its ") + (isComponent ? "component" : "controller") + " state reaches past the end of the file";
            return std::nullopt;
        }
        auto& slot = isComponent ? component : preset.controllerState;
        if (! slot)
            slot = std::move (*chunk);
    }

    if (! component)
    {
        error = "it holds no component state";
        return std::nullopt;
    }
    preset.componentState = std::move (*component);
    return preset;
}

juce::MemoryBlock Vst3PresetFile::toHostedState() const
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    if (controllerState)
        state.createNewChildElement ("IEditController")->addTextElement (controllerState->toBase64Encoding());
    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary (state, hosted);
    return hosted;
}

std::optional<int> Vst3PresetFile::getHostUniqueId() const
{
    if (classId.length() != (int) classIdChars || ! classId.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    // The framework hashes the class id's four 32-bit words (their hexadecimal digits
    // as written, eight each) in order: value * 31 + word.
    juce::uint32 value = 0;
    for (int word = 0; word < 4; ++word)
        value = value * 31u + (juce::uint32) classId.substring (word * 8, word * 8 + 8).getHexValue64();
    return (int) value;
}
} // namespace kavrodaw::ai
