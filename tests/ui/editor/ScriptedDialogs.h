#pragma once

#include "EditorTestSupport.h"

#include "ui/editor/EditorDialogs.h"
#include "ui/editor/MainEditorMidiOps.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/EditorFeatures.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kavrodaw::test
{
/** Answers the editor's choosers and boxes from a script and records what was shown. */
class ScriptedDialogs final : public ui::EditorDialogs
{
public:
    struct Shown
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
        juce::StringArray buttons;
        bool hasParent = false;
    };

    /** What the test scripts and reads; shared so it outlives the editor's copy. */
    struct Script
    {
        std::deque<juce::File> saveAnswers, openAnswers; // an empty file cancels
        std::function<void()> whileAChooserShows; // what happens elsewhere while the user picks a file
        std::deque<juce::Array<juce::File>> multiOpenAnswers;
        std::map<juce::String, std::deque<int>> answersByTitle; // missing: -1 (dismissed)
        std::function<void (const juce::String& title)> whileAsked; // what happens elsewhere while a question is up
        std::vector<Shown> questions, notices;
        juce::StringArray shownTitles; // every question's and notice's title, in the order they showed

        /** When set, notices that say when they close stay open until closeNotice(). */
        bool holdNotices = false;
        std::deque<std::function<void()>> openNotices;
        void closeNotice()
        {
            auto closed = std::move (openNotices.front());
            openNotices.pop_front();
            if (closed != nullptr)
                closed();
        }
        juce::StringArray chooserTitles, chooserPatterns;
        juce::Array<juce::File> chooserStarts; // where each save chooser started (empty: not given)

        /** When set, asynchronous save choosers wait here until the test answers them. */
        bool deferAsyncChoosers = false;
        std::deque<std::function<void (const juce::File&)>> pendingChoosers;

        /** Called while a progress window's thread runs (the message loop keeps turning). */
        std::function<void (juce::ThreadWithProgressWindow&)> whileRunning;

        /** Fills in the options dialog; returns the button pressed (default "Import"). */
        std::function<int (juce::AlertWindow&)> onAlert = [] (juce::AlertWindow&) { return 1; };
        int cancelAfterFile = -1; // the progress window's cancel, pressed after this file index

        int count (const juce::String& title) const
        {
            int n = 0;
            for (const auto& q : questions)
                n += q.title == title ? 1 : 0;
            return n;
        }
        const Shown* lastNotice() const { return notices.empty() ? nullptr : &notices.back(); }
    };

    explicit ScriptedDialogs (std::shared_ptr<Script> s) : script (std::move (s)) {}

    bool browseForFileToSave (const juce::String& title, const juce::String& patterns, juce::File& result) override
    {
        return take (script->saveAnswers, title, patterns, result);
    }

    bool browseForFileToSaveFrom (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                  juce::File& result) override
    {
        script->chooserStarts.add (initial);
        return take (script->saveAnswers, title, patterns, result);
    }

    void browseForFileToSaveAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                   std::function<void (const juce::File&)> done) override
    {
        if (! script->deferAsyncChoosers)
        {
            ui::EditorDialogs::browseForFileToSaveAsync (title, initial, patterns, std::move (done));
            return;
        }
        script->chooserTitles.add (title);
        script->chooserPatterns.add (patterns);
        script->chooserStarts.add (initial);
        script->pendingChoosers.push_back (std::move (done));
    }

    bool browseForFileToOpen (const juce::String& title, const juce::String& patterns, juce::File& result) override
    {
        return take (script->openAnswers, title, patterns, result);
    }

    bool browseForFolder (const juce::String& title, juce::File& result) override
    {
        return take (script->openAnswers, title, {}, result);
    }

    juce::Array<juce::File> browseForFilesToOpen (const juce::String& title, const juce::String& patterns) override
    {
        script->chooserTitles.add (title);
        script->chooserPatterns.add (patterns);
        if (script->multiOpenAnswers.empty())
            return {};
        auto files = script->multiOpenAnswers.front();
        script->multiOpenAnswers.pop_front();
        return files;
    }

    int ask (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
             const juce::StringArray& buttons, juce::Component* parent) override
    {
        script->questions.push_back ({ icon, title, message, buttons, parent != nullptr });
        script->shownTitles.add (title);
        if (script->whileAsked != nullptr)
            script->whileAsked (title);
        auto& answers = script->answersByTitle[title];
        if (answers.empty())
            return -1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    void notify (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                 const juce::String& button) override
    {
        script->notices.push_back ({ icon, title, message, { button }, false });
        script->shownTitles.add (title);
    }

    void notifyThen (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                     const juce::String& button, std::function<void()> closed) override
    {
        notify (icon, title, message, button);
        if (script->holdNotices)
            script->openNotices.push_back (std::move (closed));
        else if (closed != nullptr)
            closed();
    }

    int runAlertWindow (juce::AlertWindow& window) override { return script->onAlert (window); }

    bool runWithProgress (juce::ThreadWithProgressWindow& runner) override
    {
        if (auto* midi = dynamic_cast<ui::detail::MidiImportRunner*> (&runner); midi != nullptr && script->cancelAfterFile >= 0)
        {
            const int last = script->cancelAfterFile;
            midi->onFileDone = [midi, last] (int index)
            {
                if (index == last)
                    midi->signalThreadShouldExit();
            };
        }
        // The real window runs a modal loop meanwhile: posted work (a bounce's set-up) must run.
        runner.startThread();
        while (runner.isThreadRunning())
        {
            if (script->whileRunning)
                script->whileRunning (runner);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return ! runner.threadShouldExit();
    }

private:
    bool take (std::deque<juce::File>& answers, const juce::String& title, const juce::String& patterns, juce::File& result)
    {
        script->chooserTitles.add (title);
        script->chooserPatterns.add (patterns);
        if (script->whileAChooserShows)
            std::exchange (script->whileAChooserShows, nullptr)();
        if (answers.empty())
            return false;
        const auto file = answers.front();
        answers.pop_front();
        if (file == juce::File())
            return false;
        result = file;
        return true;
    }

    std::shared_ptr<Script> script;
};

/** The millisecond counter the editors of these tests read. */
inline juce::uint32 fakeNow = 0;
inline juce::uint32 fakeClock() { return fakeNow; }

/** An editor whose choosers and boxes a script answers, on the fake clock. */
struct DocEditor : EditorHarness
{
    DocEditor()
    {
        editor->setDialogs (std::make_unique<ScriptedDialogs> (script));
        editor->getFeatures().documents().setMillisecondClock (&fakeClock);
    }

    model::Project& project() { return editor->getProject(); }
    juce::File file (const juce::String& name) const { return appData.getRoot().getChildFile (name); }

    /** Writes a project file with the given number of instrument tracks, named after the file. */
    juce::File writeProject (const juce::String& name, int tracks)
    {
        model::Project p (juce::File (name).getFileNameWithoutExtension());
        for (int i = 0; i < tracks; ++i)
            p.addTrack ("Track " + juce::String (i + 1), model::TrackType::instrument, -1);
        const auto f = file (name);
        EXPECT_TRUE (p.save (f));
        return f;
    }

    std::shared_ptr<ScriptedDialogs::Script> script = std::make_shared<ScriptedDialogs::Script>();
};
} // namespace kavrodaw::test
