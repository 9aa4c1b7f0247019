#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** A titled header line ("[-] " or "[+] " before the title) that shows or hides
    one content component below it. The owner keeps the content alive, stacks the
    sections by their preferred heights and relays out from onToggle.
*/
class CollapsibleSection : public juce::Component
{
public:
    static constexpr int headerHeight = 24;

    CollapsibleSection (const juce::String& title, bool expanded);
    ~CollapsibleSection() override;

    /** Called after the expanded state changed. */
    std::function<void()> onToggle;

    /** Replaces the content (the previous one is removed, not deleted); null for none. */
    void setContentComponent (juce::Component* content);

    void setExpanded (bool shouldBeExpanded);
    bool isExpanded() const noexcept { return expanded; }

    /** The header height, plus the content's height while expanded. */
    int getPreferredHeight() const;

    /** The header text: "[-] title" or "[+] title". */
    juce::String getHeaderText() const;

    //==============================================================================
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String title;
    bool expanded;
    juce::Component* content = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollapsibleSection)
};
} // namespace kavrodaw::ui
