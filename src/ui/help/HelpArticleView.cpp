#include "ui/help/HelpArticleView.h"

#include "HelpAssets.h"
#include "app/Logger.h"
#include "ui/Theme.h"
#include "ui/help/HelpBlocks.h"
#include "ui/help/HelpHeroHeader.h"
#include "ui/help/HelpReadAloud.h"
#include "ui/help/HelpTableBlock.h"

namespace kavrodaw::ui
{
HelpArticleCanvas::HelpArticleCanvas()
{
    setOpaque (true);
}

void HelpArticleCanvas::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().windowBackground);
}

void HelpArticleCanvas::setBlocks (std::vector<std::unique_ptr<help::HelpBlockBase>>&& newBlocks)
{
    for (auto& block : blocks)
        if (block != nullptr)
            removeChildComponent (block.get());
    while (! blocks.empty())
        blocks.pop_back(); // last first
    blocks = std::move (newBlocks);
    for (auto& block : blocks)
        if (block != nullptr)
            addAndMakeVisible (*block);
    layoutAtWidth (getWidth());
}

juce::Range<int> HelpArticleCanvas::columnAt (int width)
{
    const int column = juce::jmax (0, juce::jmin (width, 808) - 48); // none in a view narrower than its margins
    return juce::Range<int>::withStartAndLength ((width - column) / 2, column);
}

void HelpArticleCanvas::layoutAtWidth (int width)
{
    layoutBlocks (width, true);
}

void HelpArticleCanvas::layoutBlocks (int width, bool everyBlock)
{
    laidOutWidth = width;
    const auto column = columnAt (width);
    int y = 0;
    for (auto& block : blocks)
    {
        if (block == nullptr)
            continue;
        if (auto* hero = dynamic_cast<help::HeroHeaderBlock*> (block.get()))
        {
            hero->setFullViewportWidth (width);
            hero->layoutAtWidth (width);
            hero->setTopLeftPosition (0, y);
            y += hero->getHeight() + hero->spaceBelow();
            continue;
        }
        // Text layouts are made again only when the column's width changed.
        if (everyBlock || block->getWidth() != column.getLength())
            block->layoutAtWidth (column.getLength());
        const int top = y == 0 ? 36 : y;
        block->setTopLeftPosition (column.getStart(), top);
        y = top + block->getHeight() + block->spaceBelow();
    }
    setSize (width, juce::jmax (y, 36) + 64);
}

void HelpArticleCanvas::layoutIfWidthChanged (int width)
{
    if (width != laidOutWidth)
        layoutBlocks (width, false);
}

//==============================================================================
HelpArticleView::HelpArticleView()
{
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (10);
    viewport.setViewedComponent (&canvas, false);
    addAndMakeVisible (viewport);
}

HelpArticleView::~HelpArticleView()
{
    viewport.setViewedComponent (nullptr, false);
}

void HelpArticleView::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().windowBackground);
}

void HelpArticleView::resized()
{
    viewport.setBounds (getLocalBounds());
    // Blocks lay out again only when the column's width really changed.
    canvas.layoutIfWidthChanged (viewport.getMaximumVisibleWidth());
}

void HelpArticleView::loadArticle (const HelpArticle& article)
{
    int size = 0;
    const auto* data = article.markdownResource != nullptr ? HelpAssets::getNamedResource (article.markdownResource, size) : nullptr;
    if (data == nullptr || size <= 0)
    {
        Logger::warning ("HelpArticleView: resource not found: " + juce::String (article.markdownResource));
        canvas.setBlocks ({});
        canvas.layoutAtWidth (viewport.getMaximumVisibleWidth());
        viewport.setViewPosition (0, 0);
        return;
    }

    auto parsed = parseMarkdownBlocks (juce::String::fromUTF8 (data, size));
    help::readDeeperHeadings (parsed);
    // The hero shows the title: a leading level-1 heading goes, with the rules and blank lines under it.
    if (! parsed.empty() && parsed.front().type == MarkdownBlock::heading && parsed.front().level == 1)
    {
        parsed.erase (parsed.begin());
        size_t keep = 0;
        while (keep < parsed.size() && (parsed[keep].type == MarkdownBlock::rule || parsed[keep].type == MarkdownBlock::blank))
            ++keep;
        parsed.erase (parsed.begin(), parsed.begin() + (long) keep);
    }

    auto mapping = help::makeBlockComponentsWithMapping (parsed);
    const auto blocks = std::make_shared<const std::vector<MarkdownBlock>> (std::move (parsed));

    if (speaker != nullptr)
    {
        for (size_t i = 0; i < mapping.components.size(); ++i)
        {
            const int index = mapping.blockIndices[i];
            auto* heading = dynamic_cast<help::HeadingBlock*> (mapping.components[i].get());
            if (heading == nullptr || index < 0 || (*blocks)[(size_t) index].level > 2)
                continue;
            heading->setSpeakButton (std::make_unique<help::HelpSpeakButton> (
                speaker, [blocks, index] { return help::extractSectionText (*blocks, (size_t) index); }));
        }
    }

    auto hero = std::make_unique<help::HeroHeaderBlock> (article.section.toUpperCase(), article.title, article.summary,
                                                         getTheme().accent, article.heroImageResource);
    if (speaker != nullptr)
    {
        hero->setSpeakButton (std::make_unique<help::HelpSpeakButton> (
            speaker,
            [blocks, title = article.title, summary = article.summary]
            {
                auto text = title;
                if (summary.isNotEmpty())
                    text << ". " << summary;
                return text + ". " + help::extractAllText (*blocks);
            }));
    }
    mapping.components.insert (mapping.components.begin(), std::move (hero));
    canvas.setBlocks (std::move (mapping.components));
    // setBlocks laid out at the canvas's width; the blocks lay out again only if the
    // visible width differs (a scroll bar came or went).
    canvas.layoutIfWidthChanged (viewport.getMaximumVisibleWidth());
    viewport.setViewPosition (0, 0);
}

void HelpArticleView::dropSpeaker()
{
    speaker = nullptr;
    for (auto& block : canvas.getBlocks())
    {
        if (auto* heading = dynamic_cast<help::HeadingBlock*> (block.get()))
            heading->setSpeakButton (nullptr);
        else if (auto* hero = dynamic_cast<help::HeroHeaderBlock*> (block.get()))
            hero->setSpeakButton (nullptr);
    }
}
} // namespace kavrodaw::ui
