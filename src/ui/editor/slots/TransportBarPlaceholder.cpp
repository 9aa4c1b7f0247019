#include "ui/editor/slots/TransportBarPlaceholder.h"

#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/Project.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
TransportBarPlaceholder::TransportBarPlaceholder (AudioEngine& e, model::Project& p)
    : PanelPlaceholder ("Transport bar"), engine (e), project (p),
      playButton (Icons::play(), false), stopButton (Icons::stop(), false), recordButton (Icons::record(), true),
      loopButton (Icons::loop(), true), quantizeButton (Icons::quantize(), true), autoScrollButton (Icons::autoScroll(), true),
      samplesButton (Icons::waveform(), true), chatButton (Icons::chat(), true), jamButton (Icons::gamepad(), true),
      markerButton (Icons::sectionFlag(), true), veriZudozButton (Icons::veriZudozLips(), true),
      spatialButton (Icons::vrHeadset(), true), detachButton (Icons::externalLink(), false)
{
    addButton (playButton, "Play / Stop (Space)", [this] { togglePlayStop(); });
    addButton (stopButton, "Stop (Return)", [this] { stop(); });
    addButton (recordButton, "Record (R)", [this] { toggleRecord(); });
    addButton (loopButton, "Loop (L)", [this] { toggleLoop(); });
    addButton (quantizeButton, "Record Quantize (Q)", [this] { toggleRecordQuantize(); });
    addButton (autoScrollButton, "Auto-Scroll (follow playhead)", [this] { autoScrollEnabled = autoScrollButton.isToggled(); });
    autoScrollButton.setToggled (true);

    // The editor sets the toggled state of these six from what is shown.
    auto call = [] (std::function<void()>& f) { return [&f] { if (f != nullptr) f(); }; };
    addButton (samplesButton, "Kavro Samples (Cmd+Shift+B)", call (onToggleSampleBrowser));
    addButton (chatButton, "AI Chat (Cmd+K)", call (onToggleAIPanel));
    addButton (jamButton, "Kavro Jam (Cmd+Shift+G)", call (onToggleGamePanel));
    addButton (markerButton, "Marker Sections (M)", call (onToggleMarkerLane));
    addButton (veriZudozButton, "Veri Zudoz (Cmd+Shift+L)", call (onToggleVeriZudoz));
    addButton (spatialButton, "VR Spatial Visualization", call (onToggleSpatial));
    addButton (detachButton, "Detach Mixer", call (onToggleMixerDetach));

    updateTransportButtons();
    timerCallback();
    startTimerHz (30);
}

TransportBarPlaceholder::~TransportBarPlaceholder()
{
    stopTimer();
}

IconButton& TransportBarPlaceholder::addButton (IconButton& button, const juce::String& tooltip, std::function<void()> action)
{
    button.setTooltip (tooltip);
    button.setTitle (tooltip);
    button.onClick = std::move (action);
    addAndMakeVisible (button);
    return button;
}

void TransportBarPlaceholder::toggleLoop()
{
    auto& state = project.getTransportState();
    state.setLooping (! state.isLooping());
    if (auto* transport = engine.getTransportController())
        transport->refreshAtomicMirrorsFromState();
    updateTransportButtons();
}

void TransportBarPlaceholder::toggleRecord()
{
    if (auto* transport = engine.getTransportController())
    {
        if (transport->isRecording())
            transport->stop();
        else
            transport->record();
    }
    updateTransportButtons();
}

void TransportBarPlaceholder::toggleRecordQuantize()
{
    project.recordQuantizeEnabled = ! project.recordQuantizeEnabled;
    updateTransportButtons();
}

void TransportBarPlaceholder::togglePlayStop()
{
    if (auto* transport = engine.getTransportController())
    {
        transport->togglePlayStop();
        updateTransportButtons();
    }
}

void TransportBarPlaceholder::stop()
{
    if (auto* transport = engine.getTransportController())
    {
        transport->stop();
        updateTransportButtons();
    }
}

void TransportBarPlaceholder::updateTransportButtons()
{
    auto* transport = engine.getTransportController();
    const bool playing = transport != nullptr && transport->isPlaying();
    playButton.setIcon (playing ? Icons::pause() : Icons::play());
    recordButton.setToggled (transport != nullptr && transport->isRecording());
    loopButton.setToggled (project.getTransportState().isLooping());
    quantizeButton.setToggled (project.recordQuantizeEnabled);
}

void TransportBarPlaceholder::timerCallback()
{
    juce::String text = "1.1.000";
    if (auto* transport = engine.getTransportController())
    {
        const double beats = juce::jmax (0.0, transport->getPositionBeats());
        const int bar = (int) (beats / 4.0) + 1;
        const int beat = (int) std::fmod (beats, 4.0) + 1;
        const int ticks = (int) ((beats - std::floor (beats)) * 960.0);
        text = juce::String (bar) + "." + juce::String (beat) + "." + juce::String (ticks).paddedLeft ('0', 3);
    }
    if (text != positionText)
    {
        positionText = text;
        repaint();
    }
}

void TransportBarPlaceholder::resized()
{
    const int size = juce::jmin (getHeight() - 12, juce::roundToInt (34.0f * getTheme().uiScale));
    auto row = getLocalBounds().reduced (10, 0);
    auto place = [&] (IconButton& b, juce::Rectangle<int>& area, bool fromLeft)
    {
        auto cell = fromLeft ? area.removeFromLeft (size + 4) : area.removeFromRight (size + 4);
        b.setBounds (cell.withSizeKeepingCentre (size, size));
    };
    for (auto* b : { &playButton, &stopButton, &recordButton, &loopButton, &quantizeButton, &autoScrollButton })
        place (*b, row, true);
    for (auto* b : { &detachButton, &spatialButton, &veriZudozButton, &markerButton, &jamButton, &chatButton, &samplesButton })
        place (*b, row, false);
}

void TransportBarPlaceholder::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.setGradientFill (juce::ColourGradient::vertical (theme.surface.brighter (0.05f), 0.0f, theme.surface, (float) getHeight()));
    g.fillAll();
    g.setColour (theme.border);
    g.drawHorizontalLine (getHeight() - 1, 0.0f, (float) getWidth());

    const int left = autoScrollButton.getRight() + 18;
    const int right = samplesButton.getX() - 18;
    auto display = juce::Rectangle<int> (left, 8, juce::jmax (0, right - left), getHeight() - 16);
    if (display.getWidth() > 200)
    {
        auto lcd = display.withSizeKeepingCentre (juce::jmin (display.getWidth(), 360), display.getHeight());
        g.setColour (theme.insetBackground);
        g.fillRoundedRectangle (lcd.toFloat(), 6.0f);
        g.setColour (theme.border);
        g.drawRoundedRectangle (lcd.toFloat(), 6.0f, 1.0f);
        auto inner = lcd.reduced (12, 0);
        g.setColour (theme.textPrimary);
        g.setFont (theme.typography.mono.withHeight (theme.typography.mono.getHeight() * 1.35f));
        g.drawText (positionText, inner.removeFromLeft (inner.getWidth() / 2), juce::Justification::centredLeft, false);
        g.setColour (theme.textSecondary);
        g.setFont (theme.typography.mono);
        g.drawText (juce::String (project.getTempo(), 1) + " BPM   4/4", inner, juce::Justification::centredRight, false);
    }
}
} // namespace kavrodaw::ui
