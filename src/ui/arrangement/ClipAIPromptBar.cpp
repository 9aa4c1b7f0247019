#include "ui/arrangement/ClipAIPromptBar.h"

namespace kavrodaw::ui
{
namespace
{
const juce::Colour promptAccent { 0xff7b8cde };
const juce::Colour promptBody = juce::Colour (0x14, 0x18, 0x24).withAlpha ((juce::uint8) 242);
const juce::Colour promptMuted { 0xff7078a0 };
const juce::String promptHintSuffix { "   Enter generate  |  esc dismiss" };

juce::Font spaceGrotesk (float height)
{
    return juce::Font ("Space Grotesk", height, juce::Font::plain);
}
} // namespace

ClipAIPromptBar::ClipAIPromptBar()
{
    setWantsKeyboardFocus (true);

    promptEditor.setMultiLine (false, true);
    promptEditor.setReturnKeyStartsNewLine (false);
    promptEditor.setFont (spaceGrotesk (18.0f));
    promptEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    promptEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    promptEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    promptEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white.withAlpha (0.95f));
    promptEditor.setColour (juce::TextEditor::highlightColourId, promptAccent.withAlpha (0.4f));
    // The bar is drawn in its own palette in every theme (white text on its dark card).
    promptEditor.setTextToShowWhenEmpty ("Describe what to generate...", promptMuted);
    promptEditor.setTitle ("Clip prompt");
    promptEditor.addListener (this);
    addAndMakeVisible (promptEditor);

    setVisible (false);
    setAlwaysOnTop (true);
}

ClipAIPromptBar::~ClipAIPromptBar()
{
    stopTimer();
    promptEditor.removeListener (this);
}

void ClipAIPromptBar::showForTrack (const juce::String& trackName, double beat, juce::Component& parent)
{
    contextText = trackName + "  |  beat " + juce::String (beat, 1);
    slideToY = 72;
    slideFromY = 42.0f;

    parent.addChildComponent (this);
    setBounds ((parent.getWidth() - barWidth) / 2, 42, barWidth, barHeight);
    setVisible (true);
    toFront (false);

    slideProgress = 0.0f;
    slidingIn = true;
    slidingOut = false;
    startTimerHz (60);

    promptEditor.grabKeyboardFocus();
    promptEditor.clear();
    repaint();
}

void ClipAIPromptBar::dismiss()
{
    if (! isVisible() || slidingOut)
        return;

    slidingIn = false;
    slidingOut = true;
    startTimerHz (60);
}

void ClipAIPromptBar::advanceSlide()
{
    if (slidingIn)
        slideProgress = juce::jmin (1.0f, slideProgress + 0.18f);
    else if (slidingOut)
        slideProgress = juce::jmax (0.0f, slideProgress - 0.18f);

    const auto inverse = 1.0f - slideProgress;
    const auto eased = 1.0f - inverse * inverse * inverse;
    setTopLeftPosition (getX(), (int) (slideFromY + ((float) slideToY - slideFromY) * eased));
    setAlpha (eased);

    if (slidingIn && slideProgress >= 1.0f)
    {
        slidingIn = false;
        stopTimer();
    }
    else if (slidingOut && slideProgress <= 0.0f)
    {
        slidingOut = false;
        stopTimer();
        setVisible (false);
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }
}

juce::String ClipAIPromptBar::getHintText() const
{
    return contextText + promptHintSuffix;
}

void ClipAIPromptBar::resized()
{
    promptEditor.setBounds (42, 12, 584, 36);
}

void ClipAIPromptBar::textEditorReturnKeyPressed (juce::TextEditor&)
{
    const auto text = promptEditor.getText().trim();
    dismiss();

    if (text.isNotEmpty())
    {
        if (onSubmit)
            onSubmit (text);
    }
    else if (onDismiss)
    {
        onDismiss();
    }
}

void ClipAIPromptBar::escape()
{
    if (! isVisible() || slidingOut)
        return;
    dismiss();
    if (onDismiss)
        onDismiss();
}

void ClipAIPromptBar::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    escape();
}

bool ClipAIPromptBar::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        escape();
        return true;
    }
    return false;
}

void ClipAIPromptBar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    const std::pair<float, float> glows[] { { 12.0f, 0.12f }, { 8.0f, 0.08f }, { 4.0f, 0.04f } };
    for (const auto& [grow, alpha] : glows)
    {
        g.setColour (promptAccent.withAlpha (alpha));
        g.fillRoundedRectangle (bounds.expanded (grow), 20.0f);
    }

    g.setColour (promptBody);
    g.fillRoundedRectangle (bounds, 16.0f);

    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.fillRoundedRectangle (bounds.getX() + 1.0f, bounds.getY() + 1.0f, juce::jmax (0.0f, bounds.getWidth() - 2.0f),
                            30.0f, 11.2f);

    g.setColour (promptAccent.withAlpha (0.45f));
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.0f), 16.0f, 1.0f);

    g.setColour (promptAccent.withAlpha (0.85f));
    g.setFont (spaceGrotesk (18.0f));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\xa6")), 14, 14, 24, 28, juce::Justification::centred,
                false);

    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawHorizontalLine (54, 16.0f, 624.0f);

    g.setColour (promptMuted);
    g.setFont (spaceGrotesk (11.0f));
    g.drawText (getHintText(), 14, 58, 612, 16, juce::Justification::centredLeft, true);
}
} // namespace kavrodaw::ui
