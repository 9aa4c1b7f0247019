#include "ui/pianoroll/PianoRollView.h"

#include "model/Project.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
struct ScrollInsets
{
    int vertical = 0;
    int horizontal = 0;
};
} // namespace

static ScrollInsets scrollInsets (const juce::ScrollBar& v, const juce::ScrollBar& h, int thickness)
{
    return { v.isVisible() && ! v.getBounds().isEmpty() ? thickness : 0,
             h.isVisible() && ! h.getBounds().isEmpty() ? thickness : 0 };
}

//==============================================================================
juce::Rectangle<int> PianoRollView::getToolbarArea() const
{
    return { 0, 0, getWidth(), juce::jmin (getHeight(), toolbarHeight) };
}

juce::Rectangle<int> PianoRollView::getRulerArea() const
{
    const auto s = scrollInsets (verticalScrollBar_, horizontalScrollBar_, scrollBarThickness_);
    return { keyboardWidth, toolbarHeight, juce::jmax (1, getWidth() - s.vertical - keyboardWidth), rulerHeight };
}

juce::Rectangle<int> PianoRollView::getPianoArea() const
{
    const auto s = scrollInsets (verticalScrollBar_, horizontalScrollBar_, scrollBarThickness_);
    return { 0, gridTop, keyboardWidth,
             juce::jmax (1, getHeight() - totalCCLaneHeight() - s.horizontal - gridTop - velocityLaneHeight) };
}

juce::Rectangle<int> PianoRollView::getNoteGridArea() const
{
    const auto s = scrollInsets (verticalScrollBar_, horizontalScrollBar_, scrollBarThickness_);
    return { keyboardWidth, gridTop, juce::jmax (1, getWidth() - s.vertical - keyboardWidth),
             juce::jmax (1, getHeight() - totalCCLaneHeight() - s.horizontal - gridTop - velocityLaneHeight) };
}

juce::Rectangle<int> PianoRollView::getVelocityArea() const
{
    const auto s = scrollInsets (verticalScrollBar_, horizontalScrollBar_, scrollBarThickness_);
    return { keyboardWidth, getHeight() - totalCCLaneHeight() - s.horizontal - velocityLaneHeight,
             juce::jmax (1, getWidth() - s.vertical - keyboardWidth), velocityLaneHeight };
}

double PianoRollView::screenXToBeats (int x) const
{
    return (x - keyboardWidth) / pixelsPerBeat_ + scrollBeats_;
}

int PianoRollView::beatsToScreenX (double beats) const
{
    return (int) ((beats - scrollBeats_) * pixelsPerBeat_ + keyboardWidth);
}

int PianoRollView::noteNumberToScreenY (int note) const
{
    if (foldMode_ && ! foldedRows_.empty())
        return foldedNoteNumberToScreenY (note);
    return (127 - note - scrollRow_) * rowHeight_ + gridTop;
}

int PianoRollView::screenYToNoteNumber (int y) const
{
    if (foldMode_ && ! foldedRows_.empty())
        return screenYToFoldedNoteNumber (y);

    // Integer division truncating toward zero, as the row bands are laid out.
    return 127 - ((y + rowHeight_ / 2 - gridTop) / rowHeight_ + scrollRow_);
}

int PianoRollView::foldedNoteNumberToScreenY (int note) const
{
    const auto it = foldedRowOfNote_.find (note);
    if (it == foldedRowOfNote_.end())
        return -1;
    return gridTop + rowHeight_ / 2 + rowHeight_ * (it->second - scrollRow_);
}

int PianoRollView::screenYToFoldedNoteNumber (int y) const
{
    if (foldedRows_.empty())
        return 60;

    const auto row = (int) std::floor ((double) (y - gridTop) / rowHeight_) + scrollRow_;
    return foldedRows_[(size_t) juce::jlimit (0, (int) foldedRows_.size() - 1, row)];
}

double PianoRollView::snapToGrid (double beats) const
{
    if (! snapEnabled_ || snapBeats_ <= 0.0)
        return beats;
    return std::floor (beats / snapBeats_ + 0.5) * snapBeats_;
}

//==============================================================================
void PianoRollView::layoutPianoRollScrollbars()
{
    scrollBarThickness_ = juce::jmax (12, getLookAndFeel().getDefaultScrollbarWidth()) + 8;
    const auto t = scrollBarThickness_;
    const auto w = getWidth(), h = getHeight();
    const bool show = w > 160 && h > 160;

    horizontalScrollBar_.setVisible (show);
    verticalScrollBar_.setVisible (show);

    if (show)
    {
        verticalScrollBar_.setBounds (w - t, toolbarHeight, t, h - t - toolbarHeight);
        horizontalScrollBar_.setBounds (keyboardWidth, h - t, w - t - keyboardWidth, t);
    }
    else
    {
        verticalScrollBar_.setBounds ({});
        horizontalScrollBar_.setBounds ({});
    }

    const auto vs = show ? t : 0;
    const auto hs = show ? t : 0;

    updatingScrollBars_ = true;

    const auto total = juce::jmax (8.0, 2.0 * getPatternLength());
    const auto visibleBeats = juce::jmax (1, w - vs - keyboardWidth) / pixelsPerBeat_;
    scrollBeats_ = juce::jlimit (0.0, juce::jmax (0.0, total - visibleBeats), scrollBeats_);
    horizontalScrollBar_.setRangeLimits (0.0, total, juce::dontSendNotification);
    horizontalScrollBar_.setCurrentRange (scrollBeats_, visibleBeats, juce::dontSendNotification);
    horizontalScrollBar_.setSingleStepSize (juce::jmax (0.25, 0.05 * visibleBeats));

    const auto rows = (foldMode_ && ! foldedRows_.empty()) ? (double) foldedRows_.size() : 128.0;
    const auto gridHeight = juce::jmax (1, h - totalCCLaneHeight() - hs - gridTop - velocityLaneHeight);
    const auto visibleRows = juce::jmax (1.0, (double) gridHeight / rowHeight_);
    scrollRow_ = juce::jlimit (0, (int) std::round (juce::jmax (0.0, rows - visibleRows)), scrollRow_);
    verticalScrollBar_.setRangeLimits (0.0, rows, juce::dontSendNotification);
    verticalScrollBar_.setCurrentRange (scrollRow_, visibleRows, juce::dontSendNotification);
    verticalScrollBar_.setSingleStepSize (1.0);

    updatingScrollBars_ = false;
    horizontalScrollBar_.toFront (false);
    verticalScrollBar_.toFront (false);
}

void PianoRollView::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (updatingScrollBars_)
        return;

    if (bar == &horizontalScrollBar_)
    {
        scrollBeats_ = newRangeStart;
        velocityStalksDirty_ = true;
    }
    else if (bar == &verticalScrollBar_)
    {
        auto m = (foldMode_ && ! foldedRows_.empty()) ? (int) foldedRows_.size() - 1 : 127;
        m = juce::jmax (0, m);
        scrollRow_ = juce::jlimit (0, m, (int) std::round (newRangeStart));
    }

    updatingScrollBars_ = true;
    layoutPianoRollScrollbars();
    repaint();
}

void PianoRollView::resized()
{
    velocityStalksDirty_ = true;

    if (initialAutoZoomPending_ && getWidth() > 0 && getHeight() > 0)
    {
        // The zoom reads the grid's size, which depends on the scroll bars being placed.
        initialAutoZoomPending_ = false;
        layoutPianoRollScrollbars();
        autoZoomToFitClip();
    }

    const auto w = getWidth();
    const auto y = 4;
    const auto h = juce::jmin (getHeight(), toolbarHeight) - 8;

    selectToolButton_.setBounds (4, y, 60, h);
    drawToolButton_.setBounds (68, y, 60, h);
    eraseToolButton_.setBounds (132, y, 60, h);
    velocityToolButton_.setBounds (196, y, 60, h);
    snapButton_.setBounds (260, y, 80, h);
    noteLengthCombo_.setBounds (344, y, 60, h);
    quantizeButton_.setBounds (408, y, 30, h);
    scaleConstrainButton_.setBounds (442, y, 74, h);
    chordModeButton_.setBounds (520, y, 52, h);
    chordTypeCombo_.setBounds (576, y, 74, h);
    voicingCombo_.setBounds (654, y, 68, h);
    chordTypeCombo_.setVisible (chordMode_);
    voicingCombo_.setVisible (chordMode_);

    const auto e = chordMode_ ? 726 : 576;
    foldButton_.setBounds (e, y, 44, h);
    addCCLaneButton_.setBounds (e + 48, y, 40, h);
    removeCCLaneButton_.setBounds (e + 92, y, 20, h);
    removeCCLaneButton_.setVisible (! ccLanes_.empty());

    const auto g = ccLanes_.empty() ? e + 92 : e + 116;
    ghostButton_.setBounds (g, y, 48, h);
    followButton_.setBounds (g + 52, y, 52, h);
    stepInputButton_.setBounds (g + 108, y, 44, h);
    stepVelocityModeButton_.setBounds (g + 156, y, 58, h);
    liveRecordButton_.setBounds (g + 218, y, 44, h);
    overdubButton_.setBounds (g + 266, y, 44, h);
    zoomSlider_.setBounds (g + 314, y, juce::jmax (60, w - g - 422), h);
    hotkeyHelpButton_.setBounds (w - 104, y, 26, h);
    fullscreenButton_.setBounds (w - 74, y, 36, h);
    closeButton_.setBounds (w - 34, y, 30, h);

    layoutPianoRollScrollbars();
    placePlayhead();
}

//==============================================================================
static void findPitchRange (const model::MidiClipData* data, int& lowest, int& highest, bool& any)
{
    if (data == nullptr)
        return;
    for (const auto& n : data->notes)
    {
        lowest = any ? juce::jmin (lowest, n.noteNumber) : n.noteNumber;
        highest = any ? juce::jmax (highest, n.noteNumber) : n.noteNumber;
        any = true;
    }
}

PianoRollView::ShownExtent PianoRollView::measureShownClips()
{
    refreshClipPointer();
    const auto s = scrollInsets (verticalScrollBar_, horizontalScrollBar_, scrollBarThickness_);

    ShownExtent e;
    e.gridWidth = juce::jmax (1, getWidth() - s.vertical - keyboardWidth);
    e.gridHeight = juce::jmax (1, getHeight() - s.horizontal - totalCCLaneHeight() - gridTop - velocityLaneHeight);
    e.lengthBeats = getPatternLength();
    findPitchRange (clip_ != nullptr ? clip_->getMidiData() : nullptr, e.lowest, e.highest, e.anyNotes);

    if (clipRefs_.size() >= 2)
    {
        for (const auto& passive : resolvePassiveClips())
        {
            e.lengthBeats = juce::jmax (e.lengthBeats, passive.beatOffset + passive.clip->getRange().getLengthBeats());
            findPitchRange (passive.clip->getMidiData(), e.lowest, e.highest, e.anyNotes);
        }
    }

    return e;
}

void PianoRollView::autoZoomToFitClip()
{
    const auto [gw, gh, length, lowest, highest, any] = measureShownClips();

    if (length <= 0.0)
        return;

    pixelsPerBeat_ = juce::jlimit (20.0, 400.0, gw / length * 0.7);
    scrollBeats_ = 0.0;
    velocityStalksDirty_ = true;

    if (any)
        rowHeight_ = juce::jlimit (6, 40, (int) ((double) (gh / (highest - lowest + 5)) * 0.7));

    const auto v = gh / rowHeight_;
    if (foldMode_ && ! foldedRows_.empty())
        scrollRow_ = ((int) foldedRows_.size() - v) / 2;
    else
        scrollRow_ = 127 - (highest + lowest) / 2 - v / 2;
    scrollRow_ = juce::jmax (0, scrollRow_);

    setZoomSliderSilently (pixelsPerBeat_);
    layoutPianoRollScrollbars();
    repaint();
}

void PianoRollView::zoomBirdsEye()
{
    const auto [gw, gh, length, lowest, highest, any] = measureShownClips();

    if (length > 0.0)
        pixelsPerBeat_ = juce::jlimit (20.0, 400.0, gw / length);

    scrollBeats_ = 0.0;
    rowHeight_ = 6;
    const auto m = any ? 127 - (highest + lowest) / 2 : 67;
    scrollRow_ = juce::jmax (0, m - (gh / 6) / 2);

    velocityStalksDirty_ = true;
    setZoomSliderSilently (pixelsPerBeat_);
    layoutPianoRollScrollbars();
    repaint();
}

void PianoRollView::zoomToSelection()
{
    refreshClipPointer();
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr || selectedNotes_.empty())
        return;

    int lowest = 127, highest = 0;
    double earliest = std::numeric_limits<double>::max(), latest = 0.0;
    bool any = false;
    for (auto i : validSelection())
    {
        const auto& n = data->notes[(size_t) i];
        lowest = juce::jmin (lowest, n.noteNumber);
        highest = juce::jmax (highest, n.noteNumber);
        earliest = juce::jmin (earliest, n.startBeat);
        latest = juce::jmax (latest, n.getEndBeat());
        any = true;
    }

    if (! any || latest <= earliest)
        return;

    const auto available = juce::jmax (1, getWidth() - keyboardWidth);
    const auto span = latest - earliest;
    const auto margin = juce::jmax (0.15 * span, 0.25);
    pixelsPerBeat_ = juce::jlimit (20.0, 400.0, available / (span + 2.0 * margin));
    scrollBeats_ = juce::jmax (0.0, earliest - margin);

    const auto gridHeight = getNoteGridArea().getHeight();
    if (gridHeight > 0)
        rowHeight_ = juce::jlimit (6, 40, gridHeight / (highest - lowest + 5));

    const auto centre = (lowest + highest) / 2;
    const auto half = (gridHeight / rowHeight_) / 2;
    if (foldMode_ && ! foldedRows_.empty())
    {
        const auto it = foldedRowOfNote_.find (centre);
        const auto target = it != foldedRowOfNote_.end() ? it->second : (int) foldedRows_.size() / 2;
        scrollRow_ = target - half;
    }
    else
    {
        scrollRow_ = 127 - centre - half;
    }
    scrollRow_ = juce::jmax (0, scrollRow_);

    velocityStalksDirty_ = true;
    setZoomSliderSilently (pixelsPerBeat_);
    layoutPianoRollScrollbars();
    repaint();
}

void PianoRollView::setZoomSliderSilently (double value)
{
    suppressZoomSliderCallback_ = true;
    zoomSlider_.setValue (value, juce::dontSendNotification);
    suppressZoomSliderCallback_ = false;
}

//==============================================================================
void PianoRollView::rebuildFoldMap()
{
    foldedRows_.clear();
    foldedRowOfNote_.clear();
    refreshClipPointer();

    if (auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr)
    {
        std::set<int> used;
        for (const auto& n : data->notes)
            used.insert (n.noteNumber);
        foldedRows_.assign (used.rbegin(), used.rend());
        for (size_t i = 0; i < foldedRows_.size(); ++i)
            foldedRowOfNote_[foldedRows_[i]] = (int) i;
        layoutPianoRollScrollbars();
    }
}

//==============================================================================
int PianoRollView::keyRootSemitone() const
{
    static const std::vector<std::pair<juce::StringArray, int>> roots {
        { { "C" }, 0 },         { { "C#", "DB" }, 1 }, { { "D" }, 2 },         { { "D#", "EB" }, 3 },
        { { "E" }, 4 },         { { "F" }, 5 },        { { "F#", "GB" }, 6 }, { { "G" }, 7 },
        { { "G#", "AB" }, 8 }, { { "A" }, 9 },        { { "A#", "BB" }, 10 }, { { "B" }, 11 },
    };

    const auto name = project_.getKeyRoot().trim().toUpperCase();
    for (const auto& [names, semitone] : roots)
        if (names.contains (name))
            return semitone;
    return 0;
}

static std::optional<music::NoteScale> scaleFromName (const juce::String& scaleName)
{
    const auto name = scaleName.trim().toLowerCase();
    if (name == "major") return music::NoteScale::major;
    if (name == "minor") return music::NoteScale::minor;
    if (name == "dorian") return music::NoteScale::dorian;
    if (name == "mixolydian") return music::NoteScale::mixolydian;
    if (name == "pentatonic") return music::NoteScale::pentatonic;
    if (name == "blues") return music::NoteScale::blues;
    if (name == "harmonic minor") return music::NoteScale::harmonicMinor;
    if (name == "melodic minor") return music::NoteScale::melodicMinor;
    return std::nullopt;
}

music::NoteScale PianoRollView::projectNoteScale() const
{
    return scaleFromName (project_.getKeyScale()).value_or (music::NoteScale::major);
}

std::vector<int> PianoRollView::keyScaleSemitones() const
{
    // Each named scale highlights its own pitch set; an unknown name reads as natural minor.
    return music::getScaleSemitones (scaleFromName (project_.getKeyScale()).value_or (music::NoteScale::minor));
}

void PianoRollView::rebuildScaleCache() const
{
    const auto name = project_.getKeyScale().trim().toLowerCase();
    const auto root = keyRootSemitone();
    if (! scaleCacheValid_ || name != cachedScaleName_ || root != cachedKeyRoot_)
    {
        cachedScaleName_ = name;
        cachedKeyRoot_ = root;
        scaleSemitonesCache_ = keyScaleSemitones();
        scaleCacheValid_ = true;
    }
}

bool PianoRollView::isNoteInCurrentScale (int note) const
{
    rebuildScaleCache();
    const auto p = music::pitchClass (note);
    const auto degree = (p - cachedKeyRoot_ + 12) % 12;
    return std::find (scaleSemitonesCache_.begin(), scaleSemitonesCache_.end(), degree) != scaleSemitonesCache_.end();
}

int PianoRollView::snapNoteToCurrentScale (int note) const
{
    if (isNoteInCurrentScale (note))
        return note;

    auto best = juce::jlimit (0, 127, note);
    auto bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i <= 127; ++i)
    {
        if (! isNoteInCurrentScale (i))
            continue;
        const auto d = std::abs (note - i);
        if (d < bestDistance || (d == bestDistance && i > best))
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

//==============================================================================
juce::Rectangle<int> PianoRollView::getNoteRect (int index) const
{
    refreshClipPointer();
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr || index < 0 || index >= (int) data->notes.size())
        return {};

    return noteRectFor (data->notes[(size_t) index]);
}

juce::Rectangle<int> PianoRollView::noteRectFor (const model::MidiNote& n) const
{
    const auto x1 = beatsToScreenX (n.startBeat);
    const auto x2 = beatsToScreenX (n.getEndBeat());
    return { x1, noteNumberToScreenY (n.noteNumber) - rowHeight_ / 2 + 1, x2 - x1, rowHeight_ - 2 };
}

/** The grip along a note's left or right edge: 6 pixels, and on a note narrower than 24
    pixels a quarter of it, so that half of a short note is always its body to move it by
    (none on a note narrower than 4); empty for an empty note. */
static juce::Rectangle<int> noteEdgeHandle (juce::Rectangle<int> note, bool leftEdge)
{
    const auto width = juce::jmin (6, note.getWidth() / 4);
    if (note.isEmpty() || width <= 0)
        return {};
    return { leftEdge ? note.getX() : note.getRight() - width, note.getY(), width, note.getHeight() };
}

juce::Rectangle<int> PianoRollView::getNoteResizeHandle (int index) const
{
    return noteEdgeHandle (getNoteRect (index), false);
}

juce::Rectangle<int> PianoRollView::getNoteLeftResizeHandle (int index) const
{
    return noteEdgeHandle (getNoteRect (index), true);
}

bool PianoRollView::findNoteEdgeAt (juce::Point<int> p, bool leftEdge, int& index) const
{
    refreshClipPointer();
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr)
        return false;

    // The last note drawn is on top, so it is asked first.
    for (int i = (int) data->notes.size(); --i >= 0;)
    {
        if (noteEdgeHandle (noteRectFor (data->notes[(size_t) i]), leftEdge).contains (p))
        {
            index = i;
            return true;
        }
    }
    return false;
}

bool PianoRollView::isOverNoteResizeHandle (juce::Point<int> p, int& index) const
{
    return findNoteEdgeAt (p, false, index);
}

bool PianoRollView::isOverNoteLeftResizeHandle (juce::Point<int> p, int& index) const
{
    return findNoteEdgeAt (p, true, index);
}

std::optional<juce::Rectangle<int>> PianoRollView::getSelectionEndColumn() const
{
    refreshClipPointer();
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr)
        return std::nullopt;

    int lowest = 127, highest = 0;
    double latestEnd = 0.0;
    bool any = false;
    for (auto i : validSelection())
    {
        const auto& n = data->notes[(size_t) i];
        lowest = juce::jmin (lowest, n.noteNumber);
        highest = juce::jmax (highest, n.noteNumber);
        latestEnd = juce::jmax (latestEnd, n.getEndBeat());
        any = true;
    }
    if (! any)
        return std::nullopt;

    const auto x = beatsToScreenX (latestEnd);
    const auto top = noteNumberToScreenY (highest) - rowHeight_;
    const auto bottom = noteNumberToScreenY (lowest) + rowHeight_;
    return juce::Rectangle<int>::leftTopRightBottom (x, top, x, bottom);
}

juce::Rectangle<int> PianoRollView::getStretchHandleArea() const
{
    if (currentTool_ != Select || selectedNotes_.size() < 2 || (stretchActive_ && ! stretchOriginalNotes_.empty()))
        return {};

    const auto column = getSelectionEndColumn();
    if (! column)
        return {};

    // The bar is 4 pixels wide, its arrows reach 5 pixels and their heads 2 more.
    const auto x = column->getX();
    return juce::Rectangle<int>::leftTopRightBottom (x - 8, column->getY() - 2, x + 9, column->getBottom() + 3);
}

bool PianoRollView::isOverStretchHandle (juce::Point<int> p) const
{
    if (selectedNotes_.size() < 2)
        return false;

    const auto column = getSelectionEndColumn();
    if (! column)
        return false;

    const auto x = column->getX();
    return x - 5 <= p.x && p.x < x + 5 && column->getY() <= p.y && p.y < column->getBottom();
}

juce::Rectangle<int> PianoRollView::getPatternResizeHandle() const
{
    const auto x = beatsToScreenX (getPatternLength()) - 6;
    const auto grid = getNoteGridArea();
    return { x, toolbarHeight, 12, grid.getBottom() - toolbarHeight };
}

bool PianoRollView::isOverPatternResizeHandle (juce::Point<int> p) const
{
    const auto x = beatsToScreenX (getPatternLength());
    return x - 6 <= p.x && p.x < x + 6 && getRulerArea().getY() <= p.y && p.y < getNoteGridArea().getBottom();
}

int PianoRollView::findNoteAt (juce::Point<int> p) const
{
    refreshClipPointer();
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr)
        return -1;

    // The pointer's pitch and beat reject most notes before any rectangle is made.
    const auto beat = screenXToBeats (p.x);
    const auto slack = 2.0 / pixelsPerBeat_;
    for (int i = (int) data->notes.size(); --i >= 0;)
    {
        const auto& n = data->notes[(size_t) i];
        if (n.startBeat > beat + slack || n.getEndBeat() < beat - slack)
            continue;
        if (noteRectFor (n).contains (p))
            return i;
    }
    return -1;
}

//==============================================================================
std::vector<VelocityStalk> PianoRollView::buildVelocityStalks() const
{
    std::vector<VelocityStalk> stalks;
    refreshClipPointer();
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr)
        return stalks;

    const auto a = getVelocityArea();
    for (size_t i = 0; i < data->notes.size(); ++i)
    {
        const auto x = beatsToScreenX (data->notes[i].startBeat);
        if (a.getX() - 24 <= x && x <= a.getRight() + 24)
            stalks.push_back ({ (int) i, data->notes[i].velocity, x });
    }

    std::stable_sort (stalks.begin(), stalks.end(), [] (const auto& l, const auto& r) { return l.x < r.x; });

    for (size_t c = 0; c < stalks.size();)
    {
        const auto baseX = stalks[c].x;
        size_t end = c + 1;
        while (end < stalks.size() && stalks[end].x - baseX <= 3)
            ++end;

        const auto n = (int) (end - c);
        for (int k = 0; k < n; ++k)
            stalks[c + (size_t) k].x += 6 * k - 3 * (n - 1);
        c = end;
    }
    return stalks;
}

const std::vector<VelocityStalk>& PianoRollView::getVelocityStalks() const
{
    if (velocityStalksDirty_)
    {
        velocityStalks_ = buildVelocityStalks();
        velocityStalksDirty_ = false;
    }
    return velocityStalks_;
}

void PianoRollView::updateVelocityStalkCacheVelocities()
{
    if (velocityStalksDirty_)
        return;
    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    for (auto& s : velocityStalks_)
        if (s.noteIndex >= 0 && s.noteIndex < (int) data->notes.size())
            s.velocity = data->notes[(size_t) s.noteIndex].velocity;
}

int PianoRollView::findVelocityStalkAt (juce::Point<int> p) const
{
    const auto a = getVelocityArea();
    if (! (a.getX() - 4 <= p.x && p.x < a.getRight() && a.getY() <= p.y && p.y < a.getBottom()))
        return -1;

    int best = -1;
    int bestScore = std::numeric_limits<int>::max();
    for (const auto& s : getVelocityStalks())
    {
        const auto sx = juce::jlimit (a.getX(), a.getRight() - 1, s.x);
        const auto dx = std::abs (sx - p.x);
        const auto top = a.getBottom() - (int) (s.velocity * (float) (a.getHeight() - 4)) - 2;
        const auto score = (dx <= 3 && p.y >= top) ? dx : dx + std::abs (p.y - top);
        if (score < bestScore)
        {
            bestScore = score;
            best = s.noteIndex;
        }
    }
    return bestScore < 9 ? best : -1;
}
} // namespace kavrodaw::ui
