#pragma once

#include "ui/help/HelpArticles.h"
#include "ui/help/HelpInline.h"
#include "ui/help/HelpSpeaker.h"

#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** The scrolled content of the article view: the hero header across the full width,
    then the body blocks in a column of at most 760 pixels, centred. */
class HelpArticleCanvas final : public juce::Component
{
public:
    HelpArticleCanvas();

    void paint (juce::Graphics& g) override;

    /** Takes the blocks over (the previous ones are destroyed) and lays them out at the current width. */
    void setBlocks (std::vector<std::unique_ptr<help::HelpBlockBase>>&& newBlocks);

    /** Positions every block and sets the canvas size. */
    void layoutAtWidth (int width);

    /** For a resize: places the blocks again when the width differs from the last layout's,
        laying out only those whose column width changed. */
    void layoutIfWidthChanged (int width);

    const std::vector<std::unique_ptr<help::HelpBlockBase>>& getBlocks() const { return blocks; }

    /** The body column at a canvas width: its left edge and width. */
    static juce::Range<int> columnAt (int width);

private:
    void layoutBlocks (int width, bool everyBlock);

    std::vector<std::unique_ptr<help::HelpBlockBase>> blocks;
    int laidOutWidth = -1;
};

/** One article at a time: its markdown from the embedded resources, parsed and laid out
    as blocks under a hero header, on a canvas that scrolls vertically. With a speaker,
    the hero reads the whole article and every level 1 or 2 heading its section. */
class HelpArticleView final : public juce::Component
{
public:
    HelpArticleView();
    ~HelpArticleView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Replaces what is shown by the article, scrolled to the top. */
    void loadArticle (const HelpArticle& article);

    juce::Viewport& getViewport() { return viewport; }
    HelpArticleCanvas& getCanvas() { return canvas; }

    /** Handed to every speak button; null means no speak buttons. Not owned. */
    help::Speaker* speaker = nullptr;

    /** Takes the speak buttons off the article shown and forgets the speaker, for a
        speaker about to go; the article stays where it is scrolled. */
    void dropSpeaker();

private:
    juce::Viewport viewport;
    HelpArticleCanvas canvas;
};
} // namespace kavrodaw::ui
