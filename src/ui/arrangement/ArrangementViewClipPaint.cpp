#include "ui/arrangement/ArrangementView.h"

#include "ui/TempoText.h"

#include "ui/Theme.h"
#include "ui/arrangement/ClipWaveformSpan.h"
#include "ui/arrangement/FadeEnvelopes.h"

#include <cmath>

namespace kavrodaw::ui
{
juce::String ArrangementView::formatTransposeBadge (bool reversed, int transposeSemitones)
{
    juce::String text;
    if (reversed)
        text = "REV";
    if (transposeSemitones != 0)
    {
        if (text.isNotEmpty())
            text << " ";
        if (transposeSemitones > 0)
            text << "+";
        text << juce::String (transposeSemitones) << "st";
    }
    return text;
}

juce::String ArrangementView::formatTempoBadge (float detectedBpm)
{
    return tempoText (detectedBpm);
}

juce::Colour ArrangementView::mutedClipColour (juce::Colour clipColour)
{
    return clipColour.withSaturation (clipColour.getSaturation() * 0.15f).withMultipliedBrightness (0.45f);
}

void ArrangementView::paintClipBody (juce::Graphics& g, int x, int y, int w, int h, juce::Colour colour, float r, bool gloss)
{
    const juce::Rectangle<float> body ((float) x, (float) (y + 2), (float) w, (float) (h - 5));
    const juce::Rectangle<float> inset ((float) x + 0.5f, (float) y + 2.5f, (float) juce::jmax (0, w - 1),
                                        (float) juce::jmax (0, h - 6));

    g.setColour (colour.withAlpha (0.42f));
    g.fillRoundedRectangle (body, r);
    g.setColour (juce::Colours::black.withAlpha (0.12f));
    g.drawRoundedRectangle (inset, r, 2.0f);

    if (gloss)
    {
        const auto bodyH = (float) (h - 5);
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRoundedRectangle ((float) x + 1.0f, (float) y + 3.0f, (float) juce::jmax (0, w - 2),
                                juce::jmax (0.0f, juce::jmax (0.0f, bodyH * 0.45f) - 2.0f), 0.75f * r);
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.fillRoundedRectangle ((float) x + 1.5f, (float) y + 3.0f, (float) juce::jmax (0, w - 3),
                                juce::jmax (0.0f, juce::jmax (0.0f, bodyH * 0.22f) - 2.0f), 0.6f * r);
        g.setColour (juce::Colours::white.withAlpha (0.28f));
        g.drawLine ((float) x + r, (float) y + 2.75f, (float) (x + w) - r, (float) y + 2.75f, 0.8f);
    }

    g.setColour (colour.withAlpha (0.8f));
    g.drawRoundedRectangle (inset, r, 1.0f);
}

void ArrangementView::paintClip (juce::Graphics& g, const model::Track&, const model::Clip& clip, int y, int h,
                                 juce::Rectangle<int> area, bool overEarlier)
{
    const auto& theme = getTheme();
    const auto idText = clip.getId().toString();
    const auto selected = selectedClipIds.count (idText) > 0;
    const auto& range = clip.getRange();
    const auto lengthBeats = range.getLengthBeats();

    auto displayStart = range.startBeat;
    if (clipDragStarted && selected && dragDeltaTracks == 0)
        displayStart += dragDeltaBeats;

    const auto x = xAtBeat (displayStart);
    const auto w = (int) (lengthBeats * pixelsPerBeat);
    if (x + w < area.getX() || x > area.getRight())
        return;

    // The rows this clip's drawing reaches: its own band, the selection glow's pixel
    // above and below, and a gain label standing above the body.
    const auto* audio = clip.isAudio() ? clip.getAudioData() : nullptr;
    auto reachTop = selected ? y - 2 : y;
    if (audio != nullptr && w >= 21 && h >= 22)
        reachTop = juce::jmin (reachTop, (int) gainDbToNormY (audio->gainDb, (float) (y + 2), (float) (h - 5)) - 14);
    const auto reachBottom = selected ? y + h + 1 : y + h;
    if (reachBottom <= area.getY() || reachTop >= area.getBottom())
        return;

    // A muted clip, audio or MIDI, is drawn plainly silent: its body greyed and dark, without
    // gloss, its name dimmed, so that in a stack of takes the one heard stands out.
    const auto muted = clip.isMuted();
    const auto colour = muted ? mutedClipColour (clip.getColor()) : clip.getColor();
    const auto r = (float) theme.radiusMd;
    // White text disappears into the pale clip bodies of a light theme; there the
    // clip labels take the theme's own text colour.
    const auto lightTheme = theme.windowBackground.getPerceivedBrightness() > 0.6f;
    const auto labelColour = lightTheme ? theme.textPrimary : juce::Colours::white;
    const juce::Rectangle<float> body ((float) x, (float) (y + 2), (float) w, (float) (h - 5));
    const juce::Rectangle<float> inset ((float) x + 0.5f, (float) y + 2.5f, (float) juce::jmax (0, w - 1),
                                        (float) juce::jmax (0, h - 6));

    const auto gloss = w >= 60 && ! clipDragStarted && ! muted;
    if (overEarlier)
    {
        // The body is see-through over the row; over another clip it would mix both
        // colours and both names.
        g.setColour (theme.windowBackground.withAlpha (1.0f));
        g.fillRoundedRectangle (body, r);
    }
    if (detail::PaintStampCache::canStamp (g, w, h) && w <= 2048 && h <= 512)
    {
        // The body layers depend only on colour, size and gloss: rendered once and
        // blitted, which keeps dense arrangements cheap to repaint.
        using Stamps = detail::PaintStampCache;
        const Stamps::Key key { Stamps::pack (colour.getARGB(), (juce::uint32) w), Stamps::pack ((juce::uint32) h, (juce::uint32) theme.radiusMd),
                                gloss ? 1u : 0u, 2, 0, 0, {} };
        paintStamps.draw (g, key, x, y, w, h, [&] (juce::Graphics& ig) { paintClipBody (ig, 0, 0, w, h, colour, r, gloss); });
    }
    else
    {
        paintClipBody (g, x, y, w, h, colour, r, gloss);
    }

    if (h >= 29 && w >= 16)
    {
        // Straight lines are filled as the rectangles a butt-capped stroke covers.
        const auto cy = (float) (y + h - 3 - h / 2);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRect (juce::Rectangle<float> ((float) x + 1.0f, cy - 0.5f, (float) w - 2.0f, 1.0f));
    }

    if (clipDragStarted && selected && dragDeltaTracks != 0)
    {
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRoundedRectangle (body, r);
    }

    if (selected)
    {
        g.setColour (theme.selectionMarquee.withAlpha (0.22f));
        g.drawRoundedRectangle ((float) (x - 2), (float) y, (float) juce::jmax (0, w + 4), (float) juce::jmax (0, h - 1),
                                r + 1.5f, 3.0f);
        g.setColour (theme.selectionMarquee.withAlpha (0.95f));
        g.drawRoundedRectangle (inset, r, 2.0f);
    }

    if (audio != nullptr && audio->sourceFileMissing)
    {
        // A clip whose file is gone: hatched, with the file it waits for.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body.toNearestInt());
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRect (body);
        g.setColour (theme.error.withAlpha (0.45f));
        for (auto hx = (float) x - body.getHeight(); hx < (float) (x + w); hx += 10.0f)
            g.drawLine (hx, body.getBottom(), hx + body.getHeight(), body.getY(), 1.5f);
        if (w >= 40 && h >= 30)
        {
            g.setColour (labelColour);
            g.setFont (theme.typography.small);
            g.drawFittedText ("Missing: " + juce::File (audio->sourceFilePath).getFileName(),
                              body.reduced (6.0f, 4.0f).withTrimmedTop (body.getHeight() * 0.4f).toNearestInt(),
                              juce::Justification::centredLeft, 1, 0.8f);
        }
    }

    if (audio != nullptr)
    {
        const auto it = clipThumbnails.find (idText);
        if (it != clipThumbnails.end() && it->second.ready && it->second.thumbnail != nullptr
            && it->second.thumbnail->getTotalLength() > 0.0)
        {
            const auto& entry = it->second;
            const auto total = entry.thumbnail->getTotalLength();
            const juce::Rectangle<int> thumb (x + 2, y + 6, juce::jmax (0, w - 4), juce::jmax (0, h - 13));
            // The part of the file that plays, measured at the clip's own position in the
            // tempo map, is drawn where it plays: a clip longer than its audio shows the
            // waveform ending where the sound ends.
            const auto played = ClipWaveformSpan::of (*audio, range, project.getTempoMap(), total);
            const auto t0 = played.sourceStartSeconds;
            const auto t1 = played.sourceEndSeconds;
            const auto playedFraction = lengthBeats > 0.0 ? juce::jlimit (0.0, 1.0, (played.endBeat - range.startBeat) / lengthBeats) : 0.0;
            const auto wave = thumb.withWidth ((int) std::round (thumb.getWidth() * playedFraction));

            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (body.toNearestInt());
            // Reversed, the clip is the mirror of its forward read: the waveform is mirrored
            // across the whole clip, so audio that ends early forward starts late reversed.
            if (audio->reversed)
                g.addTransform (juce::AffineTransform::scale (-1.0f, 1.0f)
                                    .translated ((float) (2 * thumb.getX() + thumb.getWidth()), 0.0f));

            const auto waveColour = clip.getColor().withSaturation (muted ? 0.2f : 1.0f).withBrightness (1.0f);
            const auto m = clip.isMuted() ? 0.3f : 1.0f;
            if (t1 > t0 && ! wave.isEmpty())
            {
                const auto waveAlpha = waveColour.withAlpha (0.72f * m);
                if (! audio->reversed && detail::PaintStampCache::canStamp (g, wave.getWidth(), wave.getHeight()))
                {
                    // The columns of a span depend only on the source, the span, the size and the colour.
                    // The entry's serial names the source: a thumbnail's address may be reused
                    // by the one made for another clip once it is gone.
                    using Stamps = detail::PaintStampCache;
                    const Stamps::Key key { (juce::uint64) entry.thumbnail->getHashCode() * 31u
                                                + (juce::uint64) entry.thumbnail->getNumSamplesFinished(),
                                            entry.serial,
                                            Stamps::bitsOf (t0),
                                            Stamps::pack (waveAlpha.getARGB(), 3),
                                            Stamps::bitsOf (t1),
                                            Stamps::pack ((juce::uint32) wave.getWidth(), (juce::uint32) wave.getHeight()),
                                            {} };
                    paintStamps.draw (g, key, wave.getX(), wave.getY(), wave.getWidth(), wave.getHeight(),
                                      [&] (juce::Graphics& ig)
                                      {
                                          ig.setColour (waveAlpha);
                                          entry.thumbnail->drawChannels (ig, wave.withPosition (0, 0), t0, t1, 1.0f);
                                      });
                }
                else
                {
                    g.setColour (waveAlpha);
                    entry.thumbnail->drawChannels (g, wave, t0, t1, 1.0f);
                }
            }
            g.setColour (juce::Colours::black.withAlpha (0.04f * m));
            g.fillRect (thumb);

            if (! clip.isMuted() && entry.transientsReady && ! entry.transientTimes.empty() && w >= 30 && t1 > t0)
            {
                for (const auto t : entry.transientTimes)
                {
                    const auto rel = (double) t - t0;
                    if (rel < 0.0 || rel >= t1 - t0)
                        continue;
                    const auto px = (float) (wave.getX() + rel / (t1 - t0) * wave.getWidth());
                    g.setColour (waveColour.withAlpha (0.18f));
                    g.fillRect (juce::Rectangle<float> (px - 1.5f, (float) wave.getY(), 3.0f, (float) wave.getHeight()));
                    g.setColour (juce::Colours::white.withAlpha (0.5f));
                    g.fillRect (juce::Rectangle<float> (px - 0.5f, (float) wave.getY() + 2.0f, 1.0f,
                                                        juce::jmax (0.0f, (float) wave.getHeight() - 4.0f)));
                }
            }
        }
    }

    if (clip.isMidi())
        if (const auto* midi = clip.getMidiData(); midi != nullptr && ! midi->notes.empty())
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (body.toNearestInt());

            const auto [lowest, highest] = miniaturePitchRange (midi->notes);
            const auto rowH = (float) juce::jmax (0, h - 37) / (float) (highest - lowest + 1);
            const auto noteH = juce::jmax (1.0f, rowH - 1.0f);

            // All note bodies go out in one fill and all outlines in a second: two
            // edge tables per clip instead of five per note.
            juce::RectangleList<float> bodies, outlines;
            const auto visible = body.toFloat();
            for (const auto& note : midi->notes)
            {
                if (! (note.startBeat < lengthBeats && note.startBeat + note.lengthBeats > 0.0))
                    continue;
                const auto x1 = (float) ((displayStart + note.startBeat - horizontalOffsetBeats) * pixelsPerBeat);
                const auto x2 = (float) ((displayStart + note.startBeat + note.lengthBeats - horizontalOffsetBeats) * pixelsPerBeat);
                const juce::Rectangle<float> box (x1, (float) y + 18.0f + (float) (highest - note.noteNumber) * rowH,
                                                  juce::jmax (1.0f, x2 - x1), noteH);
                if (! box.intersects (visible))
                    continue;
                bodies.addWithoutMerging (box);
                constexpr auto t = 0.5f;
                outlines.addWithoutMerging (box.withHeight (t));
                outlines.addWithoutMerging (box.withTop (box.getBottom() - t));
                outlines.addWithoutMerging (box.withWidth (t).withTrimmedTop (t).withTrimmedBottom (t));
                outlines.addWithoutMerging (box.withLeft (box.getRight() - t).withTrimmedTop (t).withTrimmedBottom (t));
            }
            // A muted clip's notes fade as a muted audio clip's waveform does: it shows that it is silent.
            const auto m = clip.isMuted() ? 0.3f : 1.0f;
            g.setColour (theme.accent.withAlpha (0.65f * m));
            g.fillRectList (bodies);
            g.setColour (theme.accent.withAlpha (m));
            g.fillRectList (outlines);
        }

    const auto stripBottom = juce::jmin (y + h - 5, y + 4 + juce::jlimit (11, 24, (h - 5) / 3));

    if (audio != nullptr && w >= 7 && h >= 16)
    {
        int fadeInX, fadeOutX;
        audioFadeHandleXPositions (clip, x, w, fadeInX, fadeOutX);
        const auto fill = theme.accent.withAlpha (fadeDragClip != nullptr && fadeDragClipId == clip.getId() ? 0.42f : 0.28f);
        const auto line = theme.accent.withAlpha (0.92f);

        // A fade shape depends only on its kind, size and colours: stamped with a pixel
        // of margin for the outline.
        const auto drawFade = [&] (bool fadeIn, int x1, int x2, model::ClipFadeType type)
        {
            const auto top = y + 4;
            const auto sw = x2 - x1 + 2, sh = stripBottom - top + 2;
            const auto shape = [&] (juce::Graphics& target, int left, int upper)
            {
                if (fadeIn)
                    detail::drawFadeInEnvelope (target, left, left + x2 - x1, upper, upper + stripBottom - top, type, fill, line);
                else
                    detail::drawFadeOutEnvelope (target, left, left + x2 - x1, upper, upper + stripBottom - top, type, fill, line);
            };
            if (! detail::PaintStampCache::canStamp (g, sw, sh))
                return shape (g, x1, top);
            using Stamps = detail::PaintStampCache;
            const Stamps::Key key { Stamps::pack (fill.getARGB(), line.getARGB()), Stamps::pack ((juce::uint32) sw, (juce::uint32) sh),
                                    (juce::uint64) type, fadeIn ? 4u : 5u, 0, 0, {} };
            paintStamps.draw (g, key, x1 - 1, top - 1, sw, sh, [&] (juce::Graphics& ig) { shape (ig, 1, 1); });
        };
        if (audio->fadeInLength > 1.0e-6 && fadeInX > x)
            drawFade (true, x, fadeInX, audio->fadeInType);
        if (audio->fadeOutLength > 1.0e-6 && x + w > fadeOutX)
            drawFade (false, fadeOutX, x + w, audio->fadeOutType);

        const auto handleHeight = juce::jmax (juce::jmin (h - 7, 10), stripBottom - y - 3);
        for (const auto hx : { fadeInX, fadeOutX })
        {
            g.setColour (theme.accent.withAlpha (0.95f));
            g.fillRect (hx - 1, y + 3, 3, handleHeight);
            g.setColour (juce::Colours::white.withAlpha (0.85f));
            g.drawRect (hx - 1, y + 3, 3, handleHeight, 1);
        }
    }

    if (audio != nullptr && w >= 21 && h >= 22)
    {
        const auto gy = gainDbToNormY (audio->gainDb, (float) (y + 2), (float) (h - 5));
        const auto gi = (int) gy;
        const auto active = gainDragClip != nullptr && gainDragClipId == clip.getId();
        if (audio->gainDb < -0.01f)
        {
            g.setColour (juce::Colours::black.withAlpha (active ? 0.35f : 0.2f));
            g.fillRect (x + 1, y + 3, w - 2, gi - y - 3);
        }
        g.setColour (juce::Colours::white.withAlpha (active ? 0.9f : 0.5f));
        g.drawHorizontalLine (gi, (float) (x + 2), (float) (x + w - 2));

        if (active || std::abs (audio->gainDb) > 0.01f)
        {
            const auto label = (audio->gainDb > 0.0f ? "+" : "") + juce::String (audio->gainDb, 1) + " dB";
            paintStamps.drawLabel (g, label, theme.typography.tiny, labelColour.withAlpha (0.8f), { x + 4, gi - 12, 60, 12 },
                                   juce::Justification::centredLeft, true);
        }
    }

    if (juce::jmax (0, w - 12) > 0 && h - 11 > 0)
    {
        // A stamped label never leaves its box, which lies inside the body; only
        // direct drawing needs the body as clip.
        const auto& name = clip.getName();
        const auto drawName = [&]
        {
            paintStamps.drawLabel (g, name.isEmpty() || name.length() >= 101 ? juce::String ("Clip") : name, theme.typography.tiny,
                                   labelColour.withAlpha (muted ? 0.5f : 0.85f), { x + 6, y + 5, w - 12, juce::jmax (0, h - 11) },
                                   juce::Justification::topLeft, true);
        };
        if (detail::PaintStampCache::canStamp (g, w - 12, h - 11))
        {
            drawName();
        }
        else
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (body.toNearestInt());
            drawName();
        }
    }

    if (audio != nullptr && (audio->transposeSemitones != 0 || audio->reversed))
    {
        const auto text = formatTransposeBadge (audio->reversed, audio->transposeSemitones);
        const auto badgeWidth = juce::jmin (w - 4, (int) std::ceil (badgeFont.getStringWidthFloat (text)) + 6);
        if (badgeWidth >= 10 && w >= 20)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (body.toNearestInt());
            g.setColour ((audio->reversed ? theme.warning : theme.accent).withAlpha (0.85f));
            g.fillRoundedRectangle ((float) (x + w - badgeWidth - 2), (float) (y + 4), (float) badgeWidth, 11.0f, 2.0f);
            g.setColour (juce::Colours::white.withAlpha (0.95f));
            g.setFont (badgeFont);
            g.drawText (text, x + w - badgeWidth - 2, y + 4, badgeWidth, 11, juce::Justification::centred, false);
        }
    }

    if (audio != nullptr && audio->detectedBpm > 0.0f && w >= 40 && ! audio->beatDetectionDisabled && h >= 19)
    {
        const auto text = formatTempoBadge (audio->detectedBpm);
        const auto tw = (int) std::ceil (tempoBadgeFont.getStringWidthFloat (text));
        if (tw + 10 <= w)
        {
            const auto k = std::abs (audio->timeStretchRatio - 1.0) > 0.005 ? theme.warning.withAlpha (0.82f)
                                                                             : theme.success.withAlpha (0.7f);
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (body.toNearestInt());
            g.setColour (k.withAlpha (0.22f));
            g.fillRoundedRectangle ((float) (x + 3), (float) (y + h - 15), (float) (tw + 5), 10.0f, 2.0f);
            g.setColour (k);
            g.setFont (tempoBadgeFont);
            g.drawText (text, x + 3, y + h - 15, tw + 5, 10, juce::Justification::centred, false);
        }
    }

    if (audio != nullptr && ! stretchHoverClipId.isNull() && stretchHoverClipId == clip.getId() && w >= 14)
    {
        const auto badgeWidth = juce::jmin (w, 24) - 4;
        const juce::Rectangle<int> badge (x + w - badgeWidth - 2, y + 5, badgeWidth, juce::jmin (h, 25) - 11);
        g.setColour (theme.accent.withAlpha (0.92f));
        g.fillRoundedRectangle (badge.toFloat(), 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.95f));
        g.setFont (boldBadgeFont);
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x94")), badge, juce::Justification::centred, true);
    }
}
} // namespace kavrodaw::ui
