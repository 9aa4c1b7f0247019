#include "ui/editor/MainEditor.h"

#include "ui/StartupQuestions.h"

#include "app/AppSettings.h"
#include "app/FeatureFlags.h"
#include "app/Logger.h"
#include "onboarding/UserProfileStore.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLoadMarker.h"
#include "ui/plugin_windows/PluginEditorWindow.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/PluginWindowsFeature.h"
#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::ui
{
using onboarding::UserProfileStore;

namespace
{
    /** The usable catalogue entries that came from the cache: the stock plug-ins are always present and not counted. */
    int countCachedPlugins (const plugins::PluginManager& manager)
    {
        int count = 0;
        for (const auto& d : manager.getAllPlugins())
            if (d.pluginFormatName != "KavroInternal")
                ++count;
        return count;
    }
    // The plug-in formats this platform hosts, as the scan question names them.
#if JUCE_MAC
    constexpr const char* pluginFormatsText = "VST3/AU";
#else
    constexpr const char* pluginFormatsText = "VST3/LV2";
#endif

/** The crashed plug-in as the user is told of it: its name, with its maker (or, without
    one, its file) when another plug-in of the catalogue bears the same name. */
juce::String crashedPluginName (const plugins::PluginManager& manager, const plugins::PluginLoadMarker::Entry& entry)
{
    if (entry.name.isEmpty())
        return entry.fileOrIdentifier;
    juce::String maker;
    bool shared = false;
    for (const auto& d : manager.getAllPluginsForManagement())
    {
        if (! d.name.equalsIgnoreCase (entry.name))
            continue;
        if (d.fileOrIdentifier == entry.fileOrIdentifier)
            maker = d.manufacturerName;
        else
            shared = true;
    }
    if (! shared)
        return entry.name;
    return entry.name + " (" + (maker.isNotEmpty() ? maker : entry.fileOrIdentifier) + ")";
}
} // namespace

void MainEditor::tellPluginsThatCrashedLastRun()
{
    // Asked before anything opens a project (the recovered copy too): the answer decides
    // whether the plug-in runs in it.
    juce::Component::SafePointer<MainEditor> safeThis (this);
    for (const auto& entry : session_.getPluginManager().getPluginsThatCrashedLastRun())
    {
        // Posted from the message loop, as the other start-up questions are: the editor is whole by then.
        juce::MessageManager::callAsync ([safeThis, entry]
        {
        if (safeThis == nullptr)
            return;
        ui::StartupQuestions::instance().post ("Plugin crash", [safeThis, entry] (ui::StartupQuestions::Done done)
        {
            if (safeThis == nullptr)
            {
                done();
                return;
            }
            const auto name = crashedPluginName (safeThis->session_.getPluginManager(), entry);
            const auto doing = "was " + plugins::PluginLoadMarker::describeActivity (entry.activity);
            const int answer = safeThis->getDialogs().ask (
                juce::MessageBoxIconType::WarningIcon, "Plugin crash",
                "Kavro ended unexpectedly the last time, while the plugin \"" + name + "\" " + doing + ".\n\n"
                    "It is on the plugin blacklist now, so projects open without it; its settings stay in them and are saved "
                    "with them. Load it again only if you expect it not to crash again.",
                { "Keep It Out", "Load It Again" }, safeThis.getComponent());
            if (answer == 1 && safeThis != nullptr)
            {
                Logger::info ("Plugin allowed again after a crash: " + name);
                safeThis->session_.getPluginManager().allowPluginAgain (entry.fileOrIdentifier);
            }
            done();
        });
        });
    }
}

void MainEditor::setupPluginManager()
{
    session_.getPluginManager().addListener (this);
    tellPluginsThatCrashedLastRun();

    // A cache that does not parse counts as no cache.
    if (session_.getPluginManager().loadPluginCache())
    {
        const int pruned = session_.getPluginManager().pruneStalePluginsFromCache();
        const int count = countCachedPlugins (session_.getPluginManager());

        if (pruned > 3 || (pruned > 0 && count <= 4))
        {
            Logger::info ("Pruned " + juce::String (pruned) + " stale plugins (" + juce::String (count) + " remain)"
                          + " -- triggering rescan to recover moved/updated plugins");
            session_.getPluginManager().scanDefaultPaths();
            return;
        }

        Logger::info ("Loaded " + juce::String (count) + " plugins from cache (pruned " + juce::String (pruned) + " stale)"
                      + " -- skipping scan");
        juce::Component::SafePointer<MainEditor> safeThis (this);
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->autoLoadRuruvazAIfAvailable();
        });
        return;
    }

    if (FeatureFlags::instance().isEnabled ("onboarding") && ! UserProfileStore::isOnboardingCompleted())
    {
        Logger::info ("No plugin cache found - deferring scan prompt until onboarding completes");
        return;
    }

    // "Skip" holds until the plug-in folders change: the question does not come back at every start.
    const auto folders = plugins::PluginManager::describeScanFolders (plugins::PluginManager::getDefaultScanPaths());
    if (const auto skipped = AppSettings::getPluginScanSkippedFolders(); skipped.isNotEmpty() && skipped == folders)
    {
        Logger::info ("No plugin cache found - the first scan was skipped and the plugin folders are unchanged: not asking again");
        return;
    }

    Logger::info ("No plugin cache found - prompting user for first-time scan");
    juce::Component::SafePointer<MainEditor> safeThis (this);
    auto answer = [safeThis, folders] (bool scanNow)
    {
        AppSettings::setPluginScanSkippedFolders (scanNow ? juce::String() : folders);
        if (scanNow && safeThis != nullptr)
            safeThis->session_.getPluginManager().scanDefaultPaths();
    };
    auto ask = services_.askFirstPluginScan;
    // One start-up question at a time: this one waits for the splash and for any question before it.
    juce::MessageManager::callAsync ([safeThis, ask, answer]
    {
        if (safeThis == nullptr)
            return;
        ui::StartupQuestions::instance().post ("Plugin Scan", [safeThis, ask, answer] (ui::StartupQuestions::Done done)
        {
            if (safeThis == nullptr)
            {
                done();
                return;
            }
            if (ask != nullptr)
            {
                ask ([answer, done] (bool scanNow)
                {
                    answer (scanNow);
                    done();
                });
                return;
            }
            auto options = juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::QuestionIcon)
                               .withTitle ("Plugin Scan")
                               .withMessage ("Would you like to scan for " + juce::String (pluginFormatsText) + " plugins?\n\n"
                                             "This discovers third-party instruments and effects installed on your system. "
                                             "The scan can take several minutes depending on how many plugins you have.\n\n"
                                             "You can always scan later from Settings > Rescan VST plugins.")
                               .withButton ("Scan Now")
                               .withButton ("Skip");
            juce::AlertWindow::showAsync (options, [answer, done] (int result)
            {
                answer (result == 1);
                done();
            });
        });
    });
}

void MainEditor::setupAudioEngine()
{
    Logger::info ("MainEditor: Setting up audio engine...");
    session_.startEngine (true); // after the plug-in catalogue, so the project's plug-ins are found
    Logger::info ("MainEditor: Audio initialization complete");

    if (services_.createUpdateCheck != nullptr)
        updateChecker_ = services_.createUpdateCheck();
}

void MainEditor::pluginScanStarted()
{
    // The editor takes no input while the catalogue changes under it; the scan window says why.
    setEnabled (false);
    if (features_ == nullptr)
        return;
    features_->pluginWindows().showPluginScanWindow();
    // Once more after the events of this turn: the window that opened the scan may take the front back.
    juce::Component::SafePointer<MainEditor> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr && safeThis->features_ != nullptr)
            safeThis->features_->pluginWindows().raisePluginScanWindow();
    });
}

void MainEditor::pluginScanFinished()
{
    setEnabled (true);
    const int available = session_.getPluginManager().getAllPlugins().size();
    Logger::info ("Plugin scan finished: " + juce::String (available) + " plugins available");
    // Plug-ins of the project that were missing and are found now play without a reopen.
    (void) session_.getAudioEngine().loadPluginsThatCameBack(); // logs what it loaded
    autoLoadRuruvazAIfAvailable();
    if (mixerPanel_ != nullptr)
        mixerPanel_->repaint();
}

void MainEditor::pluginAdded (const plugins::PluginDescription&)
{
    // A plug-in taken off the blacklist: the project's slots that hold it load it again.
    if (! session_.getPluginManager().isScanning())
        (void) session_.getAudioEngine().loadPluginsThatCameBack(); // logs what it loaded
    if (mixerPanel_ != nullptr)
        mixerPanel_->repaint();
}

void MainEditor::triggerPluginRescan()
{
    if (session_.getPluginManager().isScanning())
    {
        // The scan window first, the notice after it: the scan window is always on top while it
        // scans, and raised over the notice it would hide it while the notice holds the keyboard.
        features_->pluginWindows().raisePluginScanWindow();
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::InfoIcon)
                                          .withTitle ("Plugin scan")
                                          .withMessage ("A plugin scan is already in progress.")
                                          .withButton ("OK"),
                                      nullptr);
        return;
    }

    session_.getPluginManager().forceRescan (plugins::PluginManager::getDefaultScanPaths());
}

bool MainEditor::openSamplerEditorForTrack (int trackIndex)
{

    auto* track = session_.getProject().getTrackByIndex (trackIndex);
    if (track == nullptr)
    {
        Logger::error ("--open-sampler-debug: track index " + juce::String (trackIndex) + " out of range (project has "
                       + juce::String (session_.getProject().getNumTracks()) + " tracks)");
        return false;
    }

    // Loaded at the running engine's rate and block size; 44100 Hz and 512 only without a device.
    (void) session_.getInstruments().ensureLoaded (*track); // a failure leaves no host: checked below

    auto* host = track->getInstrumentHost();
    if (host == nullptr || ! host->isLoaded() || host->hasCrashed())
        return false;

    if (host->getPluginDescription().fileOrIdentifier != plugins::InternalStockPlugins::samplerId)
    {
        Logger::error ("--open-sampler-debug: track " + track->getName() + " does not have a KavroSamplerPlugin");
        return false;
    }

    // The track column's window path: one editor window per track, built outside the instrument lock.
    if (trackListPanel_ != nullptr)
        trackListPanel_->trackInstrumentEditorRequested (*track);
    else
        ui::PluginEditorWindow::showFor (*host);
    Logger::info ("--open-sampler-debug: opened sampler editor for track " + juce::String (trackIndex) + " ("
                  + track->getName() + ")");
    return true;
}
} // namespace kavrodaw::ui
