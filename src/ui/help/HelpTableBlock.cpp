#include "ui/help/HelpTableBlock.h"

#include "ui/Theme.h"

namespace kavrodaw::ui::help
{
namespace
{
int countColumns (const std::vector<std::vector<juce::String>>& rows)
{
    size_t columns = 0;
    for (const auto& row : rows)
        columns = std::max (columns, row.size());
    return (int) columns;
}

juce::Font tableFont (bool header)
{
    const auto& theme = getTheme();
    const auto font = theme.typography.body.withHeight (14.0f * theme.uiScale);
    return header ? font.boldened() : font;
}
} // namespace

TableBlock::TableBlock (std::vector<std::vector<juce::String>> tableRows)
    : rows (std::move (tableRows)), columnCount (countColumns (rows))
{
}

std::vector<float> TableBlock::widthsFromNatural (const std::vector<float>& naturalWidths, float available)
{
    std::vector<float> widths;
    float sum = 0.0f;
    for (const auto natural : naturalWidths)
    {
        widths.push_back (juce::jlimit (60.0f, 320.0f, natural + 24.0f));
        sum += widths.back();
    }
    if (widths.empty())
        return widths;
    if (available >= sum)
    {
        const float extra = (available - sum) / (float) widths.size();
        for (auto& w : widths)
            w += extra;
        return widths;
    }
    float total = 0.0f;
    for (auto& w : widths)
    {
        w = std::max (w * available / sum, 72.0f);
        total += w;
    }
    if (total > 0.0f)
        for (auto& w : widths)
            w *= available / total;
    return widths;
}

void TableBlock::computeColumnWidths (int availableWidth)
{
    const auto headerFont = tableFont (true), bodyFont = tableFont (false);
    std::vector<float> natural ((size_t) columnCount, 0.0f);
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j)
            natural[j] = std::max (natural[j], (i == 0 ? headerFont : bodyFont).getStringWidthFloat (rows[i][j]));
    columnWidths = widthsFromNatural (natural, (float) availableWidth);
    totalWidth = 0.0f;
    for (const auto w : columnWidths)
        totalWidth += w;
}

void TableBlock::buildCellLayouts()
{
    const auto& theme = getTheme();
    const auto headerFont = tableFont (true), bodyFont = tableFont (false);
    cellLayouts.assign (rows.size(), {});
    rowHeights.assign (rows.size(), 0.0f);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const bool header = i == 0;
        float height = bodyFont.getHeight();
        cellLayouts[i].resize ((size_t) columnCount);
        for (size_t j = 0; j < (size_t) columnCount; ++j)
        {
            const auto cell = j < rows[i].size() ? rows[i][j] : juce::String();
            auto styled = buildInlineString (cell, header ? headerFont : bodyFont, header ? theme.textPrimary : theme.textSecondary,
                                             theme.accent, theme.accent, nullptr);
            layoutWrapped (cellLayouts[i][j], std::move (styled), std::max (columnWidths[j] - 24.0f, 20.0f), nullptr);
            height = std::max (height, cellLayouts[i][j].getHeight());
        }
        rowHeights[i] = height + 16.0f;
    }
}

void TableBlock::layoutAtWidth (int width)
{
    if (rows.empty() || columnCount == 0)
    {
        setSize (width, 0);
        return;
    }
    computeColumnWidths (width);
    buildCellLayouts();
    float height = 0.0f;
    for (const auto h : rowHeights)
        height += h;
    setSize (width, (int) std::ceil (height));
}

void TableBlock::paint (juce::Graphics& g)
{
    if (rows.empty() || columnCount == 0 || rowHeights.size() != rows.size())
        return;
    paintBackground (g);
    paintCells (g);
    paintBorders (g);
}

void TableBlock::paintBackground (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto radius = (float) theme.radiusSm;
    const float width = (float) getWidth();
    g.setColour (theme.controlBackground.withAlpha (0.30f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), radius);

    juce::Path header;
    header.addRoundedRectangle (0.0f, 0.0f, width, rowHeights[0], radius, radius, true, true, false, false);
    g.setColour (theme.controlBackground.withAlpha (0.85f));
    g.fillPath (header);

    float y = 0.0f;
    g.setColour (theme.controlBackground.withAlpha (0.18f));
    for (size_t i = 0; i < rowHeights.size(); ++i)
    {
        if (i >= 2 && i % 2 == 0)
            g.fillRect (juce::Rectangle<float> (0.0f, y, width, rowHeights[i]));
        y += rowHeights[i];
    }
}

void TableBlock::paintCells (juce::Graphics& g)
{
    float y = 0.0f;
    for (size_t i = 0; i < cellLayouts.size(); ++i)
    {
        float x = 0.0f;
        for (size_t j = 0; j < cellLayouts[i].size(); ++j)
        {
            cellLayouts[i][j].draw (g, { x + 12.0f, y + 8.0f, columnWidths[j] - 24.0f, rowHeights[i] - 16.0f });
            x += columnWidths[j];
        }
        y += rowHeights[i];
    }
}

void TableBlock::paintBorders (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.setColour (theme.border);
    if (rows.size() > 1)
        g.fillRect (juce::Rectangle<float> (0.0f, rowHeights[0] - 0.5f, (float) getWidth(), 1.0f));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, getWidth() - 1.0f), juce::jmax (0.0f, getHeight() - 1.0f),
                            (float) theme.radiusSm, 1.0f);
}

//==============================================================================
void readDeeperHeadings (std::vector<MarkdownBlock>& blocks)
{
    for (auto& block : blocks)
    {
        if (block.type != MarkdownBlock::paragraph)
            continue;
        int hashes = 0;
        while (hashes < block.text.length() && block.text[hashes] == '#')
            ++hashes;
        if (hashes < 4 || hashes > 6 || block.text[hashes] != ' ')
            continue;
        block.type = MarkdownBlock::heading;
        block.level = hashes;
        block.text = block.text.substring (hashes + 1).trim();
    }
}

BlockComponentMapping makeBlockComponentsWithMapping (const std::vector<MarkdownBlock>& blocks)
{
    BlockComponentMapping result;
    int counter = 0;
    bool previousNumbered = false;
    auto add = [&result] (std::unique_ptr<HelpBlockBase> component, int index)
    {
        result.components.push_back (std::move (component));
        result.blockIndices.push_back (index);
    };

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& block = blocks[i];
        const int index = (int) i;
        const bool numbered = block.type == MarkdownBlock::numbered;
        switch (block.type)
        {
            case MarkdownBlock::paragraph: add (std::make_unique<ParagraphBlock> (block.text), index); break;
            case MarkdownBlock::heading:
                if (! result.components.empty())
                    add (std::make_unique<SpacerBlock> (block.level == 1 ? 8 : block.level == 2 ? 40 : 28), -1);
                add (std::make_unique<HeadingBlock> (block.text, block.level), index);
                break;
            case MarkdownBlock::code: add (std::make_unique<CodeBlock> (block.text), index); break;
            case MarkdownBlock::bullet: add (std::make_unique<BulletItemBlock> (block.text), index); break;
            case MarkdownBlock::numbered:
                counter = previousNumbered ? counter + 1 : 1;
                add (std::make_unique<NumberedItemBlock> (block.text, counter), index);
                break;
            case MarkdownBlock::quote: add (std::make_unique<BlockquoteBlock> (block.text), index); break;
            case MarkdownBlock::rule: add (std::make_unique<HRuleBlock>(), index); break;
            case MarkdownBlock::table: add (std::make_unique<TableBlock> (block.rows), index); break;
            default: break; // blank lines and unknown kinds make nothing
        }
        previousNumbered = numbered;
    }
    return result;
}

std::vector<std::unique_ptr<HelpBlockBase>> makeBlockComponents (const std::vector<MarkdownBlock>& blocks)
{
    return std::move (makeBlockComponentsWithMapping (blocks).components);
}
} // namespace kavrodaw::ui::help
