#pragma once

#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui::remixtest
{
/** The dark theme at a UI scale over a private settings folder, for the life of a test. */
struct ThemeAt
{
    kavrodaw::test::TempAppData appData;
    explicit ThemeAt (float scale = 1.0f) { resetTheme(); setTheme (Theme::createDarkTheme (scale)); }
    ~ThemeAt() { resetTheme(); }
};

/** A press (or a drag from a press) on a component in its own coordinates. */
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> pos, juce::Point<float> down,
                               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, down, now, 1, pos != down);
}

inline juce::MouseEvent press (juce::Component& c, float x, float y,
                               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return mouse (c, { x, y }, { x, y }, mods);
}

/** The component painted (with its children) into an opaque image, black unless told otherwise. */
inline juce::Image paintOf (juce::Component& c, juce::Colour background = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, true);
    return image;
}

/** Writes the image as a PNG into the folder named by KAVRO_REMIX_PICTURES, when set:
    the pictures a person looks at. */
inline void keepPicture (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("KAVRO_REMIX_PICTURES", {});
    if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder))
        return;
    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName().toStdString();
}

/** A mono or stereo sine at a peak. */
inline juce::AudioBuffer<float> sine (int channels, int samples, float peak = 0.5f, double cycles = 40.0)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, peak * (float) std::sin (juce::MathConstants<double>::twoPi * cycles * i / samples));
    return b;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate = 44100.0)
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
} // namespace kavrodaw::ui::remixtest
