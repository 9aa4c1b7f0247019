#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/generators/MidiPatternGenerator.h"
#include "ai/tools/ToolGroups.h"
#include "model/Project.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavrodaw::ai
{
namespace midiedit
{
namespace
{
/** The frame of every MIDI edit: the whole MIDI clips of the target tracks are
    edited in place, each clip's change counter raised once, so playback
    rebuilds its cached events as for any note edit; undo leaves each target
    track exactly the clips it had before (see tools::restoreClips). A perform
    that finds no MIDI clip changes nothing and returns false. */
class MidiEditAction : public model::DAWAction
{
public:
    using ClipSnap = tools::TrackClips;

    MidiEditAction (const juce::String& description, model::Project& p, std::vector<juce::Uuid> ids)
        : model::DAWAction (description), project (p), trackIds (std::move (ids))
    {
    }

    bool perform() override
    {
        snapshots.clear();
        for (const auto& id : trackIds)
            if (const auto* track = project.getTrack (id))
                snapshots.push_back (tools::snapshotClips (*track));

        beforeEdits();

        int edited = 0;
        tools::NoteChangeTally tally;
        for (const auto& id : trackIds)
        {
            const auto* track = project.getTrack (id);
            if (track == nullptr)
                continue;

            for (const auto& clip : track->getClips())
            {
                auto* midi = clip != nullptr && clip->isMidi() ? clip->getMidiData() : nullptr;
                if (midi == nullptr)
                    continue;
                // An edit that orders the notes by start is compared with them in that order.
                if (ordersByStart())
                    sortByStart (midi->notes);
                const auto before = midi->notes;
                editNotes (midi->notes);
                tally.add (before, midi->notes);
                midi->bumpChangeCounter();
                ++edited;
            }
        }

        if (edited == 0)
            return false;

        answer = tools::describeMidiEdit (getDescription(), project, trackIds) + " " + tally.describe();
        if (const auto more = extraNote(); more.isNotEmpty())
            answer << " " << more;
        tools::touch (project);
        return true;
    }

    /** Names the tracks edited and their MIDI clips, how many notes changed and by how much,
        then what the edit adds (extraNote). */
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
    /** Runs once per perform, after the snapshots and before the first clip. */
    virtual void beforeEdits() {}
    /** What the answer says beyond the tracks edited; empty for nothing. */
    virtual juce::String extraNote() const { return {}; }
    virtual void editNotes (std::vector<model::MidiNote>& notes) = 0;
    /** True for an edit that puts the notes in order of their start first (sortByStart). */
    virtual bool ordersByStart() const { return false; }

    /** By start, notes that start together keeping their stored order. */
    static void sortByStart (std::vector<model::MidiNote>& notes)
    {
        std::stable_sort (notes.begin(), notes.end(),
                          [] (const model::MidiNote& a, const model::MidiNote& b) { return a.startBeat < b.startBeat; });
    }

private:
    model::Project& project;
    const std::vector<juce::Uuid> trackIds;
    std::vector<ClipSnap> snapshots;
    juce::String answer;
};

class TransposeMidiAction final : public MidiEditAction
{
public:
    TransposeMidiAction (model::Project& p, std::vector<juce::Uuid> ids, int semitonesToMove)
        : MidiEditAction ("Transpose MIDI", p, std::move (ids)), semitones (semitonesToMove)
    {
    }

    /** Notes that would leave the MIDI range stop at its edge, and the answer counts them. */
    juce::String extraNote() const override
    {
        if (heldAtEdge == 0)
            return {};
        return juce::String (heldAtEdge) + (heldAtEdge == 1 ? " note" : " notes") + " would have left the MIDI range (0 to 127) and "
               + (heldAtEdge == 1 ? "was" : "were") + " held at its edge.";
    }

private:
    void beforeEdits() override { heldAtEdge = 0; }

    void editNotes (std::vector<model::MidiNote>& notes) override
    {
        for (auto& note : notes)
        {
            const int moved = note.noteNumber + semitones;
            heldAtEdge += (moved < 0 || moved > 127) ? 1 : 0;
            note.noteNumber = juce::jlimit (0, 127, moved);
        }
    }

    const int semitones;
    int heldAtEdge = 0;
};

class ScaleNoteLengthsAction final : public MidiEditAction
{
public:
    ScaleNoteLengthsAction (model::Project& p, std::vector<juce::Uuid> ids, double f, double minLength, double maxLength)
        : MidiEditAction ("Scale MIDI note lengths", p, std::move (ids)), factor (f), minimum (minLength), maximum (maxLength)
    {
    }

private:
    void editNotes (std::vector<model::MidiNote>& notes) override
    {
        for (auto& note : notes)
        {
            const double scaled = note.lengthBeats * factor;
            note.lengthBeats = scaled < minimum ? minimum : std::min (scaled, maximum);
        }
    }

    const double factor, minimum, maximum;
};

class SetMidiVelocityAction final : public MidiEditAction
{
public:
    SetMidiVelocityAction (model::Project& p, std::vector<juce::Uuid> ids, float v)
        : MidiEditAction ("Set MIDI velocity", p, std::move (ids)), velocity (v)
    {
    }

private:
    void editNotes (std::vector<model::MidiNote>& notes) override
    {
        for (auto& note : notes)
            note.velocity = velocity;
    }

    const float velocity;
};

class ApplySwingAction final : public MidiEditAction
{
public:
    ApplySwingAction (model::Project& p, std::vector<juce::Uuid> ids, double g, double amount, double s)
        : MidiEditAction ("Apply MIDI swing", p, std::move (ids)), grid (g), swing (amount), strength (s)
    {
    }

private:
    void editNotes (std::vector<model::MidiNote>& notes) override
    {
        for (auto& note : notes)
        {
            const double s = note.startBeat;
            const double k = std::round (s / grid);
            double target = k * grid;
            if (k > 0.0 && std::fmod (k, 2.0) == 1.0)
                target += swing * 0.5 * grid;
            note.startBeat = std::max (0.0, s + (target - s) * strength);
        }
    }

    const double grid, swing, strength;
};

class RandomizeMidiAction final : public MidiEditAction
{
public:
    RandomizeMidiAction (model::Project& p, std::vector<juce::Uuid> ids, double timing, double velocityAmount, int s)
        : MidiEditAction ("Randomize MIDI", p, std::move (ids)), timingRange (timing), velocityRange (velocityAmount), seed (s)
    {
    }

private:
    void beforeEdits() override
    {
        const int seedToUse = seed >= 0 ? seed : juce::Random::getSystemRandom().nextInt();
        random = juce::Random ((juce::int64) seedToUse);
    }

    void editNotes (std::vector<model::MidiNote>& notes) override
    {
        for (auto& note : notes)
        {
            const double dt = (random.nextDouble() * 2.0 - 1.0) * timingRange;
            const double dv = (random.nextDouble() * 2.0 - 1.0) * velocityRange;
            note.startBeat = std::max (0.0, note.startBeat + dt);
            note.velocity = juce::jlimit (0.0f, 1.0f, note.velocity + (float) dv);
        }
    }

    const double timingRange, velocityRange;
    const int seed; // below 0: a fresh seed at every perform
    juce::Random random;
};

class FitToScaleAction final : public MidiEditAction
{
public:
    FitToScaleAction (model::Project& p, std::vector<juce::Uuid> ids, int rootNote, std::vector<int> scaleIntervals, double s)
        : MidiEditAction ("Fit MIDI to scale", p, std::move (ids)), root (rootNote), intervals (std::move (scaleIntervals)),
          strength (s)
    {
    }

private:
    void editNotes (std::vector<model::MidiNote>& notes) override
    {
        const int pitchClass = root % 12;
        for (auto& note : notes)
        {
            const int p = note.noteNumber;
            int target = p, distance = 999;
            // Octaves far enough apart that every note from 0 to 127 has its nearest scale note among them.
            for (int octave = -2; octave <= 10; ++octave)
                for (const int interval : intervals)
                {
                    const int candidate = pitchClass + interval + 12 * octave;
                    if (std::abs (candidate - p) < distance)
                    {
                        distance = std::abs (candidate - p);
                        target = candidate;
                    }
                }
            const double moved = std::round (p + (target - p) * strength);
            note.noteNumber = juce::jlimit (0, 127, (int) moved);
        }
    }

    const int root;
    const std::vector<int> intervals;
    const double strength;
};

class ArticulateMidiAction final : public MidiEditAction
{
public:
    ArticulateMidiAction (model::Project& p, std::vector<juce::Uuid> ids, juce::String m, double a)
        : MidiEditAction ("Articulate MIDI", p, std::move (ids)), mode (std::move (m)), amount (a)
    {
    }

    bool ordersByStart() const override { return true; }

private:
    void editNotes (std::vector<model::MidiNote>& notes) override
    {
        sortByStart (notes);

        if (mode == "staccato")
        {
            for (auto& note : notes)
                note.lengthBeats = std::max (note.lengthBeats * 0.45 * amount, 0.03);
            return;
        }

        // Legato: each note reaches toward the next note that starts later, so
        // the notes of a chord are shaped alike.
        std::vector<double> nextStart (notes.size());
        for (size_t i = notes.size(); i-- > 0;)
        {
            const double start = notes[i].startBeat;
            if (i + 1 == notes.size())
                nextStart[i] = start + 4.0;
            else if (notes[i + 1].startBeat > start)
                nextStart[i] = notes[i + 1].startBeat;
            else
                nextStart[i] = nextStart[i + 1];
        }

        for (size_t i = 0; i < notes.size(); ++i)
        {
            auto& note = notes[i];
            const double gap = std::max (nextStart[i] - note.startBeat - 0.01, 0.05);
            note.lengthBeats = std::min ((amount * 0.4 + 1.0) * note.lengthBeats, gap);
        }
    }

    const juce::String mode;
    const double amount;
};

class VelocityRampAction final : public MidiEditAction
{
public:
    VelocityRampAction (model::Project& p, std::vector<juce::Uuid> ids, float from, float to)
        : MidiEditAction ("Velocity ramp MIDI", p, std::move (ids)), startVelocity (from), endVelocity (to)
    {
    }

    bool ordersByStart() const override { return true; }

private:
    void editNotes (std::vector<model::MidiNote>& notes) override
    {
        sortByStart (notes);
        if (notes.size() == 1)
        {
            notes.front().velocity = startVelocity;
            return;
        }

        const float last = (float) (notes.size() - 1);
        for (size_t i = 0; i < notes.size(); ++i)
            notes[i].velocity = ((float) i / last) * (endVelocity - startVelocity) + startVelocity;
    }

    const float startVelocity, endVelocity;
};

class RemoveShortNotesAction final : public MidiEditAction
{
public:
    RemoveShortNotesAction (model::Project& p, std::vector<juce::Uuid> ids, double minLength)
        : MidiEditAction ("Remove short notes", p, std::move (ids)), minimum (minLength)
    {
    }

private:
    void editNotes (std::vector<model::MidiNote>& notes) override
    {
        notes.erase (std::remove_if (notes.begin(), notes.end(),
                                     [this] (const model::MidiNote& n) { return n.lengthBeats < minimum; }),
                     notes.end());
    }

    const double minimum;
};

//==============================================================================
using Ids = std::vector<juce::Uuid>;
using Maker = std::function<std::unique_ptr<juce::UndoableAction> (model::Project&, Ids, const juce::var&)>;

/** A number argument limited to its range; the fallback only when absent; none for NaN. */
std::optional<double> num (const juce::var& args, const char* name, double fallback, double lo, double hi)
{
    return tools::clamped (tools::has (args, name) ? tools::number (args, name) : fallback, lo, hi);
}

/** Steps shared by every factory: an object, tracks that resolve, then the tool's own reading. */
ActionRegistry::Factory editFactory (Maker make)
{
    return [make = std::move (make)] (model::Project& project, plugins::PluginManager*, const juce::var& args)
               -> std::unique_ptr<juce::UndoableAction>
    {
        if (! tools::isObject (args))
            return nullptr;
        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
        if (ids.empty())
            return nullptr;
        // Tracks that are there but hold no MIDI: said, not answered with a bare failure.
        if (const auto why = tools::whyNoMidiClip (project, ids); why.isNotEmpty())
            return tools::refuse (why);
        return make (project, std::move (ids), args);
    };
}

std::unique_ptr<juce::UndoableAction> transpose (model::Project& project, Ids ids, const juce::var& args)
{
    const auto semitones = tools::clampedInt (tools::number (args, "semitones"), -36, 36);
    if (! semitones)
        return nullptr;
    return std::make_unique<TransposeMidiAction> (project, std::move (ids), *semitones);
}

std::unique_ptr<juce::UndoableAction> setKey (model::Project& project, Ids ids, const juce::var& args)
{
    const auto toKey = tools::text (args, "to_key").trim();
    if (toKey.isEmpty())
        return nullptr;

    auto fromKey = tools::has (args, "from_key") ? tools::text (args, "from_key").trim() : project.getKeyRoot().trim();
    if (fromKey.isEmpty())
        fromKey = "C";

    // The transposition is the transpose tool's own action.
    auto* transposeArgs = new juce::DynamicObject(); // owned by the var below
    const juce::var call (transposeArgs);
    transposeArgs->setProperty ("semitones", rootFromKeyName (toKey) - rootFromKeyName (fromKey));
    return transpose (project, std::move (ids), call);
}

std::unique_ptr<juce::UndoableAction> scaleLengths (model::Project& project, Ids ids, const juce::var& args)
{
    const auto factor = tools::clamped (tools::number (args, "factor"), 0.1, 8.0);
    const auto minLength = num (args, "min_length", 0.03, 0.01, 8.0);
    const auto maxLength = num (args, "max_length", 8.0, 0.01, 16.0);
    if (! factor || ! minLength || ! maxLength)
        return nullptr;
    return std::make_unique<ScaleNoteLengthsAction> (project, std::move (ids), *factor, *minLength, *maxLength);
}

std::unique_ptr<juce::UndoableAction> setVelocity (model::Project& project, Ids ids, const juce::var& args)
{
    const auto velocity = tools::clamped (tools::number (args, "velocity"), 0.0, 1.0);
    if (! velocity)
        return nullptr;
    return std::make_unique<SetMidiVelocityAction> (project, std::move (ids), (float) *velocity);
}

std::unique_ptr<juce::UndoableAction> swing (model::Project& project, Ids ids, const juce::var& args)
{
    const auto grid = num (args, "grid", 0.25, 0.0625, 1.0);
    const auto amount = tools::clamped (tools::number (args, "swing_amount"), 0.0, 1.0);
    const auto strength = num (args, "strength", 1.0, 0.0, 1.0);
    if (! grid || ! amount || ! strength)
        return nullptr;
    return std::make_unique<ApplySwingAction> (project, std::move (ids), *grid, *amount, *strength);
}

std::unique_ptr<juce::UndoableAction> randomize (model::Project& project, Ids ids, const juce::var& args)
{
    const auto timing = num (args, "timing_beats", 0.01, 0.0, 0.1);
    const auto velocity = num (args, "velocity_amount", 0.08, 0.0, 0.5);
    const auto seed = tools::has (args, "seed")
                          ? tools::clampedInt (tools::number (args, "seed"), 0, std::numeric_limits<int>::max())
                          : std::optional<int> (-1);
    if (! timing || ! velocity || ! seed)
        return nullptr;
    return std::make_unique<RandomizeMidiAction> (project, std::move (ids), *timing, *velocity, *seed);
}

std::unique_ptr<juce::UndoableAction> fitToScale (model::Project& project, Ids ids, const juce::var& args)
{
    const auto key = tools::text (args, "key").trim();
    const auto scale = tools::text (args, "scale").trim().toLowerCase();
    const auto strength = num (args, "strength", 1.0, 0.0, 1.0);
    if (key.isEmpty() || scale.isEmpty() || ! strength)
        return nullptr;
    return std::make_unique<FitToScaleAction> (project, std::move (ids), rootFromKeyName (key), semitonesForScale (scale),
                                               *strength);
}

std::unique_ptr<juce::UndoableAction> articulate (model::Project& project, Ids ids, const juce::var& args)
{
    const auto mode = tools::text (args, "mode").trim().toLowerCase();
    const auto amount = num (args, "amount", 1.0, 0.05, 2.0);
    if ((mode != "legato" && mode != "staccato") || ! amount)
        return nullptr;
    return std::make_unique<ArticulateMidiAction> (project, std::move (ids), mode, *amount);
}

std::unique_ptr<juce::UndoableAction> ramp (model::Project& project, Ids ids, const juce::var& args)
{
    const auto from = tools::clamped (tools::number (args, "start_velocity"), 0.0, 1.0);
    const auto to = tools::clamped (tools::number (args, "end_velocity"), 0.0, 1.0);
    if (! from || ! to)
        return nullptr;
    return std::make_unique<VelocityRampAction> (project, std::move (ids), (float) *from, (float) *to);
}

std::unique_ptr<juce::UndoableAction> removeShort (model::Project& project, Ids ids, const juce::var& args)
{
    const auto minimum = tools::clamped (tools::number (args, "min_length_beats"), 0.001, 4.0);
    if (! minimum)
        return nullptr;
    return std::make_unique<RemoveShortNotesAction> (project, std::move (ids), *minimum);
}

/** The schema of an edit tool: track_names first and required, then the tool's own properties. */
juce::String editSchema (const char* properties, const char* required)
{
    return juce::String (R"j({"type":"object","properties":{)j") + tools::trackNamesProperty
           + (juce::String (properties).isEmpty() ? "" : ",") + properties + R"j(},"required":["track_names")j"
           + (juce::String (required).isEmpty() ? "" : ",") + required + "]}";
}
} // namespace
} // namespace midiedit

void registerMidiEditActions (ActionRegistry& registry)
{
    using namespace midiedit;

    tools::addTool (registry, "transpose_midi", ToolLevel::edit, "Transpose all MIDI notes on selected tracks.",
                    editSchema (R"j("semitones":{"type":"integer","minimum":-36,"maximum":36})j", R"j("semitones")j"),
                    editFactory (transpose));
    tools::addTool (registry, "set_midi_key", ToolLevel::edit, "Shift MIDI notes from one key root to another.",
                    editSchema (R"j("from_key":{"type":"string"},"to_key":{"type":"string"})j", R"j("to_key")j"),
                    editFactory (setKey));
    tools::addTool (registry, "scale_midi_note_lengths", ToolLevel::edit, "Scale note lengths for MIDI clips.",
                    editSchema (R"j("factor":{"type":"number","minimum":0.1,"maximum":8.0},)j"
                                R"j("min_length":{"type":"number","minimum":0.01,"maximum":8.0},)j"
                                R"j("max_length":{"type":"number","minimum":0.01,"maximum":16.0})j",
                                R"j("factor")j"),
                    editFactory (scaleLengths));
    tools::addTool (registry, "set_midi_velocity", ToolLevel::edit, "Set all MIDI note velocities to a fixed value.",
                    editSchema (R"j("velocity":{"type":"number","minimum":0.0,"maximum":1.0})j", R"j("velocity")j"),
                    editFactory (setVelocity));
    tools::addTool (registry, "apply_midi_swing", ToolLevel::edit, "Apply swing/quantize timing to MIDI notes.",
                    editSchema (R"j("grid":{"type":"number","minimum":0.0625,"maximum":1.0},)j"
                                R"j("swing_amount":{"type":"number","minimum":0.0,"maximum":1.0},)j"
                                R"j("strength":{"type":"number","minimum":0.0,"maximum":1.0})j",
                                R"j("swing_amount")j"),
                    editFactory (swing));
    tools::addTool (registry, "randomize_midi", ToolLevel::edit, "Randomize MIDI timing and velocity slightly (humanize).",
                    editSchema (R"j("timing_beats":{"type":"number","minimum":0.0,"maximum":0.1},)j"
                                R"j("velocity_amount":{"type":"number","minimum":0.0,"maximum":0.5},)j"
                                R"j("seed":{"type":"integer","minimum":0})j",
                                ""),
                    editFactory (randomize));
    tools::addTool (registry, "fit_midi_to_scale", ToolLevel::edit, "Snap MIDI notes to a key/scale with optional strength.",
                    editSchema (R"j("key":{"type":"string"},)j"
                                R"j("scale":{"type":"string","enum":["major","minor","pentatonic"]},)j"
                                R"j("strength":{"type":"number","minimum":0.0,"maximum":1.0})j",
                                R"j("key","scale")j"),
                    editFactory (fitToScale));
    tools::addTool (registry, "articulate_midi", ToolLevel::edit, "Apply legato or staccato length shaping.",
                    editSchema (R"j("mode":{"type":"string","enum":["legato","staccato"]},)j"
                                R"j("amount":{"type":"number","minimum":0.05,"maximum":2.0})j",
                                R"j("mode")j"),
                    editFactory (articulate));
    tools::addTool (registry, "velocity_ramp_midi", ToolLevel::edit, "Apply start->end velocity gradient across notes.",
                    editSchema (R"j("start_velocity":{"type":"number","minimum":0.0,"maximum":1.0},)j"
                                R"j("end_velocity":{"type":"number","minimum":0.0,"maximum":1.0})j",
                                R"j("start_velocity","end_velocity")j"),
                    editFactory (ramp));
    tools::addTool (registry, "remove_short_notes", ToolLevel::edit, "Remove all MIDI notes shorter than a given length in beats.",
                    editSchema (R"j("min_length_beats":{"type":"number","minimum":0.001,"maximum":4.0})j",
                                R"j("min_length_beats")j"),
                    editFactory (removeShort));

    // Notes alone: made at once while the song's plug-ins are still made in steps.
    registry.setChangesRecordsOnly ({ "transpose_midi", "set_midi_key", "scale_midi_note_lengths", "set_midi_velocity",
                                      "apply_midi_swing", "randomize_midi", "fit_midi_to_scale", "articulate_midi",
                                      "velocity_ramp_midi", "remove_short_notes" });

    registerMidiEditAdvActions (registry);
}
} // namespace kavrodaw::ai
