#include "shell/MainWindow.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "shell/ShellUi.h"
#include "shell/UpdateDialog.h"
#include "shell/UpdateEndpoint.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/StartupQuestions.h"
#include "ui/WindowPlacement.h"
#include "ui/ThemeColours.h"

namespace kavrodaw
{
namespace
{
    /** Where the keyboard is, for the log: the component's name or its kind, and whose window it is in. */
    juce::String describeFocus (const juce::Component* window, const juce::Component* editor)
    {
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr)
            return "nothing";
        if (focused == window)
            return "the main window itself";
        if (focused == editor)
            return "the editor";
        const auto name = focused->getName().isNotEmpty() ? "\"" + focused->getName() + "\"" : juce::String ("a component");
        if (editor != nullptr && editor->isParentOf (focused))
            return name + " in the editor";
        return name + " in another window";
    }
} // namespace

MainWindow::MainWindow (const juce::String& name, const ShellNeighbours& neighbours)
    : juce::DocumentWindow (name,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            false),
      launchReleaseNotes (neighbours.launchReleaseNotes),
      isOnboardingCompleted (neighbours.isOnboardingCompleted),
      isFeatureEnabled (neighbours.isFeatureEnabled)
{
    ui::setThemeColour (*this, juce::ResizableWindow::backgroundColourId, &ui::Theme::windowBackground);
    setUsingNativeTitleBar (true);
    // Questions and notices that name no window of their own centre on this one, not on the screen.
    ui::KavroLookAndFeel::setDialogAnchor (this);

    juce::Component::SafePointer<MainWindow> safeThis (this);

    // The questions the editor and this window post as they are made (the first plug-in scan,
    // work to recover, what is new) go on later turns: none shows, and the queue does not count
    // as answered, before they are all in. The last turn posted below lets it go.
    ui::StartupQuestions::instance().hold();

    if (neighbours.createSplash != nullptr)
    {
        // The splash calls back from its own handlers, so it is deleted
        // afterwards rather than from inside the call. No start-up question
        // shows while it is drawn: they wait until it is gone.
        splashScreen = neighbours.createSplash ([safeThis]
        {
            juce::MessageManager::callAsync ([safeThis]
            {
                if (safeThis != nullptr && safeThis->splashScreen != nullptr)
                {
                    safeThis->splashScreen.reset();
                    Logger::info ("Startup: splash gone");
                    ui::StartupQuestions::instance().release();
                }
            });
        });
        if (splashScreen != nullptr)
            ui::StartupQuestions::instance().hold();
    }

    if (neighbours.createEditor != nullptr)
    {
        auto editor = neighbours.createEditor();
        mainEditor = editor.get();
        setContentOwned (editor.release(), true); // the window owns and deletes the editor
    }

    if (mainEditor != nullptr)
        mainEditor->setUpdateDialogLauncher ([this] (UpdateInfo info) { showUpdateDialog (info); });

    menuBarHeightMade = getLookAndFeel().getDefaultMenuBarHeight();
    setMenuBar (this, menuBarHeightMade);

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, 99999, 99999);

    // The size it had when it last closed, else the whole usable area: either way inside
    // the usable area, title bar included (a damaged saved size counts as none).
    auto [savedWidth, savedHeight] = AppSettings::getMainWindowSize();
    if (savedWidth > 0 && savedHeight > 0)
    {
        savedWidth = juce::jmax (savedWidth, minimumWidth);
        savedHeight = juce::jmax (savedHeight, minimumHeight);
    }
    // Where it was when it last closed, when a place is saved; else centred.
    std::optional<juce::Point<int>> savedPlace;
    if (const auto place = AppSettings::getMainWindowPosition())
        savedPlace = juce::Point<int> (place->first, place->second);
    ui::windowplacement::placeWindow (*this, { savedWidth, savedHeight }, { 0, 0 }, this, savedPlace);
    ui::windowplacement::showOnDesktop (*this);

    if (mainEditor != nullptr)
        mainEditor->updateWindowTitle();

    shellui::attachOpenGL (*this);

    // Once the last start-up question is answered (and its window gone), the keys go to the editor again.
    ui::StartupQuestions::instance().setWhenAllAnswered ([safeThis]
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->takeKeyboardBack();
        });
    });

    // Runs after construction and before any request the application posts later.
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->runReleaseNotesCheck();
    });
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            ui::StartupQuestions::instance().release();
    });
}

MainWindow::~MainWindow()
{
    if (! isFullScreen() && ! isMinimised() && getWidth() > 0 && getHeight() > 0)
    {
        AppSettings::setMainWindowSize (getWidth(), getHeight());
        // The window's own place (its content's, on the screen), which it is put back at: not
        // its frame's, which the window manager adds around it again.
        const auto place = getScreenPosition();
        AppSettings::setMainWindowPosition (place.x, place.y);
    }
    setMenuBar (nullptr);
    shellui::detachOpenGL (*this);
    splashScreen.reset();
    ui::StartupQuestions::instance().clear(); // waiting questions belong to this window's editor

    // Deleting the dialog window directly is safe: the modal manager stops
    // watching a component that is being deleted.
    delete updateDialogWindow.getComponent();
}

void MainWindow::lookAndFeelChanged()
{
    juce::DocumentWindow::lookAndFeelChanged();

    auto* bar = getMenuBarComponent();
    if (bar == nullptr)
        return;

    // The window keeps the height a menu bar was made with: a new height takes a new bar. This
    // may run inside the old bar's own call of menuItemSelected (the Settings menu's scales); it
    // touches nothing of itself after that call returns.
    const auto height = getLookAndFeel().getDefaultMenuBarHeight();
    if (height != menuBarHeightMade)
    {
        menuBarHeightMade = height;
        setMenuBar (nullptr);
        setMenuBar (this, menuBarHeightMade);
        return;
    }

    // The same height: the items take their widths from the font again.
    bar->resized();
    bar->repaint();
}

void MainWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent(); content != nullptr && hasKeyboardFocus (false) && content->isShowing())
        content->grabKeyboardFocus();
}

bool MainWindow::keyPressed (const juce::KeyPress& key)
{
    auto* content = getContentComponent();
    if (content == nullptr)
        return false;
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && (focused == content || content->isParentOf (focused)))
        return false; // the editor has seen it already
    return content->keyPressed (key);
}

void MainWindow::takeKeyboardBack()
{
    auto* content = getContentComponent();
    const auto before = describeFocus (this, content);
    if (! isShowing() || isCurrentlyBlockedByAnotherModalComponent())
    {
        Logger::info ("Startup: questions answered; keyboard left on " + before);
        return;
    }
    // Raised and activated only when the window manager did not give it the focus back itself:
    // an activation of our own would count as the user's latest, so that a window the program
    // opens soon after (a file chooser) could be kept from taking the focus.
    if (! isActiveWindow())
        toFront (true);
    if (content != nullptr && ! content->hasKeyboardFocus (true))
        content->grabKeyboardFocus();
    Logger::info ("Startup: questions answered; keyboard was on " + before + ", now on " + describeFocus (this, content));
}

void MainWindow::closeButtonPressed()
{
    if (mainEditor != nullptr && ! mainEditor->requestQuitWithSave())
        return;

    quitApplication();
}

bool MainWindow::requestCloseWithSave()
{
    return mainEditor == nullptr || mainEditor->requestQuitWithSave();
}

void MainWindow::quitApplication()
{
    if (onQuitRequested != nullptr)
        onQuitRequested();
    else
        juce::JUCEApplicationBase::quit();
}

juce::StringArray MainWindow::getMenuBarNames()
{
    return { "File", "Tools", "Settings", "Help", "Developer" };
}

juce::PopupMenu MainWindow::getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName)
{
    if (mainEditor == nullptr)
        return {};
    // The bar asks for a menu as it opens it: the log shows which menus a user opened.
    Logger::info ("Menu bar: the " + menuName + " menu is made");

    switch (topLevelMenuIndex)
    {
        case 0: return mainEditor->createFileMenu();
        case 1: return mainEditor->createToolsMenu();
        case 2: return mainEditor->createSettingsMenu();
        case 3: return mainEditor->createHelpMenu();
        case 4: return mainEditor->createDeveloperMenu();
        default: return {};
    }
}

void MainWindow::menuBarActivated (bool isActive)
{
    Logger::info (isActive ? "Menu bar: a menu is open" : "Menu bar: no menu is open");
}

void MainWindow::menuItemSelected (int menuItemID, int topLevelMenuIndex)
{
    if (mainEditor == nullptr)
        return;

    switch (topLevelMenuIndex)
    {
        case 0: mainEditor->handleFileMenu (menuItemID); break;
        case 1: mainEditor->handleToolsMenu (menuItemID); break;
        case 2: mainEditor->handleSettingsMenu (menuItemID); break;
        case 3: mainEditor->handleHelpMenu (menuItemID); break;
        case 4: mainEditor->handleDeveloperMenu (menuItemID); break;
        default: break;
    }
}

void MainWindow::showUpdateDialog (UpdateInfo info)
{
    JUCE_ASSERT_MESSAGE_THREAD

    delete updateDialogWindow.getComponent();

    auto dialog = std::make_unique<UpdateDialog> (info);

    juce::Component::SafePointer<MainWindow> safeThis (this);
    dialog->onClose = [safeThis]
    {
        // Called from the dialog's own button: ending the modal state lets the
        // framework delete the window once the click has returned.
        if (safeThis != nullptr)
            if (auto* window = safeThis->updateDialogWindow.getComponent())
                window->exitModalState (0);
    };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Update Available";
    options.dialogBackgroundColour = juce::Colours::transparentBlack;
    options.content.setOwned (dialog.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    updateDialogWindow = options.launchAsync();
}

MainWindow::ReleaseNotesAction MainWindow::decideReleaseNotes (const juce::String& lastSeenVersion,
                                                               const juce::String& runningVersion,
                                                               bool onboardingFlagOn,
                                                               bool onboardingCompleted)
{
    if (lastSeenVersion == runningVersion)
        return ReleaseNotesAction::none;

    if (onboardingFlagOn && ! onboardingCompleted)
        return ReleaseNotesAction::recordOnly;

    return ReleaseNotesAction::show;
}

void MainWindow::runReleaseNotesCheck()
{
    const bool flagOn = isFeatureEnabled != nullptr && isFeatureEnabled ("onboarding");
    const bool completed = flagOn && isOnboardingCompleted != nullptr && isOnboardingCompleted();

    switch (decideReleaseNotes (AppSettings::getLastSeenReleaseNotesVersion(), update::currentVersion, flagOn, completed))
    {
        case ReleaseNotesAction::none:
            break;

        case ReleaseNotesAction::show:
            if (launchReleaseNotes != nullptr)
                launchReleaseNotes();
            break;

        case ReleaseNotesAction::recordOnly:
            AppSettings::setLastSeenReleaseNotesVersion (update::currentVersion);
            break;
    }
}
} // namespace kavrodaw
