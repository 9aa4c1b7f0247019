#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/SampleLibraryUi.h"
#include "ui/TypingAlertWindow.h"

#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "app/OutsideText.h"
#include "app/AppSettings.h"
#include "library/catalogue/SampleLibraryScanner.h"
#include "library/catalogue/manager/SampleLibraryWiring.h"
#include "session/Session.h"
#include "ui/Theme.h"
#include "ui/editor/EditorDialogs.h"
#include "ui/library/SampleFoldersPanel.h"
#include "plugins/PluginHost.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace librarymenu
{
namespace
{
    /** Runs fn with the track's stock pad sampler, on the message thread and without the
        instrument lock (as ai::withPadSampler); false without one. */
    bool withPadSampler (model::Track& track, const std::function<void (stock::KavroSamplerPlugin&)>& fn)
    {
        if (! track.isInstrumentHostLoaded())
            return false;
        bool found = false;
        track.ifInstrumentHostLoaded ([&] (plugins::PluginHost& host)
        {
            if (auto* sampler = dynamic_cast<stock::KavroSamplerPlugin*> (host.getInstanceForOwner()))
            {
                found = true;
                if (fn)
                    fn (*sampler);
            }
        });
        return found;
    }

    /** Reveal processes still running; finished ones are reaped at the next reveal. */
    std::vector<std::unique_ptr<juce::ChildProcess>>& revealProcesses()
    {
        static std::vector<std::unique_ptr<juce::ChildProcess>> processes;
        return processes;
    }
} // namespace

bool isImportableExtension (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    return extension == ".wav" || extension == ".aiff" || extension == ".aif" || extension == ".flac" || extension == ".mp3";
}

juce::PopupMenu buildSampleRowMenu (SampleLibraryFeature& feature, std::vector<SamplerTarget>& targets)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Find Similar");
    menu.addItem (2, "Preview in Context");
    menu.addItem (3, "Load to Track");

    juce::PopupMenu samplers;
    auto& project = feature.getHost().getSession().getProject();
    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        auto* track = project.getTrackByIndex (t);
        if (track == nullptr)
            continue;
        std::array<juce::String, stock::KavroSamplerPlugin::numPads> paths;
        if (! withPadSampler (*track, [&] (stock::KavroSamplerPlugin& sampler)
                              {
                                  for (int p = 0; p < stock::KavroSamplerPlugin::numPads; ++p)
                                  {
                                      int frames = 0;
                                      sampler.peekSampleForPadForUi (p, paths[(size_t) p], frames);
                                  }
                              }))
            continue;

        juce::PopupMenu pads;
        int firstEmpty = -1;
        for (int p = 0; p < stock::KavroSamplerPlugin::numPads; ++p)
        {
            const auto& path = paths[(size_t) p];
            juce::String text = "Pad " + juce::String (p + 1);
            if (path.isNotEmpty())
                text << ": " << juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension();
            else
            {
                text << " (empty)";
                if (firstEmpty < 0)
                    firstEmpty = p;
            }
            targets.push_back ({ track->getId(), p });
            pads.addItem (100 + (int) targets.size() - 1, text);
        }
        if (firstEmpty >= 0)
        {
            pads.addSeparator();
            targets.push_back ({ track->getId(), firstEmpty });
            pads.addItem (100 + (int) targets.size() - 1, "Add to Next Empty Slot (Pad " + juce::String (firstEmpty + 1) + ")");
        }
        samplers.addSubMenu (track->getName(), pads);
    }
    if (samplers.getNumItems() > 0)
        menu.addSubMenu ("Load to Sampler", samplers);

    menu.addSeparator();
    menu.addItem (4, "Reveal in File Manager");
    menu.addSeparator();
    menu.addItem (5, "Assign Tags...");
    menu.addItem (6, "Set BPM...");
    menu.addItem (7, "Set Key...");
    menu.addItem (8, "Set Type...");
    menu.addSeparator();
    menu.addItem (9, "Re-analyze");
    menu.addItem (10, "Remove from Library");
    return menu;
}

bool revealInFileManager (const juce::File& file)
{
    // The folder goes to the opener as one argument: no shell ever reads it.
    const auto folder = file.isDirectory() ? file : file.getParentDirectory();
    auto& processes = revealProcesses();
    processes.erase (std::remove_if (processes.begin(), processes.end(), [] (auto& p) { return ! p->isRunning(); }),
                     processes.end());
    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (juce::StringArray { "xdg-open", folder.getFullPathName() }, 0))
    {
        Logger::warning ("SampleBrowser: could not start xdg-open for " + folder.getFullPathName());
        return false;
    }
    processes.push_back (std::move (process));
    return true;
}

void loadIntoSamplerPad (SampleLibraryFeature& feature, const SamplerTarget& target, const stock::ui::SampleBrowserEntry& entry)
{
    auto* track = feature.getHost().getSession().getProject().getTrack (target.trackId);
    if (track == nullptr || target.pad < 0 || target.pad >= stock::KavroSamplerPlugin::numPads)
        return;
    if (! withPadSampler (*track, {}))
        return;

    // Decoded before the lock; the lock covers only the check and the hand-over.
    const auto decoded = stock::detail::loadFileIntoBuffers (juce::File (entry.filePath));
    const bool loaded = withPadSampler (*track, [&] (stock::KavroSamplerPlugin& sampler)
                                        { sampler.installDecodedSampleForPad (target.pad, decoded); });
    if (loaded)
        Logger::info ("SampleBrowser: loaded \"" + entry.name + "\" to " + track->getName() + " pad " + juce::String (target.pad + 1));
}

bool applySampleEdit (SampleLibraryFeature& feature, int itemId, const stock::ui::SampleBrowserEntry& entry, const juce::String& text)
{
    auto* library = feature.getSampleLibrary();
    if (library == nullptr)
        return false;
    auto& db = library->getManager().getDatabase();
    const auto id = (juce::int64) entry.databaseId;
    bool ok = false;
    juce::String line;

    switch (itemId)
    {
        case 5:
            ok = db.updateAnalysis (id, std::nullopt, std::nullopt, text);
            line = "SampleBrowser: tags updated for " + entry.name + " -> " + text;
            break;
        case 6:
        {
            const auto trimmed = text.trim();
            // A number written whole: "12abc", "abc" and infinities are not tempos.
            char* end = nullptr;
            const auto bpm = std::strtod (trimmed.toRawUTF8(), &end);
            if (trimmed.isEmpty() || end == nullptr || *end != 0 || ! std::isfinite (bpm) || bpm <= 0.0)
                return false;
            ok = db.setTempo (id, bpm);
            line = "SampleBrowser: BPM set to " + juce::String (bpm) + " for " + entry.name;
            break;
        }
        case 7:
            if (text.isEmpty())
                return false;
            ok = db.setKey (id, text);
            line = "SampleBrowser: key set to " + text + " for " + entry.name;
            break;
        case 8:
            ok = db.updateAnalysis (id, std::nullopt, std::nullopt, text);
            line = "SampleBrowser: type set to " + text + " for " + entry.name;
            break;
        default:
            return false;
    }

    if (ok)
        Logger::info (line);
    else
        Logger::warning ("SampleBrowser: the library did not store the change for " + entry.name);

    if (auto* views = feature.getSampleLibraryUi(); views != nullptr && views->browser != nullptr)
        views->browser->refreshFromDatabase();
    return ok;
}

void showSampleEditBox (SampleLibraryFeature& feature, int itemId, const stock::ui::SampleBrowserEntry& entry)
{
    struct Box
    {
        const char *title, *message, *editorName, *label;
    };
    static const Box boxes[] = { { "Assign Tags", "Enter tags (comma-separated):", "tags", "Tags:" },
                                 { "Set BPM", "Enter BPM:", "bpm", "BPM:" },
                                 { "Set Key", "Enter key (e.g. Am, CM, F#m):", "key", "Key:" },
                                 { "Set Type", "Enter type (e.g. kick, snare, bass, loop):", "type", "Type:" } };
    if (itemId < 5 || itemId > 8)
        return;
    const auto& box = boxes[itemId - 5];

    juce::String initial;
    switch (itemId)
    {
        case 5: initial = entry.tags.value_or (juce::String()); break;
        case 6: initial = entry.bpm.has_value() ? juce::String (*entry.bpm, 1) : juce::String(); break;
        case 7: initial = entry.key.value_or (juce::String()); break;
        default: initial = entry.type; break;
    }

    TypingAlertWindow window (box.title, box.message, juce::MessageBoxIconType::NoIcon);
    window.addTextEditor (box.editorName, initial, box.label);
    window.addButton ("OK", 1);
    window.addButton ("Cancel", 0);
    juce::WeakReference<SampleLibraryFeature> safeFeature (&feature);
    const int result = feature.getHost().getDialogs().runAlertWindow (window);
    // The entry is the copy taken when the menu opened; the editor may have gone meanwhile.
    if (result == 1 && safeFeature != nullptr)
        applySampleEdit (*safeFeature, itemId, entry, window.getTextEditorContents (box.editorName));
}

void handleSampleRowChoice (SampleLibraryFeature& feature, int itemId, const stock::ui::SampleBrowserEntry& entry,
                            const std::vector<SamplerTarget>& targets)
{
    auto* library = feature.getSampleLibrary();
    auto* views = feature.getSampleLibraryUi();

    if (itemId >= 100)
    {
        if (itemId - 100 < (int) targets.size())
            loadIntoSamplerPad (feature, targets[(size_t) (itemId - 100)], entry);
        return;
    }

    switch (itemId)
    {
        case 1:
            if (views != nullptr && views->detailPane != nullptr && views->detailPane->onFindSimilar)
                views->detailPane->onFindSimilar (entry.databaseId);
            break;
        case 2:
            if (library != nullptr)
            {
                auto& player = library->getPreviewPlayer();
                player.loadSample (juce::File (entry.filePath));
                player.setProjectParams (feature.getHost().getSession().getProject().getTempo(), entry.bpm.value_or (0.0));
                player.play();
            }
            break;
        case 3:
            feature.loadSampleToTrack (juce::File (entry.filePath), entry.name);
            break;
        case 4:
            if (entry.filePath.isNotEmpty())
                revealInFileManager (juce::File (entry.filePath));
            break;
        case 5: case 6: case 7: case 8:
            showSampleEditBox (feature, itemId, entry);
            break;
        case 9:
            if (library != nullptr)
            {
                if (library->getManager().getDatabase().markNotAnalysed (entry.databaseId))
                {
                    library->getManager().getAnalysisWorker().startAnalysis();
                    Logger::info ("SampleBrowser: re-analysis queued for " + entry.name);
                }
                else
                    Logger::warning ("SampleBrowser: " + entry.name + " is no longer in the library");
            }
            break;
        case 10:
            if (library != nullptr)
            {
                if (library->getManager().getDatabase().removeById (entry.databaseId))
                    Logger::info ("SampleBrowser: removed from library: " + entry.name);
                if (views != nullptr && views->browser != nullptr)
                    views->browser->refreshFromDatabase();
            }
            break;
        default:
            break;
    }
}
} // namespace librarymenu

//==============================================================================
void SampleLibraryFeature::wireSampleBrowserContextMenu()
{
    if (libraryUi_ == nullptr || libraryUi_->browser == nullptr)
        return;
    libraryUi_->browser->onContextMenuRequested = [this] (const stock::ui::SampleBrowserEntry& entry, juce::Point<int> position)
    {
        showSampleRowMenu (entry, position);
    };
}

void SampleLibraryFeature::showSampleRowMenu (const stock::ui::SampleBrowserEntry& entry, juce::Point<int> screenPosition)
{
    Logger::info ("Sample row menu: " + entry.name);
    auto targets = std::make_shared<std::vector<librarymenu::SamplerTarget>>();
    auto menu = librarymenu::buildSampleRowMenu (*this, *targets);
    juce::WeakReference<SampleLibraryFeature> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        [safeThis, entry, targets] (int result)
                        {
                            Logger::info ("Sample row menu closed: " + entry.name);
                            if (result != 0 && safeThis != nullptr)
                                librarymenu::handleSampleRowChoice (*safeThis, result, entry, *targets);
                        });
}

void SampleLibraryFeature::wireSampleBrowserFileDrop()
{
    if (libraryUi_ == nullptr || libraryUi_->browser == nullptr)
    {
        Logger::error ("MainEditor::wireSampleBrowserFileDrop: sampleBrowserOverlay_ is null -- DnD import will not work");
        return;
    }
    libraryUi_->browser->onFilesDropped = [this] (const juce::StringArray& paths) { importDroppedSampleFiles (paths); };
    libraryUi_->browser->onAddFolderRequested = [this] { chooseSampleLibraryFolder(); };
    Logger::info ("MainEditor::wireSampleBrowserFileDrop: onFilesDropped handler installed");
}

int SampleLibraryFeature::importDroppedSampleFiles (const juce::StringArray& paths)
{
    Logger::info ("MainEditor::onFilesDropped lambda fired with " + juce::String (paths.size()) + " file(s)");
    if (sampleLibrary_ == nullptr)
    {
        Logger::warning ("MainEditor::onFilesDropped: sampleLibraryManager_ is null -- import aborted (sample library subsystem disabled?)");
        return 0;
    }
    auto& manager = sampleLibrary_->getManager();
    auto& db = manager.getDatabase();

    struct Item
    {
        juce::File file;
        juce::String source;
    };
    std::vector<Item> items;
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File dropped (path);
        if (dropped.isDirectory())
        {
            // The disk's root or an unreadable folder is refused before its walk, here on the message thread.
            if (const auto why = library::SampleLibraryScanner::whyNotALibraryFolder (dropped); why.isNotEmpty())
            {
                Logger::warning ("MainEditor::onFilesDropped: " + path + " not imported: " + why);
                host_.showStatusToast ("\"" + path + "\" was not imported: " + why + ".", {}, 6000);
                continue;
            }
            db.upsertPack (dropped.getFileName(), dropped.getFullPathName());
            // Links are followed without cycles; only regular files are read; the walk is bounded.
            int walked = 0;
            for (const auto& child : juce::RangedDirectoryIterator (dropped, true, "*", juce::File::findFiles,
                                                                   juce::File::FollowSymlinks::noCycles))
            {
                if (++walked > library::SampleLibraryScanner::maxEntriesPerRoot)
                {
                    Logger::warning ("MainEditor::onFilesDropped: stopped reading " + path + " after "
                                     + juce::String (library::SampleLibraryScanner::maxEntriesPerRoot) + " files");
                    break;
                }
                const auto& file = child.getFile();
                if (librarymenu::isImportableExtension (file) && OutsideText::isRegularFile (file))
                    items.push_back ({ file, dropped.getFileName() });
            }
        }
        else if (librarymenu::isImportableExtension (dropped) && OutsideText::isRegularFile (dropped))
            items.push_back ({ dropped, "import" });
    }

    std::vector<library::SampleRecord> records;
    records.reserve (items.size());
    for (const auto& item : items)
    {
        library::SampleRecord record;
        record.path = item.file.getFullPathName();
        record.name = item.file.getFileNameWithoutExtension();
        record.source = item.source;
        record.mtime = item.file.getLastModificationTime().toMilliseconds();
        record.sizeBytes = item.file.getSize();
        juce::String error;
        const auto reader = OutsideAudio::open (item.file, error);
        if (reader != nullptr && OutsideAudio::refusedMetadata (*reader).isNotEmpty())
        {
            Logger::warning ("MainEditor::onFilesDropped: refused " + item.file.getFileName() + " ("
                             + OutsideAudio::refusedMetadata (*reader) + ")");
            continue;
        }
        if (reader != nullptr && reader->sampleRate > 0.0)
            record.durationMs = (juce::int64) ((double) reader->lengthInSamples * 1000.0 / reader->sampleRate);
        records.push_back (std::move (record));
    }

    if (records.empty())
    {
        Logger::warning ("MainEditor::onFilesDropped: 0 importable items found in " + juce::String (paths.size())
                         + " dropped path(s) (non-audio files, empty directories, or unreadable paths)");
        return 0;
    }

    // One transaction for the whole drop.
    const int stored = db.upsertSamples (records);
    Logger::info ("SampleBrowser: imported " + juce::String (stored) + " file(s)");
    manager.getAnalysisWorker().startAnalysis();
    if (libraryUi_ != nullptr && libraryUi_->browser != nullptr)
    {
        libraryUi_->browser->refreshFromDatabase();
        libraryUi_->browser->refreshPacks();
    }
    return stored;
}

//==============================================================================
bool SampleLibraryFeature::addSampleLibraryFolder (const juce::File& folder, juce::String& message)
{
    const auto path = folder.getFullPathName();
    if (const auto why = library::SampleLibraryScanner::whyNotALibraryFolder (folder); why.isNotEmpty())
    {
        message = "\"" + path + "\" cannot be added to the sample library: " + why + ".";
        Logger::warning ("MainEditor: " + message);
        return false;
    }
    if (AppSettings::getSampleLibraryRoots().contains (path))
    {
        message = "\"" + path + "\" is already in the sample library.";
        return false;
    }

    AppSettings::addSampleLibraryRoot (path);
    Logger::info ("MainEditor: added sample library folder " + path);
    message = "Added \"" + folder.getFileName() + "\" to the sample library";
    if (sampleLibrary_ == nullptr)
    {
        message << "; it is scanned when the library starts.";
        return true;
    }

    auto& manager = sampleLibrary_->getManager();
    manager.getDatabase().upsertPack (folder.getFileName(), path);
    manager.startScan();
    showNextScanOutcome_ = true;
    message << ", scanning it now.";
    if (libraryUi_ != nullptr && libraryUi_->browser != nullptr)
        libraryUi_->browser->refreshPacks();
    return true;
}

void SampleLibraryFeature::chooseSampleLibraryFolder()
{
    juce::File folder;
    if (! host_.getDialogs().browseForFolder ("Add a folder of samples", folder))
        return;

    juce::String message;
    const bool added = addSampleLibraryFolder (folder, message);
    if (added)
        host_.showStatusToast (message, {}, 4000);
    else
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Sample library", message, "OK");

    if (auto* panel = getSampleFoldersPanel())
    {
        panel->refresh();
        panel->setStatus (message, ! added);
    }
}

void SampleLibraryFeature::showSampleFoldersDialog()
{
    if (sampleFoldersWindow_ != nullptr)
    {
        sampleFoldersWindow_->toFront (true);
        return;
    }

    auto panel = std::make_unique<ui::SampleFoldersPanel>();
    juce::WeakReference<SampleLibraryFeature> safeThis (this);
    panel->onAddRequested = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->chooseSampleLibraryFolder();
    };
    panel->onRemoveRequested = [safeThis] (const juce::String& folder)
    {
        if (safeThis == nullptr)
            return;
        AppSettings::removeSampleLibraryRoot (folder);
        if (auto* p = safeThis->getSampleFoldersPanel())
        {
            p->refresh();
            p->setStatus ("Removed \"" + folder + "\": it is not scanned any more. Its samples stay in the catalogue "
                          "until you remove them in the browser's pack column.",
                          false);
        }
    };
    panel->onRescanRequested = [safeThis]
    {
        if (safeThis == nullptr || safeThis->sampleLibrary_ == nullptr)
            return;
        safeThis->sampleLibrary_->getManager().startScan();
        if (auto* p = safeThis->getSampleFoldersPanel())
            p->setStatus ("Scanning the folders again.", false);
    };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Sample pool";
    options.content.setOwned (panel.release()); // the dialog window owns and deletes its content
    options.componentToCentreAround = &host_.getEditorComponent();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.dialogBackgroundColour = ui::getTheme().windowBackground;
    sampleFoldersWindow_ = options.launchAsync();
}

ui::SampleFoldersPanel* SampleLibraryFeature::getSampleFoldersPanel() const
{
    if (sampleFoldersWindow_ == nullptr)
        return nullptr;
    return dynamic_cast<ui::SampleFoldersPanel*> (sampleFoldersWindow_->getContentComponent());
}
} // namespace kavrodaw::ui
