#pragma once

#include "model/RoutingConfig.h"
#include "session/InstrumentService.h"

#include "plugins/PluginDescription.h"
#include "ui/EditableLabel.h"
#include "ui/LevelMeterComponent.h"
#include "ui/PremiumButtonComponent.h"
#include "ui/mixer/StripSlider.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
class TrackProcessor;
} // namespace kavrodaw

namespace kavrodaw::model
{
class ActionExecutor;
class Bus;
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginHost;
class PluginManager;
class PluginSlotChain;
} // namespace kavrodaw::plugins

namespace kavrodaw::ui
{
/** One vertical mixer strip: name, pan, insert rack (or instrument slot), send
    rows, filters, meter beside the fader, record / audition / monitor toggles and
    mute / solo. One class serves project tracks, buses, device inputs and the
    master; the panel tells them apart by what it hands over (a bus, a bound track
    id, a processor). Bus and master strips show and edit the bus itself (fader,
    pan and mute, each move an undo step); their proxy track gives them only a
    name and a colour. An input strip is a meter with the input's name: a device
    input has no level, pan, mute, solo, record arm, monitoring or filter of its
    own here, so it shows none of those controls and has no menu.

    The strip has no timer: the mixer panel's tick calls refreshFromTimer and
    pollMeterAndAutomation. Message thread only.
*/
class ChannelStripComponent : public juce::Component,
                              public juce::DragAndDropTarget,
                              public juce::Label::Listener
{
public:
    ChannelStripComponent (model::Track& track, std::shared_ptr<TrackProcessor> processor,
                           plugins::PluginManager* pluginManager, std::optional<juce::Uuid> boundTrackId);
    ~ChannelStripComponent() override;

    //==============================================================================
    std::function<void()> onClearClip;
    std::function<void()> onResetPeak;

    model::Track* track;
    std::optional<juce::Uuid> boundTrackId;
    std::shared_ptr<TrackProcessor> processor;
    plugins::PluginManager* pluginManager = nullptr;
    model::Project* project = nullptr;
    model::Bus* bus = nullptr;
    /** The master strip: its fader, pan and mute are the master bus's (bus, which the panel
        keeps on the project's master bus), each move an undo step of actionExecutor, and it
        shows only the controls the master bus has: no record arm, monitor, solo or filters.
        A bus strip (bus set) is the same for its bus, its steps those of getRackHistory().
        Set by the panel. */
    bool standsForMaster = false;
    /** An input strip: only the device input's meter and its name, which is not edited. Set
        by the panel. */
    bool standsForInput = false;
    /** A bus or master strip: fader, pan and mute act on the bus (bus; none while the master
        bus is being replaced). */
    bool standsForBus() const noexcept { return standsForMaster || bus != nullptr; }
    /** Solo, record arm, audition, monitoring, the filters and the sends are a track's: a
        track strip has them, a bus, master or input strip not. */
    bool hasTrackControls() const noexcept { return ! standsForBus() && ! standsForInput; }
    std::function<plugins::PluginSlotChain*()> busChainProvider;
    model::ActionExecutor* actionExecutor = nullptr;
    /** The history the rack's edits and a bus's rename, fader, pan and mute join, when the
        strip's own track actions do not (a bus strip's proxy track is in no project, but its
        inserts, name and mix controls are the bus's); actionExecutor when null. */
    model::ActionExecutor* historyExecutor = nullptr;
    model::ActionExecutor* getRackHistory() const noexcept { return historyExecutor != nullptr ? historyExecutor : actionExecutor; }
    juce::AudioDeviceManager* deviceManager = nullptr;
    /** The engine, for the rate and block size instruments load at; may be null. */
    AudioEngine* engine = nullptr;

    /** Sets, loads and removes the strip's instrument with its plug-in manager and engine. */
    InstrumentService instruments() const noexcept { return { pluginManager, engine }; }

    EditableLabel nameLabel;
    StripSlider panKnob;
    juce::Label panValueLabel;
    LevelMeterComponent levelMeter;
    StripSlider volumeFader;
    juce::Label volumeValueLabel;
    juce::TextButton muteButton { "M" }, soloButton { "S" }, midiArmButton { "MIDI" };
    PremiumButtonComponent armButton { PremiumButtonComponent::Type::dot };
    PremiumButtonComponent auditionButton { PremiumButtonComponent::Type::note };
    PremiumButtonComponent monitorButton { PremiumButtonComponent::Type::headphones };
    StripSlider highPassKnob, lowPassKnob;

    bool updatingFromModel = false;
    /** The slot a drop under way would fill, drawn as the drop's target: the slot under a
        plug-in dragged from the browser, or the empty slot under an insert dragged from a
        strip; -1 for none. */
    int pluginDropTargetSlot = -1;
    /** The chain index before which an insert dragged from a strip would go, drawn as a line
        while the pointer is over an insert (before it on its upper half, after it on its
        lower half) or between slots; -1 for none. */
    int fxDropInsertIndex = -1;
    int pressedPluginSlot = -1;
    bool fxDragStarted = false;
    int visiblePluginSlots = 8;
    /** What drawnStamp gave when the strip last followed its track (refreshFromTimer). */
    juce::uint64 lastDrawnStamp = 0;
    bool pluginRackEnabled = true;
    int pluginSlotsTop = 50;
    int instrumentSlotY = 26;
    int sendRowsTop = 0;
    int filterRowY = 0;
    int hoveredPluginSlot = -1;
    bool instrumentSlotHovered = false;
    int hoveredSendRow = -1;
    int sendDragRow = -1;
    int sendDragStartY = 0;
    float sendDragStartGainDb = 0.0f;
    /** The track's routing when a press on a send row began: a gesture's undo gives it back. */
    model::RoutingConfig sendGestureStart;
    int meterMode = 0;
    bool selected = false;
    /** The UI scale the strip was last laid out at: every length of its layout, its hit areas
        and its drawing grows with it, as its type does. */
    float layoutScale = 1.0f;
    /** A length given at 100 % at the strip's scale. */
    int px (int length) const noexcept;
    /** Whether the send rows (a MIDI track's MIDI button in their place) and the filter knobs
        have room: a strip too short for them and a usable fader leaves them out. */
    bool sendsShown = true, filtersShown = true;
    /** The fader's and meter's least length, in pixels at every UI scale of 100 % and above
        (the thumb's travel is what a hand needs, and a larger scale's thumb still leaves it
        more than four thumbs): before they get less, the insert rows give way down to one (its
        "+N" tag reaching the rest), then the sends, then the filters, then the last insert row;
        only a strip too short even then gives them less. */
    static constexpr int leastFaderLength = 80;
    static int leastFaderLengthAt (float scale) noexcept;
    /** The least height at which a track's strip at this UI scale shows one insert row and a
        fader and meter of their least length. */
    static int leastHeightWithAnInsertRow (float scale) noexcept;

    std::function<void (const juce::Uuid&, bool additive)> onStripSelected;
    std::function<std::set<juce::Uuid>()> getSelectedTrackIds;

    //==============================================================================
    void setProcessor (std::shared_ptr<TrackProcessor> newProcessor);
    void setPluginManager (plugins::PluginManager* manager);
    bool isBoundProjectTrackStale() const;
    /** A digest of what the strip paints itself rather than through a child: its track's colour,
        the instrument slot, each insert slot's plug-in, bypass and monitor switch, and the
        stored inserts (a slot whose plug-in runs nowhere shows the stored one's name). */
    juce::uint64 drawnStamp() const;
    static juce::String formatPan (float value);
    static juce::String formatVolume (double db);

    /** Brings the strip up to its track: the controls, and a repaint when what the strip
        paints itself (the track's colour, the instrument's and the inserts' names and bypass)
        changed since it last looked (drawnStamp). */
    void refreshFromTimer();
    /** Repaints the strip when what it paints itself changed since it last looked (drawnStamp),
        and leaves it alone otherwise: what refreshFromTimer does first, asked also of a change
        message of the inserts and of a new graph. */
    void repaintIfDrawnChanged();
    void pollMeterAndAutomation();
    void setMeterLevels (float peakL, float peakR, float rmsL, float rmsR);
    void setMeterSticky (float maxPeakL, float maxPeakR, bool clipL, bool clipR);
    juce::PopupMenu buildMeterMenu() const;
    void handleMeterMenuResult (int result);

    /** Where the strip's paint covers every pixel with an opaque one, in its own
        coordinates, at any scale: the body's inside, away from its rounded corners and
        from the edge pixels a scaled drawing blends with what lies outside it. Empty when
        the theme's body or well colours are not opaque. What lies beneath it need not be
        drawn. */
    juce::RectangleList<int> getOpaqueArea() const;

    //==============================================================================
    // Send rows
    juce::Rectangle<int> getSendRowBounds (int row) const;
    int getSendRowAtPosition (const juce::Point<int>& p) const;

    //==============================================================================
    // Context menu
    juce::PopupMenu buildContextMenu();
    void handleContextMenuResult (int result);
    void showContextMenu (juce::Point<int> screenPosition);

    /** Lists captured when the menu was built, so a result refers to what was shown. */
    std::vector<juce::Uuid> menuSendTargets, menuExistingSends, menuOutputTargets;
    std::vector<juce::Uuid> menuVcaGroups;
    juce::Colour menuDuplicateColour;

    /** The next colour a duplicated track gets; by default the palette in rotation. */
    static std::function<juce::Colour()> nextTrackColour;
    /** The input labels of the manager's current device (none without one); replaceable for tests. */
    static std::function<juce::StringArray (juce::AudioDeviceManager*)> inputChannelLabels;

    //==============================================================================
    // Insert rack
    plugins::PluginSlotChain* getActivePluginChain() const;
    /** The name of the plug-in the track or bus holds for the slot while none runs there
        (missing, blacklisted or failed to load); empty otherwise. */
    juce::String getMissingPluginName (int slot) const;
    /** True when the slot holds a stored insert that no plug-in runs for (missing,
        blacklisted or failed to load): the rack's edits of other slots step over it,
        so it keeps its place, its state and its id. */
    bool holdsWaitingInsert (int slot) const;
    juce::Rectangle<int> getPluginSlotBounds (int slot) const;
    /** The name of the plug-in running in the slot, with its maker when another insert of
        the chain runs another plug-in of the same name; empty when none runs. */
    juce::String getInsertDisplayName (int slot) const;
    /** The last slot Move Down may take an insert in this slot to. */
    [[nodiscard]] int moveDownLimit (int slot) const noexcept;
    int getPluginSlotAtPosition (const juce::Point<int>& p) const;
    int getInsertionIndexAtY (int y) const;
    /** The shown slot whose row holds y, when it is empty (no plug-in runs there and no
        insert is stored for it); -1 otherwise. An insert dropped there fills it. */
    int getEmptyPluginSlotAtY (int y) const;
    int getInsertionLineY (int index) const;
    void handlePluginSlotClick (int slot, const juce::MouseEvent& e);
    /** What a click on the slot opens: its menu (a right-click, or an empty slot) or its
        plug-in's editor. position: where it was pressed, in the strip. */
    void openPluginSlot (int slot, bool popup, juce::Point<int> position);
    /** What a gesture that waits for the song is: an edit (a drop) is done, in its turn,
        whatever the user does after it; a menu or an editor to open gives way to a later
        gesture of the strip. */
    enum class WaitingGesture
    {
        givesWay,
        edit
    };
    /** Does a gesture on the strip's inserts once the song is whole: at once when it is, else
        on a turn after the steps that make its plug-ins publish it, the window answering
        meanwhile; gestures that wait are done in the order they were made. Nothing is done,
        and the log says so, when this strip is gone by then (the panel made its strips anew),
        another song was put in place, or (givesWay) a later gesture of the strip waits in its
        place; an edit not done says so through showLoadFailure as well. what names the
        gesture in the log and the message ("drop of a plug-in"). */
    void whenSongWhole (const juce::String& what, WaitingGesture kind, std::function<void()> gesture);
    /** While the song is made in steps, this track's processor alone made ready and taken by
        the strip: false (nothing done) for a bus's strip, or when no steps are under way. */
    [[nodiscard]] bool trackMadeForGesture();
    juce::PopupMenu buildPluginSlotMenu (int slot) const;
    void handlePluginSlotMenuResult (int slot, int result, const std::vector<plugins::PluginDescription>& recentCopy);
    /** Places the chosen unplaced insert into this slot (when free) or removes it; one undo step. */
    void handleUnplacedInsertMenuResult (int slot, int result);
    void addUnplacedInsertsTo (juce::PopupMenu& menu, bool slotIsFree) const;
    void showPluginContextMenu (int slot, const juce::Point<int>& localPosition);
    void showPluginEditor (int slot);
    void showPluginBrowser (int slot);
    /** Loads an effect into a slot; a failed replace puts the previous plug-in back
        with its state and flags. True when the new effect runs in the slot. */
    bool loadEffectToSlot (int slot, const plugins::PluginDescription& description);
    void effectChosenFromBrowser (int slot, const plugins::PluginDescription& description);
    /** Puts an effect the user chose (browser, favourites, recent effects, a drop) into
        a slot. A slot that holds a stored insert whose plug-in does not run asks first
        (confirmReplaceWaiting): replacing it drops that insert and its settings, which
        the project kept; declining changes nothing. */
    void chooseEffectForSlot (int slot, const plugins::PluginDescription& description, bool remember = false);
    /** Puts a copy of an insert before index, moving plug-ins aside to make room. False,
        with the reason in whyNot when given, when every slot is taken or the copy does not
        load; then every plug-in is in the slot it was in. */
    bool insertFxAtIndex (plugins::PluginSlotChain& chain, int index, const juce::PluginDescription& description,
                          const juce::MemoryBlock& state, bool bypassed, bool monitorOnly, juce::String* whyNot = nullptr);
    void beginFxDragIfNeeded (const juce::MouseEvent& e);
    /** How a dropped insert takes its place in the target's chain. */
    enum class DropPlace
    {
        /** Before the chain index given, the plug-ins from there moving aside. */
        beforeIndex,
        /** Into the slot given, which is empty, nothing else moving; before that slot when it
            has been taken by the time the drop is done. */
        intoSlot
    };
    /** Moves (same chain) or copies (another strip) a slot; what a dropped slot does. index:
        a chain index or a slot, as place says. */
    static void moveOrCopySlot (ChannelStripComponent& source, ChannelStripComponent& target, int sourceSlot, int index,
                                DropPlace place = DropPlace::beforeIndex);
    /** The loaded host of each chain slot (null where none runs), taken before an edit
        of the chain so that the mirror can follow each host to its new slot. */
    using LiveHosts = std::array<const plugins::PluginHost*, 16>;
    LiveHosts getLiveHosts() const;
    /** Brings the track's or bus's stored inserts in line with the chain after an edit
        of the rack. A stored insert follows its host (keeping its id) and goes with it
        when the host was removed; one whose slot ran no host keeps its place, state and
        id unless a new plug-in was put into that very slot; a new host gets a new insert
        with an id of its own. before: getLiveHosts from before the edit. */
    void syncModelPluginsFromChain (const LiveHosts& before);
    /** The same when the chain's slots did not move since the mirror last matched it. */
    void syncModelPluginsFromChain();
    /** The strip's stored inserts as they are now, the live plug-ins' settings included:
        the "before" of a gesture that edits the rack. Invalid without a track or bus. */
    juce::ValueTree captureInsertsForUndo();
    /** Records what the gesture changed of the stored inserts since before as one undo
        step of the editor's history (nothing when nothing changed or there is no executor):
        only the inserts it added, removed, moved or switched, and the settings of the one
        whose plug-in it loaded anew in renewedSlot (-1: none), so that its undo and redo
        leave what every other insert holds as it is. Tells the project's views of the change. */
    void recordInsertStep (const juce::ValueTree& before, const juce::String& name, int renewedSlot = -1);
    /** The stored inserts that found no slot (see model::PluginState::isUnplaced): they run
        nowhere until placed; the slot menus list them, to place into a free slot or remove. */
    std::vector<const model::PluginState*> getUnplacedInserts() const;
    /** Menu ids of the unplaced inserts' items: place the i-th here, remove the i-th. */
    static constexpr int placeUnplacedIdBase = 300, removeUnplacedIdBase = 400, maxUnplacedListed = 16;
    void updatePluginSlotDisplay();
    /** The slots below the rows shown (the chain has 16, the strip shows up to 8) that
        hold an insert, running or not, in slot order. */
    juce::Array<int> getInsertSlotsOutOfSight() const;
    /** The "+N more" tag on the last row shown while inserts run out of sight; empty otherwise.
        A click on it opens the menu of those inserts. */
    juce::Rectangle<int> getMoreInsertsBounds() const;
    /** One submenu per insert out of sight, holding that slot's own menu; its item ids are
        the slot's menu ids plus (slot + 1) * moreInsertsIdBase. */
    juce::PopupMenu buildMoreInsertsMenu() const;
    static constexpr int moreInsertsIdBase = 1000;
    void showMoreInsertsMenu();
    void handleMoreInsertsMenuResult (int result, const std::vector<plugins::PluginDescription>& recentCopy);
    void setPluginRackEnabled (bool enabled);
    void closeEditorWindowsForHost (plugins::PluginHost* host);
    std::vector<plugins::PluginDescription> getFavouriteEffects() const;
    /** Reads the favourite keys; replaceable for tests. */
    static std::function<juce::StringArray()> favouriteKeys;
    /** Asks whether a chosen plug-in replaces a waiting insert (title, question) and
        answers through the callback; replaceable for tests. */
    static std::function<void (const juce::String& title, const juce::String& question, std::function<void (bool replace)> answer)>
        confirmReplaceWaiting;
    /** Shows "Plugin Load Failed"; replaceable for tests. */
    static std::function<void (const juce::String& title, const juce::String& message)> showLoadFailure;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    //==============================================================================
    // Instrument slot
    bool isInstrumentSlotAtPosition (const juce::Point<int>& p) const;
    juce::Rectangle<int> getInstrumentSlotBounds() const;
    void handleInstrumentSlotClick (const juce::MouseEvent& e);
    juce::PopupMenu buildInstrumentMenu() const;
    void handleInstrumentMenuResult (int result);
    void showInstrumentContextMenu (const juce::Point<int>& localPosition);
    void showInstrumentEditor();
    void showInstrumentBrowser();
    void instrumentChosen (const plugins::PluginDescription& description);
    bool isInstrumentLoaded() const;

    //==============================================================================
    // Recent effects, shared by every strip of the process
    static std::vector<plugins::PluginDescription> recentEffects_;
    void loadRecentEffects();
    void addToRecentEffects (const plugins::PluginDescription& description);
    static void saveRecentEffects();
    static juce::File getRecentEffectsFile();
    /** Forgets the list and that it was read (tests). */
    static void resetRecentEffectsForTesting();

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override;

private:
    /** Counts the gestures that waited for the song (whenSongWhole): of those that give way,
        only the latest is done. */
    juce::uint32 gesturesWaiting = 0;
    /** Records what the track's routing became since `before` as one step ("Edit send"), through
        the executor when there is one; nothing when it is as it was. */
    void recordRoutingSince (const model::RoutingConfig& before);

    void markDirtyAndNotify();
    /** markDirtyAndNotify for an edit of the strip's track's own settings alone (arm, monitor,
        audition, colour): the project's settings change message for the track. */
    void markDirtyAndNotifySettings();
    /** markDirtyAndNotify for an edit of the strip's inserts or instrument settings alone (a
        bypass): the project's insert change message. */
    void markDirtyAndNotifyInserts();
    void markDirtyOnly();
    /** Lays out an input strip: its name and its meter, and no control. */
    void layOutAsInput (int innerW);
    /** Sets the bus's (or the master bus's) fader, pan or mute from the strip's control. */
    void setBusControl (int property, double value);
    /** A drag of the fader or pan knob begins (its gesture number), or the one under way ends
        (told to the history it records in). */
    void beginDrag (int property);
    void endDrag();
    /** What the dragged control sends: the value held at mouse down while the pointer is back
        where it was pressed, else the control's. */
    double draggedValue (const StripSlider& control) const;
    /** The level or pan the strip's track or bus holds now. */
    double heldValue (int property) const;
    /** Applies the press's exact value when a drag is back where it was pressed. */
    void giveBackPressValue (StripSlider& control, int property);
    juce::String volumeTextWithVca (float volumeDb) const;
    float vcaOffsetDb() const;
    void setLabelFonts();
    void paintInstrumentSlot (juce::Graphics&, juce::Colour trackColour) const;
    void paintRack (juce::Graphics&, juce::Colour trackColour) const;
    void paintSends (juce::Graphics&, juce::Colour trackColour) const;
    void paintFilters (juce::Graphics&) const;

    juce::Font fontBold7, fontBold75, font6, font65, font8, font85, fontMono8;

    /** The drag of the fader or pan knob under way (FaderMoveAction::newGesture), 0 between drags:
        each of its moves joins its one step. */
    juce::uint64 dragGesture = 0;
    double dragStartValue = 0.0;

    /** The strip bodies drawn once per size and colour (track strips share one,
        the master strip is shorter); they live while any strip does. Message
        thread only. */
    struct BodyImageCache
    {
        struct Entry
        {
            juce::Image image;
            juce::uint32 colour = 0;
            float radius = -1.0f;
            /** The same body without its alpha, for the pixels where it is opaque: drawn
                unscaled, it is copied, where the image with alpha is blended pixel by pixel. */
            juce::Image opaque;
        };
        std::vector<Entry> entries;
    };
    BodyImageCache::Entry& bodyImage (juce::Colour background, float radius);
    juce::SharedResourcePointer<BodyImageCache> bodyCache;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChannelStripComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStripComponent)
};
} // namespace kavrodaw::ui
