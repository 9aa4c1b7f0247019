#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace kavrodaw::ui
{
/** Browses Standard MIDI Files in folders of the user's choice ("midiBrowserFolders" in
    the settings): lists the files of the chosen folder filtered by a name search, shows a
    one-line summary of the selected file (read on a worker and cached), imports a file
    on double-click and drags a file out.

    The folders are walked on a worker (links followed without cycles, regular files
    only); its result is posted back with a generation so that only the latest scan lands.
    Every worker is owned by the panel and stopped and joined when it goes.
    Message thread only, apart from those workers.
*/
class MidiBrowserPanel final : public juce::Component,
                               public juce::ListBoxModel
{
public:
    MidiBrowserPanel();
    ~MidiBrowserPanel() override;

    std::function<void (const juce::File&)> onImportFile;

    /** Walks every folder again (on the worker) and then filters. */
    void rescan();
    void updateFilter();
    void addFolder();
    /** Adds a folder as the chooser would (also for tests and the editor's own calls). */
    void addFolderPath (const juce::File& folder);
    void removeSelectedFolder();
    void refreshMetadataForSelection();

    /** The summary line of a MIDI file, or the line that says it could not be read. */
    static juce::String summariseFile (const juce::File& file);
    /** The track count shown in a row, from a cached summary ("" when none). */
    static juce::String trackCountFromSummary (const juce::String& summary);
    /** The MIDI files under a folder, walked as the scan walks it; stops when asked. */
    static juce::Array<juce::File> findMidiFiles (const juce::File& folder, const std::atomic<bool>& stop);

    bool isScanning() const noexcept { return scanning; }
    const juce::StringArray& getFolders() const noexcept { return folders; }
    const juce::Array<juce::File>& getFilteredFiles() const noexcept { return filteredFiles; }
    const std::map<juce::String, juce::String>& getMetadataCache() const noexcept { return metadataCache; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton addFolderButton { "Add Folder" }, removeFolderButton { "Remove Folder" }, rescanButton { "Rescan" };
    juce::ComboBox folderSelector;
    juce::TextEditor searchBox;
    juce::Label filesLabel { "filesLabel", "MIDI Files" }, infoLabel { "infoLabel", "Select a MIDI file for metadata preview." };
    juce::ListBox fileList { "files", nullptr };

private:
    void rebuildFolderSelector (int indexToSelect);
    void stopScan();
    void reapFinishedWorkers();

    juce::StringArray folders;
    juce::Array<juce::File> allFiles, filteredFiles;
    std::map<juce::String, juce::String> metadataCache;

    std::thread scanThread;
    std::shared_ptr<std::atomic<bool>> scanStop;
    int scanGeneration = 0;
    bool scanning = false;

    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> metadataWorkers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiBrowserPanel)
};
} // namespace kavrodaw::ui
