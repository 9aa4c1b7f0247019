#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kavrodaw::ui
{
/** The program's tooltip window, kept only while the pointer is over one of its windows.

    A tooltip window looks where the pointer is several times a second for as long as it
    exists, each look a round trip to the display server. This one is made when the pointer
    enters or moves over any component and let go once the pointer has left every window,
    so that a program left alone with the pointer elsewhere neither looks nor wakes.

    It hears the pointer as a global mouse listener of the desktop. Message thread only.
*/
class HoverTooltips final : public juce::MouseListener,
                            private juce::AsyncUpdater
{
public:
    /** pointerOverProgram says whether the pointer is over a component of the program
        (by default: the main mouse source has a component under it). */
    HoverTooltips (juce::Component& parent, int delayMs, std::function<bool()> pointerOverProgram = {});
    ~HoverTooltips() override;

    /** The tooltip window while the pointer is over a window of the program, else null. */
    [[nodiscard]] juce::TooltipWindow* getWindow() const noexcept { return window.get(); }

    /** Every component's pointer events, as the desktop hands them to its global listeners. */
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void handleAsyncUpdate() override;
    void makeWindow();

    juce::Component& parent;
    const int delayMs;
    std::function<bool()> pointerOverProgram;
    std::unique_ptr<juce::TooltipWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverTooltips)
};
} // namespace kavrodaw::ui
