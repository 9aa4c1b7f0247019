#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavrodaw::ai
{
/** A VST3 preset file (".vstpreset") as read: the class id of the plug-in it was
    saved from and its states. The file is a header ("VST3", a 32-bit version, the
    class id as 32 ASCII hexadecimal characters and the 64-bit offset of its chunk
    list), chunks, and the list ("List", a 32-bit count, then per chunk its four-letter
    id and 64-bit offset and size); all numbers little-endian. The "Comp" chunk holds
    the plug-in's component state, the optional "Cont" chunk its controller state. */
struct Vst3PresetFile
{
    /** What a preset file's first bytes say it is. */
    enum class Kind
    {
        vst3,    // "VST3": a .vstpreset file
        vst2,    // "CcnK": a VST2 program or bank (.fxp, .fxb)
        unknown
    };

    [[nodiscard]] static Kind kindOf (const juce::MemoryBlock& data) noexcept;

    /** Reads a VST3 preset file; none when it is damaged, with the reason in error. */
    [[nodiscard]] static std::optional<Vst3PresetFile> read (const juce::MemoryBlock& data, juce::String& error);

    /** The state the framework's VST3 host takes in setStateInformation (and gives in
        getStateInformation): its XML element "VST3PluginState" with the component state
        in the child "IComponent" and the controller state in "IEditController", each as
        Base64 text, stored as the framework's binary XML. */
    [[nodiscard]] juce::MemoryBlock toHostedState() const;

    /** The id the framework's VST3 scan gives the plug-in of this class id
        (juce::PluginDescription::uniqueId); none when the class id is no 32-digit
        hexadecimal number. */
    [[nodiscard]] std::optional<int> getHostUniqueId() const;

    juce::String classId;
    juce::MemoryBlock componentState;
    std::optional<juce::MemoryBlock> controllerState;
};
} // namespace kavrodaw::ai
