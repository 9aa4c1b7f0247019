#include "ui/mixer/TransportBar.h"

#include "ai/actions/CoreActions.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/ModelRanges.h"
#include "model/MusicalKey.h"
#include "model/Project.h"
#include "model/ProjectNotify.h"
#include "model/TempoActions.h"
#include "ui/CommandTooltip.h"
#include "ui/Icons.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/settings/SettingsDialogs.h"
#include "ui/ShortcutText.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace kavrodaw::ui
{
namespace
{
int r (int x) { return Theme::scaleMetric (x, getTheme().uiScale); }

void styleLabel (juce::Label& l, const juce::Font& font, ThemeColour text)
{
    l.setFont (font);
    l.setJustificationType (juce::Justification::centred);
    setThemeColour (l, juce::Label::textColourId, std::move (text));
    l.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    l.setEditable (false, false, false);
}

juce::String gridText (double g)
{
    if (g >= 1.0) return "1/4";
    if (g >= 0.5) return "1/8";
    if (g >= 0.25) return "1/16";
    if (g >= 0.125) return "1/32";
    return "1/16";
}

constexpr std::pair<int, int> timeSignatures[] { { 2, 4 }, { 3, 4 }, { 4, 4 }, { 5, 4 }, { 6, 4 }, { 7, 4 },
                                                 { 3, 8 }, { 6, 8 }, { 7, 8 }, { 9, 8 }, { 12, 8 } };

juce::Rectangle<int> unionOf (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a.getUnion (b);
}

/** Opens the menu from the centre of the anchor; the choice goes to the owner's handler
    while the owner still exists. */
template <typename Owner>
void showMenuAtCentreOf (juce::PopupMenu menu, juce::Component& anchor, Owner* owner, void (Owner::*handle) (int))
{
    const auto sb = anchor.getScreenBounds();
    juce::Component::SafePointer<Owner> safe (owner);
    menu.showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea ({ sb.getX() + sb.getWidth() / 2, sb.getY() + sb.getHeight() / 2, 1, 1 }),
        [safe, handle] (int result)
        {
            if (auto* o = safe.getComponent())
                (o->*handle) (result);
        });
}
} // namespace

//==============================================================================
TransportBar::TransportBar (AudioEngine& e, model::Project& p)
    : engine (e),
      project (p),
      rewindButton (Icons::rewind(), false),
      playButton (Icons::play(), false),
      stopButton (Icons::stop(), false),
      recordButton (Icons::record(), false),
      loopButton (Icons::loop(), true),
      punchButton (Icons::record(), true),
      recordQuantizeButton (Icons::quantize(), true),
      countInButton (Icons::metronome(), true),
      metronomeButton (Icons::metronome(), true),
      autoScrollButton (Icons::autoScroll(), true),
      sampleBrowserButton (Icons::waveform(), true),
      aiChatButton (Icons::chat(), true),
      gameButton (Icons::gamepad(), true),
      markerLaneButton (Icons::sectionFlag(), true),
      veriZudozButton (Icons::veriZudozLips(), true),
      spatialButton (Icons::vrHeadset(), true),
      detachMixerButton (Icons::externalLink(), false),
      settingsButton (Icons::settings(), false)
{
    tapClock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    cpuLoadSource = [this] { return engine.getDeviceManager().getCpuUsage(); };

    project.addChangeListener (this);
    followTransportController();
    seenRecordingNotices = engine.getRecordingNoticeCount();

    const auto& t = getTheme();
    auto& state = project.getTransportState();

    struct IconSetup
    {
        IconButton& b;
        ThemeColour icon, active;
        bool toggled;
        const char* tip;
        const char* id;
    };
    const IconSetup icons[] {
        { rewindButton, themeColour (&Theme::textSecondary), themeColour (&Theme::textSecondary), false, "Rewind to Start", "transport.rewind" },
        { playButton, themeColour (&Theme::transportPlay), themeColour (&Theme::transportPlay), false, "Play / Pause", "transport.play" },
        { stopButton, themeColour (&Theme::textPrimary), themeColour (&Theme::textPrimary), false, "Stop", "transport.stop" },
        { recordButton, themeColour (&Theme::transportRecord), themeColour (&Theme::transportRecord), false, "Record", "transport.record" },
        { loopButton, themeColour (&Theme::transportPlay), themeColour (&Theme::transportPlay), state.isLooping(), "Loop", "" },
        { punchButton, themeColour (&Theme::textMuted), themeColour (&Theme::error), state.isPunchEnabled(), "Punch In/Out", "" },
        { recordQuantizeButton, themeColour (&Theme::textMuted), themeColour (&Theme::accent), project.recordQuantizeEnabled, "", "" },
        { countInButton, themeColour (&Theme::textMuted), themeColour (&Theme::warning), state.getCountInBars() > 0, "Count-In", "" },
        { metronomeButton, themeColour (&Theme::warning), themeColour (&Theme::warning), state.isMetronomeEnabled(), "Metronome", "" },
        { autoScrollButton, themeColour (&Theme::textMuted), themeColour (&Theme::accent), true, "Auto-Scroll (follow playhead)", "" },
        { sampleBrowserButton, themeColour (&Theme::accent), themeColour (&Theme::accent), false, "Kavro Samples", "" },
        { aiChatButton, themeColour (&Theme::accent), themeColour (&Theme::accent), false, "AI Chat", "" },
        { gameButton, themeColour (&Theme::success), themeColour (&Theme::success), false, "Kavro Jam", "" },
        { veriZudozButton, themeColour (&Theme::error), [] (const Theme& th) { return th.error.brighter (0.3f); }, false, "Veri Zudoz", "" },
        { spatialButton, [] (const Theme& th) { return th.accent.brighter (0.2f); }, themeColour (&Theme::success), engine.isSpatialEnabled(), "VR Spatial Visualization", "" },
        { markerLaneButton, themeColour (&Theme::warning), themeColour (&Theme::warning), false, "Marker Sections", "" },
        { detachMixerButton, themeColour (&Theme::textMuted), themeColour (&Theme::textMuted), false, "Detach Mixer", "" },
        { settingsButton, themeColour (&Theme::textMuted), themeColour (&Theme::textMuted), false, "Settings & Utilities", "" },
    };
    for (const auto& s : icons)
    {
        s.b.setIconColour (s.icon);
        s.b.setActiveColour (s.active);
        s.b.setTooltip (s.tip);
        if (s.b.isToggleable())
            s.b.setToggled (s.toggled);
        if (*s.id != 0)
            s.b.setComponentID (s.id);
    }

    rewindButton.onClick = [this] { rewind(); };
    playButton.onClick = [this] { togglePlayStop(); };
    stopButton.onClick = [this] { stop(); };
    recordButton.onClick = [this] { toggleRecord(); };
    // Toggleable buttons have flipped themselves; the handlers set them from the model again.
    loopButton.onClick = [this] { toggleLoop(); };
    punchButton.onClick = [this] { togglePunch(); };
    recordQuantizeButton.onClick = [this] { toggleRecordQuantize(); };
    countInButton.onClick = [this] { toggleCountIn(); };
    metronomeButton.onClick = [this] { toggleMetronome(); };
    autoScrollButton.onClick = [this] { autoScrollEnabled = autoScrollButton.isToggled(); };
    sampleBrowserButton.onClick = [this] { if (onToggleSampleBrowser) onToggleSampleBrowser(); };
    aiChatButton.onClick = [this] { if (onToggleAIPanel) onToggleAIPanel(); };
    gameButton.onClick = [this] { if (onToggleGamePanel) onToggleGamePanel(); };
    veriZudozButton.onClick = [this] { if (onToggleVeriZudoz) onToggleVeriZudoz(); };
    spatialButton.onClick = [this] { if (onToggleSpatial) onToggleSpatial(); };
    markerLaneButton.onClick = [this] { if (onToggleMarkerLane) onToggleMarkerLane(); };
    detachMixerButton.onClick = [this] { if (onToggleMixerDetach) onToggleMixerDetach(); };
    settingsButton.onClick = [this] { showSettingsMenu(); };

    const auto mono = t.typography.mono;
    const auto small = readableSmallFont (t.typography.tiny.withHeight (10.0f * t.uiScale));
    // The display's colours are each theme's own hue, in the shade of it that reads on the box or
    // card under them (a bright green on the light theme's pale inset did not).
    styleLabel (positionLabel, mono, [] (const Theme& th) { return readableShadeOf (th.success.brighter (0.5f), th.insetBackground); });
    positionLabel.setTooltip ("Playhead Position (click to change format)");
    positionLabel.setComponentID ("transport.position");
    styleLabel (tempoLabel, mono, [] (const Theme& th) { return readableShadeOf (th.warning, th.windowBackground); });
    styleEditableLabel (tempoLabel);
    tempoLabel.setComponentID ("transport.tempo");
    tempoLabel.setTooltip ("Project Tempo (double-click to edit)");
    tempoLabel.onTextChange = [this] { commitTempoText (tempoLabel.getText()); };
    tempoLabel.onEditorHide = [this] { showValuesOnceEditorsClose(); };
    styleLabel (timeSignatureLabel, mono, themeColour (&Theme::textSecondary));
    timeSignatureLabel.setComponentID ("transport.timeSignature");
    timeSignatureLabel.setTooltip ("Time Signature (click to change)");
    styleLabel (keyLabel, mono, [] (const Theme& th) { return readableShadeOf (th.accent.brighter (0.3f), th.windowBackground); });
    styleEditableLabel (keyLabel);
    keyLabel.setTooltip ("Musical Key (double-click to edit)");
    keyLabel.onTextChange = [this] { commitKeyText (keyLabel.getText()); };
    keyLabel.onEditorHide = [this] { showValuesOnceEditorsClose(); };
    // The grid and count-in readouts' small letters in the shade of their colour that reads on
    // their tint over the card.
    const ThemeColour readoutText = [] (const Theme& th)
    { return readableSmallTextShadeOf (th.textSecondary, th.windowBackground.overlaidWith (th.buttonBase.withAlpha (0.2f))); };
    styleLabel (quantizeGridLabel, small, readoutText);
    setThemeColour (quantizeGridLabel, juce::Label::backgroundColourId, &Theme::buttonBase, 0.2f);
    quantizeGridLabel.setComponentID ("transport.quantizeGrid");
    quantizeGridLabel.setTooltip ("MIDI record quantize grid (click to change)");
    styleLabel (countInLabel, small, readoutText);
    setThemeColour (countInLabel, juce::Label::backgroundColourId, &Theme::buttonBase, 0.2f);
    countInLabel.setTooltip ("Click to change count-in bars");

    setThemeColour (tapTempoButton, juce::TextButton::buttonColourId, &Theme::buttonBase, 0.3f);
    // The button's small letters read only in the strongest text colour on its tint.
    setThemeColour (tapTempoButton, juce::TextButton::textColourOffId, &Theme::textPrimary);
    tapTempoButton.setComponentID ("transport.tap");
    tapTempoButton.setTooltip ("Tap Tempo (click repeatedly to set BPM)");
    tapTempoButton.onClick = [this] { handleTapTempo(); };

    for (auto* l : { &positionLabel, &timeSignatureLabel, &quantizeGridLabel, &countInLabel })
        l->addMouseListener (this, false);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &rewindButton, &playButton, &stopButton, &recordButton, &positionLabel, &tempoLabel, &tapTempoButton,
             &timeSignatureLabel, &keyLabel, &loopButton, &punchButton, &recordQuantizeButton, &quantizeGridLabel,
             &countInButton, &countInLabel, &metronomeButton, &autoScrollButton, &sampleBrowserButton, &aiChatButton,
             &gameButton, &veriZudozButton, &spatialButton, &markerLaneButton, &detachMixerButton, &settingsButton })
        addAndMakeVisible (c);

    setGridLabelFromProject();
    setCountInLabel (state.getCountInBars());

    setOpaque (true);
    updatePositionDisplay();
    updateTempoDisplay();
    updateKeyDisplay();
    updateTimeSignatureDisplay();

    // Each names the key its command answers now, as the key bindings editor shows it.
    struct KeyedTip
    {
        IconButton& b;
        HotkeyCommand command;
        const char* before;
        const char* after;
    };
    const KeyedTip keyedTips[] {
        { playButton, HotkeyCommand::playStop, "Play / Pause", "" },
        { recordButton, HotkeyCommand::toggleRecord, "Record", "" },
        { loopButton, HotkeyCommand::toggleLoop, "Loop", "" },
        { recordQuantizeButton, HotkeyCommand::toggleRecordQuantize, "MIDI input quantize while recording",
          ". On = snap note-ons to the grid below." },
        { sampleBrowserButton, HotkeyCommand::toggleSampleBrowser, "Kavro Samples", "" },
        { aiChatButton, HotkeyCommand::toggleAIPanel, "AI Chat", "" },
        { gameButton, HotkeyCommand::toggleGamePanel, "Kavro Jam", "" },
        { veriZudozButton, HotkeyCommand::toggleVeriZudoz, "Veri Zudoz", "" },
        { markerLaneButton, HotkeyCommand::toggleMarkerLane, "Marker Sections", "" },
        { detachMixerButton, HotkeyCommand::detachAttachMixer, "Detach Mixer", "" },
    };
    for (const auto& tip : keyedTips)
        commandTooltips.push_back (std::make_unique<CommandTooltip> (tip.b, tip.command, tip.before, tip.after));

    UITickService::instance().addListener (this, tickDivisor, this);
}

TransportBar::~TransportBar()
{
    UITickService::instance().removeListener (this);
    project.removeChangeListener (this);
    if (auto* c = engine.getTransportController())
        c->removeChangeListener (this);
}

//==============================================================================
//==============================================================================
TransportController* TransportBar::controller() const { return engine.getTransportController(); }

void TransportBar::followTransportController()
{
    // The engine replaces its controller (destroying the old one) when a project is
    // attached; adding is idempotent, so a controller at a reused address is safe too.
    auto* current = controller();
    if (current != nullptr)
        current->addChangeListener (this);
    listenedController = current;
}

void TransportBar::setGridLabelFromProject()
{
    quantizeGridLabel.setText (gridText (project.recordQuantizeGridBeats), juce::dontSendNotification);
}

void TransportBar::setCountInLabel (int bars)
{
    countInLabel.setText (bars < 1 ? juce::String ("-") : juce::String (bars), juce::dontSendNotification);
}

int TransportBar::getTransportBarHeight() const { return r (54); }
int TransportBar::getButtonSize() const { return r (32); }

//==============================================================================
void TransportBar::togglePlayStop()
{
    if (auto* c = controller())
    {
        c->togglePlayStop();
        updateButtonStates();
    }
}

void TransportBar::stop()
{
    if (auto* c = controller())
    {
        c->stop();
        updateButtonStates();
    }
}

void TransportBar::toggleRecord()
{
    if (auto* c = controller())
    {
        if (c->isRecording())
            c->stop();
        else
            c->record();
        updateButtonStates();
    }
}

void TransportBar::rewind()
{
    if (auto* c = controller())
        c->setPosition (0.0);
}

void TransportBar::toggleLoop()
{
    auto& state = project.getTransportState();
    state.setLooping (! state.isLooping());
    loopButton.setToggled (state.isLooping());
    project.sendTimelineChangeMessage();
    project.dispatchPendingMessages(); // told before the click returns, as the other switches are
}

void TransportBar::toggleMetronome()
{
    auto& state = project.getTransportState();
    state.setMetronomeEnabled (! state.isMetronomeEnabled());
    updateButtonStates();
    metronomeButton.setToggled (state.isMetronomeEnabled());
    project.sendSynchronousChangeMessage();
}

void TransportBar::toggleRecordQuantize()
{
    project.recordQuantizeEnabled = ! project.recordQuantizeEnabled;
    recordQuantizeButton.setToggled (project.recordQuantizeEnabled);
}

void TransportBar::togglePunch()
{
    auto& state = project.getTransportState();
    state.setPunchEnabled (! state.isPunchEnabled());
    punchButton.setToggled (state.isPunchEnabled());
    // The arrangement shows the punch range while Punch is on; the engine records only in it.
    project.sendTimelineChangeMessage();
    project.dispatchPendingMessages(); // told before the click returns, as the other switches are
}

void TransportBar::toggleCountIn()
{
    auto& state = project.getTransportState();
    state.setCountInBars (state.getCountInBars() <= 0 ? 1 : 0);
    const auto bars = state.getCountInBars();
    countInButton.setToggled (bars > 0);
    setCountInLabel (bars);
}

void TransportBar::panic()
{
    Logger::error ("PANIC: Emergency audio stop initiated");

    if (auto* c = controller())
        c->stop();

    engine.sendAllNotesOff();

    // The device is restarted through its manager, which keeps every registered
    // callback (the engine and the manager's own CPU measurement) attached.
    auto& dm = engine.getDeviceManager();
    if (dm.getCurrentAudioDevice() != nullptr)
    {
        dm.closeAudioDevice();
        juce::Thread::sleep (50);
        dm.restartLastAudioDevice();
        Logger::info ("PANIC: Audio device restarted to clear all sound");
    }

    updateButtonStates();
    repaint();
    Logger::info ("PANIC: Emergency audio stop completed - all sound should be silent");
}

void TransportBar::handleTapTempo()
{
    const auto now = tapClock();

    if (! tapTimes.isEmpty() && now - tapTimes.getLast() > 2000.0)
    {
        tapTimes.clear();
        tapTimes.minimiseStorageOverheads();
    }
    // A run of taps is one gesture: its tempo steps undo as one.
    if (tapTimes.isEmpty())
        tapGesture = model::SetTempoAction::newGesture();

    tapTimes.add (now);
    if (tapTimes.size() > 8)
        tapTimes.remove (0);

    if (tapTimes.size() < 2)
        return;

    double sum = 0.0;
    for (int i = 1; i < tapTimes.size(); ++i)
        sum += tapTimes[i] - tapTimes[i - 1];

    const auto mean = sum / (tapTimes.size() - 1);
    const auto bpm = mean > 0.0 ? 60000.0 / mean : 0.0;
    // Taps too fast for any tempo the model holds change nothing, as on every other road.
    if (model::SetTempoAction::accepts (bpm))
        applyTempo (bpm, tapGesture);
    tempoLabel.setText (juce::String (project.getTempoMap().getTempo(), 2), juce::dontSendNotification);
}

void TransportBar::applyTempo (double bpm, int gesture)
{
    auto action = std::make_unique<model::SetTempoAction> (project, bpm, gesture);
    if (actionExecutor != nullptr)
        (void) actionExecutor->perform (std::move (action));
    else
        action->perform(); // a bar without an executor (tests) has no undo history to join
}

//==============================================================================
void TransportBar::updateButtonStates()
{
    followTransportController();
    auto* c = controller();
    if (c == nullptr)
        return;

    // Each part repaints itself when what it shows changes, and nothing else does: a change
    // message comes with every edit, each fader move of a drag among them.
    const auto playing = c->isPlaying();
    const auto recording = c->isRecording();
    if (buttonsShowPlaying != (playing ? 1 : 0))
    {
        buttonsShowPlaying = playing ? 1 : 0;
        playButton.setIcon (playing ? Icons::pause() : Icons::play());
        playButton.setIconColour (themeColour (playing ? &Theme::transportPlay : &Theme::success));
    }
    if (buttonsShowRecording != (recording ? 1 : 0))
    {
        buttonsShowRecording = recording ? 1 : 0;
        if (recording)
            recordButton.setIconColour (themeColour (&Theme::transportRecord));
        else
            recordButton.setIconColour ([] (const Theme& t) { return t.transportRecord.brighter (0.3f); });
    }
    repaintIfPlayStateChanged (playing, recording);

    // Every switch shows the document's own setting: a new or opened project has its own
    // (a new one starts with Punch and the count-in off), whichever road replaced it.
    const auto& state = project.getTransportState();
    loopButton.setToggled (state.isLooping());
    metronomeButton.setToggled (state.isMetronomeEnabled());
    recordQuantizeButton.setToggled (project.recordQuantizeEnabled);
    punchButton.setToggled (state.isPunchEnabled());
    countInButton.setToggled (state.getCountInBars() > 0);
    setCountInLabel (state.getCountInBars());
    setGridLabelFromProject();
}

bool TransportBar::repaintIfPlayStateChanged (bool playing, bool recording)
{
    if (playing == lastPlaying && recording == lastRecording)
        return false;
    lastPlaying = playing;
    lastRecording = recording;
    // The strip along the top, the transport card's glow and the position box's frame show
    // the state across the bar.
    repaint();
    return true;
}

void TransportBar::changeListenerCallback (juce::ChangeBroadcaster*)
{
    juce::Component::SafePointer<TransportBar> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* bar = safe.getComponent())
        {
            bar->updateButtonStates();
            bar->updateTempoDisplay();
            bar->updateKeyDisplay();
            bar->updateTimeSignatureDisplay();
            bar->updatePositionDisplay(); // a locate while stopped shows at once
            bar->followTickRate();        // play starts the fast tick at once
            bar->showNewRecordingNotices(); // a stop from any road ends the take here
        }
    });
}

void TransportBar::showNewRecordingNotices()
{
    const auto count = engine.getRecordingNoticeCount();
    if (count == seenRecordingNotices)
        return;
    seenRecordingNotices = count;
    if (onStatusMessage && ! engine.getRecordingNotices().isEmpty())
        onStatusMessage (engine.getRecordingNotices().joinIntoString ("\n"));
}

//==============================================================================
void TransportBar::updatePositionDisplay()
{
    const auto* c = controller();
    const auto beats = c != nullptr ? c->getPositionBeats() : 0.0;

    juce::String text;
    if (timeDisplayFormat == 1)
        text = formatPositionMinSec (beats);
    else if (timeDisplayFormat == 2)
        text = formatPositionSamples (beats);
    else
        text = project.getTempoMap().formatPosition (beats);

    if (positionLabel.getText() != text)
        positionLabel.setText (text, juce::dontSendNotification);

    updateTimeSignatureDisplay();
}

juce::String TransportBar::formatPositionMinSec (double beats) const
{
    const auto seconds = juce::jmax (0.0, project.getTempoMap().beatsToSeconds (beats));
    const auto minutes = (juce::int64) seconds / 60;
    const auto rest = seconds - 60.0 * (double) minutes;
    const auto whole = (int) rest;
    const auto millis = (int) ((rest - whole) * 1000.0);
    return juce::String (minutes).paddedLeft ('0', 2) + ":" + juce::String (whole).paddedLeft ('0', 2) + "."
           + juce::String (millis).paddedLeft ('0', 3);
}

juce::String TransportBar::formatPositionSamples (double beats) const
{
    auto rate = project.getMetadata().sampleRate;
    if (rate <= 0.0)
        rate = 44100.0;

    const auto n = juce::jmax ((juce::int64) 0, project.getTempoMap().beatsToSamples (beats, rate));
    const auto digits = juce::String (n);
    juce::String out;
    for (int i = 0; i < digits.length(); ++i)
    {
        if (i > 0 && (digits.length() - i) % 3 == 0)
            out << ",";
        out << digits[i];
    }
    return out;
}

void TransportBar::cycleTimeDisplayFormat()
{
    timeDisplayFormat = (timeDisplayFormat + 1) % 3;
    static const char* tips[] { "Playhead Position -- Bar:Beat:Tick (click to change)",
                                "Playhead Position -- Min:Sec.Ms (click to change)",
                                "Playhead Position -- Samples (click to change)" };
    positionLabel.setTooltip (tips[timeDisplayFormat]);
    updatePositionDisplay();
    repaint();
}

namespace
{
/** Sets a label's text only when it differs, and never while an editor is open on the label:
    setting it closes the editor, dropping what is being typed there and sending the rest of the
    typing to the window's shortcuts, and every change message (an agent's tempo among them)
    brings these updates. The editor's close shows the value as it is then. */
void showText (juce::Label& label, const juce::String& text)
{
    if (! label.isBeingEdited() && label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}
} // namespace

void TransportBar::updateTempoDisplay()
{
    showText (tempoLabel, juce::String (project.getTempoMap().getTempo(), 2));
}

void TransportBar::showValuesOnceEditorsClose()
{
    // Told while the editor goes, before a committed text is taken in: the label shows the
    // value after that, the typed one when it was committed, else the one in force (an agent
    // may have changed it while the user typed).
    juce::Component::SafePointer<TransportBar> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* bar = safe.getComponent())
        {
            bar->updateTempoDisplay();
            bar->updateKeyDisplay();
        }
    });
}

void TransportBar::updateKeyDisplay()
{
    showText (keyLabel, project.getKeyRoot() + " " + project.getKeyScale());
}

void TransportBar::commitTempoText (const juce::String& text)
{
    const auto value = text.trim().getDoubleValue();
    if (model::SetTempoAction::accepts (value))
        applyTempo (value, 0);
    else if (onStatusMessage)
        onStatusMessage (model::SetTempoAction::refusalText());
    updateTempoDisplay();
}

void TransportBar::commitKeyText (const juce::String& text)
{
    const auto tokens = juce::StringArray::fromTokens (text.trim().toLowerCase(), " ", "");
    if (! tokens.isEmpty())
    {
        // A root that is not a note name ("am", "h") is refused, not stored as typed.
        if (const auto root = model::MusicalKey::normaliseRoot (tokens[0].trim()); root.has_value()
            && tokens[0].trim().isNotEmpty())
        {
            const auto scale = tokens.size() > 1 ? tokens[1].trim().toLowerCase() : juce::String ("minor");
            if (actionExecutor != nullptr)
                (void) actionExecutor->perform (std::make_unique<ai::SetMusicalKeyAction> (project, *root, scale));
            else
            {
                project.setMusicalKey (*root, scale);
                project.markDirty();
                project.sendKeyChangeMessage();
            }
        }
    }
    updateKeyDisplay();
}

//==============================================================================
int TransportBar::cpuSegmentsFor (float percent)
{
    if (percent < 0.0f)
        return 0;
    return (int) (juce::jmin (percent, 100.0f) / 100.0f * 8.0f + 0.5f);
}

void TransportBar::requestRepaint (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    lastTickRepaints.add (area);
    repaint (area);
}

void TransportBar::uiTick (int)
{
    refreshFromTick();
    followTickRate();
}

void TransportBar::followTickRate()
{
    const auto* c = controller();
    const auto busy = (c != nullptr && (c->isPlaying() || c->isRecording())) || midiInActivity > 0.0f || midiOutActivity > 0.0f;
    const auto wanted = busy ? busyTickDivisor : stillTickDivisor;
    if (wanted != tickDivisor)
    {
        tickDivisor = wanted;
        UITickService::instance().addListener (this, tickDivisor, this);
    }
}

void TransportBar::refreshFromTick()
{
    lastTickRepaints.clearQuick();
    lastTickRepaintedAll = false;
    followTransportController();

    updatePositionDisplay();
    cpuUsagePercent = cpuLoadSource ? (float) (cpuLoadSource() * 100.0) : 0.0f;

    const auto* c = controller();
    const auto playing = c != nullptr && c->isPlaying();
    const auto recording = c != nullptr && c->isRecording();

    bool midiChanged = false;
    auto stepActivity = [&midiChanged] (float& level, bool fresh)
    {
        if (fresh)
        {
            level = 1.0f;
            midiChanged = true;
        }
        else if (level > 0.01f)
        {
            level *= 0.85f;
            midiChanged = true;
        }
        else if (level != 0.0f)
        {
            level = 0.0f;
            midiChanged = true;
        }
    };
    stepActivity (midiInActivity, midiSource != nullptr && midiSource->hasRecentInput());
    stepActivity (midiOutActivity, midiSource != nullptr && midiSource->hasRecentOutput());

    // The meter shows its segments and the load in whole percent, coloured by how high it is.
    const auto segments = cpuSegmentsFor (cpuUsagePercent);
    const auto load = juce::jlimit (0.0f, 100.0f, cpuUsagePercent);
    const auto cpuReading = (int) load * 4 + (load > 80.0f ? 2 : (load > 60.0f ? 1 : 0));
    const auto cpuChanged = segments != lastCpuSegments || cpuReading != lastCpuReading;
    const auto text = positionLabel.getText();
    const auto positionChanged = text != lastPositionText;
    lastPositionText = text;
    lastCpuSegments = segments;
    lastCpuReading = cpuReading;

    if (repaintIfPlayStateChanged (playing, recording))
    {
        lastTickRepaintedAll = true;
        return;
    }

    if (! positionChanged && ! midiChanged && ! cpuChanged)
        return;

    if (positionChanged)
        requestRepaint (positionLabel.getBounds().expanded (8, 4));

    if (playing || recording)
    {
        requestRepaint ({ 0, 0, getWidth(), 3 });
        const auto b = (playing ? playButton : recordButton).getBounds();
        requestRepaint ({ b.getX() - b.getWidth(), b.getY() - b.getHeight(), juce::jmax (0, 3 * b.getWidth()),
                          juce::jmax (0, 3 * b.getHeight()) });
    }

    if (cpuChanged && ! cpuMeterArea.isEmpty())
        requestRepaint (cpuMeterArea.expanded (2));

    if (midiChanged)
    {
        if (! midiInIndicatorArea.isEmpty())
            requestRepaint (midiInIndicatorArea.expanded (2));
        if (! midiOutIndicatorArea.isEmpty())
            requestRepaint (midiOutIndicatorArea.expanded (2));
    }
}

//==============================================================================
namespace
{
    /** The widths the bar's parts need at the current scale. */
    struct BarMetrics
    {
        int b = r (32), g4 = r (4), g5 = r (5), g6 = r (6), margin = r (14);

        int group (int index, bool showPanel, bool showKey, bool showExtras) const
        {
            switch (index)
            {
                case 0: return showPanel ? 7 * b + 6 * g4 : 0;
                case 1: return 4 * b + 3 * g5;
                case 2: return r (120);
                case 3: return r (72) + r (32) + r (38) + 2 * g5 + (showKey ? r (84) + g5 : 0);
                default: return 4 * b + 3 * g4 + (showExtras ? 2 * b + 2 * g4 + r (22) + 4 + r (14) : 0);
            }
        }

        int rightCluster (bool showMidiLights, int cpuWidth) const
        {
            return b + (showMidiLights ? r (44) + g6 : 0) + cpuWidth + r (8) + 3 * g6;
        }

        /** The narrowest a row of these groups (and the right cluster) can be with everything shown. */
        int rowWidth (std::initializer_list<int> groups, bool withRightCluster) const
        {
            auto total = 2 * margin + (withRightCluster ? rightCluster (true, r (108)) : 0);
            for (const auto index : groups)
                total += group (index, true, true, true) + g4;
            return total;
        }
    };
} // namespace

int TransportBar::getPreferredHeight (int width) const
{
    const BarMetrics m;
    return m.rowWidth ({ 0, 1, 2, 3, 4 }, true) <= width ? getTransportBarHeight() : getTwoRowHeight();
}

int TransportBar::getTwoRowHeight() const
{
    return r (96);
}

void TransportBar::resized()
{
    // The texts follow the UI scale, also when it changes while the bar is shown.
    const auto& t = getTheme();
    for (auto* label : std::initializer_list<juce::Label*> { &positionLabel, &tempoLabel, &timeSignatureLabel, &keyLabel })
        label->setFont (t.typography.mono);
    for (auto* label : { &quantizeGridLabel, &countInLabel })
        label->setFont (readableSmallFont (t.typography.tiny.withHeight (10.0f * t.uiScale)));

    const auto W = getWidth();
    const auto H = getHeight();
    const BarMetrics m;
    const auto b = m.b, g4 = m.g4, g5 = m.g5, g6 = m.g6, margin = m.margin;

    // Given the height of two rows, the bar puts its panel toggles, transport buttons
    // and position on the first and the rest on the second, so that everything shows at
    // a large UI scale. What does not fit between the margins and the right cluster goes,
    // least needed first, so that nothing is drawn over anything else: the panel toggles
    // (each is in the Tools menu too; in two rows only when the first row is too narrow),
    // the CPU meter narrows, the record-quantize and count-in toggles, the key display,
    // the MIDI lights.
    const bool twoRows = H >= getTwoRowHeight();
    const auto rowH = twoRows ? H / 2 : H;
    bool showPanel = true, showExtras = true, showKey = true, showMidiLights = true;
    auto cpuWidth = r (108);
    int widths[5] {};
    int rightCluster = 0;
    const int firstRowGroups = twoRows ? 3 : 5; // groups 0..n-1 on the first row
    auto measureRow = [&] (int from, int to, bool withCluster)
    {
        auto total = 2 * margin + (withCluster ? rightCluster : 0);
        int shown = 0;
        for (int i = from; i < to; ++i)
        {
            total += widths[i];
            shown += widths[i] > 0 ? 1 : 0;
        }
        return total + shown * g4; // the narrowest gaps, and one before the right cluster
    };
    auto measure = [&]
    {
        for (int i = 0; i < 5; ++i)
            widths[i] = m.group (i, showPanel, showKey, showExtras);
        rightCluster = m.rightCluster (showMidiLights, cpuWidth);
        if (! twoRows)
            return measureRow (0, 5, true);
        return juce::jmax (measureRow (0, firstRowGroups, false), measureRow (firstRowGroups, 5, true));
    };
    // In two rows the panel toggles have the first row to themselves with the transport
    // buttons and the position: they go only when that row is too narrow for them.
    if (measure() > W && (! twoRows || measureRow (0, firstRowGroups, false) > W)) showPanel = false;
    if (measure() > W) cpuWidth = r (56);
    if (measure() > W) showExtras = false;
    if (measure() > W) showKey = false;
    if (measure() > W) showMidiLights = false;
    measure();

    // Each row spreads its groups over the room it has.
    int groupX[5] {};
    const auto spread = [&] (int from, int to, bool withCluster)
    {
        auto sumLeft = 0, shownGroups = 0;
        for (int i = from; i < to; ++i)
        {
            sumLeft += widths[i];
            shownGroups += widths[i] > 0 ? 1 : 0;
        }
        const auto freeSpace = juce::jmax (0, W - (2 * margin + sumLeft) - (withCluster ? rightCluster : 0));
        const auto sep = juce::jlimit (g4, r (72), freeSpace / juce::jmax (1, shownGroups));
        auto x = margin;
        for (int i = from; i < to; ++i)
        {
            groupX[i] = x;
            if (widths[i] > 0)
                x += widths[i] + sep;
        }
    };
    spread (0, firstRowGroups, ! twoRows);
    if (twoRows)
        spread (firstRowGroups, 5, true);
    const auto rowTop = [&] (int group) { return twoRows && group >= firstRowGroups ? H - rowH : 0; };

    // Places items in a group left to right; each item and gap takes at most what is left.
    struct Placer
    {
        int x, left, top, H, b;
        int take (int w)
        {
            const auto used = juce::jmin (left, w);
            const auto at = x;
            x += used;
            left -= used;
            return at;
        }
        void gap (int w) { take (w); }
        void icon (juce::Component& c, int w)
        {
            const auto used = juce::jmin (left, w);
            c.setBounds (take (w), top + (H - b) / 2, used, b);
        }
        void fixed (juce::Component& c, int w, int h, int y)
        {
            const auto used = juce::jmin (left, w);
            const auto at = take (w);
            c.setBounds (at + (used - w) / 2, top + y, w, h);
        }
    };

    Placer panel { groupX[0], widths[0], rowTop (0), rowH, b };
    IconButton* panelButtons[] { &sampleBrowserButton, &markerLaneButton, &aiChatButton, &gameButton,
                                 &veriZudozButton, &spatialButton, &detachMixerButton };
    for (int i = 0; i < 7; ++i)
    {
        if (! showPanel)
        {
            panelButtons[i]->setBounds ({});
            continue;
        }
        if (i > 0)
            panel.gap (g4);
        panel.icon (*panelButtons[i], b);
    }

    Placer transport { groupX[1], widths[1], rowTop (1), rowH, b };
    IconButton* transportButtons[] { &rewindButton, &playButton, &stopButton, &recordButton };
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
            transport.gap (g5);
        transport.icon (*transportButtons[i], b);
    }

    const auto labelH = r (26);
    const auto labelY = (rowH - labelH) / 2;
    Placer position { groupX[2], widths[2], rowTop (2), rowH, b };
    position.fixed (positionLabel, r (120), labelH, labelY);

    Placer display { groupX[3], widths[3], rowTop (3), rowH, b };
    display.fixed (tempoLabel, r (72), labelH, labelY);
    display.gap (g5);
    display.fixed (tapTempoButton, r (32), r (18), (rowH - r (18)) / 2);
    display.gap (g5);
    display.fixed (timeSignatureLabel, r (38), labelH, labelY);
    if (showKey)
    {
        display.gap (g5);
        display.fixed (keyLabel, r (84), labelH, labelY);
    }
    else
    {
        keyLabel.setBounds ({});
    }

    const auto smallH = r (17);
    const auto smallY = (rowH - b) / 2 + (b - smallH) / 2;
    Placer toggles { groupX[4], widths[4], rowTop (4), rowH, b };
    toggles.icon (loopButton, b);
    toggles.gap (g4);
    toggles.icon (punchButton, b);
    toggles.gap (g4);
    toggles.icon (metronomeButton, b);
    toggles.gap (g4);
    toggles.icon (autoScrollButton, b);
    if (showExtras)
    {
        toggles.gap (g4);
        toggles.icon (recordQuantizeButton, b);
        toggles.gap (2);
        toggles.fixed (quantizeGridLabel, r (22), smallH, smallY);
        toggles.gap (g4);
        toggles.icon (countInButton, b);
        toggles.gap (2);
        toggles.fixed (countInLabel, r (14), smallH, smallY);
    }
    else
    {
        for (juce::Component* c : { (juce::Component*) &recordQuantizeButton, (juce::Component*) &quantizeGridLabel,
                                    (juce::Component*) &countInButton, (juce::Component*) &countInLabel })
            c->setBounds ({});
    }

    const auto clusterTop = twoRows ? H - rowH : 0;
    const auto x0 = W - margin - rightCluster;
    settingsButton.setBounds (x0, clusterTop + (rowH - b) / 2, b, b);
    auto x1 = x0 + b + g6;
    if (showMidiLights)
    {
        midiInIndicatorArea = { x1, clusterTop + rowH / 2 - r (8), r (44), r (7) };
        midiOutIndicatorArea = { x1, clusterTop + rowH / 2 + 1, r (44), r (7) };
        x1 += r (44) + g6;
    }
    else
    {
        midiInIndicatorArea = {};
        midiOutIndicatorArea = {};
    }
    cpuMeterArea = { x1 + g6, clusterTop + r (10) / 2, cpuWidth, rowH - r (10) };
}

//==============================================================================
void TransportBar::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &positionLabel)
    {
        cycleTimeDisplayFormat();
    }
    else if (e.eventComponent == &timeSignatureLabel)
    {
        showTimeSignatureMenu();
    }
    else if (e.eventComponent == &quantizeGridLabel || e.eventComponent == &countInLabel)
    {
        const auto isGrid = e.eventComponent == &quantizeGridLabel;
        const auto at = e.getScreenPosition();
        juce::Component::SafePointer<TransportBar> safe (this);
        (isGrid ? buildQuantizeGridMenu() : buildCountInMenu())
            .showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }),
                            [safe, isGrid] (int result)
                            {
                                if (auto* bar = safe.getComponent())
                                {
                                    if (isGrid)
                                        bar->handleQuantizeGridResult (result);
                                    else
                                        bar->handleCountInResult (result);
                                }
                            });
    }
}

juce::PopupMenu TransportBar::buildQuantizeGridMenu() const
{
    const auto g = project.recordQuantizeGridBeats;
    auto near = [g] (double v) { return std::abs (g - v) < 0.01; };
    juce::PopupMenu m;
    m.addItem (1, "1/4 (Quarter)", true, g >= 0.99);
    m.addItem (2, "1/8 (Eighth)", true, near (0.5));
    m.addItem (3, "1/16 (Sixteenth)", true, near (0.25));
    m.addItem (4, "1/32 (Thirty-second)", true, near (0.125));
    m.addSeparator();
    m.addItem (5, "1/8 Triplet", true, near (1.0 / 3.0));
    m.addItem (6, "1/16 Triplet", true, near (1.0 / 6.0));
    return m;
}

void TransportBar::handleQuantizeGridResult (int result)
{
    static const std::pair<double, const char*> grids[] { { 1.0, "1/4" },  { 0.5, "1/8" },         { 0.25, "1/16" },
                                                          { 0.125, "1/32" }, { 1.0 / 3.0, "1/8T" }, { 1.0 / 6.0, "1/16T" } };
    if (result < 1 || result > 6)
        return;
    project.recordQuantizeGridBeats = grids[result - 1].first;
    quantizeGridLabel.setText (grids[result - 1].second, juce::dontSendNotification);
}

juce::PopupMenu TransportBar::buildCountInMenu() const
{
    const auto bars = project.getTransportState().getCountInBars();
    juce::PopupMenu m;
    m.addItem (1, "Off", true, bars == 0);
    m.addItem (2, "1 Bar", true, bars == 1);
    m.addItem (3, "2 Bars", true, bars == 2);
    m.addItem (4, "4 Bars", true, bars == 4);
    return m;
}

void TransportBar::handleCountInResult (int result)
{
    static const int bars[] { 0, 1, 2, 4 };
    if (result < 1 || result > 4)
        return;
    project.getTransportState().setCountInBars (bars[result - 1]);
    countInButton.setToggled (bars[result - 1] > 0);
    setCountInLabel (bars[result - 1]);
}

double TransportBar::meterPositionBeats() const
{
    const auto* c = controller();
    return c != nullptr ? c->getPositionBeats() : 0.0;
}

juce::PopupMenu TransportBar::buildTimeSignatureMenu() const
{
    // The menu ticks and sets the meter the label shows: the one in force at the playhead.
    const auto current = project.getTempoMap().getTimeSignatureAtBeat (meterPositionBeats());
    juce::PopupMenu m;
    for (int i = 0; i < 11; ++i)
    {
        if (i == 6)
            m.addSeparator();
        const auto sig = timeSignatures[i];
        m.addItem (i + 1, juce::String (sig.first) + "/" + juce::String (sig.second), true, current == sig);
    }
    return m;
}

void TransportBar::handleTimeSignatureResult (int result)
{
    if (result < 1 || result > 11)
        return;
    const auto sig = timeSignatures[result - 1];
    auto action = std::make_unique<ai::SetTimeSignatureAction> (project, sig.first, sig.second, meterPositionBeats());
    if (actionExecutor != nullptr)
        (void) actionExecutor->perform (std::move (action));
    else
        (void) action->perform(); // no undo history to keep it in
    updateTimeSignatureDisplay();
}

void TransportBar::updateTimeSignatureDisplay()
{
    // The meter in force at the playhead, so that a meter change shows as it is reached.
    const auto sig = project.getTempoMap().getTimeSignatureAtBeat (meterPositionBeats());
    const auto text = juce::String (sig.first) + "/" + juce::String (sig.second);
    if (timeSignatureLabel.getText() != text)
        timeSignatureLabel.setText (text, juce::dontSendNotification);
}

void TransportBar::showTimeSignatureMenu()
{
    showMenuAtCentreOf (buildTimeSignatureMenu(), timeSignatureLabel, this, &TransportBar::handleTimeSignatureResult);
}

juce::PopupMenu TransportBar::buildSettingsMenu() const
{
    juce::PopupMenu m;
    m.addItem (1, "Audio & MIDI Settings...");
    m.addItem (3, "Download AI tagging model...");
    m.addSeparator();
    m.addItem (2, "Panic -- All Notes Off");
    return m;
}

void TransportBar::handleSettingsResult (int result)
{
    if (result == 1)
        showSettingsDialog();
    else if (result == 3 && onDownloadTaggingModel)
        onDownloadTaggingModel();
    else if (result == 2)
        panic();
}

void TransportBar::showSettingsMenu()
{
    showMenuAtCentreOf (buildSettingsMenu(), settingsButton, this, &TransportBar::handleSettingsResult);
}

void TransportBar::showSettingsDialog()
{
    launchSettingsDialog ("Settings", createSettingsTabs (engine, &project, SettingsPages::all));
}

//==============================================================================
void TransportBar::paintGroupCard (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour glow, float amount) const
{
    const auto& t = getTheme();
    const juce::Rectangle<int> card (r.getX() - 5, r.getY() - 3, juce::jmax (0, r.getWidth() + 10), juce::jmax (0, r.getHeight() + 6));
    if (! g.getClipBounds().intersects (card.expanded (2)))
        return;

    const auto cf = card.toFloat();
    g.setColour (t.floatingShadow);
    g.fillRoundedRectangle (cf.translated (0.0f, 1.0f), 6.0f);
    g.setColour (t.windowBackground);
    g.fillRoundedRectangle (cf, 6.0f);
    g.setColour (t.border.withAlpha (0.9f));
    g.drawRoundedRectangle (cf.reduced (0.4f), 6.0f, 0.8f);
    if (amount > 0.01f)
    {
        g.setColour (glow.withAlpha (amount * 0.35f));
        g.drawRoundedRectangle (cf.expanded (1.2f), 7.0f, 1.3f);
    }
}

void TransportBar::paintMidiIndicator (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, float level) const
{
    if (! g.getClipBounds().intersects (area.expanded (2)))
        return;

    const auto& t = getTheme();
    const auto a = area.toFloat();
    g.setColour (t.insetBackground);
    g.fillRoundedRectangle (a, 3.0f);
    g.setColour (t.windowBackground.withAlpha (0.8f));
    g.drawRoundedRectangle (a.reduced (0.5f), 3.0f, 0.6f);

    // Text and light follow the UI scale, as the box does.
    const auto s = t.uiScale;
    g.setFont (t.typography.tiny.withHeight (9.0f * s));
    g.setColour (t.textMuted);
    g.drawText (text, juce::Rectangle<float> (a.getX() + 2.0f * s, a.getY(), 20.0f * s, a.getHeight()), juce::Justification::centredLeft, false);

    g.setColour (level > 0.01f ? t.transportPlay.withAlpha (juce::jmin (1.0f, level)) : t.border);
    g.fillEllipse (a.getRight() - 10.0f * s, a.getCentreY() - 3.0f * s, 6.0f * s, 6.0f * s);
}

void TransportBar::paintCpuMeter (juce::Graphics& g) const
{
    if (! g.getClipBounds().intersects (cpuMeterArea.expanded (2)))
        return;

    const auto& t = getTheme();
    const auto a = cpuMeterArea.toFloat();
    g.setColour (t.insetBackground);
    g.fillRoundedRectangle (a, 4.0f);
    g.setColour (t.windowBackground.withAlpha (0.8f));
    g.drawRoundedRectangle (a.reduced (0.5f), 4.0f, 0.7f);

    // "CPU", eight segments and the percentage, all inside the box at any UI scale and at
    // the narrow width: the segments close up to leave the text its room.
    const auto s = t.uiScale;
    const auto small = t.typography.tiny.withHeight (10.0f * s);
    g.setFont (small);
    g.setColour (t.textMuted);
    const auto inner = a.reduced (3.0f * s, 0.0f);
    g.drawText ("CPU", juce::Rectangle<float> (inner.getX(), a.getY(), 24.0f * s, a.getHeight()), juce::Justification::centredLeft, false);

    const auto percentWidth = small.getStringWidthFloat ("100%") + 2.0f * s;
    const auto segmentsX = inner.getX() + 26.0f * s;
    const auto pitch = juce::jlimit (0.0f, 8.5f * s, (inner.getRight() - percentWidth - segmentsX) / 8.0f);
    const auto load = juce::jlimit (0.0f, 100.0f, cpuUsagePercent);
    const auto lit = (int) (load / 100.0f * 8.0f + 0.5f);
    for (int i = 0; i < 8 && pitch > 2.0f; ++i)
    {
        const auto colour = i <= 4 ? t.success : (i <= 6 ? t.warning : t.error);
        g.setColour (i >= lit ? colour.withAlpha (0.12f) : colour);
        g.fillRoundedRectangle (segmentsX + pitch * (float) i, a.getCentreY() - 5.0f * s, pitch * 0.7f, 10.0f * s, 1.5f * s);
    }

    g.setColour (load > 80.0f ? t.error : (load > 60.0f ? t.warning : t.textMuted));
    g.drawText (juce::String ((int) load) + "%", juce::Rectangle<float> (inner.getRight() - percentWidth, a.getY(), percentWidth, a.getHeight()),
                juce::Justification::centredRight, false);
}

void TransportBar::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto* c = controller();
    const auto playing = c != nullptr && c->isPlaying();
    const auto recording = c != nullptr && c->isRecording();
    const auto active = playing || recording;
    const auto clip = g.getClipBounds();
    const auto W = (float) getWidth();
    const auto H = getHeight();

    g.setColour (t.insetBackground);
    g.fillRect (clip);

    if (clip.getY() <= 3)
    {
        const auto stateColour = playing ? t.transportPlay : (recording ? t.transportRecord : t.border);
        g.setColour (stateColour.withAlpha (active ? 0.85f : 0.25f));
        g.fillRect (0.0f, 0.0f, W, active ? 2.5f : 1.5f);
    }

    if (clip.getBottom() >= H - 2)
    {
        g.setColour (t.insetBackground.withAlpha (0.9f));
        g.fillRect (0.0f, (float) (H - 1), W, 1.0f);
        g.setColour (t.windowBackground.withAlpha (0.8f));
        g.fillRect (0.0f, (float) (H - 2), W, 1.0f);
    }

    const auto glow = recording ? t.transportRecord : (playing ? t.transportPlay : juce::Colours::transparentBlack);
    paintGroupCard (g, unionOf (rewindButton.getBounds(), recordButton.getBounds()), glow, active ? 0.75f : 0.0f);

    const auto pb = positionLabel.getBounds();
    const juce::Rectangle<int> box (pb.getX() - 6, pb.getY() - 3, juce::jmax (0, pb.getWidth() + 12), juce::jmax (0, pb.getHeight() + 6));
    if (clip.intersects (box))
    {
        const auto bf = box.toFloat();
        g.setColour (t.insetBackground);
        g.fillRoundedRectangle (bf, 5.0f);
        const auto stateColour = playing ? t.transportPlay.withAlpha (0.65f)
                                         : (recording ? t.transportRecord.withAlpha (0.65f) : t.borderStrong);
        g.setColour (stateColour);
        g.drawRoundedRectangle (bf.getX() + 0.4f, bf.getY() + 0.4f, juce::jmax (0.0f, bf.getWidth() - 0.8f),
                                juce::jmax (0.0f, bf.getHeight() - 0.8f), 5.0f, 0.9f);
        if (active)
        {
            g.setColour ((playing ? t.transportPlay : t.transportRecord).withAlpha (0.85f));
            g.fillRect (bf.getX() + 5.0f, bf.getBottom() - 2.0f, bf.getWidth() - 10.0f, 1.5f);
        }
    }

    paintGroupCard (g, unionOf (tempoLabel.getBounds(), keyLabel.getBounds()), juce::Colours::transparentBlack, 0.0f);
    paintGroupCard (g, unionOf (sampleBrowserButton.getBounds(), detachMixerButton.getBounds()), juce::Colours::transparentBlack, 0.0f);
    paintGroupCard (g, unionOf (loopButton.getBounds(), countInLabel.getBounds()), juce::Colours::transparentBlack, 0.0f);

    if (active)
    {
        const auto pulse = std::sin ((float) juce::Time::getMillisecondCounterHiRes() * 0.003f) * 0.5f + 0.5f;
        auto drawGlow = [&] (const juce::Component& button, juce::Colour colour, float alpha)
        {
            const auto b = button.getBounds();
            const auto cx = b.getX() + b.getWidth() / 2, cy = b.getY() + b.getHeight() / 2;
            const auto side = 1.5f * (float) b.getHeight();
            if (! clip.toFloat().intersects (juce::Rectangle<float> ((float) cx - side / 2, (float) cy - side / 2, side, side)))
                return;
            const auto radius = 1.1f * (float) b.getHeight() / 2.0f;
            g.setColour (colour.withAlpha (alpha));
            g.fillEllipse ((float) cx - radius, (float) cy - radius, radius * 2.0f, radius * 2.0f);
        };
        if (recording)
            drawGlow (recordButton, t.transportRecord, 0.22f + 0.12f * pulse);
        else
            drawGlow (playButton, t.transportPlay, 0.18f + 0.08f * pulse);
    }

    g.setColour (t.border.withAlpha (0.45f));
    for (const auto x : { detachMixerButton.getRight() + 8, recordButton.getRight() + 7, positionLabel.getRight() + 9,
                          keyLabel.getRight() + 8, settingsButton.getX() - 10 })
        if (clip.getX() - 1 <= x && x <= clip.getRight() + 1)
            g.fillRect ((float) x, 0.2f * (float) H, 1.0f, 0.6f * (float) H);

    if (! midiInIndicatorArea.isEmpty())
    {
        paintMidiIndicator (g, midiInIndicatorArea, "IN", midiInActivity);
        paintMidiIndicator (g, midiOutIndicatorArea, "OUT", midiOutActivity);
    }

    if (! cpuMeterArea.isEmpty())
        paintCpuMeter (g);
}
} // namespace kavrodaw::ui
