#include "ui/onboarding/OnboardingSteps.h"

#include "FakeChatBridge.h"
#include "app/Logger.h"
#include "onboarding/OnboardingContent.h"
#include "onboarding/OnboardingTelemetry.h"
#include "onboarding/UserProfileStore.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::onboarding
{
namespace
{
using fakes::FakeChatBridge;
using fakes::FakeVoice;
using fakes::StepCalls;

juce::String songsJson (int count)
{
    juce::Array<juce::var> songs;
    for (int i = 1; i <= count; ++i)
    {
        auto* song = new juce::DynamicObject();
        song->setProperty ("title", "Song " + juce::String (i));
        song->setProperty ("artist", "Artist " + juce::String (i));
        songs.add (juce::var (song));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("songs", songs);
    return juce::JSON::toString (juce::var (root), true);
}

class OnboardingStepsTest : public ::testing::Test
{
protected:
    OnboardingStepsTest()
    {
        OnboardingTelemetry::setLogFileForTesting (appData.getRoot().getChildFile ("events.log"));
        Logger::setSink ([this] (const juce::String& line) { log.add (line); });
        deps.chatBridge = &bridge;
    }
    ~OnboardingStepsTest() override
    {
        Logger::setSink (nullptr);
        OnboardingTelemetry::clearLogForTesting();
        OnboardingTelemetry::setLogFileForTesting ({});
    }

    test::TempAppData appData;
    FakeChatBridge bridge;
    StepDeps deps;
    StepCalls calls;
    juce::StringArray log;
};

//==============================================================================
TEST (SongSuggestions, PromptsAndTheSystemPrompt)
{
    EXPECT_EQ (buildSongSuggestionUserPrompt ({ "Trap", "Phonk" }, "beginner"),
               "Genres: Trap, Phonk\nExperience: beginner\nSuggest 4 songs.");
    EXPECT_EQ (buildSongSuggestionUserPrompt ({}, {}), "Genres: (none specified)\nExperience: unknown\nSuggest 4 songs.");

    const juce::String system (kSongSuggestionSystemPrompt);
    EXPECT_EQ (system.length(), 891);
    juce::StringArray lines;
    lines.addTokens (system, "\n", {});
    ASSERT_EQ (lines.size(), 17);
    EXPECT_EQ (lines[9], "    { \"title\": \"Song Title\", \"artist\": \"Artist Name\" },");
    EXPECT_EQ (lines[16], "{ \"songs\": [] }");
}

TEST (SongSuggestions, ParserTable)
{
    struct Case
    {
        const char* name;
        juce::String reply;
        juce::StringArray titles;
    };
    const juce::String two = R"({"songs": [{"title": "A", "artist": "X"}, {"title": "B", "artist": "Y"}]})";
    const Case cases[] = {
        { "empty", "", {} },
        { "prose", "Here are some songs you might like: A by X.", {} },
        { "prose before JSON", "Sure! " + two, {} },
        { "one fenced block", "```json\n" + two + "\n```", { "A", "B" } },
        { "a bare fence", "```\n" + two + "\n```", { "A", "B" } },
        { "two fenced blocks", "```json\n" + two + "\n```\n```json\n" + two + "\n```", {} },
        { "not an object", "[1, 2]", {} },
        { "songs not an array", R"({"songs": "A"})", {} },
        { "skipped elements",
          R"({"songs": [{"title": 12, "artist": "X"}, {"artist": "Y"}, {"title": "C", "artist": ""}, 7, {"title": "D", "artist": "Z"}]})",
          { "D" } },
        { "six songs give five", songsJson (6), { "Song 1", "Song 2", "Song 3", "Song 4", "Song 5" } },
        { "control characters", R"({"songs": [{"title": "Bad\u0001\u001bName", "artist": "X"}]})", { "BadName" } },
        { "raw control characters, which JSON has no room for",
          juce::String (R"({"songs": [{"title": "Bad)") + "\x01\x1b" + R"(Name", "artist": "X"}]})", {} },
    };
    for (const auto& k : cases)
    {
        juce::StringArray titles;
        for (const auto& song : parseSongSuggestions (k.reply))
            titles.add (song.title);
        EXPECT_EQ (titles.joinIntoString ("|"), k.titles.joinIntoString ("|")) << k.name;
    }

    // Ten thousand songs still give five; a reply of a megabyte is over the cap.
    EXPECT_EQ (parseSongSuggestions (songsJson (10000)).size(), 5u);
    auto huge = songsJson (2).replace ("Song 1", juce::String::repeatedString ("x", 1 << 20));
    EXPECT_TRUE (parseSongSuggestions (huge).empty());
}

//==============================================================================
TEST_F (OnboardingStepsTest, ChatHandoffGreetsByTheFirstKnownGenre)
{
    struct Case
    {
        juce::StringArray genres;
        const char* greeting;
    };
    const Case cases[] = {
        { { "Hyperpop", "Trap" }, "Hyperpop. Easily my favorite to mess with." },
        { { "Country", "Trap" }, "Trap. 808s ready." },
        { { "hyperpop" }, "Got your sound. Let's get to work." },
        { { "Experimental", "Other" }, "Got your sound. Let's get to work." },
        { {}, "Got your sound. Let's get to work." },
    };
    for (const auto& k : cases)
        EXPECT_EQ (ChatHandoffStep::buildGreeting (k.genres, ExperienceLevel::Unknown).line, k.greeting);

    EXPECT_TRUE (ChatHandoffStep::buildSystemContext ({ "Trap", "Phonk", "Drill" }, ExperienceLevel::Beginner)
                     .endsWith ("describes themselves as a beginner producer and listens to Trap, Phonk, and Drill music."));
    EXPECT_TRUE (ChatHandoffStep::buildSystemContext ({ "Trap", "Phonk" }, ExperienceLevel::Advanced)
                     .endsWith ("a advanced producer and listens to Trap and Phonk music."));
    EXPECT_TRUE (ChatHandoffStep::buildSystemContext ({}, ExperienceLevel::Unknown)
                     .endsWith ("a new producer and listens to no specific music."));

    UserProfileStore::setMusicGenres ({ "Hyperpop", "Trap" });
    bridge.autoFinish = false;
    ChatHandoffStep step (deps);
    calls.attach (step);
    step.enter();
    step.enter();
    EXPECT_EQ (bridge.contexts.size(), 1);
    EXPECT_TRUE (log.contains ("[WARN] ChatHandoffStep::enter called twice -- ignoring"));
    EXPECT_EQ (calls.advances, 0);
    bridge.finishAllLines();
    EXPECT_EQ (bridge.lines, juce::StringArray ({ "say: Hyperpop. Easily my favorite to mess with.",
                                                  "type: We'll throw something glitchy and bright on the table in a sec." }));
    EXPECT_EQ (calls.advances, 1);
}

TEST_F (OnboardingStepsTest, CreativePromptOffersFiveSongsAndLeadsOnFromAPick)
{
    int remixOpened = 0;
    int fetches = 0;
    juce::String prompt;
    deps.openRemixAssistant = [&] { ++remixOpened; };
    deps.fetchSongSuggestions = [&] (const juce::StringArray& genres, const juce::String& level, std::function<void (SongSuggestionReply)> done)
    {
        ++fetches;
        prompt = buildSongSuggestionUserPrompt (genres, level);
        done (songsJson (6));
    };
    UserProfileStore::setMusicGenres ({ "Trap" });
    UserProfileStore::setExperienceLevel (ExperienceLevel::Beginner);

    CreativePromptStep step (deps);
    calls.attach (step);
    step.enter();

    EXPECT_EQ (fetches, 1);
    EXPECT_EQ (prompt, "Genres: Trap\nExperience: beginner\nSuggest 4 songs.");
    EXPECT_EQ (bridge.chips, juce::StringArray ({ "1. Song 1", "2. Song 2", "3. Song 3", "4. Song 4", "5. Song 5",
                                                  "I have a song in mind" }));
    EXPECT_TRUE (bridge.lines.contains ("type: 1. Song 1 -- Artist 1\n2. Song 2 -- Artist 2\n3. Song 3 -- Artist 3\n"
                                        "4. Song 4 -- Artist 4\n5. Song 5 -- Artist 5"));

    bridge.choose (1);
    EXPECT_EQ (bridge.lines[bridge.lines.size() - 2], "say: Song 2. Good pick.");
    EXPECT_EQ (bridge.lines[bridge.lines.size() - 1], "say: " + CreativePromptStep::getBeat5Spoken());
    EXPECT_EQ (remixOpened, 1);
    EXPECT_EQ (calls.advances, 1);
}

TEST_F (OnboardingStepsTest, CreativePromptFallbacksAndLateReplies)
{
    struct Case
    {
        const char* name;
        SongSuggestionReply reply;
        int choice; // the chip picked when songs are offered
        const char* expectedLine;
        const char* expectedWhy; // the typed reason, or null when none is due
    };
    const char* const noModel = "The local Kavro service has no model configured for \"llm\". See the README.";
    const Case cases[] = {
        { "prose reply", juce::String ("No JSON today."), 0, "say: My picks aren't loading -- paste any YouTube URL.",
          "type: Why: The language model's answer held no song list I could read." },
        { "empty reply", juce::String(), 0, "say: My picks aren't loading -- paste any YouTube URL.",
          "type: Why: The language model sent an empty answer." },
        { "failed request", SongSuggestionReply ({}, noModel), 0, "say: My picks aren't loading -- paste any YouTube URL.",
          "type: Why: The local Kavro service has no model configured for \"llm\". See the README." },
        { "no chip matched", songsJson (2), -1, "say: My picks aren't loading -- paste any YouTube URL.",
          "type: Why: The answer matched none of the picks." },
        { "song in mind", songsJson (2), 2, "say: Cool, what's the song?", nullptr },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        FakeChatBridge chat;
        StepCalls counted;
        int remixOpened = 0;
        auto d = deps;
        d.chatBridge = &chat;
        d.openRemixAssistant = [&] { ++remixOpened; };
        d.fetchSongSuggestions = [&] (auto&&, auto&&, std::function<void (SongSuggestionReply)> done) { done (k.reply); };
        CreativePromptStep step (d);
        counted.attach (step);
        step.enter();
        if (! chat.chips.isEmpty())
            chat.choose (k.choice);
        EXPECT_TRUE (chat.lines.contains (k.expectedLine)) << chat.lines.joinIntoString ("\n");
        if (k.expectedWhy != nullptr)
        {
            // The reason comes right after the spoken line, before what the import will do,
            // which promises no stems and no time it cannot keep.
            const int said = chat.lines.indexOf (k.expectedLine);
            EXPECT_EQ (chat.lines[said + 1], k.expectedWhy) << chat.lines.joinIntoString ("\n");
            EXPECT_EQ (chat.lines[said + 2], "type: " + CreativePromptStep::getImportPromiseTyped()) << chat.lines.joinIntoString ("\n");
            for (const auto& line : chat.lines)
                EXPECT_FALSE (line.contains ("30 seconds") || line.contains ("split it into stems,")) << line;
        }
        else
        {
            for (const auto& line : chat.lines)
                EXPECT_FALSE (line.startsWith ("type: Why: ")) << line;
        }
        EXPECT_EQ (remixOpened, 1);
        EXPECT_EQ (counted.advances, 1);
    }

    // Without the tools for it, no road promises a link turned into a track: each says what
    // is missing and how to install it, and the step still leads on.
    const juce::String blocker = "yt-dlp and ffmpeg are not installed. Install Debian's packages yt-dlp and ffmpeg "
                                 "(apt-get install yt-dlp ffmpeg), or give a download address and SHA-256 in the settings.";
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String ("without tools: ") + k.name);
        FakeChatBridge chat;
        StepCalls counted;
        int remixOpened = 0;
        auto d = deps;
        d.chatBridge = &chat;
        d.openRemixAssistant = [&] { ++remixOpened; };
        d.videoImportBlocker = [&] { return blocker; };
        d.fetchSongSuggestions = [&] (auto&&, auto&&, std::function<void (SongSuggestionReply)> done) { done (k.reply); };
        CreativePromptStep step (d);
        counted.attach (step);
        step.enter();
        if (! chat.chips.isEmpty())
            chat.choose (k.choice);
        EXPECT_TRUE (chat.lines.contains ("say: " + CreativePromptStep::getImportBlockedSpoken())) << chat.lines.joinIntoString ("\n");
        if (k.expectedWhy != nullptr)
        {
            EXPECT_TRUE (chat.lines.contains (k.expectedWhy)) << chat.lines.joinIntoString ("\n");
        }
        EXPECT_TRUE (chat.lines.contains ("type: Video import can't run yet: " + blocker)) << chat.lines.joinIntoString ("\n");
        for (const auto& line : chat.lines)
            EXPECT_FALSE (line.contains ("30 seconds") || line.contains ("URL")) << line;
        EXPECT_EQ (remixOpened, 1);
        EXPECT_EQ (counted.advances, 1);
    }

    // A reply arriving after the step was left runs nothing.
    std::function<void (SongSuggestionReply)> lateReply;
    deps.fetchSongSuggestions = [&] (auto&&, auto&&, std::function<void (SongSuggestionReply)> done) { lateReply = std::move (done); };
    {
        CreativePromptStep step (deps);
        calls.attach (step);
        step.enter();
        ASSERT_TRUE (lateReply != nullptr);
        step.exit();
        const int linesBefore = bridge.lines.size();
        lateReply (songsJson (3));
        EXPECT_EQ (bridge.lines.size(), linesBefore);
        EXPECT_TRUE (bridge.chips.isEmpty());
    }
    lateReply (songsJson (3)); // and after it is gone

    // A failure the welcome step's background request met is told from the shared record.
    {
        FakeChatBridge chat;
        auto d = deps;
        d.chatBridge = &chat;
        d.fetchSongSuggestions = nullptr;
        d.songSuggestions = std::make_shared<SongSuggestionPromise>();
        d.songSuggestions->failure = "Sign in to use the AI assistant.";
        d.songSuggestions->ready = true;
        CreativePromptStep step (d);
        step.enter();
        EXPECT_TRUE (chat.lines.contains ("type: Why: Sign in to use the AI assistant.")) << chat.lines.joinIntoString ("\n");
    }

    // Without a chat bridge the step skips to the end.
    StepCalls alone;
    CreativePromptStep noChat (StepDeps {});
    alone.attach (noChat);
    noChat.enter();
    EXPECT_EQ (alone.skips, 1);
    EXPECT_EQ (alone.advances, 0);
}

//==============================================================================
TEST_F (OnboardingStepsTest, WelcomeStoresTheAnswersAndAcknowledges)
{
    FakeVoice voice;
    deps.voiceAssistant = &voice;
    std::vector<std::pair<DialogSpec, std::function<void (const DialogResult&)>>> dialogs;
    deps.dialogFactory = [&] (DialogSpec spec, std::function<void (const DialogResult&)> done)
    {
        dialogs.emplace_back (std::move (spec), std::move (done));
    };

    WelcomeStep step (deps);
    calls.attach (step);
    step.enter();
    step.enter();
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0].first.questions.size(), 2u);
    EXPECT_EQ (dialogs[0].first.questions[0].options, getCanonicalGenreOptions());
    EXPECT_EQ (bridge.lines[0], "say: First up -- tell me about your sound.");

    DialogResult result;
    result.submitted = true;
    result.answers["calibration.genres"] = juce::Array<juce::var> { 0, 3, 99 };
    result.answers["calibration.experience"] = 2;
    dialogs[0].second (result);

    const auto options = getCanonicalGenreOptions();
    juce::StringArray chosen;
    chosen.add (options[0]);
    chosen.add (options[3]);
    EXPECT_EQ (UserProfileStore::getMusicGenres(), chosen);
    EXPECT_EQ (UserProfileStore::getExperienceLevel(), ExperienceLevel::Advanced);
    EXPECT_EQ (UserProfileStore::getPreferredFirstPath(), PreferredFirstPath::RemixFromYouTube);
    EXPECT_TRUE (bridge.contexts[0].startsWith ("Onboarding profile: user focuses on " + options[0] + " and " + options[3]));
    EXPECT_EQ (bridge.lines[bridge.lines.size() - 1], "say: " + acknowledgementForGenres (chosen));
    EXPECT_EQ (calls.advances, 1);
}

TEST_F (OnboardingStepsTest, WelcomeDismissedSkipsAndWithoutChatAsksForSongsInTheBackground)
{
    std::function<void (const DialogResult&)> pending;
    deps.dialogFactory = [&] (DialogSpec, std::function<void (const DialogResult&)> done) { pending = std::move (done); };

    {
        WelcomeStep step (deps);
        calls.attach (step);
        step.enter();
        EXPECT_TRUE (bridge.lines.isEmpty()); // no voice: no opening lines
        pending (DialogResult {});
        EXPECT_EQ (calls.skips, 1);
        EXPECT_TRUE (log.contains ("[INFO] WelcomeStep: calibration dismissed -- treating as skip"));
        EXPECT_TRUE (UserProfileStore::getMusicGenres().isEmpty());
    }

    std::function<void (SongSuggestionReply)> reply;
    auto d = deps;
    d.chatBridge = nullptr;
    d.songSuggestions = std::make_shared<SongSuggestionPromise>();
    d.fetchSongSuggestions = [&] (auto&&, auto&&, std::function<void (SongSuggestionReply)> done) { reply = std::move (done); };
    StepCalls counted;
    WelcomeStep step (d);
    counted.attach (step);
    step.enter();
    DialogResult submitted;
    submitted.submitted = true;
    submitted.answers["calibration.genres"] = juce::Array<juce::var> { 1 };
    submitted.answers["calibration.experience"] = 7;
    pending (submitted);
    EXPECT_EQ (counted.advances, 1); // at once, without waiting for the reply
    EXPECT_EQ (UserProfileStore::getExperienceLevel(), ExperienceLevel::Unknown);
    ASSERT_TRUE (reply != nullptr);
    step.exit();
    reply (juce::String ("{\"songs\": []}")); // the shared record is filled even after the step was left
    EXPECT_TRUE (d.songSuggestions->ready);
    EXPECT_EQ (d.songSuggestions->json, "{\"songs\": []}");

    // A result that arrives after the step was left runs nothing.
    WelcomeStep left (deps);
    StepCalls none;
    none.attach (left);
    left.enter();
    left.exit();
    pending (submitted);
    EXPECT_EQ (none.advances + none.skips, 0);
}

//==============================================================================
TEST_F (OnboardingStepsTest, CompletionMarksTheProfileAndSaysGoodbye)
{
    FakeVoice voice;
    EXPECT_EQ (CompletionStep::buildSpokenLine (&voice), "That's your studio. Say 'Hey Kavro' or type anything.");
    EXPECT_EQ (CompletionStep::buildSpokenLine (nullptr), "That's your studio. Say 'Kavro' or type anything.");

    bridge.contexts.add ("pushed");
    CompletionStep step (deps);
    calls.attach (step);
    step.enter();
    step.enter();
    EXPECT_TRUE (UserProfileStore::isOnboardingCompleted());
    EXPECT_EQ (bridge.pops, 1);
    EXPECT_EQ (bridge.lines, juce::StringArray ({ "say: That's your studio. Say 'Kavro' or type anything.",
                                                  "type: I'm here the whole time. Have fun." }));
    EXPECT_EQ (calls.advances, 1);
    EXPECT_TRUE (log.contains ("[WARN] CompletionStep::enter called twice -- ignoring"));

    UserProfileStore::setOnboardingCompleted (false);
    StepCalls alone;
    CompletionStep noChat (StepDeps {});
    alone.attach (noChat);
    noChat.enter();
    EXPECT_TRUE (UserProfileStore::isOnboardingCompleted());
    EXPECT_EQ (alone.advances, 1);
    EXPECT_TRUE (log.contains ("[WARN] CompletionStep: no chat bridge -- completing without farewell"));
}

TEST_F (OnboardingStepsTest, AudioDeviceStepExplainsOpensTheSelectorAndSwitchesVoiceOn)
{
    // Without a voice assistant the step goes on at once, with no dialog.
    int dialogs = 0;
    deps.dialogFactory = [&] (DialogSpec, std::function<void (const DialogResult&)>) { ++dialogs; };
    {
        AudioDeviceSetupStep step (deps);
        calls.attach (step);
        step.enter();
        EXPECT_EQ (calls.advances, 1);
        EXPECT_EQ (dialogs, 0);
        EXPECT_TRUE (log.contains ("[WARN] AudioDeviceSetupStep: missing deps -- skipping"));
    }

    FakeVoice voice;
    juce::AudioDeviceManager devices;
    deps.voiceAssistant = &voice;
    deps.audioDeviceManager = &devices;
    DialogSpec shown;
    std::function<void (const DialogResult&)> answer;
    deps.dialogFactory = [&] (DialogSpec spec, std::function<void (const DialogResult&)> done)
    {
        shown = std::move (spec);
        answer = std::move (done);
    };

    {
        AudioDeviceSetupStep step (deps);
        StepCalls counted;
        counted.attach (step);
        step.enter();
        EXPECT_EQ (shown.title, "Set your audio device");
        EXPECT_TRUE (shown.questions.empty());
        EXPECT_EQ (shown.submitLabel, "Open audio settings");
        EXPECT_EQ (shown.cancelLabel, "Skip for now");
        answer (DialogResult {});
        EXPECT_EQ (counted.advances, 1);
        EXPECT_TRUE (voice.calls.isEmpty());
    }

    AudioDeviceSetupStep step (deps);
    StepCalls counted;
    counted.attach (step);
    step.enter();
    DialogResult open;
    open.submitted = true;
    answer (open);
    auto* window = dynamic_cast<juce::DialogWindow*> (step.getWatchedSettingsWindow());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Audio Device Settings");
    ASSERT_NE (window->getContentComponent(), nullptr);
    EXPECT_EQ (window->getContentComponent()->getWidth(), 500);
    EXPECT_EQ (counted.advances, 0);

    window->closeButtonPressed();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return counted.advances == 1; }));
    EXPECT_EQ (voice.calls, juce::StringArray ({ "speech 1", "mic 1", "enabled 1" }));
    EXPECT_EQ (step.getWatchedSettingsWindow(), nullptr);
}

TEST_F (OnboardingStepsTest, LeavingTheAudioStepClosesTheSelectorWithoutGoingOn)
{
    FakeVoice voice;
    juce::AudioDeviceManager devices;
    deps.voiceAssistant = &voice;
    deps.audioDeviceManager = &devices;
    deps.dialogFactory = [] (DialogSpec, std::function<void (const DialogResult&)> done)
    {
        DialogResult open;
        open.submitted = true;
        done (open);
    };

    AudioDeviceSetupStep step (deps);
    calls.attach (step);
    step.enter();
    juce::Component::SafePointer<juce::Component> window (step.getWatchedSettingsWindow());
    ASSERT_NE (window, nullptr);
    step.exit();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return window == nullptr; }));
    kavrodaw::test::pumpPostedMessages();
    EXPECT_EQ (calls.advances, 0);
    EXPECT_TRUE (voice.calls.isEmpty());
}
} // namespace
} // namespace kavrodaw::onboarding
