#pragma once

#include "app/ReleaseQueue.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "session/DocumentService.h"
#include "session/InstrumentService.h"

#include <memory>

namespace kavrodaw
{
/** A project with everything that edits, plays, bounces and saves it, and no window:
    the project, the audio-file cache, the plug-in manager, the audio engine, the undo
    manager with the one action executor over it (hand edits and AI tool calls share
    one history), and the document and instrument services.

    The main editor holds one for its whole life, and so can a tool or a test without
    any display. Members are built in their declaration order and destroyed in the
    reverse: the executor and the undo manager go first (their actions may hold
    retired tracks), then the engine, whose own teardown still reaches the plug-in
    manager and the file cache, and the project last. A song that a new or opened one
    replaced goes a few objects at a time on later turns of the message loop (the
    release queue); what is left of it when the session ends goes first, while the
    plug-in manager and the engine are still there. Message thread only.
*/
class Session
{
public:
    /** project: the document to start with (null: a new one named "New Project").
        midiPorts: the engine's MIDI ports (null: the platform's).
    */
    explicit Session (std::unique_ptr<model::Project> project = nullptr,
                      std::unique_ptr<MidiPortBackend> midiPorts = nullptr);
    ~Session();

    /** Wires the engine to the project, the file cache and the plug-in manager and,
        when openDevice, opens the audio device from the saved settings. Called once,
        after the plug-in catalogue is loaded, so the project's plug-ins are found.
        Without a device the engine runs when a device's callback drives it.
    */
    void startEngine (bool openDevice);

    /** Ends a take still recording (committed), saves the device state and closes the
        device: from here on no audio callback runs.
    */
    void shutdownAudio();

    model::Project& getProject() noexcept { return *project_; }
    const model::Project& getProject() const noexcept { return *project_; }
    AudioFileManager& getFileManager() noexcept { return fileManager_; }
    plugins::PluginManager& getPluginManager() noexcept { return *pluginManager_; }
    AudioEngine& getAudioEngine() noexcept { return audioEngine_; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager_; }
    /** Performs every edit, by hand or by an AI tool, each one named transaction on the one undo manager. */
    model::ActionExecutor& getActionExecutor() noexcept { return actionExecutor_; }
    DocumentService& getDocuments() noexcept { return documents_; }
    const DocumentService& getDocuments() const noexcept { return documents_; }
    InstrumentService& getInstruments() noexcept { return instruments_; }
    /** What is left of the songs that new and open replaced, let go of on later turns. */
    ReleaseQueue& getReleaseQueue() noexcept { return releaseQueue_; }

private:
    // Built first and gone last: the project and the documents hand it what they replace.
    ReleaseQueue releaseQueue_;
    std::unique_ptr<model::Project> project_;
    AudioFileManager fileManager_;
    std::unique_ptr<plugins::PluginManager> pluginManager_;
    AudioEngine audioEngine_;

    // Hand edits and AI calls share this one undo manager; each is one named transaction.
    juce::UndoManager undoManager_ { 30000, 30 };
    // Attached to the project: it judges each edit by what the project holds.
    model::ActionExecutor actionExecutor_ { undoManager_, *project_ };

    InstrumentService instruments_;
    DocumentService documents_;

    JUCE_DECLARE_NON_COPYABLE (Session)
};
} // namespace kavrodaw
