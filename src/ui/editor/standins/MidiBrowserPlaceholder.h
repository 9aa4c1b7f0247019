#pragma once

#include "ui/editor/standins/PanelPlaceholder.h"

#include <functional>

namespace kavrodaw::ui
{
/** Holds the "MIDI Browser" tab until the MIDI file browser is part of the build. */
class MidiBrowserPlaceholder final : public PanelPlaceholder
{
public:
    MidiBrowserPlaceholder() : PanelPlaceholder ("MIDI Browser") {}

    std::function<void (const juce::File&)> onFileDoubleClicked;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiBrowserPlaceholder)
};
} // namespace kavrodaw::ui
