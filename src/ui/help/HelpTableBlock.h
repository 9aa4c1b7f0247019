#pragma once

#include "ui/chat/ChatMarkdown.h"
#include "ui/help/HelpBlocks.h"

namespace kavrodaw::ui::help
{
/** A pipe table: header row in bold on a tinted band, rows 2, 4, … striped. Columns take
    their text's width plus padding (60 to 320), share out spare width, and shrink in
    proportion when the table is too wide. Links in cells are styled, not clickable. */
class TableBlock final : public HelpBlockBase
{
public:
    explicit TableBlock (std::vector<std::vector<juce::String>> tableRows);

    void paint (juce::Graphics& g) override;
    void layoutAtWidth (int width) override;
    int spaceBelow() const override { return 18; }

    void computeColumnWidths (int availableWidth);
    void buildCellLayouts();
    void paintBackground (juce::Graphics& g);
    void paintCells (juce::Graphics& g);
    void paintBorders (juce::Graphics& g);

    /** The widths from natural widths (text width + 24 is added and clamped here) at an available width. */
    static std::vector<float> widthsFromNatural (const std::vector<float>& naturalWidths, float available);

    const std::vector<std::vector<juce::String>> rows;
    const int columnCount;
    std::vector<float> columnWidths;
    std::vector<float> rowHeights;
    std::vector<std::vector<juce::TextLayout>> cellLayouts;
    float totalWidth = 0.0f;
};

/** The help components of an article's blocks, in display order, with each one's source index. */
struct BlockComponentMapping
{
    std::vector<std::unique_ptr<HelpBlockBase>> components;
    std::vector<int> blockIndices; // -1 for a spacer put before a heading
};

/** Turns the paragraphs that the shared markdown reads from "#### " to "###### " lines into
    headings of levels 4 to 6, which the help window draws as headings (smaller than level 3). */
void readDeeperHeadings (std::vector<MarkdownBlock>& blocks);

BlockComponentMapping makeBlockComponentsWithMapping (const std::vector<MarkdownBlock>& blocks);
std::vector<std::unique_ptr<HelpBlockBase>> makeBlockComponents (const std::vector<MarkdownBlock>& blocks);
} // namespace kavrodaw::ui::help
