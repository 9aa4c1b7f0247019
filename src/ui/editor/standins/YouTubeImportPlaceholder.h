#pragma once

#include "ui/editor/standins/PanelPlaceholder.h"

#include <functional>

namespace kavrodaw::ui
{
/** Holds the "YouTube" tab until the video import panel is part of the build. */
class YouTubeImportPlaceholder final : public PanelPlaceholder
{
public:
    YouTubeImportPlaceholder() : PanelPlaceholder ("YouTube import") {}

    std::function<void (const juce::String&, const juce::String&, const juce::File&)> onImportToTimeline;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YouTubeImportPlaceholder)
};
} // namespace kavrodaw::ui
