#pragma once

#include "ui/help/HelpInline.h"

#include <memory>

namespace kavrodaw::ui::help
{
class HelpSpeakButton;

/** A block that shows one line of inline markup as a wrapped text layout with links. */
class InlineTextBlock : public HelpBlockBase
{
public:
    explicit InlineTextBlock (const juce::String& blockText) : text (blockText) {}

    const juce::TextLayout& getLayout() const { return layout; }

    const juce::String text;

protected:
    /** Builds the styled text, lays it out at textWidth and places the link areas at the offset. */
    void layoutText (const juce::Font& font, juce::Colour colour, float textWidth, juce::Point<float> offset);

    juce::TextLayout layout;
    std::vector<LinkRange> linkRanges;
};

class HeadingBlock final : public InlineTextBlock
{
public:
    HeadingBlock (const juce::String& text, int level);
    ~HeadingBlock() override;

    void paint (juce::Graphics& g) override;
    void layoutAtWidth (int width) override;
    int spaceBelow() const override;

    void setSpeakButton (std::unique_ptr<HelpSpeakButton> button);
    HelpSpeakButton* getSpeakButton() const { return speakButton.get(); }

    /** The heading's font: the display face at 15 × UI scale × the level's factor, bold. */
    static juce::Font fontForLevel (int level);

    const int level;     // 1 to 6
    const bool hasRule;  // levels 1 and 2

private:
    std::unique_ptr<HelpSpeakButton> speakButton;
};

class ParagraphBlock final : public InlineTextBlock
{
public:
    using InlineTextBlock::InlineTextBlock;
    void paint (juce::Graphics& g) override;
    void layoutAtWidth (int width) override;
    int spaceBelow() const override { return 14; }
};

class BulletItemBlock final : public InlineTextBlock
{
public:
    using InlineTextBlock::InlineTextBlock;
    void paint (juce::Graphics& g) override;
    void layoutAtWidth (int width) override;
    int spaceBelow() const override { return 6; }
};

class NumberedItemBlock final : public InlineTextBlock
{
public:
    NumberedItemBlock (const juce::String& text, int itemNumber) : InlineTextBlock (text), number (itemNumber) {}
    void paint (juce::Graphics& g) override;
    void layoutAtWidth (int width) override;
    int spaceBelow() const override { return 6; }

    const int number;
};

class BlockquoteBlock final : public InlineTextBlock
{
public:
    using InlineTextBlock::InlineTextBlock;
    void paint (juce::Graphics& g) override;
    void layoutAtWidth (int width) override;
    int spaceBelow() const override { return 18; }
};

/** Fenced code: one unwrapped line per source line in the mono face. Lines wider than the
    block scroll sideways (horizontal wheel, Shift and wheel, or the bar under the code);
    only the characters in view are drawn, so a line of any length paints quickly. */
class CodeBlock final : public HelpBlockBase, private juce::ScrollBar::Listener
{
public:
    explicit CodeBlock (const juce::String& code);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void layoutAtWidth (int width) override;
    int spaceBelow() const override { return 18; }
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    static juce::Font codeFont();

    /** How far the code is scrolled sideways, in pixels. */
    double getScrollX() const { return scrollX; }
    void setScrollX (double x);
    bool canScrollSideways() const { return contentWidth > (float) visibleWidth(); }

    const juce::String text;
    const juce::StringArray lines;
    int lineHeight = 0;

private:
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    int visibleWidth() const { return juce::jmax (0, getWidth() - 28); }
    void updateScrollBar();

    float advance = 0.0f;      // the mono face's character width
    float contentWidth = 0.0f; // the longest line's width
    int longestLine = 0;       // in characters
    double scrollX = 0.0;
    juce::ScrollBar scrollBar { false };
};

class HRuleBlock final : public HelpBlockBase
{
public:
    void paint (juce::Graphics& g) override;
    void layoutAtWidth (int width) override { setSize (width, 28); }
    int spaceBelow() const override { return 14; }
};

class SpacerBlock final : public HelpBlockBase
{
public:
    explicit SpacerBlock (int spacerHeight) : height (juce::jmax (0, spacerHeight)) {}
    void layoutAtWidth (int width) override { setSize (width, height); }
    int spaceBelow() const override { return 0; }

    const int height;
};
} // namespace kavrodaw::ui::help
