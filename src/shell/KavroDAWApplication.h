#pragma once

#include "app/Logger.h"
#include "shell/InstanceHandOver.h"
#include "shell/ShellNeighbours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kavrodaw
{
class LogFile;
class MainWindow;
class UpdateChecker;

/** The process's one application object. At start it becomes either the
    headless plug-in scanner child or the desktop application; the desktop
    application prepares the process, honours the developer start options or
    runs the sign-in decision, owns the main window and the start-up update
    checker, answers quit requests through the editor's unsaved-changes
    question and takes everything down in a fixed order. Message thread.
*/
class KavroDAWApplication final : public juce::JUCEApplication
{
public:
    KavroDAWApplication();
    explicit KavroDAWApplication (ShellNeighbours neighbours);
    ~KavroDAWApplication() override;

    const juce::String getApplicationName() override    { return "Kavro"; }
    const juce::String getApplicationVersion() override { return "0.3.0"; }
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    /** The framework's start, and what a start refused by its single-instance lock does:
        it hands the command line over to the Kavro that runs (exit status 0 once that one
        took it), or says on standard error why it could not (exit status 1). */
    bool initialiseApp() override;

    /** The first argument that names an existing project file ("*.kdaw"), or none.
        Relative paths are taken from the folder given (the current one by default). */
    static juce::File findProjectFileArgument (const juce::StringArray& args, const juce::File& folder = {});

    /** Takes the command line a second start handed over: the project it names opens
        through the editor's own open (which asks about unsaved changes), after the answer
        has gone; before the main window is open it opens with it. No project argument
        brings the window to the front. Refused, with the reason, when an argument names
        a project file that does not exist, or while the program is closing; the log says
        which, and logs an open only once it goes ahead. Message thread. */
    InstanceHandOver::Answer takeHandedOverCommandLine (const InstanceHandOver::Request& request);

    /** The start with an explicit argument list (the arguments after the program path). */
    void initialiseWithArguments (const juce::StringArray& args);

    //==============================================================================
    // Start options; all comparisons exact and case-sensitive.

    /** True when "--scan-plugin" is among the arguments, with or without a value. */
    static bool allowsMoreThanOneInstance (const juce::StringArray& args);

    /** True when the first "--scan-plugin" is the last argument: the scanner
        child was started without its target, and the process stops with an error.
    */
    static bool isScanPluginTargetMissing (const juce::StringArray& args);

    /** The argument after the first "--scan-plugin", when there is one. */
    static std::optional<juce::String> findScanPluginTarget (const juce::StringArray& args);

    static std::optional<ui::welcome::WelcomeContent::View> readWelcomeScreenDebugFlag (const juce::StringArray& args);
    static std::optional<int> readOnboardingStepFlag (const juce::StringArray& args);
    static std::optional<int> readSamplerDebugFlag (const juce::StringArray& args);
    static std::optional<std::pair<int, int>> readPianoRollFlag (const juce::StringArray& args);

    //==============================================================================
    int performPluginScan (const juce::String& fileOrIdentifier);
    void initSentry();
    void launchWelcomeWindow (ui::welcome::WelcomeContent::View view, bool previewMode);
    void runStartupAuthFlow();
    void onSignInComplete();
    void launchMainWindow();

    /** Turns SIGTERM, SIGHUP and SIGINT into a quit without questions: a take still
        recording ends into its project, and unsaved work is kept where the next start offers
        it (call from main, and again once the message loop exists). Should the message
        thread not answer, the process still ends within seconds, keeping the work.
    */
    static void installTerminationHandler();

    /** What a termination request does on the message thread. */
    void terminateKeepingUnsavedWork();

    //==============================================================================
    MainWindow* getMainWindow() const noexcept                 { return mainWindow.get(); }
    ui::WelcomeWindowHandle* getWelcomeWindow() const noexcept     { return welcomeWindow.get(); }
    UpdateChecker* getUpdateChecker() const noexcept           { return updateChecker.get(); }
    bool isCrashReporterStarted() const noexcept               { return sentryStarted; }
    bool hasFileLogger() const noexcept                        { return logFile != nullptr; }

    /** Replaces the framework's quit (tests keep their message loop running). */
    std::function<void()> quitHook;

private:
    /** What takeHandedOverCommandLine answers, before the log hears of a refusal. */
    InstanceHandOver::Answer answerHandedOverCommandLine (const InstanceHandOver::Request& request);
    void handleRestoreResult (int result);
    void requestQuit();
    void openLogFile();
    void closeLogFile();

    ShellNeighbours neighbours;

    // Shared with the log sink: a line posted before the file closed may still reach it.
    std::shared_ptr<LogFile> logFile;
    Logger::Sink sinkBeforeLogFile;
    std::unique_ptr<juce::Logger> frameworkLog;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<UpdateChecker> updateChecker;
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    std::unique_ptr<ui::WelcomeWindowHandle> welcomeWindow;
    // Serves the hand-overs of later starts while this one holds the single-instance lock.
    std::unique_ptr<InstanceHandOver::Listener> handOverListener;
    bool sentryStarted = false;
    bool desktopStarted = false;
    bool initialiseCalled = false;
    std::optional<int> pendingOnboardingStep;
    std::optional<int> pendingSamplerTrack;
    std::optional<std::pair<int, int>> pendingPianoRoll;
    juce::File pendingProjectFile;

    bool takesTerminationRequests = false; // from initialise until shutdown

    JUCE_DECLARE_WEAK_REFERENCEABLE (KavroDAWApplication)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroDAWApplication)
};
} // namespace kavrodaw
