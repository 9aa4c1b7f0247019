#pragma once

#include "ui/IconButton.h"
#include "ui/editor/slots/PanelPlaceholder.h"

#include <functional>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
namespace model
{
    class ActionExecutor;
    class Project;
    class TempoMap;
}

namespace ui
{
/** Holds the docked piano roll slot until the piano roll is part of the build,
    with both of its constructors, the executor pointer and the close,
    fullscreen and edited callbacks. It shows the active clip's notes read-only
    over a keyboard column; its close button and Escape call onClose, which
    destroys it.
*/
class PianoRollPlaceholder final : public PanelPlaceholder
{
public:
    /** One clip of a multi-clip piano roll; the active one is edited. */
    struct ClipRef
    {
        juce::Uuid trackId;
        juce::Uuid clipId;
        juce::Colour colour;
        bool active = false;
    };

    PianoRollPlaceholder (model::Project&, const juce::Uuid& trackId, const juce::Uuid& clipId, model::TempoMap&, AudioEngine&);
    PianoRollPlaceholder (model::Project&, const std::vector<ClipRef>& clips, model::TempoMap&, AudioEngine&);

    model::ActionExecutor* actionExecutor = nullptr;
    std::function<void()> onClose;
    std::function<void()> onToggleFullscreen;
    std::function<void()> onClipEdited;

    const std::vector<ClipRef>& getClipRefs() const noexcept { return clips; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void requestClose();

    model::Project& project;
    std::vector<ClipRef> clips;
    IconButton closeButton, fullscreenButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollPlaceholder)
};
} // namespace ui
} // namespace kavrodaw
