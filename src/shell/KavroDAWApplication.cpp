#include "shell/KavroDAWApplication.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/CrashReporter.h"
#include "app/LogFile.h"
#include "app/Logger.h"
#include "app/LoggerSink.h"
#include "app/UserFolders.h"
#include "ui/onboarding/OnboardingSteps.h"
#include "shell/DisplayEvents.h"
#include "shell/EmergencyExit.h"
#include "shell/InstanceHandOver.h"
#include "shell/MainWindow.h"
#include "shell/ShellUi.h"
#include "shell/UpdateChecker.h"
#include "stock_plugins/factory/StockPluginFactories.h"
#include "ui/library/SampleBrowser.h"
#include "ui/WindowPlacement.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace kavrodaw
{
namespace
{
    namespace ids
    {
        const juce::Identifier crashReportKey { "crashReportKey" };
    }

    const char* const crashReportKeyEnvironmentVariable = "KAVRO_CRASH_REPORT_KEY";

    // A developer aid: when set, the main window is written to this PNG file
    // once it has been shown and laid out.
    const char* const windowSnapshotEnvironmentVariable = "KAVRO_DEV_WINDOW_SNAPSHOT";

    void writeWindowSnapshot (juce::Component& window, const juce::File& target)
    {
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        // Appears whole, never half written: every write is checked before the file takes its name.
        const auto written = AtomicFileWriter::write (target, [&image] (juce::OutputStream& out)
        {
            return juce::PNGImageFormat().writeImageToStream (image, out);
        });
        if (written.failed())
            Logger::error ("Startup: could not write the window snapshot " + target.getFullPathName() + ": "
                           + written.getErrorMessage());
    }

    void onTerminationSignal (int)
    {
        emergency::noteTerminationRequested();
    }

    /** Finds the first argument that is the option itself or the option
        followed by "="; gives its value (the next argument, or the text after
        "="). Returns false when the option is absent.
    */
    bool findOptionValue (const juce::StringArray& args, const juce::String& option, juce::String& value)
    {
        const auto withEquals = option + "=";

        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == option)
            {
                value = i + 1 < args.size() ? args[i + 1] : juce::String();
                return true;
            }

            if (args[i].startsWith (withEquals))
            {
                value = args[i].substring (withEquals.length());
                return true;
            }
        }

        return false;
    }

    /** A project argument: a "*.kdaw" path, not an option. */
    bool isProjectArgument (const juce::String& arg)
    {
        const auto text = arg.unquoted().trim();
        return ! text.startsWithChar ('-') && text.endsWithIgnoreCase (".kdaw");
    }

    /** What a start refused by the single-instance lock does: it hands its command line to
        the Kavro that holds the lock, and gives the exit status. The running program may
        still be starting, so its socket is waited for a while. */
    int handOverToTheRunningInstance (const juce::StringArray& args)
    {
        const auto answer = InstanceHandOver::handOver (InstanceHandOver::defaultSocketFile(),
                                                        { juce::File::getCurrentWorkingDirectory(), args }, 30000, ::geteuid());
        if (answer.accepted)
        {
            std::cout << "Kavro is already running: " << answer.text << std::endl;
            return 0;
        }
        std::cerr << "Kavro is already running on this machine, and the command line could not be handed over to it: "
                  << answer.text << std::endl;
        return 1;
    }

} // namespace

KavroDAWApplication::KavroDAWApplication()
    : KavroDAWApplication (ShellNeighbours::makeDefault())
{
}

KavroDAWApplication::KavroDAWApplication (ShellNeighbours n)
    : neighbours (std::move (n))
{
}

KavroDAWApplication::~KavroDAWApplication()
{
    takesTerminationRequests = false;
    handOverListener.reset();
    welcomeWindow.reset();
    lookAndFeel.reset();
    updateChecker.reset();
    mainWindow.reset();
    closeLogFile();
}

bool KavroDAWApplication::moreThanOneInstanceAllowed()
{
    return allowsMoreThanOneInstance (getCommandLineParameterArray());
}

bool KavroDAWApplication::allowsMoreThanOneInstance (const juce::StringArray& args)
{
    return args.contains ("--scan-plugin");
}

bool KavroDAWApplication::isScanPluginTargetMissing (const juce::StringArray& args)
{
    const int index = args.indexOf ("--scan-plugin");
    return index >= 0 && index + 1 >= args.size();
}

std::optional<juce::String> KavroDAWApplication::findScanPluginTarget (const juce::StringArray& args)
{
    const int index = args.indexOf ("--scan-plugin");
    if (index < 0 || index + 1 >= args.size())
        return std::nullopt;
    return args[index + 1];
}

std::optional<ui::welcome::WelcomeContent::View> KavroDAWApplication::readWelcomeScreenDebugFlag (const juce::StringArray& args)
{
    juce::String value;
    if (! findOptionValue (args, "--welcome-screen-debug", value))
        return std::nullopt;

    const auto list = ui::welcome::WelcomeContent::debugStateNamesList();

    if (value.isEmpty())
    {
        Logger::error ("--welcome-screen-debug requires a state name. Accepted: " + list);
        return std::nullopt;
    }

    auto view = ui::welcome::WelcomeContent::parseDebugStateName (value);
    if (! view)
        Logger::error ("--welcome-screen-debug: unknown state '" + value + "'. Accepted: " + list);
    return view;
}

std::optional<int> KavroDAWApplication::readOnboardingStepFlag (const juce::StringArray& args)
{
    juce::String value;
    if (! findOptionValue (args, "--onboarding-step", value))
        return std::nullopt;

    const auto list = onboarding::onboardingStepNamesList();

    if (value.isEmpty())
    {
        Logger::error ("--onboarding-step requires a step name. Accepted: " + list);
        return std::nullopt;
    }

    auto step = onboarding::parseOnboardingStepName (value);
    if (! step)
        Logger::error ("--onboarding-step: unknown step '" + value + "'. Accepted: " + list);
    return step;
}

std::optional<int> KavroDAWApplication::readSamplerDebugFlag (const juce::StringArray& args)
{
    for (auto& arg : args)
    {
        if (arg == "--open-sampler-debug")
            return 0;

        if (arg.startsWith ("--open-sampler-debug="))
            return arg.substring (21).getIntValue();
    }

    return std::nullopt;
}

std::optional<std::pair<int, int>> KavroDAWApplication::readPianoRollFlag (const juce::StringArray& args)
{
    juce::String value;
    bool found = false;

    for (int i = 0; i < args.size() && ! found; ++i)
    {
        if (args[i] == "--open-piano-roll" && i + 1 < args.size())
        {
            value = args[i + 1];
            found = true;
        }
        else if (args[i].startsWith ("--open-piano-roll="))
        {
            value = args[i].substring (18);
            found = true;
        }
    }

    if (! found || value.isEmpty())
        return std::nullopt;

    // Both parts must be whole numbers: "abc:def" is refused, not read as 0:0.
    const auto isWholeNumber = [] (const juce::String& token)
    {
        const auto digits = token.startsWithChar ('-') ? token.substring (1) : token;
        return digits.isNotEmpty() && digits.length() <= 9 && digits.containsOnly ("0123456789");
    };

    const auto tokens = juce::StringArray::fromTokens (value, ":", "");
    if (tokens.size() != 2 || ! isWholeNumber (tokens[0]) || ! isWholeNumber (tokens[1]))
    {
        Logger::error ("--open-piano-roll requires format <trackIndex:clipIndex>, got: " + value);
        return std::nullopt;
    }

    return std::make_pair (tokens[0].getIntValue(), tokens[1].getIntValue());
}

//==============================================================================
bool KavroDAWApplication::initialiseApp()
{
    // JUCEApplication's own step adds only the macOS menu to its base's, and is private.
    if (juce::JUCEApplicationBase::initialiseApp())
        return true;

    // The framework calls initialise only once it holds its single-instance lock (or when
    // more instances are allowed): a start that never got there met another Kavro's lock.
    // The framework's own hand-over does nothing on this platform; this one is real.
    if (! initialiseCalled && ! moreThanOneInstanceAllowed())
        setApplicationReturnValue (handOverToTheRunningInstance (getCommandLineParameterArray()));
    return false;
}

void KavroDAWApplication::initialise (const juce::String&)
{
    initialiseCalled = true;
    const auto args = getCommandLineParameterArray();

    // This start holds the single-instance lock (the scanner child takes none): later starts
    // hand their command line here. Served from the start, so that one that comes while this
    // one is still starting waits the least; what it asks is taken once the loop runs.
    juce::String handOverProblem;
    if (! allowsMoreThanOneInstance (args))
    {
        juce::WeakReference<KavroDAWApplication> weakThis (this);
        auto listener = std::make_unique<InstanceHandOver::Listener> (
            InstanceHandOver::defaultSocketFile(),
            [weakThis] (const InstanceHandOver::Request& request)
            {
                if (auto* app = weakThis.get())
                    return app->takeHandedOverCommandLine (request);
                return InstanceHandOver::Answer { false, "Kavro is closing" };
            },
            ::geteuid());
        if (const auto started = listener->start(); started.failed())
            handOverProblem = started.getErrorMessage();
        else
            handOverListener = std::move (listener);
    }

    initialiseWithArguments (args);
    if (handOverProblem.isNotEmpty())
        Logger::warning ("Hand-over: a later start cannot hand its files to this one: " + handOverProblem);
}

void KavroDAWApplication::initialiseWithArguments (const juce::StringArray& args)
{
    if (auto target = findScanPluginTarget (args))
    {
        // A headless child: no window, no logger, no crash client. Hiding from
        // the dock has no counterpart here.
        setApplicationReturnValue (performPluginScan (*target));
        requestQuit();
        return;
    }

    desktopStarted = true;
    // First, so that the file gets every line the desktop program logs.
    openLogFile();
    std::signal (SIGPIPE, SIG_IGN);
    pendingProjectFile = findProjectFileArgument (args);

    // The stock plug-ins join the "KavroInternal" format before any project or
    // catalogue asks for one.
    stock::installStockPluginFactories();
    ui::SampleBrowser::registerAsProgramChooser();

    if (args.contains ("--no-sentry"))
        Logger::setSentryBreadcrumbsEnabled (false);
    else
        initSentry();

    shellui::registerEmbeddedFonts();

    lookAndFeel = shellui::createLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    // JUCE's typeface cache asks the default look for each face once: a face made before the
    // look was set would keep drawing without the look's fallback faces (emoji as boxes).
    juce::Typeface::clearTypefaceCache();
    // Every dialog, question and tool window opens by one rule, whatever was shown before it.
    ui::windowplacement::applyTheRuleToEveryWindow();
    // A held key stays held until it is let go, however late its repeats are read.
    if (! displayevents::repeatHeldKeysWithoutReleases())
        Logger::warning ("Startup: the display sends held keys' repeats as releases and presses; a held key may act as pressed again");

    // Service keys and tokens an older settings file still holds in clear go to
    // the secret store now, once, before any part of the program reads them.
    AppSettings::moveSecretsOutOfSettingsFile();

    // A termination request wakes a thread that hands it to the message thread; should that
    // not answer, the program still ends, keeping unsaved work.
    takesTerminationRequests = true;
    // Again: the framework's message loop took SIGINT for a quit that keeps nothing.
    installTerminationHandler();
    emergency::startTerminationDeadline (5000, [weakThis = juce::WeakReference<KavroDAWApplication> (this)]
    {
        juce::MessageManager::callAsync ([weakThis]
        {
            if (auto* app = weakThis.get(); app != nullptr && app->takesTerminationRequests)
                app->terminateKeepingUnsavedWork();
        });
    });

    if (auto view = readWelcomeScreenDebugFlag (args))
    {
        Logger::info ("Startup: --welcome-screen-debug active; parking on welcome view.");
        launchWelcomeWindow (*view, true);
        return;
    }

    if (auto step = readOnboardingStepFlag (args))
    {
        Logger::info ("Startup: --onboarding-step active; launching directly into onboarding step " + juce::String (*step));
        pendingOnboardingStep = step;
        launchMainWindow();
        return;
    }

    if (auto track = readSamplerDebugFlag (args))
    {
        Logger::info ("Startup: --open-sampler-debug active; will open sampler for track " + juce::String (*track));
        pendingSamplerTrack = track;
        launchMainWindow();
        return;
    }

    if (auto pianoRoll = readPianoRollFlag (args))
    {
        Logger::info ("Startup: --open-piano-roll active; will open piano roll for track " + juce::String (pianoRoll->first)
                      + " clip " + juce::String (pianoRoll->second));
        pendingPianoRoll = pianoRoll;
        launchMainWindow();
        return;
    }

    runStartupAuthFlow();
}

int KavroDAWApplication::performPluginScan (const juce::String& fileOrIdentifier)
{
    return neighbours.performPluginScan != nullptr ? neighbours.performPluginScan (fileOrIdentifier) : 1;
}

void KavroDAWApplication::initSentry()
{
    // The client key is configuration, never part of the program.
    juce::String clientKey;
    if (const char* fromEnvironment = std::getenv (crashReportKeyEnvironmentVariable))
        clientKey = juce::String::fromUTF8 (fromEnvironment).trim();
    if (clientKey.isEmpty())
        clientKey = AppSettings::getText (ids::crashReportKey).trim();

    CrashReporter::Options options;
    options.clientKey = clientKey;
    options.release = "kavrodaw@" + getApplicationVersion();
    options.environment = "production";

    if (CrashReporter::init (options))
    {
        sentryStarted = true;
        return;
    }

    std::cerr << "sentry_init failed (rc=1)" << std::endl;
    sentryStarted = false;
}

void KavroDAWApplication::launchWelcomeWindow (ui::welcome::WelcomeContent::View view, bool previewMode)
{
    // One welcome window at a time: the previous one goes before the next is made.
    welcomeWindow.reset();

    juce::WeakReference<KavroDAWApplication> weakThis (this);
    auto window = neighbours.createWelcomeWindow != nullptr
                      ? neighbours.createWelcomeWindow ([weakThis]
                        {
                            if (auto* app = weakThis.get())
                                app->onSignInComplete();
                        })
                      : nullptr;

    welcomeWindow = std::move (window);

    if (welcomeWindow == nullptr)
        return;

    welcomeWindow->setInitialView (view, previewMode);

    if (const char* snapshotPath = std::getenv (windowSnapshotEnvironmentVariable))
    {
        juce::Component::SafePointer<juce::Component> safeWindow (dynamic_cast<juce::Component*> (welcomeWindow.get()));
        const juce::File target (juce::String::fromUTF8 (snapshotPath));
        juce::Timer::callAfterDelay (500, [safeWindow, target]
        {
            if (safeWindow != nullptr)
                writeWindowSnapshot (*safeWindow, target);
        });
    }
}

void KavroDAWApplication::runStartupAuthFlow()
{
    auto& account = *neighbours.account;

    if (account.getAccessToken().isNotEmpty() || account.getStoredRefreshToken().isNotEmpty())
        launchWelcomeWindow (ui::welcome::WelcomeContent::Restoring, false);

    juce::WeakReference<KavroDAWApplication> weakThis (this);
    account.restoreSessionAsync ([weakThis] (int result)
    {
        if (auto* app = weakThis.get())
            app->handleRestoreResult (result);
    });
}

void KavroDAWApplication::handleRestoreResult (int result)
{
    using R = AccountSession::RestoreResult;
    using View = ui::welcome::WelcomeContent::View;

    // Once the main window is open (a refreshed session's flash ran to its end),
    // a restore result that is not a session changes nothing.
    if (mainWindow != nullptr && result != (int) R::sessionValid && result != (int) R::refreshed)
        return;

    switch (result)
    {
        case (int) R::noStoredSession:
            Logger::info ("Startup: no backend session, presenting welcome.");
            welcomeWindow.reset();
            launchWelcomeWindow (View::SignInPrompt, false);
            break;

        case (int) R::sessionValid:
        case (int) R::refreshed:
            Logger::info (juce::String ("Startup: backend session restored (")
                          + (result == (int) R::sessionValid ? "valid" : "refreshed") + ")");
            // A refreshed session may already have run the welcome window's
            // signed-in flash to its end and opened the main window.
            if (mainWindow != nullptr)
                break;
            welcomeWindow.reset();
            launchMainWindow();
            break;

        case (int) R::refreshTokenRejected:
            Logger::info ("Startup: refresh token rejected, presenting welcome.");
            welcomeWindow.reset();
            launchWelcomeWindow (View::SignInPrompt, false);
            break;

        case (int) R::backendUnreachable:
            Logger::warning ("Startup: backend unreachable, presenting welcome with error.");
            welcomeWindow.reset();
            launchWelcomeWindow (View::NetworkError, false);
            break;

        default:
            break;
    }
}

void KavroDAWApplication::onSignInComplete()
{
    // The start-up's own restore result may have opened the main window first.
    if (mainWindow != nullptr)
    {
        welcomeWindow.reset();
        return;
    }

    Logger::info ("Startup: sign-in complete; constructing main window.");
    welcomeWindow.reset();
    launchMainWindow();
    juce::Process::makeForegroundProcess();

    if (mainWindow != nullptr)
    {
        mainWindow->toFront (true);
        mainWindow->grabKeyboardFocus();
    }
}

void KavroDAWApplication::launchMainWindow()
{
    auto window = std::make_unique<MainWindow> (getApplicationName(), neighbours);
    window->onQuitRequested = [this] { requestQuit(); };
    mainWindow = std::move (window);

    // A lost display ends the program at once, keeping unsaved work for the next start.
    if (auto* editor = mainWindow->getEditor())
        emergency::setLastWords ([editor] { editor->writeCrashRecovery(); });
    emergency::installDisplayLossHandler();

    juce::Component::SafePointer<MainWindow> safeWindow (mainWindow.get());

    if (auto step = std::exchange (pendingOnboardingStep, std::nullopt))
    {
        juce::MessageManager::callAsync ([safeWindow, step = *step]
        {
            if (safeWindow == nullptr)
                return;

            auto* editor = safeWindow->getEditor();
            if (editor == nullptr)
                Logger::warning ("--onboarding-step: MainWindow has no editor.");
            else if (! editor->runOnboardingNow (true, step))
                Logger::warning ("--onboarding-step: runOnboardingNow returned false; the requested step did not start "
                                 "(chat surface or layout missing).");
        });
    }

    if (auto track = std::exchange (pendingSamplerTrack, std::nullopt))
    {
        juce::MessageManager::callAsync ([safeWindow, track = *track]
        {
            if (safeWindow == nullptr)
                return;

            if (auto* editor = safeWindow->getEditor())
                if (! editor->openSamplerEditorForTrack (track))
                    Logger::warning ("--open-sampler-debug: failed to open sampler editor.");
        });
    }

    if (const auto project = std::exchange (pendingProjectFile, juce::File()); project != juce::File())
    {
        juce::MessageManager::callAsync ([safeWindow, project]
        {
            if (safeWindow != nullptr)
                if (auto* editor = safeWindow->getEditor())
                    editor->openProjectFile (project);
        });
    }

    if (auto pianoRoll = std::exchange (pendingPianoRoll, std::nullopt))
    {
        juce::MessageManager::callAsync ([safeWindow, request = *pianoRoll]
        {
            if (safeWindow == nullptr)
                return;

            if (auto* editor = safeWindow->getEditor())
                if (! editor->openPianoRollByIndex (request.first, request.second))
                    Logger::warning ("--open-piano-roll: failed to open piano roll.");
        });
    }

    if (const char* snapshotPath = std::getenv (windowSnapshotEnvironmentVariable))
    {
        const juce::File target (juce::String::fromUTF8 (snapshotPath));
        juce::Timer::callAfterDelay (500, [safeWindow, target]
        {
            if (safeWindow != nullptr)
                writeWindowSnapshot (*safeWindow, target);
        });
    }

    updateChecker = std::make_unique<UpdateChecker>();
    updateChecker->onUpdateAvailable = [safeWindow] (UpdateInfo info)
    {
        if (safeWindow != nullptr)
            safeWindow->showUpdateDialog (info);
    };
    updateChecker->checkNow();
}

//==============================================================================
void KavroDAWApplication::shutdown()
{
    takesTerminationRequests = false;
    // From here a later start is told that nothing answers, not that its file opens.
    handOverListener.reset();
    emergency::noteShutdownStarted();
    emergency::setLastWords ({});

    // The scanner child made nothing that needs taking down.
    if (! std::exchange (desktopStarted, false))
        return;

    welcomeWindow.reset();
    Logger::info ("Shutdown: welcome window closed");

    updateChecker.reset();
    Logger::info ("Shutdown: update checker stopped");

    Logger::info ("Shutdown: crash-report breadcrumbs off");
    Logger::setSentryBreadcrumbsEnabled (false);

    mainWindow.reset();
    Logger::info ("Shutdown: main window closed");

    ui::windowplacement::applyTheRuleToEveryWindow (false);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
    Logger::info ("Shutdown: look-and-feel released");

    shellui::resetTheme();
    Logger::info ("Shutdown: theme reset");

    closeLogFile();
    Logger::info ("Shutdown: file logger closed");

    if (sentryStarted)
    {
        CrashReporter::close();
        sentryStarted = false;
        Logger::info ("Shutdown: crash reporter closed");
    }
    else
    {
        Logger::info ("Shutdown: crash reporter was not started");
    }
}

juce::File KavroDAWApplication::findProjectFileArgument (const juce::StringArray& args, const juce::File& folder)
{
    const auto base = folder == juce::File() ? juce::File::getCurrentWorkingDirectory() : folder;
    for (const auto& arg : args)
    {
        if (! isProjectArgument (arg))
            continue;
        const auto file = base.getChildFile (arg.unquoted().trim());
        if (file.existsAsFile())
            return file;
    }
    return {};
}

void KavroDAWApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    (void) takeHandedOverCommandLine ({ juce::File::getCurrentWorkingDirectory(), juce::StringArray::fromTokens (commandLine, true) });
}

namespace
{
    void logHandOver (const juce::File& project)
    {
        Logger::info (project == juce::File() ? juce::String ("Hand-over: a later start brings the window to the front")
                                              : "Hand-over: a later start opens " + project.getFullPathName());
    }
} // namespace

InstanceHandOver::Answer KavroDAWApplication::takeHandedOverCommandLine (const InstanceHandOver::Request& request)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto answer = answerHandedOverCommandLine (request);
    if (! answer.accepted)
        Logger::info ("Hand-over: a later start was refused: " + answer.text);
    return answer;
}

InstanceHandOver::Answer KavroDAWApplication::answerHandedOverCommandLine (const InstanceHandOver::Request& request)
{
    if (! desktopStarted)
        return { false, "Kavro is closing" };

    const auto project = findProjectFileArgument (request.arguments, request.workingDirectory);
    if (project == juce::File())
        for (const auto& arg : request.arguments)
            if (isProjectArgument (arg))
                return { false, "there is no project file " + request.workingDirectory.getChildFile (arg.unquoted().trim()).getFullPathName() };

    // A file that is not a project (a song's audio, a MIDI file) opens nothing: the later
    // start says so instead of ending as though it had been taken.
    for (const auto& arg : request.arguments)
    {
        const auto text = arg.unquoted().trim();
        if (text.isEmpty() || text.startsWithChar ('-') || isProjectArgument (text))
            continue;
        const auto named = request.workingDirectory.getChildFile (text);
        if (named.existsAsFile())
            return { false, named.getFullPathName() + " is not a Kavro project (a .kdaw file); nothing was opened" };
    }

    if (mainWindow != nullptr)
    {
        if (mainWindow->getEditor() == nullptr)
            return { false, "the running Kavro's window has no editor" };
        // A song being read is put in place before anything else opens; the notice in front of
        // it is no dialog to answer, so the later start hears what it waits for.
        if (project != juce::File())
            if (const auto why = mainWindow->getEditor()->whyNoProjectCanOpenNow(); why.isNotEmpty())
                return { false, why };
        // A question or a file chooser that is open works on the project it was opened for: a
        // project opened under a Save As chooser would be saved under the name typed for the other.
        if (project != juce::File() && juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
            return { false, "the running Kavro has a dialog open; answer or close it there, then start again with the project" };

        logHandOver (project);
        // After the answer has gone: the open may ask about unsaved changes, and waits for that.
        juce::Component::SafePointer<MainWindow> safeWindow (mainWindow.get());
        juce::MessageManager::callAsync ([safeWindow, project]
        {
            if (safeWindow == nullptr)
                return;
            safeWindow->toFront (true);
            if (project != juce::File())
                if (auto* editor = safeWindow->getEditor())
                    editor->openProjectFile (project);
        });
        return { true, project == juce::File() ? juce::String ("its window was brought to the front")
                                               : "it was asked to open " + project.getFullPathName()
                                                     + "; it asks about unsaved changes first and says in its window whether the project opened" };
    }

    // Still signing in: the project opens with the main window.
    logHandOver (project);
    if (project != juce::File())
        pendingProjectFile = project;
    if (auto* welcome = dynamic_cast<juce::Component*> (welcomeWindow.get()))
        welcome->toFront (true);
    return { true, project == juce::File() ? juce::String ("its window was brought to the front")
                                           : "it was asked to open " + project.getFullPathName()
                                                 + " once its main window is open, and says there whether the project opened" };
}

void KavroDAWApplication::terminateKeepingUnsavedWork()
{
    // Told to end, the program asks nothing: unsaved work goes where the next start offers it.
    if (mainWindow != nullptr)
        if (auto* editor = mainWindow->getEditor())
            editor->writeCrashRecovery();
    requestQuit();
}

void KavroDAWApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr && ! mainWindow->requestCloseWithSave())
        return;

    requestQuit();
}

void KavroDAWApplication::requestQuit()
{
    if (quitHook != nullptr)
        quitHook();
    else
        juce::JUCEApplicationBase::quit();
}

namespace
{
    /** The framework's own messages join the program's log, standard error and file alike. */
    class FrameworkLog final : public juce::Logger
    {
        void logMessage (const juce::String& message) override { kavrodaw::Logger::info (message); }
    };
} // namespace

void KavroDAWApplication::openLogFile()
{
    const auto file = userConfigFolder().getChildFile ("KavroDAW").getChildFile ("KavroDAW.log");
    juce::String whyNot;
    logFile = LogFile::open (file, "---- " + getApplicationName() + " " + getApplicationVersion() + " ----", 131072, whyNot);
    if (logFile == nullptr)
    {
        Logger::warning ("Log file " + file.getFullPathName() + " cannot be written (" + whyNot
                         + "); the log goes to standard error only");
        return;
    }
    // Every line the process logs goes on to the sink before (standard error) and to the file.
    sinkBeforeLogFile = currentLogSink();
    Logger::setSink ([previous = sinkBeforeLogFile, file = logFile] (const juce::String& line)
    {
        if (previous != nullptr)
            previous (line);
        file->append (line);
    });
    frameworkLog = std::make_unique<FrameworkLog>();
    juce::Logger::setCurrentLogger (frameworkLog.get());
}

void KavroDAWApplication::closeLogFile()
{
    if (frameworkLog != nullptr)
    {
        juce::Logger::setCurrentLogger (nullptr);
        frameworkLog.reset();
    }
    if (logFile == nullptr)
        return;
    Logger::setSink (std::exchange (sinkBeforeLogFile, {}));
    logFile->flush();
    logFile.reset();
}

void KavroDAWApplication::installTerminationHandler()
{
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A logout or a closed terminal (SIGHUP) and Ctrl+C (SIGINT) end the program as SIGTERM does.
    for (const int signal : { SIGTERM, SIGHUP, SIGINT })
        sigaction (signal, &action, nullptr);
}
} // namespace kavrodaw
