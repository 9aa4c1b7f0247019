#include "plugins/PluginCall.h"

#include "plugins/PluginLoadMarker.h"
#include "plugins/PluginManager.h"

#include <optional>

namespace kavrodaw::plugins
{
namespace
{
/** How a call names its plug-in while it runs: a marker file (a load or a prepare, which a
    hang ended from outside must still name) or a text the crash layer writes out only if the
    process dies (every other call, the audio thread's among them). */
struct Naming
{
    const juce::PluginDescription* markerFor = nullptr;
    const CrashReporter::RunningCode* code = nullptr;
    const char* markerActivity = PluginLoadMarker::loadingActivity;
};

const char* activityOf (PluginCall::Making making) noexcept
{
    return making == PluginCall::Making::toRestoreSettings ? PluginLoadMarker::restoringStateActivity : PluginLoadMarker::loadingActivity;
}

/** Every call into a hosted plug-in's code runs inside this: named for the crash record while
    it runs, and with whatever it throws caught. */
template <typename Call>
bool enter (const Naming& naming, juce::String* error, Call&& call) noexcept
{
    std::optional<PluginLoadMarker::Scope> marker;
    const CrashReporter::ScopedRunningCode running (naming.code);
    try
    {
        if (naming.markerFor != nullptr)
            marker.emplace (naming.markerFor->fileOrIdentifier, naming.markerFor->name, naming.markerFor->pluginFormatName,
                            naming.markerActivity);
        call();
        return true;
    }
    catch (const std::exception& e)
    {
        if (error != nullptr)
            *error = juce::String (e.what());
    }
    catch (...)
    {
        if (error != nullptr)
            *error = "an unknown exception";
    }
    return false;
}

/** As enter; a failure carries what the plug-in threw. */
template <typename Call>
juce::Result enterForResult (const Naming& naming, Call&& call)
{
    juce::String error;
    if (enter (naming, &error, std::forward<Call> (call)))
        return juce::Result::ok();
    return juce::Result::fail (error);
}

std::unique_ptr<const CrashReporter::RunningCode> codeFor (const juce::PluginDescription& d, const char* activity)
{
    if (! PluginLoadMarker::needsMarker (d.pluginFormatName))
        return nullptr;
    return std::make_unique<const CrashReporter::RunningCode> (PluginLoadMarker::makeMarkerText (d.fileOrIdentifier, d.name, activity));
}
} // namespace

PluginCall::Names::Names (const juce::PluginDescription& d)
    : description (d),
      processingCode (codeFor (d, PluginLoadMarker::processingActivity)),
      editorCode (codeFor (d, PluginLoadMarker::editorActivity)),
      savingCode (codeFor (d, PluginLoadMarker::savingStateActivity)),
      restoringCode (codeFor (d, PluginLoadMarker::restoringStateActivity)),
      programCode (codeFor (d, PluginLoadMarker::programActivity)),
      parameterCode (codeFor (d, PluginLoadMarker::parameterActivity))
{
}

std::unique_ptr<juce::AudioPluginInstance> PluginCall::create (PluginManager& manager, const juce::PluginDescription& description,
                                                               double sampleRate, int blockSize, juce::String& error, bool& threw,
                                                               Making making)
{
    std::unique_ptr<juce::AudioPluginInstance> created;
    juce::String thrown;
    threw = ! enter ({ &description, nullptr, activityOf (making) }, &thrown, [&]
    {
        created = manager.createPluginInstance (description, sampleRate, blockSize, error);
    });
    if (threw)
    {
        created.reset();
        error = thrown;
    }
    return created;
}

juce::Result PluginCall::prepare (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                                  double sampleRate, int blockSize, Making making)
{
    return enterForResult ({ &description, nullptr, activityOf (making) }, [&] { instance.prepareToPlay (sampleRate, blockSize); });
}

juce::Result PluginCall::getState (juce::AudioPluginInstance& instance, const Names& names, juce::MemoryBlock& state)
{
    state.reset();
    auto result = enterForResult ({ nullptr, names.savingState() }, [&] { instance.getStateInformation (state); });
    if (result.failed())
        state.reset();
    return result;
}

juce::Result PluginCall::setState (juce::AudioPluginInstance& instance, const Names& names, const juce::MemoryBlock& state)
{
    return enterForResult ({ nullptr, names.restoringState() }, [&] { instance.setStateInformation (state.getData(), (int) state.getSize()); });
}

juce::Result PluginCall::setCurrentProgram (juce::AudioPluginInstance& instance, const Names& names, int index)
{
    return enterForResult ({ nullptr, names.changingProgram() }, [&] { instance.setCurrentProgram (index); });
}

juce::Result PluginCall::changeProgramName (juce::AudioPluginInstance& instance, const Names& names, int index,
                                            const juce::String& newName)
{
    return enterForResult ({ nullptr, names.changingProgram() }, [&] { instance.changeProgramName (index, newName); });
}

juce::Result PluginCall::getNumPrograms (juce::AudioPluginInstance& instance, const Names& names, int& count)
{
    return enterForResult ({ nullptr, names.changingProgram() }, [&] { count = instance.getNumPrograms(); });
}

juce::Result PluginCall::getCurrentProgram (juce::AudioPluginInstance& instance, const Names& names, int& index)
{
    return enterForResult ({ nullptr, names.changingProgram() }, [&] { index = instance.getCurrentProgram(); });
}

juce::Result PluginCall::getProgramName (juce::AudioPluginInstance& instance, const Names& names, int index, juce::String& name)
{
    return enterForResult ({ nullptr, names.changingProgram() }, [&] { name = instance.getProgramName (index); });
}

juce::Result PluginCall::onParameters (juce::AudioPluginInstance& instance, const Names& names,
                                       const std::function<void (juce::AudioPluginInstance&)>& calls)
{
    return enterForResult ({ nullptr, names.settingParameters() }, [&] { calls (instance); });
}

juce::Result PluginCall::reset (juce::AudioPluginInstance& instance, const Names& names)
{
    return enterForResult ({ nullptr, names.processing() }, [&] { instance.reset(); });
}

juce::Result PluginCall::release (juce::AudioPluginInstance& instance, const Names& names)
{
    return enterForResult ({ nullptr, names.processing() }, [&] { instance.releaseResources(); });
}

bool PluginCall::process (juce::AudioPluginInstance& instance, const Names& names, juce::AudioBuffer<float>& buffer,
                          juce::MidiBuffer& midi) noexcept
{
    return enter ({ nullptr, names.processing() }, nullptr, [&] { instance.processBlock (buffer, midi); });
}
} // namespace kavrodaw::plugins
