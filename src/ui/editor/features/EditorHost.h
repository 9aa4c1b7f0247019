#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>

namespace kavrodaw
{
class Session;
}

namespace kavrodaw::services
{
class AssistantServices;
}

namespace kavrodaw::mcp
{
class MCPToolRegistry;
class MCPUIActionListener;
}

namespace kavrodaw::ui
{
class ArrangementView;
class EditorDialogs;
class EditorFeatures;

/** What a feature of the main editor may ask of the editor: the session and the
    assistant it shows, a place for its panels (a child of the editor, a floating
    slot, a view mode), the editor's dialogs and toast, the other features, and a
    new layout once it changed what is shown. The main editor is the one host.

    Message thread only.
*/
class EditorHost
{
public:
    virtual ~EditorHost() = default;

    enum class ViewMode
    {
        Arrangement = 0,
        Mixer = 1,
        PianoRoll = 2,
        AudioInspector = 3,
        StemSeparation = 4,
        VeriZudoz = 5
    };

    /** The panels that float over the editor: the chat and game panels share the
        right-hand column; the two generation panels rise from below.
    */
    enum class FloatingPanel
    {
        chat,
        game,
        generate,
        sampleGen
    };

    /** What the editor needs of a floating panel once its feature makes it: the
        component (already a child of the editor), its shown flag and its showPanel.
        The panel's owner sets it; an empty slot means the panel does not exist.
    */
    struct FloatingPanelSlot
    {
        juce::Component* component = nullptr;
        std::function<bool()> isShown;
        std::function<void (bool)> showPanel;

        bool exists() const { return component != nullptr && isShown != nullptr && showPanel != nullptr; }
    };

    /** The editor: the parent of the features' panels and overlays. */
    virtual juce::Component& getEditorComponent() noexcept = 0;
    virtual Session& getSession() noexcept = 0;
    /** The assistant the editor shows, from construction until the editor's teardown lets it go. */
    virtual services::AssistantServices& getAssistant() noexcept = 0;
    /** The other features, in the order they were made. */
    virtual EditorFeatures& getFeatures() noexcept = 0;
    virtual EditorDialogs& getDialogs() noexcept = 0;

    /** Puts a floating panel into its slot (an empty slot removes it), then lays out. */
    virtual void setFloatingPanel (FloatingPanel which, FloatingPanelSlot slot) = 0;
    /** Shows or hides a floating panel (sliding or rising), then lays out. */
    virtual void showFloatingPanel (FloatingPanel which, bool visible) = 0;
    virtual void toggleFloatingPanel (FloatingPanel which) = 0;
    virtual bool isFloatingPanelShown (FloatingPanel which) const = 0;
    virtual void setViewMode (ViewMode mode) = 0;
    virtual ViewMode getViewMode() const noexcept = 0;
    /** Lays the editor out again and brings the transport bar's panel buttons in line. */
    virtual void relayout() = 0;
    virtual void showStatusToast (const juce::String& text, std::function<void()> onDetails, int durationMs) = 0;
    /** After a change of the project's tracks the engine plays what the project holds. */
    virtual void rebuildEngineAfterProjectChange() = 0;
    /** The arrangement, from the editor's construction until its teardown. */
    virtual ArrangementView* getArrangementView() noexcept = 0;

    // The editor's own layout, buttons, selection and title, as the features' panels and
    // commands need them.
    /** The transport bar's height at the editor's width (two rows where one cannot show everything). */
    virtual int transportBarHeight() const = 0;
    /** Brings the transport bar's panel buttons in line, without a new layout. */
    virtual void syncPanelToggleButtons() = 0;
    /** The ids of the tracks selected in the track list (an import lands on the first of them). */
    virtual std::set<juce::Uuid>& getSelectedTrackIds() noexcept = 0;
    /** Hides a shown chat or game panel at once, without its slide (another panel takes the right-hand side). */
    virtual void hideSidePanelAtOnce (FloatingPanel which) = 0;
    /** The MCP server's way into the whole editor (its panel toggles, window, component
        tree, keys and screenshots), registered with the server's tool registry while it lives. */
    virtual std::unique_ptr<mcp::MCPUIActionListener> makeAgentUiAdapter (mcp::MCPToolRegistry& registry) = 0;
    /** The left column's tabs, where the video import feature adds its tab; null before they exist. */
    virtual juce::TabbedComponent* getLeftTabs() noexcept = 0;
    /** The window's title follows the document's name and unsaved state at once. */
    virtual void updateWindowTitle() = 0;
    /** The docked piano roll and audio inspector close before a project replaces the tracks they show. */
    virtual void closePianoRoll() = 0;
    virtual void closeAudioInspector() = 0;
};

/** One feature of the main editor: it owns its panels or windows, their callbacks,
    threads and teardown. Made in the feature list's order once the editor's own
    panels exist; started when the editor is whole; shut down, in the list's
    teardown order, while the session and the assistant are still whole; what is
    left of it goes after the assistant.
*/
class EditorFeature
{
public:
    virtual ~EditorFeature() = default;

    /** The editor is whole (every feature made, the editor sized): the feature may begin. */
    virtual void start() {}
    /** The feature's part of the editor's teardown, while the session and the assistant exist. */
    virtual void shutdown() {}
};
} // namespace kavrodaw::ui
