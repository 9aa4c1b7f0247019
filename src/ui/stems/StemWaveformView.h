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

    The waveforms are drawn once into an image kept until something they show
    changes; a playhead or hover move repaints only the columns the line left
    and entered, so a preview running at 30 Hz redraws a few pixels per row.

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
    explicit StemWaveformView (juce::AudioThumbnailCache& cache);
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
    /** The waveform image is drawn again at the next paint. */
    void invalidateWaveforms();
    /** Background and waveforms, without the playhead and hover lines. */
    void drawWaveforms (juce::Graphics& g, juce::Rectangle<int> bounds);
    /** The x of the playhead line for a position in 0..1. */
    int playheadX (float fraction) const noexcept;
    /** Repaints the few columns around the vertical line at x. */
    void repaintColumn (int x);
    void setHoverX (float x);

    juce::Image waveformImage;
    bool waveformStale = true;
    float waveformImageScale = 0.0f;
    juce::Colour waveformBackground;
    float waveformRadius = -1.0f;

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
