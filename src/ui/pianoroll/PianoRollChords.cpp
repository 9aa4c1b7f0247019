#include "ui/pianoroll/PianoRollView.h"

#include "app/Logger.h"
#include "model/Project.h"
#include "ui/Theme.h"
#include "ui/pianoroll/ChordVoicingEditor.h"

namespace kavrodaw::ui
{
using music::ChordQuality;
using music::VoicingPreset;

static bool hasOffsets (const std::optional<music::CustomVoicing>& v)
{
    return v.has_value() && ! v->offsets.empty();
}

void PianoRollView::insertChordAt (juce::Point<int> position)
{
    insertChordAtImpl (position, true);
}

ChordQuality PianoRollView::chordQualityForRoot (int rootPitchClass) const
{
    // With diatonic chords the scale's chord on that root decides; otherwise the chosen type.
    if (diatonicChords_)
        for (const auto& c : music::getChordsInScale (keyRootSemitone(), projectNoteScale()))
            if (c.root == rootPitchClass)
                return c.quality;

    return (ChordQuality) chordQuality_;
}

void PianoRollView::insertChordAtImpl (juce::Point<int> position, bool commitNow)
{
    auto* data = getActiveMidiData();
    if (data == nullptr || position.x < 0 || position.y < 0 || position.x > getWidth() || position.y > getHeight())
        return;

    auto beat = screenXToBeats (position.x);
    if (snapEnabled_)
        beat = snapToGrid (beat);
    auto note = juce::jlimit (0, 127, screenYToNoteNumber (position.y));
    if (scaleConstrain_)
        note = snapNoteToCurrentScale (note);

    const auto rootPc = music::pitchClass (note);
    const auto octave = note / 12;
    const auto quality = chordQualityForRoot (rootPc);

    const auto chord = hasOffsets (customVoicing_)
                           ? music::getCustomVoicingMidiNotes (rootPc, octave, customVoicing_->offsets)
                           : music::getVoicedChordMidiNotes (rootPc, quality, (VoicingPreset) voicingPreset_,
                                                               chordInversion_, octave);

    const auto length = juce::jlimit (0.01, 100.0, noteLengthBeats_);
    const auto start = juce::jlimit (0.0, 999.0, beat);

    const auto before = *data;
    clearSelection();

    for (auto n : chord)
    {
        const auto p = juce::jlimit (0, 127, n);
        const auto duplicate = std::any_of (data->notes.begin(), data->notes.end(), [&] (const model::MidiNote& existing)
                                            { return existing.noteNumber == p && std::abs (existing.startBeat - start) < 0.01; });
        if (duplicate)
            continue;

        const auto index = data->addNote ({ p, 0.8f, start, length, 1 });
        if (index >= 0)
            selectedNotes_.insert (index);
    }

    afterNotesRemovedOrAdded();
    if (! (*data == before))
        gestureChangedNotes_ = true;

    // From a press the stamp is committed with the rest of its gesture at the release.
    if (commitNow)
        commitEdit (before);

    if (! chord.empty())
        previewChord (chord, 0.8f, note);

    lastPlacedNote_ = note;
    if (onNotesChanged)
        onNotesChanged();
    repaint();
}

void PianoRollView::updateGhostChordPreviewCache()
{
    GhostChordKey key { ghostNoteNumber_, keyRootSemitone(), (int) projectNoteScale(), chordQuality_, voicingPreset_,
                        chordInversion_, diatonicChords_, hasOffsets (customVoicing_),
                        hasOffsets (customVoicing_) ? customVoicing_->offsets : std::vector<int> {} };

    if (key == ghostChordKey_ && ! ghostChordNotes_.empty())
        return;
    ghostChordKey_ = key;

    const auto rootPc = music::pitchClass (ghostNoteNumber_);
    const auto octave = ghostNoteNumber_ / 12;
    auto quality = (ChordQuality) chordQuality_;
    juce::String numeral;
    bool outOfScale = false;

    const auto chords = music::getChordsInScale (keyRootSemitone(), projectNoteScale());
    if (diatonicChords_)
    {
        outOfScale = true;
        for (const auto& c : chords)
            if (c.root == rootPc)
            {
                quality = c.quality;
                numeral = music::romanNumeral (c.degree, c.quality);
                outOfScale = false;
                break;
            }
    }
    else
    {
        for (const auto& c : chords)
            if (c.root == rootPc && c.quality == quality)
            {
                numeral = music::romanNumeral (c.degree, quality);
                break;
            }
    }

    ghostChordQuality_ = (int) quality;
    ghostChordNumeral_ = numeral;
    ghostChordOutOfScale_ = outOfScale;
    ghostChordNotes_ = key.useCustom ? music::getCustomVoicingMidiNotes (rootPc, octave, key.customOffsets)
                                     : music::getVoicedChordMidiNotes (rootPc, quality, (VoicingPreset) voicingPreset_,
                                                                         chordInversion_, octave);
}

juce::Rectangle<int> PianoRollView::ghostNoteRepaintRect() const
{
    if (! ghostNoteVisible_)
        return {};

    const auto x1 = beatsToScreenX (ghostNoteBeat_);
    const auto x2 = beatsToScreenX (ghostNoteBeat_ + noteLengthBeats_);
    const auto half = juce::jmax (rowHeight_, 2) / 2;
    auto top = noteNumberToScreenY (ghostNoteNumber_) - half;
    auto bottom = noteNumberToScreenY (ghostNoteNumber_) + half;

    if (chordMode_)
        for (auto n : ghostChordNotes_)
        {
            const auto y = noteNumberToScreenY (juce::jlimit (0, 127, n));
            top = juce::jmin (top, y - half);
            bottom = juce::jmax (bottom, y + half);
        }

    const juce::Rectangle<int> r (x1 - 4, top - 26, juce::jmax (0, x2 - x1) + 8, bottom - top + 28);
    return r.getIntersection (getNoteGridArea().expanded (0, 24));
}

void PianoRollView::previewChordAtGhost()
{
    if (! chordMode_ || ! ghostNoteVisible_)
        return;
    if (ghostNoteNumber_ == lastGhostPreviewNote_ && voicingPreset_ == lastGhostPreviewPreset_)
        return;
    if (voicingPreset_ == lastGhostPreviewPreset_ && nowMs() - lastGhostPreviewTimeMs_ < 150.0)
        return;

    updateGhostChordPreviewCache();
    if (ghostChordNotes_.empty())
        return;

    previewChord (ghostChordNotes_, 0.4f, ghostNoteNumber_);
}

void PianoRollView::previewChord (const std::vector<int>& notes, float velocity, int rootNote)
{
    // What sounds now is remembered, so the hover preview does not repeat it at once.
    stopAllNotePreviews();
    for (auto n : notes)
        playNotePreview (juce::jlimit (0, 127, n), velocity);
    lastGhostPreviewNote_ = rootNote;
    lastGhostPreviewPreset_ = voicingPreset_;
    lastGhostPreviewTimeMs_ = nowMs();
}

juce::String PianoRollView::detectChordFromSelection() const
{
    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return {};

    std::vector<int> pitches;
    for (auto i : validSelection())
        pitches.push_back (data->notes[(size_t) i].noteNumber);
    if (pitches.size() < 2)
        return {};

    if (const auto chord = music::identifyChordFromPitches (pitches))
        return music::chordSymbol (chord->first, chord->second, false);
    return "Unknown";
}

void PianoRollView::paintDetectedChordLabel (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (detectedChordName_.isEmpty())
        return;

    const auto elapsed = (double) (juce::Time::getCurrentTime() - detectedChordTime_).inMilliseconds();
    if (elapsed >= 4001.0)
    {
        detectedChordName_.clear();
        return;
    }
    const auto a = (float) (elapsed <= 3000.0 ? 1.0 : 1.0 - (elapsed - 3000.0) / 1000.0);

    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return;

    double minStart = 9999.0;
    int maxNote = 0;
    for (auto i : validSelection())
    {
        minStart = juce::jmin (minStart, data->notes[(size_t) i].startBeat);
        maxNote = juce::jmax (maxNote, data->notes[(size_t) i].noteNumber);
    }

    const auto& theme = getTheme();
    const auto font = theme.typography.mono.withHeight (12.0f).boldened();
    const auto x = beatsToScreenX (minStart);
    const auto y = juce::jmax (area.getY() + 2, noteNumberToScreenY (maxNote) - rowHeight_ - 22);
    const auto width = font.getStringWidth (detectedChordName_) + 16;
    const juce::Rectangle<float> box ((float) x, (float) y, (float) width, 20.0f);

    g.setColour (juce::Colour (0xee1a1a24).withAlpha (0.92f * a));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (theme.accent.withAlpha (0.8f * a));
    g.drawRoundedRectangle (box, 6.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.95f * a));
    g.setFont (font);
    g.drawText (detectedChordName_, box, juce::Justification::centred, true);
}

void PianoRollView::playCustomVoicingPreview()
{
    if (! hasOffsets (customVoicing_))
        return;

    const auto base = (lastPlacedNote_ >= 0 && lastPlacedNote_ <= 127) ? lastPlacedNote_ : 60;
    stopAllNotePreviews();
    for (auto n : music::getCustomVoicingMidiNotes (base % 12, base / 12, customVoicing_->offsets))
        playNotePreview (juce::jlimit (0, 127, n), 0.7f);
}

void PianoRollView::rebuildVoicingCombo()
{
    const auto selected = voicingCombo_.getSelectedId();
    voicingCombo_.clear (juce::dontSendNotification);

    const char* names[] { "Close", "Drop 2", "Drop 3", "Oct Bass", "Power", "Wide", "Dance", "Thin" };
    for (int i = 0; i < 8; ++i)
        voicingCombo_.addItem (names[i], i + 1);

    if (! customVoicings_.empty())
    {
        voicingCombo_.addSeparator();
        for (size_t i = 0; i < customVoicings_.size(); ++i)
        {
            const auto& v = customVoicings_[i];
            voicingCombo_.addItem (v.name.isNotEmpty() ? v.name : "Custom " + juce::String ((int) i + 1), 1000 + (int) i);
        }
    }

    if (selected > 0)
        voicingCombo_.setSelectedId (selected, juce::dontSendNotification);
}

void PianoRollView::applyEditedVoicing (const music::CustomVoicing& voicing)
{
    customVoicing_ = voicing;
    lastGhostPreviewNote_ = -1;
    repaint();
}

bool PianoRollView::saveCustomVoicing (const music::CustomVoicing& voicing, const juce::String& name)
{
    if (customVoicings_.size() >= 16)
        return false;

    auto trimmed = name.trim();
    if (trimmed.isEmpty())
        trimmed = "Custom";

    customVoicings_.push_back ({ voicing.offsets, trimmed });
    rebuildVoicingCombo();
    voicingCombo_.setSelectedId (999 + (int) customVoicings_.size(), juce::dontSendNotification);
    Logger::info ("ChordVoicingEditor: saved voicing -- " + trimmed);
    return true;
}

void PianoRollView::showVoicingEditor()
{
    if (! chordMode_)
    {
        chordMode_ = true;
        chordModeButton_.setToggleState (true, juce::dontSendNotification);
        chordTypeCombo_.setVisible (true);
        voicingCombo_.setVisible (true);
        resized();
    }

    const auto base = (lastPlacedNote_ >= 0 && lastPlacedNote_ <= 127) ? lastPlacedNote_ : 60;
    const auto rootPc = base % 12;
    const auto octave = base / 12;
    const auto quality = chordQualityForRoot (rootPc);

    const auto voicing = customVoicing_.has_value()
                             ? *customVoicing_
                             : music::CustomVoicing { music::presetToVoicingOffsets (rootPc, quality,
                                                                                         (VoicingPreset) voicingPreset_,
                                                                                         chordInversion_, octave),
                                                        {} };

    juce::WeakReference<PianoRollView> weak (this);
    ChordVoicingEditor::show (
        voicingCombo_, rootPc, quality, octave, voicing,
        [weak] (const music::CustomVoicing& v)
        {
            if (auto* view = weak.get())
                view->applyEditedVoicing (v);
        },
        [weak]
        {
            if (auto* view = weak.get())
                view->playCustomVoicingPreview();
        },
        [weak] (const music::CustomVoicing& v)
        {
            auto* view = weak.get();
            if (view == nullptr)
                return;

            if (view->customVoicings_.size() >= 16)
            {
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Voicing limit reached",
                                                        "You already have " + juce::String (16)
                                                            + " saved voicings. Remove one before saving another.");
                return;
            }

            view->askForText ("Save Voicing", "Name for this voicing:", "My Voicing", {}, "Save",
                              [v] (PianoRollView& target, const juce::String& name) { (void) target.saveCustomVoicing (v, name); });
        });
}

void PianoRollView::setChordMode (bool on)
{
    chordMode_ = on;
    chordModeButton_.setToggleState (on, juce::dontSendNotification);
    chordInversion_ = 0;
    chordTypeCombo_.setVisible (on);
    voicingCombo_.setVisible (on);
    resized();
    repaint();
}

void PianoRollView::setChordTypeId (int itemId)
{
    static const int qualities[] { 0, 1, 6, 8, 7, 2, 3, 4, 5 };
    chordInversion_ = 0;
    if (itemId == 10)
    {
        diatonicChords_ = true;
    }
    else if (itemId >= 1 && itemId <= 9)
    {
        diatonicChords_ = false;
        chordQuality_ = qualities[itemId - 1];
    }
    else
    {
        diatonicChords_ = false;
    }
    repaint();
}

void PianoRollView::setVoicingComboId (int itemId)
{
    if (itemId >= 1 && itemId <= 8)
    {
        voicingPreset_ = itemId - 1;
        customVoicing_.reset();
    }
    else if (itemId >= 1000 && itemId - 1000 < (int) customVoicings_.size())
    {
        customVoicing_ = customVoicings_[(size_t) (itemId - 1000)];
    }
    lastGhostPreviewNote_ = -1;
    repaint();
}

void PianoRollView::cycleVoicingPreset (int direction)
{
    voicingPreset_ = ((voicingPreset_ + direction) % 8 + 8) % 8;
    customVoicing_.reset();
    voicingCombo_.setSelectedId (voicingPreset_ + 1, juce::dontSendNotification);
    lastGhostPreviewNote_ = -1;
    repaint();
}

bool PianoRollView::selectDiatonicDegree (int degree)
{
    const auto chords = music::getChordsInScale (keyRootSemitone(), projectNoteScale());
    if (degree >= 1 && degree <= (int) chords.size())
    {
        chordQuality_ = (int) chords[(size_t) (degree - 1)].quality;
        diatonicChords_ = false;
        chordInversion_ = 0;
        static const int idForQuality[] { 1, 2, 6, 7, 8, 9, 3, 5, 4 };
        if (chordQuality_ >= 0 && chordQuality_ <= 8)
            chordTypeCombo_.setSelectedId (idForQuality[chordQuality_], juce::dontSendNotification);
    }
    repaint();
    return true;
}
} // namespace kavrodaw::ui
