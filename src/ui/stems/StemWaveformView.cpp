#include "ui/stems/StemWaveformView.h"
#include "app/OutsideAudio.h"

#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
StemWaveformView::StemWaveformView (juce::AudioThumbnailCache& cache)
    : stemThumbnail (512, OutsideAudio::formats(), cache),
      placeholderThumbnail (512, OutsideAudio::formats(), placeholderCache)
{
    stemThumbnail.addChangeListener (this);
    placeholderThumbnail.addChangeListener (this);
}

StemWaveformView::~StemWaveformView()
{
    stemThumbnail.removeChangeListener (this);
    placeholderThumbnail.removeChangeListener (this);
    stopTimer();
}

void StemWaveformView::setStemColor (juce::Colour colour)
{
    stemColour = colour;
    invalidateWaveforms();
    repaint();
}

void StemWaveformView::setPlaceholderSource (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (buffer.getNumChannels() <= 0 || sampleRate <= 0.0 || ! std::isfinite (sampleRate))
        return;

    juce::AudioBuffer<float> copy (buffer);
    copy.applyGain (0.4f);
    placeholderThumbnail.reset (copy.getNumChannels(), sampleRate, copy.getNumSamples());
    placeholderThumbnail.addBlock (0, copy, 0, copy.getNumSamples());
    totalLengthSeconds = copy.getNumSamples() / sampleRate;
    placeholderActive = true;
    invalidateWaveforms();
    repaint();
}

void StemWaveformView::setStemSource (const juce::File& file)
{
    stemThumbnail.setSource (new juce::FileInputSource (file));
    stemLoaded = false;
    fadeProgress = 0.0f;
    invalidateWaveforms();
    startTimerHz (30);
}

void StemWaveformView::clearSource()
{
    stopTimer();
    stemThumbnail.clear();
    placeholderThumbnail.clear();
    stemLoaded = false;
    placeholderActive = false;
    fadeProgress = 0.0f;
    hoverX = -1.0f;
    playheadPosition = -1.0f;
    invalidateWaveforms();
    repaint();
}

void StemWaveformView::setPlayheadPosition (float fraction)
{
    if (std::abs (fraction - playheadPosition) > 0.001f)
    {
        const auto previous = playheadPosition;
        playheadPosition = fraction;
        // Only the columns the line leaves and enters change; the waveforms come from the image.
        if (previous >= 0.0f && previous <= 1.0f)
            repaintColumn (playheadX (previous));
        if (fraction >= 0.0f && fraction <= 1.0f)
            repaintColumn (playheadX (fraction));
    }
}

int StemWaveformView::playheadX (float fraction) const noexcept
{
    const auto bounds = getLocalBounds();
    const int inset = juce::jmin (2, bounds.getWidth() / 2);
    return inset + (int) ((float) (bounds.getWidth() - 2 * inset) * fraction);
}

void StemWaveformView::repaintColumn (int x)
{
    // One pixel either side: at a fractional display scale a line may touch its neighbours.
    repaint (x - 1, 0, 3, getHeight());
}

void StemWaveformView::invalidateWaveforms()
{
    waveformStale = true;
}

void StemWaveformView::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &stemThumbnail && stemThumbnail.getTotalLength() > 0.0)
    {
        stemLoaded = true;
        totalLengthSeconds = stemThumbnail.getTotalLength();
        if (! isTimerRunning())
            startTimerHz (30);
    }
    invalidateWaveforms();
    repaint();
}

void StemWaveformView::timerCallback()
{
    if (stemLoaded && fadeProgress < 1.0f)
    {
        fadeProgress = juce::jmin (1.0f, fadeProgress + 0.05f);
        invalidateWaveforms();
        repaint();
    }
    else if (fadeProgress >= 1.0f)
    {
        stopTimer();
    }
    else if (! stemLoaded && stemThumbnail.isFullyLoaded())
    {
        // A file that gave nothing to draw: no point waking for it. A late load
        // still reports through the change notification, which starts the timer again.
        stopTimer();
    }
}

void StemWaveformView::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto bounds = getLocalBounds();
    if (bounds.isEmpty())
        return;

    // The image holds the view at the display's pixel density, so it stays sharp at any UI scale.
    const float scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int imageWidth = juce::jmax (1, juce::roundToInt ((float) bounds.getWidth() * scale));
    const int imageHeight = juce::jmax (1, juce::roundToInt ((float) bounds.getHeight() * scale));
    const bool sameShape = waveformImage.isValid() && waveformImage.getWidth() == imageWidth
                           && waveformImage.getHeight() == imageHeight && waveformImageScale == scale;
    if (waveformStale || ! sameShape || waveformBackground != theme.insetBackground || waveformRadius != (float) theme.radiusSm)
    {
        if (sameShape)
            waveformImage.clear (waveformImage.getBounds());
        else
            waveformImage = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);

        juce::Graphics ig (waveformImage);
        ig.addTransform (juce::AffineTransform::scale (scale));
        drawWaveforms (ig, bounds);
        waveformStale = false;
        waveformImageScale = scale;
        waveformBackground = theme.insetBackground;
        waveformRadius = (float) theme.radiusSm;
    }

    if (scale == 1.0f)
        g.drawImageAt (waveformImage, 0, 0);
    else
        g.drawImageTransformed (waveformImage, juce::AffineTransform::scale (1.0f / scale));

    if (! (totalLengthSeconds > 0.0))
        return;

    if (playheadPosition >= 0.0f && playheadPosition <= 1.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.drawVerticalLine (playheadX (playheadPosition), 0.0f, (float) bounds.getHeight());
    }

    if (hoverX >= 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.4f));
        g.drawVerticalLine ((int) hoverX, 0.0f, (float) bounds.getHeight());
    }
}

void StemWaveformView::drawWaveforms (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    const auto& theme = getTheme();
    g.setColour (theme.insetBackground);
    g.fillRoundedRectangle (bounds.toFloat(), (float) theme.radiusSm);

    if (! (totalLengthSeconds > 0.0))
        return;

    const auto area = bounds.reduced (juce::jmin (2, bounds.getWidth() / 2), juce::jmin (2, bounds.getHeight() / 2));

    if (placeholderActive && fadeProgress < 1.0f)
    {
        g.setColour (stemColour.withAlpha ((1.0f - fadeProgress) * 0.2f));
        placeholderThumbnail.drawChannels (g, area, 0.0, totalLengthSeconds, 2.4f);
    }

    if (stemLoaded)
    {
        g.setColour (stemColour.withAlpha (fadeProgress * 0.7f));
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (area.withWidth (juce::roundToInt (fadeProgress * (float) area.getWidth())));
        stemThumbnail.drawChannels (g, area, 0.0, totalLengthSeconds, 2.4f);
    }
}

void StemWaveformView::seekTo (float x)
{
    if (onSeek)
        onSeek (juce::jlimit (0.0, 1.0, (double) x / (double) getWidth()));
}

void StemWaveformView::mouseMove (const juce::MouseEvent& e)
{
    setHoverX (e.position.x);
}

void StemWaveformView::mouseExit (const juce::MouseEvent&)
{
    setHoverX (-1.0f);
}

void StemWaveformView::setHoverX (float x)
{
    if (hoverX >= 0.0f)
        repaintColumn ((int) hoverX);
    hoverX = x;
    if (hoverX >= 0.0f)
        repaintColumn ((int) hoverX);
}

void StemWaveformView::mouseDown (const juce::MouseEvent& e)
{
    if (onSeek && getWidth() >= 1)
        seekTo (e.position.x);
}

void StemWaveformView::mouseDrag (const juce::MouseEvent& e)
{
    setHoverX (e.position.x);
    if (onSeek && getWidth() > 0)
        seekTo (e.position.x);
}
} // namespace kavrodaw::ui
