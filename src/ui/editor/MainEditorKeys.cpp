#include "ui/editor/MainEditor.h"

#include "engine/transport/TransportController.h"
#include "mcp/MCPServer.h"
#include "model/AutomationLane.h"
#include "model/TrackActions.h"
#include "ui/Theme.h"
#include "ui/debug/DebugConsole.h"
#include "ui/debug/DebugWindow.h"
#include "ui/debug/UndoHistoryWindow.h"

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
        return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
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
} // namespace

bool MainEditor::keyPressed (const juce::KeyPress& key)
{
    // Rows in order: the first that matches acts.
    if (matches (key, 'z', cmd))
    {
        // Read before the undo: afterwards it names the step before.
        const auto description = undoManager_.getUndoDescription();
        const bool undone = actionExecutor_.undo();
        reportUndoToChat (undone, description);
        return undone;
    }
    if (matches (key, 'z', cmd | shift) || matches (key, 'y', cmd))
        return actionExecutor_.redo();

    if (isArrangementEditKey (key) && ! isTyping() && arrangementView_ != nullptr && viewMode_ != ViewMode::Mixer)
        if (arrangementView_->keyPressed (key))
            return true;

    if (matches (key, 'n', cmd))         { performNewProject(); return true; }
    if (matches (key, 'o', cmd))         { performOpenProject(); return true; }
    if (matches (key, 's', cmd | shift)) { performSaveAs(); return true; }
    if (matches (key, 's', cmd))         { performSave(); return true; }
    if (matches (key, 'b', cmd))         { performBounceExport(); return true; }
    if (matches (key, 'q', cmd))         { handleFileMenu (8); return true; } // Quit, asked as the menu's item is
    if (matches (key, ',', cmd))
    {
        if (ui::isAISettingsAvailable())
            handleSettingsMenu (2003);
        return true;
    }
    if (matches (key, 'k', cmd))         { toggleAICommandPanel(); return true; }
    if (matches (key, 'y', cmd | shift))
    {
        if (leftTabs_ != nullptr)
        {
            const int last = leftTabs_->getNumTabs() - 1;
            leftTabs_->setCurrentTabIndex (leftTabs_->getCurrentTabIndex() == last ? 0 : last, true);
        }
        return true;
    }
    if (matches (key, 'g', cmd | shift)) { toggleGamePanel(); return true; }
    if (matches (key, 'b', cmd | shift)) { toggleSampleBrowser(); return true; }
    if (matches (key, 'l', cmd | shift)) { toggleVeriZudoz(); return true; }
    if (matches (key, 'g', cmd | alt))   { toggleGeneratePanel(); return true; }

    auto rescale = [this] (float scale)
    {
        ui::applyUiScale (scale);
        resized();
        repaint();
        return true;
    };
    if (matches (key, '=', cmd) || matches (key, '+', cmd) || matches (key, '+', cmd | shift))
        return rescale (juce::jmin (ui::getUiScale() + 0.1f, 2.0f));
    if (matches (key, '-', cmd))
        return rescale (juce::jmax (ui::getUiScale() - 0.1f, 0.75f));
    if (matches (key, '0', cmd))
        return rescale (1.0f);

    if (matches (key, juce::KeyPress::spaceKey, 0))
    {
        if (transportBar_ != nullptr)
            transportBar_->togglePlayStop();
        return true;
    }
    if (letterWithoutCommandKeys (key, 'q') && ! isTyping())
    {
        toggleRecordQuantizeShortcut();
        return true;
    }
    if (matches (key, juce::KeyPress::returnKey, 0))
    {
        if (transportBar_ != nullptr)
            transportBar_->stop();
        return true;
    }
    if (key.getKeyCode() == '2' && key.getModifiers().isCommandDown())
    {
        setViewMode (ViewMode::Mixer);
        return true;
    }
    if (key.getKeyCode() == '1' && key.getModifiers().isCommandDown())
    {
        setViewMode (ViewMode::Arrangement);
        return true;
    }
    if (letterWithoutCommandKeys (key, 'm') && ! isTyping())
    {
        toggleMixerSlidePanel();
        return true;
    }
    if (key.getKeyCode() == 'm' && (key.getModifiers().isShiftDown() || key.getModifiers().isCommandDown()))
    {
        if (mixerWindow_ != nullptr)
            attachMixer();
        else
            detachMixer();
        return true;
    }
    if (matches (key, juce::KeyPress::tabKey, 0))
    {
        setViewMode (viewMode_ == ViewMode::Arrangement ? ViewMode::Mixer : ViewMode::Arrangement);
        return true;
    }
    if (typed (key, 'l') && ! isTyping())
    {
        if (transportBar_ != nullptr)
            transportBar_->toggleLoop();
        return true;
    }
    if (typed (key, 'r') && ! isTyping())
    {
        if (transportBar_ != nullptr)
            transportBar_->toggleRecord();
        return true;
    }
    if (matches (key, 't', cmd | shift) || matches (key, 't', cmd))
    {
        const bool instrument = key.getModifiers().isShiftDown();
        const auto name = juce::String (instrument ? "Instrument " : "Audio ") + juce::String (project_->getNumTracks() + 1);
        return actionExecutor_.perform (std::make_unique<model::AddTrackAction> (
            *project_, name, instrument ? model::TrackType::instrument : model::TrackType::audio));
    }
    if (matches (key, 'p', cmd | shift)) { triggerPluginRescan(); return true; }
    if (matches (key, 'a', 0) && ! isTyping() && project_ != nullptr)
    {
        bool anyVisible = false;
        for (const auto& track : project_->getTracks())
            for (auto* lane : track->getAllLanes())
                anyVisible = anyVisible || lane->isVisible();
        for (const auto& track : project_->getTracks())
            for (auto* lane : track->getAllLanes())
                lane->setVisible (! anyVisible);
        project_->sendChangeMessage();
        return true;
    }
    if (matches (key, 'e', cmd) || matches (key, 'e', cmd | shift))
    {
        performBounceExport();
        return true;
    }
    if (key.getTextCharacter() == '.' && ! isTyping())
    {
        auto* transport = audioEngine_.getTransportController();
        const double loopEnd = project_->getTransportState().getLoopEndBeat();
        if (transport != nullptr && loopEnd > 0.0)
            transport->setPosition (loopEnd);
        return true;
    }
    if (key.getTextCharacter() == ',' && ! key.getModifiers().isCommandDown() && ! isTyping())
    {
        if (auto* transport = audioEngine_.getTransportController())
            transport->setPosition (project_->getTransportState().getLoopStartBeat());
        return true;
    }
    if (key.getTextCharacter() == '`' && ! isTyping())
    {
        toggleDebugConsole();
        return true;
    }
    if (matches (key, 'd', cmd | shift)) { toggleDebugWindow(); return true; }
    if (matches (key, 'm', cmd | shift)) { toggleMCPServer(); return true; }
    if (matches (key, 'u', cmd | shift)) { toggleUndoHistoryPanel(); return true; }

    return false;
}

//==============================================================================
void MainEditor::toggleDebugConsole()
{
    if (debugConsole_ == nullptr)
        return logNotAvailableYet ("Debug console");
    debugConsole_->toggle();
    if (debugConsole_->isConsoleOpen())
        debugConsole_->toFront (false);
}

// The "Debug Tools" window is not built yet: say so rather than do nothing.
void MainEditor::toggleDebugWindow()
{
    if (debugWindow_ == nullptr)
        return logNotAvailableYet ("Debug Tools window");
    debugWindow_->toggleVisibility();
}

void MainEditor::toggleUndoHistoryPanel()
{
    if (undoHistoryWindow_ == nullptr)
        undoHistoryWindow_ = std::make_unique<ui::UndoHistoryWindow> (undoManager_);
    undoHistoryWindow_->toggleVisibility();
}

void MainEditor::openDebugConsoleWithFilter (const juce::String& filter)
{
    if (debugConsole_ == nullptr)
        return logNotAvailableYet ("Debug console");
    debugConsole_->openWithFilter (filter);
}

void MainEditor::toggleMCPServer()
{
    if (mcpServer_ == nullptr)
        return;
    if (mcpServer_->isRunning())
        mcpServer_->stop();
    else
        mcpServer_->start (assistant_->getOptions().mcpWebSocketPort, assistant_->getOptions().mcpHttpPort);
}

void MainEditor::toggleRecordQuantizeShortcut()
{
    if (transportBar_ != nullptr)
        transportBar_->toggleRecordQuantize();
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
    sidePanelDragging_ = true;
    sidePanelDragStartScreenX_ = e.getScreenX();
    auto* browser = getDockedSampleBrowser();
    sidePanelDragsBrowser_ = browser != nullptr && getActiveSidePanel() == browser;
    // The browser's edge moves with the mouse from the width it shows: a stored width below
    // its 520-pixel floor would otherwise swallow the first part of the drag.
    sidePanelDragStartWidth_ = sidePanelDragsBrowser_ ? juce::jlimit (320, 1000, browser->getWidth() + 16) : sidePanelWidth_;
}

void MainEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! sidePanelDragging_)
        return;
    const int width = juce::jlimit (320, 1000, sidePanelDragStartWidth_ + (sidePanelDragStartScreenX_ - e.getScreenX()));
    (sidePanelDragsBrowser_ ? sampleBrowserWidth_ : sidePanelWidth_) = width;
    resized();
}

void MainEditor::mouseUp (const juce::MouseEvent&)
{
    sidePanelDragging_ = false;
}
} // namespace kavrodaw::ui
