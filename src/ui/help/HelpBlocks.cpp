#include "ui/help/HelpBlocks.h"

#include "ui/Theme.h"
#include "ui/help/HelpReadAloud.h"

namespace kavrodaw::ui::help
{
namespace
{
juce::Font bodyFontAt15()
{
    const auto& theme = getTheme();
    return theme.typography.body.withHeight (15.0f * theme.uiScale);
}

juce::StringArray splitCodeLines (const juce::String& code)
{
    juce::StringArray lines;
    lines.addTokens (code, "\n", {});
    if (lines.isEmpty())
        lines.add ({});
    return lines;
}
} // namespace

void InlineTextBlock::layoutText (const juce::Font& font, juce::Colour colour, float textWidth, juce::Point<float> offset)
{
    const auto& theme = getTheme();
    linkRanges.clear();
    auto styled = buildInlineString (text, font, colour, theme.accent, theme.accent, &linkRanges);
    layoutWrapped (layout, std::move (styled), textWidth, &linkRanges);
    rebuildLinkRectsFromLayout (layout, offset, linkRanges);
}

//==============================================================================
HeadingBlock::HeadingBlock (const juce::String& headingText, int headingLevel)
    : InlineTextBlock (headingText), level (juce::jlimit (1, 6, headingLevel)), hasRule (level <= 2)
{
}

HeadingBlock::~HeadingBlock() = default;

juce::Font HeadingBlock::fontForLevel (int headingLevel)
{
    const auto& theme = getTheme();
    const float factor = headingLevel <= 1 ? 2.1f : headingLevel == 2 ? 1.55f : headingLevel == 3 ? 1.2f : 1.05f;
    return theme.typography.title.withHeight (15.0f * theme.uiScale * factor).boldened();
}

void HeadingBlock::layoutAtWidth (int width)
{
    const auto font = fontForLevel (level);
    const int textWidth = juce::jmax (40, width - (speakButton != nullptr ? 30 : 0));
    layoutText (font, getTheme().textPrimary, (float) textWidth, {});
    const int height = (int) std::ceil (layout.getHeight()) + (hasRule ? 12 : 0);
    setSize (width, height);
    if (speakButton != nullptr)
    {
        const int fontHeight = (int) font.getHeight() + 4;
        const int y = (juce::jmin ((int) layout.getHeight(), fontHeight) - 26) / 2 + 2;
        speakButton->setBounds (width - 28, y, 26, 26);
    }
}

int HeadingBlock::spaceBelow() const
{
    return level == 1 ? 24 : level == 2 ? 16 : 14;
}

void HeadingBlock::paint (juce::Graphics& g)
{
    layout.draw (g, getLocalBounds().toFloat());
    if (hasRule)
    {
        g.setColour (getTheme().border);
        g.fillRect (0, getHeight() - 6, getWidth(), 1);
    }
}

void HeadingBlock::setSpeakButton (std::unique_ptr<HelpSpeakButton> button)
{
    if (speakButton != nullptr)
        removeChildComponent (speakButton.get());
    speakButton = std::move (button);
    if (speakButton != nullptr)
        addAndMakeVisible (*speakButton);
}

//==============================================================================
void ParagraphBlock::layoutAtWidth (int width)
{
    layoutText (bodyFontAt15(), getTheme().textSecondary, (float) juce::jmax (width, 40), {});
    setSize (width, (int) std::ceil (layout.getHeight()));
}

void ParagraphBlock::paint (juce::Graphics& g)
{
    layout.draw (g, getLocalBounds().toFloat());
}

void BulletItemBlock::layoutAtWidth (int width)
{
    layoutText (bodyFontAt15(), getTheme().textSecondary, (float) (juce::jmax (width, 64) - 24), { 24.0f, 0.0f });
    setSize (width, (int) std::ceil (layout.getHeight()));
}

void BulletItemBlock::paint (juce::Graphics& g)
{
    const auto h = bodyFontAt15().getHeight();
    g.setColour (getTheme().accent);
    g.fillEllipse (6.0f, (h - 5.0f) * 0.5f + 1.0f, 5.0f, 5.0f);
    layout.draw (g, { 24.0f, 0.0f, (float) (getWidth() - 24), (float) getHeight() });
}

void NumberedItemBlock::layoutAtWidth (int width)
{
    layoutText (bodyFontAt15(), getTheme().textSecondary, (float) (juce::jmax (width, 64) - 24), { 24.0f, 0.0f });
    setSize (width, (int) std::ceil (layout.getHeight()));
}

void NumberedItemBlock::paint (juce::Graphics& g)
{
    const auto font = bodyFontAt15().boldened();
    g.setColour (getTheme().accent);
    g.setFont (font);
    g.drawText (juce::String (number) + ".", juce::Rectangle<int> (0, 0, 18, (int) font.getHeight() + 4),
                juce::Justification::topRight, false);
    layout.draw (g, { 24.0f, 0.0f, (float) (getWidth() - 24), (float) getHeight() });
}

void BlockquoteBlock::layoutAtWidth (int width)
{
    layoutText (bodyFontAt15(), getTheme().textPrimary, (float) (juce::jmax (width, 75) - 35), { 19.0f, 10.0f });
    setSize (width, (int) std::ceil (layout.getHeight()) + 20);
}

void BlockquoteBlock::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.setColour (theme.controlBackground.withAlpha (0.45f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), (float) theme.radiusSm);
    g.setColour (theme.accent);
    g.fillRect (0, 6, 3, getHeight() - 12);
    layout.draw (g, { 19.0f, 10.0f, (float) (getWidth() - 35), (float) (getHeight() - 20) });
}

//==============================================================================
CodeBlock::CodeBlock (const juce::String& code) : text (code), lines (splitCodeLines (code))
{
    for (const auto& line : lines)
        longestLine = juce::jmax (longestLine, line.length());
    scrollBar.setAutoHide (false);
    scrollBar.addListener (this);
    addChildComponent (scrollBar);
}

juce::Font CodeBlock::codeFont()
{
    const auto& theme = getTheme();
    return theme.typography.mono.withHeight (13.8f * theme.uiScale);
}

void CodeBlock::layoutAtWidth (int width)
{
    const auto font = codeFont();
    lineHeight = (int) std::ceil (font.getHeight() * 1.4f);
    advance = font.getStringWidthFloat ("0123456789") / 10.0f;
    contentWidth = advance * (float) longestLine;
    setSize (width, lineHeight * lines.size() + 28);
    resized();
}

void CodeBlock::resized()
{
    scrollBar.setBounds (6, getHeight() - 10, juce::jmax (0, getWidth() - 12), 8);
    updateScrollBar();
}

void CodeBlock::updateScrollBar()
{
    const bool overflow = canScrollSideways();
    scrollBar.setVisible (overflow);
    if (! overflow)
    {
        scrollX = 0.0;
        return;
    }
    scrollBar.setRangeLimits (0.0, contentWidth);
    scrollBar.setCurrentRange (scrollX, visibleWidth(), juce::dontSendNotification);
    setScrollX (scrollX);
}

void CodeBlock::setScrollX (double x)
{
    const double limit = juce::jmax (0.0, (double) contentWidth - visibleWidth());
    const auto clamped = juce::jlimit (0.0, limit, x);
    if (! juce::approximatelyEqual (clamped, scrollX))
    {
        scrollX = clamped;
        repaint();
    }
    scrollBar.setCurrentRangeStart (scrollX, juce::dontSendNotification);
}

void CodeBlock::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    setScrollX (newRangeStart);
}

void CodeBlock::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const bool sideways = ! juce::approximatelyEqual (wheel.deltaX, 0.0f) || event.mods.isShiftDown();
    if (! canScrollSideways() || ! sideways)
    {
        HelpBlockBase::mouseWheelMove (event, wheel); // the page scrolls
        return;
    }
    const float delta = ! juce::approximatelyEqual (wheel.deltaX, 0.0f) ? wheel.deltaX : wheel.deltaY;
    setScrollX (scrollX - delta * 240.0);
}

void CodeBlock::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (theme.insetBackground);
    g.fillRoundedRectangle (bounds, (float) theme.radiusSm);
    g.setColour (theme.border);
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.0f), (float) theme.radiusSm, 1.0f);

    const int boxWidth = visibleWidth();
    if (boxWidth <= 0 || lineHeight <= 0)
        return;
    g.setFont (codeFont());
    g.setColour (theme.textPrimary);
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (14, 0, boxWidth, getHeight());
    // Only the characters in view: the first one that reaches the box, and one box's worth after it.
    const int first = advance > 0.0f ? (int) (scrollX / advance) : 0;
    const int count = advance > 0.0f ? (int) std::ceil (boxWidth / advance) + 2 : longestLine;
    const float x = 14.0f + (float) first * advance - (float) scrollX;
    const auto visible = g.getClipBounds();
    for (int i = 0; i < lines.size(); ++i)
    {
        const int top = 14 + i * lineHeight;
        if (top > visible.getBottom() || top + lineHeight < visible.getY())
            continue;
        const auto piece = lines[i].substring (first, first + count);
        g.drawText (piece, juce::Rectangle<float> (x, (float) top, (float) count * advance + advance, (float) lineHeight),
                    juce::Justification::centredLeft, false);
    }
}

//==============================================================================
void HRuleBlock::paint (juce::Graphics& g)
{
    g.setColour (getTheme().border);
    g.fillRect (juce::Rectangle<float> (0.0f, getHeight() * 0.5f - 0.5f, (float) getWidth(), 1.0f));
}
} // namespace kavrodaw::ui::help
