#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** A call-out listing every available tag as a chip; tags already present show in
    the accent colour and are disabled. A click on another chip reports its tag;
    the popup stays open until the call-out is dismissed.
*/
class ChipPickerPopup : public juce::Component
{
public:
    static constexpr int popupWidth = 340;
    static constexpr int maxHeight = 320;

    ChipPickerPopup (const juce::StringArray& allTags, const juce::StringArray& presentTags,
                     std::function<void (const juce::String&)> onPick);
    ~ChipPickerPopup() override;

    /** Opens a picker in a call-out box pointing at the anchor; the box owns and deletes it. */
    static void show (juce::Component& anchor, const juce::StringArray& allTags,
                      const juce::StringArray& presentTags, std::function<void (const juce::String&)> onPick);

    /** The popup height for a list of tags: 38 plus 26 per row break, at most 320. */
    static int heightFor (const juce::StringArray& allTags);

    int getNumButtons() const noexcept { return (int) buttons.size(); }
    juce::TextButton* getButton (int index) const
    {
        return juce::isPositiveAndBelow (index, (int) buttons.size()) ? buttons[(size_t) index].get() : nullptr;
    }

    void resized() override;

private:
    std::function<void (const juce::String&)> onPick;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChipPickerPopup)
};
} // namespace kavrodaw::ui
