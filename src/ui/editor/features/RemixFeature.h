#pragma once

#include "ui/editor/features/EditorHost.h"

#include <memory>

namespace kavrodaw::ui
{
class VeriZudozPanel;

/** The remix panel (Veri Zudoz): made on first use, its view mode and "+ Add to Arrangement". */
class RemixFeature final : public EditorFeature
{
public:
    explicit RemixFeature (EditorHost& host);
    ~RemixFeature() override;

    /** The panel leaves the editor and goes (it takes its preview player back from the audio engine). */
    void shutdown() override;

    void toggleVeriZudoz();
    /** The remix panel: made once on first use, kept (with its content) until the editor goes. */
    void ensureRevarevPanelCreated();
    /** Shows the remix panel; an existing file becomes its new source. */
    void openRevarev (const juce::File& source);
    /** Shows the remix panel and loads the file into one of its input lanes (0 to 5). */
    void openRevarevAndLoadInputLane (int lane, const juce::File& file);
    void closeRevarev();
    /** Appends "SC Chords", "SC Bass" and one audio track per separated stem from the remix panel. */
    void addVeriZudozToArrangement();
    ui::VeriZudozPanel* getVeriZudozPanel() noexcept { return veriZudozPanel_.get(); }
    bool isVeriZudozMaximised() const noexcept { return veriZudozMaximised_; }

    /** The docked panel's height (0 until the layout or its grip chose one) and the drag of
        its grip: the editor's layout reads and sets the height, the grip drags it. */
    struct PanelResize
    {
        int height = 0;
        bool dragging = false;
        int startScreenY = 0, startHeight = 0, bottom = 0, arrangementTop = 0;
    };
    PanelResize& getPanelResize() noexcept { return panelResize_; }

private:
    EditorHost& host_;
    // The docked remix panel; it hands its preview player to the audio engine while it exists.
    std::unique_ptr<ui::VeriZudozPanel> veriZudozPanel_;
    bool veriZudozMaximised_ = false;
    PanelResize panelResize_;

    JUCE_DECLARE_NON_COPYABLE (RemixFeature)
};
} // namespace kavrodaw::ui
