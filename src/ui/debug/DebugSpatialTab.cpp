#include "ui/debug/DebugSpatialTab.h"

#include "engine/AudioEngine.h"
#include "engine/spatial/SpatialManager.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/debug/DebugWidgets.h"

namespace kavrodaw::ui
{
DebugSpatialTab::DebugSpatialTab (spatial::SpatialEventStore& storeToUse, AudioEngine& engineToUse)
    : store (storeToUse), engine (engineToUse)
{
    const auto& theme = getTheme();
    status.setFont (theme.typography.mono);
    setThemeColour (status, juce::Label::backgroundColourId, &Theme::insetBackground);
    setThemeColour (status, juce::Label::textColourId, &Theme::textPrimary);
    addAndMakeVisible (status);

    log.setReadOnly (true);
    log.setScrollbarsShown (true);
    log.setPopupMenuEnabled (true);
    log.setFont (theme.typography.mono);
    setThemeColour (log, juce::TextEditor::backgroundColourId, &Theme::insetBackground);
    setThemeColour (log, juce::TextEditor::textColourId, &Theme::textSecondary);
    setThemeColour (log, juce::TextEditor::outlineColourId, &Theme::windowBackground);
    setThemeColour (log, juce::TextEditor::highlightColourId, &Theme::accent);
    log.setColour (juce::CaretComponent::caretColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (log);

    DebugWidgets::makeFilterField (searchField, [this] (const juce::String& text)
    {
        searchText = text;
        rebuildFromStore();
    });
    addAndMakeVisible (searchField);

    for (auto* toggle : { &infoToggle, &framesToggle })
    {
        toggle->setClickingTogglesState (true);
        setThemeColour (*toggle, juce::TextButton::buttonOnColourId, [] (const Theme& th) { return th.accent.darker (0.2f); });
        addAndMakeVisible (*toggle);
    }
    infoToggle.setToggleState (true, juce::dontSendNotification);
    framesToggle.setToggleState (false, juce::dontSendNotification);
    infoToggle.onClick = [this]
    {
        showInfo = infoToggle.getToggleState();
        rebuildFromStore();
    };
    framesToggle.onClick = [this]
    {
        showFrames = framesToggle.getToggleState();
        rebuildFromStore();
    };

    enableButton.setClickingTogglesState (true);
    setThemeColour (enableButton, juce::TextButton::buttonOnColourId, [] (const Theme& th) { return th.error.darker (0.2f); });
    setThemeColour (enableButton, juce::TextButton::buttonColourId, &Theme::accent);
    videoButton.setClickingTogglesState (true);
    setThemeColour (videoButton, juce::TextButton::buttonOnColourId, [] (const Theme& th) { return th.warning.darker (0.3f); });
    setThemeColour (videoButton, juce::TextButton::buttonColourId, &Theme::border);
    for (auto* button : { &enableButton, &videoButton })
    {
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
        setThemeColour (*button, juce::TextButton::textColourOnId, &Theme::textPrimary);
        addAndMakeVisible (*button);
    }
    enableButton.onClick = [this]
    {
        const auto wasOn = engine.isSpatialEnabled();
        engine.setSpatialEnabled (! wasOn);
        enableButton.setToggleState (! wasOn, juce::dontSendNotification);
        enableButton.setButtonText (wasOn ? "Enable" : "Disable");
        if (auto* manager = engine.getSpatialManager())
            manager->setDebugStore (&store);
    };
    videoButton.onClick = [this]
    {
        const auto wasOn = engine.isSpatialWindowCaptureEnabled();
        engine.setSpatialWindowCaptureEnabled (! wasOn);
        videoButton.setToggleState (! wasOn, juce::dontSendNotification);
        videoButton.setButtonText (wasOn ? "Video OFF" : "Video ON");
    };

    for (auto* button : { &clearButton, &copyButton, &exportButton })
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, &Theme::border);
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
        addAndMakeVisible (*button);
    }
    clearButton.onClick = [this] { log.clear(); };
    copyButton.onClick = [this]
    {
        if (seams.copyToClipboard != nullptr)
            seams.copyToClipboard (log.getText());
    };
    exportButton.onClick = [this]
    {
        DebugFormatting::exportText (seams, "Export Spatial Log", juce::File(), log.getText());
    };

    storeCallbackId = store.addUICallback ([this] (const spatial::SpatialEvent& event) { onStoreEvent (event); });
    setWantsKeyboardFocus (true);

    rebuildFromStore();
    refreshStatusBar();
    UITickService::instance().addListener (this, statusDivisor, this);
}

DebugSpatialTab::~DebugSpatialTab()
{
    UITickService::instance().removeListener (this);
    store.removeUICallback (storeCallbackId);
}

void DebugSpatialTab::setSeams (DebugFormatting::Seams newSeams)
{
    if (newSeams.copyToClipboard != nullptr)
        seams.copyToClipboard = newSeams.copyToClipboard;
    if (newSeams.chooseExportFile != nullptr)
        seams.chooseExportFile = newSeams.chooseExportFile;
}

juce::String DebugSpatialTab::eventTag (int type)
{
    static const char* const tags[] = { "[SRV+]", "[SRV-]", "[BIND]", "[WS+] ", "[WS-] ", "[SHM+]", "[SHM!]",
                                        "[THR+]", "[THR-]", "[FRM] ", "[POLL]", "[INFO]", "[WARN]", "[ERR] " };
    return juce::isPositiveAndBelow (type, (int) std::size (tags)) ? tags[type] : "[???] ";
}

juce::String DebugSpatialTab::formatEvent (const spatial::SpatialEvent& event)
{
    auto line = "[" + DebugFormatting::formatTime (event.time) + "] " + eventTag ((int) event.type);
    if (event.source.isNotEmpty())
        line << " " << event.source;
    if (event.message.isNotEmpty())
        line << ": " << event.message;
    return line + "\n";
}

void DebugSpatialTab::onStoreEvent (const spatial::SpatialEvent& event)
{
    const auto isFrame = event.type == spatial::SpatialEvent::frame;
    if (isFrame ? ! showFrames : ! showInfo)
        return;
    if (searchText.isNotEmpty() && ! event.source.containsIgnoreCase (searchText)
        && ! event.message.containsIgnoreCase (searchText))
        return;
    log.appendToLog (formatEvent (event));
}

void DebugSpatialTab::rebuildFromStore()
{
    log.clear();
    for (const auto& event : store.getEvents())
        onStoreEvent (event);
}

void DebugSpatialTab::refreshStatusBar()
{
    const auto on = engine.isSpatialEnabled();
    enableButton.setToggleState (on, juce::dontSendNotification);
    enableButton.setButtonText (on ? "Disable" : "Enable");
    const auto video = engine.isSpatialWindowCaptureEnabled();
    videoButton.setToggleState (video, juce::dontSendNotification);
    videoButton.setButtonText (video ? "Video ON" : "Video OFF");

    juce::String text;
    if (auto* manager = engine.getSpatialManager())
    {
        text << (manager->isRunning() ? "Running" : "Stopped") << "  |  WS :" << manager->getWsPort()
             << "  clients:" << manager->getWsConnectionCount() << "  |  Thread:"
             << (manager->isAnalysisThreadRunning() ? "ON" : "OFF") << "  |  Frames:" << (juce::int64) manager->getFramesSent();
    }
    else
    {
        text = "Spatial subsystem: DISABLED";
    }
    status.setText (text, juce::dontSendNotification);
}

void DebugSpatialTab::uiTick (int)
{
    refreshStatusBar();
}

bool DebugSpatialTab::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isCommandDown() && (key.getKeyCode() == 'F' || key.getKeyCode() == 'f'))
    {
        searchField.grabKeyboardFocus();
        searchField.selectAll();
        return true;
    }
    return false;
}

void DebugSpatialTab::resized()
{
    const auto w = getWidth(), h = getHeight();
    status.setBounds (0, 0, w, 28);
    enableButton.setBounds (4, 31, 64, 24);
    videoButton.setBounds (72, 31, 72, 24);
    searchField.setBounds (148, 31, 110, 24);
    infoToggle.setBounds (262, 31, 56, 24);
    framesToggle.setBounds (322, 31, 64, 24);
    clearButton.setBounds (w - 210, 31, 66, 24);
    copyButton.setBounds (w - 140, 31, 66, 24);
    exportButton.setBounds (w - 70, 31, 66, 24);
    log.setBounds (0, 58, w, h - 58);
}
} // namespace kavrodaw::ui
