#include "ui/editor/features/RemixFeature.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/TrackActions.h"
#include "remix/ChordEngine.h"
#include "session/Session.h"
#include "services/AssistantServices.h"
#include "ui/ClipPalette.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/editor/EditorDialogs.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/StemsFeature.h"
#include "ui/remix/VeriZudozPanel.h"

namespace kavrodaw::ui
{
namespace
{
    constexpr const char* addToArrangementName = "Add to Arrangement";

    /** Adds a track holding one clip: a redo brings back the same track, and its clip
        with the same id, so later parts of the same step still find them. A clip that
        cannot be added takes its track back with it. */
    class AddTrackWithClipAction final : public model::DAWAction
    {
    public:
        AddTrackWithClipAction (model::Project& p, const juce::String& name, model::TrackType type, juce::Colour colour,
                                juce::ValueTree clipElement)
            : DAWAction (addToArrangementName), project (p), addTrack (p, name, type, colour, std::nullopt, -1),
              element (std::move (clipElement))
        {
        }

        bool perform() override
        {
            if (! addTrack.perform())
                return false;
            if (addClip == nullptr)
                addClip = std::make_unique<model::AddClipAction> (project, addTrack.getCreatedTrackId(), element);
            if (addClip->perform())
                return true;
            (void) addTrack.undo();
            return false;
        }

        bool undo() override
        {
            const bool clipGone = addClip == nullptr || addClip->undo();
            return addTrack.undo() && clipGone;
        }
        /** The track list: the track comes into it with its clip. */
        model::EditTargets getTargets() const override { return model::EditTargets::parts().trackList(); }

    private:
        model::Project& project;
        model::AddTrackAction addTrack;
        juce::ValueTree element;
        std::unique_ptr<model::AddClipAction> addClip;
    };
} // namespace

RemixFeature::RemixFeature (EditorHost& host) : host_ (host) {}

RemixFeature::~RemixFeature() = default;

void RemixFeature::ensureRevarevPanelCreated()
{
    // The separation engine is gone once the stems have shut down: the editor is closing.
    auto* separationEngine = host_.getFeatures().stems().getSeparationEngine();
    if (veriZudozPanel_ != nullptr || separationEngine == nullptr)
        return;

    auto& session = host_.getSession();
    auto* llm = &host_.getAssistant().getCommandProcessor().getLLMClient();
    veriZudozPanel_ = std::make_unique<ui::VeriZudozPanel> (session.getProject(), session.getFileManager(), *separationEngine,
                                                            session.getAudioEngine(), llm);
    veriZudozPanel_->onClose = [this] { closeRevarev(); };
    veriZudozPanel_->onToggleExpanded = [this]
    {
        veriZudozMaximised_ = ! veriZudozMaximised_;
        Logger::info (veriZudozMaximised_ ? "Veri Zudoz: expanded" : "Veri Zudoz: docked");
        host_.getEditorComponent().resized();
    };
    veriZudozPanel_->onAddToArrangement = [this] { addVeriZudozToArrangement(); };
    // Its exports ask through the editor's dialogs, as every other road that writes a file does.
    veriZudozPanel_->chooseExportFile = [this] (const juce::String& title, const juce::File& start, const juce::String& patterns,
                                                ui::WrittenFileRule writtenFor, std::function<void (UserFileWriter::Grant*)> done)
    { host_.getDialogs().chooseFileToWriteAsync (title, start, patterns, std::move (writtenFor), &host_.getEditorComponent(), std::move (done)); };
    host_.getEditorComponent().addChildComponent (*veriZudozPanel_);
    veriZudozPanel_->toFront (false);
}

void RemixFeature::openRevarev (const juce::File& source)
{
    ensureRevarevPanelCreated();
    if (veriZudozPanel_ == nullptr) // the assistant has gone: the editor is closing
        return;
    if (source.existsAsFile())
        veriZudozPanel_->setSource (source);
    host_.setViewMode (EditorHost::ViewMode::VeriZudoz);
    host_.relayout();
}

void RemixFeature::openRevarevAndLoadInputLane (int lane, const juce::File& file)
{
    ensureRevarevPanelCreated();
    if (veriZudozPanel_ == nullptr)
        return;
    veriZudozPanel_->loadAudioIntoInputLane (lane, file);
    host_.setViewMode (EditorHost::ViewMode::VeriZudoz);
    host_.relayout();
}

void RemixFeature::closeRevarev()
{
    if (host_.getViewMode() == EditorHost::ViewMode::VeriZudoz)
        Logger::info ("Veri Zudoz: closed");
    veriZudozMaximised_ = false;
    host_.setViewMode (EditorHost::ViewMode::Arrangement);
    host_.relayout();
}

void RemixFeature::toggleVeriZudoz()
{
    if (host_.getViewMode() == EditorHost::ViewMode::VeriZudoz)
        closeRevarev();
    else
        openRevarev ({});
}

void RemixFeature::addVeriZudozToArrangement()
{
    if (veriZudozPanel_ == nullptr)
        return;
    auto& project = host_.getSession().getProject();
    auto& executor = host_.getSession().getActionExecutor();
    auto& fileManager = host_.getSession().getFileManager();
    auto& engine = veriZudozPanel_->getEngine();
    const auto result = engine.getAnalysisResult();
    double tempo = project.getTempoMap().getTempoAtBeat (0.0);
    if (! (tempo > 0.0))
        tempo = 120.0;

    // The whole button press is one undo step: one track-with-clip part per track.
    executor.beginCompoundAction (addToArrangementName);
    const auto addTrack = [&project, &executor] (const juce::String& name, model::TrackType type, model::Clip clip)
    {
        const auto colour = ui::nextPaletteColor();
        clip.setColor (colour);
        executor.addCompoundPart (std::make_unique<AddTrackWithClipAction> (project, name, type, colour, clip.toValueTree()));
    };
    const auto addMidiTrack = [&addTrack] (const juce::String& trackName, const juce::String& clipName, const model::MidiClipData& midi,
                                           double endBeat)
    {
        model::TimeRange range;
        range.endBeat = juce::jmax (0.0, endBeat);
        model::Clip clip (clipName, model::ClipType::midi, range);
        clip.setMidiData (midi);
        addTrack (trackName, model::TrackType::midi, std::move (clip));
    };

    if (const auto& chords = engine.getChordProgression(); ! chords.empty())
        addMidiTrack ("SC Chords", "Chords", remix::ChordEngine::toMidiClipData (chords),
                      chords.back().startBeat + chords.back().durationBeats);

    if (const auto& bass = engine.getBassMidi(); ! bass.notes.empty())
    {
        double end = 0.0;
        for (const auto& note : bass.notes)
            end = juce::jmax (end, note.startBeat + note.lengthBeats);
        addMidiTrack ("SC Bass", "Bass", bass, end);
    }

    for (const auto& stem : result.stems)
    {
        double beats = 4.0;
        if (const auto* info = fileManager.getFileInfo (stem.file.getFullPathName()); info != nullptr && info->durationSeconds > 0.0)
            beats = info->durationSeconds * tempo / 60.0;
        else if (juce::String error; const auto reader = OutsideAudio::open (stem.file, error))
            if (reader->sampleRate > 0.0)
                beats = (double) reader->lengthInSamples / reader->sampleRate * tempo / 60.0;

        const auto name = stems::stemTypeWord (stem.type).toUpperCase();
        model::TimeRange range;
        range.endBeat = beats;
        model::Clip clip (name, model::ClipType::audio, range);
        model::AudioClipData audio;
        audio.sourceFilePath = stem.file.getFullPathName();
        clip.setAudioData (audio);
        addTrack (name, model::TrackType::audio, std::move (clip));
    }

    if (! executor.endCompoundAction())
    {
        Logger::warning ("Veri Zudoz: nothing could be added to the arrangement");
        return;
    }
    Logger::info ("Veri Zudoz: added to the arrangement");
    if (auto* arrangement = host_.getArrangementView())
        arrangement->repaint();
    project.markDirty();
    project.sendChangeMessage();
}

void RemixFeature::shutdown()
{
    // The panel takes its preview player back from the audio engine as it goes.
    if (veriZudozPanel_ != nullptr)
        host_.getEditorComponent().removeChildComponent (veriZudozPanel_.get());
    veriZudozPanel_.reset();
}
} // namespace kavrodaw::ui
