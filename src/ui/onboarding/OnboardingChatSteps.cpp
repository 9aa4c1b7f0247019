#include "ui/onboarding/OnboardingSteps.h"

#include "app/Logger.h"
#include "app/MarkdownStripper.h"
#include "app/OutsideText.h"
#include "ui/onboarding/ChatBridge.h"
#include "onboarding/OnboardingContent.h"

namespace kavrodaw::onboarding
{
//==============================================================================
WelcomeStep::WelcomeStep (StepDeps d) : deps (std::move (d)) {}
WelcomeStep::~WelcomeStep() { disarm(); }

juce::StringArray WelcomeStep::getExperienceOptions()
{
    return { "Beginner -- first tracks", "Intermediate -- I can finish ideas", "Advanced -- fast in most DAWs",
             "Professional -- this is my daily workflow" };
}

DialogSpec WelcomeStep::buildDialogSpec()
{
    DialogSpec spec;
    spec.title = "Dial in your first session";
    spec.body = "Two quick choices so Kavro starts in your lane.";
    spec.submitLabel = "Start session";
    spec.cancelLabel = "Skip for now";
    spec.allowDismiss = true;

    Question genres;
    genres.id = "calibration.genres";
    genres.prompt = "What are you making today?";
    genres.kind = Question::Kind::multiSelect;
    genres.required = true;
    genres.options = getCanonicalGenreOptions();
    spec.questions.push_back (genres);

    Question level;
    level.id = "calibration.experience";
    level.prompt = "Your DAW level";
    level.kind = Question::Kind::singleChoice;
    level.required = true;
    level.options = getExperienceOptions();
    spec.questions.push_back (level);
    return spec;
}

void WelcomeStep::enter()
{
    if (entered)
    {
        Logger::warning ("WelcomeStep::enter called twice -- ignoring second call");
        return;
    }
    entered = true;

    if (! deps.dialogFactory)
    {
        Logger::error ("WelcomeStep: no dialog factory configured -- skipping");
        skip();
        return;
    }

    if (deps.voiceAssistant != nullptr && deps.chatBridge != nullptr)
    {
        deps.chatBridge->speakAndType ("First up -- tell me about your sound.", guarded ([this]
        {
            deps.chatBridge->typeOnly ("Pick everything that fits. The more I know about what you listen to, the "
                                       "better the songs I'll suggest later.");
        }));
    }

    deps.dialogFactory (buildDialogSpec(), guarded ([this] (const DialogResult& result) { onDialogResult (result); }));
}

void WelcomeStep::onDialogResult (const DialogResult& result)
{
    if (! result.submitted)
    {
        Logger::info ("WelcomeStep: calibration dismissed -- treating as skip");
        skip();
        return;
    }

    const auto options = getCanonicalGenreOptions();
    juce::StringArray genres;
    const auto genreIt = result.answers.find ("calibration.genres");
    if (genreIt != result.answers.end())
        if (const auto* chosen = genreIt->second.getArray())
            for (const auto& value : *chosen)
                if (value.isInt() || value.isInt64() || value.isDouble())
                    if (const int index = (int) value; index >= 0 && index < options.size())
                        genres.add (options[index]);

    auto level = ExperienceLevel::Unknown;
    const auto levelIt = result.answers.find ("calibration.experience");
    if (levelIt != result.answers.end())
        if (const int i = (int) levelIt->second; i >= 0 && i <= 3)
            level = static_cast<ExperienceLevel> (i + 1);

    UserProfileStore::updateProfile ([&] (UserProfileStore::Updater& u)
    {
        u.setMusicGenres (genres);
        u.setExperienceLevel (level);
        u.setPreferredFirstPath (PreferredFirstPath::RemixFromYouTube);
    });

    if (deps.chatBridge != nullptr)
    {
        deps.chatBridge->pushSystemContext ("Onboarding profile: user focuses on " + joinGenreList (genres)
                                            + ". Skill level: " + UserProfileStore::experienceLevelToString (level)
                                            + ". Keep guidance concise and producer-focused.");
        deps.chatBridge->speakAndType (acknowledgementForGenres (genres), guarded ([this] { advance(); }));
        return;
    }

    if (deps.fetchSongSuggestions && deps.songSuggestions != nullptr)
    {
        // The reply fills the run's shared record, whether or not this step is still current.
        deps.fetchSongSuggestions (genres, UserProfileStore::experienceLevelToString (level),
                                   [promise = deps.songSuggestions] (SongSuggestionReply reply)
                                   {
                                       const std::lock_guard<std::mutex> hold (promise->lock);
                                       promise->json = std::move (reply.text);
                                       promise->failure = std::move (reply.failure);
                                       promise->ready = true;
                                   });
    }
    advance();
}

void WelcomeStep::exit() { disarm(); }

//==============================================================================
ChatHandoffStep::ChatHandoffStep (StepDeps d) : deps (std::move (d)) {}
ChatHandoffStep::~ChatHandoffStep() { disarm(); }

const std::vector<ChatHandoffStep::GreetingEntry>& ChatHandoffStep::greetingTable()
{
    static const std::vector<GreetingEntry> table {
        { "Hyperpop", "Hyperpop. Easily my favorite to mess with.", "We'll throw something glitchy and bright on the table in a sec." },
        { "Drill", "Drill -- let's find you something hard.", {} },
        { "Country Rap", "Country rap -- niche, fun, and underbuilt.", "Lots of room to do something nobody else has." },
        { "Afrobeats / Afropop", "Afrobeats. Respect.", {} },
        { "Amapiano", "Amapiano -- log drums incoming.", {} },
        { "Plugg / PluggnB", "Plugg. Bell-heavy fuzz, coming up.", {} },
        { "Rage", "Rage -- Carti-style synths, coming up.", {} },
        { "Phonk", "Phonk. Cowbells loaded.", {} },
        { "Reggaeton", "Reggaeton. Dembow incoming.", {} },
        { "Bedroom Pop", "Bedroom pop -- soft and weird, my favorite.", {} },
        { "Trap", "Trap. 808s ready.", {} },
        { "Hip-Hop / Rap", "Hip-hop -- classic foundation, endless room.", {} },
        { "R&B / Soul", "R&B. Warm and heavy. Let's go.", {} },
        { "Pop", "Pop -- catchy is an art.", {} },
        { "Electronic / Dance", "Electronic. Let's build something loud.", {} },
        { "House / Club", "House. Four on the floor, let's cook.", {} },
        { "DnB (Drum and Bass)", "DnB -- fast breaks and heavy bass.", {} },
        { "Lo-fi / Chill", "Lo-fi. Chill vibes, coming right up.", {} },
        { "Latin Trap", "Latin trap -- perreo y dembow.", {} },
        { "Dancehall", "Dancehall. Riddim loaded.", {} },
        { "K-pop", "K-pop -- layered and polished, I dig it.", {} },
        { "Rock / Alt", "Rock -- guitars and grit, let's go.", {} },
        { "Metal / Hardcore", "Metal. Volume up.", {} },
        { "Emo Rap", "Emo rap -- melody and pain. Good combo.", {} },
    };
    return table;
}

juce::String ChatHandoffStep::buildSystemContext (const juce::StringArray& genres, ExperienceLevel level)
{
    juce::String word = "new";
    switch (level)
    {
        case ExperienceLevel::Beginner: word = "beginner"; break;
        case ExperienceLevel::Intermediate: word = "intermediate"; break;
        case ExperienceLevel::Advanced: word = "advanced"; break;
        case ExperienceLevel::Professional: word = "professional"; break;
        case ExperienceLevel::Unknown: break;
    }

    juce::String phrase;
    const int n = genres.size();
    if (n == 0)
        phrase = "no specific";
    else if (n == 1)
        phrase = genres[0];
    else if (n == 2)
        phrase = genres[0] + " and " + genres[1];
    else
    {
        juce::StringArray head (genres);
        head.removeRange (n - 1, 1);
        phrase = head.joinIntoString (", ") + ", and " + genres[n - 1];
    }

    return "You are onboarding a new user. Be warm, concise, and reference their stated preferences. The user "
           "describes themselves as a "
           + word + " producer and listens to " + phrase + " music.";
}

ChatHandoffStep::Greeting ChatHandoffStep::buildGreeting (const juce::StringArray& genres, ExperienceLevel)
{
    for (const auto& genre : genres)
        for (const auto& entry : greetingTable())
            if (entry.genre == genre)
                return { entry.greeting, entry.followUp };
    return { "Got your sound. Let's get to work.", {} };
}

void ChatHandoffStep::enter()
{
    if (entered)
    {
        Logger::warning ("ChatHandoffStep::enter called twice -- ignoring");
        return;
    }
    entered = true;

    if (deps.chatBridge == nullptr)
    {
        Logger::warning ("ChatHandoffStep: no chat bridge -- advancing");
        advance();
        return;
    }

    const auto genres = UserProfileStore::getMusicGenres();
    const auto level = UserProfileStore::getExperienceLevel();
    deps.chatBridge->pushSystemContext (buildSystemContext (genres, level));

    const auto greeting = buildGreeting (genres, level);
    Logger::info ("ChatHandoffStep: speaking greeting (" + juce::String (greeting.line.length()) + " chars)");
    deps.chatBridge->speakAndType (greeting.line, guarded ([this, followUp = greeting.followUp]
    {
        if (followUp.isNotEmpty())
            deps.chatBridge->typeOnly (followUp);
        advance();
    }));
}

void ChatHandoffStep::exit() { disarm(); }

//==============================================================================
const char* const kSongSuggestionSystemPrompt
    = "You are a music curator helping a producer pick a song to remix. The producer told you their preferred genres "
      "and experience level. Suggest exactly 4 currently-popular songs (released in the last 3 years preferred, last "
      "8 years acceptable) that:\n"
      "  - Match at least one of their stated genres\n"
      "  - Are well-known enough that the user will recognize the title\n"
      "  - Have clear, isolatable elements (vocals, drums, melody) -- not pure ambient or noise tracks\n"
      "  - Are NOT the same artist twice in a row\n"
      "Respond with JSON ONLY. No prose, no markdown, no code fences.\n"
      "The JSON shape is:\n"
      "{\n"
      "  \"songs\": [\n"
      "    { \"title\": \"Song Title\", \"artist\": \"Artist Name\" },\n"
      "    { \"title\": \"Song Title\", \"artist\": \"Artist Name\" },\n"
      "    { \"title\": \"Song Title\", \"artist\": \"Artist Name\" },\n"
      "    { \"title\": \"Song Title\", \"artist\": \"Artist Name\" }\n"
      "  ]\n"
      "}\n"
      "If you cannot suggest 4 distinct songs, respond with:\n"
      "{ \"songs\": [] }";

juce::String buildSongSuggestionUserPrompt (const juce::StringArray& genres, const juce::String& levelText)
{
    return "Genres: " + (genres.isEmpty() ? juce::String ("(none specified)") : genres.joinIntoString (", "))
           + "\nExperience: " + (levelText.isEmpty() ? juce::String ("unknown") : levelText) + "\nSuggest 4 songs.";
}

namespace
{
    /** The body of a reply that is one fenced block and nothing else; otherwise the text. */
    juce::String unwrapSingleFence (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (! trimmed.startsWith ("```") || ! trimmed.endsWith ("```") || trimmed.length() < 6)
            return text;

        const int firstLineEnd = trimmed.indexOfChar ('\n');
        if (firstLineEnd < 0)
            return text;
        const auto info = trimmed.substring (3, firstLineEnd).trim();
        if (info.isNotEmpty() && ! info.equalsIgnoreCase ("json"))
            return text;

        const auto body = trimmed.substring (firstLineEnd + 1, trimmed.length() - 3);
        if (body.contains ("```"))
            return text; // more than one block
        return body;
    }

    /** A title or artist as the chat shows it: no control characters, no emoji. */
    juce::String displayText (const juce::String& text)
    {
        juce::String clean;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c == '\t' || c == '\n' || c == '\r')
                clean << ' ';
            else if (c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0))
                clean << juce::String::charToString (c);
        }
        return MarkdownStripper::sanitizeForDisplay (clean);
    }
} // namespace

std::vector<SongSuggestion> parseSongSuggestions (const juce::String& text)
{
    std::vector<SongSuggestion> songs;
    if (text.isEmpty() || text.getNumBytesAsUTF8() > (size_t) maxSongReplyBytes)
        return songs;

    juce::var parsed;
    (void) OutsideText::parseJson (unwrapSingleFence (text), OutsideText::JsonType::any, parsed);
    if (! parsed.isObject())
        return songs;
    const auto* list = parsed.getProperty ("songs", {}).getArray();
    if (list == nullptr)
        return songs;

    for (const auto& element : *list)
    {
        if (songs.size() >= 5)
            break;
        if (! element.isObject())
            continue;
        const auto title = element.getProperty ("title", {});
        const auto artist = element.getProperty ("artist", {});
        if (! title.isString() || ! artist.isString())
            continue;
        auto cleanTitle = displayText (title.toString());
        auto cleanArtist = displayText (artist.toString());
        if (cleanTitle.isEmpty() || cleanArtist.isEmpty())
            continue;
        songs.push_back ({ std::move (cleanTitle), std::move (cleanArtist) });
    }
    return songs;
}

CreativePromptStep::CreativePromptStep (StepDeps d) : deps (std::move (d)) {}
CreativePromptStep::~CreativePromptStep() { disarm(); }

juce::String CreativePromptStep::getBeat1Spoken() { return "Alright -- a few tracks that fit your sound."; }
juce::String CreativePromptStep::getBeat2Spoken() { return "One sec, pulling them up."; }
juce::String CreativePromptStep::getBeat3Spoken() { return "Here we go. Which one do you want to flip?"; }
juce::String CreativePromptStep::getBeat5Spoken()
{
    return "Drop the YouTube URL on the left -- I'll have it on the timeline in 30 seconds.";
}
juce::String CreativePromptStep::getSongInMindOption() { return "I have a song in mind"; }

void CreativePromptStep::enter()
{
    if (entered)
    {
        Logger::warning ("CreativePromptStep::enter called twice -- ignoring");
        return;
    }
    entered = true;

    if (deps.chatBridge == nullptr)
    {
        Logger::warning ("CreativePromptStep: no chat bridge -- skipping");
        skip();
        return;
    }
    deps.chatBridge->speakAndType (getBeat1Spoken(), guarded ([this] { decideFetchOrUseCache(); }));
}

void CreativePromptStep::decideFetchOrUseCache()
{
    if (auto promise = deps.songSuggestions; promise != nullptr && promise->ready)
    {
        SongSuggestionReply reply;
        {
            const std::lock_guard<std::mutex> hold (promise->lock);
            reply = SongSuggestionReply (promise->json, promise->failure);
        }
        proceedWithReply (reply);
        return;
    }

    if (deps.fetchSongSuggestions)
    {
        deps.chatBridge->speakAndType (getBeat2Spoken(), guarded ([this]
        {
            deps.fetchSongSuggestions (UserProfileStore::getMusicGenres(),
                                       UserProfileStore::experienceLevelToString (UserProfileStore::getExperienceLevel()),
                                       guarded ([this] (SongSuggestionReply reply) { proceedWithReply (reply); }));
        }));
        return;
    }
    proceedWithReply (SongSuggestionReply ({}, "Song suggestions are not available here."));
}

void CreativePromptStep::proceedWithReply (const SongSuggestionReply& reply)
{
    songs = parseSongSuggestions (reply.text);
    if (songs.empty())
        revealEmptyFallback (whyNoSongs (reply));
    else
        revealSongs();
}

juce::String CreativePromptStep::whyNoSongs (const SongSuggestionReply& reply)
{
    if (reply.failure.trim().isNotEmpty())
        return reply.failure.trim();
    if (reply.text.trim().isEmpty())
        return "The language model sent an empty answer.";
    return "The language model's answer held no song list I could read.";
}

void CreativePromptStep::revealSongs()
{
    deps.chatBridge->speakAndType (getBeat3Spoken(), guarded ([this]
    {
        juce::String list;
        juce::StringArray options;
        for (size_t i = 0; i < songs.size(); ++i)
        {
            list << juce::String ((int) i + 1) << ". " << songs[i].title << " -- " << songs[i].artist << "\n";
            options.add (juce::String ((int) i + 1) + ". " + songs[i].title);
        }
        options.add (getSongInMindOption());
        deps.chatBridge->typeOnly (list.trimEnd());
        deps.chatBridge->awaitUserChoice (options, guarded ([this] (int index) { onChoice (index); }));
    }));
}

juce::String CreativePromptStep::videoImportBlocker() const
{
    return deps.videoImportBlocker ? deps.videoImportBlocker() : juce::String();
}

void CreativePromptStep::explainBlockedImport (const juce::String& blocker)
{
    // No promise of a link turned into a track in seconds while the tools for it are missing.
    deps.chatBridge->speakAndType (getImportBlockedSpoken(), guarded ([this, blocker]
    {
        deps.chatBridge->typeOnly ("Video import can't run yet: " + blocker);
        openRemixAndAdvance();
    }));
}

juce::String CreativePromptStep::getImportBlockedSpoken()
{
    return "Pulling audio from a video needs two tools this computer doesn't have yet. Here's how to add them.";
}

juce::String CreativePromptStep::getImportPromiseTyped()
{
    return "Paste the link on the left and I'll bring its audio onto the timeline. Splitting it into stems "
           "needs a separation model; without one it stays a single track.";
}

void CreativePromptStep::revealEmptyFallback (const juce::String& reason)
{
    // The reason is typed, not spoken: it is the service's wording, not a line of the script.
    const auto tellWhy = [this, reason]
    {
        if (reason.isNotEmpty())
            deps.chatBridge->typeOnly ("Why: " + reason);
    };
    if (const auto blocker = videoImportBlocker(); blocker.isNotEmpty())
    {
        deps.chatBridge->speakAndType ("My picks aren't loading.", guarded ([this, blocker, tellWhy]
        {
            tellWhy();
            explainBlockedImport (blocker);
        }));
        return;
    }
    deps.chatBridge->speakAndType ("My picks aren't loading -- paste any YouTube URL.", guarded ([this, tellWhy, reason]
    {
        Logger::info ("CreativePromptStep: no songs to offer (" + (reason.isNotEmpty() ? reason : juce::String ("no reason"))
                      + ") -- sending the user to the remix assistant");
        tellWhy();
        // Only what will happen: splitting into stems needs a separation model, which may not be there.
        deps.chatBridge->typeOnly (getImportPromiseTyped());
        openRemixAndAdvance();
    }));
}

void CreativePromptStep::openRemixAndAdvance()
{
    if (auto open = deps.openRemixAssistant)
        open();
    advance();
}

void CreativePromptStep::onChoice (int index)
{
    const int count = (int) songs.size();
    if (index == count)
    {
        if (const auto blocker = videoImportBlocker(); blocker.isNotEmpty())
            return explainBlockedImport (blocker);
        deps.chatBridge->speakAndType ("Cool, what's the song?", guarded ([this]
        {
            deps.chatBridge->typeOnly ("Paste the URL on the left.");
            openRemixAndAdvance();
        }));
        return;
    }
    if (index >= 0 && index < count)
    {
        deps.chatBridge->speakAndType (songs[(size_t) index].title + ". Good pick.", guarded ([this]
        {
            if (const auto blocker = videoImportBlocker(); blocker.isNotEmpty())
                return explainBlockedImport (blocker);
            deps.chatBridge->speakAndType (getBeat5Spoken(), guarded ([this] { openRemixAndAdvance(); }));
        }));
        return;
    }
    revealEmptyFallback ("The answer matched none of the picks.");
}

void CreativePromptStep::exit() { disarm(); }
} // namespace kavrodaw::onboarding
