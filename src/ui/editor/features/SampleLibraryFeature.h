#pragma once

#include "ui/editor/features/EditorHost.h"

#include <functional>
#include <memory>

namespace kavrodaw::library
{
class SampleLibraryWiring;
} // namespace kavrodaw::library

namespace kavrodaw::stock::ui
{
struct SampleBrowserEntry;
} // namespace kavrodaw::stock::ui

namespace kavrodaw::ui
{
class SampleFoldersPanel;
struct SampleLibraryUi;

/** The sample library's views: the docked browser, its actions, folders and tagging model.
    Null objects while the "sample_library" feature is off: the library and its views are
    absent and every command says so in the log.

    Message thread only.
*/
class SampleLibraryFeature final : public EditorFeature
{
public:
    explicit SampleLibraryFeature (EditorHost& host);
    ~SampleLibraryFeature() override;

    /** Makes the views over the assistant's library and wires the browser. */
    void start() override;
    /** The folders list closes and the views go: the row reader is joined, the library's
        reports let go of them. */
    void shutdown() override;

    /** The editor the feature belongs to: the row menu's actions reach the project and the dialogs through it. */
    EditorHost& getHost() noexcept { return host_; }

    void toggleSampleBrowser();
    void showSampleBrowserDock (bool show);
    void detachSampleBrowser();
    void attachSampleBrowser();
    bool isSampleBrowserDetached() const;
    /** The docked browser is open or opening (not closing, not detached). */
    bool isSampleBrowserDockOpen() const;
    /** The docked browser's preferred width; its edge drag sets it. Clamped to 320..1000. */
    int getSampleBrowserWidth() const noexcept { return sampleBrowserWidth_; }
    void setSampleBrowserWidth (int width);
    /** Builds the similarity map of the indexed samples on the library's worker and shows
        it; only the latest build reaches the map. */
    void buildSimilarityMapAsync();
    /** Places the file as an audio clip at the playhead, on the first selected audio track or a new one. */
    void loadSampleToTrack (const juce::File& file, const juce::String& name);
    /** The row menu of a browser entry at a screen position (asynchronous). */
    void showSampleRowMenu (const stock::ui::SampleBrowserEntry& entry, juce::Point<int> screenPosition);
    /** Imports dropped files and folders into the catalogue; the number of files imported. */
    int importDroppedSampleFiles (const juce::StringArray& paths);

    /** Adds a folder to the sample library's folders and starts a scan of them; a folder
        that cannot be one (the disk's root, unreadable, a link that loops) is refused.
        False with the reason, or true with what was done. */
    bool addSampleLibraryFolder (const juce::File& folder, juce::String& message);
    /** Asks for a folder and adds it; the outcome shows in the status toast, a refusal in a box.
        When the scan it started ends, what it found (and what it left out as unreadable)
        shows in the status toast and in the folders list, when open. */
    void chooseSampleLibraryFolder();
    /** Settings > "Sample pool...": the library's folders in an editable list. */
    void showSampleFoldersDialog();
    /** The open folders list, or null. */
    ui::SampleFoldersPanel* getSampleFoldersPanel() const;
    void showClapDownloadDialog();
    void promptClapInstallThenReanalyse();
    void startClapDownload (std::function<void()> followUp);
    void onClapDownloadComplete (std::function<void()> followUp, bool success, const juce::String& message);
    library::SampleLibraryWiring* getSampleLibrary() noexcept { return sampleLibrary_; }
    SampleLibraryUi* getSampleLibraryUi() noexcept { return libraryUi_.get(); }

    /** Places the docked browser in its column below the transport bar (the editor's layout). */
    void layoutSampleBrowserDock();
    /** Logs where the docked browser's first row and pop-out button are, once per opening,
        when its rows are in and its slide has ended. */
    void logSampleBrowserPlaces();
    /** The docked browser's slot in an area of this width: its preferred width, at least 520, at most the area. */
    int sampleBrowserSlotWidth (int areaWidth) const;
    /** The docked browser while it is open (its edge can be dragged), else null. */
    juce::Component* getDockedSampleBrowser() const;

private:
    void wireSampleBrowserContextMenu();
    void wireSampleBrowserFileDrop();
    void shutdownSampleLibraryUi();
    /** The editor's area below the transport bar, where the docked browser has its column. */
    juce::Rectangle<int> areaBelowTransportBar() const;

    EditorHost& host_;
    // The sample library (catalogue, scan, analysis, index, preview player), when the
    // "sample_library" feature is on; the assistant's, let go at the shutdown.
    library::SampleLibraryWiring* sampleLibrary_ = nullptr;
    // Its views (browser, detail pane, map, online panel, window, dock state).
    std::unique_ptr<SampleLibraryUi> libraryUi_;
    // The docked sample browser's preferred width (320 to 1000; its slot is never below 520).
    int sampleBrowserWidth_ = 420;
    juce::Component::SafePointer<juce::DialogWindow> sampleFoldersWindow_;
    // A folder was added and its scan runs: the scan's outcome is shown where it was started.
    bool showNextScanOutcome_ = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleLibraryFeature)
    JUCE_DECLARE_NON_COPYABLE (SampleLibraryFeature)
};
} // namespace kavrodaw::ui
