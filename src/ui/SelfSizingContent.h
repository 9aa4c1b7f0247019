#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kavrodaw::ui
{
/** A window's content for a component that sets its own height whenever it is laid out (the
    framework's audio device selector does). Given to a window that fits itself to its content,
    such a component answers every size the window manager gives the window (maximised, full
    screen, a drag) with its own height, the window asks for that height, the window manager
    gives its size back, and so on for as long as the state lasts, with the window's thread
    doing nothing else. Held here, the component is laid out across the holder's width at the
    height it chose; the holder takes that height only when the component changes it. A height
    given to the holder from outside (the user's drag) is kept through such changes, unless the
    component then needs more: the holder grows to it, and never shrinks below the height given. */
class SelfSizingContent final : public juce::Component
{
public:
    explicit SelfSizingContent (std::unique_ptr<juce::Component> content);
    ~SelfSizingContent() override;

    juce::Component& getHeld() noexcept { return *held; }

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

private:
    std::unique_ptr<juce::Component> held;
    int heightFollowed = 0;
    int heightGiven = 0; // the last height given from outside; none while 0
    bool sizingItself = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelfSizingContent)
};
} // namespace kavrodaw::ui
