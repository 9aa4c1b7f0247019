#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/SampleLibraryUi.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "library/catalogue/manager/SampleLibraryWiring.h"
#include "services/AssistantServices.h"
#include "ui/library/SampleFoldersPanel.h"

#include <utility>

namespace kavrodaw::ui
{
SampleLibraryUi::~SampleLibraryUi()
{
    loader.reset(); // joins the reader before the views go
    window.reset();
    browser.reset();
}

SampleLibraryFeature::SampleLibraryFeature (EditorHost& host)
    : host_ (host), sampleLibrary_ (host.getAssistant().getSampleLibrary())
{
}

SampleLibraryFeature::~SampleLibraryFeature() = default;

void SampleLibraryFeature::start()
{
    if (sampleLibrary_ == nullptr)
        return;

    auto& library = *sampleLibrary_;
    auto& manager = library.getManager();
    auto& database = manager.getDatabase();
    libraryUi_ = std::make_unique<SampleLibraryUi>();
    auto& views = *libraryUi_;


    views.freesoundClient = std::make_unique<cloud::FreesoundClient>();
    if (const auto key = AppSettings::getFreesoundApiKey(); key.isNotEmpty())
        views.freesoundClient->setApiKey (key);

    auto preview = [this] (const juce::String& path)
    {
        if (sampleLibrary_ == nullptr || path.isEmpty())
            return;
        auto& player = sampleLibrary_->getPreviewPlayer();
        player.loadSample (juce::File (path));
        player.play();
    };

    // The detail pane.
    views.detailPane = std::make_unique<ui::SampleDetailPane>();
    views.detailPane->thumbnailCache = &library.getThumbnailCache();
    views.detailPane->onLoad = [this] (const juce::String& path)
    {
        if (path.isNotEmpty())
            loadSampleToTrack (juce::File (path), juce::File (path).getFileNameWithoutExtension());
    };
    views.detailPane->onPreview = [this, preview] (const juce::String& path)
    {
        if (path.isEmpty())
            return;
        preview (path);
        if (libraryUi_ != nullptr && libraryUi_->browser != nullptr)
            libraryUi_->browser->list.repaint();
    };
    views.detailPane->onDescribe = [this] (juce::int64 id)
    {
        auto* pane = libraryUi_ != nullptr ? libraryUi_->detailPane.get() : nullptr;
        juce::Component::SafePointer<ui::SampleDetailPane> safePane (pane);
        const bool asked = host_.getAssistant().describeSample (id, [safePane] (bool ok, juce::String text)
        {
            if (safePane != nullptr)
                safePane->setDescription (ok ? text : "Description unavailable: " + text);
        });
        if (asked && pane != nullptr)
            pane->setDescription ("Generating description...");
    };
    views.detailPane->onFindSimilar = [this] (juce::int64 id)
    {
        if (sampleLibrary_ == nullptr || libraryUi_ == nullptr || libraryUi_->browser == nullptr)
            return;
        const auto records = host_.getAssistant().findSimilarSamples (id, 20);
        if (records.empty())
            return;

        const auto source = sampleLibrary_->getManager().getDatabase().getById (id);
        std::vector<stock::ui::SampleBrowserEntry> rows;
        for (const auto& record : records)
            rows.push_back (ui::SampleBrowser::recordToEntry (record));

        const auto count = (int) rows.size();
        libraryUi_->browser->setEntries (std::move (rows));
        Logger::info ("SampleBrowser: showing " + juce::String (count) + " similar samples to: "
                      + (source.has_value() ? source->name : juce::String ("unknown")));
    };

    // The similarity map.
    views.mapView = std::make_unique<ui::SimilarityMapView>();
    views.mapView->onSampleClicked = [this, preview] (juce::int64 id, bool doubleClick)
    {
        if (sampleLibrary_ == nullptr)
            return;
        const auto record = sampleLibrary_->getManager().getDatabase().getById (id);
        if (! record.has_value())
            return;
        if (doubleClick)
            Logger::info ("SimilarityMap: loading " + record->path);
        else if (libraryUi_ != nullptr && libraryUi_->detailPane != nullptr)
            libraryUi_->detailPane->setSample (*record);
        preview (record->path);
    };
    views.mapView->onLassoSelection = [this] (const std::vector<juce::int64>&)
    {
        if (sampleLibrary_ == nullptr || libraryUi_ == nullptr || libraryUi_->mapView == nullptr)
            return;
        auto& map = *libraryUi_->mapView;
        if (map.hasDuplicateGroups())
        {
            map.clearDuplicateGroups();
            return;
        }
        const auto groups = sampleLibrary_->getEmbeddingIndex().findDuplicates (0.05f);
        if (groups.empty())
            return;
        map.setDuplicateGroups (groups);
        Logger::info ("SimilarityMap: found " + juce::String ((int) groups.size()) + " duplicate groups");
    };

    // The online panel.
    views.freesoundPanel = std::make_unique<ui::FreesoundPanel>();
    views.freesoundPanel->setClient (views.freesoundClient.get());
    views.freesoundPanel->previewPlayer = &library.getPreviewPlayer();
    views.freesoundPanel->onSampleDownloaded = [preview] (const juce::File& file, const juce::String& name)
    {
        Logger::info ("Freesound: downloaded " + name + " -> " + file.getFullPathName());
        preview (file.getFullPathName());
    };

    // The browser.
    views.browser = std::make_unique<ui::SampleBrowser>();
    auto& browser = *views.browser;
    browser.setDatabase (&database);
    browser.thumbnailCache = &library.getThumbnailCache();
    browser.previewPlayer = &library.getPreviewPlayer();
    browser.libraryManager = &manager;
    browser.llmClient = &host_.getAssistant().getCommandProcessor().getLLMClient();
    browser.embeddingIndex = &library.getEmbeddingIndex();
    browser.setDetailPane (views.detailPane.get());
    browser.setSimilarityMapView (views.mapView.get());
    browser.setFreesoundPanel (views.freesoundPanel.get());

    browser.onCloseRequested = [this]
    {
        if (isSampleBrowserDetached())
            attachSampleBrowser();
        else
            toggleSampleBrowser();
    };
    browser.onPopOutRequested = [this] { detachSampleBrowser(); };
    browser.onSampleSelected = [this, preview] (const stock::ui::SampleBrowserEntry& entry, bool load)
    {
        if (entry.filePath.isEmpty())
            return;
        if (load)
            loadSampleToTrack (juce::File (entry.filePath), entry.name);
        else
            preview (entry.filePath);
    };
    browser.onSelectionChanged = [this] (const stock::ui::SampleBrowserEntry& entry)
    {
        if (sampleLibrary_ == nullptr || libraryUi_ == nullptr || libraryUi_->detailPane == nullptr || entry.databaseId < 0)
            return;
        if (const auto record = sampleLibrary_->getManager().getDatabase().getById (entry.databaseId))
            libraryUi_->detailPane->setSample (*record);
    };
    browser.onRescanLibrary = [this]
    {
        if (sampleLibrary_ != nullptr)
            promptClapInstallThenReanalyse();
    };

    wireSampleBrowserContextMenu();
    wireSampleBrowserFileDrop();
    host_.getEditorComponent().addChildComponent (browser);

    // Scan and analysis reports reach the browser whether or not it is shown.
    library.onScanReport = [this] (bool finished)
    {
        if (libraryUi_ == nullptr || libraryUi_->browser == nullptr)
            return;
        libraryUi_->browser->setScanningActive (! finished);
        if (finished)
            libraryUi_->browser->refreshFromDatabase();
    };
    library.onScanOutcome = [this] (const juce::String& outcome, int unreadable)
    {
        if (! std::exchange (showNextScanOutcome_, false))
            return;
        host_.showStatusToast (outcome, {}, 6000);
        if (auto* panel = getSampleFoldersPanel())
            panel->setStatus (outcome, unreadable > 0);
    };
    library.onAnalysisReport = [this] (int completed, int total, bool finished)
    {
        if (libraryUi_ == nullptr || libraryUi_->browser == nullptr)
            return;
        if (finished)
        {
            libraryUi_->browser->setScanningActive (false);
            libraryUi_->browser->refreshFromDatabase();
        }
        else
            libraryUi_->browser->setAnalysisProgress (completed, total);
    };
}

void SampleLibraryFeature::shutdown()
{
    if (auto* window = sampleFoldersWindow_.getComponent())
        window->exitModalState (0); // the dialog deletes itself; its buttons check for the feature

    // The library's views go before the agents and the chat that reach them: the row reader
    // is joined, the tool registry lets go of the catalogue.
    shutdownSampleLibraryUi();
    sampleLibrary_ = nullptr;
}

void SampleLibraryFeature::shutdownSampleLibraryUi()
{
    if (libraryUi_ == nullptr)
        return;
    if (sampleLibrary_ != nullptr)
    {
        sampleLibrary_->onScanReport = nullptr;
        sampleLibrary_->onScanOutcome = nullptr;
        sampleLibrary_->onAnalysisReport = nullptr;
        sampleLibrary_->onLibraryChanged = nullptr;
    }
    libraryUi_->animator.cancelAllAnimations (false);
    if (libraryUi_->browser != nullptr)
        host_.getEditorComponent().removeChildComponent (libraryUi_->browser.get());
    libraryUi_.reset();
}
} // namespace kavrodaw::ui
