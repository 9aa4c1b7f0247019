#include "ui/editor/MainEditor.h"
#include "ui/editor/MainEditorLibraryUi.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "library/catalogue/manager/SampleLibraryWiring.h"

namespace kavrodaw
{
namespace
{
    /** A similar-samples row: the source as pack label (no folder in its place), the tempo alone as detail. */
    ui::SampleBrowserEntry similarEntry (const model::SampleRecord& record)
    {
        ui::SampleBrowserEntry e;
        e.name = record.name;
        e.category = record.source;
        e.filePath = record.path;
        e.databaseId = (int) record.id;
        e.bpm = record.bpm;
        e.key = record.key;
        e.tags = record.tags;
        e.durationMs = (double) record.durationMs;
        if (record.loudnessLufs.has_value())
            e.loudnessLufs = (double) *record.loudnessLufs;
        if (record.tags.has_value())
            e.type = juce::StringArray::fromTokens (*record.tags, ",", {})[0].trim();
        if (record.bpm.has_value())
            e.description = juce::String ((int) *record.bpm) + " BPM";
        return e;
    }
} // namespace

/** The user message that asks a language model to describe a catalogued sample. */
juce::String buildSampleDescriptionPrompt (const model::SampleRecord& record)
{
    juce::String message = "Describe this audio sample in detail:\nName: " + record.name;
    message << "\nDuration: " << juce::String ((double) record.durationMs / 1000.0, 1) << "s\n";
    if (record.bpm.has_value())
        message << "BPM: " << juce::String (*record.bpm, 1) << "\n";
    if (record.key.has_value())
        message << "Key: " << *record.key << "\n";
    if (record.tags.has_value())
        message << "Tags: " << *record.tags << "\n";
    if (record.source.isNotEmpty())
        message << "Source: " << record.source << "\n";
    message << "\nReturn ONLY valid JSON with these fields:\n{ \"mood\": \"...\", \"genre\": \"...\", \"texture\": \"...\", "
               "\"recommended_use\": \"...\", \"compatible_keys\": [\"...\"] }";
    return message;
}

SampleLibraryUi::~SampleLibraryUi()
{
    loader.reset(); // joins the reader before the views go
    window.reset();
    browser.reset();
}

void MainEditor::wireSampleLibrary()
{
    if (sampleLibrary_ == nullptr)
        return;

    auto& library = *sampleLibrary_;
    auto& manager = library.getManager();
    auto& database = manager.getDatabase();
    libraryUi_ = std::make_unique<SampleLibraryUi>();
    auto& views = *libraryUi_;

    // The tool registry searches the same catalogue and index.
    if (aiCommandProcessor_ != nullptr)
        aiCommandProcessor_->getRegistry().setSampleLibrary (&database, &library.getEmbeddingIndex());

    views.freesoundClient = std::make_unique<FreesoundClient>();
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
        if (sampleLibrary_ == nullptr)
        {
            Logger::warning ("SampleDetailPane: describe ignored -- library manager missing");
            if (pane != nullptr)
                pane->setDescription ("Sample library is unavailable.");
            return;
        }
        if (aiCommandProcessor_ == nullptr)
        {
            Logger::warning ("SampleDetailPane: describe requested but AI processor is not initialised");
            if (pane != nullptr)
                pane->setDescription ("AI is unavailable. Configure an API key in Settings to enable sample descriptions.");
            return;
        }
        const auto record = sampleLibrary_->getManager().getDatabase().getById (id);
        if (! record.has_value())
            return;
        if (pane != nullptr)
            pane->setDescription ("Generating description...");

        Logger::info ("SampleDetailPane: describing sample " + record->name);
        juce::Component::SafePointer<ui::SampleDetailPane> safePane (pane);
        juce::Component::SafePointer<MainEditor> safeThis (this);
        aiCommandProcessor_->getLLMClient().sendCommand (
            buildSampleDescriptionPrompt (*record),
            "You are an expert audio engineer and music producer. Analyze the sample metadata and return a concise JSON description.",
            juce::var(), juce::var(),
            [safePane, safeThis, id] (const engine::ai::LLMClient::Response& response)
            {
                juce::MessageManager::callAsync ([safePane, safeThis, id, ok = response.success, text = response.text]
                {
                    if (safePane == nullptr)
                        return;
                    if (! ok)
                    {
                        safePane->setDescription ("Description unavailable: " + text);
                        return;
                    }
                    safePane->setDescription (text);
                    if (safeThis != nullptr && safeThis->sampleLibrary_ != nullptr)
                        safeThis->sampleLibrary_->getManager().getDatabase().updateExtendedMetadata (id, text);
                });
            });
    };
    views.detailPane->onFindSimilar = [this] (juce::int64 id)
    {
        if (sampleLibrary_ == nullptr || libraryUi_ == nullptr || libraryUi_->browser == nullptr)
            return;
        const auto results = sampleLibrary_->getEmbeddingIndex().findSimilar (id, 20);
        if (results.empty())
            return;

        auto& db = sampleLibrary_->getManager().getDatabase();
        const auto source = db.getById (id);
        std::vector<ui::SampleBrowserEntry> rows;
        for (const auto& result : results)
            if (const auto record = db.getById (result.sampleId))
                rows.push_back (similarEntry (*record));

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
    if (aiCommandProcessor_ != nullptr)
        browser.llmClient = &aiCommandProcessor_->getLLMClient();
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
    browser.onSampleSelected = [this, preview] (const ui::SampleBrowserEntry& entry, bool load)
    {
        if (entry.filePath.isEmpty())
            return;
        if (load)
            loadSampleToTrack (juce::File (entry.filePath), entry.name);
        else
            preview (entry.filePath);
    };
    browser.onSelectionChanged = [this] (const ui::SampleBrowserEntry& entry)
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
    addChildComponent (browser);

    // Scan and analysis reports reach the browser whether or not it is shown.
    library.onScanReport = [this] (bool finished)
    {
        if (libraryUi_ == nullptr || libraryUi_->browser == nullptr)
            return;
        libraryUi_->browser->setScanningActive (! finished);
        if (finished)
            libraryUi_->browser->refreshFromDatabase();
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

void MainEditor::shutdownSampleLibraryUi()
{
    if (libraryUi_ == nullptr)
        return;
    if (sampleLibrary_ != nullptr)
    {
        sampleLibrary_->onScanReport = nullptr;
        sampleLibrary_->onAnalysisReport = nullptr;
        sampleLibrary_->onLibraryChanged = nullptr;
    }
    if (aiCommandProcessor_ != nullptr)
        aiCommandProcessor_->getRegistry().setSampleLibrary (nullptr, nullptr);
    libraryUi_->animator.cancelAllAnimations (false);
    if (libraryUi_->browser != nullptr)
        removeChildComponent (libraryUi_->browser.get());
    libraryUi_.reset();
}
} // namespace kavrodaw
