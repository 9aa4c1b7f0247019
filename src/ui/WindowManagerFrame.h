#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kavrodaw::ui::windowplacement
{
/** The frame the window manager will put around a native window that is made but not shown
    yet (its title bar and borders), asked of the window manager itself; nothing when no window
    manager that answers such a question runs, or it did not answer within timeoutMs. Message
    thread only. */
std::optional<juce::BorderSize<int>> askWindowManagerForFrame (juce::ComponentPeer& peer, int timeoutMs);
} // namespace kavrodaw::ui::windowplacement
