#pragma once

#include "app/CrashReporter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace kavrodaw::plugins
{
class PluginManager;

/** The one road by which Kavro calls into a hosted plug-in's own code: making and
    preparing an instance, reading and writing its state, reading, choosing and renaming
    its programs, the message thread's calls of its parameters, processing a block.
    Nothing else in the program makes these calls.

    Each call names the plug-in for the crash record while its code runs (making and
    preparing with a load marker file, the rest with a CrashReporter::ScopedRunningCode
    made ready beforehand, so that the audio thread's call writes nothing), so that a
    plug-in that takes the process down is named at the next start, blacklisted and
    offered to be kept out. An exception the plug-in throws comes back as a failed
    result instead of escaping. The stock plug-ins ("KavroInternal") are the program's
    own code: their calls take the same road and name nothing.

    Message thread (an instance that is not processing, or whose format takes the call
    beside its processing), except process, which is the audio thread's.
*/
class PluginCall final
{
public:
    /** What names one plug-in in the crash record for each kind of call; made once per
        instance on the message thread (it holds a few kilobytes of text), read on any. */
    class Names final
    {
    public:
        explicit Names (const juce::PluginDescription& description);

        const juce::PluginDescription& getDescription() const noexcept { return description; }

        /** Null for the stock plug-ins. */
        const CrashReporter::RunningCode* processing() const noexcept     { return processingCode.get(); }
        const CrashReporter::RunningCode* editor() const noexcept         { return editorCode.get(); }
        const CrashReporter::RunningCode* savingState() const noexcept    { return savingCode.get(); }
        const CrashReporter::RunningCode* restoringState() const noexcept { return restoringCode.get(); }
        const CrashReporter::RunningCode* changingProgram() const noexcept { return programCode.get(); }
        const CrashReporter::RunningCode* settingParameters() const noexcept { return parameterCode.get(); }

    private:
        juce::PluginDescription description;
        std::unique_ptr<const CrashReporter::RunningCode> processingCode, editorCode, savingCode, restoringCode, programCode, parameterCode;
        JUCE_DECLARE_NON_COPYABLE (Names)
    };

    /** What making and preparing an instance is named as in the crash record: a load, or a
        fresh instance of a plug-in loaded long before, made to take its settings (whose
        format's prepare may restore a state already, as the framework's LV2 host's does). */
    enum class Making
    {
        load,
        toRestoreSettings
    };

    /** A new instance of the described plug-in, or null with the reason in error; threw
        tells a plug-in that threw from one that refused. */
    static std::unique_ptr<juce::AudioPluginInstance> create (PluginManager& manager, const juce::PluginDescription& description,
                                                              double sampleRate, int blockSize, juce::String& error, bool& threw,
                                                              Making making = Making::load);

    static juce::Result prepare (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                                 double sampleRate, int blockSize, Making making = Making::load);

    /** The plug-in's own opaque state into state (emptied first). */
    static juce::Result getState (juce::AudioPluginInstance& instance, const Names& names, juce::MemoryBlock& state);
    static juce::Result setState (juce::AudioPluginInstance& instance, const Names& names, const juce::MemoryBlock& state);
    static juce::Result setCurrentProgram (juce::AudioPluginInstance& instance, const Names& names, int index);
    static juce::Result changeProgramName (juce::AudioPluginInstance& instance, const Names& names, int index,
                                           const juce::String& newName);
    /** Its programs as it tells them; count, index and name are left as they were when it throws. */
    static juce::Result getNumPrograms (juce::AudioPluginInstance& instance, const Names& names, int& count);
    static juce::Result getCurrentProgram (juce::AudioPluginInstance& instance, const Names& names, int& index);
    static juce::Result getProgramName (juce::AudioPluginInstance& instance, const Names& names, int index, juce::String& name);

    /** Message thread: calls of the instance's parameters (their values read or set, their texts,
        the texts' values), named as setting its parameters. Not for the audio thread, whose
        parameter changes (automation) take no naming that allocates or locks. */
    static juce::Result onParameters (juce::AudioPluginInstance& instance, const Names& names,
                                      const std::function<void (juce::AudioPluginInstance&)>& calls);

    static juce::Result reset (juce::AudioPluginInstance& instance, const Names& names);
    static juce::Result release (juce::AudioPluginInstance& instance, const Names& names);

    /** Audio thread (or a thread rendering offline, or the message thread priming an
        instance that plays nowhere yet): processes the block; false when the plug-in threw. */
    static bool process (juce::AudioPluginInstance& instance, const Names& names, juce::AudioBuffer<float>& buffer,
                         juce::MidiBuffer& midi) noexcept;
};
} // namespace kavrodaw::plugins
