#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "app/AppSettings.h"
#include "app/HotkeyManager.h"
#include "app/Logger.h"
#include "support/TempAppData.h"

#include <set>

using namespace kavrodaw;

namespace
{
const auto cmd = juce::ModifierKeys::commandModifier;
const auto shift = juce::ModifierKeys::shiftModifier;
const auto alt = juce::ModifierKeys::altModifier;
const auto ctrl = juce::ModifierKeys::ctrlModifier;

juce::KeyPress key (int code, int mods = 0, juce::juce_wchar text = 0) { return juce::KeyPress (code, juce::ModifierKeys (mods), text); }

std::vector<HotkeyCommand> commands (std::initializer_list<HotkeyCommand> list) { return list; }
} // namespace

TEST (HotkeyManager, TheTableHoldsEveryCommandInOrderWithRoundTrippingKeys)
{
    test::TempAppData appData;
    HotkeyManager manager;
    manager.registerDefaults();

    const auto& defs = manager.getCommandDefs();
    ASSERT_EQ (defs.size(), 111u);
    std::map<juce::String, int> nameUses;
    for (size_t i = 0; i < defs.size(); ++i)
    {
        SCOPED_TRACE (defs[i].name);
        EXPECT_EQ ((int) defs[i].command, (int) i);
        EXPECT_EQ (defs[i].defaultKey.getTextCharacter(), 0);
        EXPECT_TRUE (juce::StringArray ({ "global", "arrangement", "pianoroll" }).contains (defs[i].context));
        EXPECT_EQ (manager.stringToKey (manager.keyToString (defs[i].defaultKey)), defs[i].defaultKey);
        ++nameUses[defs[i].name];
    }

    std::set<juce::String> twice;
    for (auto& [name, uses] : nameUses)
        if (uses > 1)
            twice.insert (name);
    EXPECT_EQ (twice, (std::set<juce::String> { "Undo", "Redo", "Select Tool", "Zoom to Selection", "Zoom to Fit All",
                                                "Split at Playhead", "Toggle Snap" }));

    struct Spot { int command; const char* name; const char* category; const char* keyText; };
    const Spot spots[] = {
        { 0, "Play / Stop", "Transport", "space" },        { 9, "Redo", "Global", "cmd+shift+z" },
        { 22, "Toggle Generate", "Panels", "cmd+alt+g" },  { 23, "Toggle Debug Console", "Panels", "`" },
        { 27, "Detach/Attach Mixer", "View", "shift+m" },  { 89, "Scale Quantize", "Piano Roll", "" },         { 30, "UI Scale Up", "View", "cmd+=" },
        { 46, "Delete Selection", "Arrangement", "delete" }, { 57, "Nudge Clip Right (Beat)", "Arrangement", "shift+right" },
        { 65, "Add Audio Track", "Global", "cmd+t" },      { 90, "Double Speed", "Piano Roll", "cmd+]" },
        { 100, "Birds-Eye View", "Piano Roll", "alt+z" },  { 103, "Close Piano Roll", "Piano Roll", "escape" },
        { 110, "Record In Place", "Piano Roll", "" },
    };
    for (const auto& s : spots)
    {
        SCOPED_TRACE (s.name);
        ASSERT_NE (manager.getCommandDef (s.command), nullptr);
        EXPECT_EQ (manager.getCommandDef (s.command)->name, s.name);
        EXPECT_EQ (manager.getCommandDef (s.command)->category, s.category);
        EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (s.command)), s.keyText);
    }
}

TEST (HotkeyManager, KeyTextParsesAndPrints)
{
    HotkeyManager manager;
    struct Case { const char* text; juce::KeyPress expected; const char* printed; };
    // Keys read from text carry no text character, as the table's keys do.
    const Case cases[] = {
        { "space", key (juce::KeyPress::spaceKey), "space" },
        { "  CMD+Shift+Z ", key ('Z', cmd | shift), "cmd+shift+z" },
        { "alt+z", key ('Z', alt), "alt+z" },
        { "F1", key (juce::KeyPress::F1Key), "F1" },
        { "shift+left", key (juce::KeyPress::leftKey, shift), "shift+left" },
        { "cmd+=", key ('=', cmd), "cmd+=" },
        { "cmd++", key ('+', cmd), "cmd++" },
        { "+", key ('+'), "+" },
        { "shift+cmd+z", key ('Z', cmd | shift), "cmd+shift+z" },          // modifiers in another order
        { "ctrl+shift+j", key ('J', ctrl | shift), "cmd+shift+j" },        // Ctrl is the command key here
        { "Ctrl + Shift + D", key ('D', ctrl | shift), "cmd+shift+d" },    // as the menus write it
        { "alt+shift+alt+p", key ('P', shift | alt), "shift+alt+p" },      // a modifier twice
        { "option+command+g", key ('G', cmd | alt), "cmd+alt+g" },
        { "f5", {}, "" },
        { "", {}, "" },
        { "cmd+", {}, "" },
        { "shift+ctrl+", {}, "" },
        { "hyper+q", {}, "" },
        { "zz", {}, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.text + "\"");
        const auto parsed = manager.stringToKey (c.text);
        EXPECT_EQ (parsed.getKeyCode(), c.expected.getKeyCode());
        EXPECT_EQ (parsed.getModifiers().getRawFlags(), c.expected.getModifiers().getRawFlags());
        EXPECT_EQ (parsed.getTextCharacter(), c.expected.getTextCharacter());
        EXPECT_EQ (manager.keyToString (parsed), c.printed);
    }

    EXPECT_EQ (manager.keyToString (key (juce::KeyPress::F5Key)), juce::String (juce::KeyPress::F5Key));
    // Keys without a name are written as their key codes, and read back as the same key.
    for (const int code : { juce::KeyPress::F2Key, juce::KeyPress::F5Key, juce::KeyPress::F8Key, juce::KeyPress::F10Key,
                            juce::KeyPress::F12Key, juce::KeyPress::pageUpKey, juce::KeyPress::pageDownKey, juce::KeyPress::insertKey })
        for (const int mods : { 0, (int) (cmd | shift), (int) alt })
        {
            const auto pressed = key (code, mods);
            SCOPED_TRACE (HotkeyManager::keyToDisplayText (pressed));
            EXPECT_EQ (manager.stringToKey (manager.keyToString (pressed)), pressed);
        }
    for (const char* notAKey : { "12", "0126", "99999999999", "99999999999999999999999", "18446744073709551617", "-5", "12a" })
        EXPECT_EQ (manager.stringToKey (notAKey).getKeyCode(), 0) << notAKey;
    EXPECT_EQ (manager.keyToString (key ('A', 0, 'A')), "a");
    // Ctrl and the command key are one modifier here, written as "cmd+".
    EXPECT_EQ (manager.keyToString (key ('A', juce::ModifierKeys::ctrlModifier | cmd)), "cmd+a");
}

TEST (HotkeyManager, MatchingIgnoresLetterCaseAndEmptyDefaultsMatchNothing)
{
    test::TempAppData appData;
    HotkeyManager manager;
    EXPECT_FALSE (manager.matchesCommand (undo, key ('Z', cmd, 'z'))); // nothing registered yet
    manager.registerDefaults();

    EXPECT_TRUE (manager.matchesCommand (undo, key ('Z', cmd, 'z')));
    EXPECT_TRUE (manager.matchesCommand (undo, key ('z', cmd, 'Z')));
    EXPECT_FALSE (manager.matchesCommand (undo, key ('Z', cmd | shift, 'Z')));
    EXPECT_EQ (manager.getKeyForCommand (scaleQuantize).getKeyCode(), 0);
    EXPECT_FALSE (manager.matchesCommand (scaleQuantize, key ('M', 0, 'm')));
}

TEST (HotkeyManager, AStoredKeyIsTheKeyPressedAfterARestartWhateverCharacterItTypes)
{
    // Each stored text with the press X11 delivers for its key: Ctrl turns a letter into a
    // control character (Ctrl+J types a line feed), Shift into an upper-case one.
    struct Case
    {
        HotkeyCommand command;
        const char* stored;
        juce::KeyPress pressed;
        juce::KeyPress oldKey;
    };
    const Case cases[] = {
        { toggleDebugWindow, "cmd+shift+j", key ('J', ctrl | shift, 0x0a), key ('D', ctrl | shift, 0x04) },
        { toggleAIPanel, "shift+ctrl+u", key ('U', ctrl | shift, 0x15), key ('k', ctrl, 0x0b) },
        { toggleLoop, "cmd+g", key ('g', ctrl, 0x07), key ('l', 0, 'l') },
        { toggleRecord, "shift+k", key ('K', shift, 'K'), key ('r', 0, 'r') },
        { stop, "alt+shift+alt+p", key ('P', shift | alt, 'P'), key (juce::KeyPress::returnKey, 0, 0x0d) },
    };

    test::TempAppData appData;
    auto* stored = new juce::DynamicObject(); // owned by the var
    const juce::var overrides (stored);
    {
        HotkeyManager manager;
        manager.registerDefaults();
        for (const auto& c : cases)
            stored->setProperty (manager.getSettingsPropertyName (*manager.getCommandDef (c.command)), c.stored);
    }
    AppSettings::setHotkeyOverrides (overrides);

    HotkeyManager manager;
    manager.registerDefaults();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        EXPECT_TRUE (manager.matchesCommand (c.command, c.pressed)) << manager.keyToString (manager.getKeyForCommand (c.command));
        EXPECT_FALSE (manager.matchesCommand (c.command, c.oldKey));
        // The key bindings editor shows the key that acts.
        EXPECT_EQ (manager.getDisplayTextForCommand (c.command), HotkeyManager::keyToDisplayText (c.pressed));
    }

    // Set in this session, from the press itself, it acts the same way and is stored in the one form.
    manager.setUserOverride (toggleGamePanel, key ('Y', ctrl | alt, 0x19));
    EXPECT_TRUE (manager.matchesCommand (toggleGamePanel, key ('y', ctrl | alt, 0x19)));
    EXPECT_EQ (manager.getKeyForCommand (toggleGamePanel).getTextCharacter(), 0);
    const auto written = juce::JSON::parse (test::storedJson ("hotkeyOverrides"));
    EXPECT_EQ (written["Toggle_Game_Panel"].toString(), "cmd+alt+y");
    EXPECT_EQ (written["Toggle_AI_Panel"].toString(), "cmd+shift+u");
}

TEST (HotkeyManager, TheMenusOwnKeysAreKnownWhateverTheCommandKeyIsCalled)
{
    struct Case { juce::KeyPress key; const char* item; };
    const Case cases[] = {
        { key ('Q', cmd), "Quit" },           { key ('q', ctrl, 0x11), "Quit" },       { key (',', cmd), "AI Settings..." },
        { key ('U', cmd | shift), "Undo History" }, { key ('Q', cmd | shift), "" },   { key ('Q', cmd | alt), "" },
        { key ('Q'), "" },                    { key ('U', cmd), "" },                  { key (juce::KeyPress::F5Key, cmd), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HotkeyManager::menuItemOwning (c.key), c.item) << HotkeyManager::keyToDisplayText (c.key);
}

TEST (HotkeyManager, EachMenuItemWithAKeyOfItsOwnIsFoundByThatKey)
{
    struct Case { MenuKeyItem item; const char* name; const char* key; };
    const Case cases[] = {
        { MenuKeyItem::quit, "Quit", "cmd+q" },
        { MenuKeyItem::aiSettings, "AI Settings...", "cmd+," },
        { MenuKeyItem::undoHistory, "Undo History", "cmd+shift+u" },
    };
    const HotkeyManager parser;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto own = HotkeyManager::getMenuItemKey (c.item);
        EXPECT_EQ (HotkeyManager::getMenuItemName (c.item), c.name);
        EXPECT_EQ (parser.keyToString (own), c.key);
        EXPECT_EQ (own.getTextCharacter(), 0) << "stored as the table's keys are";
        EXPECT_EQ (HotkeyManager::menuKeyItemOwning (own), c.item);
        // As pressed, with the character it types; with Alt as well it is some other key.
        EXPECT_EQ (HotkeyManager::menuKeyItemOwning (key (own.getKeyCode(), own.getModifiers().getRawFlags(), (juce::juce_wchar) own.getKeyCode())), c.item);
        EXPECT_EQ (HotkeyManager::menuKeyItemOwning (key (own.getKeyCode(), own.getModifiers().getRawFlags() | alt)), std::nullopt);
    }
}

TEST (HotkeyManager, KeysAreShownAsThisPlatformNamesThem)
{
    // Keys without a name of the table's own are shown in the framework's words, capitalised.
    EXPECT_EQ (HotkeyManager::keyToDisplayText (key (juce::KeyPress::pageDownKey)), "Page Down");
    EXPECT_EQ (HotkeyManager::keyToDisplayText (key (juce::KeyPress::insertKey)), "Insert");
    EXPECT_EQ (HotkeyManager::keyToDisplayText (key (juce::KeyPress::F7Key, shift)), "Shift+F7");

    HotkeyManager manager;
    struct Case { const char* text; const char* shown; };
    const Case cases[] = {
#if JUCE_MAC
        { "cmd+shift+d", "Cmd+Shift+D" }, { "cmd+alt+g", "Cmd+Opt+G" }, { "alt+m", "Opt+M" },
#else
        { "cmd+shift+d", "Ctrl+Shift+D" }, { "cmd+alt+g", "Ctrl+Alt+G" }, { "ctrl+k", "Ctrl+K" }, { "alt+m", "Alt+M" },
#endif
        { "shift+m", "Shift+M" }, { "space", "Space" }, { "escape", "Escape" },
        { "`", "`" }, { "shift+left", "Shift+Left" }, { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (HotkeyManager::keyToDisplayText (manager.stringToKey (c.text)), c.shown);
    }
    EXPECT_EQ (HotkeyManager::keyToDisplayText (key (juce::KeyPress::F5Key)), "F5");
}

TEST (HotkeyManager, NoTwoCommandsThatCanActInOnePlaceShareADefaultKey)
{
    // A global command acts wherever the focus is; an arrangement or piano roll command where
    // that view has it. The two commands of one name are one action in two places.
    const auto defs = HotkeyManager::getDefaultCommands();
    for (size_t i = 0; i < defs.size(); ++i)
        for (size_t j = i + 1; j < defs.size(); ++j)
        {
            const auto& a = defs[i];
            const auto& b = defs[j];
            const bool samePlace = a.context == b.context || a.context == "global" || b.context == "global";
            if (! samePlace || a.name == b.name || a.defaultKey.getKeyCode() == 0)
                continue;
            EXPECT_FALSE (a.defaultKey == b.defaultKey) << "\"" << a.name << "\" (" << a.context << ") and \"" << b.name << "\" ("
                                                        << b.context << ") share " << HotkeyManager::keyToDisplayText (a.defaultKey);
        }

    // The mixer's keys: M slides it up, Shift+M gives it a window of its own; the marker lane is Alt+M.
    HotkeyManager manager;
    const auto keyOf = [&defs, &manager] (HotkeyCommand command) { return manager.keyToString (defs[(size_t) command].defaultKey); };
    EXPECT_EQ (keyOf (toggleMixerOverlay), "m");
    EXPECT_EQ (keyOf (detachAttachMixer), "shift+m");
    EXPECT_EQ (keyOf (toggleMarkerLane), "alt+m");
}

TEST (HotkeyManager, UserKeysAreStoredByNameAndSurviveARestart)
{
    test::TempAppData appData;
    {
        HotkeyManager manager;
        manager.registerDefaults();
        manager.setUserOverride (toggleRecord, key ('R', shift, 'R'));
    }
    EXPECT_EQ (test::storedJson ("hotkeyOverrides"), test::normalisedJson (R"({"Toggle_Record":"shift+r"})"));

    HotkeyManager manager;
    manager.registerDefaults();
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (toggleRecord)), "shift+r");
    EXPECT_TRUE (manager.hasUserOverride (toggleRecord));

    manager.resetAllToDefaults();
    EXPECT_EQ (test::storedJson ("hotkeyOverrides"), "{}");
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (toggleRecord)), "r");

    // A key without a name survives it as well.
    manager.setUserOverride (toggleLoop, key (juce::KeyPress::F5Key, shift));
    HotkeyManager restarted;
    restarted.registerDefaults();
    EXPECT_EQ (restarted.getKeyForCommand (toggleLoop), key (juce::KeyPress::F5Key, shift));
    EXPECT_EQ (HotkeyManager::keyToDisplayText (restarted.getKeyForCommand (toggleLoop)), "Shift+F5");
}

TEST (HotkeyManager, AKeyForOneOfTwoSameNamedCommandsLeavesTheOtherAlone)
{
    test::TempAppData appData;
    {
        HotkeyManager manager;
        manager.registerDefaults();
        manager.setUserOverride (undo, key ('U', cmd, 'u'));
        manager.setUserOverride (pianoRollSelectTool, key ('S', alt, 's'));
    }

    HotkeyManager manager;
    manager.registerDefaults();
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (undo)), "cmd+u");
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (pianoRollUndo)), "cmd+z");
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (selectTool)), "v");
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (pianoRollSelectTool)), "alt+s");
    EXPECT_EQ (test::storedJson ("hotkeyOverrides"),
               test::normalisedJson (R"({"Undo@global":"cmd+u","Select_Tool@pianoroll":"alt+s"})"));
}

TEST (HotkeyManager, AnOlderSharedPropertyIsReadOnceForEachCommandAndRewritten)
{
    test::TempAppData appData;
    test::writeSettingsText (R"({"hotkeyOverrides":{"Undo":"cmd+u","Stop":"not a key","Nonsense":"x","Zoom_In":"shift+="}})");

    HotkeyManager manager;
    manager.registerDefaults();
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (undo)), "cmd+u");
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (pianoRollUndo)), "cmd+u");
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (stop)), "return"); // unparsable: default kept
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (zoomIn)), "shift+=");
    EXPECT_EQ (test::storedJson ("hotkeyOverrides"),
               test::normalisedJson (R"({"Undo@global":"cmd+u","Zoom_In":"shift+=","Undo@pianoroll":"cmd+u"})"));

    // From now on the two are separate.
    manager.clearUserOverride (pianoRollUndo);
    manager.registerDefaults();
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (undo)), "cmd+u");
    EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (pianoRollUndo)), "cmd+z");
}

TEST (HotkeyManager, DamagedStoredKeysAreIgnoredOrResolvedAndLogged)
{
    struct Case
    {
        const char* label;
        const char* stored;
        std::vector<std::pair<HotkeyCommand, const char*>> expected;
        int logLines;
    };
    const Case cases[] = {
        { "not an object", R"({"hotkeyOverrides":["Toggle_Loop","k"]})", { { toggleLoop, "l" } }, 1 },
        { "a text for the whole", R"({"hotkeyOverrides":"k"})", { { toggleLoop, "l" } }, 1 },
        { "entries that are no text, name nothing or no key",
          R"({"hotkeyOverrides":{"Toggle_Loop":5,"Toggle_Record":{"k":1},"No_Such":"k","Stop":"hyper+q","Save":"cmd+u"}})",
          { { toggleLoop, "l" }, { toggleRecord, "r" }, { stop, "return" }, { save, "cmd+u" } }, 4 },
        { "a key that was another's by default",
          R"({"hotkeyOverrides":{"Toggle_Loop":"cmd+r"}})", { { toggleLoop, "cmd+r" }, { reverseAudioClip, "" }, { reverseNotes, "" } }, 2 },
        { "one key for two", R"({"hotkeyOverrides":{"Toggle_Loop":"k","Toggle_Record":"k"}})",
          { { toggleRecord, "k" }, { toggleLoop, "l" } }, 1 },
        { "the editor's own form after a reassign", R"({"hotkeyOverrides":{"Toggle_Loop":"r","Toggle_Record":""}})",
          { { toggleLoop, "r" }, { toggleRecord, "" } }, 0 },
        { "a default repeated", R"({"hotkeyOverrides":{"Toggle_Record":"r"}})", { { toggleRecord, "r" } }, 0 },
        { "modifiers in another order or twice", R"({"hotkeyOverrides":{"Toggle_Loop":"shift+cmd+cmd+j","Stop":"shift+"}})",
          { { toggleLoop, "cmd+shift+j" }, { stop, "return" } }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::TempAppData appData;
        test::writeSettingsText (c.stored);
        juce::StringArray lines;
        Logger::setSink ([&lines] (const juce::String& line) { if (line.contains ("Key bindings:")) lines.add (line); });
        HotkeyManager manager;
        manager.registerDefaults();
        Logger::setSink (nullptr);
        for (const auto& [command, text] : c.expected)
            EXPECT_EQ (manager.keyToString (manager.getKeyForCommand (command)), text) << manager.getCommandDef (command)->name;
        EXPECT_EQ (lines.size(), c.logLines) << lines.joinIntoString ("\n");
    }
}

TEST (HotkeyManager, ConflictsFollowContextOverlap)
{
    test::TempAppData appData;
    HotkeyManager manager;
    manager.registerDefaults();

    struct Case { const char* keyText; const char* context; std::vector<HotkeyCommand> expected; };
    const Case cases[] = {
        { "cmd+z", "arrangement", commands ({ undo }) },
        { "cmd+z", "global", commands ({ undo, pianoRollUndo }) },
        { "cmd+z", "pianoroll", commands ({ undo, pianoRollUndo }) },
        { "r", "arrangement", commands ({ toggleRecord }) },
        { "cmd+r", "arrangement", commands ({ reverseAudioClip }) },
        { "cmd+1", "global", commands ({ arrangementView }) },
        { "alt+1", "arrangement", commands ({ narrowGrid }) },
        { "q", "arrangement", commands ({ toggleRecordQuantize }) },
        { "cmd+shift+f", "global", commands ({}) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.keyText) + " in " + c.context);
        EXPECT_EQ (manager.getConflicts (manager.stringToKey (c.keyText), c.context), c.expected);
    }

    manager.setUserOverride (toggleRecord, manager.stringToKey ("cmd+shift+f"));
    EXPECT_EQ (manager.getConflicts (manager.stringToKey ("cmd+shift+f"), "pianoroll"), commands ({ toggleRecord }));
}

TEST (HotkeyManager, RegisterCommandReplacesOrAppends)
{
    test::TempAppData appData;
    HotkeyManager manager;
    manager.registerDefaults();
    manager.registerCommand ({ stop, "Halt", "Transport", manager.stringToKey ("h"), "global" });
    EXPECT_EQ (manager.getCommandDefs().size(), 111u);
    EXPECT_EQ (manager.getCommandDef (stop)->name, "Halt");
    EXPECT_EQ (manager.getCommandDefs()[1].name, "Halt");
    EXPECT_EQ (manager.getCommandDef (200), nullptr);
    EXPECT_EQ (manager.getKeyForCommand (200).getKeyCode(), 0);

    manager.registerCommand ({ (HotkeyCommand) 111, "Extra", "Global", {}, "global" });
    EXPECT_EQ (manager.getCommandDefs().size(), 112u);
}
