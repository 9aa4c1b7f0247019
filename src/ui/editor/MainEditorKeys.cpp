#include "ui/editor/MainEditor.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/GenerationFeature.h"

#include "app/HotkeyManager.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/AutomationLane.h"
#include "model/TrackActions.h"
#include "ui/OpenTextBox.h"
#include "ui/Theme.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/MediaCommands.h"
#include "ui/editor/features/RemixFeature.h"

namespace kavrodaw::ui
{
namespace
{
    using juce::ModifierKeys;

    constexpr int cmd = ModifierKeys::commandModifier;
    constexpr int shift = ModifierKeys::shiftModifier;
    constexpr int alt = ModifierKeys::altModifier;

    int modifierBits (const juce::KeyPress& key)
    {
        return key.getModifiers().getRawFlags()
             & (ModifierKeys::shiftModifier | ModifierKeys::ctrlModifier | ModifierKeys::altModifier | ModifierKeys::commandModifier);
    }

    /** The key code with exactly these modifiers held; letters compared without case. */
    bool matches (const juce::KeyPress& key, int code, int modifiers)
    {
        if (modifierBits (key) != modifiers)
            return false;
        const int keyCode = key.getKeyCode();
        if (keyCode < 256 && code < 256)
            return juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) keyCode)
                == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);
        return keyCode == code;
    }

    bool typed (const juce::KeyPress& key, juce::juce_wchar lower)
    {
        const auto c = key.getTextCharacter();
        return juce::CharacterFunctions::toLowerCase (c) == lower;
    }

    bool letterWithoutCommandKeys (const juce::KeyPress& key, juce::juce_wchar lower)
    {
        const auto mods = key.getModifiers();
        if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
            return false;
        return juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == lower;
    }

    bool isTyping()
    {
        return OpenTextBox::isTyping();
    }

    /** A key that types a character into a text box: no Ctrl, Alt or Command held. */
    bool typesACharacter (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        return ! (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()) && key.getTextCharacter() >= ' ';
    }

    bool isArrangementEditKey (const juce::KeyPress& key)
    {
        const int code = key.getKeyCode();
        if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && modifierBits (key) == 0)
            return true;
        if (! key.getModifiers().isCommandDown())
            return false;
        for (auto letter : { 'c', 'x', 'v', 'd' })
            if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) == (juce::juce_wchar) letter || typed (key, (juce::juce_wchar) letter))
                return true;
        return false;
    }

    /** Which command of the shortcut table a key press is for, row by row. A row names its
        command and whether the press has the row's own form of the command's default key
        (some rows take a typed character with any modifiers, or a key in either case). */
    class GlobalKeys
    {
    public:
        GlobalKeys (const HotkeyManager& table, const juce::KeyPress& pressed) : keys (table), key (pressed) {}

        /** The command's key as the key bindings editor shows it; while that is the default,
            also the row's own forms of it, unless the user gave the key to another command.
            A command given another key, or none, no longer answers its old one. */
        bool operator() (HotkeyCommand command, bool rowMatches) const
        {
            if (keys.getCommandDef (command) == nullptr)
                return fixed (rowMatches);
            const bool bound = isBoundKey (keys.getKeyForCommand (command));
            if (! keys.keepsDefaultKey (command))
                return bound;
            return (bound || rowMatches) && ! keys.isKeyChosenForAnother (key, command);
        }

        /** A row that is in no command's table entry: its key, unless the user gave it to a command. */
        bool fixed (bool rowMatches) const { return rowMatches && ! keys.isKeyChosenForAnother (key, -1); }

        bool boundToAnyOf (std::initializer_list<HotkeyCommand> commands) const
        {
            for (const auto command : commands)
                if (isBoundKey (keys.getKeyForCommand (command)))
                    return true;
            return false;
        }

    private:
        bool isBoundKey (const juce::KeyPress& bound) const { return bound.getKeyCode() != 0 && bound == key; }

        const HotkeyManager& keys;
        const juce::KeyPress& key;
    };

    /** A key of the arrangement's clip edits: delete, duplicate, copy, cut, paste and the
        split at the playhead (which also says why when there is nothing to split). */
    bool isClipEditKey (const GlobalKeys& is, const juce::KeyPress& key)
    {
        return isArrangementEditKey (key)
            || is.boundToAnyOf ({ HotkeyCommand::deleteSelection, HotkeyCommand::duplicateSelection, HotkeyCommand::copySelection,
                                  HotkeyCommand::cutSelection, HotkeyCommand::pasteSelection, HotkeyCommand::splitAtPlayhead });
    }
} // namespace

bool MainEditor::keyPressed (const juce::KeyPress& key)
{
    lastKeyRefusal.clear();
    lastKeyAnswer.clear();
    // An open text box that lost the keyboard (a window taking it back from a menu hands it
    // to what had it before) still gets what is typed: its letters are no commands.
    if (OpenTextBox::takeStrayKey (key))
        return true;
    // Whatever the key bindings say, a character typed while a text box is edited is its text.
    if (typesACharacter (key) && isTyping())
        return false;

    // Rows in order: the first that matches acts. Each row acts for a command of the shortcut
    // table on the key the key bindings editor shows for it.
    const GlobalKeys is (HotkeyManager::getInstance(), key);

    if (is (HotkeyCommand::undo, matches (key, 'z', cmd)))
        return stepKeyPressed (true);
    if (is (HotkeyCommand::redo, matches (key, 'z', cmd | shift) || matches (key, 'y', cmd)))
        return stepKeyPressed (false);

    if (isClipEditKey (is, key) && ! isTyping() && arrangementView_ != nullptr && viewMode_ != ViewMode::Mixer)
        if (arrangementView_->keyPressed (key))
            return true;

    if (is (HotkeyCommand::newProject, matches (key, 'n', cmd)))         { features_->documents().performNewProject(); return true; }
    if (is (HotkeyCommand::openProject, matches (key, 'o', cmd)))        { features_->documents().performOpenProject(); return true; }
    if (is (HotkeyCommand::saveAs, matches (key, 's', cmd | shift)))     { features_->documents().performSaveAs(); return true; }
    if (is (HotkeyCommand::save, matches (key, 's', cmd)))               { features_->documents().performSave(); return true; }
    if (is (HotkeyCommand::bounceExport, matches (key, 'b', cmd)))       { features_->media().performBounceExport(); return true; }
    const auto menuItem = HotkeyManager::menuKeyItemOwning (key);
    if (is.fixed (menuItem == MenuKeyItem::quit))         { handleFileMenu (8); return true; } // Quit, asked as the menu's item is
    if (is.fixed (menuItem == MenuKeyItem::aiSettings))
    {
        if (ui::isAISettingsAvailable())
        {
            handleSettingsMenu (2003);
            return true;
        }
        // Withheld from this build, as its menu item is: the key says so rather than nothing.
        lastKeyRefusal = "AI Settings are not part of this build; nothing was opened";
        showStatusToast (lastKeyRefusal, {}, 4000);
        return true;
    }
    if (is (HotkeyCommand::toggleAIPanel, matches (key, 'k', cmd)))      { getFeatures().chat().toggleAICommandPanel(); return true; }
    if (is (HotkeyCommand::toggleYouTube, matches (key, 'y', cmd | shift)))
    {
        if (leftTabs_ != nullptr)
        {
            const int last = leftTabs_->getNumTabs() - 1;
            leftTabs_->setCurrentTabIndex (leftTabs_->getCurrentTabIndex() == last ? 0 : last, true);
        }
        return true;
    }
    if (is (HotkeyCommand::toggleGamePanel, matches (key, 'g', cmd | shift)))     { features_->game().toggleGamePanel(); return true; }
    if (is (HotkeyCommand::toggleSampleBrowser, matches (key, 'b', cmd | shift))) { features_->sampleLibrary().toggleSampleBrowser(); return true; }
    if (is (HotkeyCommand::toggleVeriZudoz, matches (key, 'l', cmd | shift)))     { features_->remix().toggleVeriZudoz(); return true; }
    if (is (HotkeyCommand::toggleGenerate, matches (key, 'g', cmd | alt)))        { getFeatures().generation().toggleGeneratePanel(); return true; }

    // As the Settings menu's scales: every view takes the new size of its type, not only its bounds.
    auto rescale = [this] (float scale)
    {
        ui::applyUiScale (scale);
        refreshAppearance();
        return true;
    };
    if (is (HotkeyCommand::uiScaleUp, matches (key, '=', cmd) || matches (key, '+', cmd) || matches (key, '+', cmd | shift)))
        return rescale (juce::jmin (ui::getUiScale() + 0.1f, 2.0f));
    if (is (HotkeyCommand::uiScaleDown, matches (key, '-', cmd)))
        return rescale (juce::jmax (ui::getUiScale() - 0.1f, 0.75f));
    if (is (HotkeyCommand::uiScaleReset, matches (key, '0', cmd)))
        return rescale (1.0f);

    if (is (HotkeyCommand::playStop, matches (key, juce::KeyPress::spaceKey, 0)))
    {
        if (transportBar_ != nullptr)
            transportBar_->togglePlayStop();
        return true;
    }
    if (is (HotkeyCommand::toggleRecordQuantize, letterWithoutCommandKeys (key, 'q')) && ! isTyping())
    {
        toggleRecordQuantizeShortcut();
        return true;
    }
    if (is (HotkeyCommand::stop, matches (key, juce::KeyPress::returnKey, 0)))
    {
        if (transportBar_ != nullptr)
            transportBar_->stop();
        return true;
    }
    if (is (HotkeyCommand::mixerView, key.getKeyCode() == '2' && key.getModifiers().isCommandDown()))
    {
        setViewMode (ViewMode::Mixer);
        return true;
    }
    if (is (HotkeyCommand::arrangementView, key.getKeyCode() == '1' && key.getModifiers().isCommandDown()))
    {
        setViewMode (ViewMode::Arrangement);
        return true;
    }
    // M alone slides the mixer up; with Shift (or Command) it moves the mixer into its own window and back.
    if (is (HotkeyCommand::toggleMixerOverlay, matches (key, 'm', 0)) && ! isTyping())
    {
        toggleMixerSlidePanel();
        return true;
    }
    if (is (HotkeyCommand::detachAttachMixer, matches (key, 'm', shift) || matches (key, 'm', cmd))
        && (key.getModifiers().isCommandDown() || ! isTyping()))
    {
        if (mixerWindow_ != nullptr)
            attachMixer();
        else
            detachMixer();
        return true;
    }
    if (is (HotkeyCommand::toggleView, matches (key, juce::KeyPress::tabKey, 0)))
    {
        setViewMode (viewMode_ == ViewMode::Arrangement ? ViewMode::Mixer : ViewMode::Arrangement);
        return true;
    }
    if (is (HotkeyCommand::toggleLoop, typed (key, 'l')) && ! isTyping())
    {
        if (transportBar_ != nullptr)
            transportBar_->toggleLoop();
        return true;
    }
    // Command+R is another command's key (reversing the selected audio clips).
    if (is (HotkeyCommand::toggleRecord, typed (key, 'r') && ! key.getModifiers().isCommandDown()) && ! isTyping())
    {
        if (transportBar_ != nullptr)
            transportBar_->toggleRecord();
        return true;
    }
    const bool instrumentTrack = is (HotkeyCommand::addInstrumentTrack, matches (key, 't', cmd | shift));
    if (instrumentTrack || is (HotkeyCommand::addAudioTrack, matches (key, 't', cmd)))
    {
        const auto name = juce::String (instrumentTrack ? "Instrument " : "Audio ") + juce::String (session_.getProject().getNumTracks() + 1);
        return session_.getActionExecutor().perform (std::make_unique<model::AddTrackAction> (
            session_.getProject(), name, instrumentTrack ? model::TrackType::instrument : model::TrackType::audio));
    }
    if (is (HotkeyCommand::rescanPlugins, matches (key, 'p', cmd | shift))) { triggerPluginRescan(); return true; }
    if (is (HotkeyCommand::toggleAutomation, matches (key, 'a', 0)) && ! isTyping())
    {
        bool anyVisible = false;
        for (const auto& track : session_.getProject().getTracks())
            for (auto* lane : track->getAllLanes())
                anyVisible = anyVisible || lane->isVisible();
        for (const auto& track : session_.getProject().getTracks())
            for (auto* lane : track->getAllLanes())
                lane->setVisible (! anyVisible);
        session_.getProject().sendChangeMessage();
        return true;
    }
    // Command+E alone is the arrangement's split at the playhead, never the bounce.
    if (is (HotkeyCommand::bounceExport, matches (key, 'e', cmd | shift)))
    {
        features_->media().performBounceExport();
        return true;
    }
    if (is (HotkeyCommand::jumpToLoopEnd, key.getTextCharacter() == '.') && ! isTyping())
    {
        auto* transport = session_.getAudioEngine().getTransportController();
        const double loopEnd = session_.getProject().getTransportState().getLoopEndBeat();
        if (transport != nullptr && loopEnd > 0.0)
            transport->setPosition (loopEnd);
        return true;
    }
    if (is (HotkeyCommand::jumpToLoopStart, key.getTextCharacter() == ',' && ! key.getModifiers().isCommandDown()) && ! isTyping())
    {
        if (auto* transport = session_.getAudioEngine().getTransportController())
            transport->setPosition (session_.getProject().getTransportState().getLoopStartBeat());
        return true;
    }
    if (is (HotkeyCommand::toggleDebugConsole, key.getTextCharacter() == '`') && ! isTyping())
    {
        getFeatures().diagnostics().toggleDebugConsole();
        return true;
    }
    if (is (HotkeyCommand::toggleDebugWindow, matches (key, 'd', cmd | shift))) { getFeatures().diagnostics().toggleDebugWindow(); return true; }
    if (is (HotkeyCommand::toggleMCPServer, matches (key, 'm', cmd | shift)))   { getFeatures().diagnostics().toggleMCPServer(); return true; }
    if (is.fixed (menuItem == MenuKeyItem::undoHistory))  { getFeatures().diagnostics().toggleUndoHistoryPanel(); return true; }

    // The start and the end of the song are the arrangement's to find: it moves its view along.
    if ((is (HotkeyCommand::jumpToStart, false) || is (HotkeyCommand::jumpToEnd, false)) && ! isTyping() && arrangementView_ != nullptr)
        return arrangementView_->keyPressed (key);

    return false;
}

bool MainEditor::mixerWindowKeyPressed (const juce::KeyPress& key)
{
    // The clip edits stay the arrangement's: from the mixer they would change clips out of sight.
    if (isClipEditKey (GlobalKeys (HotkeyManager::getInstance(), key), key))
        return OpenTextBox::takeStrayKey (key);
    return keyPressed (key);
}

//==============================================================================
void MainEditor::toggleRecordQuantizeShortcut()
{
    if (transportBar_ != nullptr)
        transportBar_->toggleRecordQuantize();
}

bool MainEditor::stepKeyPressed (bool undoing)
{
    // While a song's plug-ins are made in steps, what was done on them meanwhile (a drop on a
    // mixer strip) waits for them and is done in its turn; an undo or redo takes its own turn
    // after it, as an agent's does, so that it takes back or brings again the same step as it
    // would have had that gesture been done at once.
    auto& engine = session_.getAudioEngine();
    if (! engine.isBuildingInSteps())
        return takeStepForKey (undoing);
    const juce::String what = undoing ? "Undo" : "Redo";
    Logger::info (what + " key: waits for the song's plug-ins to be made");
    lastKeyAnswer = what + " waits for the song's plug-ins to be made, and is done once they are.";
    engine.whenSongWhole ([safe = juce::Component::SafePointer<MainEditor> (this), undoing]
    {
        if (safe == nullptr)
            return;
        safe->lastKeyAnswer.clear();
        safe->lastKeyRefusal.clear();
        (void) safe->takeStepForKey (undoing);
    });
    return true;
}

bool MainEditor::takeStepForKey (bool undoing)
{
    auto& executor = session_.getActionExecutor();
    if (! undoing)
    {
        const auto description = session_.getUndoManager().getRedoDescription();
        const bool redone = executor.redo();
        sayWhatAStepKeyDid ("Redo", redone, description);
        return redone;
    }
    // Read before the undo: afterwards it names the step before.
    const auto description = session_.getUndoManager().getUndoDescription();
    const bool undone = executor.undo();
    getFeatures().chat().reportUndoToChat (undone && executor.getLastStepFailure().isEmpty(), description,
                                           undone ? executor.describeLastStepFailure ("Undo", description) : juce::String());
    sayWhatAStepKeyDid ("Undo", undone, description);
    return undone;
}

void MainEditor::sayWhatAStepKeyDid (const juce::String& what, bool stepTaken, const juce::String& description)
{
    if (! stepTaken)
    {
        lastKeyRefusal = "there is nothing to " + what.toLowerCase() + " (the undo history holds no step "
                         + (what == "Undo" ? "to take back)" : "to bring again)");
        return;
    }
    sayWhyAStepWasNotDone (what, description);
    if (lastKeyRefusal.isEmpty())
        lastKeyAnswer = (what == "Undo" ? "Undid " : "Redid ")
                        + (description.isNotEmpty() ? "\"" + description + "\"." : juce::String ("the step (it has no name)."));
}

void MainEditor::sayWhyAStepWasNotDone (const juce::String& what, const juce::String& description)
{
    const auto& executor = session_.getActionExecutor();
    const auto& why = executor.getLastStepFailure();
    if (why.isEmpty())
        return;
    const auto told = executor.describeLastStepFailure (what, description);
    Logger::warning (told);
    lastKeyRefusal = told;
    showStatusToast (told, {}, 8000);
}

void MainEditor::showStatusToast (const juce::String& text, std::function<void()> onDetails, int durationMs)
{
    if (statusToast_ != nullptr)
        statusToast_->show (text, std::move (onDetails), durationMs);
}

//==============================================================================
bool MainEditor::isInSidePanelEdge (juce::Point<int> position) const
{
    auto* panel = getActiveSidePanel();
    if (panel == nullptr)
        return false;
    const auto b = panel->getBounds();
    return std::abs (position.x - b.getX()) <= 8 && position.y >= b.getY() && position.y <= b.getBottom();
}

void MainEditor::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (isInSidePanelEdge (e.getPosition()) ? juce::MouseCursor::LeftRightResizeCursor
                                                        : juce::MouseCursor::NormalCursor);
}

void MainEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! isInSidePanelEdge (e.getPosition()))
        return;
    sidePanelDrag_.active = true;
    sidePanelDrag_.startScreenX = e.getScreenX();
    auto* browser = features_->sampleLibrary().getDockedSampleBrowser();
    sidePanelDrag_.browser = browser != nullptr && getActiveSidePanel() == browser;
    // The browser's edge moves with the mouse from the width it shows: a stored width below
    // its 520-pixel floor would otherwise swallow the first part of the drag.
    sidePanelDrag_.startWidth = sidePanelDrag_.browser ? juce::jlimit (320, 1000, browser->getWidth() + 16) : dock_.sidePanelWidth;
}

void MainEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! sidePanelDrag_.active)
        return;
    const int width = juce::jlimit (320, 1000, sidePanelDrag_.startWidth + (sidePanelDrag_.startScreenX - e.getScreenX()));
    if (sidePanelDrag_.browser)
        features_->sampleLibrary().setSampleBrowserWidth (width); // lays the editor out
    else
    {
        dock_.sidePanelWidth = width;
        resized();
    }
}

void MainEditor::mouseUp (const juce::MouseEvent&)
{
    sidePanelDrag_.active = false;
}
} // namespace kavrodaw::ui
