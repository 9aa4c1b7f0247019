#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

namespace kavrodaw::ui
{
/** The waveform of one stem. While a separation runs it can show a faint
    placeholder drawn from audio in memory; once the stem's file is set, the
    file's waveform loads in the background and is revealed left to right as
    the placeholder fades. Draws a playhead and a hover line and turns clicks
    and drags into seek fractions 0..1 of the view's width.

    The 30 Hz timer runs only while a file loads or the reveal is under way.
    Message thread only; the thumbnail reads files on JUCE's thumbnail thread
    and reports back through its change broadcaster.
*/
class StemWaveformView final : public juce::Component,
                               private juce::ChangeListener,
                               private juce::Timer
{
public:
    std::function<void (double)> onSeek;

    /** Both references must outlive the view. */
    StemWaveformView (juce::AudioThumbnailCache& cache, juce::AudioFormatManager& formats);
    ~StemWaveformView() override;

    void setStemColor (juce::Colour colour);
    /** Shows a copy of the buffer at 40 % amplitude as the placeholder; the buffer is not changed. */
    void setPlaceholderSource (juce::AudioBuffer<float>& buffer, double sampleRate);
    void setStemSource (const juce::File& file);
    void clearSource();
    /** Stores and repaints only when the position moved by more than 0.001. */
    void setPlayheadPosition (float fraction);

    // State, for the owner's checks and tests.
    juce::Colour getStemColor() const noexcept { return stemColour; }
    bool isStemLoaded() const noexcept { return stemLoaded; }
    bool isPlaceholderActive() const noexcept { return placeholderActive; }
    float getFadeProgress() const noexcept { return fadeProgress; }
    float getHoverX() const noexcept { return hoverX; }
    float getPlayheadPosition() const noexcept { return playheadPosition; }
    double getTotalLengthSeconds() const noexcept { return totalLengthSeconds; }
    bool isAnimating() const noexcept { return isTimerRunning(); }
    const juce::AudioThumbnail& getPlaceholderThumbnail() const noexcept { return placeholderThumbnail; }
    /** One timer step, as the timer runs it. */
    void tick() { timerCallback(); }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;
    void seekTo (float x);

    juce::AudioThumbnailCache placeholderCache { 1 };
    juce::AudioThumbnail stemThumbnail;
    juce::AudioThumbnail placeholderThumbnail;
    juce::Colour stemColour { juce::Colours::cornflowerblue };
    bool stemLoaded = false;
    bool placeholderActive = false;
    float fadeProgress = 0.0f;
    float hoverX = -1.0f;
    float playheadPosition = -1.0f;
    double totalLengthSeconds = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemWaveformView)
};
} // namespace kavrodaw::ui
