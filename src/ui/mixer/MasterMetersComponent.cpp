#include "ui/mixer/MasterMetersComponent.h"

#include "ui/WindowPlacement.h"

#include "engine/AudioEngine.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
MasterMetersComponent::MasterMetersComponent (AudioEngine& e)
    : engine (e),
      loudnessMeter (e.getMasterAnalyzer()),
      loudnessHistory (e.getMasterAnalyzer()),
      correlationMeter (e.getMasterAnalyzer()),
      goniometer (e.getMasterAnalyzer()),
      loudnessRadar (e.getMasterAnalyzer()),
      spectrum (e.getMasterAnalyzer())
{
    addAndMakeVisible (loudnessMeter);
    addAndMakeVisible (loudnessHistory);
    addAndMakeVisible (correlationMeter);
    addAndMakeVisible (goniometer);
    addChildComponent (loudnessRadar);
    addAndMakeVisible (spectrum);
    addAndMakeVisible (resetButton);
    addChildComponent (pinButton);
    addAndMakeVisible (holdButton);
    addAndMakeVisible (peakButton);
    addAndMakeVisible (speedBox);
    addAndMakeVisible (radarButton);
    addAndMakeVisible (targetBox);

    pinButton.setTooltip ("Keep this window above other windows");
    holdButton.setTooltip ("Freeze the spectrum so you can inspect peak frequencies");
    peakButton.setTooltip ("Show a slow-decay peak-hold trace on top of the spectrum");
    speedBox.setTooltip ("Spectrum display ballistics: Fast / Medium / Slow / Average");
    radarButton.setTooltip ("Toggle bottom-right view between Goniometer and EBU R128 Radar");

    targetBox.addItem ("Streaming  -14 LUFS", 1);
    targetBox.addItem ("Apple/Spotify  -16 LUFS", 2);
    targetBox.addItem ("Broadcast  -23 LUFS (EBU R128)", 3);
    targetBox.addItem ("Club / Loud  -9 LUFS", 4);
    targetBox.setSelectedId (1, juce::dontSendNotification);
    targetBox.setTitle ("Loudness target");
    targetBox.onChange = [this] { applyTarget(); };

    speedBox.addItem ("Fast", 1);
    speedBox.addItem ("Medium", 2);
    speedBox.addItem ("Slow", 3);
    speedBox.addItem ("Average", 4);
    speedBox.setSelectedId (1, juce::dontSendNotification);
    speedBox.setTitle ("Spectrum ballistics");
    speedBox.onChange = [this]
    {
        const auto mode = speedBox.getSelectedId() - 1;
        if (mode >= 0 && mode <= 3)
            spectrum.setSpeedMode ((SpectrumAnalyzerComponent::SpeedMode) mode);
    };

    resetButton.onClick = [this]
    {
        engine.getMasterAnalyzer().resetIntegrated();
        engine.resetMasterMaxPeak();
        engine.clearMasterClip();
    };
    holdButton.onClick = [this] { spectrum.setHold (holdButton.getToggleState()); };
    peakButton.onClick = [this] { spectrum.setPeakHoldVisible (peakButton.getToggleState()); };
    radarButton.onClick = [this]
    {
        radarShown = ! radarShown;
        goniometer.setVisible (! radarShown);
        loudnessRadar.setVisible (radarShown);
        radarButton.setButtonText (radarShown ? "Gonio" : "Radar");
    };
    pinButton.onClick = [this]
    {
        if (pinToggleHandler)
            pinToggleHandler (pinButton.getToggleState());
    };

    setSize (720, 460);
}

MasterMetersComponent::~MasterMetersComponent() = default;

float MasterMetersComponent::targetForItemId (int itemId)
{
    switch (itemId)
    {
        case 2: return -16.0f;
        case 3: return -23.0f;
        case 4: return -9.0f;
        default: return -14.0f;
    }
}

void MasterMetersComponent::applyTarget()
{
    const auto target = targetForItemId (targetBox.getSelectedId());
    loudnessMeter.targetLufs = target;
    loudnessMeter.repaint();
    loudnessHistory.targetLufs = target;
    loudnessHistory.repaint();
    loudnessRadar.targetLufs = target;
    loudnessRadar.repaint();
}

void MasterMetersComponent::setPinToggleHandler (std::function<void (bool)> handler)
{
    pinToggleHandler = std::move (handler);
    pinButton.setVisible (static_cast<bool> (pinToggleHandler));
    resized();
}

void MasterMetersComponent::setPinned (bool pinned)
{
    pinButton.setToggleState (pinned, juce::dontSendNotification);
}

void MasterMetersComponent::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().windowBackground);
}

void MasterMetersComponent::resized()
{
    auto area = getLocalBounds().reduced (6);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    auto toolbar = area.removeFromTop (juce::jmin (28, area.getHeight()));
    auto place = [&toolbar] (juce::Component& c, int width, int gapAfter)
    {
        c.setBounds (toolbar.removeFromLeft (juce::jmin (width, toolbar.getWidth())));
        toolbar.removeFromLeft (juce::jmin (gapAfter, toolbar.getWidth()));
    };
    place (targetBox, 190, 4);
    place (resetButton, 110, 8);
    place (speedBox, 90, 4);
    place (holdButton, 58, 2);
    place (peakButton, 58, 4);
    if (pinButton.isVisible())
    {
        place (radarButton, 64, 6);
        place (pinButton, 54, 0);
    }
    else
    {
        place (radarButton, 64, 0);
    }

    area.removeFromTop (juce::jmin (4, area.getHeight()));

    auto meterWidth = area.getWidth() >= 640 ? juce::jmin (area.getWidth() / 4, 200) : 160;
    meterWidth = juce::jmin (meterWidth, area.getWidth());
    loudnessMeter.setBounds (area.removeFromLeft (meterWidth));
    area.removeFromLeft (juce::jmin (6, area.getWidth()));

    correlationMeter.setBounds (area.removeFromBottom (juce::jmin (28, area.getHeight())));
    area.removeFromBottom (juce::jmin (6, area.getHeight()));

    spectrum.setBounds (area.removeFromTop (area.getHeight() * 55 / 100));
    area.removeFromTop (juce::jmin (6, area.getHeight()));

    const auto scopeWidth = juce::jmin (juce::jmax (120, area.getHeight()), area.getWidth());
    const auto scope = area.removeFromRight (scopeWidth);
    goniometer.setBounds (scope);
    loudnessRadar.setBounds (scope);
    area.removeFromRight (juce::jmin (6, area.getWidth()));
    loudnessHistory.setBounds (area);
}

//==============================================================================
MasterMetersWindow::MasterMetersWindow (AudioEngine& engine)
    : juce::DocumentWindow ("Master Meters", getTheme().windowBackground, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false)
{
    setThemeColour (*this, juce::ResizableWindow::backgroundColourId, &Theme::windowBackground);
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    auto meters = std::make_unique<MasterMetersComponent> (engine);
    meters->setPinToggleHandler ([this] (bool state) { setAlwaysOnTop (state); });
    setContentOwned (meters.release(), true); // the window owns and deletes its content
    restorePlacement();
    ui::windowplacement::showOnDesktop (*this);
}

MasterMetersWindow::~MasterMetersWindow()
{
    onCloseRequested = nullptr;
    clearContentComponent();
}

void MasterMetersWindow::closeButtonPressed()
{
    if (onCloseRequested)
        onCloseRequested();
}

void MasterMetersWindow::restorePlacement()
{
    ui::windowplacement::placeWindow (*this, 760, 480);
}
} // namespace kavrodaw::ui
