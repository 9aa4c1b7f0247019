#include "ui/library/SampleBrowser.h"

#include "library/preview/SamplePreviewPlayer.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
void SampleBrowser::setupTransportControls()
{

    for (auto* b : { &playButton, &stopButton, &previousButton, &nextButton })
    {
        setThemeColour (*b, juce::TextButton::buttonColourId, &Theme::controlBackground);
        setThemeColour (*b, juce::TextButton::textColourOffId, &Theme::accent);
        addAndMakeVisible (b);
    }

    gainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    gainSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    gainSlider.setRange (0.0, 1.0, 0.01);
    gainSlider.setValue (0.8, juce::dontSendNotification);
    setThemeColour (gainSlider, juce::Slider::backgroundColourId, &Theme::controlBackground);
    setThemeColour (gainSlider, juce::Slider::trackColourId, &Theme::accent, 0.4f);
    setThemeColour (gainSlider, juce::Slider::thumbColourId, &Theme::accent);

    autoPlayToggle.setToggleState (true, juce::dontSendNotification);
    setThemeColour (autoPlayToggle, juce::ToggleButton::textColourId, &Theme::textSecondary);
    setThemeColour (autoPlayToggle, juce::ToggleButton::tickColourId, &Theme::accent);
    setThemeColour (lockToggle, juce::ToggleButton::textColourId, &Theme::textSecondary);
    setThemeColour (lockToggle, juce::ToggleButton::tickColourId, &Theme::error);

    pitchSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    pitchSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 32, 18);
    pitchSlider.setRange (-24.0, 24.0, 1.0);
    pitchSlider.setValue (0.0, juce::dontSendNotification);
    pitchSlider.setTooltip ("Pitch shift (semitones)");
    setThemeColour (pitchSlider, juce::Slider::backgroundColourId, &Theme::controlBackground);
    setThemeColour (pitchSlider, juce::Slider::trackColourId, &Theme::error, 0.4f);
    setThemeColour (pitchSlider, juce::Slider::thumbColourId, &Theme::error);
    setThemeColour (pitchSlider, juce::Slider::textBoxTextColourId, &Theme::textSecondary);
    pitchSlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    for (auto* c : std::initializer_list<juce::Component*> { &gainSlider, &autoPlayToggle, &lockToggle, &pitchSlider })
        addAndMakeVisible (c);

    const auto afterPlayOrStop = [this]
    {
        const auto playing = previewPlayer->playing.load();
        playButton.setButtonText (playing ? "Pause" : "Play");

        if (playing)
            startTimerIfIdle (4);
    };

    playButton.onClick = [this, afterPlayOrStop]
    {
        if (previewPlayer == nullptr)
            return;

        if (previewPlayer->playing.load())
        {
            previewPlayer->stop();
        }
        else
        {
            if (const auto* entry = entryForRow (list.getSelectedRow()); entry != nullptr && entry->filePath.isNotEmpty())
            {
                if (previewPlayer->getLoadedFilePath() != entry->filePath)
                    previewPlayer->loadSample (juce::File (entry->filePath));
                // A preview that ran to its end starts again from the top.
                else if (previewPlayer->getPlaybackPositionNormalized() >= 1.0)
                    previewPlayer->seekTo (0.0);
            }
            else if (previewPlayer->getPlaybackPositionNormalized() >= 1.0)
            {
                previewPlayer->seekTo (0.0);
            }

            previewPlayer->play();
        }

        afterPlayOrStop();
    };

    stopButton.onClick = [this, afterPlayOrStop]
    {
        if (previewPlayer == nullptr)
            return;

        previewPlayer->stop();
        afterPlayOrStop();
    };

    previousButton.onClick = [this] { navigateRow (-1); };
    nextButton.onClick = [this] { navigateRow (1); };

    gainSlider.onValueChange = [this]
    {
        if (previewPlayer != nullptr)
            previewPlayer->gain.store ((float) gainSlider.getValue());
    };
    autoPlayToggle.onClick = [this] { autoPlay = autoPlayToggle.getToggleState(); };
    lockToggle.onClick = [this]
    {
        pitchLocked = lockToggle.getToggleState();

        if (pitchLocked && previewPlayer != nullptr)
            previewPlayer->setPitchSemitones (0.0f);
    };
    pitchSlider.onValueChange = [this]
    {
        if (previewPlayer != nullptr && ! pitchLocked)
            previewPlayer->setPitchSemitones ((float) pitchSlider.getValue());
    };
}

void SampleBrowser::updateTransportState()
{
    if (previewPlayer == nullptr)
        return;

    const auto playing = previewPlayer->playing.load();
    playButton.setButtonText (playing ? "Pause" : "Play");

    if (playing)
        startTimerIfIdle (4);
}

void SampleBrowser::pollTransportState (bool& changed)
{
    if (previewPlayer == nullptr)
        return;

    const auto playing = previewPlayer->playing.load();

    if (playing != (playButton.getButtonText() == "Pause"))
    {
        playButton.setButtonText (playing ? "Pause" : "Play");
        changed = true;
    }
}
} // namespace kavrodaw::ui
