#include "EditorTestSupport.h"

#include "app/HotkeyManager.h"
#include "engine/transport/TransportController.h"
#include "model/AutomationLane.h"
#include "support/XWindowState.h"
#include "ui/OpenTextBox.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/editor/MixerWindow.h"

// Every text box of the program, while it is edited, takes every key that types a character:
// none of the shortcut table's plain keys acts then, also when the box's label is open
// without the keyboard (the window took the keyboard back from a menu after the box had
// asked for it, and gave it to what had it before).
namespace kavrodaw::test
{
namespace
{
    /** The shortcut table's keys that type a character: no Ctrl, Alt or Command. */
    std::vector<juce::KeyPress> typingKeysOfTheTable()
    {
        std::vector<juce::KeyPress> keys;
        for (const auto& def : HotkeyManager::getDefaultCommands())
        {
            const auto k = def.defaultKey;
            const auto mods = k.getModifiers();
            const int code = k.getKeyCode();
            if (code < ' ' || code > '~' || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
                continue;
            const auto character = mods.isShiftDown() ? juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code)
                                                      : juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);
            const juce::KeyPress press (code, mods, character);
            if (std::find (keys.begin(), keys.end(), press) == keys.end())
                keys.push_back (press);
        }
        return keys;
    }

    juce::String textOf (const std::vector<juce::KeyPress>& keys)
    {
        juce::String text;
        for (const auto& k : keys)
            text << juce::String::charToString (k.getTextCharacter());
        return text;
    }

    template <typename Type>
    void collect (juce::Component& root, std::vector<Type*>& found)
    {
        if (auto* c = dynamic_cast<Type*> (&root))
            found.push_back (c);
        for (auto* child : root.getChildren())
            collect (*child, found);
    }

    /** What the plain keys of the table would change: views, panels, transport and the arrangement's tools. */
    juce::String commandState (ui::MainEditor& e)
    {
        auto& project = e.getProject();
        const auto* transport = e.getAudioEngine().getTransportController();
        const auto* view = e.getArrangementView();
        int lanesShown = 0;
        for (const auto& track : project.getTracks())
            for (auto* lane : track->getAllLanes())
                lanesShown += lane->isVisible() ? 1 : 0;
        juce::String s;
        s << "mixer slide " << (int) e.getDockState().mixerSlideOpen << ", mixer window " << (int) (e.getMixerWindow() != nullptr)
          << ", view " << (int) e.getViewMode() << ", playing " << (int) transport->isPlaying() << ", recording "
          << (int) transport->isRecording() << ", at beat " << transport->getPositionBeats() << ", loop "
          << (int) project.getTransportState().isLooping() << ", record quantize " << (int) project.recordQuantizeEnabled
          << ", lanes shown " << lanesShown << ", tracks " << project.getNumTracks() << ", tool " << (int) view->getToolMode()
          << ", snap " << (int) view->isSnapEnabled() << ", zoom " << view->getPixelsPerBeat() << ", markers "
          << (int) view->isMarkerLaneVisible() << ", undo steps " << e.getUndoManager().getNumberOfUnitsTakenUpByStoredCommands();
        return s;
    }

    void type (juce::ComponentPeer& peer, const std::vector<juce::KeyPress>& keys)
    {
        for (const auto& k : keys)
            peer.handleKeyPress (k);
    }

    /** Every editable label under the root, each opened as a rename from a menu opens when the window
        takes the keyboard back only after the box asked for it: `before` has the keyboard again and
        the box is open without it. The table's typing keys then go in as the window gets them. */
    void typeIntoEveryLabel (ui::MainEditor& e, juce::Component& root, juce::Component& before, const char* where)
    {
        const auto keys = typingKeysOfTheTable();
        std::vector<juce::Label*> labels;
        collect (root, labels);
        int tried = 0;
        for (auto* label : labels)
        {
            if (! label->isShowing() || ! (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick()))
                continue;
            SCOPED_TRACE (juce::String (where) + ": the label showing \"" + label->getText() + "\"");
            ++tried;
            const auto name = label->getText();
            const auto stateBefore = commandState (e);

            auto* peer = label->getPeer();
            ASSERT_NE (peer, nullptr);
            // The display is shared with other tests' windows: one of them may take the keyboard
            // between this window's asking for it and the answer, and `before` is then left
            // without it (as the box would be, unlike what the case sets up); it asks again.
            before.grabKeyboardFocus();
            for (int takenByAnotherProgram = 0;
                 ! before.hasKeyboardFocus (false) && ! keyboardIsWithThisProgram() && takenByAnotherProgram < 20; ++takenByAnotherProgram)
                before.grabKeyboardFocus();
            ASSERT_TRUE (before.hasKeyboardFocus (false)) << "what had the keyboard before the box opened could not take it";
            peer->handleFocusLoss();
            label->showEditor();
            peer->handleFocusGain();
            auto* box = label->getCurrentTextEditor();
            ASSERT_NE (box, nullptr);
            ASSERT_FALSE (box->hasKeyboardFocus (false)) << "the box should be open without the keyboard";
            EXPECT_EQ (ui::OpenTextBox::find(), box);

            type (*peer, keys);
            EXPECT_EQ (box->getText(), textOf (keys));
            EXPECT_TRUE (box->hasKeyboardFocus (false));
            EXPECT_EQ (commandState (e), stateBefore);

            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)); // the box closes, its text discarded
            EXPECT_TRUE (pumpUntil ([label] { return ! label->isBeingEdited(); }));
            EXPECT_EQ (label->getText(), name);
        }
        EXPECT_GT (tried, 0) << where << " shows no editable label";
    }
} // namespace

TEST (MainEditorTextBoxes, WhileATextBoxIsEditedEveryTypedKeyIsItsTextAndNoCommandActs)
{
    EditorHarness h;
    h.loadDemo();
    auto& e = *h.editor;
    e.setSize (1600, 1000);
    e.addToDesktop (0);
    e.setVisible (true);
    e.toggleMixerSlidePanel(); // the mixer's strips and their names show
    ASSERT_TRUE (pumpUntil ([&] { return e.getMixerPanel() != nullptr && e.getMixerPanel()->isShowing(); }));
    auto& arrangement = *e.getArrangementView();
    const auto keys = typingKeysOfTheTable();
    ASSERT_TRUE (textOf (keys).containsChar ('m') && textOf (keys).containsChar ('r') && textOf (keys).containsChar ('l'))
        << textOf (keys);

    // The labels: track names, the tempo and key, the mixer's strip names.
    typeIntoEveryLabel (e, e, arrangement, "main window");

    // The text fields that show: each with the keyboard takes the keys.
    std::vector<juce::TextEditor*> fields;
    collect (e, fields);
    for (auto* field : fields)
    {
        if (! field->isShowing() || field->isReadOnly() || ! field->getWantsKeyboardFocus()
            || dynamic_cast<juce::Label*> (field->getParentComponent()) != nullptr)
            continue;
        SCOPED_TRACE ("the text field \"" + field->getName() + "\" " + field->getComponentID());
        const auto text = field->getText();
        const auto stateBefore = commandState (e);
        field->grabKeyboardFocus();
        ASSERT_TRUE (field->hasKeyboardFocus (false));
        type (*field->getPeer(), keys);
        EXPECT_NE (field->getText(), text);
        EXPECT_EQ (commandState (e), stateBefore);
        field->setText (text, false);
    }

    // The mixer in its own window: its strips' names keep the keys the window hands on to the main window's commands.
    e.detachMixer();
    ASSERT_NE (e.getMixerWindow(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return e.getMixerWindow()->isShowing(); }));
    // What had the keyboard in that window before the box opened: a stand-in that takes it.
    juce::Component before;
    before.setWantsKeyboardFocus (true);
    e.getMixerWindow()->getContentComponent()->addAndMakeVisible (before);
    before.setBounds (0, 0, 4, 4);
    typeIntoEveryLabel (e, *e.getMixerWindow(), before, "mixer window");
    e.getMixerWindow()->getContentComponent()->removeChildComponent (&before);
    e.attachMixer();
}
} // namespace kavrodaw::test
