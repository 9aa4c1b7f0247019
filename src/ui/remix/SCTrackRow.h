#pragma once

#include "stems/records/StemRecords.h"
#include "ui/remix/RemixTimelineView.h"
#include "ui/stems/StemWaveformView.h"

#include <functional>
#include <memory>

namespace kavrodaw::ui
{
/** One input lane of the remix panel: the lane's label and colour, the waveform of its
    audio, solo and mute, a volume slider and a MIDI button. The MIDI button asks for
    the lane's audio to be converted, spins while the owner converts, and once the
    owner hands over the converted file drags that file out of the program. Dragging
    the row itself carries {"stemFile", "stemType"} to other panels.

    The row holds no audio and plays nothing: every action goes out through a
    callback. The spinner's 60 Hz timer runs only while a conversion runs.
    Message thread only. */
class SCTrackRow final : public juce::Component,
                         private juce::Timer
{
public:
    static constexpr int labelWidth = 78;
    static constexpr int gripWidth = 18;
    static constexpr int controlWidth = 140;

    std::function<void (stems::StemType, bool)> onSoloChanged;
    std::function<void (stems::StemType, bool)> onMuteChanged;
    std::function<void (stems::StemType, float)> onVolumeChanged;
    std::function<void (double)> onSeek;
    std::function<void (stems::StemType, const juce::File&)> onConvertToMidi;
    ExternalFileDrag startExternalFileDrag = operatingSystemFileDrag();

    /** The cache must outlive the row. The waveform reads the lane's file through the
        checked readers of outside audio. */
    SCTrackRow (stems::StemType type, juce::AudioThumbnailCache& cache);
    ~SCTrackRow() override;

    /** The lane's audio; an empty or missing file means the lane has none. */
    void setStemFile (const juce::File& file);
    void setPlaceholder (const juce::AudioBuffer<float>& buffer, double sampleRate);
    /** Empties the audio and the MIDI file; solo, mute, volume and converting stay. */
    void clearStem();
    void setPlayheadPosition (float fraction);
    /** The converted MIDI file offered for drag-out once it exists. */
    void setMidiDragExportFile (const juce::File& file);
    void setMidiConverting (bool converting);

    juce::Colour getStemColor() const;
    juce::File getStemFile() const { return stemFile; }
    stems::StemType getStemType() const noexcept { return stemType; }
    juce::String getLabelText() const;

    // State and parts, for the owner's checks and tests.
    juce::File getMidiExportFile() const { return midiExportFile; }
    bool isMidiConverting() const noexcept { return midiConverting; }
    float getSpinnerPhase() const noexcept { return spinnerPhase; }
    bool isSpinnerRunning() const noexcept { return isTimerRunning(); }
    bool isSoloed() const noexcept { return soloed; }
    bool isMuted() const noexcept { return muted; }
    float getVolume() const noexcept { return volume; }
    juce::TextButton& getSoloButton() noexcept { return soloButton; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    juce::TextButton& getMidiButton() noexcept { return midiButton; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    StemWaveformView& getWaveform() noexcept { return waveform; }
    /** The listener on the MIDI button that starts the file drag. */
    juce::MouseListener& getMidiDragListener() noexcept;
    /** One spinner step, as the timer runs it. */
    void tick() { timerCallback(); }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    class SCTrackRowMidiDragHelper;
    /** Draws nothing for the three buttons: the row paints their look over them. */
    struct BareButtons final : juce::LookAndFeel_V4
    {
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    };

    void timerCallback() override;
    void paintToggle (juce::Graphics& g, juce::Button& button, bool solo, float letterSize) const;
    void paintMidiButton (juce::Graphics& g) const;
    void updateMidiTooltip();

    std::unique_ptr<SCTrackRowMidiDragHelper> midiDragHelper;
    stems::StemType stemType;
    juce::File stemFile;
    bool soloed = false, muted = false;
    float volume = 1.0f;
    BareButtons bareButtons;
    StemWaveformView waveform;
    juce::TextButton soloButton, muteButton, midiButton;
    juce::Slider volumeSlider;
    juce::File midiExportFile;
    bool midiConverting = false;
    float spinnerPhase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SCTrackRow)
};
} // namespace kavrodaw::ui
