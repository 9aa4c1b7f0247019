#pragma once

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "generation/GenerationEngine.h"
#include "support/DemoProject.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "onboarding/UserProfileStore.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "ui/editor/MainEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrodaw::test
{
/** Collects every log line while it lives. */
class LogCapture
{
public:
    LogCapture()
    {
        Logger::setSink ([l = lines] (const juce::String& line) { l->add (line); });
    }
    ~LogCapture() { Logger::setSink ({}); }

    bool contains (const juce::String& line) const { return lines->contains (line); }
    bool containsStartingWith (const juce::String& start) const
    {
        for (const auto& l : *lines)
            if (l.startsWith (start))
                return true;
        return false;
    }
    juce::String all() const { return lines->joinIntoString ("\n"); }

    std::shared_ptr<juce::StringArray> lines = std::make_shared<juce::StringArray>();
};

/** The Help menu's update check, driven by the test. */
class FakeUpdateCheck final : public ui::ManualUpdateCheck
{
public:
    void checkNow() override { ++checks; }
    int checks = 0;
};

/** A main editor over a private settings folder with the default theme. The
    first-scan question is answered by the test (default: "Skip").
*/
class EditorHarness
{
public:
    /** withVoicePill: the voice pill's setting is left as it is (shown when missing); else
        the pill is hidden, so that the views reach the editor's bottom as they do without
        it and the layout tests measure the views alone (the pill's strip has its own). */
    explicit EditorHarness (bool build = true, bool withVoicePill = false)
    {
        ui::resetTheme();
        // The voice assistant stays off and silent unless a test switches it on: its greeting
        // and the spoken answers to typed requests would ask the scripted backends for speech.
        AppSettings::setVoiceAssistantEnabled (false);
        AppSettings::setVoiceAssistantSpeechOutputEnabled (false);
        if (! withVoicePill)
            AppSettings::setVoiceOverlayVisible (false);
        if (build)
            create();
    }

    ~EditorHarness()
    {
        editor.reset();
        pumpFor (20);
        ui::resetTheme();
    }

    void create()
    {
        ui::MainEditor::Services services;
        // The editor's MCP server listens on free ports, so that test programs running side by side never meet.
        kavrodaw::services::AssistantServices::Options assistant;
        assistant.mcpWebSocketPort = 0;
        assistant.mcpHttpPort = 0;
        assistant.stemModelsDirectory = stemModels;
        // Generation asks no server unless a test says so: the mock serves it.
        assistant.reconnectGeneration = reconnectGeneration;
        services.createAssistant = kavrodaw::services::AssistantServices::maker (assistant);
        services.createUpdateCheck = [this]
        {
            auto check = std::make_unique<FakeUpdateCheck>();
            updateCheck = check.get();
            return check;
        };
        services.askFirstPluginScan = [this] (std::function<void (bool)> answer)
        {
            ++scanQuestions;
            answer (answerScanNow);
        };
        // A returning user: the starter project belongs to the very first launch only.
        if (! firstLaunch)
            onboarding::UserProfileStore::setStarterProjectLoaded (true);
        editor = std::make_unique<ui::MainEditor> (std::move (services));
    }

    /** Puts the demo song into the editor's project, the way opening a file does. */
    void loadDemo()
    {
        auto demo = makeDemoProject (&demoInfo, appData.getRoot().getChildFile ("demo"));
        const auto file = appData.getRoot().getChildFile ("Demo Song.kdaw");
        ASSERT_TRUE (demo->save (file));
        editor->clearPanelsBeforeProjectReplacesTracks();
        ASSERT_TRUE (editor->getProject().load (file));
        editor->rebuildPanelsAfterProjectReplacedTracks();
        editor->getProject().markClean();
    }

    TempAppData appData;
    /** True: the profile is left empty, so the editor opens as on the very first launch. */
    bool firstLaunch = false;
    LogCapture log;
    DemoProjectInfo demoInfo;
    FakeUpdateCheck* updateCheck = nullptr;
    int scanQuestions = 0;
    bool answerScanNow = false;
    /** The separation engine's models folder; empty: the application's own. */
    juce::File stemModels;
    /** How the generation engine connects its backends; the mock unless a test changes it. */
    std::function<void (generation::GenerationEngine&)> reconnectGeneration = [] (generation::GenerationEngine& engine)
    {
        engine.removeAllSampleBackends();
        engine.enableMockBackend();
    };
    std::unique_ptr<ui::MainEditor> editor;
};

/** The submenu of a menu's item with that text, or null. */
inline const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().subMenu.get();
    return nullptr;
}
} // namespace kavrodaw::test
