#pragma once

#include "ui/CommandTooltip.h"
#include "ui/EditableLabel.h"
#include "ui/IconButton.h"
#include "ui/UITickService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
class TransportController;
} // namespace kavrodaw

namespace kavrodaw::model
{
class ActionExecutor;
class Project;
}

namespace kavrodaw::ui
{
/** Where the bar learns of MIDI traffic: each call answers whether input arrived
    (output was sent) since the previous call, and clears that flag. */
class MidiActivitySource
{
public:
    virtual ~MidiActivitySource() = default;
    virtual bool hasRecentInput() = 0;
    virtual bool hasRecentOutput() = 0;
};

/** The strip across the top of the main editor: panel toggles, transport buttons,
    playhead position, tempo / tap / time signature / key, the recording toggles,
    the Settings & Utilities menu, MIDI activity and the CPU meter. A button whose
    command has a key names that key in its tooltip, the user's choice as it changes.

    The key and the time signature it sets are document edits: they go through the
    action executor when one is set (one undo step each), straight into the project
    otherwise. Transport settings are written straight into the transport state. The
    time signature, tempo and key it shows follow every change message of the
    project, whichever road made the change. It follows whichever transport
    controller the engine currently runs and refreshes from change messages by a
    posted call, and from its own tick; both repaint only what changed (a change of
    fader levels alone, or an idle tick, repaints nothing): the tick runs 30 times a
    second while the transport runs or a MIDI light fades, 5 times a second otherwise
    (the CPU meter and the position after a locate, which a change message also brings).
    Message thread only.
*/
class TransportBar : public juce::Component,
                     public juce::ChangeListener,
                     public UITickListener
{
public:
    TransportBar (AudioEngine& engine, model::Project& project);
    ~TransportBar() override;

    //==============================================================================
    // Filled by the owner; each is called only when set.
    std::function<void()> onToggleSampleBrowser;
    std::function<void()> onToggleMixerDetach;
    std::function<void()> onToggleAIPanel;
    std::function<void()> onToggleGamePanel;
    std::function<void()> onToggleMarkerLane;
    std::function<void()> onToggleVeriZudoz;
    std::function<void()> onToggleSpatial;
    std::function<void()> onDownloadTaggingModel;
    /** Says a short message to the user (why a typed value was refused). */
    std::function<void (const juce::String&)> onStatusMessage;

    //==============================================================================
    void togglePlayStop();
    void stop();
    void toggleRecord();
    void toggleLoop();
    void toggleRecordQuantize();
    void toggleMetronome();
    void rewind();
    void togglePunch();
    void toggleCountIn();
    void panic();
    void handleTapTempo();

    /** Sets the tempo, re-stretches beat-matched audio clips and sends the change message. */
    /** Sets the tempo as one undo step (a step of the gesture, when not 0), keeping beat-matched clips in time. */
    void applyTempo (double bpm, int gesture);

    int getTransportBarHeight() const;
    /** The height the bar wants at a width: one row when everything fits in it, two rows
        (panel toggles, transport and position above, the rest below) otherwise. */
    int getPreferredHeight (int width) const;
    int getTwoRowHeight() const;
    int getButtonSize() const;

    void updateButtonStates();
    void updatePositionDisplay();
    /** Tells the user (onStatusMessage) what the latest recording commit left undone, once. */
    void showNewRecordingNotices();
    void updateTempoDisplay();
    void updateKeyDisplay();
    void updateTimeSignatureDisplay();
    void cycleTimeDisplayFormat();
    juce::String formatPositionMinSec (double beats) const;
    juce::String formatPositionSamples (double beats) const;

    /** Commits a typed tempo or key as the labels do when an edit ends. */
    void commitTempoText (const juce::String& text);
    void commitKeyText (const juce::String& text);
    /** After an editor on the tempo or key closes, shows both as they are then. */
    void showValuesOnceEditorsClose();

    //==============================================================================
    // Menus: each shows itself asynchronously; the handlers are what a result does.
    juce::PopupMenu buildQuantizeGridMenu() const;
    juce::PopupMenu buildCountInMenu() const;
    juce::PopupMenu buildTimeSignatureMenu() const;
    /** Where the meter shown, ticked and set is read: the playhead (0 without a transport). */
    double meterPositionBeats() const;
    juce::PopupMenu buildSettingsMenu() const;
    void handleQuantizeGridResult (int result);
    void handleCountInResult (int result);
    void handleTimeSignatureResult (int result);
    void handleSettingsResult (int result);
    void showTimeSignatureMenu();
    void showSettingsMenu();
    void showSettingsDialog();

    /** Lit CPU segments (0..8) for a load in percent. */
    static int cpuSegmentsFor (float percent);

    //==============================================================================
    // Seams for tests and for the owner.
    /** Where the tempo, key and time signature edits go, each an undo step (null: the tempo goes
        straight into the project, the others nowhere). Not owned. */
    model::ActionExecutor* actionExecutor = nullptr;
    /** The millisecond clock the tap tempo reads. */
    std::function<double()> tapClock;
    /** The CPU load (0..1) the tick reads; by default the device manager's. */
    std::function<double()> cpuLoadSource;
    /** Null shows no MIDI activity. Not owned. */
    void setMidiActivitySource (MidiActivitySource* source) noexcept
    {
        ownedMidiSource.reset();
        midiSource = source;
    }
    /** The same, with a source the bar owns from now on. */
    void setMidiActivitySource (std::unique_ptr<MidiActivitySource> source) noexcept
    {
        ownedMidiSource = std::move (source);
        midiSource = ownedMidiSource.get();
    }

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void uiTick (int divisor) override;

    //==============================================================================
    AudioEngine& engine;
    model::Project& project;

    int timeDisplayFormat = 0;
    int seenRecordingNotices = 0;
    juce::Array<double> tapTimes;
    int tapGesture = 0;

    IconButton rewindButton, playButton, stopButton, recordButton;
    juce::Label positionLabel;
    EditableLabel tempoLabel;
    juce::TextButton tapTempoButton { "TAP" };
    juce::Label timeSignatureLabel;
    EditableLabel keyLabel;
    IconButton loopButton, punchButton, recordQuantizeButton, countInButton, metronomeButton;
    juce::Label quantizeGridLabel, countInLabel;
    IconButton autoScrollButton;

    bool autoScrollEnabled = true;

    juce::Rectangle<int> midiInIndicatorArea, midiOutIndicatorArea;
    float midiInActivity = 0.0f, midiOutActivity = 0.0f;

    IconButton sampleBrowserButton, aiChatButton, gameButton, markerLaneButton, veriZudozButton, spatialButton,
        detachMixerButton, settingsButton;
    /** The buttons' tooltips that name their command's key. */
    std::vector<std::unique_ptr<CommandTooltip>> commandTooltips;

    float cpuUsagePercent = 0.0f;
    juce::Rectangle<int> cpuMeterArea;

    juce::String lastPositionText;
    int lastCpuSegments = -1;
    /** The load the CPU meter's text shows, with its colour (-1 before the first tick). */
    int lastCpuReading = -1;
    /** The play state the bar's own painting shows. */
    bool lastPlaying = false, lastRecording = false;

    /** The tick divisors: while the transport runs or a MIDI light fades, and while all is still. */
    static constexpr int busyTickDivisor = 2, stillTickDivisor = 12;
    int tickDivisor = busyTickDivisor;

    /** Areas the last tick asked to repaint (empty when it repainted nothing or everything). */
    juce::Array<juce::Rectangle<int>> lastTickRepaints;
    bool lastTickRepaintedAll = false;

private:
    void refreshFromTick();
    /** Repaints the bar when the play state it shows is not the one given (answering whether it did). */
    bool repaintIfPlayStateChanged (bool playing, bool recording);
    /** Registers with the tick at the rate what the bar shows now needs. */
    void followTickRate();
    TransportController* controller() const;
    void followTransportController();
    void setGridLabelFromProject();
    void setCountInLabel (int bars);
    void requestRepaint (juce::Rectangle<int> area);
    void paintGroupCard (juce::Graphics&, juce::Rectangle<int> r, juce::Colour glow, float amount) const;
    void paintMidiIndicator (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text, float level) const;
    void paintCpuMeter (juce::Graphics&) const;

    std::unique_ptr<MidiActivitySource> ownedMidiSource;
    MidiActivitySource* midiSource = nullptr;
    TransportController* listenedController = nullptr;
    /** What the play and record buttons show: 1 playing (recording), 0 not, -1 not set yet. */
    int buttonsShowPlaying = -1, buttonsShowRecording = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportBar)
};
} // namespace kavrodaw::ui
