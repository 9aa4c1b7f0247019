#pragma once

#include "app/Logger.h"
#include "shell/ShellNeighbours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kavrodaw::test
{
/** Collects every logged line while it lives (the sink runs on the message thread). */
class LogCapture final
{
public:
    LogCapture()
    {
        Logger::setSink ([lines = this->lines] (const juce::String& line) { lines->add (line); });
    }

    ~LogCapture() { Logger::setSink ({}); }

    const juce::StringArray& get() const { return *lines; }

    bool contains (const juce::String& line) const { return lines->contains (line); }

    bool anyStartsWith (const juce::String& prefix) const
    {
        for (auto& l : *lines)
            if (l.startsWith (prefix))
                return true;
        return false;
    }

    /** The lines that start with the prefix, in order. */
    juce::StringArray withPrefix (const juce::String& prefix) const
    {
        juce::StringArray result;
        for (auto& l : *lines)
            if (l.startsWith (prefix))
                result.add (l);
        return result;
    }

private:
    std::shared_ptr<juce::StringArray> lines = std::make_shared<juce::StringArray>();
};

/** Sets (or, with a null value, removes) an environment variable while it lives. */
class ScopedEnv final
{
public:
    ScopedEnv (const char* nameToSet, const char* value) : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
        {
            had = true;
            oldValue = old;
        }
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnv()
    {
        if (had)
            ::setenv (name, oldValue.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    bool had = false;
    juce::String oldValue;
};

/** Everything a fake neighbour saw, in order. */
struct NeighbourRecord
{
    juce::StringArray calls;
    int restoreRequests = 0;
    int editorsDestroyed = 0;
    juce::StringArray scanned;
};

/** An editor that records what the window and the application ask of it. */
class FakeEditor final : public ui::ShellEditor
{
public:
    explicit FakeEditor (std::shared_ptr<NeighbourRecord> r) : record (std::move (r))
    {
        setSize (1440, 900);
        setWantsKeyboardFocus (true); // as the real editor, which handles the program's keys
    }

    ~FakeEditor() override
    {
        ++record->editorsDestroyed;
        Logger::info ("FakeEditor: destroyed");
    }

    bool quitAnswer = true;
    bool requestAnswer = true;

    bool requestQuitWithSave() override { record->calls.add ("requestQuitWithSave"); return quitAnswer; }
    bool keyPressed (const juce::KeyPress& key) override
    {
        record->calls.add ("key " + key.getTextDescription());
        return true;
    }
    void updateWindowTitle() override { record->calls.add ("updateWindowTitle"); }
    void openProjectFile (const juce::File& file) override { record->calls.add ("openProjectFile " + file.getFullPathName()); }
    void setUpdateDialogLauncher (std::function<void (UpdateInfo)> l) override { launcher = std::move (l); }

    bool runOnboardingNow (bool restart, int step) override
    {
        record->calls.add ("runOnboardingNow " + juce::String (restart ? "true " : "false ") + juce::String (step));
        return requestAnswer;
    }

    bool openSamplerEditorForTrack (int track) override
    {
        record->calls.add ("openSamplerEditorForTrack " + juce::String (track));
        return requestAnswer;
    }

    bool openPianoRollByIndex (int track, int clip) override
    {
        record->calls.add ("openPianoRollByIndex " + juce::String (track) + " " + juce::String (clip));
        return requestAnswer;
    }

    juce::PopupMenu createFileMenu() override      { return menuNamed ("File"); }
    juce::PopupMenu createToolsMenu() override     { return menuNamed ("Tools"); }
    juce::PopupMenu createSettingsMenu() override  { return menuNamed ("Settings"); }
    juce::PopupMenu createHelpMenu() override      { return menuNamed ("Help"); }
    juce::PopupMenu createDeveloperMenu() override { return menuNamed ("Developer"); }

    void handleFileMenu (int id) override      { record->calls.add ("File " + juce::String (id)); }
    void handleToolsMenu (int id) override     { record->calls.add ("Tools " + juce::String (id)); }
    void handleSettingsMenu (int id) override
    {
        record->calls.add ("Settings " + juce::String (id));
        if (onSettingsMenu != nullptr)
            onSettingsMenu (id);
    }
    void handleHelpMenu (int id) override      { record->calls.add ("Help " + juce::String (id)); }
    void handleDeveloperMenu (int id) override { record->calls.add ("Developer " + juce::String (id)); }

    std::function<void (UpdateInfo)> launcher;

    /** Runs after a Settings choice is recorded (as the real editor changes the theme or scale there). */
    std::function<void (int)> onSettingsMenu;

private:
    static juce::PopupMenu menuNamed (const juce::String& name)
    {
        juce::PopupMenu menu;
        menu.addItem (1, name + " item");
        return menu;
    }

    std::shared_ptr<NeighbourRecord> record;
};

/** A welcome window that records its view and lets the test complete sign-in. */
class FakeWelcome final : public ui::WelcomeWindowHandle
{
public:
    FakeWelcome (std::shared_ptr<NeighbourRecord> r, std::function<void()> done)
        : onDone (std::move (done)), record (std::move (r)) {}

    void setInitialView (ui::welcome::WelcomeContent::View v, bool preview) override
    {
        view = v;
        previewMode = preview;
        record->calls.add ("welcome " + juce::String ((int) v) + (preview ? " preview" : ""));
    }

    ui::welcome::WelcomeContent::View view = ui::welcome::WelcomeContent::SignInPrompt;
    bool previewMode = false;
    std::function<void()> onDone;

private:
    std::shared_ptr<NeighbourRecord> record;
};

/** An account whose restore answers a scripted result on the message thread. */
class FakeAccount final : public AccountSession
{
public:
    explicit FakeAccount (std::shared_ptr<NeighbourRecord> r) : record (std::move (r)) {}

    juce::String accessToken, refreshToken;
    int result = 0;

    juce::String getAccessToken() override { return accessToken; }
    juce::String getStoredRefreshToken() override { return refreshToken; }

    void restoreSessionAsync (std::function<void (int)> onResult) override
    {
        ++record->restoreRequests;
        juce::MessageManager::callAsync ([onResult, r = result] { onResult (r); });
    }

private:
    std::shared_ptr<NeighbourRecord> record;
};

/** Neighbours made of the fakes above; the editor answers as told through editorQuitAnswer. */
struct FakeNeighbours
{
    std::shared_ptr<NeighbourRecord> record = std::make_shared<NeighbourRecord>();
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount> (record);
    std::shared_ptr<bool> editorQuitAnswer = std::make_shared<bool> (true);
    std::shared_ptr<bool> onboardingFlag = std::make_shared<bool> (false);
    std::shared_ptr<bool> onboardingCompleted = std::make_shared<bool> (false);

    ShellNeighbours make() const
    {
        ShellNeighbours n;
        auto r = record;
        auto quitAnswer = editorQuitAnswer;
        n.createEditor = [r, quitAnswer]
        {
            auto editor = std::make_unique<FakeEditor> (r);
            editor->quitAnswer = *quitAnswer;
            return editor;
        };
        n.createWelcomeWindow = [r] (std::function<void()> done) { return std::make_unique<FakeWelcome> (r, std::move (done)); };
        n.account = account;
        n.launchReleaseNotes = [r] { r->calls.add ("releaseNotes"); };
        auto flag = onboardingFlag;
        auto completed = onboardingCompleted;
        n.isFeatureEnabled = [flag] (const juce::String& key) { return key == "onboarding" && *flag; };
        n.isOnboardingCompleted = [completed] { return *completed; };
        n.performPluginScan = [r] (const juce::String& target) { r->scanned.add (target); return 0; };
        return n;
    }
};
} // namespace kavrodaw::test
