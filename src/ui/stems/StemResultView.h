#pragma once

#include "stems/records/StemRecords.h"
#include "ui/stems/StemWaveformView.h"

#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** The label a stem kind is shown under: "Vocals" ... "Piano", "Unknown" for any other value. */
juce::String stemTypeLabel (stems::StemType type);
/** The theme colour of a stem kind; the accent for any other value. */
juce::Colour stemTypeColour (stems::StemType type);

/** One stem in the result list: kind and colour, a selection tick, the
    waveform, solo ("S") and mute ("M"), a volume slider and a drag handle.
    Dragging a row that has a file drags {"stemFile", "stemType"} into the
    arrangement. Message thread only.
*/
class StemTrackRow final : public juce::Component
{
public:
    std::function<void (stems::StemType, bool)> onSoloChanged;
    std::function<void (stems::StemType, bool)> onMuteChanged;
    std::function<void (double)> onSeek;
    /** Raised with the drag description as a drag of this row starts. */
    std::function<void (const juce::var&)> onDragStart;
    /** Raised when the user moves the volume slider (the row's own addition). */
    std::function<void (stems::StemType, float)> onVolumeChanged;

    StemTrackRow (stems::StemType type, juce::AudioThumbnailCache& cache);

    void setStemFile (const juce::File& file);
    void setPlaceholder (juce::AudioBuffer<float>& buffer, double sampleRate);
    void clearStem();
    juce::Colour getStemColor() const;

    stems::StemType getStemType() const noexcept { return stemType; }
    const juce::File& getStemFile() const noexcept { return stemFile; }
    bool isSoloed() const noexcept { return soloed; }
    bool isMuted() const noexcept { return muted; }
    bool isSelected() const noexcept { return selected; }
    float getVolume() const noexcept { return volume; }
    juce::String getLabelText() const { return stemTypeLabel (stemType); }

    juce::ToggleButton& getSelectToggle() noexcept { return selectToggle; }
    juce::TextButton& getSoloButton() noexcept { return soloButton; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    StemWaveformView& getWaveform() noexcept { return waveform; }

    /** The description a drag of this row carries. */
    juce::var makeDragDescription() const;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    const stems::StemType stemType;
    juce::File stemFile;
    bool soloed = false;
    bool muted = false;
    bool selected = true;
    float volume = 1.0f;
    juce::ToggleButton selectToggle;
    StemWaveformView waveform;
    juce::TextButton soloButton { "S" };
    juce::TextButton muteButton { "M" };
    juce::Slider volumeSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemTrackRow)
};

/** The list of stems under a header strip with an "A/B" toggle: four
    placeholder rows (drums, bass, other, vocals) while a separation runs, one
    row per stem file once a result arrives. The rows' solo, mute and seek
    gestures pass through to the owner's callbacks. Message thread only.
*/
class StemResultView final : public juce::Component
{
public:
    std::function<void (bool)> onABToggled;
    std::function<void (stems::StemType, bool)> onSoloChanged;
    std::function<void (stems::StemType, bool)> onMuteChanged;
    std::function<void (double)> onSeek;
    std::function<void (stems::StemType, float)> onVolumeChanged;

    /** Both references must outlive the view. */
    StemResultView (juce::AudioThumbnailCache& cache);

    void setStemResults (const std::vector<stems::StemFile>& stems);
    void setPlaceholder (juce::AudioBuffer<float>& buffer, double sampleRate);
    void clearResults();
    /** The four lanes of a separation with nothing in them: what a failed or
        cancelled run leaves, so that no picture of the mix passes for a stem. */
    void showEmptyLanes();
    void setPlayheadPosition (float fraction);
    /** In row order, every ticked row whose file exists. */
    std::vector<stems::StemFile> getSelectedStems() const;

    int getNumRows() const noexcept { return (int) rows.size(); }
    StemTrackRow* getRow (int index) const { return index >= 0 && index < (int) rows.size() ? rows[(size_t) index].get() : nullptr; }
    juce::TextButton& getABButton() noexcept { return abButton; }
    /** The lanes scroll here when they do not all fit at their smallest height. */
    juce::Viewport& getLanesView() noexcept { return lanesView; }
    bool getABState() const noexcept { return abState; }

    void resized() override;

private:
    StemTrackRow& addRow (stems::StemType type);
    void removeRows();

    juce::AudioThumbnailCache& thumbnailCache;
    std::vector<std::unique_ptr<StemTrackRow>> rows;
    juce::Component lanes;
    juce::Viewport lanesView;
    juce::TextButton abButton { "A/B" };
    bool abState = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemResultView)
};
} // namespace kavrodaw::ui
