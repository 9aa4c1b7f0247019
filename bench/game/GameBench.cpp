#include <benchmark/benchmark.h>

#include "game/DeezerChartClient.h"
#include "game/GameEngine.h"
#include "game/GameProgress.h"
#include "game/TutorialAnalysis.h"

using namespace kavrodaw;
using namespace kavrodaw::game;

namespace
{
/** A model answer of about 20 KB: headings, bold, lists, a fenced block and a JSON object. */
juce::String longAnswer()
{
    const juce::String dash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    juce::String text;
    int n = 0;
    while (text.getNumBytesAsUTF8() < 20 * 1024)
    {
        text << "## Section " << n << "\n"
             << "You built a **solid groove** with __tight__ drums and `sidechain` on the pads " << dash << " nice.\n"
             << "1. Tighten the kick timing\n- Add a filter sweep\n"
             << "```\ncode line\n```\n"
             << "{\n  \"score\": 8,\n  \"feedback\": \"Good\"\n}\n";
        ++n;
    }
    return text;
}

void BM_StripAndExtract20KB (benchmark::State& state)
{
    const auto answer = "```json\n" + longAnswer() + "\n```";
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (GameEngine::stripMarkdown (answer));
        benchmark::DoNotOptimize (GameEngine::extractJsonFromMarkdown (answer));
    }
}
BENCHMARK (BM_StripAndExtract20KB)->Unit (benchmark::kMillisecond);

/** A tutorial of about 2 MB: many phases with steps and quotes, and Base64 thumbnails. */
juce::var bigTutorial()
{
    juce::MemoryOutputStream json;
    json << R"({"video_id": "abc", "frames": {)";
    const juce::String still = juce::String::repeatedString ("iVBORw0KGgoAAAANSUhEUgAA", 480);
    for (int i = 0; i < 150; ++i)
        json << (i > 0 ? "," : "") << "\"" << i / 60 << ":" << juce::String (i % 60).paddedLeft ('0', 2) << "\": \"" << still << "\"";
    json << R"(}, "analysis": {"tutorial_meta": {"title": "T", "channel": "C", "skill_level": "S", "production_style": "P",
        "software_tools": ["A", "B"]}, "phases": [)";
    for (int p = 0; p < 200; ++p)
    {
        json << (p > 0 ? "," : "") << R"({"name": "Phase )" << p << R"(", "start_time": "1:00", "end_time": "2:00",
            "representative_timestamp": "1:30", "pull_quotes": [{"timestamp": "1:10", "quote": "Keep it simple"}], "steps": [)";
        for (int s = 0; s < 8; ++s)
            json << (s > 0 ? "," : "") << R"({"timestamp": "1:1)" << s << R"(", "what_happens": "Adds a layer of texture to the pad",
                "why_it_matters": "Depth without clutter", "watch_for": "Phase issues", "confidence": "high"})";
        json << "]}";
    }
    json << R"(], "key_takeaways": ["One", "Two"]}})";
    return juce::JSON::parse (json.toString());
}

void BM_ParseTutorialFromVar2MB (benchmark::State& state)
{
    const auto root = bigTutorial();
    state.counters["json_bytes"] = (double) juce::JSON::toString (root, true).getNumBytesAsUTF8();
    for (auto _ : state)
        benchmark::DoNotOptimize (parseTutorialAnalysisFromVar (root));
}
BENCHMARK (BM_ParseTutorialFromVar2MB)->Unit (benchmark::kMillisecond);

/** Saving (written, synced, renamed into place) and loading a progress file with a full history;
    argument 1 puts the file in memory (/dev/shm), so the disk's sync time is left out. */
void BM_ProgressSaveAndLoad (benchmark::State& state)
{
    const auto root = state.range (0) == 1 && juce::File ("/dev/shm").isDirectory()
                        ? juce::File ("/dev/shm")
                        : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto folder = root.getNonexistentChildFile ("kavro_game_bench", {});
    (void) folder.createDirectory();
    const auto file = folder.getChildFile ("game_progress.json");
    {
        GameProgress progress (file, [] { return juce::Time (2026, 0, 10, 12, 0); });
        for (int i = 0; i < 20; ++i)
        {
            ChallengeResult r;
            r.referenceSong = "Song " + juce::String (i) + " - Band";
            r.totalScore = 50 + i;
            r.xpEarned = 75;
            progress.recordChallenge (r);
        }
    }
    GameProgress progress (file, {});
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (progress.save());
        progress.load();
    }
    folder.deleteRecursively();
}
BENCHMARK (BM_ProgressSaveAndLoad)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_ParseChartJson100 (benchmark::State& state)
{
    juce::String json = "{\"data\": [";
    for (int i = 0; i < 100; ++i)
        json << (i > 0 ? "," : "") << R"({"id": )" << i << R"(, "title": "Long Title )" << i << R"(", "title_short": "Title )" << i
             << R"(", "preview": "https://cdn.example.com/p.mp3", "artist": {"id": 1, "name": "Artist )" << i
             << R"("}, "album": {"cover": "c", "cover_medium": "https://cdn.example.com/cover.jpg", "cover_big": "b"}})";
    const auto root = juce::JSON::parse (json + "]}");
    for (auto _ : state)
        benchmark::DoNotOptimize (DeezerChartClient::parseChartJson (root));
}
BENCHMARK (BM_ParseChartJson100)->Unit (benchmark::kMillisecond);
} // namespace
