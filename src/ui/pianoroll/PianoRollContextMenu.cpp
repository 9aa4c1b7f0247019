#include "ui/pianoroll/PianoRollView.h"

#include "app/HotkeyManager.h"
#include "ui/ShortcutText.h"

namespace kavrodaw::ui
{
juce::PopupMenu PianoRollView::buildNoteContextMenu (juce::Point<int> position)
{
    const auto hit = findNoteAt (position);
    if (hit >= 0 && selectedNotes_.count (hit) == 0)
        selectNote (hit, false);

    const auto n = (int) selectedNotes_.size();

    juce::PopupMenu edit;
    edit.addItem (1, "Cut", n > 0);
    edit.addItem (2, "Copy", n > 0);
    edit.addItem (3, "Paste", ! clipboard_.empty());
    edit.addItem (4, "Duplicate", n > 0);
    edit.addItem (5, "Delete", n > 0);

    juce::PopupMenu velocity;
    // Each item names the key its command answers now.
    velocity.addItem (30, commandShortcutText (HotkeyCommand::crescendo, "Crescendo"), n >= 2);
    velocity.addItem (31, commandShortcutText (HotkeyCommand::decrescendo, "Decrescendo"), n >= 2);
    velocity.addItem (32, commandShortcutText (HotkeyCommand::muteUnmuteNotes, "Mute / Unmute"), n > 0);

    juce::PopupMenu transform;
    transform.addItem (40, commandShortcutText (HotkeyCommand::reverseNotes, "Reverse"), n > 0);
    transform.addItem (41, commandShortcutText (HotkeyCommand::invertPitch, "Invert Pitch"), n > 0);
    transform.addItem (42, commandShortcutText (HotkeyCommand::scaleQuantize, "Scale Quantize"), n > 0);
    transform.addItem (43, commandShortcutText (HotkeyCommand::doubleSpeed, "Double Speed"), n > 0);
    transform.addItem (44, commandShortcutText (HotkeyCommand::halfSpeed, "Half Speed"), n > 0);

    juce::PopupMenu menu;
    menu.addSubMenu ("Edit", edit);
    menu.addSeparator();
    menu.addItem (10, commandShortcutText (HotkeyCommand::pianoRollSplitAtPlayhead, "Split at Playhead"), n > 0);
    menu.addItem (11, commandShortcutText (HotkeyCommand::glueJoinNotes, "Glue / Join"), n >= 2);
    menu.addSeparator();
    menu.addItem (20, commandShortcutText (HotkeyCommand::quantizeNotes, "Quantize"), n > 0);
    menu.addItem (21, commandShortcutText (HotkeyCommand::humanize, "Humanize"), n > 0);
    menu.addItem (22, commandShortcutText (HotkeyCommand::legato, "Legato"), n > 0);
    menu.addSubMenu ("Velocity", velocity);
    menu.addSubMenu ("Transform", transform);
    menu.addSeparator();
    menu.addItem (60, "Detect Chord", n >= 2);
    menu.addSeparator();
    menu.addItem (50, commandShortcutText (HotkeyCommand::selectAllNotes, "Select All"));
    return menu;
}

void PianoRollView::showNoteContextMenu (juce::Point<int> position)
{
    if (getActiveClip() == nullptr)
        return;

    auto menu = buildNoteContextMenu (position);
    const auto screen = localPointToGlobal (position);

    // The result reaches the view through a weak reference: a view closed while the
    // menu is open is left alone.
    juce::Component::SafePointer<PianoRollView> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                        [safeThis] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->handleNoteContextMenuResult (result);
                        });
}

void PianoRollView::handleNoteContextMenuResult (int itemId)
{
    switch (itemId)
    {
        case 1: cutSelectedNotes(); break;
        case 2: copySelectedNotes(); break;
        case 3: pasteNotesAt (getPlayheadClipBeat()); break;
        case 4: duplicateSelectedNotes(); break;
        case 5: deleteSelectedNotes(); break;
        case 10: splitSelectedAtPlayhead(); break;
        case 11: glueSelectedNotes(); break;
        case 20: quantizeSelectionToGrid(); break;
        case 21: humanizeSelection (0.02, 0.1); break;
        case 22: legatoSelection(); break;
        case 30: crescendoSelection(); break;
        case 31: decrescendoSelection(); break;
        case 32: muteOrUnmuteSelection(); break;
        case 40: reverseSelection(); break;
        case 41: invertSelection(); break;
        case 42: scaleQuantizeSelection(); break;
        case 43: doubleSpeedSelection(); break;
        case 44: halfSpeedSelection(); break;
        case 50:
            if (getActiveMidiData() != nullptr)
                selectAllNotes();
            break;
        case 60:
        {
            const auto name = detectChordFromSelection();
            if (name.isNotEmpty())
            {
                detectedChordName_ = name;
                detectedChordTime_ = juce::Time::getCurrentTime();
                repaint();
            }
            break;
        }
        default: break;
    }
}
} // namespace kavrodaw::ui
