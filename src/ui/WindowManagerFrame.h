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

/** Tells the window manager which window a native window belongs to (its owner, the
    transient-for hint): the window manager then keeps it above its owner, also when the owner
    is clicked, and gives it the keyboard when it appears over the owner that has it. A null
    owner takes the hint away. Set before the window is shown. Message thread only. */
void setOwnerWindow (juce::ComponentPeer& window, juce::ComponentPeer* owner);

/** Brings a shown native window above the others without giving it the keyboard (which the
    window that has it keeps). Message thread only. */
void raiseWithoutTheKeyboard (juce::ComponentPeer& window);

/** The owner the window manager was told of for a native window (its native handle), null
    when none. Message thread only. */
void* getOwnerWindow (juce::ComponentPeer& window);

/** Calls the function with a top-level window's component just before its native window is
    mapped, every time it appears (none: the calls stop). The function must not recreate the
    window. Message thread only. */
void callBeforeEveryWindowAppears (void (*function) (juce::Component& window));

/** True while the window manager holds a top-level window maximised or full screen (the user
    made it so through the window manager, or another program asked it to): its size is the
    state's, and the window manager gives back the earlier one when the state is taken away. A
    window that sizes itself to what it shows asks for no other size meanwhile. Message thread. */
bool isMaximisedOrFullScreen (juce::ComponentPeer& window);
} // namespace kavrodaw::ui::windowplacement
