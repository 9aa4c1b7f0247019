#pragma once

#include "ui/UITickService.h"
#include "ui/VisibilityGatedListener.h"
#include "ui/mixer/ChannelStripComponent.h"
#include "ui/mixer/MasterMetersComponent.h"
#include "ui/mixer/VCAStripComponent.h"

#include "model/Project.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
class Session;
}

namespace kavrodaw::model
{
class ActionExecutor;
class Bus;
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::ui
{
/** The mixing console: a horizontally scrolling row of strips 80 px wide at 100 %
    (device inputs, project tracks, VCA groups, buses) and the master strip at the
    right; the strips, the master's column and its header grow with the UI scale.

    Bus and master strips edit their bus itself: fader, pan and mute are the
    bus's, each move an undo step of the panel's executor that puts back only
    the control it moved, saved with the project and heard (the master through
    the engine's master gain, which follows the master bus); a change made
    elsewhere (undo, tools, the control surface) shows in the strip on the next
    tick. Their insert racks edit the bus's inserts: the panel hands the master
    strip the master bus of whatever content the project holds. Their proxy
    tracks, owned by the panel, give them only a name and a colour; the tick
    keeps a bus strip's name that of its bus. Input strips show a device input's
    meter under its name and nothing else: the input has no level, pan, mute or
    record controls of its own in the mixer.

    A hidden panel costs nothing: it listens to the project only while showing
    and the tick service skips it. Strips are rebuilt when the structure changes
    (tracks, buses, bus insert counts, VCA groups, the engine's graph), else only
    refreshed. Message thread only.

    The owner creates it over a session (or over a project and an engine, then
    calls setActionExecutor and setPluginManager);
    clearStripsBeforeProjectReplacesTracks before a project load replaces the
    tracks, rebuildStripsFromProject after it, refreshMasterStrip after loading
    a plug-in into the master chain.
*/
class MixerPanel : public juce::Component,
                   public juce::ChangeListener,
                   public model::Project::Listener,
                   public UITickListener
{
public:
    MixerPanel (model::Project& project, AudioEngine& engine);
    /** Over a session's project and engine, with its action executor and plug-in manager wired in. */
    explicit MixerPanel (Session& session);
    ~MixerPanel() override;

    void setPluginManager (plugins::PluginManager* manager);
    void setActionExecutor (model::ActionExecutor* executor);
    void rebuildStripsFromProject();
    void rebuildStrips();
    void clearStripsBeforeProjectReplacesTracks();
    /** Whether the strips no longer stand for the project's tracks, buses and VCA groups. */
    bool hasStructureChanged() const;
    /** Brings the strips in line: made again when the structure changed; when only the engine's
        graph was built again (an insert, a route, a song's plug-ins made), each track's strip is
        given the processor that plays its track now, and no strip is made again. */
    void followStructure();
    /** How many times the strips were given the processors of a new graph without being made again. */
    int rebindCount = 0;
    void refreshMasterStrip();
    void selectStrip (const juce::Uuid& trackId, bool additive);
    void clearSelection();
    void toggleMastersMetersWindow();
    void toggleInlineMeters();

    juce::PopupMenu buildCreationMenu() const;
    void handleCreationMenuResult (int result);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** The strips' scroll bar's thickness at a UI scale. */
    static int scrollBarThickness (float scale) noexcept;
    /** What the strips' height gives up to their scroll bar at a UI scale: its thickness less
        the margin below a strip's bottom row, which may lie under it. */
    static int heightLostToScrollBar (float scale) noexcept;
    /** Keeps this much of the strips' area, left of the master's column, free of strips: the
        round mixer toggle lies there when the window leaves it no room above the panel. */
    void setRoomForToggle (int width);
    int roomForToggle = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void projectContentAboutToBeReplaced (model::Project&) override;
    void projectContentReplaced (model::Project&) override;
    void uiTick (int divisor) override;

    //==============================================================================
    bool tickRegistered = false;
    VisibilityGatedListener visibilityGate;
    model::Project& project;
    AudioEngine& engine;
    plugins::PluginManager* pluginManager = nullptr;
    model::ActionExecutor* actionExecutor = nullptr;
    juce::Viewport viewport;
    juce::Component stripContainer;
    std::vector<std::unique_ptr<ChannelStripComponent>> trackStrips, inputStrips, busStrips;
    std::vector<std::unique_ptr<VCAStripComponent>> vcaStrips;
    std::vector<std::unique_ptr<model::Track>> inputTracks, busTracks;
    std::vector<int> inputChannels;
    std::unique_ptr<model::Track> masterTrack;
    std::unique_ptr<ChannelStripComponent> masterStrip;
    std::vector<const model::Track*> builtTracks;
    int builtGraphGeneration = 0;
    /** The project's track settings change count when the strips last followed it. */
    juce::uint64 settingsChangesSeen = 0;
    /** The same for the project's insert change count. */
    juce::uint64 insertChangesSeen = 0;
    std::vector<const model::Bus*> builtBuses;
    const model::Bus* builtMasterBus = nullptr;
    std::vector<int> builtBusPluginCounts;
    std::set<juce::Uuid> selectedTrackIds;
    juce::TextButton metersButton { "Meters" }, inlineButton { "Inline" };
    std::unique_ptr<MasterMetersWindow> metersWindow;
    std::unique_ptr<MasterMetersComponent> inlineMeters;
    bool inlineMetersShown = false;

    /** How many strip rebuilds ran (for tests and the log). */
    int rebuildCount = 0;

private:
    void destroyStrips();
    /** Runs place(), which sets the bounds of strips in or under strips; while the panel shows and
        they change size, with them hidden. */
    void placeHiddenIfShown (juce::Component& strips, bool stripsResize, const std::function<void()>& place);
    int currentInputCount() const;
    void syncBus (const model::Bus& bus, model::Track& proxy);
    /** Brings the strips of the tracks whose own settings (mute, solo, arm, name, colour) were
        changed since the panel last looked up to them at once, each repainting only what moved. */
    void followTrackSettings();
    /** Repaints at once the strips whose instrument or inserts, as they paint them, an insert
        change message of the project changed (an instrument bypassed from its header, an undo
        or redo of it): their tracks' headers show it at that message too. */
    void followInserts();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MixerPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
} // namespace kavrodaw::ui
