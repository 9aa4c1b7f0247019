#include "remix/IdeaGenerator.h"

#include "app/AppSettings.h"
#include "backend/ServiceFixture.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTestSupport.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace kavrodaw;
using namespace kavrodaw::cloud;
using namespace kavrodaw::music;
using namespace kavrodaw::remix;
using kavrodaw::cloud::LLMClient;

namespace
{
    KeyResult key (int root, kavrodaw::music::NoteScale scale)
    {
        KeyResult k;
        k.root = root;
        k.scale = scale;
        return k;
    }

    const juce::String tail = "\nProvide 5 creative suggestions as a JSON array. Each item should have: \"type\" (chord_progression, "
                              "melody_idea, arrangement_tip, production_tip, instrument_suggestion), \"title\" (short title), "
                              "\"description\" (1-2 sentences), \"tags\" (array of genre/mood tags).\n"
                              "Return only the JSON array, no other text.";
    const juce::String head = "You are a professional music production assistant. Suggest creative ideas for a track with the "
                              "following characteristics:\n\n";

} // namespace

TEST (IdeaGenerator, PromptNamesOnlyWhatIsKnown)
{
    EXPECT_EQ (IdeaGenerator::buildPrompt (key (9, kavrodaw::music::NoteScale::minor), {}, {}, {}), head + "Key: A Minor\n" + tail);
    EXPECT_EQ (IdeaGenerator::buildPrompt (key (3, kavrodaw::music::NoteScale::major), BeatInfo { 127.9f, 0.0f, true }, { "vocals", "drums" },
                                           "Veri Zudoz remix assistant"),
               head + "Key: Eb Major\nBPM: 127\nAvailable stems: vocals, drums\n\nGame context: Veri Zudoz remix assistant\n" + tail);
    // A tempo that is not a number is left out like no tempo.
    EXPECT_FALSE (IdeaGenerator::buildPrompt (key (0, kavrodaw::music::NoteScale::major), BeatInfo { std::nanf (""), 0.0f, true }, {}, {})
                      .contains ("BPM"));
}

TEST (IdeaGenerator, ReadsOnlyABareArrayOfTitledObjects)
{
    struct Case { const char* what; juce::String text; size_t count; };
    const Case empties[] {
        { "empty array", "[]", 0 },
        { "prose first", "Here are ideas: [{\"title\":\"x\"}]", 0 },
        { "code fence", "```json\n[{\"title\":\"x\"}]\n```", 0 },
        { "object", "{\"title\":\"x\"}", 0 },
        { "not JSON", "[{\"title\":", 0 },
        { "too deep", juce::String::repeatedString ("[", 5000) + juce::String::repeatedString ("]", 5000), 0 },
        { "no title", "[{\"description\":\"only words\"}]", 0 },
        { "not objects", "[1, \"two\", null, [3]]", 0 },
    };
    for (const auto& c : empties)
        EXPECT_EQ (IdeaGenerator::parseResponse (c.text).size(), c.count) << c.what;

    const auto two = IdeaGenerator::parseResponse (
        "[{\"type\":\"melody_idea\",\"title\":\"Hook\",\"description\":\"Sing it.\",\"tags\":[\"pop\",\"bright\"]},"
        " {\"type\":\"Melody_Idea\",\"title\":\"Other\",\"tags\":\"not a list\"},"
        " {\"type\":4,\"title\":7,\"description\":{\"deep\":1},\"tags\":[1,true]}]");
    ASSERT_EQ (two.size(), 3u);
    EXPECT_EQ (two[0].type, IdeaType::MelodyIdea);
    EXPECT_EQ (two[0].description, "Sing it.");
    EXPECT_EQ (two[0].tags, (std::vector<juce::String> { "pop", "bright" }));
    EXPECT_EQ (two[1].type, IdeaType::ChordProgression) << "type names are matched exactly";
    EXPECT_TRUE (two[1].tags.empty());
    EXPECT_EQ (two[2].type, IdeaType::ChordProgression);
    EXPECT_EQ (two[2].title, "7");
    EXPECT_EQ (two[2].description, "");
    EXPECT_EQ (two[2].tags, (std::vector<juce::String> { "1", "1" }));

    // An answer of many megabytes is not read at all.
    const auto huge = "[{\"title\":\"" + juce::String::repeatedString ("x", 3 * 1024 * 1024) + "\"}]";
    EXPECT_TRUE (IdeaGenerator::parseResponse (huge).empty());
}

TEST (IdeaGenerator, AnswersArriveLaterOnTheMessageThread)
{
    juce::StringArray requests;
    juce::String answer = "[{\"type\":\"production_tip\",\"title\":\"Sidechain\",\"description\":\"Duck the pad.\",\"tags\":[]}]";
    bool succeed = true;
    LLMClient::setPerformRequestHook ([&] (const juce::String& json)
    {
        requests.add (json);
        LLMClient::Response response;
        response.success = succeed;
        response.text = answer;
        return response;
    });

    LLMClient client;
    IdeaGenerator generator (client);
    std::optional<IdeasOutcome> received;
    generator.generateIdeas (key (0, kavrodaw::music::NoteScale::major), BeatInfo { 120.0f, 0.0f, true }, { "full mix" }, {},
                             [&] (IdeasOutcome outcome) { received = std::move (outcome); });
    EXPECT_FALSE (received.has_value()) << "never inside generateIdeas";
    ASSERT_TRUE (test::pumpUntil ([&] { return received.has_value(); }));
    ASSERT_EQ (received->ideas.size(), 1u);
    EXPECT_EQ (received->error, "");
    EXPECT_EQ (received->ideas[0].type, IdeaType::ProductionTip);
    EXPECT_EQ (received->ideas[0].title, "Sidechain");

    ASSERT_EQ (requests.size(), 1);
    const auto request = juce::JSON::parse (requests[0]);
    EXPECT_EQ (request["system"].toString(), IdeaGenerator::systemPrompt);
    EXPECT_TRUE (request["user"].toString().contains ("Available stems: full mix\n"));

    // A failed request or an answer that cannot be read gives no suggestion, and the reason:
    // the service's words in one line, or that nothing could be read.
    struct Case { bool ok; juce::String text, error; };
    const Case failures[] { { false, "The local Kavro service has no model configured.\nSee the README.",
                              "The local Kavro service has no model configured. See the README." },
                            { false, "", "the language model gave no answer" },
                            { false, juce::String::repeatedString ("x", 500), juce::String::repeatedString ("x", 199) + juce::String::charToString (0x2026) },
                            { true, "[]", "the language model's answer held no suggestion that could be read" },
                            { true, "Sure! Here are ideas.", "the language model's answer held no suggestion that could be read" } };
    for (const auto& c : failures)
    {
        succeed = c.ok;
        answer = c.text;
        received.reset();
        generator.generateIdeas (key (0, kavrodaw::music::NoteScale::major), {}, {}, {}, [&] (IdeasOutcome outcome) { received = std::move (outcome); });
        ASSERT_TRUE (test::pumpUntil ([&] { return received.has_value(); }));
        EXPECT_TRUE (received->ideas.empty()) << c.text;
        EXPECT_EQ (received->error, c.error);
    }
    LLMClient::clearPerformRequestHook();
}

/** The real backend service on a free port, which the client's backend road points at. */
class IdeasAgainstTheBackend : public test::ServiceFixture
{
protected:
    void SetUp() override
    {
        test::ServiceFixture::SetUp();
        backendUrl = std::make_unique<test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL", ("http://127.0.0.1:" + std::to_string (port)).c_str());
        BackendAuthClient::getInstance().resetForTesting();
    }

    void TearDown() override
    {
        BackendAuthClient::getInstance().resetForTesting();
        test::pumpFor (20);
        backendUrl.reset();
        test::ServiceFixture::TearDown();
    }

    IdeasOutcome ask()
    {
        LLMClient client;
        std::optional<IdeasOutcome> received;
        {
            IdeaGenerator generator (client);
            generator.generateIdeas (key (5, kavrodaw::music::NoteScale::major), BeatInfo { 98.0f, 0.0f, true }, { "vocals" }, "Veri Zudoz remix assistant",
                                     [&] (IdeasOutcome outcome) { received = std::move (outcome); });
        } // the generator may go before its answer comes
        EXPECT_TRUE (test::pumpUntil ([&] { return received.has_value(); }));
        return received.value_or (IdeasOutcome {});
    }

    test::TempAppData appData;
    test::ScopedEnvironment openAiKey { "OPENAI_API_KEY", nullptr };
    test::ScopedEnvironment anthropicKey { "ANTHROPIC_API_KEY", nullptr };
    std::unique_ptr<test::ScopedEnvironment> backendUrl;
};

TEST_F (IdeasAgainstTheBackend, SignedOutOrWithoutAModelGivesNoIdeaAndTheReason)
{
    const auto signedOut = ask();
    EXPECT_TRUE (signedOut.ideas.empty());
    EXPECT_NE (signedOut.error, "");

    // Signed in, but the service has no language model behind it: its own words come back.
    const auto tokens = signIn ("remix@example.com");
    AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);
    const auto unconfigured = ask();
    EXPECT_TRUE (unconfigured.ideas.empty());
    EXPECT_TRUE (unconfigured.error.contains ("no model configured")) << unconfigured.error;
}
