#pragma once

#include "ui/IconButton.h"
#include "ui/editor/slots/PanelPlaceholder.h"

#include <functional>

namespace kavrodaw
{
class AudioEngine;
class AudioFileManager;
namespace model
{
    class ActionExecutor;
    class Project;
}

namespace ui
{
/** Holds the docked audio clip inspector slot until the inspector is part of the
    build, with its constructor, setClip, executor pointer and callbacks. It
    names the clip it shows; its close button and Escape call onClose, which
    destroys it.
*/
class AudioClipInspectorPlaceholder final : public PanelPlaceholder
{
public:
    AudioClipInspectorPlaceholder (model::Project&, AudioEngine&, AudioFileManager&);

    void setClip (const juce::Uuid& trackId, const juce::Uuid& clipId);
    juce::Uuid getClipId() const { return clipId; }

    model::ActionExecutor* actionExecutor = nullptr;
    std::function<void()> onClose;
    std::function<void()> onToggleFullscreen;
    std::function<void()> onClipEdited;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void requestClose();

    model::Project& project;
    juce::Uuid trackId, clipId;
    IconButton closeButton, fullscreenButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClipInspectorPlaceholder)
};
} // namespace ui
} // namespace kavrodaw
