#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kavrodaw::spatial
{
/** The native window number of a peer's window: its X11 window id; 0 when the peer
    is null or has no native window. */
juce::uint64 getNativeWindowId (juce::ComponentPeer* peer);

/** The size of the window with that number as its peer reports it, in logical pixels.
    True when it was found and both sides are at least 1; width and height receive
    the size whenever the window was found. Message thread. */
bool getNativeWindowSize (juce::uint64 windowId, int& width, int& height);

/** Paints the window's current content into target, which must be valid and have the
    window's size; the pixels come out opaque (alpha 255). On the message thread the
    window paints at once; from any other thread the paint is posted there and waited
    for at most 100 ms, holding no lock; a paint that has not begun by then is called
    off and the result is false. False for a window that is gone or of another size. */
bool captureWindowToImage (juce::uint64 windowId, juce::Image& target);

/** One visible top-level window of the application with its native window number. */
struct NativeTopLevelWindow
{
    juce::TopLevelWindow* window = nullptr;
    juce::uint64 nativeWindowId = 0;
};

/** The visible top-level windows that have a native window, in the toolkit's order. Message thread. */
std::vector<NativeTopLevelWindow> getNativeTopLevelWindows();

/** The visible peer whose native window number is windowId, or null. Message thread. */
juce::ComponentPeer* findPeerByNativeWindowId (juce::uint64 windowId);
} // namespace kavrodaw::spatial
