#include "ai/registry/TextMatch.h"
#include "ai/chat/SamplePatternCommand.h"

#include "ai/chat/BuiltInCommands.h"
#include "ai/registry/NameResolver.h"
#include "ai/tools/MappingResolution.h"
#include "app/NameText.h"
#include "app/OutsideAudio.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/ClipActions.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "model/Track.h"
#include "model/TrackActions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace kavrodaw::ai
{
namespace
{
    struct RoleSpec
    {
        juce::String role, trackName;
    };

    juce::String styleOf (const juce::String& text)
    {
        static const std::pair<const char*, const char*> table[] = {
            { "dnb", "drum_and_bass" }, { "drum and bass", "drum_and_bass" }, { "drum & bass", "drum_and_bass" },
            { "jungle", "drum_and_bass" }, { "liquid dnb", "drum_and_bass" }, { "liquid drum and bass", "drum_and_bass" },
            { "neuro", "drum_and_bass" }, { "neurofunk", "drum_and_bass" }, { "afro house", "afro_house" },
            { "afrobeats", "afro_house" }, { "ukg", "uk_garage" }, { "garage", "uk_garage" }, { "reggaeton", "reggaeton" },
            { "future bass", "future_bass" }, { "hyperpop", "hyperpop" }, { "phonk", "phonk" }, { "edm", "edm" },
            { "house", "house" }, { "techno", "techno" }, { "trance", "trance" }, { "trap", "trap" }, { "drill", "drill" },
            { "boom bap", "boom_bap" }, { "boom_bap", "boom_bap" }, { "lofi", "lofi" }, { "lo-fi", "lofi" },
        };
        for (const auto& [phrase, key] : table)
            if (text.contains (phrase))
                return key;
        return {};
    }

    juce::String roleOf (const juce::String& text)
    {
        static const std::pair<const char*, const char*> table[] = {
            { " on kicks", "kick" }, { " kick pattern", "kick" }, { " kicks pattern", "kick" }, { "kick pattern", "kick" },
            { " on snares", "snare" }, { " snare pattern", "snare" }, { " snares pattern", "snare" }, { "snare pattern", "snare" },
            { " on hats", "hats" }, { " on hi hats", "hats" }, { " hihat pattern", "hats" }, { " hi-hat pattern", "hats" },
            { " clap", "clap" }, { " perc", "perc" }, { " 808", "808" }, { " rim", "rim" }, { " tom", "tom" },
            { " cymbal", "cymbal" }, { " ride", "ride" }, { " crash", "crash" },
        };
        for (const auto& [phrase, key] : table)
            if (text.contains (phrase))
                return key;
        return {};
    }

    int barsOf (const juce::String& text)
    {
        const auto tokens = juce::StringArray::fromTokens (text, " ", "");
        for (int i = 0; i + 1 < tokens.size(); ++i)
            if (tokens[i].isNotEmpty() && tokens[i].containsOnly ("0123456789") && (tokens[i + 1] == "bar" || tokens[i + 1] == "bars"))
                return juce::jlimit (1, 64, tokens[i].length() > 6 ? 64 : tokens[i].getIntValue());
        return 8;
    }

    juce::String trackNameForRole (const juce::String& role)
    {
        static const std::pair<const char*, const char*> table[] = {
            { "kick", "Kicks" }, { "snare", "Snares" }, { "hats", "Hats" }, { "808", "808" }, { "clap", "Claps" },
            { "perc", "Perc" }, { "rim", "Rim" }, { "tom", "Toms" }, { "ride", "Ride" }, { "crash", "Crash" },
            { "cymbal", "Cymbals" },
        };
        for (const auto& [key, name] : table)
            if (role == key)
                return name;
        return role;
    }

    juce::String suggestBpmForStyle (const juce::String& style)
    {
        static const std::pair<const char*, const char*> table[] = {
            { "drum_and_bass", "Suggested BPM: 170-176 (typically ~172)." }, { "house", "Suggested BPM: 122-128." },
            { "techno", "Suggested BPM: 126-136." }, { "trance", "Suggested BPM: 132-140." }, { "edm", "Suggested BPM: 124-132." },
            { "trap", "Suggested BPM: 130-150 (or 65-75 halftime)." }, { "drill", "Suggested BPM: 138-150." },
            { "boom_bap", "Suggested BPM: 86-96." }, { "lofi", "Suggested BPM: 70-90." }, { "uk_garage", "Suggested BPM: 130-138." },
            { "afro_house", "Suggested BPM: 118-124." }, { "reggaeton", "Suggested BPM: 88-100." },
            { "future_bass", "Suggested BPM: 140-160." }, { "hyperpop", "Suggested BPM: 140-170." },
            { "phonk", "Suggested BPM: 130-170 (style-dependent)." },
        };
        for (const auto& [key, text] : table)
            if (style == key)
                return text;
        return "Suggested BPM: choose based on desired substyle.";
    }

    juce::var pickSample (const juce::Array<juce::var>& mappings, const juce::String& roleIn, const juce::String& styleIn)
    {
        const auto role = roleIn.toLowerCase();
        const auto style = styleIn.toLowerCase();
        juce::var best;
        juce::int64 bestScore = 0;
        for (const auto& m : mappings)
        {
            if (! ai::isObject (m))
                continue;
            juce::int64 score = 0;
            if (chat::varArrayToStrings (m.getProperty ("roles", {})).contains (role, false))
                score += 60;
            if (chat::varArrayToStrings (m.getProperty ("genres", {})).contains (style, false))
                score += 30;
            // Not a name lookup: a sample's name holding the role's word weighs in its score.
            if (m.getProperty ("sample_name", {}).toString().toLowerCase().contains (role))
                score += 20;
            if (m.getDynamicObject()->hasProperty ("weight"))
            {
                const double weight = m.getProperty ("weight", 0.0);
                score += std::isfinite (weight) ? (juce::int64) juce::jlimit (-1.0e6, 1.0e6, std::trunc (weight)) : 0;
            }
            else
            {
                score += 1;
            }
            if (best.isVoid() || score > bestScore)
            {
                best = m;
                bestScore = score;
            }
        }
        return best;
    }

    double getSampleLengthBeats (BuiltInCommandContext& ctx, const juce::String& path)
    {
        juce::String error;
        const auto reader = OutsideAudio::open (juce::File (path), error);
        if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
            return 0.0;
        return ctx.project->getTempoMap().secondsToBeats ((double) reader->lengthInSamples / reader->sampleRate);
    }

    model::Track* findOrAddAudioTrack (model::Project& project, model::ActionExecutor& executor, const juce::String& name, bool& created)
    {
        // The track called so (as names are compared: cleaned, any case) is the one meant; a
        // new one is named by the one name rule and added as a step of the request's edit.
        created = false;
        if (auto* named = findTrackNamed (project, name))
            return named;
        auto add = std::make_unique<model::AddTrackAction> (
            project, model::NameRule::freeName (project, model::NameRule::Kind::track, name, "Audio"), model::TrackType::audio);
        auto* action = add.get();
        if (! executor.perform (std::move (add)))
            return nullptr;
        created = true;
        return project.getTrack (action->getCreatedTrackId());
    }

    /** Writes a role's pattern onto the track as the request's own edit: each clip goes in
        through the executor, so that the open step holds it. Returns the clips placed. */
    int placePatternThroughExecutor (model::Project& project, model::ActionExecutor& executor, model::Track& track,
                                     const juce::String& role, const juce::String& style, const juce::String& sampleName,
                                     const juce::String& path, int bars, double sampleLengthBeats)
    {
        model::Track scratch ("Pattern", model::TrackType::audio);
        scratch.setColor (track.getColor());
        placeRolePattern (scratch, role, style, sampleName, path, bars, sampleLengthBeats);
        int placed = 0;
        for (const auto& clip : scratch.getClips())
            if (clip != nullptr && executor.perform (std::make_unique<model::AddClipAction> (project, track.getId(), clip->toValueTree())))
                ++placed;
        return placed;
    }

    /** The sample's file when it exists and the engine could cache it; an error text otherwise. */
    bool usableSample (BuiltInCommandContext& ctx, const juce::String& path)
    {
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile()
            && ctx.audioEngine != nullptr && ctx.audioEngine->preloadAudioFile (juce::File (path));
    }
} // namespace

int placeRolePattern (model::Track& track, const juce::String& role, const juce::String& style, const juce::String& sampleName,
                      const juce::String& samplePath, int bars, double sampleLengthBeats, juce::int64 seed)
{
    juce::Random random (seed >= 0 ? seed : juce::Random::getSystemRandom().nextInt64());
    auto draw = [&random] { return random.nextFloat(); };
    const bool dnb = style == "drum_and_bass";
    int placed = 0;

    for (int b = 0; b < bars; ++b)
    {
        const double barStart = 4.0 * b;
        const bool odd = (b % 2) == 1;
        const bool fill = bars > 1 && (b == bars - 1 || b % 4 == 3);
        std::vector<double> offsets;

        if (role == "kick")
        {
            if (dnb)
            {
                offsets = { 0.0, 2.5 };
                const float r = draw();
                if (odd)
                {
                    if (r > 0.45f) { offsets.push_back (2.25); offsets.push_back (3.25); }
                    else offsets.push_back (3.25);
                }
                else if (r > 0.55f)
                {
                    offsets.push_back (3.25);
                }
                if (fill)
                    offsets.push_back (3.75);
            }
            else if (style == "trap" || style == "phonk")
            {
                offsets = { 0.0, 1.5, 2.75 };
                if (fill || draw() > 0.65f)
                    offsets.push_back (3.5);
            }
            else
            {
                offsets = { 0.0, 1.0, 2.0, 3.0 };
                if (odd && draw() > 0.55f)
                    offsets.push_back (2.5);
                if (fill && draw() > 0.3f)
                    offsets.push_back (3.75);
                if (draw() > 0.82f)
                    offsets.push_back (0.75);
            }
        }
        else if (role == "snare" || role == "clap")
        {
            offsets = { 1.0, 3.0 };
            if (dnb && odd && draw() > 0.6f)
                offsets.push_back (2.875);
            if (fill)
            {
                offsets.push_back (3.5);
                if (draw() > 0.5f)
                    offsets.push_back (3.75);
            }
        }
        else if (role == "hats" || role == "perc" || role == "ride")
        {
            int steps = 8;
            if (style == "trap" || style == "drill" || dnb)
                steps = fill ? 16 : odd ? 12 : 8;
            else if (style == "house" || style == "techno" || style == "trance" || style == "edm")
                steps = fill ? 16 : 8;
            const double stepLength = 4.0 / steps;
            for (int i = 0; i < steps; ++i)
            {
                bool sounds = true;
                if (dnb)
                    sounds = fill ? ((i % 2) == 1 || i >= steps - 4) : steps == 8 ? (i % 2) == 1 : steps == 12 ? (i % 3) != 0 : true;
                if (sounds)
                    offsets.push_back (i * stepLength);
            }
            if (fill)
                for (double extra : { 3.5, 3.625, 3.75, 3.875 })
                    offsets.push_back (extra);
        }
        else if (role == "808")
        {
            offsets = { 0.0, 1.5, 3.0 };
            if (odd || fill)
                offsets.push_back (3.5);
        }
        else if (role == "tom")
            offsets = { 1.5, 3.5 };
        else if (role == "crash" || role == "cymbal")
            offsets = { 0.0 };
        else
            offsets = { 0.0, 2.0 };

        std::vector<double> hits;
        for (auto offset : offsets)
            hits.push_back (barStart + offset);
        std::sort (hits.begin(), hits.end());
        std::vector<double> kept;
        for (auto hit : hits)
            if (kept.empty() || hit - kept.back() >= 0.000001)
                kept.push_back (hit);

        for (size_t h = 0; h < kept.size(); ++h)
        {
            const double hit = kept[h];
            const double next = h + 1 < kept.size() ? kept[h + 1] : barStart + 4.0;
            double gap = next > hit ? next - hit : 0.05;
            gap = std::max (gap, 0.05);
            double length = sampleLengthBeats > 0.0 ? std::min (gap, sampleLengthBeats) : gap;
            length = std::max (length, 0.05);

            model::TimeRange range;
            range.startBeat = hit;
            range.endBeat = hit + length;
            auto clip = std::make_unique<model::Clip> (sampleName, model::ClipType::audio, range);
            clip->setColor (track.getColor());
            auto& audio = clip->getOrCreateAudioData();
            audio.sourceFilePath = samplePath;
            audio.sourceOffset = 0.0;
            track.addClip (std::move (clip));
            ++placed;
        }
    }
    return placed;
}

bool handleSamplePatternCommand (const juce::String& lower, BuiltInCommandContext& ctx, Reply& reply)
{
    if (! (lower.contains ("using samples") || lower.contains ("use samples")) || ctx.project == nullptr)
        return false;

    const auto style = styleOf (lower);
    const int bars = barsOf (lower);
    const auto role = roleOf (lower);
    const bool single = role.isNotEmpty() && lower.contains ("pattern");
    const bool patternForm = ! single && lower.contains ("pattern");
    const bool loopForm = ! single && ! patternForm && lower.contains ("drum loop");
    if (! single && ! patternForm && ! loopForm)
        return false;

    auto& project = *ctx.project;
    const auto mappings = buildEffectiveSampleMappings (project);
    auto say = [&reply] (bool ok, const juce::String& text)
    {
        if (reply)
            reply (ok, text);
        return true;
    };

    if (single)
    {
        const auto mapping = pickSample (mappings, role, style);
        if (! ai::isObject (mapping))
            return say (false, "No sample mapping found for role '" + role + "'. Add one in Sample pool first.");
        const auto sampleName = mapping.getProperty ("sample_name", {}).toString();
        const auto path = mapping.getProperty ("sample_path", {}).toString();
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
            return say (false, "Mapped sample file is missing for role '" + role + "': " + path);
        if (ctx.audioEngine == nullptr || ! ctx.audioEngine->preloadAudioFile (juce::File (path)))
            return say (false, "Failed to load mapped sample into audio cache: " + path);

        if (ctx.executor == nullptr)
            return say (false, "The " + role + " pattern could not be made: there is no undo history to make it in.");
        bool created = false;
        int clips = 0;
        {
            // One request, one undo step: the track it makes and every clip of the pattern.
            const model::ActionExecutor::ScopedTransaction step (*ctx.executor, "Sample pattern");
            auto* track = findOrAddAudioTrack (project, *ctx.executor, trackNameForRole (role), created);
            if (track == nullptr)
                return say (false, "The " + role + " pattern could not be made: no track for it could be added.");
            clips = placePatternThroughExecutor (project, *ctx.executor, *track, role, style, sampleName, path, bars,
                                                 getSampleLengthBeats (ctx, path));
        }
        project.markDirty();
        project.sendChangeMessage();
        return say (true, "Generated " + juce::String (bars) + "-bar " + role + " audio pattern using sample '" + sampleName + "' ("
                              + juce::String (clips) + " clips). " + suggestBpmForStyle (style));
    }

    std::vector<RoleSpec> roles;
    if (patternForm)
    {
        roles = { { "kick", "Kicks" }, { "snare", "Snares" }, { "hats", "Hats" } };
        if (style == "trap" || style == "drill" || style == "phonk")
            roles.push_back ({ "808", "808" });
        if (style == "drum_and_bass")
            roles.push_back ({ "ride", "Ride" });
    }
    else
    {
        roles = { { "kick", "Kick" }, { "snare", "Snare" }, { "hats", "Hats" } };
        if (style == "trap" || style == "drill" || style == "phonk")
        {
            roles.push_back ({ "808", "808" });
            roles.push_back ({ "clap", "Clap" });
        }
        if (style == "edm" || style == "house" || style == "techno" || style == "trance")
        {
            roles.push_back ({ "clap", "Clap" });
            roles.push_back ({ "ride", "Ride" });
            roles.push_back ({ "crash", "Crash" });
        }
    }

    int createdTracks = 0, addedClips = 0;
    if (ctx.executor != nullptr)
    {
        // One request, one undo step: every track it makes and every clip on them.
        const model::ActionExecutor::ScopedTransaction step (*ctx.executor, patternForm ? "Sample pattern" : "Sample drum loop");
        for (const auto& spec : roles)
        {
            const auto mapping = pickSample (mappings, spec.role, style);
            if (! ai::isObject (mapping))
                continue;
            const auto path = mapping.getProperty ("sample_path", {}).toString();
            if (! usableSample (ctx, path))
                continue;
            bool created = false;
            auto* track = findOrAddAudioTrack (project, *ctx.executor, spec.trackName, created);
            if (track == nullptr)
                continue;
            createdTracks += created ? 1 : 0;
            addedClips += placePatternThroughExecutor (project, *ctx.executor, *track, spec.role, style,
                                                       mapping.getProperty ("sample_name", {}).toString(), path, bars,
                                                       getSampleLengthBeats (ctx, path));
        }
    }

    if (addedClips > 0)
    {
        project.markDirty();
        project.sendChangeMessage();
        return say (true, "Generated " + juce::String (bars) + (patternForm ? "-bar sample pattern: created " : "-bar sample drum loop: created ")
                              + juce::String (createdTracks) + " track(s), added " + juce::String (addedClips) + " audio clip(s). "
                              + suggestBpmForStyle (style));
    }
    return say (false, patternForm ? "No usable sample mappings found for sample pattern generation. Add mappings in Sample Pool "
                                     "(kick/snare/hats at minimum)."
                                   : "No usable sample mappings found for kick/snare/hats. Add mappings in Sample pool with roles.");
}
} // namespace kavrodaw::ai
