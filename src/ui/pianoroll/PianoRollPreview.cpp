#include "ui/pianoroll/PianoRollView.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "model/Project.h"

#include <array>

namespace kavrodaw::ui
{
bool PianoRollView::isBlackKey (int note) const
{
    if (note < 0)
        return false;
    switch (note % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

juce::String PianoRollView::getNoteNameForNumber (int note) const
{
    static const auto names = []
    {
        static const std::array<const char*, 12> pcs { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        std::array<juce::String, 128> table;
        for (int n = 0; n < 128; ++n)
            table[(size_t) n] = juce::String (pcs[(size_t) (n % 12)]) + juce::String (n / 12 - 1);
        return table;
    }();
    return names[(size_t) juce::jlimit (0, 127, note)];
}

juce::String PianoRollView::getIntervalName (int semitones)
{
    static const std::array<const char*, 12> names { "unison", "m2", "M2", "m3", "M3", "P4",
                                                     "TT",     "P5", "m6", "M6", "m7", "M7" };
    const auto a = std::abs (semitones);
    const auto pc = a % 12;

    juce::String name;
    if (pc == 0)
        name = semitones == 0 ? "unison" : "oct";
    else
        name = names[(size_t) pc];

    if (a > 12 && a < 24 && pc != 0)
        name << "+oct";
    else if (a >= 24 && pc != 0)
        name << "+" << (a / 12) << "oct";
    else if (a >= 24)
        name = juce::String (a / 12) + "oct"; // whole octaves from two up read "2oct", "3oct"

    if (semitones > 0)
        return "+" + name;
    if (semitones < 0)
        return "-" + name;
    return name;
}

juce::Rectangle<int> PianoRollView::getPianoKeyRect (int note) const
{
    const auto a = getPianoArea();
    const auto y = noteNumberToScreenY (note);
    if (y < a.getY() || y > a.getBottom())
        return {};
    return { a.getX(), y - rowHeight_ / 2, a.getWidth(), rowHeight_ };
}

int PianoRollView::getPianoKeyFromY (int y) const
{
    return screenYToNoteNumber (y);
}

void PianoRollView::handlePianoKeyClick (const juce::MouseEvent& e)
{
    const auto n = screenYToNoteNumber (e.y);
    if (n >= 0 && n <= 127)
        playNotePreview (n, 0.8f);
}

int PianoRollView::trackIndexInEngineProject() const
{
    auto* project = engine_.getProject();
    if (project == nullptr)
        return -1;

    const auto& tracks = project->getTracks();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i] != nullptr && tracks[i]->getId() == trackId_)
            return (int) i;
    return -1;
}

void PianoRollView::sendPreviewMessage (int trackIndex, const juce::MidiMessage& message)
{
    engine_.sendMidiToTrack (trackIndex, message);
    if (onPreviewMessage)
        onPreviewMessage (trackIndex, message);
}

void PianoRollView::playNotePreview (int note, float velocity)
{
    if (velocity > 1.0f || velocity <= 0.0f || note < 0 || note > 127)
        return;

    stopNotePreview (note);

    const auto index = trackIndexInEngineProject();
    if (index < 0)
        return;

    try
    {
        sendPreviewMessage (index, juce::MidiMessage::noteOn (1, note, velocity));
        previewNotes_.push_back ({ note, nowMs(), 125.0 });
    }
    catch (const std::exception& e)
    {
        Logger::error ("Error playing note preview: " + juce::String (e.what()));
    }
}

void PianoRollView::stopNotePreview (int note)
{
    if (note < 0 || note > 127)
        return;

    const auto it = std::find_if (previewNotes_.begin(), previewNotes_.end(),
                                  [note] (const PreviewNote& p) { return p.noteNumber == note; });
    if (it == previewNotes_.end() || engine_.getProject() == nullptr)
        return;

    const auto index = trackIndexInEngineProject();
    if (index < 0)
        return;

    try
    {
        sendPreviewMessage (index, juce::MidiMessage::noteOff (1, note, (juce::uint8) 0));
        previewNotes_.erase (it);
    }
    catch (const std::exception& e)
    {
        Logger::error ("Error stopping note preview: " + juce::String (e.what()));
    }
}

void PianoRollView::stopAllNotePreviews()
{
    refreshClipPointer();
    if (previewNotes_.empty() || engine_.getProject() == nullptr)
        return;

    const auto index = trackIndexInEngineProject();
    if (index < 0)
        return;

    try
    {
        for (const auto& p : previewNotes_)
            sendPreviewMessage (index, juce::MidiMessage::noteOff (1, p.noteNumber, (juce::uint8) 0));
        previewNotes_.clear();
    }
    catch (const std::exception& e)
    {
        Logger::error ("Error stopping all note previews: " + juce::String (e.what()));
    }
}

void PianoRollView::checkPreviewNoteTimeouts()
{
    if (previewNotes_.empty())
        return;

    // A monotonic clock: a wall-clock step can neither end a preview early nor keep it sounding.
    const auto now = nowMs();
    const auto index = engine_.getProject() != nullptr ? trackIndexInEngineProject() : -1;

    for (auto it = previewNotes_.begin(); it != previewNotes_.end();)
    {
        if (now - it->startTimeMs >= it->durationMs)
        {
            if (index >= 0)
            {
                try
                {
                    sendPreviewMessage (index, juce::MidiMessage::noteOff (1, it->noteNumber, (juce::uint8) 0));
                }
                catch (const std::exception& e)
                {
                    Logger::error ("Error auto-stopping preview note: " + juce::String (e.what()));
                }
            }
            it = previewNotes_.erase (it);
        }
        else
        {
            ++it;
        }
    }
}
} // namespace kavrodaw::ui
