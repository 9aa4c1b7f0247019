#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/SampleLibraryUi.h"
#include "ui/editor/MainEditorMediaOps.h"

#include "app/Logger.h"
#include "library/catalogue/manager/SampleLibraryWiring.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/TrackActions.h"
#include "session/Session.h"
#include "ui/editor/EditorSlots.h"

namespace kavrodaw::ui
{
//==============================================================================
SampleBrowserLoadThread::SampleBrowserLoadThread (library::SampleLibraryDatabase& db, int gen, Deliver d)
    : juce::Thread ("SampleBrowserLoad"), database (db), generation (gen), deliver (std::move (d))
{
}

SampleBrowserLoadThread::~SampleBrowserLoadThread()
{
    signalThreadShouldExit();
    stopThread (-1); // one bounded query: waits for its end, never kills
}

std::vector<SampleBrowserLoadThread::Entry> SampleBrowserLoadThread::entriesFor (const std::vector<library::SampleRecord>& records)
{
    std::vector<Entry> rows;
    rows.reserve (records.size());
    for (const auto& record : records)
        rows.push_back (ui::SampleBrowser::recordToEntry (record));
    return rows;
}

void SampleBrowserLoadThread::run()
{
    library::LibraryQuery query;
    query.limit = pageSize;
    query.offset = 0;
    const auto records = database.query (query);
    const bool hasMore = (int) records.size() == pageSize;
    if (threadShouldExit())
        return;
    auto rows = entriesFor (records);
    if (threadShouldExit())
        return;
    deliver (generation, std::move (rows), hasMore);
}

//==============================================================================
bool SampleLibraryFeature::isSampleBrowserDetached() const
{
    return libraryUi_ != nullptr && libraryUi_->window != nullptr;
}

bool SampleLibraryFeature::isSampleBrowserDockOpen() const
{
    return libraryUi_ != nullptr && libraryUi_->browser != nullptr && libraryUi_->visible && ! libraryUi_->closing
        && libraryUi_->browser->isVisible();
}

void SampleLibraryFeature::showSampleBrowserDock (bool show)
{
    if (libraryUi_ == nullptr || libraryUi_->browser == nullptr)
        return;
    const bool open = libraryUi_->visible && libraryUi_->browser->isVisible();
    if (open != show)
        toggleSampleBrowser();
}

juce::Component* SampleLibraryFeature::getDockedSampleBrowser() const
{
    return isSampleBrowserDockOpen() && libraryUi_->window == nullptr ? libraryUi_->browser.get() : nullptr;
}

int SampleLibraryFeature::sampleBrowserSlotWidth (int areaWidth) const
{
    return juce::jmax (0, juce::jmin (juce::jmax (sampleBrowserWidth_, 520), areaWidth));
}

void SampleLibraryFeature::setSampleBrowserWidth (int width)
{
    sampleBrowserWidth_ = juce::jlimit (320, 1000, width);
    host_.getEditorComponent().resized();
}

juce::Rectangle<int> SampleLibraryFeature::areaBelowTransportBar() const
{
    // The transport bar lives from before the features are made until after they have gone.
    auto area = host_.getEditorComponent().getLocalBounds();
    area.removeFromTop (juce::jmin (area.getHeight(), host_.transportBarHeight()));
    return area;
}

void SampleLibraryFeature::layoutSampleBrowserDock()
{
    if (libraryUi_ == nullptr || libraryUi_->browser == nullptr || libraryUi_->window != nullptr)
        return;
    auto& views = *libraryUi_;
    if (! views.visible || views.closing || views.animator.isAnimating (views.browser.get()))
        return;

    const auto area = areaBelowTransportBar();
    const int w = sampleBrowserSlotWidth (area.getWidth());
    views.browser->setBounds (area.getRight() - w + 8, area.getY() + 8, juce::jmax (0, w - 16), juce::jmax (0, area.getHeight() - 16));
    views.browser->toFront (false);
}

void SampleLibraryFeature::logSampleBrowserPlaces()
{
    if (libraryUi_ == nullptr || libraryUi_->browser == nullptr)
        return;
    auto& views = *libraryUi_;
    if (views.rowsGeneration != views.loadGeneration || views.placesGeneration == views.loadGeneration || ! views.visible
        || views.closing || views.window != nullptr)
        return;
    if (views.animator.isAnimating (views.browser.get()))
    {
        juce::WeakReference<SampleLibraryFeature> safeThis (this);
        juce::Timer::callAfterDelay (50, [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->logSampleBrowserPlaces();
        });
        return;
    }
    views.placesGeneration = views.loadGeneration;
    Logger::info ("Sample browser docked: " + views.browser->describePlacesOnScreen());
}

void SampleLibraryFeature::toggleSampleBrowser()
{
    if (libraryUi_ == nullptr || libraryUi_->browser == nullptr)
    {
        Logger::warning ("MainEditor::toggleSampleBrowser: sample browser overlay is null -- the sample library subsystem "
                         "is disabled by feature flag. Enable sample_library on the Flags tab of Developer > Debug Tools Window, then restart.");
        return;
    }
    auto& views = *libraryUi_;
    auto& browser = *views.browser;

    if (views.window != nullptr)
    {
        views.window->toFront (true);
        return;
    }

    const bool open = ! views.visible || ! browser.isVisible() || views.closing;
    views.animator.cancelAnimation (&browser, false);
    if (views.closing)
    {
        views.closing = false;
        browser.setAlpha (1.0f);
    }

    juce::WeakReference<SampleLibraryFeature> safeThis (this);
    if (open)
    {
        // The browser never shares the right-hand side with the game or chat panel.
        for (auto which : { EditorHost::FloatingPanel::game, EditorHost::FloatingPanel::chat })
            if (host_.isFloatingPanelShown (which))
                host_.hideSidePanelAtOnce (which);

        Logger::info ("Sample browser: opening");
        views.visible = true;
        browser.docked = true;
        browser.setLoadingState (true);
        browser.showImmediate();

        const auto area = areaBelowTransportBar();
        const int w = sampleBrowserSlotWidth (area.getWidth());
        const juce::Rectangle<int> target (area.getRight() - w + 8, area.getY() + 8, juce::jmax (0, w - 16),
                                           juce::jmax (0, area.getHeight() - 16));
        browser.setBounds (target.withX (host_.getEditorComponent().getWidth() + 8));
        browser.toFront (false);
        views.animator.animateComponent (&browser, target, 1.0f, 180, false, 1.0, 1.0);
        juce::Timer::callAfterDelay (190, [safeThis]
        {
            if (safeThis != nullptr)
            {
                safeThis->host_.getEditorComponent().resized();
                safeThis->logSampleBrowserPlaces();
            }
        });

        if (sampleLibrary_ != nullptr)
        {
            // Rows of this opening only: a later opening (or the editor's end) drops them.
            const int generation = ++views.loadGeneration;
            if (views.loader != nullptr)
            {
                views.loader->signalThreadShouldExit();
                views.loader->waitForThreadToExit (50);
            }
            auto& database = sampleLibrary_->getManager().getDatabase();
            views.loader = std::make_unique<SampleBrowserLoadThread> (
                database, generation,
                [safeThis] (int gen, std::vector<stock::ui::SampleBrowserEntry> rows, bool hasMore)
                {
                    auto shared = std::make_shared<std::vector<stock::ui::SampleBrowserEntry>> (std::move (rows));
                    juce::MessageManager::callAsync ([safeThis, gen, shared, hasMore]
                    {
                        if (safeThis == nullptr || safeThis->libraryUi_ == nullptr || safeThis->sampleLibrary_ == nullptr)
                            return;
                        auto& u = *safeThis->libraryUi_;
                        if (gen != u.loadGeneration || u.browser == nullptr)
                            return;
                        Logger::info ("Sample browser: " + juce::String ((int) shared->size()) + " rows loaded"
                                      + (hasMore ? " (more available)" : ""));
                        u.browser->setDatabase (&safeThis->sampleLibrary_->getManager().getDatabase());
                        u.browser->setLoadingState (false);
                        u.browser->appendEntries (std::move (*shared), hasMore);
                        ++u.rowDeliveries;
                        u.rowsGeneration = gen;
                        safeThis->logSampleBrowserPlaces();
                        safeThis->buildSimilarityMapAsync();
                    });
                });
            views.loader->startThread();
        }
    }
    else
    {
        Logger::info ("Sample browser: closing");
        views.closing = true;
        views.animator.animateComponent (&browser, browser.getBounds().withX (host_.getEditorComponent().getWidth() + 8), 0.0f,
                                         160, false, 1.0, 1.0);
        juce::Timer::callAfterDelay (170, [safeThis]
        {
            if (safeThis == nullptr || safeThis->libraryUi_ == nullptr || safeThis->libraryUi_->browser == nullptr)
                return;
            auto& u = *safeThis->libraryUi_;
            if (! u.closing)
                return; // reopened or detached meanwhile
            u.visible = u.closing = false;
            u.browser->docked = false;
            u.browser->setVisible (false);
            u.browser->setAlpha (1.0f);
            if (safeThis->sampleLibrary_ != nullptr)
                safeThis->sampleLibrary_->getPreviewPlayer().stop();
            auto& editor = safeThis->host_.getEditorComponent();
            editor.resized();
            editor.repaint();
            safeThis->host_.syncPanelToggleButtons();
        });
    }
    host_.syncPanelToggleButtons();
}

void SampleLibraryFeature::buildSimilarityMapAsync()
{
    if (sampleLibrary_ == nullptr || libraryUi_ == nullptr || libraryUi_->mapView == nullptr)
        return;

    const int generation = ++libraryUi_->mapGeneration;
    juce::WeakReference<SampleLibraryFeature> safeThis (this);
    auto* library = sampleLibrary_;
    library->runInBackground ([library, safeThis, generation]
    {
        auto& index = library->getEmbeddingIndex();
        auto& db = library->getManager().getDatabase();
        if (index.size() == 0)
        {
            index.buildFromDatabase (db);
            index.buildClapFromDatabase (db);
            if (index.size() == 0)
                return;
        }
        const auto shared = index.projectTo2D(); // read-only, shared with the index's cache
        const auto& projected = *shared;
        std::vector<juce::int64> ids;
        ids.reserve (projected.size());
        for (const auto& p : projected)
            ids.push_back (p.sampleId);
        const auto records = db.getByIds (ids);

        auto points = std::make_shared<std::vector<ui::SimilarityMapView::MapPoint>>();
        points->reserve (projected.size());
        for (const auto& p : projected)
        {
            ui::SimilarityMapView::MapPoint point;
            point.sampleId = p.sampleId;
            point.x = p.x;
            point.y = p.y;
            point.tags = p.tags;
            const auto found = records.find (p.sampleId);
            point.name = found != records.end() ? found->second.name : "Sample #" + juce::String (p.sampleId);
            point.colour = ui::SimilarityMapView::colourForTag (p.tags);
            points->push_back (std::move (point));
        }
        juce::MessageManager::callAsync ([safeThis, generation, points]
        {
            if (safeThis == nullptr || safeThis->libraryUi_ == nullptr || safeThis->libraryUi_->mapView == nullptr)
                return;
            auto& u = *safeThis->libraryUi_;
            if (generation != u.mapGeneration)
                return;
            u.mapView->setPoints (std::move (*points));
            ++u.mapDeliveries;
        });
    });
}

void SampleLibraryFeature::detachSampleBrowser()
{
    if (libraryUi_ == nullptr || libraryUi_->browser == nullptr || libraryUi_->window != nullptr)
        return;
    auto& views = *libraryUi_;
    auto& browser = *views.browser;

    views.animator.cancelAnimation (&browser, false);
    // A slide-out under way ends here: its delayed end finds nothing to close.
    views.visible = views.closing = false;
    browser.setAlpha (1.0f);
    browser.docked = false;
    host_.getEditorComponent().removeChildComponent (&browser);
    browser.detached = true;
    browser.showImmediate();

    juce::WeakReference<SampleLibraryFeature> safeThis (this);
    views.window = std::make_unique<ui::SampleBrowserWindow> ("Kavro - Sample Browser", &browser, [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->attachSampleBrowser();
    });
    if (sampleLibrary_ != nullptr)
        browser.loadFromDatabase (sampleLibrary_->getManager().getDatabase());
    host_.relayout();
    Logger::info ("Sample browser: popped out into a window of its own");
}

void SampleLibraryFeature::attachSampleBrowser()
{
    if (libraryUi_ == nullptr || libraryUi_->browser == nullptr || libraryUi_->window == nullptr)
        return;
    auto& views = *libraryUi_;
    auto& browser = *views.browser;

    views.visible = false;
    browser.detached = false;
    browser.docked = false;
    browser.setVisible (false);

    // Usually called from the window's own close button: the window goes after this call.
    views.window->clearContentComponent();
    auto* window = views.window.release();
    juce::MessageManager::callAsync ([window] { delete window; });

    host_.getEditorComponent().addChildComponent (browser);
    host_.relayout();
}

//==============================================================================
void SampleLibraryFeature::loadSampleToTrack (const juce::File& file, const juce::String& name)
{
    if (! file.existsAsFile())
        return;
    auto& session = host_.getSession();
    auto& project = session.getProject();
    auto& fileManager = session.getFileManager();
    auto& executor = session.getActionExecutor();
    const auto& selectedTrackIds = host_.getSelectedTrackIds();

    if (! fileManager.loadFile (file))
    {
        Logger::error ("loadSampleToTrack: failed to load " + file.getFullPathName());
        return;
    }
    const auto* info = fileManager.getFileInfo (file.getFullPathName());
    if (info == nullptr)
        return;

    model::Track* track = nullptr;
    if (! selectedTrackIds.empty())
        if (auto* first = project.getTrack (*selectedTrackIds.begin()); first != nullptr && first->getType() == model::TrackType::audio)
            track = first;

    // A step of its own, never part of whatever edit came before.
    model::ActionExecutor::ScopedTransaction step (executor, track != nullptr ? "Load sample to track" : "Load sample to new track");
    if (track == nullptr)
    {
        auto owned = std::make_unique<model::AddTrackAction> (project, name, model::TrackType::audio, juce::Colour (0xff00bcd4u), std::nullopt, -1);
        auto* add = owned.get();
        if (! executor.perform (std::move (owned))) // owned by the undo manager either way
            return;
        track = project.getTrack (add->getCreatedTrackId());
        if (track == nullptr)
            return;
    }

    auto clip = detail::audioClipForFile (name, file, *info, project.getTransportState().getPositionBeats(), project.getTempoMap());
    clip.setColor (track->getColor());
    (void) executor.perform (std::make_unique<model::AddClipAction> (project, track->getId(), clip.toValueTree()));

    project.markDirty();
    project.sendChangeMessage();
    if (auto* arrangement = host_.getArrangementView())
        arrangement->repaint();
    Logger::info ("Loaded sample to track '" + track->getName() + "': " + name);
}
} // namespace kavrodaw::ui
