#include "ai/chat/CommandParser.h"

#include "ai/CoreActions.h"
#include "model/Project.h"
#include "model/Track.h"

#include <vector>

namespace kavrodaw::engine::ai
{
namespace
{
    /** Solos the listed tracks and unsolos every other one ("Solo tracks"). Undo
        gives each track recorded by the last perform its own earlier state,
        found by id, so a track moved or removed meanwhile does not hand its
        state to a neighbour. */
    class SoloAction final : public DAWAction
    {
    public:
        SoloAction (model::Project& p, std::vector<juce::Uuid> ids) : DAWAction ("Solo tracks"), project (p), toSolo (std::move (ids)) {}

        bool perform() override
        {
            previous.clear();
            for (const auto& track : project.getTracks())
            {
                if (track == nullptr)
                    continue;
                previous.emplace_back (track->getId(), track->isSoloed());
                track->setSoloed (false);
            }
            for (const auto& id : toSolo)
                if (auto* track = project.getTrack (id))
                    track->setSoloed (true);
            project.markDirty();
            project.sendChangeMessage();
            return true;
        }

        bool undo() override
        {
            for (const auto& [id, soloed] : previous)
                if (auto* track = project.getTrack (id))
                    track->setSoloed (soloed);
            project.markDirty();
            project.sendChangeMessage();
            return true;
        }

    private:
        model::Project& project;
        std::vector<juce::Uuid> toSolo;
        std::vector<std::pair<juce::Uuid, bool>> previous;
    };

    ParsedCommand command (double confidence, std::unique_ptr<juce::UndoableAction> action, const juce::String& description)
    {
        ParsedCommand result;
        result.kind = ParsedCommand::Kind::Command;
        result.confidence = confidence;
        result.action = std::move (action);
        result.description = description;
        return result;
    }

    bool isDigits (const juce::String& s)
    {
        return s.containsOnly ("0123456789");
    }

    /** The first number (digits with at most one point) in the text; 0 when there is none. */
    double firstNumber (const juce::String& text)
    {
        const auto length = text.length();
        for (int i = 0; i < length; ++i)
        {
            if (! juce::CharacterFunctions::isDigit (text[i]))
                continue;
            int end = i;
            bool point = false;
            while (end < length && (juce::CharacterFunctions::isDigit (text[end]) || (text[end] == '.' && ! point)))
            {
                point = point || text[end] == '.';
                ++end;
            }
            // Too many digits to be a tempo reads as nothing usable rather than overflowing.
            const auto number = text.substring (i, juce::jmin (end, i + 32));
            return number.getDoubleValue();
        }
        return 0.0;
    }

    /** The integer at the start of the text (reading stops at the first non-digit); 0 when none. */
    int leadingInt (const juce::String& text)
    {
        juce::String digits;
        for (auto c : text)
        {
            if (! juce::CharacterFunctions::isDigit (c) || digits.length() >= 9)
                break;
            digits << juce::String::charToString (c);
        }
        return digits.getIntValue();
    }
} // namespace

ParsedCommand CommandParser::parse (const juce::String& text, model::Project& project) const
{
    const auto t = text.trim().toLowerCase();
    const bool audio = t.contains ("audio");
    const bool midi = t.contains ("midi");
    const bool instrument = t.contains ("instrument");

    // 1. A question is left to the language model.
    if (t.endsWith ("?"))
    {
        ParsedCommand result;
        result.kind = ParsedCommand::Kind::Question;
        result.confidence = 1.0;
        result.description = "Question detected";
        return result;
    }

    // 2. Set tempo: the first number after the words (so "... 128 in 2 bars" is 128).
    if (t.startsWith ("set tempo"))
    {
        const auto bpm = firstNumber (t.substring (9));
        if (bpm > 0.0)
            return command (0.98, std::make_unique<SetTempoAction> (project, bpm), "Set tempo");
    }

    // 3. Create tracks: one kind, one positive count, no conjunction.
    if (t.startsWith ("create ") && t.contains (" track") && ! t.contains (" and ") && ! t.contains (","))
    {
        const auto parts = juce::StringArray::fromTokens (t, " ", "");
        int numberParts = 0, count = 0;
        for (const auto& part : parts)
        {
            if (isDigits (part)) // an empty part counts, as 0
            {
                ++numberParts;
                count = part.isEmpty() ? 0 : juce::jmin (part.substring (0, 9).getIntValue(), 1000000);
            }
        }
        const int kinds = (audio ? 1 : 0) + (midi ? 1 : 0) + (instrument ? 1 : 0);
        if (kinds == 1 && numberParts == 1 && count > 0)
        {
            const auto type = instrument ? model::TrackType::instrument : midi ? model::TrackType::midi : model::TrackType::audio;
            const juce::String word = instrument ? "Instrument " : midi ? "MIDI " : "Audio ";
            const int n = project.getNumTracks();
            std::vector<std::pair<juce::String, model::TrackType>> tracks;
            for (int i = 1; i <= juce::jmin (count, 64); ++i)
                tracks.emplace_back (word + juce::String (n + i), type);
            return command (0.95, std::make_unique<CreateTracksAction> (project, std::move (tracks)), "Create tracks");
        }
    }

    // 4. Time signature "n/d" in the last word.
    if ((t.startsWith ("set time sig") || t.startsWith ("time sig")) && t.contains ("/"))
    {
        const auto last = t.fromLastOccurrenceOf (" ", false, false).trim();
        const int slash = last.indexOfChar ('/');
        if (slash > 0)
        {
            const int numerator = leadingInt (last.substring (0, slash));
            const int denominator = leadingInt (last.substring (slash + 1));
            if (numerator > 0 && denominator > 0)
                return command (0.97, std::make_unique<SetTimeSignatureAction> (project, numerator, denominator),
                                "Set time signature");
        }
    }

    // 5. Mute every track.
    if (t.startsWith ("mute all"))
    {
        std::vector<juce::Uuid> ids;
        for (const auto& track : project.getTracks())
            if (track != nullptr)
                ids.push_back (track->getId());
        return command (0.95, std::make_unique<BatchMuteAction> (project, std::move (ids), true, false), "Mute all tracks");
    }

    // 6. Solo every track whose name holds the query (none listed still unsolos all).
    if (t.startsWith ("solo "))
    {
        const auto query = t.fromFirstOccurrenceOf ("solo", false, false).trim();
        std::vector<juce::Uuid> ids;
        for (const auto& track : project.getTracks())
            if (track != nullptr && track->getName().toLowerCase().contains (query))
                ids.push_back (track->getId());
        return command (0.9, std::make_unique<SoloAction> (project, std::move (ids)), "Solo tracks");
    }

    return {};
}
} // namespace kavrodaw::engine::ai
