#pragma once

#include "ui/remix/SCTrackRow.h"

#include <array>
#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** The six input lanes at the top of the remix panel, one SCTrackRow per stem kind
    (top to bottom: vocals, other, bass, drums, guitar, piano). It puts separated stems
    into their lanes, takes audio files dropped from the operating system and clips
    dragged from the arrangement ({"veriZudozInputFile": path}) into the lane under the
    pointer, and reports the rows' actions with their lane index.
    Message thread only. */
class SCInputView final : public juce::Component,
                          public juce::FileDragAndDropTarget,
                          public juce::DragAndDropTarget
{
public:
    static constexpr int numLanes = 6;

    std::function<void (int, bool)> onLaneSoloChanged;
    std::function<void (int, bool)> onLaneMuteChanged;
    std::function<void (int, float)> onLaneVolumeChanged;
    std::function<void (double)> onSeek;
    std::function<void (int, const juce::File&)> onFileDroppedOnLane;
    std::function<void (int, stems::StemType, const juce::File&)> onConvertLaneToMidi;

    /** The cache, shared by the rows' waveforms, must outlive the view. */
    explicit SCInputView (juce::AudioThumbnailCache& cache);
    ~SCInputView() override;

    /** The lane of a stem kind (its own inverse); −1 for a kind outside 0..5. */
    static int laneIndexForStemType (stems::StemType type);
    int laneIndexForType (stems::StemType type) const { return laneIndexForStemType (type); }
    /** The audio file extensions a drop may carry. */
    static bool isAudioFileByExtension (const juce::String& path);

    /** Each stem of kind 0..5 goes to its lane; lanes without one keep their file. */
    void setStemFiles (const std::vector<stems::StemFile>& stems);
    /** Lanes outside 0..5 are ignored. */
    void setFileForLane (int lane, const juce::File& file);
    void clearAll();
    void setPlayheadPosition (float fraction);
    /** The row of lane 0..5, or null. */
    SCTrackRow* getRow (int lane) const;
    /** The lane whose row holds y; in a gap or past the rows, the nearest row by y. */
    int laneAtPosition (int y) const;
    bool isDragHovering() const noexcept { return isDragOver; }

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    /** The existing file a panel drag names, or an empty file. */
    static juce::File panelDragFile (const SourceDetails& details);
    void setDragOver (bool over);
    void loadIntoLane (int lane, const juce::File& file);

    juce::AudioThumbnailCache& thumbnailCache;
    std::array<std::unique_ptr<SCTrackRow>, numLanes> rows;
    bool isDragOver = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SCInputView)
};
} // namespace kavrodaw::ui
