#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "model/Project.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavrodaw::ai
{
namespace midiadv
{
namespace
{
/** The frame of the four transforms: every MIDI clip of the selected tracks
    gets its note list rewritten and its change counter raised; before that,
    each selected track's clips are kept, and undo gives the track exactly
    those clips back. One generator per perform, seeded with the given seed or
    with a fresh one, feeds every draw in track, clip and note order. */
class TransformAction : public model::DAWAction
{
public:
    TransformAction (const juce::String& description, model::Project& p, std::vector<juce::Uuid> ids, int seedToUse)
        : model::DAWAction (description), project (p), trackIds (distinct (std::move (ids))), seed (seedToUse)
    {
    }

    bool perform() override
    {
        snapshots.clear();
        juce::Random random ((juce::int64) (seed >= 0 ? seed : juce::Random::getSystemRandom().nextInt()));
        beginPerform();

        // Each MIDI clip's notes move into the kept copy (nothing is copied) and the
        // transform writes the clip's new list from them.
        bool edited = false;
        tools::NoteChangeTally tally;
        for (const auto& id : trackIds)
        {
            const auto* track = project.getTrack (id);
            if (track == nullptr)
                continue;

            tools::TrackClips snapshot { id, {} };
            snapshot.clips.reserve (track->getClips().size());
            for (const auto& clip : track->getClips())
            {
                if (clip == nullptr)
                    continue;
                auto* midi = clip->isMidi() ? clip->getMidiData() : nullptr;
                if (midi == nullptr)
                {
                    snapshot.clips.push_back (*clip);
                    continue;
                }

                auto input = std::move (midi->notes);
                midi->notes = {};
                snapshot.clips.push_back (*clip);
                auto& kept = snapshot.clips.back().getMidiData()->notes;
                kept = std::move (input);
                transform (kept, midi->notes, random);
                tally.add (kept, midi->notes);
                midi->bumpChangeCounter();
                edited = true;
            }
            snapshots.push_back (std::move (snapshot));
        }

        if (! edited)
        {
            snapshots.clear();
            return false;
        }
        answer = tools::describeMidiEdit (getDescription(), project, trackIds) + " " + tally.describe();
        tools::touch (project);
        return true;
    }

    /** Names the tracks transformed and their MIDI clips, and how many notes changed or became how many. */
    juce::String getToolResultText() const override { return answer; }

    /** The clips of the tracks listed. */
    model::EditTargets getTargets() const override
    {
        auto targets = model::EditTargets::parts();
        for (const auto& id : trackIds)
            targets.trackClips (id);
        return targets;
    }

    bool undo() override
    {
        tools::restoreClips (project, snapshots);
        tools::touch (project);
        return true;
    }

protected:
    virtual void beginPerform() {}
    /** Writes the clip's new notes into the empty `output` from the notes it held. */
    virtual void transform (const std::vector<model::MidiNote>& notes, std::vector<model::MidiNote>& output,
                            juce::Random& random) = 0;

private:
    static std::vector<juce::Uuid> distinct (std::vector<juce::Uuid> ids)
    {
        std::vector<juce::Uuid> result;
        for (auto& id : ids)
            if (std::find (result.begin(), result.end(), id) == result.end())
                result.push_back (id);
        return result;
    }

    model::Project& project;
    const std::vector<juce::Uuid> trackIds;
    const int seed;
    std::vector<tools::TrackClips> snapshots;
    juce::String answer;
};

class ArpTransformAction final : public TransformAction
{
public:
    ArpTransformAction (model::Project& p, std::vector<juce::Uuid> ids, juce::String modeToUse, juce::String rateToUse,
                        int octavesToUse, double gateToUse, int seed)
        : TransformAction ("Arp transform MIDI", p, std::move (ids), seed), mode (std::move (modeToUse)),
          rate (std::move (rateToUse)), octaves (octavesToUse), gate (gateToUse)
    {
    }

private:
    double step() const
    {
        if (rate == "1/4")
            return 1.0;
        if (rate == "1/8")
            return 0.5;
        if (rate == "1/32")
            return 0.125;
        return 0.25;
    }

    void transform (const std::vector<model::MidiNote>& notes, std::vector<model::MidiNote>& output,
                    juce::Random& random) override
    {
        if (notes.empty())
            return;

        // The generated notes replace the input entirely, so only the earliest start,
        // the latest end and the set of pitches matter (no sort of the input needed).
        double start = notes.front().startBeat;
        for (const auto& note : notes)
            start = std::min (start, note.startBeat);
        double end = start + 4.0;
        std::array<bool, 128> present {};
        std::vector<int> pitches;
        bool outsideMidiRange = false;
        for (const auto& note : notes)
        {
            end = std::max (end, note.getEndBeat());
            if (note.noteNumber >= 0 && note.noteNumber < 128)
                present[(size_t) note.noteNumber] = true;
            else
                outsideMidiRange = true;
        }
        if (outsideMidiRange)
        {
            for (const auto& note : notes)
                pitches.push_back (note.noteNumber);
            std::sort (pitches.begin(), pitches.end());
            pitches.erase (std::unique (pitches.begin(), pitches.end()), pitches.end());
        }
        else
        {
            for (int pitch = 0; pitch < 128; ++pitch)
                if (present[(size_t) pitch])
                    pitches.push_back (pitch);
        }

        std::vector<int> pool;
        for (int octave = 0; octave < octaves; ++octave)
            for (const int pitch : pitches)
                pool.push_back (juce::jlimit (0, 127, pitch + 12 * octave));
        if (mode == "down")
            std::sort (pool.begin(), pool.end(), std::greater<>());

        const double stepBeats = step();
        const double length = std::max (0.02, gate * stepBeats);
        const int last = (int) pool.size() - 1;

        const bool randomMode = mode == "random";
        const bool upDownMode = mode == "updown";
        std::vector<model::MidiNote> result;
        if (const double steps = (end - start) / stepBeats; steps >= 0.0 && steps < 1.0e7)
            result.reserve ((size_t) steps + 2);
        int index = 0;
        bool rising = true;
        double t = start;
        do
        {
            int pitch = 0;
            if (randomMode)
            {
                pitch = pool[(size_t) random.nextInt ((int) pool.size())];
            }
            else if (upDownMode)
            {
                pitch = pool[(size_t) index];
                const int next = rising ? index + 1 : index - 1;
                const int m = std::min (next, last);
                rising = m <= 0 || (rising && next < last);
                index = m < 0 ? 0 : m;
            }
            else
            {
                pitch = pool[(size_t) index];
                index = index + 1 > last ? 0 : index + 1;
            }
            result.push_back ({ pitch, 0.8f, t, length, 1 });
            t += stepBeats;
        } while (t < end);

        output = std::move (result);
    }

    const juce::String mode, rate;
    const int octaves;
    const double gate;
};

class MidiProbabilityAction final : public TransformAction
{
public:
    MidiProbabilityAction (model::Project& p, std::vector<juce::Uuid> ids, double probabilityToUse, int seed)
        : TransformAction ("MIDI probability", p, std::move (ids), seed), probability (probabilityToUse)
    {
    }

private:
    void transform (const std::vector<model::MidiNote>& notes, std::vector<model::MidiNote>& kept,
                    juce::Random& random) override
    {
        for (const auto& note : notes)
            if (random.nextDouble() <= probability)
                kept.push_back (note);
        if (kept.empty() && ! notes.empty())
            kept.push_back (notes.front());
    }

    const double probability;
};

class RatchetMidiAction final : public TransformAction
{
public:
    RatchetMidiAction (model::Project& p, std::vector<juce::Uuid> ids, int repeatsToUse, double probabilityToUse,
                       double falloffToUse, int seed)
        : TransformAction ("Ratchet MIDI", p, std::move (ids), seed), repeats (repeatsToUse),
          probability (probabilityToUse), falloff (falloffToUse)
    {
    }

private:
    /** The result is every kept note and every repeat, ordered by start; notes
        that start together stay in the order they were written (kept note or
        repeats of the first input note, then those of the next, ...). One draw
        per note, in note order, decides whether it is split. */
    void transform (const std::vector<model::MidiNote>& notes, std::vector<model::MidiNote>& output,
                    juce::Random& random) override
    {
        split.resize (notes.size());
        size_t count = 0;
        bool ordered = true;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            split[i] = random.nextDouble() <= probability ? 1 : 0;
            count += split[i] != 0 ? (size_t) repeats : 1;
            const auto& note = notes[i];
            if (! std::isfinite (note.startBeat) || ! std::isfinite (note.lengthBeats)
                || (i > 0 && note.startBeat < notes[i - 1].startBeat))
                ordered = false;
        }
        output.reserve (count);

        if (ordered)
            mergeRepeats (notes, output);
        else
            appendAndSort (notes, output);
    }

    double subLength (const model::MidiNote& note) const { return std::max (0.01, note.lengthBeats / (double) repeats); }

    model::MidiNote repeatOf (const model::MidiNote& note, int i, double sub) const
    {
        auto repeat = note;
        repeat.startBeat = note.startBeat + (double) i * sub;
        repeat.lengthBeats = sub;
        repeat.velocity = juce::jlimit (0.0f, 1.0f, note.velocity - (float) ((double) i * falloff));
        return repeat;
    }

    /** Input in start order: each split note's later repeats wait in a small heap
        (one entry per note still sounding its repeats) and are written once no
        earlier-written note starts before them. Same order as a stable sort of
        the appended list, without the sort. */
    void mergeRepeats (const std::vector<model::MidiNote>& notes, std::vector<model::MidiNote>& output)
    {
        pending.clear();
        const auto later = [] (const Pending& a, const Pending& b)
        {
            return a.start != b.start ? a.start > b.start : a.note > b.note;
        };
        const auto writeFirstPending = [&]
        {
            std::pop_heap (pending.begin(), pending.end(), later);
            auto& next = pending.back();
            const auto& note = notes[next.note];
            output.push_back (repeatOf (note, next.index, next.sub));
            if (++next.index < repeats)
            {
                next.start = note.startBeat + (double) next.index * next.sub;
                std::push_heap (pending.begin(), pending.end(), later);
            }
            else
            {
                pending.pop_back();
            }
        };

        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& note = notes[i];
            while (! pending.empty() && pending.front().start <= note.startBeat)
                writeFirstPending();

            if (split[i] == 0)
            {
                output.push_back (note);
                continue;
            }
            const double sub = subLength (note);
            output.push_back (repeatOf (note, 0, sub));
            pending.push_back ({ note.startBeat + sub, i, 1, sub });
            std::push_heap (pending.begin(), pending.end(), later);
        }
        while (! pending.empty())
            writeFirstPending();
    }

    /** Any other input (out of order, or with a start or length that is not a
        finite number): append every note or its repeats, then sort by start. */
    void appendAndSort (const std::vector<model::MidiNote>& notes, std::vector<model::MidiNote>& output) const
    {
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& note = notes[i];
            if (split[i] == 0)
            {
                output.push_back (note);
                continue;
            }
            const double sub = subLength (note);
            for (int r = 0; r < repeats; ++r)
                output.push_back (repeatOf (note, r, sub));
        }
        std::stable_sort (output.begin(), output.end(),
                          [] (const model::MidiNote& a, const model::MidiNote& b) { return a.startBeat < b.startBeat; });
    }

    struct Pending
    {
        double start;
        size_t note;
        int index;
        double sub;
    };

    const int repeats;
    const double probability, falloff;
    std::vector<juce::uint8> split;
    std::vector<Pending> pending;
};

class MidiStrumAction final : public TransformAction
{
public:
    MidiStrumAction (model::Project& p, std::vector<juce::Uuid> ids, double amountToUse, juce::String directionToUse,
                     int seed)
        : TransformAction ("MIDI strum", p, std::move (ids), seed), amount (amountToUse),
          direction (std::move (directionToUse))
    {
    }

private:
    void beginPerform() override { flip = false; }

    void transform (const std::vector<model::MidiNote>& input, std::vector<model::MidiNote>& notes,
                    juce::Random& random) override
    {
        if (input.empty())
            return;

        notes = input;
        std::stable_sort (notes.begin(), notes.end(), [] (const model::MidiNote& a, const model::MidiNote& b)
        {
            if (a.startBeat != b.startBeat)
                return a.startBeat < b.startBeat;
            return a.noteNumber < b.noteNumber;
        });

        for (size_t first = 0; first < notes.size();)
        {
            const double groupStart = notes[first].startBeat;
            size_t end = first + 1;
            while (end < notes.size() && std::abs (notes[end].startBeat - groupStart) < 0.000001)
                ++end;

            const size_t k = end - first;
            if (k >= 2)
            {
                const bool reversed = direction == "down" || (direction == "alternate" && flip);
                for (size_t l = 0; l < k; ++l)
                {
                    auto& note = notes[reversed ? end - 1 - l : first + l];
                    const double r = random.nextDouble();
                    const double start = ((double) l * amount + note.startBeat) + ((2.0 * r - 1.0) * amount) * 0.12;
                    note.startBeat = start < 0.0 ? 0.0 : start;
                }
                if (direction == "alternate")
                    flip = ! flip;
            }
            first = end;
        }
    }

    const double amount;
    const juce::String direction;
    bool flip = false;
};

/** The seed argument: its integer value, negatives raised to 0; -1 without one. */
int readSeed (const juce::var& args)
{
    if (! tools::has (args, "seed"))
        return -1;
    return std::max (0, tools::integer (args, "seed").value_or (0));
}

double clampedOr (const juce::var& args, const char* name, double lo, double hi, double fallback)
{
    if (! tools::has (args, name))
        return fallback;
    return tools::clamped (tools::number (args, name), lo, hi).value_or (fallback);
}

/** The common factory steps: an object naming at least one track, or none. */
template <typename Build>
ActionRegistry::Factory transformFactory (Build build)
{
    return [build] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
    {
        if (! tools::isObject (args))
            return nullptr;
        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
        if (ids.empty())
            return nullptr;
        // Tracks that are there but hold no MIDI: said, not answered with a bare failure.
        if (const auto why = tools::whyNoMidiClip (project, ids); why.isNotEmpty())
            return tools::refuse (why);
        return build (project, std::move (ids), args);
    };
}
} // namespace
} // namespace midiadv

void registerMidiEditAdvActions (ActionRegistry& registry)
{
    using namespace midiadv;
    using Ids = std::vector<juce::Uuid>;

    tools::addTool (registry, "arp_transform_midi", ToolLevel::edit, "Transform MIDI notes into an arpeggiated sequence.",
                    R"j({"type":"object","properties":{"track_names":{"type":"array","items":{"type":"string"}},
"mode":{"type":"string","enum":["up","down","updown","random","order"]},
"rate":{"type":"string","enum":["1/4","1/8","1/16","1/32"]},
"octaves":{"type":"integer","minimum":1,"maximum":4},
"gate":{"type":"number","minimum":0.05,"maximum":1.0},
"seed":{"type":"integer","minimum":0}},"required":["track_names","mode"]})j",
                    transformFactory ([] (model::Project& p, Ids ids, const juce::var& args)
                    {
                        const auto mode = tools::text (args, "mode").trim().toLowerCase();
                        const auto rate = tools::has (args, "rate") ? tools::text (args, "rate").trim() : juce::String ("1/16");
                        const int octaves = tools::has (args, "octaves")
                                                ? tools::clampedInt (tools::number (args, "octaves"), 1, 4).value_or (2)
                                                : 2;
                        const double gate = clampedOr (args, "gate", 0.05, 1.0, 0.7);
                        return std::make_unique<ArpTransformAction> (p, std::move (ids), mode, rate, octaves, gate,
                                                                     readSeed (args));
                    }));

    tools::addTool (registry, "midi_probability", ToolLevel::edit, "Keep notes by probability (human variation).",
                    R"j({"type":"object","properties":{"track_names":{"type":"array","items":{"type":"string"}},
"probability":{"type":"number","minimum":0.0,"maximum":1.0},
"seed":{"type":"integer","minimum":0}},"required":["track_names","probability"]})j",
                    transformFactory ([] (model::Project& p, Ids ids, const juce::var& args)
                    {
                        const double probability = tools::clamped (tools::number (args, "probability"), 0.0, 1.0).value_or (0.0);
                        return std::make_unique<MidiProbabilityAction> (p, std::move (ids), probability, readSeed (args));
                    }));

    tools::addTool (registry, "ratchet_midi", ToolLevel::edit, "Split notes into ratcheted repeats with optional chance.",
                    R"j({"type":"object","properties":{"track_names":{"type":"array","items":{"type":"string"}},
"repeats":{"type":"integer","minimum":2,"maximum":8},
"probability":{"type":"number","minimum":0.0,"maximum":1.0},
"velocity_falloff":{"type":"number","minimum":0.0,"maximum":1.0},
"seed":{"type":"integer","minimum":0}},"required":["track_names","repeats"]})j",
                    transformFactory ([] (model::Project& p, Ids ids, const juce::var& args)
                    {
                        const int repeats = tools::clampedInt (tools::number (args, "repeats"), 2, 8).value_or (2);
                        const double probability = clampedOr (args, "probability", 0.0, 1.0, 1.0);
                        const double falloff = clampedOr (args, "velocity_falloff", 0.0, 1.0, 0.08);
                        return std::make_unique<RatchetMidiAction> (p, std::move (ids), repeats, probability, falloff,
                                                                    readSeed (args));
                    }));

    tools::addTool (registry, "midi_strum", ToolLevel::edit, "Strum simultaneous chord notes by staggering start times.",
                    R"j({"type":"object","properties":{"track_names":{"type":"array","items":{"type":"string"}},
"amount_beats":{"type":"number","minimum":0.0,"maximum":0.1},
"direction":{"type":"string","enum":["up","down","alternate"]},
"seed":{"type":"integer","minimum":0}},"required":["track_names"]})j",
                    transformFactory ([] (model::Project& p, Ids ids, const juce::var& args)
                    {
                        const double amount = clampedOr (args, "amount_beats", 0.0, 0.1, 0.015);
                        const auto direction = tools::has (args, "direction") ? tools::text (args, "direction").trim().toLowerCase()
                                                                               : juce::String ("up");
                        return std::make_unique<MidiStrumAction> (p, std::move (ids), amount, direction, readSeed (args));
                    }));
}
} // namespace kavrodaw::ai
