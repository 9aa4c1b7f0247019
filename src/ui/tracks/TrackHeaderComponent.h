#pragma once

#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "model/TrackActions.h"
#include "ui/EditableLabel.h"
#include "ui/PremiumButtonComponent.h"
#include "ui/tracks/ExternalInstrumentPanel.h"
#include "ui/tracks/InstrumentSlotComponent.h"
#include "ui/tracks/TrackVolumeSlider.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace kavrodaw::ui
{
/** The labels of an audio device's inputs, one per input channel: the device's
    channel name, or "Channel n" where it has none. Empty without a device.
*/
juce::StringArray getAudioInputChannelLabels (juce::AudioIODevice* device);

/** The eight colours of a header's "Set Color" menu, item ids 4000 to 4007. */
struct TrackMenuColour
{
    int id;
    const char* name;
    juce::uint32 argb;
};
extern const std::array<TrackMenuColour, 8> kTrackColorPalette;

/** One row of the track column: the header of one track, with its name, colour,
    type and folder nesting, mute, solo, arm, audition or monitor, the automation
    button, a fader, the instrument slot and (MIDI and instrument tracks) the
    external MIDI panel.

    Simple flags are changed here; everything that needs the rest of the
    application goes to the listener (the track list panel). Every event is
    raised on the message thread after the header has made its own change.
    Message thread only.
*/
class TrackHeaderComponent : public juce::Component,
                             public juce::Label::Listener
{
public:
    /** The events of a header, in slot order. The first eight must be handled. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void trackClicked (model::Track&, const juce::ModifierKeys&) = 0;
        virtual void trackMuteToggled (model::Track&) = 0;
        virtual void trackSoloToggled (model::Track&) = 0;
        virtual void trackArmToggled (model::Track&) = 0;
        /** A MIDI or instrument track's audition, which the song does not save, was switched. */
        virtual void trackAuditionToggled (model::Track&) {}
        virtual void trackNameChanged (model::Track&, const juce::String&) = 0;
        virtual void trackDeleteRequested (model::Track&) = 0;
        virtual void trackInstrumentRequested (model::Track&) = 0;
        virtual void trackInstrumentEditorRequested (model::Track&) = 0;
        virtual void trackDragMoved (model::Track&, const juce::MouseEvent&) {}
        virtual void trackDragEnded (model::Track&, const juce::MouseEvent&) {}
        virtual void trackShowAutomationToggled (model::Track&) {}
        virtual void trackAddAutomationLaneRequested (model::Track&) {}
        virtual void trackRecordRequested (model::Track&) {}
        virtual void trackRenderToNewAudioTrackRequested (model::Track&) {}
        virtual void trackExportStemToFileRequested (model::Track&) {}
        virtual void trackHeightChanged (model::Track&) {}
        virtual void trackCreateFolderFromSelectionRequested (model::Track&) {}
        virtual void trackDuplicateRequested (model::Track&) {}
        virtual void trackOpenMidiSettingsRequested (model::Track&) {}
        virtual void trackExternalInstrumentToggled (model::Track&) {}
        virtual void trackInstrumentRemoved (model::Track&) {}
    };

    explicit TrackHeaderComponent (model::Track& track);
    ~TrackHeaderComponent() override;

    void setDeleteMenuItemText (const juce::String& text);
    const juce::String& getDeleteMenuItemText() const noexcept { return deleteMenuItemText; }
    void setActionExecutor (model::ActionExecutor* executor);
    void setMidiDeviceManager (MidiOutputProvider* manager);

    // Written by the track list; read at the next layout, paint or menu.
    void setProject (model::Project* p);
    void setDeviceManager (juce::AudioDeviceManager* manager) { deviceManager = manager; }
    void setFolderDepth (int depth) { folderDepth = juce::jmax (0, depth); }
    int getFolderDepth() const noexcept { return folderDepth; }
    void setSelectedTrackCount (int count) { selectedTrackCount = count; }

    int currentSizeMode() const;
    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }
    void setDropTarget (bool isTarget);
    bool isDropTarget() const noexcept { return dropTarget; }
    model::Track& getTrack() noexcept { return track; }

    void addListener (Listener* l);
    void removeListener (Listener* l);

    void syncFromModel();

    /** The header's context menu as it would open now. */
    juce::PopupMenu buildContextMenu() const;
    /** What a chosen context-menu item does (0 or an unknown id: nothing). */
    void handleMenuResult (int result);

    /** Context-menu ids of the audio inputs: mono channel and stereo pair by
        their first channel. Channels 100 and above use a range of their own. */
    static int monoInputItemId (int channel) noexcept { return channel < 100 ? 5100 + channel : 100000 + channel; }
    static int stereoInputItemId (int channel) noexcept { return channel < 100 ? 5200 + channel : 200000 + channel; }

    bool isInResizeZone (juce::Point<int> p) const { return p.y >= getHeight() - 5; }
    bool isInFolderArrow (juce::Point<int> p) const;
    bool isFolderToggleHovered() const noexcept { return folderToggleHovered; }
    bool isResizing() const noexcept { return resizing; }

    // Children, for the owner's tests and the snapshot tools.
    juce::Label& getNameLabel() { return nameLabel; }
    juce::TextButton& getMuteButton() { return muteButton; }
    juce::TextButton& getSoloButton() { return soloButton; }
    juce::TextButton& getAutomationButton() { return automationButton; }
    PremiumButtonComponent& getArmButton() { return armButton; }
    PremiumButtonComponent& getMonitorButton() { return *monitorButton; }
    TrackVolumeSlider& getVolumeSlider() { return volumeSlider; }
    InstrumentSlotComponent& getInstrumentSlot() { return instrumentSlot; }
    ExternalInstrumentPanel* getExternalInstrumentPanel() { return externalInstrumentPanel.get(); }

    void labelTextChanged (juce::Label*) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    // Calls each registered listener; a listener removed during the call is
    // skipped, and the loop stops when a listener deleted this header.
    template <typename Fn>
    void raise (Fn&& fn)
    {
        juce::Component::SafePointer<TrackHeaderComponent> safe (this);
        const auto snapshot = listeners;
        for (auto* l : snapshot)
        {
            if (safe == nullptr)
                return;
            if (listeners.contains (l))
                fn (*l);
        }
    }

    void onMuteClicked();
    void onSoloClicked();
    void onArmToggled (bool armed);
    void onAuditionToggled (bool on);
    void setTrackSwitch (model::SetTrackPropertyAction::Property property, bool on, void (Listener::*notify) (model::Track&));
    void onMonitorToggled (bool on);
    void toggleFolderCollapsed();
    /** Applies an input chosen in the menu (mode, channels, MIDI channel) as one undo step. */
    void chooseInput (const std::function<void (model::Track&)>& choose);
    /** Applies a "Track Size" chosen in the menu as one undo step. */
    void chooseSize (model::TrackHeightPreset preset);
    void startRename();
    void directEditDone();
    /** directEditDone for an edit of the track's own settings alone (name, colour, mute, solo,
        arm, monitor, audition): the project's settings change message for the track. */
    void settingsEditDone();
    void paintButtonLetter (juce::Graphics&, juce::TextButton&, const juce::String& letter);
    void paintAutomationGlyph (juce::Graphics&);

    model::Track& track;
    bool selected = false;
    juce::String deleteMenuItemText { "Delete Track" };
    EditableLabel nameLabel;
    juce::TextButton muteButton, soloButton, automationButton;
    PremiumButtonComponent armButton { PremiumButtonComponent::Type::dot };
    std::unique_ptr<PremiumButtonComponent> monitorButton;
    TrackVolumeSlider volumeSlider;
    InstrumentSlotComponent instrumentSlot;
    std::unique_ptr<ExternalInstrumentPanel> externalInstrumentPanel;
    juce::Array<Listener*> listeners;
    model::ActionExecutor* actionExecutor = nullptr;
    model::Project* project = nullptr;
    juce::AudioDeviceManager* deviceManager = nullptr;
    MidiOutputProvider* midiDeviceManager = nullptr;
    juce::Path typeIconPath;
    int typeIconTrackType = -1;
    bool resizing = false;
    int resizeStartScreenY = 0;
    int resizeStartHeight = 0;
    int folderDepth = 0;
    bool dropTarget = false;
    bool selectOnMouseUp = false;
    bool folderToggleHovered = false;
    int selectedTrackCount = 0;
    bool instrumentCapableAtConstruction = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackHeaderComponent)
};
} // namespace kavrodaw::ui
