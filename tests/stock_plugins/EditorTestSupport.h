#pragma once

#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "ui/EmbeddedFonts.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace kavrodaw::test
{
/** Registers the embedded fonts once for the editor tests. */
class EditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ui::registerEmbeddedFonts(); }
};

/** Records what a processor hears from its parameters: value changes by index and gestures. */
struct ParameterRecorder final : juce::AudioProcessorListener
{
    explicit ParameterRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~ParameterRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }

    /** The values sent to the parameter with this identifier, in order. */
    std::vector<float> valuesFor (const juce::String& id) const
    {
        std::vector<float> values;
        const auto& params = processor.getParameters();

        for (const auto& [index, value] : changes)
            if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[index]); p != nullptr && p->getParameterID() == id)
                values.push_back (value);

        return values;
    }

    juce::AudioProcessor& processor;
    std::vector<std::pair<int, float>> changes;
    int gestures = 0;
};

/** A mouse event on a component; for a drag, the press was at from. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> from, int clicks = 1,
                                    bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, from, now, clicks, dragged);
}

/** Presses at from, drags to to in steps and releases. */
inline void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps = 10)
{
    c.mouseDown (mouseEvent (c, from, from));

    for (int i = 1; i <= steps; ++i)
        c.mouseDrag (mouseEvent (c, from + (to - from) * ((float) i / (float) steps), from, 1, true));

    c.mouseUp (mouseEvent (c, to, from, 1, true));
}

/** Types text into a slider's value box and presses return. */
inline void typeValue (juce::Slider& slider, const juce::String& text)
{
    for (auto* child : slider.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            label->showEditor();
            auto* editor = label->getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            editor->setText (text, false);
            editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            pumpUntil ([label] { return label->getCurrentTextEditor() == nullptr; });
            return;
        }
    }

    FAIL() << "the slider has no value box";
}

/** A click through the button's own click path. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    pumpFor (50);
}

/** Presses an arrow key in a box and lets its change message arrive. */
inline void pressKey (juce::Component& c, int keyCode)
{
    c.keyPressed (juce::KeyPress (keyCode));
    pumpFor (50);
}

/** The text shown in a slider's value box. */
inline juce::String valueText (juce::Slider& slider)
{
    return slider.getTextFromValue (slider.getValue());
}

/** Paints the component (and its children) into an image. */
inline juce::Image snapshot (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** Writes a PNG of the component into the test build folder and returns its file. */
inline juce::File writeSnapshot (juce::Component& c, const juce::String& name)
{
    const auto folder = juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("editor-shots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    EXPECT_TRUE (kavrodaw::test::writePng (snapshot (c), file));
    return file;
}

inline bool isNear (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace kavrodaw::test
