#pragma once

#include "ui/IconButton.h"
#include "ui/editor/slots/PanelPlaceholder.h"

#include <functional>

namespace kavrodaw
{
class AudioEngine;
namespace model
{
    class Project;
}

namespace ui
{
/** Holds the transport bar slot until the transport bar is part of the build,
    with its commands, auto-scroll switch, callback members and the six panel
    toggle buttons the editor keeps in step (found by their tooltips). Play,
    stop, record and loop act on the engine's transport controller.
*/
class TransportBarPlaceholder final : public PanelPlaceholder,
                                      private juce::Timer
{
public:
    TransportBarPlaceholder (AudioEngine&, model::Project&);
    ~TransportBarPlaceholder() override;

    void toggleLoop();
    void toggleRecord();
    void toggleRecordQuantize();
    void togglePlayStop();
    void stop();

    bool autoScrollEnabled = true;

    std::function<void()> onToggleSampleBrowser;
    std::function<void()> onToggleAIPanel;
    std::function<void()> onToggleGamePanel;
    std::function<void()> onToggleVeriZudoz;
    std::function<void()> onToggleSpatial;
    std::function<void()> onToggleMarkerLane;
    std::function<void()> onToggleMixerDetach;
    std::function<void()> onDownloadTaggingModel;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void updateTransportButtons();
    IconButton& addButton (IconButton& button, const juce::String& tooltip, std::function<void()> action);

    AudioEngine& engine;
    model::Project& project;

    IconButton playButton, stopButton, recordButton, loopButton, quantizeButton, autoScrollButton;
    IconButton samplesButton, chatButton, jamButton, markerButton, veriZudozButton, spatialButton, detachButton;
    juce::String positionText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportBarPlaceholder)
};
} // namespace ui
} // namespace kavrodaw
