#include "ui/arrangement/ArrangementView.h"

#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/CrossfadeManager.h"
#include "model/MidiClipData.h"
#include "model/TempoMap.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace kavrodaw::ui
{
namespace
{
int beatsPerBarOf (const model::Project& project)
{
    return juce::jmax (1, project.getTempoMap().getTimeSignature().first);
}

int visibleLaneCount (const model::Track& track)
{
    int count = 0;
    for (auto* lane : track.getAllLanes())
        if (lane != nullptr && lane->isVisible())
            ++count;
    return count;
}
} // namespace

void ArrangementView::ensurePaintFontsCached()
{
    if (paintFontsCached)
        return;
    const auto caption = getTheme().typography.tiny;
    badgeFont = caption.withHeight (9.0f);
    tempoBadgeFont = caption.withHeight (8.5f);
    boldBadgeFont = caption.boldened();
    paintFontsCached = true;
}

void ArrangementView::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    ensurePaintFontsCached();
    const auto hh = headerHeight();

    // What the view draws stays inside the tracks' viewport: the scroll bars draw only their
    // thumbs, so a row drawn beneath them (the last track's clip at a small window) would show
    // through. Beside and below the viewport the background shows.
    const auto viewportBottom = hh + viewportHeight;
    g.setColour (theme.windowBackground);
    g.fillRect (getLocalBounds().withTop (viewportBottom));
    g.fillRect (getLocalBounds().withLeft (viewportWidth).withBottom (viewportBottom));
    const juce::Graphics::ScopedSaveState wholeView (g);
    if (! g.reduceClipRegion (0, 0, viewportWidth, viewportBottom))
        return;

    const auto clip = g.getClipBounds();
    const auto bands = computeBandHeights();

    // Row layers stand in for drawing only where copying their pixels gives exactly
    // what drawing would: whole-pixel placement, an opaque background and no clip
    // moving across the rows.
    if (rowLayersEnabled && ! clipDragStarted && theme.windowBackground.isOpaque()
        && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
        paintRowsThroughLayers (g, clip, hh, bands);
    else
        paintRows (g, clip, hh, bands);

    if (rubberBandActive && rubberBandRect.getWidth() >= 2 && rubberBandRect.getHeight() >= 2)
    {
        g.setColour (theme.selectionMarquee.withAlpha (0.1f));
        g.fillRect (rubberBandRect);
        g.setColour (theme.selectionMarquee.withAlpha (0.8f));
        g.drawRect (rubberBandRect, 1);
    }

    paintLoopAndMarkers (g, clip, hh);
    paintResizeReadout (g, hh);
    paintCutLine (g);
    paintMidiDropOverlay (g);
    paintStemDropOverlay (g);
}

void ArrangementView::paintRows (juce::Graphics& g, juce::Rectangle<int> clip, int hh, const std::vector<int>& bands,
                                 juce::Range<int> gridRows)
{
    g.fillAll (getTheme().windowBackground);
    paintGrid (g, clip, gridRows.isEmpty() ? juce::Range<int> (hh, hh + viewportHeight) : gridRows);

    // Rows just outside the area are drawn too: what they draw past their own band
    // lands in it. Row tops come from one pass over the bands, not a walk per row.
    const auto reach = clip.expanded (0, rowOverhang);
    const auto& tracks = project.getTracks();
    int rowStart = 0;
    for (int i = 0; i < (int) tracks.size(); ++i)
    {
        const auto y = rowStart + hh - verticalOffset;
        const auto band = bands[(size_t) i];
        rowStart += band;
        if (y > reach.getBottom())
            break;
        if (tracks[(size_t) i] != nullptr && band > 0 && y + band >= reach.getY())
            paintTrackRow (g, i, *tracks[(size_t) i], y, clip);
    }
}

void ArrangementView::paintRowsThroughLayers (juce::Graphics& g, juce::Rectangle<int> clip, int hh,
                                              const std::vector<int>& bands)
{
    const auto& tracks = project.getTracks();
    const auto numTracks = (int) tracks.size();
    const auto width = getWidth();
    ++rowLayerPaints;

    // Layers are built only while the zoom, scroll position and theme hold still; during
    // a horizontal scroll or a zoom every layer would be stale at the next step anyway.
    const auto look = viewLookSignature();
    const auto steadyLook = look == lastViewLookSignature;
    lastViewLookSignature = look;

    std::vector<int> tops ((size_t) numTracks + 1, 0);
    for (int i = 0; i < numTracks; ++i)
        tops[(size_t) i + 1] = tops[(size_t) i] + bands[(size_t) i];
    const auto topOf = [&] (int i) { return tops[(size_t) i] + hh - verticalOffset; };

    std::vector<juce::uint64> rowSignatures ((size_t) numTracks, 0);
    std::vector<char> signed_ ((size_t) numTracks, 0);
    std::vector<juce::uint64> overhangSignatures ((size_t) numTracks, 0);
    std::vector<char> overhangSigned ((size_t) numTracks, 0);
    const auto rowSignature = [&] (int i, bool overhangOnly)
    {
        auto& known = overhangOnly ? overhangSigned : signed_;
        auto& value = overhangOnly ? overhangSignatures : rowSignatures;
        if (! known[(size_t) i])
        {
            value[(size_t) i] = tracks[(size_t) i] != nullptr ? rowContentSignature (*tracks[(size_t) i], overhangOnly) : 0;
            known[(size_t) i] = 1;
        }
        return value[(size_t) i];
    };

    const auto direct = [&] (int top, int bottom)
    {
        if (bottom <= top)
            return;
        const auto area = clip.getIntersection ({ clip.getX(), top, clip.getWidth(), bottom - top });
        if (area.isEmpty())
            return;
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area);
        paintRows (g, area, hh, bands);
    };

    // Brings a row's layer up to date when that pays; false when the row is to be drawn.
    const auto canCopy = [&] (int i, int top, int band)
    {
        const auto& track = *tracks[(size_t) i];
        if (width <= 0 || width > 8192 || band > 4096 || rowHasLivePreview (track))
            return false;

        // Everything the layer's pixels depend on: the look of the view and every row
        // that draws into it, by its place. The grid runs over the whole layer; only the
        // part of a row between the grid's ends is copied, so a row stays valid wherever
        // vertical scrolling takes it.
        auto signature = look ^ ((juce::uint64) width << 40) ^ ((juce::uint64) band << 20);
        const auto mix = [&signature] (juce::uint64 v) { signature = (signature ^ v) * 0x100000001b3ull + (signature >> 31); };
        for (int j = i; j >= 0 && topOf (j) + bands[(size_t) j] + 2 * rowOverhang > top; --j)
            if (bands[(size_t) j] > 0)
                mix (rowSignature (j, j != i) + (juce::uint64) (juce::int64) (topOf (j) - top) * 0x9e3779b97f4a7c15ull);
        for (int j = i + 1; j < numTracks && topOf (j) < top + band + 2 * rowOverhang; ++j)
            if (bands[(size_t) j] > 0)
                mix (rowSignature (j, true) + (juce::uint64) (juce::int64) (topOf (j) - top) * 0x9e3779b97f4a7c15ull);

        auto& layer = rowLayers[track.getId()];
        layer.lastUsed = rowLayerPaints;
        if (! layer.image.isValid() || layer.image.getWidth() != width || layer.image.getHeight() != band
            || layer.signature != signature)
        {
            // Drawing a whole row for a small area costs more than it can save.
            const auto shown = clip.getIntersection ({ 0, top, width, band });
            if ((juce::int64) shown.getWidth() * shown.getHeight() * 4 < (juce::int64) width * band)
                return false;

            if (! layer.image.isValid() || layer.image.getWidth() != width || layer.image.getHeight() != band)
                layer.image = juce::Image (juce::Image::RGB, width, band, false);
            juce::Graphics lg (layer.image);
            lg.setOrigin ({ 0, -top });
            paintRows (lg, { 0, top, width, band }, hh, bands, { top, top + band });
            layer.signature = signature;
            ++rowLayerRenders;
        }
        return true;
    };
    const auto copy = [&] (int i, int top, juce::Range<int> rows)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (clip.getX(), rows.getStart(), clip.getWidth(), rows.getLength());
        g.setOpacity (1.0f); // an image is drawn at the current colour's opacity
        g.drawImageAt (rowLayers[tracks[(size_t) i]->getId()].image, 0, top);
    };
    const juce::Range<int> gridRows (hh, hh + viewportHeight);

    // Rows that cannot be copied are drawn together with the space between the rows
    // copied, in as few areas as possible.
    auto drawnUpTo = clip.getY();
    for (int i = 0; i < numTracks && steadyLook; ++i)
    {
        const auto top = topOf (i);
        const auto band = bands[(size_t) i];
        if (tracks[(size_t) i] == nullptr || band <= 0 || top + band <= clip.getY())
            continue;
        if (top >= clip.getBottom())
            break;
        const auto rows = juce::Range<int> (top, top + band).getIntersectionWith (gridRows)
                              .getIntersectionWith ({ clip.getY(), clip.getBottom() });
        if (! rows.isEmpty() && canCopy (i, top, band))
        {
            direct (drawnUpTo, rows.getStart());
            copy (i, top, rows);
            drawnUpTo = rows.getEnd();
        }
    }
    direct (drawnUpTo, clip.getBottom());

    // Layers of rows out of sight are dropped once all layers together hold more than
    // four views' worth of pixels.
    juce::int64 pixels = 0;
    for (const auto& entry : rowLayers)
        pixels += (juce::int64) entry.second.image.getWidth() * entry.second.image.getHeight();
    if (pixels > 4 * (juce::int64) width * juce::jmax (1, getHeight()))
        for (auto it = rowLayers.begin(); it != rowLayers.end();)
            it = it->second.lastUsed != rowLayerPaints ? rowLayers.erase (it) : std::next (it);
}

void ArrangementView::paintGrid (juce::Graphics& g, juce::Rectangle<int> clip, juce::Range<int> rows)
{
    const auto& theme = getTheme();
    // The bars and beats of the meter map, as the ruler walks them.
    const auto& tempo = project.getTempoMap();
    const auto last = beatAtX (clip.getRight() + 1);

    auto line = tempo.beatLineAtOrAfter (juce::jmax (0.0, beatAtX (clip.getX() - 1) - 1.0));
    for (int drawn = 0; line.beat <= last && drawn < 100000; ++drawn)
    {
        if (line.startsBar() || pixelsPerBeat >= 10.0)
        {
            g.setColour (line.startsBar() ? theme.gridLineBar.withAlpha (0.3f) : theme.gridLine.withAlpha (0.15f));
            g.fillRect (xAtBeat (line.beat), rows.getStart(), 1, rows.getLength());
        }
        const auto next = tempo.beatLineAtOrAfter (line.beat + 1.0e-6);
        if (! (next.beat > line.beat))
            break; // the timeline's end
        line = next;
    }
}

void ArrangementView::paintTrackRow (juce::Graphics& g, int, model::Track& track, int y, juce::Rectangle<int> clip)
{
    const auto& theme = getTheme();
    const auto h = scaledRowHeight (track.getHeight());
    const auto lanes = visibleLaneCount (track);
    const auto total = h + scaledLaneHeight() * lanes;
    if (y + total + rowOverhang < clip.getY() || y - rowOverhang > clip.getBottom())
        return;

    if (selectedTrackIds != nullptr && selectedTrackIds->count (track.getId()) > 0)
    {
        g.setColour (theme.accent.withAlpha (0.08f));
        g.fillRect (0, y, viewportWidth, h);
    }

    g.setColour (theme.border);
    g.fillRect (0, y + h - 1, viewportWidth, 1);

    auto ly = y + h;
    for (int lane = 0; lane < lanes; ++lane)
    {
        g.setColour (theme.insetBackground.withAlpha (0.7f));
        g.fillRect (0, ly, viewportWidth, scaledLaneHeight());
        g.setColour (theme.border);
        g.fillRect (0, ly + 59, viewportWidth, 1);
        ly += scaledLaneHeight();
    }

    if (track.isFolderTrack() && track.isFolderCollapsed() && track.hasChildren())
        paintFolderClipSummary (g, track, y, h, clip);

    // The beats the clips drawn so far cover (start -> end, merged): a clip over any of
    // them hides what lies beneath it, so that its own name reads on its own colour.
    std::map<double, double> covered;
    for (const auto* c : clipsInDrawingOrder (track))
    {
        const auto& r = c->getRange();
        auto next = covered.lower_bound (r.endBeat);
        const auto over = next != covered.begin() && std::prev (next)->second > r.startBeat;
        paintClip (g, track, *c, y, h, clip, over);

        auto start = r.startBeat, end = r.endBeat;
        auto it = covered.upper_bound (start);
        if (it != covered.begin() && std::prev (it)->second >= start)
            --it;
        while (it != covered.end() && it->first <= end)
        {
            start = juce::jmin (start, it->first);
            end = juce::jmax (end, it->second);
            it = covered.erase (it);
        }
        covered.emplace (start, end);
    }

    if (track.isAudioTrack())
        paintCrossfadeMarks (g, track, y, h, clip);

    paintLiveRecordingPreviews (g, track, y, h);
}

namespace
{
/** Folds the values a painting depends on into one number. */
struct LookHash
{
    juce::uint64 h = 0xcbf29ce484222325ull;

    void add (juce::uint64 v) noexcept { h = (h ^ v) * 0x100000001b3ull + (h >> 29); }
    void add (double v) noexcept { add (detail::PaintStampCache::bitsOf (v)); }
    void add (float v) noexcept { add ((double) v); }
    void add (int v) noexcept { add ((juce::uint64) (juce::int64) v); }
    void add (bool v) noexcept { add ((juce::uint64) (v ? 0x5bd1e995u : 0x27d4eb2du)); }
    void add (juce::Colour c) noexcept { add ((juce::uint64) c.getARGB() | 0x100000000ull); }
    void add (const juce::String& s) noexcept { add ((juce::uint64) s.hashCode64()); }
    void add (const juce::Uuid& id) noexcept
    {
        juce::uint64 words[2];
        std::memcpy (words, id.getRawData(), sizeof (words));
        add (words[0]);
        add (words[1]);
    }
    void add (const juce::Font& f)
    {
        add (f.getTypefaceName());
        add (f.getTypefaceStyle());
        add (f.getHeight());
        add (f.getHorizontalScale());
        add (f.getStyleFlags());
    }
};

/** The bar lines a tempo map draws: where its events are and the meter of each. */
juce::uint64 meterDigestOf (const model::TempoMap& tempo)
{
    LookHash s;
    for (const auto& event : tempo.getTempoEvents())
    {
        s.add (event.positionInBeats);
        s.add (event.numerator);
        s.add (event.denominator);
    }
    return s.h;
}

/** The tempo a tempo map plays at: where its events are and the tempo of each. */
juce::uint64 tempoDigestOf (const model::TempoMap& tempo)
{
    LookHash s;
    for (const auto& event : tempo.getTempoEvents())
    {
        s.add (event.positionInBeats);
        s.add (event.bpm);
    }
    return s.h;
}
} // namespace

juce::uint64 ArrangementView::viewLookSignature() const
{
    const auto& theme = getTheme();
    LookHash s;
    for (const auto c : { theme.windowBackground, theme.insetBackground, theme.border, theme.accent, theme.gridLine,
                          theme.gridLineBar, theme.selectionMarquee, theme.textPrimary, theme.success, theme.warning,
                          theme.error })
        s.add (c);
    s.add (theme.radiusMd);
    s.add (theme.uiScale);
    s.add (theme.typography.tiny);
    s.add (badgeFont);
    s.add (tempoBadgeFont);
    s.add (boldBadgeFont);
    s.add (pixelsPerBeat);
    s.add (horizontalOffsetBeats);
    s.add (viewportWidth);
    s.add (viewportHeight);
    s.add (getWidth());
    s.add (beatsPerBarOf (project));
    // The bar lines; the tempo reaches only audio clips, in their rows' own signatures.
    s.add (meterDigestOf (project.getTempoMap()));
    return s.h;
}

juce::uint64 ArrangementView::rowContentSignature (const model::Track& track, bool overhangOnly)
{
    // Everything paintTrackRow and the painters it calls read for this row, apart from
    // the look of the view (viewLookSignature) and the live recording previews (rows
    // showing one are never kept). Whatever they come to read must be added here, and a
    // track's own setting read also to repaintRowsShowingSettingsOf.
    LookHash s;
    // Clips wholly outside the view are culled by the painters; a clip moving in or out
    // of sight changes the set hashed here.
    const auto firstBeat = beatAtX (-64), lastBeat = beatAtX (getWidth() + 64);
    const auto inSight = [&] (const model::TimeRange& r)
    { return juce::jmax (r.startBeat, r.endBeat) >= firstBeat && juce::jmin (r.startBeat, r.endBeat) <= lastBeat; };
    s.add (overhangOnly);
    s.add (track.getId());
    s.add (scaledRowHeight (track.getHeight()));
    s.add (visibleLaneCount (track));
    s.add (selectedTrackIds != nullptr && selectedTrackIds->count (track.getId()) > 0);
    s.add (track.isAudioTrack());
    const auto summary = track.isFolderTrack() && track.isFolderCollapsed() && track.hasChildren();
    s.add (summary);
    if (summary)
    {
        s.add (track.getColor());
        for (const auto* child : getCachedDescendants (track))
        {
            s.add (child != nullptr);
            if (child == nullptr)
                continue;
            s.add (child->getColor());
            s.add ((int) child->getClips().size());
            for (const auto& c : child->getClips())
                if (c != nullptr && inSight (c->getRange()))
                {
                    s.add (c->getRange().startBeat);
                    s.add (c->getRange().endBeat);
                }
        }
    }

    for (const auto& c : track.getClips())
    {
        if (c == nullptr || ! inSight (c->getRange()))
            continue;
        const auto& clip = *c;
        const auto id = clip.getId();
        const auto selected = ! selectedClipIds.empty() && selectedClipIds.count (id.toString()) > 0;
        // Beside another row, only what reaches past this row's band matters: the glow
        // of a selected clip and a gain label above the body.
        if (overhangOnly && ! selected
            && ! (clip.getAudioData() != nullptr
                  && gainDbToNormY (clip.getAudioData()->gainDb, 2.0f, (float) (scaledRowHeight (track.getHeight()) - 5)) - 14.0f < 2.0f))
            continue;
        s.add (id);
        s.add (clip.getName());
        s.add (clip.getRange().startBeat);
        s.add (clip.getRange().endBeat);
        s.add (clip.isMuted());
        s.add (clip.getColor());
        s.add ((int) clip.getClipType());
        s.add (selected);
        s.add (fadeDragClip != nullptr && fadeDragClipId == id);
        s.add (gainDragClip != nullptr && gainDragClipId == id);
        s.add (! stretchHoverClipId.isNull() && stretchHoverClipId == id);

        if (const auto* audio = clip.getAudioData())
        {
            // Its waveform is measured in seconds: the part that plays and where it ends follow
            // the tempo from the clip's start to its end.
            const auto& tempo = project.getTempoMap();
            s.add (tempo.beatsToSeconds (clip.getRange().startBeat));
            s.add (tempo.beatsToSeconds (clip.getRange().endBeat));
            for (const auto& event : tempo.getTempoEvents())
                if (event.positionInBeats > clip.getRange().startBeat && event.positionInBeats < clip.getRange().endBeat)
                {
                    s.add (event.positionInBeats);
                    s.add (event.bpm);
                }
            s.add (audio->sourceFilePath);
            s.add (audio->sourceOffset);
            s.add (audio->gainDb);
            s.add (audio->transposeSemitones);
            s.add (audio->fadeInLength);
            s.add (audio->fadeOutLength);
            s.add ((int) audio->fadeInType);
            s.add ((int) audio->fadeOutType);
            s.add (audio->timeStretchRatio);
            s.add (audio->reversed);
            s.add (audio->sourceFileMissing);
            s.add (audio->detectedBpm);
            s.add (audio->beatDetectionDisabled);
            // The crossfade marks are drawn where a link plays.
            s.add (audio->crossfadeLinkedClipId);
            s.add (audio->crossfadeLength);

            // Entries are made whole in one step and never changed afterwards, so the
            // generation of the set stands for the waveform and transients of every clip.
            s.add (clipThumbnailsGeneration);
        }

        if (const auto* midi = clip.getMidiData())
        {
            s.add ((int) midi->notes.size());
            for (const auto& note : midi->notes)
            {
                s.add (note.noteNumber);
                s.add (note.startBeat);
                s.add (note.lengthBeats);
            }
        }
    }
    return s.h;
}

juce::uint64 ArrangementView::summaryColoursOf (const model::Track& folder)
{
    LookHash s;
    s.add (folder.getColor());
    for (const auto* child : getCachedDescendants (folder))
        s.add (child != nullptr ? child->getColor() : juce::Colour());
    return s.h;
}

void ArrangementView::noteSummaryColours()
{
    summaryColoursDrawn.clear();
    for (const auto& t : project.getTracks())
        if (t != nullptr && t->isFolderTrack() && t->isFolderCollapsed() && t->hasChildren())
            summaryColoursDrawn[t->getId()] = summaryColoursOf (*t);
}

void ArrangementView::repaintRowsShowingSettingsOf (const std::vector<juce::Uuid>& trackIds)
{
    // Of tracks' own settings the rows draw colours alone, in a collapsed folder's summary (its
    // own and its descendants'), and an audio track's arm, which shows its take while the
    // transport records; rowContentSignature lists all a row draws. A summary is repainted
    // only when its colours differ from those it was drawn in: a mute inside the folder
    // leaves it as it was.
    const auto named = [&trackIds] (const model::Track* t)
    { return t != nullptr && std::find (trackIds.begin(), trackIds.end(), t->getId()) != trackIds.end(); };
    auto* transport = audioEngine.getTransportController();
    const auto recording = transport != nullptr && transport->isRecording();
    const juce::Rectangle<int> rowsArea (0, headerHeight(), viewportWidth, viewportHeight);

    const auto& tracks = project.getTracks();
    const auto bands = computeBandHeights();
    auto top = headerHeight() - verticalOffset;
    for (size_t i = 0; i < tracks.size() && i < bands.size(); ++i)
    {
        const auto* track = tracks[i].get();
        const auto band = bands[i];
        if (track != nullptr && band > 0)
        {
            auto shows = recording && track->isAudioTrack() && named (track);
            if (track->isFolderTrack() && track->isFolderCollapsed() && track->hasChildren())
            {
                auto touched = named (track);
                for (const auto* child : getCachedDescendants (*track))
                    touched = touched || named (child);
                if (touched)
                {
                    const auto colours = summaryColoursOf (*track);
                    auto drawn = summaryColoursDrawn.find (track->getId());
                    if (drawn == summaryColoursDrawn.end() || drawn->second != colours)
                    {
                        summaryColoursDrawn[track->getId()] = colours;
                        shows = true;
                    }
                }
            }
            if (shows)
                repaint (rowsArea.getIntersection ({ 0, top - rowOverhang, viewportWidth, band + 2 * rowOverhang }));
        }
        top += band;
    }
}

void ArrangementView::noteTimelineShown()
{
    meterShown = meterDigestOf (project.getTempoMap());
    tempoShown = tempoDigestOf (project.getTempoMap());
    const auto& loop = project.getTransportState();
    loopShown = { loop.getLoopStartBeat(), loop.getLoopEndBeat(), loop.isLooping() };
    punchShown = { loop.getPunchInBeat(), loop.getPunchOutBeat(), loop.isPunchEnabled() };
}

void ArrangementView::repaintTimelineChanges()
{
    const auto meter = meterDigestOf (project.getTempoMap());
    const auto tempo = tempoDigestOf (project.getTempoMap());
    if (meter != meterShown)
    {
        // A meter change moves the bar lines of the ruler and of the grid under every row.
        ruler.setMeter (project.getTempoMap().getCurrentSnapshot());
        noteTimelineShown();
        repaint();
        return;
    }
    ruler.setMeter (project.getTempoMap().getCurrentSnapshot()); // the ruler repaints only for other bars

    if (tempo != tempoShown)
    {
        tempoShown = tempo;
        // Clips are placed in beats, so none moves; an audio clip's waveform is measured in
        // seconds and is drawn anew. MIDI clips, the grid and the folders' summaries stay.
        const juce::Rectangle<int> rowsArea (0, headerHeight(), viewportWidth, viewportHeight);
        const auto& tracks = project.getTracks();
        const auto bands = computeBandHeights();
        auto top = headerHeight() - verticalOffset;
        for (size_t i = 0; i < tracks.size() && i < bands.size(); ++i)
        {
            const auto* track = tracks[i].get();
            const auto band = bands[i];
            if (track != nullptr && band > 0 && top + band >= rowsArea.getY() && top <= rowsArea.getBottom())
            {
                const auto h = scaledRowHeight (track->getHeight());
                for (const auto& c : track->getClips())
                {
                    if (c == nullptr || c->getAudioData() == nullptr)
                        continue;
                    const auto x = xAtBeat (c->getRange().startBeat);
                    const auto w = (int) (c->getRange().getLengthBeats() * pixelsPerBeat);
                    const auto area = rowsArea.getIntersection ({ x - 1, top, w + 2, h });
                    if (! area.isEmpty())
                        repaint (area);
                }
            }
            top += band;
        }
    }

    repaintLoopIfMoved();
}

namespace
{
/** What of a range drawn between two ends changed from how it was to how it is: between where
    each end was and where it is, or over the whole range a switch turned on or off, or both
    ranges when it moved clear of where it was. Each span is handed to repaintColumns as the
    x of its two sides (the ends' own lines are drawn there). */
template <typename RepaintColumns>
void spansChanged (int oldStart, int oldEnd, bool wasOn, int newStart, int newEnd, bool isOn, RepaintColumns&& repaintColumns)
{
    if (! wasOn && ! isOn)
        return;
    if (wasOn != isOn)
    {
        repaintColumns (wasOn ? oldStart : newStart, wasOn ? oldEnd : newEnd);
        return;
    }
    if (newStart >= oldEnd || newEnd <= oldStart)
    {
        repaintColumns (oldStart, oldEnd);
        repaintColumns (newStart, newEnd);
        return;
    }
    repaintColumns (oldStart, newStart);
    repaintColumns (oldEnd, newEnd);
}
} // namespace

void ArrangementView::repaintLoopIfMoved()
{
    const auto& loop = project.getTransportState();
    const auto hh = headerHeight();
    const auto bottom = hh + viewportHeight;
    // Repaints from the top between two x, with room for the ends' marks: an end that stayed
    // where it was repaints nothing.
    const auto column = [this, bottom] (int top, int fromX, int toX)
    {
        if (fromX == toX)
            return;
        const auto left = juce::jmin (fromX, toX) - 8, right = juce::jmax (fromX, toX) + 8;
        const auto area = juce::Rectangle<int> (left, top, right - left, bottom - top).getIntersection ({ 0, 0, viewportWidth, bottom });
        if (! area.isEmpty())
            repaint (area);
    };

    // The loop's ends are marked by a line through the rows and a triangle from the top; its
    // shading lies between the ends while it is on, and its marks show whether it is on or not.
    const LoopShown now { loop.getLoopStartBeat(), loop.getLoopEndBeat(), loop.isLooping() };
    if (const auto was = loopShown; now.startBeat != was.startBeat || now.endBeat != was.endBeat || now.looping != was.looping)
    {
        loopShown = now;
        const auto oldStart = xAtBeat (was.startBeat), oldEnd = xAtBeat (was.endBeat);
        const auto newStart = xAtBeat (now.startBeat), newEnd = xAtBeat (now.endBeat);
        if (was.looping != now.looping)
            column (0, juce::jmin (oldStart, newStart), juce::jmax (oldEnd, newEnd));
        else
            spansChanged (oldStart, oldEnd, true, newStart, newEnd, true, [&] (int a, int b) { column (0, a, b); });
    }

    // The punch range is shaded over the rows, a line at each end, only while Punch is on.
    const LoopShown punch { loop.getPunchInBeat(), loop.getPunchOutBeat(), loop.isPunchEnabled() };
    if (const auto was = punchShown; punch.startBeat != was.startBeat || punch.endBeat != was.endBeat || punch.looping != was.looping)
    {
        punchShown = punch;
        spansChanged (xAtBeat (was.startBeat), xAtBeat (was.endBeat), was.looping, xAtBeat (punch.startBeat),
                      xAtBeat (punch.endBeat), punch.looping, [&] (int a, int b) { column (hh, a, b); });
    }
}

bool ArrangementView::rowHasLivePreview (const model::Track& track)
{
    double s = 0.0, e = 0.0;
    if (liveRecordingPreviews.midi && liveRecordingPreviews.midi (track.getId(), s, e, liveNotes))
        return true;
    return track.isAudioTrack() && track.isArmed() && liveRecordingPreviews.transportRecording
           && liveRecordingPreviews.transportRecording() && liveRecordingPreviews.audio
           && liveRecordingPreviews.audio (track.getId(), s, e, livePeaks);
}

void ArrangementView::installLiveRecordingPreviews()
{
    auto& recordings = audioEngine.getRecordingManager();
    liveRecordingPreviews.midi = [&recordings] (const juce::Uuid& id, double& start, double& end,
                                                std::vector<RecordingManager::LiveNotePreview>& notes)
    { return recordings.isRecording() && recordings.getLiveMidiPreview (id, start, end, notes); };
    liveRecordingPreviews.audio = [&recordings] (const juce::Uuid& id, double& start, double& end, std::vector<float>& peaks)
    { return recordings.isRecording() && recordings.getLiveAudioPreview (id, start, end, peaks); };
    liveRecordingPreviews.transportRecording = [this]
    {
        const auto* transport = audioEngine.getTransportController();
        return transport != nullptr && transport->isRecording();
    };
}

void ArrangementView::paintLiveRecordingPreviews (juce::Graphics& g, const model::Track& track, int y, int h)
{
    const auto& theme = getTheme();
    const auto radius = (float) theme.radiusMd;

    // The box of a preview from s to e; false when it lies outside the clip area.
    const auto box = [&] (double s, double e, int& x, int& w)
    {
        x = xAtBeat (s);
        w = juce::jmax (4, (int) ((e - s) * pixelsPerBeat));
        if (x + w <= 0 || x >= viewportWidth)
            return false;
        g.setColour (theme.error.withAlpha (0.12f));
        g.fillRoundedRectangle ((float) x, (float) (y + 2), (float) w, (float) (h - 5), radius);
        g.setColour (theme.error.withAlpha (0.6f));
        g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 2.5f, (float) (w - 1), (float) (h - 6), radius, 1.5f);
        return true;
    };
    const auto label = [&] (int x, int w)
    {
        g.setColour (theme.error.withAlpha (0.9f));
        g.setFont (theme.typography.tiny);
        g.drawText ("REC", x + 4, y + 4, juce::jmax (0, w - 8), juce::jmax (0, h - 9), juce::Justification::topLeft, true);
    };

    double s = 0.0, e = 0.0;
    int x = 0, w = 0;
    if (liveRecordingPreviews.midi && liveRecordingPreviews.midi (track.getId(), s, e, liveNotes) && box (s, e, x, w))
    {
        if (project.recordQuantizeEnabled)
            for (auto& note : liveNotes)
                note.start = model::MidiClipData::snapBeatToQuantizeGrid (note.start, project.recordQuantizeGridBeats, 1.0, 0.0);

        if (! liveNotes.empty() && e - s > 0.001 && h > 19)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (x, y + 2, w, h - 5);
            const auto [lowest, highest] = miniaturePitchRange (liveNotes);
            const auto rowH = (float) (h - 19) / (float) (highest - lowest + 1);
            const auto noteH = juce::jmax (1.0f, rowH - 1.0f);
            g.setColour (theme.error.withAlpha (0.75f));
            for (const auto& note : liveNotes)
            {
                const auto length = note.length > 0.0 ? note.length : (e - s) - note.start;
                const auto x1 = (float) ((s + note.start - horizontalOffsetBeats) * pixelsPerBeat);
                const auto x2 = (float) ((s + note.start + length - horizontalOffsetBeats) * pixelsPerBeat);
                g.fillRect (juce::Rectangle<float> (x1, (float) y + 14.0f + (float) (highest - note.noteNumber) * rowH,
                                                    juce::jmax (2.0f, x2 - x1), noteH));
            }
        }
        label (x, w);
    }

    const auto recording = liveRecordingPreviews.transportRecording && liveRecordingPreviews.transportRecording();
    if (recording && track.isAudioTrack() && track.isArmed() && liveRecordingPreviews.audio
        && liveRecordingPreviews.audio (track.getId(), s, e, livePeaks) && box (s, e, x, w))
    {
        if (! livePeaks.empty())
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (x, y + 2, w, h - 5);
            const auto areaW = (float) juce::jmax (0, w - 8);
            const auto areaH = (float) juce::jmax (0, (h - 5) - 28);
            const auto left = (float) (x + 4);
            const auto centre = (float) (y + 2 + 14) + areaH / 2.0f;
            const auto amplitude = 0.45f * areaH;
            const auto n = livePeaks.size();
            juce::Path upper, lower;
            for (size_t k = 0; k < n; ++k)
            {
                const auto px = left + (n >= 2 ? (float) k / (float) (n - 1) : 0.0f) * areaW;
                const auto v = juce::jlimit (0.0f, 1.0f, livePeaks[k]);
                if (k == 0)
                {
                    upper.startNewSubPath (px, centre - v * amplitude);
                    lower.startNewSubPath (px, centre + v * amplitude);
                }
                else
                {
                    upper.lineTo (px, centre - v * amplitude);
                    lower.lineTo (px, centre + v * amplitude);
                }
            }
            if (n == 1) // a lone peak still shows, one pixel wide at the left edge
            {
                upper.lineTo (left + 1.0f, centre - juce::jlimit (0.0f, 1.0f, livePeaks[0]) * amplitude);
                lower.lineTo (left + 1.0f, centre + juce::jlimit (0.0f, 1.0f, livePeaks[0]) * amplitude);
            }
            g.setColour (theme.error.withAlpha (0.78f));
            g.strokePath (upper, juce::PathStrokeType (1.2f));
            g.strokePath (lower, juce::PathStrokeType (1.2f));
        }
        label (x, w);
    }
}

const std::vector<model::Track*>& ArrangementView::getCachedDescendants (const model::Track& folder)
{
    if (descendantsCacheDirty)
    {
        descendantsCache.clear();
        descendantsCacheDirty = false;
    }
    auto& entry = descendantsCache[folder.getId()];
    if (entry.empty())
        entry = project.getAllDescendantTracks (folder.getId());
    return entry;
}

void ArrangementView::paintFolderClipSummary (juce::Graphics& g, const model::Track& folder, int y, int h,
                                              juce::Rectangle<int> clip)
{
    const auto& descendants = getCachedDescendants (folder);
    if (descendants.empty())
        return;

    const auto shown = juce::jmin ((int) descendants.size(), 8);
    const auto overflow = descendants.size() > 8;
    const auto lanes = shown + (overflow ? 1 : 0);
    const auto laneHeight = juce::jlimit (2.0f, 8.0f, (float) (h - 5) / (float) lanes);
    const auto barHeight = juce::jmax (1.0f, laneHeight - 1.0f);

    const auto drawClips = [&] (const model::Track& track, float top, juce::Colour colour, bool outline)
    {
        for (const auto& c : track.getClips())
        {
            if (c == nullptr)
                continue;
            const auto x1 = xAtBeatF (c->getRange().startBeat);
            const auto x2 = xAtBeatF (c->getRange().endBeat);
            if (x2 < (float) clip.getX() || x1 > (float) clip.getRight())
                continue;
            const juce::Rectangle<float> box (x1, top, juce::jmax (1.0f, x2 - x1), barHeight);
            g.setColour (colour.withAlpha (outline ? 0.55f : 0.35f));
            g.fillRoundedRectangle (box, 2.0f);
            if (outline)
            {
                g.setColour (colour.withAlpha (0.85f));
                g.drawRoundedRectangle (box, 2.0f, 0.5f);
            }
        }
    };

    for (int k = 0; k < shown; ++k)
        if (descendants[(size_t) k] != nullptr)
            drawClips (*descendants[(size_t) k], (float) y + 2.0f + (float) k * laneHeight,
                       descendants[(size_t) k]->getColor(), true);

    if (overflow)
        for (size_t k = 8; k < descendants.size(); ++k)
            if (descendants[k] != nullptr)
                drawClips (*descendants[k], (float) y + 2.0f + (float) shown * laneHeight, folder.getColor(), false);
}

void ArrangementView::paintCrossfadeMarks (juce::Graphics& g, const model::Track& track, int y, int h,
                                           juce::Rectangle<int> clip)
{
    // Only where a crossfade plays: two clips that overlap unlinked both sound at full level,
    // and a muted take sounds nowhere, so a stack of takes shows no mark.
    const auto& theme = getTheme();
    for (const auto& region : model::CrossfadeManager::findPlayingCrossfades (track))
    {
        const auto x1 = xAtBeat (region.overlapStart);
        const auto x2 = xAtBeat (region.overlapEnd);
        if (x2 - x1 <= 0 || x2 < clip.getX() || x1 > clip.getRight())
            continue;

        g.setColour (theme.accent.withAlpha (0.18f));
        g.fillRect (x1, y + 2, x2 - x1, h - 5);
        g.setColour (theme.accent.withAlpha (0.55f));
        g.drawLine ((float) x1, (float) (y + 2), (float) x2, (float) (y + h - 3), 1.5f);
        g.drawLine ((float) x1, (float) (y + h - 3), (float) x2, (float) (y + 2), 1.5f);
    }
}

void ArrangementView::paintLoopAndMarkers (juce::Graphics& g, juce::Rectangle<int> clip, int hh)
{
    const auto& theme = getTheme();
    const auto& loop = project.getTransportState();
    const auto x1 = xAtBeat (loop.getLoopStartBeat());
    const auto x2 = xAtBeat (loop.getLoopEndBeat());

    if (loop.isLooping() && x2 - x1 > 0)
    {
        const juce::Rectangle<int> region (x1, hh, x2 - x1, viewportHeight);
        if (region.intersects (clip))
        {
            g.setColour (theme.accent.withAlpha (0.08f));
            g.fillRect (region);
        }
    }

    // With Punch on, only the punch range records: it is shown where the takes will lie, with
    // a line at each end.
    if (loop.isPunchEnabled())
    {
        const auto p1 = xAtBeat (loop.getPunchInBeat()), p2 = xAtBeat (loop.getPunchOutBeat());
        const juce::Rectangle<int> range (p1, hh, juce::jmax (0, p2 - p1), viewportHeight);
        if (range.getRight() + 1 >= clip.getX() && range.getX() - 1 <= clip.getRight())
        {
            g.setColour (theme.error.withAlpha (0.07f));
            g.fillRect (range);
            g.setColour (theme.error.withAlpha (0.8f));
            g.fillRect (p1, hh, 1, viewportHeight);
            g.fillRect (p2, hh, 1, viewportHeight);
        }
    }

    const auto marker = [&] (int x, juce::Colour colour)
    {
        if (x < -12 || x > viewportWidth + 12 || x + 12 < clip.getX() || x - 12 > clip.getRight())
            return;
        g.setColour (colour);
        juce::Path triangle;
        triangle.addTriangle ((float) x - 6.0f, 0.0f, (float) x + 6.0f, 0.0f, (float) x, 30.0f);
        g.fillPath (triangle);
        g.fillRect (x - 1, hh - 2, 2, viewportHeight + 2);
    };

    marker (x1, theme.accent);
    marker (x2, theme.accent);
    if (songEndBeat > 0.0)
        marker (xAtBeat (songEndBeat), juce::Colour (0xffffa500));
}

juce::String ArrangementView::formatLengthReadout (double lengthBeats, int beatsPerBar)
{
    const auto perBar = (double) juce::jmax (1, beatsPerBar);
    const auto bars = std::floor (lengthBeats / perBar);
    const auto rest = lengthBeats - bars * perBar;
    const juce::String barText ((int) bars);
    if (std::abs (rest) < 0.01)
        return barText + ((int) bars == 1 ? " bar" : " bars");
    return barText + "." + juce::String (rest, 1) + " bars";
}

void ArrangementView::paintResizeReadout (juce::Graphics& g, int hh)
{
    if (resizeClip == nullptr)
        return;
    const auto* clip = findClipById (resizeClipId).second;
    if (clip == nullptr)
        return;

    const auto& theme = getTheme();
    const auto s = theme.uiScale;
    // Bars of the meter in force where the clip starts.
    const auto text = formatLengthReadout (clip->getRange().getLengthBeats(),
                                           project.getTempoMap().barAt (clip->getRange().startBeat).beatsPerBar);
    const auto& font = theme.typography.small;
    const auto boxWidth = (int) std::ceil (font.getStringWidthFloat (text)) + juce::roundToInt (12.0f * s);
    const auto boxHeight = juce::roundToInt (22.0f * s);
    const auto top = juce::jmax (hh + 2, resizeMousePosition.y - (juce::roundToInt (6.0f * s) + boxHeight));
    const auto centred = resizeMousePosition.x - boxWidth / 2;
    const auto left = centred < 2 ? 2 : juce::jmin (centred, getWidth() - boxWidth - 2);

    g.setColour (theme.accent.withAlpha (0.92f));
    g.fillRoundedRectangle ((float) left, (float) top, (float) boxWidth, (float) boxHeight, 4.0f * s);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, left, top, boxWidth, boxHeight, juce::Justification::centred, true);
}

void ArrangementView::paintCutLine (juce::Graphics& g)
{
    if (toolMode != ToolMode::Cut || cutPreviewX < 0 || cutPreviewClip == nullptr)
        return;

    const auto& theme = getTheme();
    const auto x = (float) cutPreviewX;
    const auto y1 = cutPreviewY;
    const auto y2 = y1 + cutPreviewHeight;

    g.setColour (theme.accent.withAlpha (0.8f));
    for (auto y = y1; y < y2; y += 7)
        g.drawLine (x, (float) y, x, (float) juce::jmin (y + 4, y2), 1.5f);

    Icons::drawIcon (g, Icons::scissors(), { x - 7.0f, (float) y1 - 16.0f, 14.0f, 14.0f },
                     theme.accent.withAlpha (0.9f), true, 1.0f);
}

void ArrangementView::paintMidiDropOverlay (juce::Graphics& g)
{
    if (! midiFileDragActive || midiDropPreviewRect.isEmpty())
        return;
    const auto colour = midiDropTargetValid ? juce::Colour (0xff32cd32) : juce::Colour (0xffff0000);
    g.setColour (colour.withAlpha (0.22f));
    g.fillRect (midiDropPreviewRect);
    g.setColour (colour);
    g.drawRect (midiDropPreviewRect, 2);
}

void ArrangementView::paintStemDropOverlay (juce::Graphics& g)
{
    if (dropPreviewRect.isEmpty())
        return;

    juce::String label;
    if (audioDragActive)
    {
        label = audioDragName;
    }
    else if (stemDragActive)
    {
        static const char* names[] { "vocals", "drums", "bass", "other", "guitar", "piano" };
        label = juce::String (juce::isPositiveAndBelow (stemDragType, 6) ? names[stemDragType] : "unknown").toUpperCase();
    }
    else
    {
        return;
    }

    g.setColour (dropPreviewColour.withAlpha (0.25f));
    g.fillRect (dropPreviewRect);
    g.setColour (dropPreviewColour.withAlpha (0.8f));
    g.drawRect (dropPreviewRect, 2);
    g.setColour (dropPreviewColour);
    g.setFont (getTheme().typography.small);
    const auto inner = dropPreviewRect.reduced (4);
    g.drawText (label, inner.getX(), inner.getY(), juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()),
                juce::Justification::topLeft, true);
}
} // namespace kavrodaw::ui
