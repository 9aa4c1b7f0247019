#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/MessageThread.h"
#include "ai/registry/ToolSupport.h"
#include "ai/actions/RoleColours.h"
#include "ai/tools/ToolGroups.h"
#include "cloud/AllegroClient.h"
#include "app/NameText.h"
#include "model/ModelRanges.h"
#include "model/NameRule.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "plugins/PluginManager.h"

#include <cmath>

namespace kavrodaw::ai
{
namespace allegro
{
namespace
{
/** Writes a generated melody as one looping clip, on the named instrument or
    MIDI track or on a new one with the stock synthesizer ("Generate melody
    (Allegro)"). Undo removes the clip, and the track when this made it. */
class GenerateMelodyAction final : public model::DAWAction
{
public:
    GenerateMelodyAction (model::Project& p, plugins::PluginManager* pm, juce::String name, juce::String r,
                          std::vector<cloud::AllegroClient::NoteEvent> n, double pos, double length, int b)
        : model::DAWAction ("Generate melody (Allegro)"), project (p), pluginManager (pm), trackName (std::move (name)),
          role (std::move (r)), notes (std::move (n)), position (pos), clipLength (length), bars (b)
    {
    }

    bool perform() override
    {
        model::Track* track = nullptr;
        if (trackName.isNotEmpty())
            if (auto* named = findTrackNamed (project, trackName); named != nullptr && (named->isInstrumentTrack() || named->isMidiTrack()))
                track = named;

        if (track == nullptr)
        {
            track = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, trackName, "Melody"),
                                      model::TrackType::instrument, -1);
            if (track == nullptr)
                return false;
            createdTrack = true;
            if (role.isNotEmpty() && track->getColor().getARGB() == newTrackArgb)
                track->setColor (colorForRole (role));
            installStockSynth (*track);
        }
        trackId = track->getId();

        auto clip = std::make_unique<model::Clip> ("Melody " + juce::String (bars) + "b", model::ClipType::midi,
                                                   model::TimeRange { position, 0, position + clipLength, 0 });
        clip->setColor (track->getColor());
        auto& midi = clip->getOrCreateMidiData();
        midi.loopEnabled = true;
        midi.loopLength = clipLength;
        for (const auto& note : notes)
            midi.notes.push_back ({ note.pitch, juce::jlimit (0.1f, 1.0f, (float) note.velocity / 127.0f), note.beat,
                                    note.durationBeats, 1 });

        clipId = clip->getId();
        track->addClip (std::move (clip));
        tools::touch (project);
        return true;
    }

    /** The track order (a track made when none of the name plays notes) and the named track's
        clips: it writes its clip on one of the two. */
    model::EditTargets getTargets() const override
    {
        auto targets = model::EditTargets::parts().trackList();
        if (trackName.isNotEmpty())
            if (const auto* named = findTrackNamed (project, trackName))
                targets.trackClips (named->getId());
        return targets;
    }

    /** Names the clip written, its notes and its track (and that the track is new). */
    juce::String getToolResultText() const override
    {
        const auto* track = project.getTrack (trackId);
        if (track == nullptr)
            return {};
        return "Wrote a melody of " + juce::String ((int) notes.size()) + " notes as the clip \"Melody " + juce::String (bars)
               + "b\" at beat " + juce::String (position, 2) + " on " + (createdTrack ? "the new track \"" : "the track \"")
               + track->getName() + "\".";
    }

    bool undo() override
    {
        if (auto* track = project.getTrack (trackId))
            track->removeClip (clipId);
        if (createdTrack)
            project.removeTrack (trackId);
        createdTrack = false;
        tools::touch (project);
        return true;
    }

private:
    void installStockSynth (model::Track& track) const
    {
        if (pluginManager == nullptr)
            return;
        const auto key = plugins::InternalStockPlugins::pluginKeyForFileOrId (plugins::InternalStockPlugins::synthId);
        for (const auto& description : pluginManager->getAllPlugins())
        {
            if (plugins::PluginManager::makePluginKey (description) != key)
                continue;
            auto state = std::make_unique<model::PluginState>();
            state->setPluginInfo (plugins::PluginManager::makeStablePluginStateId (description), description.name,
                                  description.pluginFormatName);
            state->setBypassed (false);
            track.setInstrumentPlugin (std::move (state));
            return;
        }
    }

    model::Project& project;
    plugins::PluginManager* pluginManager;
    const juce::String trackName, role;
    const std::vector<cloud::AllegroClient::NoteEvent> notes;
    const double position, clipLength;
    const int bars;
    bool createdTrack = false;
    juce::Uuid trackId, clipId;
};

juce::String instrumentForRole (const juce::String& role)
{
    const auto lower = role.toLowerCase();
    if (lower.contains ("bass"))
        return "Bass";
    if (lower.contains ("lead") || lower.contains ("melody") || lower.contains ("solo"))
        return "Piano";
    if (lower.contains ("pad") || lower.contains ("chord"))
        return "Organ";
    if (lower.contains ("arp"))
        return "Harp";
    return "Piano";
}

std::unique_ptr<juce::UndoableAction> makeAction (model::Project& project, plugins::PluginManager* pluginManager,
                                                  const juce::var& args)
{
    const bool isObject = tools::isObject (args);
    const auto read = [&] (const char* name) { return isObject && tools::has (args, name); };

    cloud::AllegroClient::Request request;
    const auto trackName = tools::text (args, "track_name").trim();
    const auto role = tools::text (args, "role");
    if (read ("key"))
        request.key = tools::text (args, "key");
    if (read ("scale"))
        request.scale = tools::text (args, "scale");
    if (read ("instrument"))
        request.instrument = tools::text (args, "instrument");
    else if (isObject && role.isNotEmpty())
        request.instrument = instrumentForRole (role);
    request.drums = tools::boolean (args, "drums");
    request.bars = read ("bars") ? tools::clampedInt (tools::number (args, "bars"), 1, 32).value_or (4) : 4;
    request.temperature = read ("temperature")
                              ? (float) tools::clamped (tools::number (args, "temperature"), 0.1, 1.0).value_or (0.9)
                              : 0.9f;
    request.tokens = std::max (100, 75 * request.bars);
    request.modelSize = "tiny";
    double position = 0.0;
    if (read ("position_beats"))
        if (const double p = tools::number (args, "position_beats"); std::isfinite (p))
            position = p;

    // The project is read once, on the message thread.
    if (! runOnMessageThread ([&]
        {
            request.bpm = project.getTempo();
            // The melody's bars are those of the meter in force where it is placed.
            request.beatsPerBar = project.getTempoMap().barAt (position).beatsPerBar;
        }))
        return tools::refuse ("Kavro is closing; nothing was generated");

    if (! model::ranges::isTimelineSpan (position, position + (double) request.bars * request.beatsPerBar))
        return tools::refuse ("A melody of " + juce::String (request.bars) + " bars at beat " + juce::String (position)
                              + " would run past the timeline; nothing was generated");

    auto result = cloud::AllegroClient::generate (request, 120000);
    if (! result.success)
        return ResultOnlyAction::error ("generate_melody_allegro", "The melody service made nothing: "
                                        + (result.error.isNotEmpty() ? result.error : juce::String ("it gave no reason")));
    if (result.notes.empty())
        return ResultOnlyAction::error ("generate_melody_allegro", "The melody service answered with no notes; nothing was placed");

    return std::make_unique<GenerateMelodyAction> (project, pluginManager, trackName, role, std::move (result.notes), position,
                                                   (double) request.bars * request.beatsPerBar, request.bars);
}
} // namespace
} // namespace allegro

void registerAllegroActions (ActionRegistry& registry)
{
    tools::addTool (registry, "generate_melody_allegro", ToolLevel::full,
                    "Generates an expressive lead melody MIDI clip via the Kavro backend (Allegro Music Transformer with "
                    "rule-based fallback). Best for lead melodies, fills, improvisations, and solos. For chord progressions "
                    "and bass lines, use generate_chords_musiclang instead. Places the clip on the named instrument track "
                    "(creates a new track if needed). Requires the user to be signed in.",
                    R"j({"type":"object","properties":{
"track_name":{"type":"string","description":"Instrument track name. Created if absent."},
"key":{"type":"string","description":"Root note: C, D, F#, Bb, etc. Default: C"},
"scale":{"type":"string","description":"Scale/mode: minor, major, pentatonic, dorian, phrygian, etc. Default: minor"},
"instrument":{"type":"string","description":"Lead instrument: Piano, Guitar, Bass, Violin, Cello, Harp, Trumpet, Sax, Flute, Choir, Organ. Default: Piano"},
"drums":{"type":"boolean","description":"Include a drums track alongside the melody. Default: false"},
"bars":{"type":"integer","minimum":1,"maximum":32,"description":"Length in bars. Default: 4"},
"temperature":{"type":"number","minimum":0.1,"maximum":1.0,"description":"Creativity 0.1=safe to 1.0=wild. Default: 0.9"},
"role":{"type":"string","description":"Musical role hint: lead, melody, bass, arp, pad, fill, solo"},
"position_beats":{"type":"number","description":"Timeline position in beats (injected from playhead if omitted)."}},"required":[]})j",
                    [] (model::Project& project, plugins::PluginManager* pluginManager, const juce::var& args)
                    { return allegro::makeAction (project, pluginManager, args); },
                    ActionRegistry::FactoryThread::caller);
    registry.setReadsTrackNamesItself ("generate_melody_allegro");
}
} // namespace kavrodaw::ai
