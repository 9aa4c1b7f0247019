#include "model/midifile/MidiTrackSplitter.h"

#include <map>
#include <set>

namespace kavrodaw::model
{
namespace
{
    constexpr juce::uint32 palette[] = { 0xFF5C6BC0, 0xFF26A69A, 0xFFEF5350, 0xFFAB47BC, 0xFF42A5F5, 0xFF66BB6A,
                                         0xFFFFA726, 0xFF78909C, 0xFF8D6E63, 0xFF29B6F6, 0xFF9CCC65, 0xFF7E57C2 };

    MidiImportTrackPlan makePlan (const juce::String& name, int channel, int sourceTrack, MidiTrackData data,
                                  double startBeat = 0.0)
    {
        MidiImportTrackPlan plan;
        plan.name = name;
        plan.midiChannel = channel;
        plan.isDrumTrack = channel == 10;
        plan.sourceTrackIndex = sourceTrack;
        plan.segments.push_back ({ std::move (data), startBeat });
        return plan;
    }

    /** "Base (Drums)" on channel 10, otherwise the base name alone. */
    juce::String nameWithDrums (const juce::String& base, int channel)
    {
        return channel == 10 ? base + " (Drums)" : base;
    }

    int lowestChannelOrOne (const MidiTrackData& track)
    {
        return track.channels.empty() ? 1 : *track.channels.begin();
    }

    template <typename List>
    void appendList (List& target, const List& source)
    {
        target.insert (target.end(), source.begin(), source.end());
    }

    template <typename List>
    List onChannel (const List& source, int channel)
    {
        List result;
        for (const auto& entry : source)
            if (entry.channel == channel)
                result.push_back (entry);
        return result;
    }

    /** Indices of the tracks that take part and, where empty ones are skipped, hold something. */
    std::vector<int> tracksTakingPart (const MidiFileData& file, const MidiTrackSplitOptions& options)
    {
        std::vector<int> result;
        const auto count = (int) file.tracks.size();
        for (int i = 0; i < count; ++i)
            if (MidiTrackSplitOptions::isTrackIncluded (options, i, count)
                && ! (options.skipEmptyTracks && MidiTrackSplitter::isTrackEmpty (file.tracks[(size_t) i])))
                result.push_back (i);
        return result;
    }

    /** The track's included channels in ascending order, each with its part of the
        track; empty parts are left out where empty tracks are skipped. */
    std::vector<std::pair<int, MidiTrackData>> channelParts (const MidiTrackData& track, const MidiTrackSplitOptions& options)
    {
        std::vector<std::pair<int, MidiTrackData>> parts;
        for (auto channel : track.channels)
        {
            if (! MidiTrackSplitOptions::isChannelIncluded (options, channel))
                continue;
            auto part = MidiTrackSplitter::filterTrackByChannel (track, channel);
            if (options.skipEmptyTracks && MidiTrackSplitter::isTrackEmpty (part))
                continue;
            parts.emplace_back (channel, std::move (part));
        }
        return parts;
    }

    std::vector<const MidiTrackData*> includedTracks (const MidiFileData& file, const MidiTrackSplitOptions& options)
    {
        std::vector<const MidiTrackData*> result;
        const auto count = (int) file.tracks.size();
        for (int i = 0; i < count; ++i)
            if (MidiTrackSplitOptions::isTrackIncluded (options, i, count))
                result.push_back (&file.tracks[(size_t) i]);
        return result;
    }
} // namespace

bool MidiTrackSplitOptions::isTrackIncluded (const MidiTrackSplitOptions& options, int trackIndex, int trackCount)
{
    if (options.includedTracks.empty())
        return true;
    if (trackIndex < 0 || trackIndex >= trackCount)
        return false;
    if ((int) options.includedTracks.size() == trackCount)
        return options.includedTracks[(size_t) trackIndex];
    return true;
}

bool MidiTrackSplitOptions::isChannelIncluded (const MidiTrackSplitOptions& options, int channel)
{
    if (channel < 1 || channel > 16)
        return false;
    if (options.includedChannels.empty())
        return true;
    if ((int) options.includedChannels.size() < channel)
        return false;
    return options.includedChannels[(size_t) channel - 1];
}

std::vector<MidiImportTrackPlan> MidiTrackSplitter::buildPlan (const MidiFileData& file, const MidiTrackSplitOptions& options)
{
    auto plans = file.format == 1 ? buildFormat1 (file, options)
               : file.format >= 2 ? buildFormat2 (file, options)
                                  : buildFormat0 (file, options);

    std::vector<juce::String> names;
    names.reserve (plans.size());
    for (const auto& plan : plans)
        names.push_back (plan.name);
    deduplicateTrackNames (names);

    for (size_t i = 0; i < plans.size(); ++i)
    {
        plans[i].name = names[i];
        plans[i].colour = colorFromPalette ((int) i);
    }
    return plans;
}

void MidiTrackSplitter::nameUnnamedTracksAfterFile (std::vector<MidiImportTrackPlan>& plans, const MidiFileData& file,
                                                    const juce::String& fileName)
{
    const auto name = fileName.trim();
    if (name.isEmpty())
        return;

    const auto unnamed = [&file] (int index)
    { return index < 0 || index >= (int) file.tracks.size() || file.tracks[(size_t) index].name.trim().isEmpty(); };

    // The stand-in a plan of an unnamed track starts with, or empty when its name is not one.
    const auto standIn = [] (const MidiImportTrackPlan& plan) -> juce::String
    {
        if (plan.name == "Imported MIDI")
            return plan.name;
        const juce::String prefix ("MIDI Track " + juce::String (plan.sourceTrackIndex + 1));
        if (plan.name == prefix || plan.name.startsWith (prefix + " ("))
            return prefix;
        return {};
    };

    std::set<int> unnamedSources;
    for (const auto& plan : plans)
        if (unnamed (plan.sourceTrackIndex) && standIn (plan).isNotEmpty())
            unnamedSources.insert (plan.sourceTrackIndex);

    for (auto& plan : plans)
        if (const auto prefix = standIn (plan); prefix.isNotEmpty() && unnamed (plan.sourceTrackIndex))
        {
            const auto own = unnamedSources.size() > 1 ? name + " " + juce::String (plan.sourceTrackIndex + 1) : name;
            plan.name = own + plan.name.substring (prefix.length());
        }
}

std::vector<MidiImportTrackPlan> MidiTrackSplitter::buildFormat0 (const MidiFileData& file, const MidiTrackSplitOptions& options)
{
    std::vector<MidiImportTrackPlan> plans;
    if (file.tracks.empty())
        return plans;

    const auto& track = file.tracks.front();

    if (options.splitMode == 1)
    {
        plans.push_back (makePlan (track.name.isNotEmpty() ? track.name : juce::String ("Imported MIDI"), 1, 0,
                                   mergeTrackData ({ &track })));
        return plans;
    }

    if (track.channels.size() <= 1 && options.splitMode != 2)
    {
        const auto channel = lowestChannelOrOne (track);
        if (! MidiTrackSplitOptions::isChannelIncluded (options, channel))
            return plans;

        juce::String name;
        if (channel == 10)
            name = track.name.isNotEmpty() ? track.name + " (Drums)" : juce::String ("Drums (Ch 10)");
        else
            name = track.name.isNotEmpty() ? track.name : juce::String ("MIDI Track 1");

        plans.push_back (makePlan (name, channel, 0, track));
        return plans;
    }

    for (auto& [channel, part] : channelParts (track, options))
    {
        juce::String name;
        if (channel == 10)
            name = "Drums (Ch 10)";
        else if (track.name.isNotEmpty())
            name = track.name + " (Ch " + juce::String (channel) + ")";
        else
            name = "MIDI Ch " + juce::String (channel);

        plans.push_back (makePlan (name, channel, 0, std::move (part)));
    }
    return plans;
}

std::vector<MidiImportTrackPlan> MidiTrackSplitter::buildFormat1 (const MidiFileData& file, const MidiTrackSplitOptions& options)
{
    std::vector<MidiImportTrackPlan> plans;

    if (options.splitMode == 1)
    {
        plans.push_back (makePlan ("Imported MIDI", 1, 0, mergeTrackData (includedTracks (file, options))));
        return plans;
    }

    if (options.splitMode == 2)
    {
        const auto merged = mergeTrackData (includedTracks (file, options));
        for (auto& [channel, part] : channelParts (merged, options))
            plans.push_back (makePlan (channel == 10 ? juce::String ("Drums (Ch 10)") : "Channel " + juce::String (channel),
                                       channel, -1, std::move (part)));
        return plans;
    }

    for (auto i : tracksTakingPart (file, options))
    {
        const auto& track = file.tracks[(size_t) i];
        const auto base = track.name.isNotEmpty() ? track.name : "MIDI Track " + juce::String (i + 1);

        if (options.splitTrackChannels && track.channels.size() > 1)
        {
            for (auto& [channel, part] : channelParts (track, options))
            {
                const auto name = channel == 10 ? base + " (Drums)" : base + " (Ch " + juce::String (channel) + ")";
                plans.push_back (makePlan (name, channel, i, std::move (part)));
            }
            continue;
        }

        const auto channel = lowestChannelOrOne (track);
        if (! MidiTrackSplitOptions::isChannelIncluded (options, channel))
            continue;

        plans.push_back (makePlan (nameWithDrums (base, channel), channel, i, track));
    }
    return plans;
}

std::vector<MidiImportTrackPlan> MidiTrackSplitter::buildFormat2 (const MidiFileData& file, const MidiTrackSplitOptions& options)
{
    std::vector<MidiImportTrackPlan> plans;

    if (options.patternLayout != 0)
    {
        MidiImportTrackPlan plan;
        plan.name = "MIDI Patterns";
        plan.midiChannel = 1;
        plan.sourceTrackIndex = 0;

        const auto resolution = file.ticksPerQuarterNote < 2 ? 1 : file.ticksPerQuarterNote;
        double startBeat = 0.0;

        for (auto i : tracksTakingPart (file, options))
        {
            const auto& track = file.tracks[(size_t) i];
            plan.segments.push_back ({ track, startBeat });
            startBeat += durationBeatsApprox (track, resolution);
        }

        if (! plan.segments.empty())
            plans.push_back (std::move (plan));
        return plans;
    }

    for (auto i : tracksTakingPart (file, options))
    {
        const auto& track = file.tracks[(size_t) i];
        const auto base = track.name.isNotEmpty() ? track.name : "Pattern " + juce::String (i + 1);
        const auto channel = lowestChannelOrOne (track);
        if (! MidiTrackSplitOptions::isChannelIncluded (options, channel))
            continue;

        plans.push_back (makePlan (nameWithDrums (base, channel), channel, i, track));
    }
    return plans;
}

juce::Colour MidiTrackSplitter::colorFromPalette (int index)
{
    jassert (index >= 0);
    return juce::Colour (palette[(size_t) juce::jmax (0, index) % std::size (palette)]);
}

void MidiTrackSplitter::deduplicateTrackNames (std::vector<juce::String>& names)
{
    std::map<juce::String, int> seen;
    for (auto& name : names)
    {
        const auto key = name.trim();
        auto& occurrences = seen[key];
        ++occurrences;
        if (occurrences > 1)
            name = key + " (" + juce::String (occurrences) + ")";
    }
}

bool MidiTrackSplitter::isTrackEmpty (const MidiTrackData& track)
{
    return track.eventCount == 0 && track.lengthTicks <= 0.0;
}

double MidiTrackSplitter::durationBeatsApprox (const MidiTrackData& track, int ppq)
{
    return ppq > 0 ? track.lengthTicks / ppq : 0.0;
}

void MidiTrackSplitter::recomputeTrackStats (MidiTrackData& track)
{
    track.channels.clear();
    track.eventCount = 0;
    track.lowestNote = 127;
    track.highestNote = 0;
    track.lengthTicks = 0.0;
    track.hasNotes = false;

    for (const auto& note : track.notes)
    {
        track.channels.insert (note.channel);
        track.updateNoteRange (note.noteNumber);
        track.lengthTicks = juce::jmax (track.lengthTicks, note.startTick, note.endTick);
        ++track.eventCount;
    }

    const auto takeChannelled = [&track] (const auto& list)
    {
        for (const auto& entry : list)
        {
            track.channels.insert (entry.channel);
            track.lengthTicks = juce::jmax (track.lengthTicks, entry.tick);
            ++track.eventCount;
        }
    };
    const auto takeUnchannelled = [&track] (const auto& list)
    {
        for (const auto& entry : list)
        {
            track.lengthTicks = juce::jmax (track.lengthTicks, entry.tick);
            ++track.eventCount;
        }
    };

    takeChannelled (track.controllers);
    takeChannelled (track.pitchBends);
    takeChannelled (track.channelPressure);
    takeChannelled (track.polyPressure);
    takeChannelled (track.programChanges);
    takeUnchannelled (track.sysEx);
    takeUnchannelled (track.metaTexts);
    takeUnchannelled (track.sequenceNumbers);
    takeUnchannelled (track.smpteOffsets);
}

MidiTrackData MidiTrackSplitter::filterTrackByChannel (const MidiTrackData& track, int channel)
{
    MidiTrackData part;
    part.name = track.name;
    part.instrumentName = track.instrumentName;
    part.notes = onChannel (track.notes, channel);
    part.controllers = onChannel (track.controllers, channel);
    part.pitchBends = onChannel (track.pitchBends, channel);
    part.channelPressure = onChannel (track.channelPressure, channel);
    part.polyPressure = onChannel (track.polyPressure, channel);
    part.programChanges = onChannel (track.programChanges, channel);
    part.sysEx = track.sysEx;
    part.metaTexts = track.metaTexts;
    part.sequenceNumbers = track.sequenceNumbers;
    part.smpteOffsets = track.smpteOffsets;
    recomputeTrackStats (part);
    return part;
}

MidiTrackData MidiTrackSplitter::mergeTrackData (const std::vector<const MidiTrackData*>& sources)
{
    MidiTrackData merged;
    for (const auto* source : sources)
    {
        if (source == nullptr)
            continue;

        appendList (merged.notes, source->notes);
        appendList (merged.controllers, source->controllers);
        appendList (merged.pitchBends, source->pitchBends);
        appendList (merged.channelPressure, source->channelPressure);
        appendList (merged.polyPressure, source->polyPressure);
        appendList (merged.programChanges, source->programChanges);
        appendList (merged.sysEx, source->sysEx);
        appendList (merged.metaTexts, source->metaTexts);
        appendList (merged.sequenceNumbers, source->sequenceNumbers);
        appendList (merged.smpteOffsets, source->smpteOffsets);

        if (merged.name.isEmpty())
            merged.name = source->name;
        if (merged.instrumentName.isEmpty())
            merged.instrumentName = source->instrumentName;
    }
    recomputeTrackStats (merged);
    return merged;
}
} // namespace kavrodaw::model
