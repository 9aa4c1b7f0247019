#pragma once

#include "app/FeatureFlags.h"

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The "Flags" tab: one switch per registered feature flag with its state and
    whether it is overridden, and "Reset All". A live view: every change of a flag,
    from here or elsewhere, rebuilds the rows. A change made by one of the tab's own
    switches rebuilds them once its click has returned (posted), so no click handler
    runs on a switch that the rebuild destroyed. Message thread only.
*/
class DebugFlagsTab final : public juce::Component,
                            private FeatureFlags::Listener
{
public:
    struct FlagRow
    {
        juce::String key;
        std::unique_ptr<juce::ToggleButton> toggle;
        std::unique_ptr<juce::Label> status;
    };

    DebugFlagsTab();
    ~DebugFlagsTab() override;

    void rebuild();

    /** "experimental", "stable", "internal", "unknown". */
    static juce::String categoryName (int category);

    // What the tab shows, for its owner and for checks.
    const std::vector<FlagRow>& getRows() const noexcept { return rows; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    int getRebuildCount() const noexcept { return rebuildCount; }

    void resized() override;

private:
    void featureFlagChanged (const juce::String& key) override;

    std::vector<FlagRow> rows;
    juce::TextButton resetButton { "Reset All" };
    juce::Label title;
    bool insideOwnClick = false;
    bool rebuildPosted = false;
    int rebuildCount = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugFlagsTab)
};
} // namespace kavrodaw::ui
