#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** A wrapping strip of tag chips that the user selects and deselects, up to
    maxSelected at once, with an optional "[+]" button that asks the owner to offer
    more tags. Chips are 22 px high, 6 px apart, rows 26 px apart.
*/
class ChipStrip : public juce::Component
{
public:
    /** One chip: a text button whose selection shows only in its colours. */
    class ChipButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        ~ChipButton() override;

        bool selected = false;
    };

    static constexpr int chipHeight = 22;
    static constexpr int chipGap = 6;
    static constexpr int rowStep = 26;
    static constexpr int addButtonWidth = 36;

    /** 7.8 × max(3, characters) + 18, rounded, at least 40. */
    static int chipWidthFor (const juce::String& text);

    ChipStrip();
    ~ChipStrip() override;

    /** Called after every chip click, also when the limit kept the chip unselected. */
    std::function<void()> onSelectionChanged;

    /** Called when the "[+]" button is clicked. */
    std::function<void()> onAddClicked;

    /** Replaces the chips; every chip starts unselected. */
    void setTags (const juce::StringArray& tags);

    /** Selects the chips whose text is listed (exact match), the first maxSelected only. No callback. */
    void setSelectedTags (const juce::StringArray& tags);
    juce::StringArray getSelectedTags() const;

    void setShowAddButton (bool shouldShow);
    void setMaxSelected (int limit) noexcept { maxSelected = limit; }
    int getMaxSelected() const noexcept      { return maxSelected; }

    /** Places the chips (and the "[+]" button) for a width; sets the content height. */
    void layoutChips (int width);

    /** The height the chips need at a width, without moving them. */
    int measuredHeightForWidth (int width);
    int getContentHeight() const noexcept { return contentHeight; }

    int getNumChips() const noexcept                 { return (int) chips.size(); }
    ChipButton* getChip (int index) const            { return juce::isPositiveAndBelow (index, (int) chips.size()) ? chips[(size_t) index].get() : nullptr; }
    juce::TextButton& getAddButton() const noexcept  { return *addButton; }

    /** Clicks a chip as the user would. */
    void clickChip (int index);

    void resized() override;

private:
    void rebuildButtons();
    void updateChipColours();
    void chipClicked (ChipButton& chip);
    int flow (int width, bool place);

    juce::StringArray tags;
    std::vector<std::unique_ptr<ChipButton>> chips;
    std::unique_ptr<juce::TextButton> addButton;
    int maxSelected = 8;
    bool showAddButton = false;
    int contentHeight = chipHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChipStrip)
};
} // namespace kavrodaw::ui
