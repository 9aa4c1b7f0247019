#include "ui/pianoroll/PianoRollView.h"

#include "engine/AudioEngine.h"
#include "model/Project.h"

#include <algorithm>
#include <random>

namespace kavrodaw::ui
{
namespace
{
struct NoteRef
{
    int index = 0;
    double start = 0.0;
    double end = 0.0;
    int noteNumber = 60;
    float velocity = 0.8f;
    int channel = 1;
};

float clampVelocity (float v)
{
    return juce::jlimit (0.01f, 1.0f, v);
}
} // namespace

void PianoRollView::applyToSelectedNotes (const std::function<void (model::MidiNote&)>& change)
{
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr)
        return;

    const auto before = *data;
    for (auto i : validSelection())
    {
        change (data->notes[(size_t) i]);
        data->bumpChangeCounter();
    }
    commitEditAndRefresh (before);
}

//==============================================================================
void PianoRollView::splitSelectedAtPlayhead()
{
    auto* data = getActiveMidiData();
    auto* transport = engine_.getTransportController();
    if (data == nullptr || transport == nullptr)
        return;

    const auto p = transport->getPositionBeats() - clip_->getRange().startBeat;
    if (p <= 0.0)
        return;

    std::vector<int> targets = validSelection();
    if (selectedNotes_.empty())
        for (int i = 0; i < (int) data->notes.size(); ++i)
            targets.push_back (i);

    std::vector<int> candidates;
    for (auto i : targets)
    {
        const auto& n = data->notes[(size_t) i];
        if (n.startBeat < p && p < n.getEndBeat())
            candidates.push_back (i);
    }
    if (candidates.empty())
        return;

    const auto before = *data;
    std::sort (candidates.rbegin(), candidates.rend());
    for (auto i : candidates)
    {
        auto n = data->notes[(size_t) i];
        const auto end = n.getEndBeat();
        if (p - n.startBeat > 0.01 && end - p > 0.01)
        {
            data->notes[(size_t) i].lengthBeats = p - n.startBeat;
            data->bumpChangeCounter();
            n.startBeat = p;
            n.lengthBeats = end - p;
            data->addNote (n);
        }
    }

    clearSelection();
    afterNotesRemovedOrAdded();
    commitEditAndRefresh (before);
}

void PianoRollView::glueSelectedNotes()
{
    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.size() < 2)
        return;

    std::vector<NoteRef> refs;
    for (auto i : validSelection())
    {
        const auto& n = data->notes[(size_t) i];
        refs.push_back ({ i, n.startBeat, n.getEndBeat(), n.noteNumber, n.velocity, n.channel });
    }
    std::stable_sort (refs.begin(), refs.end(), [] (const NoteRef& a, const NoteRef& b)
                      { return a.noteNumber != b.noteNumber ? a.noteNumber < b.noteNumber : a.start < b.start; });

    std::vector<int> toRemove;
    std::vector<model::MidiNote> joined;

    for (size_t r = 0; r < refs.size();)
    {
        auto runEnd = refs[r].end;
        size_t next = r + 1;
        while (next < refs.size() && refs[next].noteNumber == refs[r].noteNumber && refs[next].start - runEnd < 0.05)
        {
            runEnd = juce::jmax (runEnd, refs[next].end);
            ++next;
        }

        if (next - r >= 2)
        {
            // The joined note keeps the channel of the run's first note.
            joined.push_back ({ refs[r].noteNumber, refs[r].velocity, refs[r].start, runEnd - refs[r].start, refs[r].channel });
            for (auto k = r; k < next; ++k)
                toRemove.push_back (refs[k].index);
        }
        r = next;
    }

    if (joined.empty())
        return;

    const auto before = *data;
    std::sort (toRemove.rbegin(), toRemove.rend());
    for (auto i : toRemove)
    {
        data->notes.erase (data->notes.begin() + i);
        data->bumpChangeCounter();
    }
    for (const auto& n : joined)
        data->addNote (n);

    clearSelection();
    afterNotesRemovedOrAdded();
    commitEditAndRefresh (before);
}

void PianoRollView::humanizeSelection (double timingRangeBeats, double velocityRange)
{
    if (getActiveMidiData() == nullptr || selectedNotes_.empty())
        return;

    std::mt19937 generator ((std::mt19937::result_type) (juce::Time::currentTimeMillis() & 0xffffffff));
    const auto uniform = [&generator] (double amount)
    {
        const auto low = (double) generator();
        const auto high = (double) generator();
        const auto unit = (low + high * 4294967296.0) / 18446744073709551616.0;
        return unit * 2.0 * amount - amount;
    };

    applyToSelectedNotes ([&] (model::MidiNote& n)
                          {
                              const auto timing = uniform (timingRangeBeats);
                              const auto velocity = uniform (velocityRange);
                              n.velocity = clampVelocity (n.velocity + (float) velocity);
                              n.startBeat = juce::jmax (0.0, n.startBeat + timing);
                          });
}

void PianoRollView::reverseSelection()
{
    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return;

    auto s = std::numeric_limits<double>::max(), e = 0.0;
    for (auto i : validSelection())
    {
        s = juce::jmin (s, data->notes[(size_t) i].startBeat);
        e = juce::jmax (e, data->notes[(size_t) i].getEndBeat());
    }
    applyToSelectedNotes ([s, e] (model::MidiNote& n) { n.startBeat = juce::jmax (0.0, s + e - n.getEndBeat()); });
}

void PianoRollView::invertSelection()
{
    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return;

    int lowest = 127, highest = 0;
    for (auto i : validSelection())
    {
        lowest = juce::jmin (lowest, data->notes[(size_t) i].noteNumber);
        highest = juce::jmax (highest, data->notes[(size_t) i].noteNumber);
    }
    applyToSelectedNotes ([lowest, highest] (model::MidiNote& n)
                          { n.noteNumber = juce::jlimit (0, 127, lowest + highest - n.noteNumber); });
}

void PianoRollView::scaleQuantizeSelection()
{
    if (getActiveMidiData() == nullptr || selectedNotes_.empty())
        return;
    applyToSelectedNotes ([this] (model::MidiNote& n) { n.noteNumber = snapNoteToCurrentScale (n.noteNumber); });
}

void PianoRollView::scaleSelectionTiming (double factor, double shortestLength)
{
    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return;

    // The earliest selected note stays where it is.
    auto anchor = std::numeric_limits<double>::max();
    for (auto i : validSelection())
        anchor = juce::jmin (anchor, data->notes[(size_t) i].startBeat);
    applyToSelectedNotes ([anchor, factor, shortestLength] (model::MidiNote& n)
                          {
                              n.startBeat = anchor + (n.startBeat - anchor) * factor;
                              n.lengthBeats = juce::jmax (n.lengthBeats * factor, shortestLength);
                          });
}

void PianoRollView::doubleSpeedSelection() { scaleSelectionTiming (0.5, 0.03125); }
void PianoRollView::halfSpeedSelection() { scaleSelectionTiming (2.0, std::numeric_limits<double>::lowest()); }

void PianoRollView::velocityRampSelection (float fromVelocity, float toVelocity)
{
    auto* data = getActiveMidiData();
    if (data == nullptr)
        return;

    std::vector<std::pair<double, int>> positions;
    for (auto i : validSelection())
        positions.push_back ({ data->notes[(size_t) i].startBeat, i });
    if (positions.size() < 2)
        return;

    std::stable_sort (positions.begin(), positions.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });

    const auto first = positions.front().first;
    const auto span = positions.back().first - first;
    const auto before = *data;

    for (const auto& [start, index] : positions)
    {
        float v;
        if (span > 0.001)
            v = fromVelocity + (float) ((start - first) / span) * (toVelocity - fromVelocity);
        else
            v = fromVelocity + (toVelocity - fromVelocity) * 0.5f;
        data->notes[(size_t) index].velocity = clampVelocity (v);
        data->bumpChangeCounter();
    }

    commitEditAndRefresh (before);
}

void PianoRollView::crescendoSelection() { velocityRampSelection (0.3f, 1.0f); }
void PianoRollView::decrescendoSelection() { velocityRampSelection (1.0f, 0.3f); }

//==============================================================================
void PianoRollView::legatoSelection()
{
    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return;

    std::vector<std::pair<double, int>> order;
    for (int i = 0; i < (int) data->notes.size(); ++i)
        order.push_back ({ data->notes[(size_t) i].startBeat, i });
    std::sort (order.begin(), order.end());

    const auto before = *data;
    for (auto i : validSelection())
    {
        auto& n = data->notes[(size_t) i];
        for (const auto& [start, other] : order)
        {
            if (other != i && start > n.startBeat && data->notes[(size_t) other].noteNumber == n.noteNumber)
            {
                n.lengthBeats = start - n.startBeat;
                data->bumpChangeCounter();
                break;
            }
        }
    }

    commitEditAndRefresh (before);
}

void PianoRollView::muteOrUnmuteSelection()
{
    auto* data = getActiveMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return;

    bool anySounding = false;
    for (auto i : validSelection())
        anySounding = anySounding || data->notes[(size_t) i].velocity > 0.0f;

    const auto v = anySounding ? 0.0f : 0.8f;
    applyToSelectedNotes ([v] (model::MidiNote& n) { n.velocity = v; });
}

void PianoRollView::transposeSelection (int semitones)
{
    if (getActiveMidiData() == nullptr || selectedNotes_.empty())
        return;
    applyToSelectedNotes ([semitones] (model::MidiNote& n) { n.noteNumber = juce::jlimit (0, 127, n.noteNumber + semitones); });
}

void PianoRollView::moveSelection (double beats)
{
    if (getActiveMidiData() == nullptr || selectedNotes_.empty())
        return;
    applyToSelectedNotes ([beats] (model::MidiNote& n) { n.startBeat = juce::jmax (0.0, n.startBeat + beats); });
}
} // namespace kavrodaw::ui
