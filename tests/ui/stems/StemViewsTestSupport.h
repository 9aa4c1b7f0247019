#pragma once

#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui::test
{
/** A synthesised mouse event on a component, in its own coordinates. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> down = { -1.0e6f, 0.0f })
{
    if (down.x < -1.0e5f)
        down = pos;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, pos != down);
}

/** A mono or stereo sine, 0.5 peak. */
inline juce::AudioBuffer<float> sine (int channels, int samples, double rate, double hz = 440.0)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    return b;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** Clicks a button as the user would: the click arrives through the message loop. */
inline void click (juce::Button& button)
{
    bool clicked = false;
    auto previous = button.onClick;
    button.onClick = [&clicked, previous]
    {
        if (previous)
            previous();
        clicked = true;
    };
    button.triggerClick();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&clicked] { return clicked; }));
    button.onClick = previous;
}

/** The dark theme over a private settings folder, for the life of a test. */
struct DarkTheme
{
    kavrodaw::test::TempAppData appData;
    DarkTheme() { resetTheme(); setTheme (Theme::createDarkTheme (1.0f)); }
    ~DarkTheme() { resetTheme(); }
};
} // namespace kavrodaw::ui::test
