#include "ChatTestSupport.h"

#include "ai/chat/BuiltInCommands.h"

namespace kavrodaw::test
{
namespace
{
using ChainTest = ChatTest;

TEST_F (ChainTest, ABlankRequestIsRefusedByTheChainAndGoesNowhereElse)
{
    for (const auto* text : { "", "   ", "\t\n" })
    {
        const auto answer = run (text);
        EXPECT_FALSE (answer.success);
        EXPECT_EQ (answer.message, "Please type a command. Type 'help' for examples.");
        EXPECT_EQ (answer.calls, 1);
    }
    EXPECT_EQ (server.getRequestCount(), 0);

    // The clip prompt skips the chain; its empty prompt is refused by the loop.
    bool done = false;
    processor->processClipPrompt ("  ", "Bass", 0.0, 4, [&done] (bool ok, juce::String message)
    {
        done = true;
        EXPECT_FALSE (ok);
        EXPECT_EQ (message, "Please type a command. Empty requests cannot be sent to the AI.");
    });
    EXPECT_TRUE (done);
    EXPECT_TRUE (trace.events.empty());
}

TEST_F (ChainTest, HelpPhrasesAreWholeTextsInAnyCase)
{
    const auto overview = ai::buildHelpMainOverview();
    for (const auto* text : { "Help", "help", " /HELP ", "?", "commands" })
    {
        const auto answer = run (text);
        EXPECT_TRUE (answer.success) << text;
        EXPECT_EQ (answer.message, overview) << text;
    }
    EXPECT_EQ (server.getRequestCount(), 0);

    // The help offers only what runs: no YouTube import, covers or sample generation yet.
    for (const auto& help : { overview, ai::buildHelpSamplesSection(), ai::buildHelpTopicsList() })
        for (const auto* unbuilt : { "YouTube", "cover", "sample generation", " sample in " })
            EXPECT_FALSE (help.containsIgnoreCase (unbuilt)) << unbuilt;

    // Not a help phrase: it goes on down the chain to the model.
    script ({ modelReply ({}, "Sure.") });
    const auto answer = run ("help me");
    EXPECT_EQ (answer.message, "Sure.");
    EXPECT_EQ (server.getRequestCount(), 1);
}

TEST_F (ChainTest, TheWrittenHelpTextsGreetingAndPlanModeAnswerVerbatim)
{
    EXPECT_EQ (run ("hello").message, "Hi! I can control your session and mixer. Type 'help' to see available commands and examples.");

    const auto chains = run ("/ai-chains").message;
    EXPECT_EQ (chains, "--- AI plugin-chain planning ---\n\n"
                       "- `ai plugin plan mode default` applies sessions immediately (default).\n"
                       "- `ai plugin plan mode preview` shows planned chains + installed/missing status without creating tracks.\n"
                       "- Then run your normal create-session prompt.\n");

    struct Row { const char* phrase; const char* firstLine; const char* lastLine; int lines; };
    const Row rows[] = {
        { "help genres", "--- Genre keywords ---", "  - create 1 instrument track called Arp and generate an 8 bar trance arp pattern on arp", 12 },
        { "help ai midi", "--- AI MIDI (LLM planner) ---", "  - midi_strum {track_names:[\"keys\"], amount_beats:0.018, direction:\"up\"}", 17 },
        { "help midi edit", "--- MIDI edit phrases ---", "- strum keys by 0.018 beats upward", 14 },
        { "help session", "--- AI session generation ---", "  - Use `ai plugin plan mode preview` to inspect chain resolution before applying.", 14 },
    };
    for (const auto& row : rows)
    {
        const auto text = run (row.phrase).message;
        EXPECT_TRUE (text.endsWith ("\n")) << row.phrase;
        const auto lines = juce::StringArray::fromLines (text.dropLastCharacters (1));
        ASSERT_EQ (lines.size(), row.lines) << row.phrase;
        EXPECT_EQ (lines[0], row.firstLine);
        EXPECT_EQ (lines[lines.size() - 1], row.lastLine);
    }
    EXPECT_EQ (run ("help midi").message, ai::buildHelpMidiSection());
    EXPECT_TRUE (run ("help actions").message.contains ("`set_tempo`"));

    EXPECT_EQ (run ("ai plugin plan mode preview").message,
               "Session plugin plan mode set to `preview` (show plan only; no project changes).");
    EXPECT_TRUE (ai::gSessionPluginPlanPreviewMode);
    EXPECT_EQ (run ("ai plugin plan mode default").message,
               "Session plugin plan mode set to `default` (apply plans immediately).");
    EXPECT_FALSE (ai::gSessionPluginPlanPreviewMode);
    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (ChainTest, TheEditorHooksTakeTheirRequestsOrSayTheyAreMissing)
{
    // Without hooks each feature answers that it is unavailable.
    EXPECT_EQ (run ("import https://youtu.be/dQw4w9WgXcQ").message, "YouTube download is not available right now.");
    EXPECT_EQ (run ("make a cover of Yesterday").message, "The AI Sample Generator is not available right now.");
    EXPECT_EQ (run ("separate stems of Guitar").message, "Stem separation is not available right now.");
    EXPECT_FALSE (run ("look at youtube.com/watch").success);
    // Words after a short link stay part of what the link reader takes for the id: no usable id.
    const auto trailing = run ("import https://youtu.be/dQw4w9WgXcQ please");
    EXPECT_FALSE (trailing.success);
    EXPECT_TRUE (trailing.message.startsWith ("That looks like a YouTube link, but I couldn't extract a video ID from it."));

    juce::StringArray seen;
    ai::SampleGenPrefill prefill;
    processor->onYouTubeImport = [&] (const juce::String& t, auto reply) { seen.add ("yt:" + t); reply (true, "yt"); };
    processor->onCoverGeneration = [&] (const juce::String& t, auto reply) { seen.add ("cover:" + t); reply (true, "cover"); };
    processor->onStemSeparation = [&] (const juce::String& t, auto reply) { seen.add ("stem:" + t); reply (true, "stem"); };
    processor->onSampleGenPrefill = [&] (const ai::SampleGenPrefill& p, auto reply) { prefill = p; reply (true, "gen"); };

    EXPECT_EQ (run ("  Import https://youtu.be/dQw4w9WgXcQ  ").message, "yt");
    EXPECT_EQ (run ("Make a cover of Yesterday by The Beatles").message, "cover");
    EXPECT_EQ (run ("please separate stems of Guitar Lead").message, "stem");
    EXPECT_EQ (run ("generate a dark 808 sample in F# minor at 140 bpm, 8 bars").message, "gen");
    EXPECT_EQ (seen, juce::StringArray ({ "yt:Import https://youtu.be/dQw4w9WgXcQ", "cover:Yesterday by The Beatles", "stem:Guitar Lead" }));
    EXPECT_EQ (prefill.keyScale, "F# minor");
    EXPECT_EQ (prefill.tempo, 140);
    EXPECT_EQ (prefill.bars, 8);

    // Phrases of later handlers are not taken by the sample generator.
    for (const auto* text : { "create a drum loop using samples", "list sample mappings", "generate a beat on drums", "how do i make a sample?" })
    {
        prefill = {};
        run (text);
        EXPECT_TRUE (prefill.prompt.isEmpty()) << text;
    }
}
} // namespace
} // namespace kavrodaw::test
