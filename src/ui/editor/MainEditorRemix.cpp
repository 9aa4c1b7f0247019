#include "ui/editor/MainEditor.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/TrackActions.h"
#include "remix/ChordEngine.h"
#include "ui/ClipPalette.h"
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

    private:
        model::Project& project;
        model::AddTrackAction addTrack;
        juce::ValueTree element;
        std::unique_ptr<model::AddClipAction> addClip;
    };
} // namespace

void MainEditor::ensureRevarevPanelCreated()
{
    if (veriZudozPanel_ != nullptr || project_ == nullptr || separationEngine_ == nullptr)
        return;

    auto* llm = aiCommandProcessor_ != nullptr ? &aiCommandProcessor_->getLLMClient() : nullptr;
    veriZudozPanel_ = std::make_unique<ui::VeriZudozPanel> (*project_, fileManager_, *separationEngine_, audioEngine_, llm);
    veriZudozPanel_->onClose = [this] { closeRevarev(); };
    veriZudozPanel_->onToggleExpanded = [this]
    {
        veriZudozMaximised_ = ! veriZudozMaximised_;
        Logger::info (veriZudozMaximised_ ? "Veri Zudoz: expanded" : "Veri Zudoz: docked");
        resized();
    };
    veriZudozPanel_->onAddToArrangement = [this] { addVeriZudozToArrangement(); };
    addChildComponent (*veriZudozPanel_);
    veriZudozPanel_->toFront (false);
}

void MainEditor::openRevarev (const juce::File& source)
{
    ensureRevarevPanelCreated();
    if (veriZudozPanel_ == nullptr) // the assistant has gone: the editor is closing
        return;
    if (source.existsAsFile())
        veriZudozPanel_->setSource (source);
    setViewMode (ViewMode::VeriZudoz);
    resized();
    syncPanelToggleButtons();
}

void MainEditor::openRevarevAndLoadInputLane (int lane, const juce::File& file)
{
    ensureRevarevPanelCreated();
    if (veriZudozPanel_ == nullptr)
        return;
    veriZudozPanel_->loadAudioIntoInputLane (lane, file);
    setViewMode (ViewMode::VeriZudoz);
    resized();
    syncPanelToggleButtons();
}

void MainEditor::closeRevarev()
{
    if (viewMode_ == ViewMode::VeriZudoz)
        Logger::info ("Veri Zudoz: closed");
    veriZudozMaximised_ = false;
    setViewMode (ViewMode::Arrangement);
    resized();
    syncPanelToggleButtons();
}

void MainEditor::toggleVeriZudoz()
{
    if (viewMode_ == ViewMode::VeriZudoz)
        closeRevarev();
    else
        openRevarev ({});
}

void MainEditor::layoutVeriZudoz (juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (veriZudozMaximised_)
    {
        if (arrangementView_ != nullptr)
        {
            arrangementView_->setBounds (area);
            arrangementView_->setVisible (false);
        }
        if (leftTabs_ != nullptr)
            leftTabs_->setVisible (false);
        if (veriZudozPanel_ != nullptr)
            veriZudozPanel_->setBounds (area);
        return;
    }

    // Unset, the panel opens tall enough for its rows and readable chord and bass views.
    const int base = veriZudozPanelHeight_ > 0 ? veriZudozPanelHeight_ : juce::jmax (ui::VeriZudozPanel::comfortableHeight, h / 2);
    const int cap = juce::jmin (juce::jmax (h, 360), 1000160) - 160;
    const int least = ui::VeriZudozPanel::minimumHeight;
    const int k = base < least ? least : juce::jmax (least, juce::jmin (cap, base));
    veriZudozPanelHeight_ = k;
    const int panel = juce::jmin (h, k);
    if (arrangementView_ != nullptr)
    {
        arrangementView_->setBounds (x, y, w, h - panel);
        arrangementView_->setVisible (true);
    }
    if (leftTabs_ != nullptr)
        leftTabs_->setVisible (true);
    if (veriZudozPanel_ == nullptr)
        return;
    veriZudozPanel_->setBounds (x, y + h - panel, w, panel);
    veriZudozPanel_->toFront (false);
    if (veriZudozResizeHandle_ != nullptr)
    {
        veriZudozResizeBottom_ = y + h;
        veriZudozResizeHandle_->setBounds (x, y + h - panel, w, 10);
        veriZudozResizeHandle_->setVisible (true);
        veriZudozResizeHandle_->setInterceptsMouseClicks (true, true);
        // Raised without asking for the keys: a grip refuses them, and JUCE then hands
        // them to the editor, so R would record instead of reaching the panel.
        veriZudozResizeHandle_->toFront (false);
    }
}

void MainEditor::addVeriZudozToArrangement()
{
    if (project_ == nullptr || veriZudozPanel_ == nullptr)
        return;
    auto& engine = veriZudozPanel_->getEngine();
    const auto result = engine.getAnalysisResult();
    double tempo = project_->getTempoMap().getTempoAtBeat (0.0);
    if (! (tempo > 0.0))
        tempo = 120.0;

    // The whole button press is one undo step: one track-with-clip part per track.
    actionExecutor_.beginCompoundAction (addToArrangementName);
    const auto addTrack = [this] (const juce::String& name, model::TrackType type, model::Clip clip)
    {
        const auto colour = ui::nextPaletteColor();
        clip.setColor (colour);
        actionExecutor_.addCompoundPart (std::make_unique<AddTrackWithClipAction> (*project_, name, type, colour, clip.toValueTree()));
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
        if (const auto* info = fileManager_.getFileInfo (stem.file.getFullPathName()); info != nullptr && info->durationSeconds > 0.0)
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

    if (! actionExecutor_.endCompoundAction())
    {
        Logger::warning ("Veri Zudoz: nothing could be added to the arrangement");
        return;
    }
    Logger::info ("Veri Zudoz: added to the arrangement");
    if (arrangementView_ != nullptr)
        arrangementView_->repaint();
    project_->markDirty();
    project_->sendChangeMessage();
}

void MainEditor::shutdownVeriZudoz()
{
    // The panel takes its preview player back from the audio engine as it goes.
    if (veriZudozPanel_ != nullptr)
        removeChildComponent (veriZudozPanel_.get());
    veriZudozPanel_.reset();
}
} // namespace kavrodaw::ui
