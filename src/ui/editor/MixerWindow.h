#pragma once

#include "ui/editor/EditorSlots.h"

#include <functional>
#include <memory>

namespace kavrodaw::ui
{
/** The desktop window that owns the mixer panel while it is detached from the
    main editor. It shows the panel without owning it as content, so taking the
    panel back never deletes it; its close button only calls onClose (nothing
    happens without one). It is a drag-and-drop container of its own, so strips
    and plug-in slots drag in the detached mixer as they do in the editor. Keys
    that the panel leaves unused go to onKey (the main window's commands: the
    transport, undo, the mixer's own keys), so the mixer on a screen of its own
    answers the keys it answers in the main window.
    Message thread only.
*/
class MixerWindow final : public juce::DocumentWindow,
                          public juce::DragAndDropContainer
{
public:
    MixerWindow (const juce::String& title, std::unique_ptr<slots::MixerPanel> panel, std::function<void()> onClose);
    ~MixerWindow() override;

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** Removes the panel from the content and hands it to the caller; the window is then empty. */
    std::unique_ptr<slots::MixerPanel> takeMixerPanel();

    slots::MixerPanel* getMixerPanel() const noexcept { return mixerPanel.get(); }

    std::unique_ptr<slots::MixerPanel> mixerPanel;
    std::function<void()> onClose;
    /** Takes the keys nothing in the window used; true when it used one. */
    std::function<bool (const juce::KeyPress&)> onKey;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerWindow)
};
} // namespace kavrodaw::ui
