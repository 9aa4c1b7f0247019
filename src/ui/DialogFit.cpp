#include "ui/DialogFit.h"

#include "ui/Theme.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace kavrodaw::ui
{
void fitTogglesToTheirText (juce::AlertWindow& window)
{
    bool widened = false;
    for (auto* child : window.getChildren())
    {
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
        {
            if (const int needed = widthToShowToggleText (*toggle); needed > toggle->getWidth())
            {
                toggle->setSize (needed, toggle->getHeight());
                widened = true;
            }
        }
    }

    // The box takes its width from its parts' sizes whenever it lays itself out.
    if (widened)
        window.sendLookAndFeelChange();
}

void growFieldRowsWithTheScale (juce::AlertWindow& window)
{
    const float scale = getTheme().uiScale;

    // The box makes its fields 22 px high with 18 px above each for its name, 10 px apart.
    constexpr int fixedRow = 22, fixedName = 18, fixedGap = 10;
    const int row = Theme::scaleMetric (fixedRow, scale), name = Theme::scaleMetric (fixedName, scale);

    std::set<juce::Component*> custom;
    for (int i = 0; i < window.getNumCustomComponents(); ++i)
        custom.insert (window.getCustomComponent (i));

    std::vector<juce::Component*> content, buttons;
    for (auto* child : window.getChildren())
    {
        // The box's own label only carries its message for screen readers, over the whole box.
        if (! child->isVisible() || (custom.count (child) == 0 && dynamic_cast<juce::Label*> (child) != nullptr))
            continue;
        if (custom.count (child) == 0 && dynamic_cast<juce::TextButton*> (child) != nullptr)
            buttons.push_back (child);
        else
            content.push_back (child);
    }
    std::stable_sort (content.begin(), content.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });

    const auto isFixedRow = [&custom] (juce::Component* c)
    {
        if (custom.count (c) != 0 || c->getHeight() != fixedRow)
            return false;
        if (auto* editor = dynamic_cast<juce::TextEditor*> (c))
            return ! editor->isReadOnly(); // read-only ones are the box's text blocks
        return dynamic_cast<juce::ComboBox*> (c) != nullptr;
    };

    int shift = 0, previousBottom = -1;
    for (auto* c : scale > 1.0f ? content : std::vector<juce::Component*>())
    {
        const int originalY = c->getY(), originalBottom = c->getBottom();
        if (isFixedRow (c))
        {
            // A named field has its name drawn in the room above it (the first is taken as named).
            if (previousBottom < 0 || originalY - previousBottom >= fixedGap + fixedName)
                shift += name - fixedName;
            c->setBounds (c->getX(), originalY + shift, c->getWidth(), row);
            shift += row - fixedRow;
        }
        else
        {
            c->setTopLeftPosition (c->getX(), originalY + shift);
        }
        previousBottom = originalBottom;
    }

    // The box puts its buttons at a fixed share of its height, where they can cover the
    // bottom of a tall part above them: they keep a gap below the lowest part.
    int contentBottom = 0, buttonsTop = std::numeric_limits<int>::max();
    for (auto* c : content)
        contentBottom = std::max (contentBottom, c->getBottom());
    for (auto* b : buttons)
        buttonsTop = std::min (buttonsTop, b->getY() + shift);
    if (! buttons.empty())
        shift += std::max (0, contentBottom + Theme::scaleMetric (8, scale) - buttonsTop);

    if (shift == 0)
        return;
    for (auto* b : buttons)
        b->setTopLeftPosition (b->getX(), b->getY() + shift);
    window.setBounds (window.getBounds().withSizeKeepingCentre (window.getWidth(), window.getHeight() + shift));
}
} // namespace kavrodaw::ui
