#include "ui/pianoroll/PianoRollMidiListener.h"

#include "engine/AudioEngine.h"
#include "model/Project.h"

#include <algorithm>

namespace kavrodaw::ui
{
void PianoRollView::PianoRollMidiListener::midiMessageReceived (const juce::MidiMessage& message, const juce::String&)
{
    const auto isOn = message.isNoteOn (false);
    if (! isOn && ! message.isNoteOff (true))
        return;

    const auto note = message.getNoteNumber();
    const auto velocity = (float) message.getVelocity() / 127.0f;
    auto weak = weakOwner;

    juce::MessageManager::callAsync ([weak, note, velocity, isOn]
                                     {
                                         if (auto* view = weak.get())
                                         {
                                             if (isOn)
                                                 view->onMidiNoteOn (note, velocity);
                                             else
                                                 view->onMidiNoteOff (note);
                                         }
                                     });
}

MidiDeviceListener* PianoRollView::getMidiInputListener() const noexcept
{
    return midiInputListener_.get();
}

void PianoRollView::ensureMidiListener()
{
    if (midiInputListener_ != nullptr)
        return;
    midiInputListener_ = std::make_unique<PianoRollMidiListener> (*this);
    engine_.getMidiDeviceManager().addListener (midiInputListener_.get());
}

void PianoRollView::releaseMidiListenerIfIdle()
{
    if (stepInputEnabled_ || liveRecordEnabled_ || midiInputListener_ == nullptr)
        return;
    engine_.getMidiDeviceManager().removeListener (midiInputListener_.get());
    midiInputListener_.reset();
}

double PianoRollView::getClipBeatPosition() const
{
    auto* transport = engine_.getTransportController();
    refreshClipPointer();
    if (transport == nullptr || clip_ == nullptr)
        return 0.0;
    return transport->getPositionBeats() - clip_->getRange().startBeat;
}

//==============================================================================
void PianoRollView::setStepInputEnabled (bool on)
{
    if (on == stepInputEnabled_)
        return;

    stepInputEnabled_ = on;
    stepInputButton_.setToggleState (on, juce::dontSendNotification);
    stepChord_ = {};

    if (on)
    {
        stepCursorBeat_ = stepLastTransportBeat_ = juce::jmax (0.0, getClipBeatPosition());
        stepHistory_.clear();
        ensureMidiListener();
    }
    else
    {
        releaseMidiListenerIfIdle();
    }
    repaint();
}

void PianoRollView::setLiveRecordEnabled (bool on)
{
    if (on == liveRecordEnabled_)
        return;

    if (on)
    {
        liveRecordEnabled_ = true;
        liveRecordButton_.setToggleState (true, juce::dontSendNotification);
        ensureMidiListener();
        if (auto* data = getActiveMidiData())
            liveRecordSnapshot_ = *data;
        livePendingStarts_.clear();
        livePendingVelocities_.clear();
        liveTakeNotes_.clear();
        liveRecordWasPlaying_ = false;
    }
    else
    {
        commitLiveRecording();
        liveRecordEnabled_ = false;
        liveRecordButton_.setToggleState (false, juce::dontSendNotification);
        releaseMidiListenerIfIdle();
    }
    repaint();
}

void PianoRollView::setLiveRecordOverdub (bool on)
{
    liveRecordOverdub_ = on;
    overdubButton_.setToggleState (on, juce::dontSendNotification);
}

void PianoRollView::setStepVelocityMode (int mode, float fixedVelocity)
{
    stepVelocityMode_ = juce::jlimit (0, 2, mode);
    stepFixedVelocity_ = juce::jlimit (1.0f / 127.0f, 1.0f, fixedVelocity);
    updateStepVelocityModeButton();
}

//==============================================================================
void PianoRollView::onMidiNoteOn (int note, float velocity)
{
    if (stepInputEnabled_)
    {
        if (juce::ModifierKeys::getCurrentModifiers().isShiftDown())
        {
            stepHistory_.push_back ({ {}, noteLengthBeats_ });
            stepCursorBeat_ += noteLengthBeats_;
            repaint();
            playNotePreview (note, velocity);
            return;
        }

        if (! stepChord_.active)
        {
            stepChord_.active = true;
            stepChord_.firstNoteMs = nowMs();
            stepChord_.notes.clear();
            stepChord_.velocities.clear();
            stepChord_.heldKeys = 0;
        }
        stepChord_.notes.push_back (note);
        stepChord_.velocities.push_back (velocity);
        stepChord_.heldKeys += 1;
        playNotePreview (note, velocity);
    }

    if (liveRecordEnabled_)
    {
        livePendingStarts_[note] = getClipBeatPosition();
        livePendingVelocities_[note] = velocity;
    }
}

void PianoRollView::onMidiNoteOff (int note)
{
    if (stepInputEnabled_ && stepChord_.active)
    {
        const auto held = stepChord_.heldKeys;
        stepChord_.heldKeys = juce::jmax (0, held - 1);
        if (held <= 1)
            flushStepChord();
    }

    if (! liveRecordEnabled_)
        return;

    const auto it = livePendingStarts_.find (note);
    if (it == livePendingStarts_.end())
        return;

    const auto start = it->second;
    const auto vIt = livePendingVelocities_.find (note);
    const auto velocity = vIt != livePendingVelocities_.end() ? vIt->second : 0.8f;
    const auto end = getClipBeatPosition();
    livePendingStarts_.erase (it);
    livePendingVelocities_.erase (note);

    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    // A note that ended before the clip's start is not part of it; one that began
    // before it starts at the clip's first beat.
    if (end <= 0.0 && start < 0.0)
        return;
    const auto clippedStart = juce::jmax (0.0, start);

    model::MidiNote recorded { note, velocity, snapEnabled_ ? snapToGrid (clippedStart) : clippedStart,
                               juce::jmax (end - clippedStart, snapBeats_), 1 };
    data->addNote (recorded);
    liveTakeNotes_.push_back (recorded);
    afterNotesRemovedOrAdded();
    if (onNotesChanged)
        onNotesChanged();
    repaint();
}

void PianoRollView::flushStepChord()
{
    if (! stepChord_.active || stepChord_.notes.empty())
        return;

    auto* data = getActiveMidiData();
    if (data == nullptr)
    {
        stepChord_ = {};
        return;
    }

    const auto before = *data;
    StepRecord record;
    record.lengthBeats = noteLengthBeats_;
    const auto start = snapEnabled_ ? snapToGrid (stepCursorBeat_) : stepCursorBeat_;

    for (size_t i = 0; i < stepChord_.notes.size(); ++i)
    {
        auto velocity = stepChord_.velocities[i];
        if (stepVelocityMode_ == 1)
            velocity = stepFixedVelocity_;
        else if (stepVelocityMode_ == 2)
            velocity = 1.0f;

        const model::MidiNote n { juce::jlimit (0, 127, stepChord_.notes[i]), velocity, start, noteLengthBeats_, 1 };
        data->addNote (n);
        record.notes.push_back (n);
    }

    afterNotesRemovedOrAdded();
    commitEdit (before);
    stepHistory_.push_back (std::move (record));
    stepCursorBeat_ += noteLengthBeats_;
    if (onNotesChanged)
        onNotesChanged();
    repaint();
    stepChord_ = {};
}

void PianoRollView::advanceStepCursor()
{
    stepHistory_.push_back ({ {}, noteLengthBeats_ });
    stepCursorBeat_ += noteLengthBeats_;
    repaint();
}

void PianoRollView::undoLastStep()
{
    if (stepHistory_.empty())
        return;

    const auto record = stepHistory_.back();
    stepHistory_.pop_back();
    stepCursorBeat_ = juce::jmax (0.0, stepCursorBeat_ - record.lengthBeats);

    if (record.notes.empty())
    {
        repaint();
        return;
    }

    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    const auto before = *data;
    for (const auto& n : record.notes)
    {
        for (int i = (int) data->notes.size(); --i >= 0;)
        {
            const auto& candidate = data->notes[(size_t) i];
            if (candidate.noteNumber == n.noteNumber && candidate.startBeat == n.startBeat
                && candidate.lengthBeats == n.lengthBeats)
            {
                data->notes.erase (data->notes.begin() + i);
                data->bumpChangeCounter();
                break;
            }
        }
    }

    afterNotesRemovedOrAdded();
    selectedNotes_.clear();
    commitEditAndRefresh (before);
}

void PianoRollView::commitLiveRecording()
{
    if (! liveRecordSnapshot_.has_value())
        return;

    auto* data = getActiveMidiData();
    if (data == nullptr)
    {
        liveRecordSnapshot_.reset();
        liveTakeNotes_.clear();
        return;
    }

    for (const auto& [note, start] : livePendingStarts_)
    {
        const auto vIt = livePendingVelocities_.find (note);
        const auto clippedStart = juce::jmax (0.0, start);
        const model::MidiNote held { note, vIt != livePendingVelocities_.end() ? vIt->second : 0.8f,
                                     snapEnabled_ ? snapToGrid (clippedStart) : clippedStart, noteLengthBeats_, 1 };
        data->addNote (held);
        liveTakeNotes_.push_back (held);
    }
    livePendingStarts_.clear();
    livePendingVelocities_.clear();

    // With overdub off a take replaces the older notes that start inside its span.
    if (! liveRecordOverdub_ && ! liveTakeNotes_.empty())
    {
        auto spanStart = std::numeric_limits<double>::max(), spanEnd = 0.0;
        for (const auto& n : liveTakeNotes_)
        {
            spanStart = juce::jmin (spanStart, n.startBeat);
            spanEnd = juce::jmax (spanEnd, n.getEndBeat());
        }

        auto takeNotes = liveTakeNotes_;
        std::vector<model::MidiNote> kept;
        for (const auto& n : data->notes)
        {
            const auto taken = std::find (takeNotes.begin(), takeNotes.end(), n);
            if (taken != takeNotes.end())
            {
                takeNotes.erase (taken);
                kept.push_back (n);
            }
            else if (n.startBeat < spanStart || n.startBeat >= spanEnd)
            {
                kept.push_back (n);
            }
        }
        if (kept.size() != data->notes.size())
        {
            data->notes = std::move (kept);
            data->bumpChangeCounter();
            selectedNotes_.clear();
            afterNotesRemovedOrAdded();
        }
    }

    if (actionExecutor_ != nullptr && ! (*data == *liveRecordSnapshot_))
        commitEdit (*liveRecordSnapshot_);

    liveRecordSnapshot_.reset();
    liveTakeNotes_.clear();
    if (onNotesChanged)
        onNotesChanged();
    repaint();
}

void PianoRollView::checkLiveRecordTransportState()
{
    if (stepChord_.active && nowMs() - stepChord_.firstNoteMs >= 80.0)
        flushStepChord();

    auto* transport = engine_.getTransportController();

    if (stepInputEnabled_ && ! stepChord_.active && (transport == nullptr || ! transport->isPlaying()))
    {
        const auto p = juce::jmax (0.0, getClipBeatPosition());
        if (std::abs (p - stepCursorBeat_) > 0.001 && stepLastTransportBeat_ >= 0.0
            && std::abs (p - stepLastTransportBeat_) > 0.001)
        {
            stepCursorBeat_ = p;
            repaint();
        }
        stepLastTransportBeat_ = p;
    }

    if (liveRecordEnabled_ && transport != nullptr)
    {
        const auto playing = transport->isPlaying();

        // Every take is committed: a take starting while recording stays on gets a fresh snapshot.
        if (playing && ! liveRecordWasPlaying_ && ! liveRecordSnapshot_.has_value())
        {
            if (auto* data = getActiveMidiData())
                liveRecordSnapshot_ = *data;
            liveTakeNotes_.clear();
        }

        if (liveRecordWasPlaying_ && ! playing)
            commitLiveRecording();
        liveRecordWasPlaying_ = playing;
    }
}
} // namespace kavrodaw::ui
