#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <unordered_map>
#include <vector>

namespace kavrodaw
{
/** The commands of the shortcut table; the numbers are their identity in every call. */
enum HotkeyCommand : int
{
    playStop = 0,
    stop = 1,
    toggleRecord = 2,
    toggleLoop = 3,
    jumpToStart = 4,
    jumpToEnd = 5,
    jumpToLoopStart = 6,
    jumpToLoopEnd = 7,
    undo = 8,
    redo = 9,
    newProject = 10,
    openProject = 11,
    save = 12,
    saveAs = 13,
    bounceExport = 14,
    arrangementView = 15,
    mixerView = 16,
    toggleView = 17,
    toggleAIPanel = 18,
    toggleSampleBrowser = 19,
    toggleVeriZudoz = 20,
    toggleGamePanel = 21,
    toggleGenerate = 22,
    toggleDebugConsole = 23,
    toggleDebugWindow = 24,
    toggleMCPServer = 25,
    toggleMixerOverlay = 26,
    detachAttachMixer = 27,
    toggleYouTube = 28,
    toggleAutomation = 29,
    uiScaleUp = 30,
    uiScaleDown = 31,
    uiScaleReset = 32,
    selectTool = 33,
    cutTool = 34,
    zoomIn = 35,
    zoomOut = 36,
    zoomToSelection = 37,
    zoomToFitAll = 38,
    zoomBack = 39,
    scrollToPlayhead = 40,
    optimizeTrackHeight = 41,
    optimizeWidth = 42,
    jumpToNextSection = 43,
    jumpToPrevSection = 44,
    selectAllClips = 45,
    deleteSelection = 46,
    duplicateSelection = 47,
    copySelection = 48,
    cutSelection = 49,
    pasteSelection = 50,
    splitAtPlayhead = 51,
    toggleMuteClip = 52,
    reverseAudioClip = 53,
    nudgeClipLeft = 54,
    nudgeClipRight = 55,
    nudgeClipLeftBeat = 56,
    nudgeClipRightBeat = 57,
    newMIDIClip = 58,
    toggleMarkerLane = 59,
    toggleSnap = 60,
    narrowGrid = 61,
    widenGrid = 62,
    toggleRecordQuantize = 63,
    addMIDITrack = 64,
    addAudioTrack = 65,
    addInstrumentTrack = 66,
    rescanPlugins = 67,
    deleteNotes = 68,
    selectAllNotes = 69,
    quantizeNotes = 70,
    nudgeNoteUp = 71,
    nudgeNoteDown = 72,
    nudgeNoteLeft = 73,
    nudgeNoteRight = 74,
    copyNotes = 75,
    pasteNotes = 76,
    duplicateNotes = 77,
    pianoRollUndo = 78,
    pianoRollRedo = 79,
    pianoRollSelectTool = 80,
    drawTool = 81,
    eraseTool = 82,
    velocityTool = 83,
    pianoRollSplitAtPlayhead = 84,
    glueJoinNotes = 85,
    humanize = 86,
    reverseNotes = 87,
    invertPitch = 88,
    scaleQuantize = 89,
    doubleSpeed = 90,
    halfSpeed = 91,
    crescendo = 92,
    decrescendo = 93,
    legato = 94,
    muteUnmuteNotes = 95,
    pianoRollToggleSnap = 96,
    foldCollapse = 97,
    pianoRollZoomToSelection = 98,
    pianoRollZoomToFitAll = 99,
    birdsEyeView = 100,
    decreaseNoteLength = 101,
    increaseNoteLength = 102,
    closePianoRoll = 103,
    transposeUpOctave = 104,
    transposeDownOctave = 105,
    nudgeLeftBeat = 106,
    nudgeRightBeat = 107,
    followPlayhead = 108,
    stepInput = 109,
    recordInPlace = 110,
};

/** One command of the shortcut table. */
struct HotkeyCommandDef
{
    HotkeyCommand command = playStop;
    juce::String name;      // display name; the base of its settings property name
    juce::String category;  // "Transport", "Global", "File", "View", "Panels", "Arrangement" or "Piano Roll"
    juce::KeyPress defaultKey; // key code 0: no default
    juce::String context;   // "global", "arrangement" or "pianoroll"
};

/** The menu items that keep a key of their own, outside the shortcut table (see
    HotkeyManager::getMenuItemKey): the main window answers the key for the item, and the key
    bindings editor gives it to no command. */
enum class MenuKeyItem
{
    quit,
    aiSettings,
    undoHistory
};

/** The process-wide keyboard-shortcut table: every command with its default key
    and context, plus the keys the user chose instead.

    The user's keys live in the settings file under "hotkeyOverrides", one text
    property per overridden command, written back whole after every change. A
    command whose display name is used by more than one command is stored under
    its name qualified by its context ("Undo@pianoroll"), so a key chosen for one
    never rebinds the other; an older file's shared property is read once for
    every command of that name and then rewritten in the qualified form.

    A stored entry that cannot be used (not a text, no command's name, no key) is
    ignored with a log line; one whose modifiers come in another order or repeat is
    read as the key it names. A key the user chose belongs to that command alone:
    a command that has it by default is left without a key, and of two commands
    stored with the same key the first in the table keeps it (each logged).

    Used on the message thread.
*/
class HotkeyManager final
{
public:
    static HotkeyManager& getInstance();

    HotkeyManager() = default;

    /** Rebuilds the table from the built-in definitions and loads the user's keys. */
    void registerDefaults();

    /** Replaces the definition with the same command number, or appends it. */
    void registerCommand (const HotkeyCommandDef& def);

    const HotkeyCommandDef* getCommandDef (int command) const;
    const std::vector<HotkeyCommandDef>& getCommandDefs() const noexcept { return definitions; }

    /** The user's key (an empty key press when the user unbound it), else the default, else an empty key press. */
    juce::KeyPress getKeyForCommand (int command) const;
    bool matchesCommand (int command, const juce::KeyPress& key) const;
    bool hasUserOverride (int command) const;

    /** Stores the user's key for a command; an empty key press leaves the command
        without a key (kept as an empty text, and loaded back as such). */
    void setUserOverride (int command, const juce::KeyPress& key);
    void clearUserOverride (int command);
    void resetToDefault (int command);
    void resetAllToDefaults();

    /** Commands in table order whose current key equals the key and whose context
        overlaps the given one (same context, or either side "global").
    */
    std::vector<HotkeyCommand> getConflicts (const juce::KeyPress& key, const juce::String& context) const;

    /** The text form of a key, as the settings store it: modifiers "cmd+", "shift+", "alt+",
        "ctrl+" in that order, then the key's name or lower-case character; "" for an empty key.
    */
    juce::String keyToString (const juce::KeyPress& key) const;

    /** The key a text form stands for: case and blanks ignored, the modifiers ("cmd", "command",
        "ctrl", "control", "shift", "alt", "option", "opt", each followed by "+") in any order and
        a repeated one read once, then a key name or one character. The key carries no text
        character, as the table's keys do, so it matches the press whatever character the
        modifiers make of it. An empty key press when the text names no key.
    */
    juce::KeyPress stringToKey (const juce::String& text) const;

    /** A key as this platform's menus name it: "Ctrl+Shift+D", "Alt+M", "Space" ("Cmd" and "Opt"
        on the Mac); "" for an empty key. */
    static juce::String keyToDisplayText (const juce::KeyPress& key);

    /** The key a menu item keeps for itself, outside the table (Ctrl+Q for Quit, Ctrl+, for AI
        Settings..., Ctrl+Shift+U for Undo History), without a text character as the table's keys. */
    static juce::KeyPress getMenuItemKey (MenuKeyItem item);

    /** The name of a menu item that keeps a key of its own, as its menu shows it ("Quit"). */
    static juce::String getMenuItemName (MenuKeyItem item);

    /** The menu item whose own key this is, or none for any other key: a letter in either case,
        with exactly the item's modifiers, Ctrl and the command key counting alike. */
    static std::optional<MenuKeyItem> menuKeyItemOwning (const juce::KeyPress& key);

    /** The name of the menu item whose own key this is, or "" for any other key: the key
        bindings editor gives such a key to no command. */
    static juce::String menuItemOwning (const juce::KeyPress& key);

    /** The display text of the key the command answers now (the user's, else its default). */
    juce::String getDisplayTextForCommand (int command) const;

    /** Told on the message thread whenever the keys may have changed (a user key set, cleared
        or reset, or the table rebuilt). */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void hotkeysChanged() = 0;
    };
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** True when the user chose this key for a global command other than the given one (a key
        equal to that command's own default does not count): the key is that command's alone
        wherever no view of its own takes it. */
    bool isKeyChosenForAnother (const juce::KeyPress& key, int command) const;

    /** True when the command answers its default key (no user key, or one equal to it);
        false for a command without a definition. */
    bool keepsDefaultKey (int command) const;

    /** The settings property under which a command's user key is stored. */
    juce::String getSettingsPropertyName (const HotkeyCommandDef& def) const;

    /** The built-in definitions in table order. */
    static std::vector<HotkeyCommandDef> getDefaultCommands();

private:
    void loadUserKeys();
    void resolveTakenKeys();
    bool isChosenKey (int command) const;
    void saveUserKeys() const;
    void keysChanged();

    std::vector<HotkeyCommandDef> definitions;
    std::unordered_map<int, juce::KeyPress> userKeys;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotkeyManager)
};
} // namespace kavrodaw
