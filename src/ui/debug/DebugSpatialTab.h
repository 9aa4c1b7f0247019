#pragma once

#include "spatial/SpatialEventStore.h"
#include "ui/UITickService.h"
#include "ui/WrappedTextBox.h"
#include "ui/debug/DebugFormatting.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw
{
class AudioEngine;
}

namespace kavrodaw::ui
{
/** The "Spatial" tab: switches for companion streaming and its window video, a
    status line refreshed twice a second while showing, and the streaming
    subsystem's debug events as a filtered text log (kinds, search), with clear,
    copy and export. Follows the store for its whole life. Message thread only.
*/
class DebugSpatialTab final : public juce::Component,
                              private UITickListener
{
public:
    static constexpr int statusDivisor = 30;

    DebugSpatialTab (spatial::SpatialEventStore& store, AudioEngine& engine);
    ~DebugSpatialTab() override;

    /** The six-character tag of a kind: "[SRV+]", "[WS+] ", ..., "[???] " beyond 0 to 13. */
    static juce::String eventTag (int type);
    static juce::String formatEvent (const spatial::SpatialEvent& event);

    void onStoreEvent (const spatial::SpatialEvent& event);
    void rebuildFromStore();
    void updateFilter() { rebuildFromStore(); }
    void refreshStatusBar();

    void setSeams (DebugFormatting::Seams newSeams);

    // What the tab shows, for its owner and for checks.
    juce::String getStatusText() const { return status.getText(); }
    juce::String getLogText() const { return log.getText(); }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::TextButton& getEnableButton() noexcept { return enableButton; }
    juce::TextButton& getVideoButton() noexcept { return videoButton; }
    juce::TextButton& getInfoToggle() noexcept { return infoToggle; }
    juce::TextButton& getFramesToggle() noexcept { return framesToggle; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getExportButton() noexcept { return exportButton; }

    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void uiTick (int divisor) override;

    spatial::SpatialEventStore& store;
    AudioEngine& engine;
    int storeCallbackId = -1;
    juce::Label status;
    WrappedTextBox log;
    juce::TextEditor searchField;
    juce::TextButton enableButton { "Enable" }, videoButton { "Video OFF" }, clearButton { "Clear" },
        copyButton { "Copy All" }, exportButton { "Export" };
    juce::TextButton infoToggle { "INFO" }, framesToggle { "FRAMES" };
    bool showInfo = true;
    bool showFrames = false;
    juce::String searchText;
    DebugFormatting::Seams seams = DebugFormatting::Seams::system();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugSpatialTab)
};
} // namespace kavrodaw::ui
