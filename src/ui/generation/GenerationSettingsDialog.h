#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** Shows the "AI Sample Generation" dialog (460 x 340 content, centred on the
    parent): the Lyria model ("Lyria 3 Clip (~30s clip)", "Lyria 3 Pro (full
    song)") and the Google AI Studio key, shown as bullets. Save refuses a
    missing model or a blank key with a warning box and keeps the dialog open;
    otherwise it stores both (the key trimmed), calls onSaved and closes. Cancel
    and Escape store nothing and call nothing.

    Returns at once; the dialog deletes itself when closed. The saved settings
    take effect at the next reconnection, which onSaved asks for. Message thread.
    The controls carry component ids for tests: "model", "apiKey", "save", "cancel".
*/
void launchSampleGenerationModelSettingsDialog (juce::Component* parent, std::function<void()> onSaved);
} // namespace kavrodaw::ui
