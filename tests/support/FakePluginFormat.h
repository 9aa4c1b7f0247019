#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <vector>
#include <memory>

namespace kavrodaw::test
{
/** How a fake plug-in behaves; registered per file-or-identifier. */
struct FakeBehaviour
{
    float gain = 1.0f;
    float offset = 0.0f;
    int latencySamples = 0;
    int numChannels = 2;
    bool refuseToLoad = false;
    bool throwOnCreate = false;
    bool throwOnPrepare = false;
    bool throwOnProcess = false;
    bool throwOnGetState = false;
    bool throwOnSetState = false;
    /** processBlock writes through a null pointer: the process dies of SIGSEGV. */
    bool crashOnProcess = false;
    /** The same in getStateInformation, in setStateInformation, or in setCurrentProgram. */
    bool crashOnGetState = false;
    bool crashOnSetState = false;
    bool crashOnProgram = false;

    /** When set, processBlock (or getStateInformation, or setStateInformation) waits for it. */
    std::shared_ptr<juce::WaitableEvent> stallProcess, stallGetState, stallSetState;
    std::shared_ptr<std::atomic<bool>> insideCall = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<int>> processCalls = std::make_shared<std::atomic<int>> (0);
    /** Every state written into an instance (setStateInformation). */
    std::shared_ptr<std::atomic<int>> setStateCalls = std::make_shared<std::atomic<int>> (0);
    /** A state written in tells the parameters' listeners of their new values, as the
        framework's LV2 host does after a restore. */
    bool restoreNotifiesListeners = false;

    /** When set (and reserved), each MIDI event processed is recorded as
        position * 1000000 + status nibble * 1000 + first data byte.
    */
    std::shared_ptr<std::vector<int>> seenMidi;

    /** Work of a fixed cost per sample and channel (a chain of this many one-pole steps whose
        result is kept, not heard), as a real effect's processing costs. */
    int workPerSample = 0;

    /** The audio comes out latencySamples late, as from a real plug-in with that latency. */
    bool delaysAudio = false;

    /** An instrument: no input, and a constant 0.25 on every channel while any note is held. */
    bool instrument = false;

    /** The editor: none while editorWidth is 0; otherwise a component of that
        size that paints a colour pattern (or one flat colour), resizable or not,
        or a factory that throws instead of making one.
    */
    int editorWidth = 0;
    int editorHeight = 0;
    bool editorResizable = false;
    bool editorThrows = false;
    bool editorPaintsFlat = false;
    /** The editor's factory writes through a null pointer: the process dies of SIGSEGV. */
    bool editorCrashes = false;
    /** No parameter at all (its gain then stays as given), as a meter without controls. */
    bool noParameters = false;
    /** A second parameter, "Drive" (0 to 1, changing nothing heard), kept in the state after the gain. */
    bool driveParameter = false;
    /** Programs to choose (none while 0): choosing one changes no parameter, only the program
        the state holds after the parameters. The plug-in tells of the choice, as the framework's
        VST3 host does for a plug-in that restarts its component, only when programChangeTold. */
    int programs = 0;
    bool programChangeTold = false;
    /** Told "made", "shown" and "deleted" as the editor is made, first becomes visible and goes. */
    std::function<void (const juce::String& event)> onEditorEvent;

    /** prepareToPlay takes this long, like a plug-in that loads samples. */
    int prepareDelayMs = 0;
    /** Called inside prepareToPlay (after the delay), e.g. to hold the load until a test has seen what it needs. */
    std::function<void()> onPrepare;

    /** The instances of this behaviour that exist now. */
    std::shared_ptr<std::atomic<int>> liveInstances = std::make_shared<std::atomic<int>> (0);
    /** Called by each instance's destructor, on the thread that destroys it. */
    std::function<void()> onDestroyed;

    /** The largest block processBlock has been given. */
    std::shared_ptr<std::atomic<int>> largestBlock = std::make_shared<std::atomic<int>> (0);

    /** What the play head reported at the last processBlock (set when a block sees a position). */
    struct TransportSeen
    {
        std::atomic<double> ppqPosition { -1.0 };
        std::atomic<int> numerator { 0 }, denominator { 0 };
        std::atomic<int> blocks { 0 };
    };

    std::shared_ptr<TransportSeen> transportSeen = std::make_shared<TransportSeen>();
};

/** A plug-in format named "Fake" whose instances pass audio (times a gain plus an
    offset, optionally delayed), report latency, throw where told or stall until
    released, or sound while notes are held.
*/
class FakePluginFormat final : public juce::AudioPluginFormat
{
public:
    static constexpr const char* name = "Fake";

    FakePluginFormat();
    ~FakePluginFormat() override;

    /** How many formats exist now: one goes with the plug-in manager that holds it. */
    static int getNumAlive() noexcept;

    static void setBehaviour (const juce::String& id, FakeBehaviour behaviour);
    static FakeBehaviour& behaviourFor (const juce::String& id);
    static void clearBehaviours();

    static juce::PluginDescription describe (const juce::String& id, const juce::String& pluginName = {});

    juce::String getName() const override { return name; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback) override;
};
} // namespace kavrodaw::test
