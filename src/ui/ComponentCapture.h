#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** What a capture produced: the result, the final image and the PNG bytes written. */
struct CaptureResult
{
    juce::Result result = juce::Result::fail ("uninitialised");
    juce::Image image;
    int width = 0;
    int height = 0;
    juce::MemoryBlock pngData;
};

/** How a caller asked for the pixels; the capture itself does not depend on it. */
enum class CaptureStrategy : int
{
    backbuffer = 0,
    screen = 1
};

/** Captures a component's pixels into a PNG file.

    With useNativeCapture the window server's image is tried first; without one
    (as here) a warning is logged and the component's own snapshot (children
    included, scale 1) is used. The image is scaled down, never up, to fit
    maxWidth and maxHeight (0 or less: no limit on that axis). The file is written
    through a temporary file beside it and renamed into place, so an existing file
    survives a failed write. Message thread only.
*/
CaptureResult captureToPngEx (juce::Component* component, const juce::File& file, bool useNativeCapture,
                              int maxWidth, int maxHeight, CaptureStrategy strategy);

/** captureToPngEx without size limits. */
juce::Result captureToPng (juce::Component* component, const juce::File& file, bool useNativeCapture);

/** The component's pixels as the display shows them, windows the component holds
    (drawn by others) included, in the display's pixels. A null image when the component
    is not showing or the display gives none. Message thread only.
*/
juce::Image captureComponentOnScreen (juce::Component* component);

/** "KavroDAW/screenshots" in the user application-data folder, created when missing. */
juce::File makeScreenshotsDir();

/** prefix-YYYYMMDD-HHMMSS-mmm.png in local time, the prefix sanitised. */
juce::String makeTimestampedFilename (const juce::String& prefix);

/** Every character other than an ASCII letter, digit or "-" becomes "_"; empty becomes "screenshot". */
juce::String sanitiseFilenamePart (const juce::String& text);
} // namespace kavrodaw::ui
