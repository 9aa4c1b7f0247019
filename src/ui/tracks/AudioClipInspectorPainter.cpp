#include "ui/tracks/AudioClipInspector.h"

#include "ui/TempoText.h"

#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/Clip.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    juce::Font sans (float height, bool bold = false)
    {
        return juce::Font ("Space Grotesk", height, bold ? juce::Font::bold : juce::Font::plain);
    }

    juce::Colour withSB (juce::Colour c, float saturation, float brightness)
    {
        return juce::Colour::fromHSV (c.getHue(), saturation, brightness, c.getFloatAlpha());
    }
} // namespace

//==============================================================================
std::vector<float> AudioClipInspector::detectTransients (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    std::vector<float> onsets;
    if (sampleRate <= 0.0)
        return onsets;
    const auto hop = juce::jmax (1, (int) (0.005 * sampleRate));
    const auto window = juce::jmax (hop, (int) (0.01 * sampleRate));
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    if (numSamples < window || numChannels == 0)
        return onsets;

    int holdOff = 0;
    float envelope = 0.0f;
    for (int p = 0; p + window <= numSamples; p += hop)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = juce::jmax (peak, buffer.getMagnitude (ch, p, window));

        if (holdOff > 0)
            --holdOff;
        else if (envelope > 0.005f && peak > 2.5f * envelope && peak > 0.02f)
        {
            onsets.push_back ((float) (p / sampleRate));
            holdOff = 16;
            if (onsets.size() >= 500)
                break;
        }
        envelope = envelope < peak ? 0.3f * envelope + 0.7f * peak : 0.97f * envelope + 0.03f * peak;
    }
    return onsets;
}

void AudioClipInspector::rebuildTransients()
{
    transientTimes.clear();
    auto* clip = resolveClip();
    if (clip == nullptr)
        return;
    const auto& path = clip->getAudioData()->sourceFilePath;
    const auto* buffer = fileManager.getCachedBuffer (path);
    const auto* info = fileManager.getFileInfo (path);
    if (buffer == nullptr || info == nullptr || info->sampleRate <= 0.0)
        return;
    transientTimes = detectTransients (*buffer, info->sampleRate);
}

namespace
{
struct SampleSummary
{
    float minimum, maximum;
    double squares;
};

/** Minimum and maximum (both taken with 0) and sum of squares of a run of
    samples. Eight independent partial results let the loop vectorise instead of
    waiting on one chain of comparisons and additions: the ragged column edges
    dominate a zoomed-out rebuild. */
SampleSummary summariseSamples (const float* data, int n)
{
    float lo[8] {}, hi[8] {}, sq[8] {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
        {
            const auto v = data[i + k];
            lo[k] = v < lo[k] ? v : lo[k];
            hi[k] = v > hi[k] ? v : hi[k];
            sq[k] += v * v;
        }
    SampleSummary out { 0.0f, 0.0f, 0.0 };
    for (; i < n; ++i)
    {
        out.minimum = juce::jmin (out.minimum, data[i]);
        out.maximum = juce::jmax (out.maximum, data[i]);
        out.squares += (double) data[i] * data[i];
    }
    for (int k = 0; k < 8; ++k)
    {
        out.minimum = juce::jmin (out.minimum, lo[k]);
        out.maximum = juce::jmax (out.maximum, hi[k]);
        out.squares += (double) sq[k];
    }
    return out;
}

/** The same over whole blocks of the block summary. */
SampleSummary summariseBlocks (const float* minima, const float* maxima, const float* squares, int n)
{
    float lo[4] {}, hi[4] {}, sq[4] {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
        {
            lo[k] = minima[i + k] < lo[k] ? minima[i + k] : lo[k];
            hi[k] = maxima[i + k] > hi[k] ? maxima[i + k] : hi[k];
            sq[k] += squares[i + k];
        }
    SampleSummary out { 0.0f, 0.0f, 0.0 };
    for (; i < n; ++i)
    {
        out.minimum = juce::jmin (out.minimum, minima[i]);
        out.maximum = juce::jmax (out.maximum, maxima[i]);
        out.squares += (double) squares[i];
    }
    for (int k = 0; k < 4; ++k)
    {
        out.minimum = juce::jmin (out.minimum, lo[k]);
        out.maximum = juce::jmax (out.maximum, hi[k]);
        out.squares += (double) sq[k];
    }
    return out;
}
} // namespace

void AudioClipInspector::rebuildWaveColumns()
{
    columnsDirty = false;
    waveColumnCount = canvasArea.getWidth();
    waveColumns.clear();

    auto* clip = resolveClip();
    if (clip == nullptr)
        return;
    const auto& path = clip->getAudioData()->sourceFilePath;
    const auto* buffer = fileManager.getCachedBuffer (path);
    const auto* info = fileManager.getFileInfo (path);
    if (buffer == nullptr || info == nullptr || info->sampleRate <= 0.0 || waveColumnCount <= 0)
        return;

    const auto rate = info->sampleRate;
    const auto count = (juce::int64) buffer->getNumSamples();
    const auto channels = juce::jmin (2, buffer->getNumChannels());
    constexpr auto blockSize = (juce::int64) BlockSummary::blockSize;
    // Columns wider than a few blocks read the block summary and only their ragged edges sample by sample.
    const auto useBlocks = rate / pixelsPerSecond >= 4.0 * (double) blockSize;
    constexpr double prefetchColumns = 4.0;
    if (useBlocks)
        ensureBlockSummary (path);

    waveColumns.resize ((size_t) waveColumnCount);
    for (int i = 0; i < waveColumnCount; ++i)
    {
        auto& col = waveColumns[(size_t) i];
        const auto t0 = i / pixelsPerSecond + scrollOffsetSec;
        const auto t1 = t0 + 1.0 / pixelsPerSecond;
        const auto first = juce::jmax ((juce::int64) 0, (juce::int64) (t0 * rate));
        const auto end = juce::jmin (count, (juce::int64) (t1 * rate) + 1);
        if (end <= first || channels == 0)
            continue;

        if (useBlocks)
        {
            // The next columns' ragged edges lie far apart in a long file: fetching
            // them ahead overlaps the cache misses that otherwise come one by one.
            const auto ahead = (juce::int64) ((t1 + prefetchColumns / pixelsPerSecond) * rate);
            const auto from = juce::jlimit ((juce::int64) 0, count, ahead - blockSize);
            const auto to = juce::jlimit ((juce::int64) 0, count, ahead + blockSize);
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* data = buffer->getReadPointer (ch);
                for (auto s = from; s < to; s += 16)
                    __builtin_prefetch (data + s);
            }
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* data = buffer->getReadPointer (ch);
            float mn = 0.0f, mx = 0.0f;
            double sum = 0.0;
            const auto raw = [&] (juce::int64 from, juce::int64 to)
            {
                if (to > from)
                {
                    const auto range = summariseSamples (data + from, (int) (to - from));
                    mn = juce::jmin (mn, range.minimum);
                    mx = juce::jmax (mx, range.maximum);
                    sum += range.squares;
                }
            };
            const auto firstBlock = (first + blockSize - 1) / blockSize, endBlock = end / blockSize;
            if (useBlocks && endBlock > firstBlock)
            {
                raw (first, firstBlock * blockSize);
                const auto blocks = summariseBlocks (blockSummary.minima[ch].data() + firstBlock,
                                                     blockSummary.maxima[ch].data() + firstBlock,
                                                     blockSummary.squares[ch].data() + firstBlock, (int) (endBlock - firstBlock));
                mn = juce::jmin (mn, blocks.minimum);
                mx = juce::jmax (mx, blocks.maximum);
                sum += blocks.squares;
                raw (endBlock * blockSize, end);
            }
            else
            {
                raw (first, end);
            }
            const auto rms = (float) std::sqrt (sum / (double) (end - first));
            if (ch == 0)
                col.minL = mn, col.maxL = mx, col.rmsL = rms;
            else
                col.minR = mn, col.maxR = mx, col.rmsR = rms;
        }
        col.clipped = col.maxL > 1.0f || col.minL < -1.0f || col.maxR > 1.0f || col.minR < -1.0f;
    }
}

void AudioClipInspector::ensureBlockSummary (const juce::String& path)
{
    auto file = fileManager.getSharedFile (path);
    if (file == nullptr || file == blockSummary.source)
        return;
    blockSummary = {};
    blockSummary.source = file;
    const auto& buffer = file->buffer;
    const auto numBlocks = (size_t) (buffer.getNumSamples() / BlockSummary::blockSize);
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        auto& mins = blockSummary.minima[ch];
        auto& maxs = blockSummary.maxima[ch];
        auto& squares = blockSummary.squares[ch];
        mins.resize (numBlocks);
        maxs.resize (numBlocks);
        squares.resize (numBlocks);
        const auto* data = buffer.getReadPointer (ch);
        for (size_t b = 0; b < numBlocks; ++b)
        {
            const auto* block = data + b * (size_t) BlockSummary::blockSize;
            float mn = 0.0f, mx = 0.0f, sq = 0.0f;
            for (int k = 0; k < BlockSummary::blockSize; ++k)
            {
                mn = juce::jmin (mn, block[k]);
                mx = juce::jmax (mx, block[k]);
                sq += block[k] * block[k];
            }
            mins[b] = mn;
            maxs[b] = mx;
            squares[b] = sq;
        }
    }
}

//==============================================================================
double AudioClipInspector::rulerStepFor (double pps)
{
    static constexpr double steps[] { 0.001, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 30, 60 };
    for (const auto s : steps)
        if (s * pps >= 60.0)
            return s;
    // Zoomed out past a minute per 60 px: whole minutes, so the tick count stays bounded.
    return pps > 0.0 ? 60.0 * std::ceil (1.0 / pps) : 60.0;
}

juce::String AudioClipInspector::rulerLabel (double t, double step)
{
    if (t < 60.0)
        return juce::String (t, step < 0.1 ? 3 : step < 1.0 ? 2 : 1);
    const auto minutes = (int) (t / 60.0);
    const auto seconds = t - minutes * 60.0;
    return juce::String (minutes) + ":" + (seconds < 10.0 ? "0" : "") + juce::String (seconds, 1);
}

juce::String AudioClipInspector::hoverLabel (double t)
{
    if (t < 60.0)
        return juce::String (t, 3) + "s";
    const auto minutes = (int) (t / 60.0);
    const auto seconds = t - minutes * 60.0;
    return juce::String (minutes) + ":" + (seconds < 10.0 ? "0" : "") + juce::String (seconds, 2);
}

std::vector<std::pair<juce::String, juce::Rectangle<int>>> AudioClipInspector::layoutChips (juce::Rectangle<int> toolbar) const
{
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> chips;
    auto* clip = resolveClip();
    if (clip == nullptr)
        return chips;
    const auto& d = *clip->getAudioData();
    const auto* info = fileManager.getFileInfo (d.sourceFilePath);
    if (info == nullptr)
        return chips;

    juce::StringArray texts;
    texts.add (info->formatName);
    texts.add (juce::String ((int) (info->sampleRate / 1000.0)) + "kHz");
    texts.add (juce::String (info->bitsPerSample) + "-bit");
    texts.add (info->numChannels == 1 ? "Mono" : "Stereo");
    texts.add (juce::String (info->durationSeconds, 2) + "s");
    if (d.detectedBpm > 0.0f)
        texts.add (tempoText (d.detectedBpm));

    const auto font = sans (10.0f);
    const auto limit = toolbar.getX() + 228;
    auto x = limit + juce::jmax (0, toolbar.getWidth() - 304);
    const auto y = toolbar.getY() + juce::jmax (0, toolbar.getHeight() - 12) / 2 - 2;
    for (int i = texts.size(); --i >= 0;)
    {
        const auto w = (int) font.getStringWidthFloat (texts[i]);
        x -= w + 16;
        if (x < limit)
            break; // this chip and every one before it are dropped
        chips.insert (chips.begin(), { texts[i], { x, y, w + 12, 16 } });
    }
    return chips;
}

//==============================================================================
void AudioClipInspector::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e0e12));
    g.setColour (juce::Colour (0xff222230));
    g.fillRect (toolbarArea.getX(), toolbarArea.getBottom() - 1, toolbarArea.getWidth(), 1);
    g.fillRect (sidebarArea.getRight(), sidebarArea.getY(), 1, sidebarArea.getHeight());
    paintToolbar (g);
    paintRuler (g);
    paintCanvas (g);
}

void AudioClipInspector::paintToolbar (juce::Graphics& g)
{
    if (toolbarArea.isEmpty())
        return;
    const auto area = toolbarArea.toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1e24), 0.0f, area.getY(), juce::Colour (0xff16161a), 0.0f,
                                             area.getBottom(), false));
    g.fillRect (toolbarArea);
    g.setColour (juce::Colour (0xff2a2a38));
    g.fillRect (toolbarArea.getX(), toolbarArea.getBottom() - 1, toolbarArea.getWidth(), 1);
    g.setColour (juce::Colours::white.withAlpha (0.03f));
    g.fillRect (toolbarArea.getX(), toolbarArea.getY(), toolbarArea.getWidth(), 1);

    g.setFont (sans (10.0f));
    for (const auto& [text, box] : layoutChips (toolbarArea))
    {
        g.setColour (juce::Colour (0xff1e1e28));
        g.fillRoundedRectangle (box.toFloat(), 4.0f);
        g.setColour (juce::Colour (0xff2a2a38));
        g.drawRoundedRectangle (box.toFloat(), 4.0f, 0.5f);
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.drawText (text, box, juce::Justification::centred, true);
    }
}

void AudioClipInspector::paintRuler (juce::Graphics& g)
{
    if (rulerArea.isEmpty())
        return;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a1a24), 0.0f, (float) rulerArea.getY(),
                                             juce::Colour (0xff141419), 0.0f, (float) rulerArea.getBottom(), false));
    g.fillRect (rulerArea);
    g.setColour (juce::Colour (0xff2a2a38));
    g.fillRect (rulerArea.getX(), rulerArea.getBottom() - 1, rulerArea.getWidth(), 1);

    if (resolveClip() == nullptr || canvasArea.getWidth() <= 0)
        return;

    const auto step = rulerStepFor (pixelsPerSecond);
    const auto h = (float) rulerArea.getHeight();
    const auto bottom = (float) rulerArea.getBottom();
    g.setFont (sans (9.5f));
    const auto last = scrollOffsetSec + visibleDurationSec() + step;
    for (auto k = std::ceil (scrollOffsetSec / step);; k += 1.0)
    {
        const auto t = k * step;
        if (t > last)
            break;
        const auto x = (float) (canvasArea.getX() + (t - scrollOffsetSec) * pixelsPerSecond);
        if (x < (float) canvasArea.getX() - 1.0f || x > (float) canvasArea.getRight() + 1.0f)
            continue;
        const auto major = std::fmod (t + 1.0e-9, 5.0 * step) < 0.5 * step;
        const auto f = major ? 0.55f : 0.28f;
        g.setColour (juce::Colours::white.withAlpha (major ? 0.35f : 0.12f));
        g.fillRect (x, bottom - f * h, 1.0f, f * h - 1.0f);
        if (major)
        {
            g.setColour (juce::Colours::white.withAlpha (0.48f));
            g.drawText (rulerLabel (t, step), (int) x + 3, rulerArea.getY() + 1, 50, rulerArea.getHeight() - 4,
                        juce::Justification::centredLeft, true);
        }
    }
}

void AudioClipInspector::paintCanvas (juce::Graphics& g)
{
    auto rebuilt = false;
    if (columnsDirty || waveColumnCount != canvasArea.getWidth())
    {
        rebuildWaveColumns();
        rebuilt = true;
    }

    if (resolveClip() == nullptr || waveColumns.empty())
    {
        g.setColour (juce::Colour (0xff0c0c10));
        g.fillRect (canvasArea);
        g.setColour (juce::Colours::white.withAlpha (0.2f));
        g.setFont (juce::Font ("Orbitron", 13.0f, juce::Font::bold));
        g.drawText ("No audio clip loaded", canvasArea, juce::Justification::centred, true);
        waveformImage = {};
        return;
    }

    if (rebuilt || imageDirty || ! waveformImage.isValid() || waveformImage.getWidth() != juce::jmax (1, canvasArea.getWidth())
        || waveformImage.getHeight() != juce::jmax (1, canvasArea.getHeight()))
    {
        renderWaveformImage();
        imageDirty = false;
    }
    g.setOpacity (1.0f);
    g.drawImageAt (waveformImage, canvasArea.getX(), canvasArea.getY());
    paintSelection (g);
    paintCursorAndHover (g);
}

void AudioClipInspector::renderWaveformImage()
{
    auto* clip = resolveClip();
    const auto w = juce::jmax (1, canvasArea.getWidth()), h = juce::jmax (1, canvasArea.getHeight());
    // The image is opaque (its background covers it), so it is kept without alpha: cheaper to fill and to blit.
    // Re-used at the same size: every pixel is painted again below, and a fresh
    // image of a wide canvas costs megabytes of new pages on every render.
    if (! waveformImage.isValid() || waveformImage.getWidth() != w || waveformImage.getHeight() != h
        || waveformImage.getFormat() != juce::Image::RGB || waveformImage.getReferenceCount() > 1)
        waveformImage = juce::Image (juce::Image::RGB, w, h, false);
    if (clip == nullptr)
        return;
    juce::Graphics g (waveformImage);

    const auto* info = fileManager.getFileInfo (clip->getAudioData()->sourceFilePath);
    const auto lanes = info != nullptr && info->numChannels >= 2 ? 2 : 1;
    const auto laneHeight = h / lanes;
    const auto half = laneHeight * 0.5f - 2.0f;
    const auto colour = clip->getColor();

    g.fillAll (juce::Colour (0xff111118).interpolatedWith (colour.withBrightness (0.15f), 0.1f));
    g.setColour (juce::Colours::black.withAlpha (0.12f));
    g.fillRect (0, 0, w, 3);
    g.fillRect (0, h - 3, w, 3);

    static const juce::StringArray dbLabels { "-6", "-12", "-18", "-24" };
    static constexpr float levels[] { 0.5011872f, 0.25118864f, 0.12589255f, 0.063095726f };
    for (int lane = 0; lane < lanes; ++lane)
    {
        const auto centre = lane * laneHeight + laneHeight / 2;
        for (int k = 0; k < 4; ++k)
        {
            const auto offset = (int) (half * levels[k]);
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.fillRect (0, centre - offset, w, 1);
            g.fillRect (0, centre + offset, w, 1);
            if (lane == 0)
            {
                g.setColour (juce::Colours::white.withAlpha (0.22f));
                g.setFont (sans (8.5f));
                g.drawText (dbLabels[k] + " dB", 3, centre - 8 - offset, 36, 10, juce::Justification::centredLeft, false);
            }
        }
    }

    for (int lane = 0; lane < lanes; ++lane)
        paintChannel (g, lane, { 0, 0, w, h });

    if (lanes == 2)
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillRect (0, h / 2, w, 1);
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.setFont (sans (8.5f, true));
        g.drawText ("L", 4, 3, 12, 12, juce::Justification::centred, false);
        g.drawText ("R", 4, h / 2 + 3, 12, 12, juce::Justification::centred, false);
    }
    paintOverlays (g);
}

void AudioClipInspector::paintChannel (juce::Graphics& g, int channel, juce::Rectangle<int> area)
{
    auto* clip = resolveClip();
    if (clip == nullptr)
        return;
    const auto& d = *clip->getAudioData();
    const auto* info = fileManager.getFileInfo (d.sourceFilePath);
    const auto* buffer = fileManager.getCachedBuffer (d.sourceFilePath);
    const auto lanes = info != nullptr && info->numChannels >= 2 ? 2 : 1;
    const auto laneHeight = area.getHeight() / lanes;
    const auto laneTop = area.getY() + channel * laneHeight;
    const auto centre = laneTop + laneHeight / 2;
    const auto half = laneHeight * 0.5f - 2.0f;
    const auto rate = info != nullptr && info->sampleRate > 0.0 ? info->sampleRate : 44100.0;
    const auto samplesPerPixel = rate / pixelsPerSecond;
    const auto colour = clip->getColor();
    const auto fill = withSB (colour, 0.65f, 0.8f);
    const auto line = withSB (colour, 0.8f, 1.0f);
    const auto count = (int) waveColumns.size();

    if (samplesPerPixel < 8.0)
    {
        if (buffer == nullptr || channel >= buffer->getNumChannels())
            return;
        const auto numSamples = (juce::int64) buffer->getNumSamples();
        const auto* data = buffer->getReadPointer (channel);
        // One list of bars, and the polyline and dots in pieces of a few dozen
        // columns: the renderer's cost of a path grows faster than its length (every
        // row of its bounds sorts all its edges), so short pieces side by side are
        // far cheaper than one path across the whole canvas.
        constexpr int piece = 48;
        juce::RectangleList<int> bars;
        std::vector<juce::Path> lines, dots;
        auto havePrevious = false;
        juce::Point<float> previous;
        const auto withDots = samplesPerPixel < 2.0;
        for (int i = 0; i < count; ++i)
        {
            const auto x = area.getX() + i;
            auto index = (juce::int64) (xToSec ((float) i) * rate);
            if (d.reversed)
                index = numSamples - 1 - index;
            if (index < 0 || index >= numSamples)
            {
                havePrevious = false;
                continue;
            }
            const auto s = juce::jlimit (-1.0f, 1.0f, data[index]);
            const auto y = (float) centre - s * half;
            bars.addWithoutMerging ({ x, juce::roundToInt (juce::jmin ((float) centre, y)), 1,
                                      juce::jmax (1, juce::roundToInt (std::abs (y - (float) centre))) });
            const auto pieceIndex = (size_t) (i / piece);
            if (lines.size() <= pieceIndex)
            {
                lines.resize (pieceIndex + 1);
                dots.resize (pieceIndex + 1);
            }
            auto& path = lines[pieceIndex];
            if (path.isEmpty() && havePrevious)
                path.startNewSubPath (previous); // each piece starts where the last one ended
            if (havePrevious)
                path.lineTo ((float) x, y);
            else
                path.startNewSubPath ((float) x, y);
            if (withDots)
                dots[pieceIndex].addEllipse ((float) x - 2.0f, y - 2.0f, 4.0f, 4.0f);
            previous = { (float) x, y };
            havePrevious = true;
        }
        g.setColour (fill.withAlpha (0.55f));
        g.fillRectList (bars);
        g.setColour (line);
        const juce::PathStrokeType stroke (1.2f);
        for (const auto& path : lines)
            if (! path.isEmpty())
                g.strokePath (path, stroke);
        if (withDots)
        {
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            for (const auto& path : dots)
                if (! path.isEmpty())
                    g.fillPath (path);
        }
    }
    else
    {
        // Per column: the peak span at alpha 0.8, the RMS span over it at alpha 0.95
        // and an opaque one-pixel cap at each peak end, in that order. Each pixel's
        // colour depends only on which of these cover it, so the lane is blended row
        // by row: each column's blend changes only at its span ends, and each row is
        // one vectorisable pass, instead of thousands of one-pixel-wide fills.
        enum Cover { none = 0, peak = 1, rms = 2, peakAndRms = 3, cap = 4 };
        const auto peakColour = fill.withAlpha (0.8f).getPixelARGB();
        const auto rmsColour = line.withAlpha (0.95f).getPixelARGB();
        const auto capColour = line.getPixelARGB();

        juce::PixelRGB probePixel;
        probePixel.setARGB (0xff, 3, 2, 1); // bytes 1, 2, 3: blue, green, red
        const auto* probe = reinterpret_cast<const juce::uint8*> (&probePixel);
        struct Blend
        {
            juce::uint16 add[3], scale[3]; // in memory byte order: out = add + (in * scale) >> 8
        };
        const auto blendOf = [&] (juce::PixelARGB c)
        {
            Blend b {};
            const juce::uint8 channel[3] { c.getBlue(), c.getGreen(), c.getRed() };
            for (int k = 0; k < 3; ++k)
            {
                b.add[k] = channel[probe[k] - 1];
                b.scale[k] = (juce::uint16) (256 - c.getAlpha());
            }
            return b;
        };
        Blend blends[5];
        blends[none] = { { 0, 0, 0 }, { 256, 256, 256 } };
        blends[peak] = blendOf (peakColour);
        blends[rms] = blendOf (rmsColour);
        for (int k = 0; k < 3; ++k)
        {
            blends[peakAndRms].add[k] = (juce::uint16) juce::jmin (255, blends[rms].add[k] + ((blends[peak].add[k] * blends[rms].scale[k]) >> 8));
            blends[peakAndRms].scale[k] = (juce::uint16) ((blends[peak].scale[k] * blends[rms].scale[k]) >> 8);
        }
        blends[cap] = blendOf (capColour);
        for (auto& k : blends[cap].scale)
            k = 0;

        const auto laneEnd = juce::jmin (waveformImage.getHeight(), laneTop + laneHeight);
        const auto firstRow = juce::jmax (0, laneTop);
        const auto firstX = juce::jmax (0, area.getX());
        const auto lastX = juce::jmin (waveformImage.getWidth(), area.getX() + count);

        struct Column
        {
            int top = 0, peakEnd = 0, rmsTop = 0, rmsEnd = 0, bottomCap = -1;
            bool drawn = false;
            int coverAt (int y) const
            {
                if (! drawn)
                    return none;
                if (y == top || y == bottomCap)
                    return cap;
                return (y >= top && y < peakEnd ? peak : 0) | (y >= rmsTop && y < rmsEnd ? rms : 0);
            }
        };
        std::vector<Column> columns ((size_t) juce::jmax (0, lastX - firstX));
        std::vector<std::vector<int>> changesAtRow ((size_t) juce::jmax (0, laneEnd - firstRow)); // columns whose cover changes there
        for (int x = firstX; x < lastX; ++x)
        {
            const auto n = x - area.getX();
            const auto& col = waveColumns[(size_t) (d.reversed ? count - 1 - n : n)];
            const auto mn = channel == 0 ? col.minL : col.minR;
            const auto mx = channel == 0 ? col.maxL : col.maxR;
            const auto rmsValue = channel == 0 ? col.rmsL : col.rmsR;
            if (mx <= 0.0001f && mn >= -0.0001f)
                continue;
            auto& c = columns[(size_t) (x - firstX)];
            c.drawn = true;
            c.top = juce::roundToInt ((float) centre - juce::jmin (1.0f, mx) * half);
            const auto bottom = juce::roundToInt ((float) centre - juce::jmax (-1.0f, mn) * half);
            c.peakEnd = c.top + juce::jmax (1, bottom - c.top);
            const auto r = juce::jlimit (0.0f, 1.0f, rmsValue);
            c.rmsTop = juce::roundToInt ((float) centre - r * half);
            c.rmsEnd = juce::jmax (c.rmsTop, juce::roundToInt ((float) centre + r * half));
            c.bottomCap = bottom - c.top >= 2 ? bottom - 1 : -1;
            for (const auto y : { c.top, c.top + 1, c.peakEnd, c.rmsTop, c.rmsEnd, c.bottomCap, c.bottomCap + 1 })
                if (y > firstRow && y < laneEnd)
                    changesAtRow[(size_t) (y - firstRow)].push_back (x);
        }

        std::vector<juce::uint16> add (columns.size() * 3), scale (columns.size() * 3);
        const auto setColumn = [&] (int x, int y)
        {
            const auto& b = blends[columns[(size_t) (x - firstX)].coverAt (y)];
            const auto at = (size_t) (x - firstX) * 3;
            for (int k = 0; k < 3; ++k)
            {
                add[at + (size_t) k] = b.add[k];
                scale[at + (size_t) k] = b.scale[k];
            }
        };
        for (int x = firstX; x < lastX; ++x)
            setColumn (x, firstRow);

        // g draws into waveformImage (a software image), so its pixels are written
        // directly, between the fills before and after.
        const juce::Image::BitmapData bits (waveformImage, juce::Image::BitmapData::readWrite);
        const auto bytes = (int) columns.size() * 3;
        for (int y = firstRow; y < laneEnd && bytes > 0; ++y)
        {
            for (const auto x : changesAtRow[(size_t) (y - firstRow)])
                setColumn (x, y);
            auto* row = bits.getPixelPointer (firstX, y);
            for (int i = 0; i < bytes; ++i)
                row[i] = (juce::uint8) juce::jmin (255, add[(size_t) i] + ((row[i] * scale[(size_t) i]) >> 8));
        }
    }

    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.fillRect (area.getX(), centre, area.getWidth(), 1);
    g.setColour (juce::Colours::red.withAlpha (0.7f));
    for (int n = 0; n < count; ++n)
        if (waveColumns[(size_t) n].clipped)
            g.fillRect (area.getX() + n, laneTop + 2, 1, laneHeight - 4);
}

void AudioClipInspector::paintTransientMarkers (juce::Image& image, const std::vector<float>& times, juce::Colour bright) const
{
    const auto w = image.getWidth(), h = image.getHeight();
    if (times.empty() || w <= 0 || h <= 0 || image.getFormat() != juce::Image::RGB)
        return;

    // Every marker is a band of the bright colour at alpha 0.1, 3 px wide over the
    // full height, and a white line at alpha 0.35 from y 3 to h - 3. Both are the
    // same down a column, so each column gets one blend per row kind (the edge rows
    // without the line, the inner rows with it), composed from its markers in
    // order, and the image is blended row by row in one pass: a vectorisable loop,
    // whatever the number of markers.
    struct ColumnBlend
    {
        std::vector<juce::uint16> add, scale; // per byte: out = add + (in * scale) >> 8
        explicit ColumnBlend (int width) : add ((size_t) width * 3, 0), scale ((size_t) width * 3, 256) {}
        void apply (int x, juce::PixelARGB colour)
        {
            const auto inverse = (juce::uint16) (256 - colour.getAlpha());
            const juce::uint8 channels[3] { colour.getBlue(), colour.getGreen(), colour.getRed() };
            for (int c = 0; c < 3; ++c)
            {
                auto& a = add[(size_t) x * 3 + (size_t) c];
                auto& m = scale[(size_t) x * 3 + (size_t) c];
                a = (juce::uint16) juce::jmin (255, channels[c] + ((a * inverse) >> 8));
                m = (juce::uint16) ((m * inverse) >> 8);
            }
        }
    };

    const auto band = bright.withAlpha (0.1f).getPixelARGB();
    const auto line = juce::Colours::white.withAlpha (0.35f).getPixelARGB();
    ColumnBlend inner (w), edge (w);
    auto any = false;
    for (const auto t : times)
    {
        const auto x = juce::roundToInt (secToX (t));
        if (x < -1 || x > w)
            continue;
        for (int bx = juce::jmax (0, x - 1); bx <= juce::jmin (w - 1, x + 1); ++bx)
        {
            inner.apply (bx, band);
            edge.apply (bx, band);
            any = true;
        }
        if (x >= 0 && x < w && h > 6)
            inner.apply (x, line);
    }
    if (! any)
        return;

    // The byte order of a pixel in memory, to match the blue, green, red order used above.
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
    juce::PixelRGB pixel;
    pixel.setARGB (0xff, 3, 2, 1);
    const auto* probe = reinterpret_cast<const juce::uint8*> (&pixel);
    int order[3]; // order[c]: the byte of channel c (0 blue, 1 green, 2 red) within a pixel
    for (int b = 0; b < 3; ++b)
        order[probe[b] - 1] = b;
    std::vector<juce::uint16> innerAdd ((size_t) w * 3), innerScale ((size_t) w * 3), edgeAdd ((size_t) w * 3),
        edgeScale ((size_t) w * 3);
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
        {
            const auto from = (size_t) x * 3 + (size_t) c, to = (size_t) x * 3 + (size_t) order[c];
            innerAdd[to] = inner.add[from];
            innerScale[to] = inner.scale[from];
            edgeAdd[to] = edge.add[from];
            edgeScale[to] = edge.scale[from];
        }

    const auto bytes = w * 3;
    for (int y = 0; y < h; ++y)
    {
        auto* row = bits.getLinePointer (y);
        const auto isEdge = y < 3 || y >= h - 3;
        const auto* add = isEdge ? edgeAdd.data() : innerAdd.data();
        const auto* scale = isEdge ? edgeScale.data() : innerScale.data();
        for (int i = 0; i < bytes; ++i)
            row[i] = (juce::uint8) juce::jmin (255, add[i] + ((row[i] * scale[i]) >> 8));
    }
}

void AudioClipInspector::paintOverlays (juce::Graphics& g)
{
    auto* clip = resolveClip();
    if (clip == nullptr)
        return;
    const auto w = waveformImage.getWidth(), h = waveformImage.getHeight();
    paintTransientMarkers (waveformImage, transientTimes, withSB (clip->getColor(), 1.0f, 1.0f));

    const auto xs = juce::roundToInt (secToX (viewStartSec)), xe = juce::roundToInt (secToX (viewEndSec));
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    if (xs > 0)
        g.fillRect (0, 0, xs, h);
    if (xe < w)
        g.fillRect (xe, 0, w - xe, h);
    g.setColour (clip->getColor().withAlpha (0.8f));
    if (xs >= 0 && xs < w)
        g.fillRect (xs, 0, 2, h);
    if (xe >= 0 && xe < w)
        g.fillRect (xe - 1, 0, 2, h);
}

void AudioClipInspector::paintCursorAndHover (juce::Graphics& g)
{
    auto* clip = resolveClip();
    if (clip == nullptr)
        return;
    const auto top = (float) canvasArea.getY(), bottom = (float) canvasArea.getBottom();

    if (engine.getTransportController() != nullptr)
    {
        const auto x = (float) canvasArea.getX() + secToX (playheadSourceTime (*clip));
        if (x >= (float) canvasArea.getX() && x <= (float) canvasArea.getRight())
        {
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.drawLine (x, top, x, bottom, 5.0f);
            g.setColour (juce::Colours::white.withAlpha (0.85f));
            g.drawLine (x, top, x, bottom, 1.5f);
            juce::Path triangle;
            triangle.addTriangle (x - 5.0f, top, x + 5.0f, top, x, top + 8.0f);
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.fillPath (triangle);
        }
    }

    if (hoverX >= 0.0f && canvasArea.getX() + hoverX <= (float) canvasArea.getRight())
    {
        const auto x = (float) canvasArea.getX() + hoverX;
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillRect (x, top, 1.0f, bottom - top);
        const auto text = hoverLabel (xToSec (hoverX));
        const auto font = sans (9.5f, true);
        const auto w = font.getStringWidthFloat (text) + 10.0f;
        const juce::Rectangle<float> box (x + 4.0f, top + 4.0f, w, 16.0f);
        g.setColour (juce::Colour (0xdd1a1a24));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (juce::Colour (0xff3a3a50));
        g.drawRoundedRectangle (box, 4.0f, 0.5f);
        g.setColour (juce::Colours::white.withAlpha (0.75f));
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

void AudioClipInspector::paintSidebar (juce::Graphics& g)
{
    const auto w = sidebarContent.getWidth();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff131316), 0.0f, 0.0f, juce::Colour (0xff101013), 0.0f,
                                             (float) sidebarContent.getHeight(), false));
    g.fillAll();

    const auto header = [&] (const juce::String& title, int y)
    {
        g.setFont (sans (9.0f, true));
        g.setColour (juce::Colours::white.withAlpha (0.28f));
        g.drawText (title, 12, y, w - 24, 14, juce::Justification::bottomLeft, true);
        g.setColour (juce::Colour (0xff3a3a50));
        g.fillRect (12, y + 15, w - 24, 1);
    };
    const auto caption = [&] (const juce::String& text, int x, int y, int width, int height)
    {
        g.setFont (sans (9.5f, true));
        g.setColour (juce::Colours::white.withAlpha (0.42f));
        g.drawText (text, x, y, width, height, juce::Justification::centredLeft, true);
    };

    header ("FILE INFO", 8);
    if (auto* clip = resolveClip())
    {
        const auto& d = *clip->getAudioData();
        auto name = juce::File (d.sourceFilePath).getFileName();
        if (name.length() > 26)
            name = name.substring (0, 24) + "..";
        g.setFont (sans (11.0f));
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawText (name, 12, 28, w - 24, 14, juce::Justification::centredLeft, true);
        if (const auto* info = fileManager.getFileInfo (d.sourceFilePath))
        {
            g.setFont (sans (10.0f));
            g.setColour (juce::Colours::white.withAlpha (0.42f));
            g.drawText (juce::String ((int) info->sampleRate) + " Hz  /  " + juce::String (info->bitsPerSample) + "-bit", 12,
                        44, w - 24, 12, juce::Justification::centredLeft, true);
            g.drawText (juce::String (info->durationSeconds, 2) + "s  " + (info->numChannels >= 2 ? "Stereo" : "Mono"), 12,
                        58, w - 24, 12, juce::Justification::centredLeft, true);
        }
        if (d.detectedBpm > 0.0f)
        {
            g.setColour (juce::Colour (0xff66eebb).withAlpha (0.8f));
            g.drawText (tempoText (d.detectedBpm), 12, 72, w - 24, 12, juce::Justification::centredLeft, true);
        }
    }

    if (gainSlider.getY() > 0)
    {
        header ("PROPERTIES", gainSlider.getY() - 36);
        caption ("GAIN", 12, gainSlider.getY() - 14, w - 24, 12);
        caption ("TRANSPOSE", 12, transposeSlider.getY() - 14, w - 24, 12);
    }
    if (reverseButton.getY() > 0)
        caption ("REVERSE", 46, reverseButton.getY(), w - 58, reverseButton.getHeight());
    if (fadeInSlider.getY() > 0)
    {
        header ("FADES", fadeInSlider.getY() - 36);
        caption ("FADE IN", 12, fadeInSlider.getY() - 14, w - 24, 12);
        caption ("FADE OUT", 12, fadeOutSlider.getY() - 14, w - 24, 12);
    }
    if (beatSyncButton.getY() > 0)
    {
        header ("BEAT SYNC", beatSyncButton.getY() - 22);
        caption ("SYNC", 46, beatSyncButton.getY(), w - 58, beatSyncButton.getHeight());
        caption ("MATCH", 46, beatMatchButton.getY(), w - 58, beatMatchButton.getHeight());
        caption ("CLIP BPM", 12, bpmEditor.getY() - 14, w - 24, 12);
    }
}
} // namespace kavrodaw::ui
