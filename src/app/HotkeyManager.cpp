#include "app/HotkeyManager.h"

#include "app/AppSettings.h"
#include "app/Logger.h"

#include <cstring>
#include <limits>
#include <tuple>

namespace kavrodaw
{
namespace
{
    struct RawCommand
    {
        HotkeyCommand command;
        const char* name;
        const char* category;
        const char* defaultKey; // text form; "" for none
        const char* context;
    };

    // No two commands that can act in the same place share a default key: a global command's
    // key is no arrangement or piano roll command's, except for the two commands of one name
    // that are one action in two places (the piano roll's own "Undo" and "Redo").
    const RawCommand builtInCommands[] = {
        { playStop, "Play / Stop", "Transport", "space", "global" },
        { stop, "Stop", "Transport", "return", "global" },
        { toggleRecord, "Toggle Record", "Transport", "r", "global" },
        { toggleLoop, "Toggle Loop", "Transport", "l", "global" },
        { jumpToStart, "Jump to Start", "Transport", "home", "global" },
        { jumpToEnd, "Jump to End", "Transport", "end", "global" },
        { jumpToLoopStart, "Jump to Loop Start", "Transport", ",", "global" },
        { jumpToLoopEnd, "Jump to Loop End", "Transport", ".", "global" },
        { undo, "Undo", "Global", "cmd+z", "global" },
        { redo, "Redo", "Global", "cmd+shift+z", "global" },
        { newProject, "New Project", "File", "cmd+n", "global" },
        { openProject, "Open Project", "File", "cmd+o", "global" },
        { save, "Save", "File", "cmd+s", "global" },
        { saveAs, "Save As", "File", "cmd+shift+s", "global" },
        { bounceExport, "Bounce / Export", "File", "cmd+b", "global" },
        { arrangementView, "Arrangement View", "View", "cmd+1", "global" },
        { mixerView, "Mixer View", "View", "cmd+2", "global" },
        { toggleView, "Toggle View", "View", "tab", "global" },
        { toggleAIPanel, "Toggle AI Panel", "Panels", "cmd+k", "global" },
        { toggleSampleBrowser, "Toggle Sample Browser", "Panels", "cmd+shift+b", "global" },
        { toggleVeriZudoz, "Toggle Veri Zudoz", "Panels", "cmd+shift+l", "global" },
        { toggleGamePanel, "Toggle Game Panel", "Panels", "cmd+shift+g", "global" },
        { toggleGenerate, "Toggle Generate", "Panels", "cmd+alt+g", "global" },
        { toggleDebugConsole, "Toggle Debug Console", "Panels", "`", "global" },
        { toggleDebugWindow, "Toggle Debug Window", "Panels", "cmd+shift+d", "global" },
        { toggleMCPServer, "Toggle MCP Server", "Panels", "cmd+shift+m", "global" },
        { toggleMixerOverlay, "Toggle Mixer Overlay", "View", "m", "global" },
        { detachAttachMixer, "Detach/Attach Mixer", "View", "shift+m", "global" },
        { toggleYouTube, "Toggle YouTube", "Panels", "cmd+shift+y", "global" },
        { toggleAutomation, "Toggle Automation", "View", "a", "global" },
        { uiScaleUp, "UI Scale Up", "View", "cmd+=", "global" },
        { uiScaleDown, "UI Scale Down", "View", "cmd+-", "global" },
        { uiScaleReset, "UI Scale Reset", "View", "cmd+0", "global" },
        { selectTool, "Select Tool", "Arrangement", "v", "arrangement" },
        { cutTool, "Cut Tool", "Arrangement", "c", "arrangement" },
        { zoomIn, "Zoom In", "Arrangement", "=", "arrangement" },
        { zoomOut, "Zoom Out", "Arrangement", "-", "arrangement" },
        { zoomToSelection, "Zoom to Selection", "Arrangement", "z", "arrangement" },
        { zoomToFitAll, "Zoom to Fit All", "Arrangement", "shift+z", "arrangement" },
        { zoomBack, "Zoom Back", "Arrangement", "x", "arrangement" },
        { scrollToPlayhead, "Scroll to Playhead", "Arrangement", "f", "arrangement" },
        { optimizeTrackHeight, "Optimize Track Height", "Arrangement", "h", "arrangement" },
        { optimizeWidth, "Optimize Width", "Arrangement", "w", "arrangement" },
        { jumpToNextSection, "Jump to Next Section", "Arrangement", "cmd+right", "arrangement" },
        { jumpToPrevSection, "Jump to Prev Section", "Arrangement", "cmd+left", "arrangement" },
        { selectAllClips, "Select All Clips", "Arrangement", "cmd+a", "arrangement" },
        { deleteSelection, "Delete Selection", "Arrangement", "delete", "arrangement" },
        { duplicateSelection, "Duplicate Selection", "Arrangement", "cmd+d", "arrangement" },
        { copySelection, "Copy Selection", "Arrangement", "cmd+c", "arrangement" },
        { cutSelection, "Cut Selection", "Arrangement", "cmd+x", "arrangement" },
        { pasteSelection, "Paste Selection", "Arrangement", "cmd+v", "arrangement" },
        { splitAtPlayhead, "Split at Playhead", "Arrangement", "cmd+e", "arrangement" },
        { toggleMuteClip, "Toggle Mute Clip", "Arrangement", "0", "arrangement" },
        { reverseAudioClip, "Reverse Audio Clip", "Arrangement", "cmd+r", "arrangement" },
        { nudgeClipLeft, "Nudge Clip Left", "Arrangement", "left", "arrangement" },
        { nudgeClipRight, "Nudge Clip Right", "Arrangement", "right", "arrangement" },
        { nudgeClipLeftBeat, "Nudge Clip Left (Beat)", "Arrangement", "shift+left", "arrangement" },
        { nudgeClipRightBeat, "Nudge Clip Right (Beat)", "Arrangement", "shift+right", "arrangement" },
        { newMIDIClip, "New MIDI Clip", "Arrangement", "n", "arrangement" },
        { toggleMarkerLane, "Toggle Marker Lane", "Arrangement", "alt+m", "arrangement" },
        { toggleSnap, "Toggle Snap", "Arrangement", "g", "arrangement" },
        { narrowGrid, "Narrow Grid", "Arrangement", "alt+1", "arrangement" },
        { widenGrid, "Widen Grid", "Arrangement", "alt+2", "arrangement" },
        { toggleRecordQuantize, "Toggle Record Quantize", "Arrangement", "q", "arrangement" },
        { addMIDITrack, "Add MIDI Track", "Arrangement", "cmd+shift+n", "arrangement" },
        { addAudioTrack, "Add Audio Track", "Global", "cmd+t", "global" },
        { addInstrumentTrack, "Add Instrument Track", "Global", "cmd+shift+t", "global" },
        { rescanPlugins, "Rescan Plugins", "Global", "cmd+shift+p", "global" },
        { deleteNotes, "Delete Notes", "Piano Roll", "delete", "pianoroll" },
        { selectAllNotes, "Select All Notes", "Piano Roll", "cmd+a", "pianoroll" },
        { quantizeNotes, "Quantize Notes", "Piano Roll", "q", "pianoroll" },
        { nudgeNoteUp, "Nudge Note Up", "Piano Roll", "up", "pianoroll" },
        { nudgeNoteDown, "Nudge Note Down", "Piano Roll", "down", "pianoroll" },
        { nudgeNoteLeft, "Nudge Note Left", "Piano Roll", "left", "pianoroll" },
        { nudgeNoteRight, "Nudge Note Right", "Piano Roll", "right", "pianoroll" },
        { copyNotes, "Copy Notes", "Piano Roll", "cmd+c", "pianoroll" },
        { pasteNotes, "Paste Notes", "Piano Roll", "cmd+v", "pianoroll" },
        { duplicateNotes, "Duplicate Notes", "Piano Roll", "cmd+d", "pianoroll" },
        { pianoRollUndo, "Undo", "Piano Roll", "cmd+z", "pianoroll" },
        { pianoRollRedo, "Redo", "Piano Roll", "cmd+shift+z", "pianoroll" },
        { pianoRollSelectTool, "Select Tool", "Piano Roll", "1", "pianoroll" },
        { drawTool, "Draw Tool", "Piano Roll", "2", "pianoroll" },
        { eraseTool, "Erase Tool", "Piano Roll", "3", "pianoroll" },
        { velocityTool, "Velocity Tool", "Piano Roll", "4", "pianoroll" },
        { pianoRollSplitAtPlayhead, "Split at Playhead", "Piano Roll", "cmd+e", "pianoroll" },
        { glueJoinNotes, "Glue/Join Notes", "Piano Roll", "cmd+j", "pianoroll" },
        { humanize, "Humanize", "Piano Roll", "cmd+h", "pianoroll" },
        { reverseNotes, "Reverse Notes", "Piano Roll", "cmd+r", "pianoroll" },
        { invertPitch, "Invert Pitch", "Piano Roll", "cmd+i", "pianoroll" },
        { scaleQuantize, "Scale Quantize", "Piano Roll", "", "pianoroll" },
        { doubleSpeed, "Double Speed", "Piano Roll", "cmd+]", "pianoroll" },
        { halfSpeed, "Half Speed", "Piano Roll", "cmd+[", "pianoroll" },
        { crescendo, "Crescendo", "Piano Roll", "", "pianoroll" },
        { decrescendo, "Decrescendo", "Piano Roll", "", "pianoroll" },
        { legato, "Legato", "Piano Roll", "cmd+l", "pianoroll" },
        { muteUnmuteNotes, "Mute/Unmute Notes", "Piano Roll", "0", "pianoroll" },
        { pianoRollToggleSnap, "Toggle Snap", "Piano Roll", "s", "pianoroll" },
        { foldCollapse, "Fold/Collapse", "Piano Roll", "f", "pianoroll" },
        { pianoRollZoomToSelection, "Zoom to Selection", "Piano Roll", "z", "pianoroll" },
        { pianoRollZoomToFitAll, "Zoom to Fit All", "Piano Roll", "shift+z", "pianoroll" },
        { birdsEyeView, "Birds-Eye View", "Piano Roll", "alt+z", "pianoroll" },
        { decreaseNoteLength, "Decrease Note Length", "Piano Roll", "w", "pianoroll" },
        { increaseNoteLength, "Increase Note Length", "Piano Roll", "e", "pianoroll" },
        { closePianoRoll, "Close Piano Roll", "Piano Roll", "escape", "pianoroll" },
        { transposeUpOctave, "Transpose Up Octave", "Piano Roll", "shift+up", "pianoroll" },
        { transposeDownOctave, "Transpose Down Octave", "Piano Roll", "shift+down", "pianoroll" },
        { nudgeLeftBeat, "Nudge Left (Beat)", "Piano Roll", "shift+left", "pianoroll" },
        { nudgeRightBeat, "Nudge Right (Beat)", "Piano Roll", "shift+right", "pianoroll" },
        { followPlayhead, "Follow Playhead", "Piano Roll", "", "pianoroll" },
        { stepInput, "Step Input", "Piano Roll", "", "pianoroll" },
        { recordInPlace, "Record In Place", "Piano Roll", "", "pianoroll" },
    };

    struct NamedKey
    {
        const char* name;
        int keyCode;
    };

    // Names of the keys that have one, in the order the text form tries them.
    const std::vector<NamedKey>& namedKeys()
    {
        static const std::vector<NamedKey> keys = {
            { "tab", juce::KeyPress::tabKey },       { "return", juce::KeyPress::returnKey },
            { "escape", juce::KeyPress::escapeKey }, { "space", juce::KeyPress::spaceKey },
            { "backspace", juce::KeyPress::backspaceKey },
            { "up", juce::KeyPress::upKey },         { "down", juce::KeyPress::downKey },
            { "left", juce::KeyPress::leftKey },     { "right", juce::KeyPress::rightKey },
            { "F1", juce::KeyPress::F1Key },         { "F9", juce::KeyPress::F9Key },
            { "delete", juce::KeyPress::deleteKey }, { "home", juce::KeyPress::homeKey },
            { "end", juce::KeyPress::endKey },
        };
        return keys;
    }

    // The modifier names a stored key may carry, with the flag each stands for.
    const std::vector<std::pair<const char*, int>>& modifierNames()
    {
        static const std::vector<std::pair<const char*, int>> names = {
            { "cmd", juce::ModifierKeys::commandModifier }, { "command", juce::ModifierKeys::commandModifier },
            { "shift", juce::ModifierKeys::shiftModifier }, { "alt", juce::ModifierKeys::altModifier },
            { "option", juce::ModifierKeys::altModifier },  { "opt", juce::ModifierKeys::altModifier },
            { "ctrl", juce::ModifierKeys::ctrlModifier },   { "control", juce::ModifierKeys::ctrlModifier },
        };
        return names;
    }

    bool contextsOverlap (const juce::String& a, const juce::String& b)
    {
        return a == b || a == "global" || b == "global";
    }

    /** A menu item's own key, in the text form the settings write keys in. */
    struct MenuKey
    {
        MenuKeyItem item;
        const char* key;
        const char* name;
    };

    // The menus' own keys, outside the table: the one list that the menus show, the main
    // window's keys answer and the key bindings editor keeps from every command.
    constexpr MenuKey menuKeys[] = {
        { MenuKeyItem::quit, "cmd+q", "Quit" },
        { MenuKeyItem::aiSettings, "cmd+,", "AI Settings..." },
        { MenuKeyItem::undoHistory, "cmd+shift+u", "Undo History" },
    };

    const MenuKey& menuKeyOf (MenuKeyItem item)
    {
        for (const auto& menuKey : menuKeys)
            if (menuKey.item == item)
                return menuKey;
        jassertfalse; // every item has its row
        return menuKeys[0];
    }
} // namespace

HotkeyManager& HotkeyManager::getInstance()
{
    static HotkeyManager manager;
    return manager;
}

std::vector<HotkeyCommandDef> HotkeyManager::getDefaultCommands()
{
    std::vector<HotkeyCommandDef> result;
    result.reserve (std::size (builtInCommands));
    HotkeyManager parser;
    for (const auto& raw : builtInCommands)
    {
        // The parsed keys carry no text character, so they match a press typed with either case.
        result.push_back ({ raw.command, raw.name, raw.category, parser.stringToKey (raw.defaultKey), raw.context });
    }
    return result;
}

void HotkeyManager::registerDefaults()
{
    definitions.clear();
    userKeys.clear();
    for (const auto& def : getDefaultCommands())
        registerCommand (def);
    loadUserKeys();
    keysChanged();
}

void HotkeyManager::registerCommand (const HotkeyCommandDef& def)
{
    for (auto& existing : definitions)
    {
        if (existing.command == def.command)
        {
            existing = def;
            return;
        }
    }
    definitions.push_back (def);
}

const HotkeyCommandDef* HotkeyManager::getCommandDef (int command) const
{
    for (const auto& def : definitions)
        if ((int) def.command == command)
            return &def;
    return nullptr;
}

juce::KeyPress HotkeyManager::getKeyForCommand (int command) const
{
    if (auto it = userKeys.find (command); it != userKeys.end())
        return it->second;
    if (auto* def = getCommandDef (command))
        return def->defaultKey;
    return {};
}

bool HotkeyManager::matchesCommand (int command, const juce::KeyPress& key) const
{
    return getKeyForCommand (command) == key;
}

bool HotkeyManager::hasUserOverride (int command) const
{
    return userKeys.find (command) != userKeys.end();
}

void HotkeyManager::setUserOverride (int command, const juce::KeyPress& key)
{
    // Kept as it is stored and read back: without the character the press typed.
    userKeys[command] = juce::KeyPress (key.getKeyCode(), key.getModifiers(), 0);
    saveUserKeys();
    keysChanged();
}

void HotkeyManager::clearUserOverride (int command)
{
    userKeys.erase (command);
    saveUserKeys();
    keysChanged();
}

void HotkeyManager::resetToDefault (int command)
{
    clearUserOverride (command);
}

void HotkeyManager::resetAllToDefaults()
{
    userKeys.clear();
    saveUserKeys();
    keysChanged();
}

std::vector<HotkeyCommand> HotkeyManager::getConflicts (const juce::KeyPress& key, const juce::String& context) const
{
    std::vector<HotkeyCommand> result;
    for (const auto& def : definitions)
        if (contextsOverlap (def.context, context) && getKeyForCommand (def.command) == key)
            result.push_back (def.command);
    return result;
}

//==============================================================================
juce::String HotkeyManager::keyToString (const juce::KeyPress& key) const
{
    if (key.getKeyCode() == 0)
        return {};

    const auto mods = key.getModifiers();
    juce::String text;
    if (mods.isCommandDown())
        text << "cmd+";
    if (mods.isShiftDown())
        text << "shift+";
    if (mods.isAltDown())
        text << "alt+";
    if (mods.isCtrlDown() && ! mods.isCommandDown())
        text << "ctrl+";

    const auto code = key.getKeyCode();
    for (const auto& named : namedKeys())
        if (code == named.keyCode)
            return text + named.name;

    if (key.getTextCharacter() >= 32)
        return text + juce::String::charToString (juce::CharacterFunctions::toLowerCase (key.getTextCharacter()));
    if (code >= 32 && code <= 126)
        return text + juce::String::charToString (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code));
    return text + juce::String (code);
}

juce::KeyPress HotkeyManager::stringToKey (const juce::String& text) const
{
    // Blanks mean nothing in a key's text ("Ctrl + K" is Ctrl+K).
    auto rest = text.toLowerCase().removeCharacters (" \t\r\n");
    if (rest.isEmpty())
        return {};

    // Modifiers come in any order, each as often as it is written (once counts); Ctrl and
    // the command key are one modifier on this platform, so either name reads as it.
    int flags = 0;
    for (bool stripped = true; stripped;)
    {
        stripped = false;
        for (const auto& [name, flag] : modifierNames())
        {
            const auto prefix = juce::String (name) + "+";
            // The key itself may be "+": a text that is only a prefix keeps it as the key.
            if (rest.startsWith (prefix) && rest.length() > prefix.length())
            {
                flags |= flag;
                rest = rest.substring (prefix.length());
                stripped = true;
                break;
            }
        }
    }

    const juce::ModifierKeys mods (flags);
    for (const auto& named : namedKeys())
        if (rest == juce::String (named.name).toLowerCase())
            return juce::KeyPress (named.keyCode, mods, 0);

    // No text character, as the table's own keys: a key press matches whatever character its
    // modifiers made of the key (Ctrl+J types a line feed, Shift+K an upper-case K).
    if (rest.length() == 1)
        return juce::KeyPress ((int) juce::CharacterFunctions::toUpperCase (rest[0]), mods, 0);
    // A key without a name (F5, Page Up, Insert) is written as its decimal key code, and read
    // back as it, so that a key given to a command is the key it has after a restart.
    if (rest.length() <= 10 && rest.containsOnly ("0123456789") && rest.getLargeIntValue() > 126 && rest.getLargeIntValue() <= std::numeric_limits<int>::max())
        return juce::KeyPress ((int) rest.getLargeIntValue(), mods, 0);
    return {};
}

juce::String HotkeyManager::keyToDisplayText (const juce::KeyPress& key)
{
    if (key.getKeyCode() == 0)
        return {};

    const auto mods = key.getModifiers();
    juce::String text;
#if JUCE_MAC
    if (mods.isCommandDown())
        text << "Cmd+";
    if (mods.isShiftDown())
        text << "Shift+";
    if (mods.isAltDown())
        text << "Opt+";
    if (mods.isCtrlDown())
        text << "Ctrl+";
#else
    // The command modifier is Ctrl here.
    if (mods.isCommandDown() || mods.isCtrlDown())
        text << "Ctrl+";
    if (mods.isShiftDown())
        text << "Shift+";
    if (mods.isAltDown())
        text << "Alt+";
#endif

    const auto code = key.getKeyCode();
    for (const auto& named : namedKeys())
        if (code == named.keyCode)
            return text + juce::String (named.name).substring (0, 1).toUpperCase() + juce::String (named.name).substring (1);

    auto character = key.getTextCharacter();
    if (character < 32 && code >= 32 && code <= 126)
        character = (juce::juce_wchar) code;
    if (character >= 32)
        return text + juce::String::charToString (juce::CharacterFunctions::toUpperCase (character));
    // The framework's own name, each word capitalised as the named keys are ("Page Down").
    auto words = juce::StringArray::fromTokens (juce::KeyPress (code).getTextDescription(), " ", {});
    for (auto& word : words)
        word = word.substring (0, 1).toUpperCase() + word.substring (1);
    return text + words.joinIntoString (" ");
}

juce::KeyPress HotkeyManager::getMenuItemKey (MenuKeyItem item)
{
    // Read once: the main window asks for every key pressed.
    static const auto keys = []
    {
        const HotkeyManager parser;
        std::vector<std::pair<MenuKeyItem, juce::KeyPress>> parsed;
        for (const auto& menuKey : menuKeys)
            parsed.emplace_back (menuKey.item, parser.stringToKey (menuKey.key));
        return parsed;
    }();
    for (const auto& [owner, key] : keys)
        if (owner == item)
            return key;
    return {};
}

juce::String HotkeyManager::getMenuItemName (MenuKeyItem item)
{
    return menuKeyOf (item).name;
}

std::optional<MenuKeyItem> HotkeyManager::menuKeyItemOwning (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code <= 0 || code >= 256)
        return std::nullopt;
    // Ctrl and the command key are one key off the Mac; on it either answers the item.
    const auto heldOf = [] (const juce::ModifierKeys& mods)
    {
        return std::tuple (mods.isCommandDown() || mods.isCtrlDown(), mods.isShiftDown(), mods.isAltDown());
    };
    for (const auto& menuKey : menuKeys)
    {
        const auto own = getMenuItemKey (menuKey.item);
        if (heldOf (key.getModifiers()) == heldOf (own.getModifiers())
            && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) own.getKeyCode()))
            return menuKey.item;
    }
    return std::nullopt;
}

juce::String HotkeyManager::menuItemOwning (const juce::KeyPress& key)
{
    const auto item = menuKeyItemOwning (key);
    return item.has_value() ? getMenuItemName (*item) : juce::String();
}

juce::String HotkeyManager::getDisplayTextForCommand (int command) const
{
    return keyToDisplayText (getKeyForCommand (command));
}

void HotkeyManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void HotkeyManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void HotkeyManager::keysChanged()
{
    // GCC 12 misreads ListenerList's stack iterator as dangling; the list unregisters it before returning.
   #if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wdangling-pointer"
   #endif
    listeners.call ([] (Listener& l) { l.hotkeysChanged(); });
   #if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
    #pragma GCC diagnostic pop
   #endif
}

//==============================================================================
juce::String HotkeyManager::getSettingsPropertyName (const HotkeyCommandDef& def) const
{
    const auto base = def.name.replace (" ", "_");

    int sameName = 0, sameNameAndContext = 0;
    for (const auto& other : definitions)
    {
        if (other.name == def.name)
        {
            ++sameName;
            if (other.context == def.context)
                ++sameNameAndContext;
        }
    }

    if (sameName <= 1)
        return base;
    if (sameNameAndContext <= 1)
        return base + "@" + def.context;
    return base + "@" + def.context + "#" + juce::String ((int) def.command);
}

void HotkeyManager::loadUserKeys()
{
    const auto stored = AppSettings::getHotkeyOverrides();
    auto* object = stored.getDynamicObject();
    if (object == nullptr || ! stored.isObject())
    {
        Logger::warning ("Key bindings: the stored \"hotkeyOverrides\" is not an object; every command keeps its default key");
        return;
    }

    // Every property the table can read: a command's own name and the older shared one.
    juce::StringArray known;
    for (const auto& def : definitions)
    {
        known.addIfNotAlreadyThere (getSettingsPropertyName (def));
        known.addIfNotAlreadyThere (def.name.replace (" ", "_"));
    }
    for (const auto& property : object->getProperties())
        if (! known.contains (property.name.toString()))
            Logger::warning ("Key bindings: the stored key \"" + property.name.toString() + "\" names no command; ignored");

    bool readSharedForm = false;
    for (const auto& def : definitions)
    {
        const auto own = getSettingsPropertyName (def);
        const auto shared = def.name.replace (" ", "_");

        juce::var value;
        juce::String property = own;
        if (object->hasProperty (own))
        {
            value = object->getProperty (own);
        }
        else if (own != shared && object->hasProperty (shared))
        {
            // An older file kept one property for every command of this name.
            value = object->getProperty (shared);
            property = shared;
            readSharedForm = true;
        }
        else
        {
            continue;
        }

        if (! value.isString())
        {
            Logger::warning ("Key bindings: the stored key of \"" + property + "\" is not a text; \"" + def.name
                             + "\" keeps its default key");
            continue;
        }
        // An empty text is a command the user left without a key on purpose.
        const auto text = value.toString();
        const auto key = stringToKey (text);
        if (key.getKeyCode() != 0 || text.trim().isEmpty())
            userKeys[(int) def.command] = key;
        else
            Logger::warning ("Key bindings: \"" + text.substring (0, 40) + "\" stored for \"" + def.name
                             + "\" is not a key; it keeps its default key");
    }

    resolveTakenKeys();

    if (readSharedForm)
        saveUserKeys();
}

bool HotkeyManager::isChosenKey (int command) const
{
    const auto it = userKeys.find (command);
    if (it == userKeys.end() || it->second.getKeyCode() == 0)
        return false;
    const auto* def = getCommandDef (command);
    return def == nullptr || ! (def->defaultKey == it->second);
}

void HotkeyManager::resolveTakenKeys()
{
    // A key the user chose belongs to that command alone, as the key bindings editor leaves it
    // after "Reassign": a command that had it by default gives it up, and of two commands
    // given the same key the first in the table keeps it.
    for (const auto& def : definitions)
    {
        const int command = (int) def.command;
        if (! isChosenKey (command))
            continue;
        const auto key = userKeys[command];
        for (const auto& other : definitions)
        {
            const int otherCommand = (int) other.command;
            // Two commands of one name are one action in two places ("Undo" and the piano roll's
            // "Undo"), and may share a key as their defaults do.
            if (otherCommand == command || other.name == def.name || ! contextsOverlap (def.context, other.context)
                || ! (getKeyForCommand (otherCommand) == key))
                continue;
            if (isChosenKey (otherCommand))
            {
                // Reached here only when the other comes later: the earlier one kept it.
                Logger::warning ("Key bindings: \"" + keyToString (key) + "\" is stored for both \"" + def.name + "\" and \""
                                 + other.name + "\"; it stays with \"" + def.name + "\" and \"" + other.name
                                 + "\" keeps its default key");
                userKeys.erase (otherCommand);
                if (getKeyForCommand (otherCommand) == key)
                    userKeys[otherCommand] = {};
            }
            else
            {
                Logger::warning ("Key bindings: \"" + keyToString (key) + "\" is stored for \"" + def.name + "\" and was \""
                                 + other.name + "\"'s by default; \"" + other.name + "\" is left without a key");
                userKeys[otherCommand] = {};
            }
        }
    }
}

bool HotkeyManager::isKeyChosenForAnother (const juce::KeyPress& key, int command) const
{
    for (const auto& [other, chosen] : userKeys)
    {
        const auto* def = getCommandDef (other);
        if (other != command && def != nullptr && def->context == "global" && isChosenKey (other) && chosen == key)
            return true;
    }
    return false;
}

bool HotkeyManager::keepsDefaultKey (int command) const
{
    const auto* def = getCommandDef (command);
    return def != nullptr && getKeyForCommand (command) == def->defaultKey;
}

void HotkeyManager::saveUserKeys() const
{
    auto* object = new juce::DynamicObject(); // owned by the var below
    const juce::var overrides (object);
    for (const auto& def : definitions)
    {
        if (auto it = userKeys.find ((int) def.command); it != userKeys.end())
            object->setProperty (getSettingsPropertyName (def), keyToString (it->second));
    }
    AppSettings::setHotkeyOverrides (overrides);
}
} // namespace kavrodaw
