#include "ai/chat/CommandParser.h"

#include "ai/registry/NameResolver.h"
#include "app/NameText.h"

#include "ai/actions/CoreActions.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "model/TempoActions.h"
#include "model/Track.h"

#include <initializer_list>
#include <optional>
#include <vector>

namespace kavrodaw::ai
{
namespace
{
    /** Solos the listed tracks and unsolos every other one ("Solo tracks"). Undo
        gives each track recorded by the last perform its own earlier state,
        found by id, so a track moved or removed meanwhile does not hand its
        state to a neighbour. */
    class SoloAction final : public model::DAWAction
    {
    public:
        SoloAction (model::Project& p, std::vector<juce::Uuid> ids) : model::DAWAction ("Solo tracks"), project (p), toSolo (std::move (ids)) {}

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

        /** Every track's settings: it unsolos every track it does not solo. */
        model::EditTargets getTargets() const override
        {
            auto targets = model::EditTargets::parts();
            for (const auto& track : project.getTracks())
                if (track != nullptr)
                    targets.trackSettings (track->getId());
            return targets;
        }

    private:
        model::Project& project;
        std::vector<juce::Uuid> toSolo;
        std::vector<std::pair<juce::Uuid, bool>> previous;
    };

    /** Unsolos the listed tracks ("Unsolo tracks"); undo gives each its solo back, by id. */
    class UnsoloAction final : public model::DAWAction
    {
    public:
        UnsoloAction (model::Project& p, std::vector<juce::Uuid> ids) : model::DAWAction ("Unsolo tracks"), project (p), toUnsolo (std::move (ids)) {}

        bool perform() override
        {
            previous.clear();
            for (const auto& id : toUnsolo)
                if (auto* track = project.getTrack (id))
                {
                    previous.emplace_back (id, track->isSoloed());
                    track->setSoloed (false);
                }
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

        /** The settings of the tracks it unsolos. */
        model::EditTargets getTargets() const override
        {
            auto targets = model::EditTargets::parts();
            for (const auto& id : toUnsolo)
                targets.trackSettings (id);
            return targets;
        }

    private:
        model::Project& project;
        std::vector<juce::Uuid> toUnsolo;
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

    /** The request's words, lower case: every character but letters, digits, '/'
        and a point between digits ends a word. */
    juce::StringArray wordsOf (const juce::String& lower)
    {
        juce::String cleaned;
        const auto length = lower.length();
        for (int i = 0; i < length; ++i)
        {
            const auto c = lower[i];
            const bool pointInNumber = c == '.' && i > 0 && i + 1 < length && juce::CharacterFunctions::isDigit (lower[i - 1])
                                       && juce::CharacterFunctions::isDigit (lower[i + 1]);
            cleaned << (juce::CharacterFunctions::isLetterOrDigit (c) || c == '/' || pointInNumber ? juce::String::charToString (c)
                                                                                                  : juce::String (" "));
        }
        return juce::StringArray::fromTokens (cleaned, " ", "");
    }

    bool isOneOf (const juce::String& word, std::initializer_list<const char*> list)
    {
        for (const auto* entry : list)
            if (word == entry)
                return true;
        return false;
    }

    /** Words that carry nothing for any command. */
    bool isFiller (const juce::String& word)
    {
        return word.isEmpty()
               || isOneOf (word, { "the", "a", "an", "to", "please", "now", "of", "my", "our", "this", "project", "song",
                                   "session", "at", "bpm", "beats", "per", "minute", "for", "me", "can", "you", "could",
                                   "would", "just", "kindly", "up" });
    }

    bool isNumber (const juce::String& word)
    {
        return word.isNotEmpty() && word.containsOnly ("0123456789.") && juce::CharacterFunctions::isDigit (word[0]);
    }

    /** A count in words or digits ("3", "three"); none for anything else. */
    std::optional<int> countOf (const juce::String& word)
    {
        static const char* const names[] = { "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten" };
        for (int i = 0; i < 11; ++i)
            if (word == names[i])
                return i;
        if (word.isNotEmpty() && word.containsOnly ("0123456789"))
            return juce::jmin (word.substring (0, 9).getIntValue(), 1000000);
        return std::nullopt;
    }

    /** The words of a request that are not filler, and whether all of them belong to
        the command's vocabulary apart from those the value test accepts. */
    struct Sorted
    {
        juce::StringArray values;
        bool onlyVocabulary = true;
    };

    template <typename IsValue>
    Sorted sortWords (const juce::StringArray& words, std::initializer_list<const char*> vocabulary, IsValue&& isValue)
    {
        Sorted sorted;
        for (const auto& word : words)
        {
            if (isFiller (word) || isOneOf (word, vocabulary))
                continue;
            if (isValue (word))
                sorted.values.add (word);
            else
                sorted.onlyVocabulary = false;
        }
        return sorted;
    }

    /** "96", "99.5": no trailing zeros. */
    juce::String formatNumber (double value)
    {
        auto text = juce::String (value, 2);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text;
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

    ParsedCommand tempoCommand (model::Project& project, double bpm)
    {
        if (! model::SetTempoAction::accepts (bpm))
        {
            ParsedCommand refused;
            refused.kind = ParsedCommand::Kind::Command;
            refused.confidence = 0.98;
            refused.description = "Set tempo";
            refused.refusal = model::SetTempoAction::refusalText();
            return refused;
        }
        auto result = command (0.98, std::make_unique<model::SetTempoAction> (project, bpm), "Set tempo");
        result.describeOutcome = [&project] { return "Tempo set to " + formatNumber (project.getTempo()) + " BPM."; };
        return result;
    }

    /** Set tempo: "set tempo to 96", "set the tempo to 96", "tempo 96", "change tempo to 96 bpm",
        "96 bpm". A request that starts with "set tempo" takes the first number after those words
        ("set tempo to 128 in 2 bars" is 128). */
    std::optional<ParsedCommand> parseTempo (const juce::StringArray& words, const juce::String& t, model::Project& project)
    {
        juce::StringArray meaningful;
        for (const auto& w : words)
            if (! isFiller (w))
                meaningful.add (w);

        if (meaningful.size() >= 2 && meaningful[0] == "set" && meaningful[1] == "tempo")
        {
            const auto bpm = firstNumber (t.fromFirstOccurrenceOf ("tempo", false, false));
            if (bpm > 0.0)
                return tempoCommand (project, bpm);
            return std::nullopt;
        }

        if (! words.contains ("tempo") && ! words.contains ("bpm"))
            return std::nullopt;

        const auto sorted = sortWords (words, { "set", "change", "make", "put", "adjust", "switch", "tempo" }, isNumber);
        if (! sorted.onlyVocabulary || sorted.values.size() != 1)
            return std::nullopt;
        const auto bpm = sorted.values[0].getDoubleValue();
        if (! (bpm > 0.0))
            return std::nullopt;
        return tempoCommand (project, bpm);
    }

    /** Time signature: "time sig 7/8", "set the time signature to 3/4", "change meter to 6/8". */
    std::optional<ParsedCommand> parseTimeSignature (const juce::StringArray& words, model::Project& project)
    {
        const bool named = (words.contains ("time") && (words.contains ("sig") || words.contains ("signature")))
                           || words.contains ("meter");
        if (! named)
            return std::nullopt;

        const auto sorted = sortWords (words, { "set", "change", "make", "put", "switch", "time", "sig", "signature", "meter" },
                                       [] (const juce::String& w) { return w.containsChar ('/'); });
        if (! sorted.onlyVocabulary || sorted.values.size() != 1)
            return std::nullopt;

        const auto& fraction = sorted.values[0];
        const int slash = fraction.indexOfChar ('/');
        const int numerator = leadingInt (fraction.substring (0, slash));
        const int denominator = leadingInt (fraction.substring (slash + 1));
        if (slash <= 0 || numerator <= 0 || denominator <= 0)
            return std::nullopt;

        // Only a signature the project holds as asked: never moved to a nearby one unsaid.
        if (numerator > 32 || denominator > 32 || ! juce::isPowerOfTwo (denominator))
        {
            ParsedCommand refused;
            refused.kind = ParsedCommand::Kind::Command;
            refused.confidence = 0.97;
            refused.description = "Set time signature";
            refused.refusal = "A time signature's upper number is from 1 to 32 and its lower number one of 1, 2, 4, 8, 16 or 32; "
                              "nothing was changed.";
            return refused;
        }

        auto result = command (0.97, std::make_unique<SetTimeSignatureAction> (project, numerator, denominator),
                               "Set time signature");
        result.describeOutcome = [&project]
        {
            const auto [n, d] = project.getTempoMap().getTimeSignature();
            return "Time signature set to " + juce::String (n) + "/" + juce::String (d) + ".";
        };
        return result;
    }

    /** Create tracks: one kind, one count ("create 3 midi tracks", "add an audio track", "new instrument track"). */
    std::optional<ParsedCommand> parseCreateTracks (const juce::StringArray& words, model::Project& project,
                                                    plugins::PluginManager* pluginManager)
    {
        if (! words.contains ("track") && ! words.contains ("tracks"))
            return std::nullopt;
        if (! words.contains ("create") && ! words.contains ("add") && ! words.contains ("make") && ! words.contains ("new"))
            return std::nullopt;

        const auto sorted = sortWords (words, { "create", "add", "make", "new", "track", "tracks", "empty" },
                                       [] (const juce::String& w)
                                       { return countOf (w).has_value() || isOneOf (w, { "audio", "midi", "instrument", "instruments" }); });
        if (! sorted.onlyVocabulary)
            return std::nullopt;

        std::optional<int> count;
        int kinds = 0;
        auto type = model::TrackType::audio;
        for (const auto& value : sorted.values)
        {
            if (const auto n = countOf (value))
            {
                if (count.has_value())
                    return std::nullopt;
                count = n;
                continue;
            }
            ++kinds;
            type = value == "midi" ? model::TrackType::midi : value == "audio" ? model::TrackType::audio : model::TrackType::instrument;
        }

        // "a track", "an audio track", "new midi track": one.
        if (! count.has_value() && (words.contains ("a") || words.contains ("an") || ! words.contains ("tracks")))
            count = 1;
        if (kinds != 1 || ! count.has_value() || *count <= 0)
            return std::nullopt;

        const juce::String word = type == model::TrackType::instrument ? "Instrument " : type == model::TrackType::midi ? "MIDI " : "Audio ";
        const int n = project.getNumTracks();
        std::vector<std::pair<juce::String, model::TrackType>> tracks;
        juce::StringArray names;
        for (int i = 1; i <= juce::jmin (*count, 64); ++i)
        {
            // Numbered on from the track count; a number some track's name has already (in
            // any case) gets " 2" after it, by the one name rule.
            const auto name = model::NameRule::forTrack (project, word + juce::String (n + i), {}, names).name;
            tracks.emplace_back (name, type);
            names.add (name);
        }

        auto action = std::make_unique<CreateTracksAction> (project, std::move (tracks), pluginManager);
        auto* created = action.get();
        auto result = command (0.95, std::move (action), "Create tracks");
        // The action is owned by the undo history once it has run, and outlives this answer.
        result.describeOutcome = [created, names]
        {
            auto text = "Created " + juce::String (names.size()) + (names.size() == 1 ? " track: " : " tracks: ")
                        + names.joinIntoString (", ") + ".";
            if (const auto problems = created->describeNotes(); problems.isNotEmpty())
                text << "\n" << problems;
            return text;
        };
        return result;
    }

    /** Mute or unmute every track: "mute all", "unmute all tracks", "mute everything". Words
        that are a track's name ("mute all" beside a track called "All") are that track's name,
        never every track. */
    std::optional<ParsedCommand> parseMuteAll (const juce::StringArray& words, model::Project& project)
    {
        const bool mute = words.contains ("mute");
        if (mute == words.contains ("unmute") || ! (words.contains ("all") || words.contains ("every") || words.contains ("everything")))
            return std::nullopt;
        const auto verb = mute ? "mute" : "unmute";
        const auto sorted = sortWords (words, { verb, "all", "every", "everything", "track", "tracks" },
                                       [] (const juce::String&) { return false; });
        if (! sorted.onlyVocabulary)
            return std::nullopt;

        juce::StringArray named;
        for (const auto& word : words)
            if (word != verb && ! isFiller (word))
                named.add (word);
        const auto candidates = NameResolver::tracksOf (project);
        if (const auto fits = NameResolver::keyEqual (named.joinIntoString (" "), candidates); fits.size() == 1)
        {
            const auto& track = candidates[(size_t) fits.front()];
            auto result = command (0.95, std::make_unique<BatchMuteAction> (project, std::vector<juce::Uuid> { juce::Uuid (track.id) }, mute, false),
                                   mute ? "Mute track" : "Unmute track");
            const bool saidEveryTrack = named.joinIntoString (" ") == "every track";
            result.describeOutcome = [mute, saidEveryTrack, name = track.name]
            {
                auto text = juce::String (mute ? "Muted" : "Unmuted") + " the track " + model::NameRule::quoted (name) + ", which is called so";
                if (! saidEveryTrack)
                    text << "; \"" << (mute ? "mute" : "unmute") << " every track\" is every track";
                return text + ".";
            };
            return result;
        }

        std::vector<juce::Uuid> ids;
        for (const auto& track : project.getTracks())
            if (track != nullptr)
                ids.push_back (track->getId());
        const auto count = (int) ids.size();
        auto result = command (0.95, std::make_unique<BatchMuteAction> (project, std::move (ids), mute, false),
                               mute ? "Mute all tracks" : "Unmute all tracks");
        result.describeOutcome = [count, mute]
        {
            const juce::String verb (mute ? "Muted" : "Unmuted");
            return count == 1 ? verb + " the only track." : verb + " all " + juce::String (count) + " tracks.";
        };
        return result;
    }

    /** The tracks a solo request names: the words after the verb, without "the", "my" and a
        trailing "track(s)", "please" or "only". */
    juce::String soloQuery (const juce::StringArray& words)
    {
        juce::StringArray queryWords (words);
        queryWords.remove (0);
        while (! queryWords.isEmpty() && isOneOf (queryWords[0], { "the", "my" }))
            queryWords.remove (0);
        while (! queryWords.isEmpty() && isOneOf (queryWords[queryWords.size() - 1], { "track", "tracks", "please", "only" }))
            queryWords.remove (queryWords.size() - 1);
        return queryWords.joinIntoString (" ");
    }

    /** The track named as the query, or, when none is, the one track whose name holds it
        (NameResolver); "all" (with no track named so) is every track, as the command's own word.
        Several tracks whose names hold the query reach none: several is true, and names lists them. */
    struct Matched
    {
        std::vector<juce::Uuid> ids;
        juce::StringArray names; // as the tracks are called
        bool everyTrack = false;
        bool several = false;
    };

    Matched matchTracks (const model::Project& project, const juce::String& words, bool noWords = false)
    {
        Matched matched;
        const auto candidates = NameResolver::tracksOf (project);
        const auto take = [&] (int index)
        {
            matched.ids.push_back (juce::Uuid (candidates[(size_t) index].id));
            matched.names.add (candidates[(size_t) index].name);
        };
        // "solo all" (with no track named so) is every track, not the tracks whose names hold "all";
        // a request that names nothing ("unsolo") is every track, whatever the tracks are called.
        if (noWords
            || (NameResolver::keyEqual (words, candidates).empty()
                && isOneOf (NameText::key (words), { "all", "everything", "every", "all the", "every one" })))
        {
            matched.everyTrack = true;
            for (int i = 0; i < (int) candidates.size(); ++i)
                take (i);
            return matched;
        }
        // A solo changes no level, route or track, so a part of a name reaches the one track
        // holding it; a track of that very name comes first ("solo bass" beside "Sub Bass").
        const auto found = NameResolver::find (words, candidates, { "track", "tracks", {}, {} }, NameReach::oneHolder);
        if (found.found())
            take (found.index());
        else if (found.fits.size() > 1)
        {
            matched.several = true;
            for (const auto index : found.fits)
                matched.names.add (candidates[(size_t) index].name);
        }
        return matched;
    }

    /** What a solo request that several tracks' names hold is answered: the tracks, and that none changed. */
    juce::String severalHold (const juce::String& query, const juce::StringArray& names)
    {
        return "The names of " + juce::String (names.size()) + " tracks hold \"" + query + "\": " + names.joinIntoString (", ")
               + ". Name the one meant by its whole name; no solo was changed.";
    }

    /** Solo the tracks matchTracks finds ("solo drums", "solo the drum track", "solo all");
        a name no track holds changes no solo, and the answer says so. */
    std::optional<ParsedCommand> parseSolo (const juce::StringArray& words, model::Project& project)
    {
        if (words.isEmpty() || words[0] != "solo")
            return std::nullopt;
        const auto query = soloQuery (words);
        if (query.isEmpty())
            return std::nullopt;

        auto matched = matchTracks (project, query);
        if (matched.ids.empty())
        {
            // Nothing to solo: the solos there are stay as they are.
            auto refused = command (0.9, nullptr, "Solo tracks");
            refused.refusal = matched.everyTrack ? juce::String ("There are no tracks to solo; no solo was changed.")
                              : matched.several  ? severalHold (query, matched.names)
                                                 : "No track name holds \"" + query + "\"; no solo was changed.";
            return refused;
        }
        auto result = command (0.9, std::make_unique<SoloAction> (project, std::move (matched.ids)), "Solo tracks");
        result.describeOutcome = [names = matched.names, everyTrack = matched.everyTrack]
        {
            if (everyTrack)
                return names.size() == 1 ? "Soloed the only track, " + names[0] + "." : "Soloed all " + juce::String (names.size()) + " tracks.";
            return "Soloed " + names.joinIntoString (", ") + ".";
        };
        return result;
    }

    /** Unsolo the tracks matchTracks finds that are soloed ("unsolo all", "unsolo the bass");
        the answer names them and says how many. */
    std::optional<ParsedCommand> parseUnsolo (const juce::StringArray& words, model::Project& project)
    {
        if (words.isEmpty() || words[0] != "unsolo")
            return std::nullopt;
        const auto query = soloQuery (words);
        // "unsolo" alone, as "unsolo tracks", is every track: never a track called "All".
        const auto matched = matchTracks (project, query, query.isEmpty());
        std::vector<juce::Uuid> soloed;
        juce::StringArray names;
        for (size_t i = 0; i < matched.ids.size(); ++i)
            if (const auto* track = project.getTrack (matched.ids[i]); track != nullptr && track->isSoloed())
            {
                soloed.push_back (matched.ids[i]);
                names.add (matched.names[(int) i]);
            }

        if (soloed.empty())
        {
            auto refused = command (0.9, nullptr, "Unsolo tracks");
            refused.refusal = matched.everyTrack ? juce::String ("No track is soloed; nothing was changed.")
                            : matched.several     ? severalHold (query, matched.names)
                            : matched.ids.empty() ? "No track name holds \"" + query + "\"; no solo was changed."
                                                  : "No solo was changed: " + matched.names.joinIntoString (", ") + " "
                                                        + (matched.names.size() == 1 ? "is" : "are") + " not soloed.";
            return refused;
        }
        auto result = command (0.9, std::make_unique<UnsoloAction> (project, std::move (soloed)), "Unsolo tracks");
        result.describeOutcome = [names]
        {
            return "Unsoloed " + juce::String (names.size()) + (names.size() == 1 ? " track: " : " tracks: ") + names.joinIntoString (", ") + ".";
        };
        return result;
    }
} // namespace

ParsedCommand CommandParser::parse (const juce::String& text, model::Project& project, plugins::PluginManager* pluginManager) const
{
    const auto t = text.trim().toLowerCase();

    // A question is left to the language model.
    if (t.endsWith ("?"))
    {
        ParsedCommand result;
        result.kind = ParsedCommand::Kind::Question;
        result.confidence = 1.0;
        result.description = "Question detected";
        return result;
    }

    const auto words = wordsOf (t);
    if (auto parsed = parseTempo (words, t, project))
        return std::move (*parsed);
    if (auto parsed = parseCreateTracks (words, project, pluginManager))
        return std::move (*parsed);
    if (auto parsed = parseTimeSignature (words, project))
        return std::move (*parsed);
    if (auto parsed = parseMuteAll (words, project))
        return std::move (*parsed);
    if (auto parsed = parseSolo (words, project))
        return std::move (*parsed);
    if (auto parsed = parseUnsolo (words, project))
        return std::move (*parsed);
    return {};
}
} // namespace kavrodaw::ai
