#pragma once

#include "ui/editor/EditorSlots.h"

#include <functional>
#include <memory>

namespace kavrodaw::ui
{
/** The desktop window that owns the mixer panel while it is detached from the
    main editor. It shows the panel without owning it as content, so taking the
    panel back never deletes it; its close button only calls onClose (nothing
    happens without one). Message thread only.
*/
class MixerWindow final : public juce::DocumentWindow
{
public:
    MixerWindow (const juce::String& title, std::unique_ptr<slots::MixerPanel> panel, std::function<void()> onClose);
    ~MixerWindow() override;

    void closeButtonPressed() override;

    /** Removes the panel from the content and hands it to the caller; the window is then empty. */
    std::unique_ptr<slots::MixerPanel> takeMixerPanel();

    slots::MixerPanel* getMixerPanel() const noexcept { return mixerPanel.get(); }

    std::unique_ptr<slots::MixerPanel> mixerPanel;
    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerWindow)
};
} // namespace kavrodaw::ui
