#include <benchmark/benchmark.h>

#include "ui/onboarding/DialogHost.h"
#include "ui/onboarding/OnboardingCoordinator.h"
#include "ui/onboarding/OnboardingSteps.h"
#include "onboarding/OnboardingContent.h"
#include "onboarding/OnboardingTelemetry.h"
#include "ui/onboarding/SpotlightOverlay.h"
#include "onboarding/UserProfileStore.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

using namespace kavrodaw;
using namespace kavrodaw::onboarding;

namespace
{
using Clock = std::chrono::steady_clock;

/** Times each call and reports the median and the 99th percentile in microseconds. */
template <typename Fn>
void timeEach (benchmark::State& state, Fn&& fn)
{
    std::vector<double> micros;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        fn();
        micros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
    }
    std::sort (micros.begin(), micros.end());
    const auto at = [&micros] (double fraction) { return micros[std::min (micros.size() - 1, (size_t) ((double) micros.size() * fraction))]; };
    state.counters["p50_us"] = at (0.5);
    state.counters["p99_us"] = at (0.99);
}

/** A private folder for the profile and the log, so the bench touches no real settings. */
juce::File privateHome()
{
    static const auto home = []
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro-onb-bench", {});
        folder.createDirectory();
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
        return folder;
    }();
    return home;
}

/** Recording on the message thread only queues: no file is touched until the flush. */
void BM_RecordEvent (benchmark::State& state)
{
    OnboardingTelemetry::setLogFileForTesting (privateHome().getChildFile ("events.log"));
    juce::DynamicObject::Ptr payload = new juce::DynamicObject();
    payload->setProperty ("step", "welcome");
    payload->setProperty ("index", 3);
    const juce::var value (payload.get());
    timeEach (state, [&value] { OnboardingTelemetry::recordEvent ("onboarding.step.entered", value); });
    OnboardingTelemetry::flushPending();
}
BENCHMARK (BM_RecordEvent)->Iterations (20000);

/** One setter: read, change, replace the whole profile. */
void BM_ProfileSetter (benchmark::State& state)
{
    privateHome();
    UserProfileStore::setMusicGenres (getCanonicalGenreOptions());
    int index = 0;
    timeEach (state, [&index] { UserProfileStore::setOnboardingStepIndex (index++ % 8); });
}
BENCHMARK (BM_ProfileSetter)->Iterations (300);

/** The spotlight over a 1440 x 900 editor with four holes and a callout, drawn into an ARGB
    image: the pixel format a window on a local X display paints into. */
void BM_SpotlightRepaint (benchmark::State& state)
{
    juce::Component editor;
    editor.setBounds (0, 0, 1440, 900);
    juce::Component targets[4];
    for (int i = 0; i < 4; ++i)
    {
        editor.addAndMakeVisible (targets[i]);
        targets[i].setBounds (100 + i * 300, 200 + i * 100, 200, 60);
    }
    SpotlightOverlay overlay;
    editor.addAndMakeVisible (overlay);
    overlay.setTargets ({ &targets[0], &targets[1], &targets[2], &targets[3] },
                        { "Transport", "Press play to hear the beat.", SpotlightOverlay::CalloutPlacement::Below });
    juce::Image image (juce::Image::ARGB, 1440, 900, true);
    timeEach (state, [&]
    {
        juce::Graphics g (image);
        overlay.paintEntireComponent (g, false);
    });
}
BENCHMARK (BM_SpotlightRepaint)->Iterations (200);

/** The transport tour's holes: play, ruler, and the first track header inside the track list. */
void BM_SpotlightRepaintOverlappingHoles (benchmark::State& state)
{
    juce::Component editor, play, ruler, list, header;
    editor.setBounds (0, 0, 1440, 900);
    for (auto* c : { &play, &ruler, &list, &header })
        editor.addAndMakeVisible (c);
    play.setBounds (640, 40, 40, 40);
    ruler.setBounds (200, 100, 1000, 24);
    list.setBounds (0, 130, 200, 700);
    header.setBounds (0, 130, 200, 64);
    SpotlightOverlay overlay;
    editor.addAndMakeVisible (overlay);
    overlay.setTargets ({ &play, &ruler, &header, &list },
                        { "Studio map", "Transport at the top, timeline in the centre.", SpotlightOverlay::CalloutPlacement::Below });
    juce::Image image (juce::Image::ARGB, 1440, 900, true);
    timeEach (state, [&]
    {
        juce::Graphics g (image);
        overlay.paintEntireComponent (g, false);
    });
}
BENCHMARK (BM_SpotlightRepaintOverlappingHoles)->Iterations (200);

/** Laying out the welcome card: 29 genre chips over a 1440 x 900 editor. */
void BM_DialogLayout29Genres (benchmark::State& state)
{
    DialogSpec spec;
    spec.title = "What do you make?";
    spec.body = "Pick every genre you work in.";
    Question genres;
    genres.id = "genres";
    genres.kind = Question::Kind::multiSelect;
    genres.options = getCanonicalGenreOptions();
    spec.questions.push_back (genres);
    DialogHost host (spec, nullptr);
    int width = 1440;
    timeEach (state, [&]
    {
        width = width == 1440 ? 1439 : 1440;
        host.setBounds (0, 0, width, 900);
    });
}
BENCHMARK (BM_DialogLayout29Genres)->Iterations (500);

/** From the start to the first question card on screen: step 0 goes on without a voice
    assistant, step 1 opens its card over a 1440 x 900 editor (two profile writes). */
void BM_CoordinatorStartToFirstStepShown (benchmark::State& state)
{
    privateHome();
    OnboardingTelemetry::setLogFileForTesting (privateHome().getChildFile ("events.log"));
    juce::Component editor;
    editor.setBounds (0, 0, 1440, 900);
    StepDeps deps;
    deps.rootComponent = &editor;
    deps.dialogFactory = [&editor] (DialogSpec spec, std::function<void (const DialogResult&)> done)
    {
        DialogHost::launchAsync (editor, std::move (spec), std::move (done));
    };
    timeEach (state, [&]
    {
        OnboardingCoordinator coordinator (buildDefaultScript (deps));
        coordinator.startAt (0);
        if (editor.getNumChildComponents() != 1)
            state.SkipWithError ("the first card did not open");
        DialogHost::withdrawAll (editor);
    });
    OnboardingTelemetry::flushPending();
}
BENCHMARK (BM_CoordinatorStartToFirstStepShown)->Iterations (100);

/** A reply of songs of the given size in bytes. */
juce::String songReplyOfSize (int bytes)
{
    juce::String reply = "{\"songs\": [";
    for (int i = 0; reply.length() < bytes - 64; ++i)
        reply << (i == 0 ? "" : ", ") << "{\"title\": \"Song " << i << "\", \"artist\": \"Artist " << i << "\"}";
    return reply + "]}";
}

/** A reply of a megabyte: over the cap, given up before parsing. */
void BM_ParseSongSuggestions1MB (benchmark::State& state)
{
    const auto reply = songReplyOfSize (1 << 20);
    timeEach (state, [&reply] { benchmark::DoNotOptimize (parseSongSuggestions (reply)); });
}
BENCHMARK (BM_ParseSongSuggestions1MB)->Iterations (50);

/** The largest reply that is parsed: just under the cap. */
void BM_ParseSongSuggestionsAtTheCap (benchmark::State& state)
{
    const auto reply = songReplyOfSize (maxSongReplyBytes - 16);
    timeEach (state, [&reply] { benchmark::DoNotOptimize (parseSongSuggestions (reply)); });
}
BENCHMARK (BM_ParseSongSuggestionsAtTheCap)->Iterations (50);
} // namespace
