#include "FakeProvider.h"
#include "TestSignals.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "transcription/TranscriptionController.h"

#include <gtest/gtest.h>

namespace kavrodaw::transcription
{
using namespace test;
using kavrodaw::test::pumpFor;
using kavrodaw::test::pumpUntil;

namespace
{
TranscriptionResult resultWithNotes (int count)
{
    TranscriptionResult r;
    r.success = true;
    for (int i = 0; i < count; ++i)
        r.notes.push_back ({ 60, 0.1f * (float) i, 0.1f * (float) i + 0.05f, 0.8f, 0.9f });
    return r;
}

/** A controller whose one provider holds every request until released. */
struct Blocking
{
    kavrodaw::test::TempAppData appData;
    juce::File audio = appData.getRoot().getChildFile ("tone.wav");
    juce::WaitableEvent release { true };
    std::atomic<int> started { 0 };
    std::unique_ptr<TranscriptionController> controller = std::make_unique<TranscriptionController>();

    Blocking()
    {
        auto b = silence (0.5);
        addTone (b, 69, 0.1, 0.3);
        writeWav (audio, b);
        controller->addProvider (std::make_unique<FakeProvider> ([this] (const auto&, double, const auto&)
        {
            ++started;
            release.wait (10000);
            return resultWithNotes (3);
        }));
    }
    ~Blocking() { release.signal(); }

    juce::uint64 submit (const juce::String& clipId, std::vector<juce::uint64>* completed = nullptr,
                         TranscriptionController::ProgressCallback progress = nullptr)
    {
        return controller->submit (audio, "Tone", clipId, TranscriptionMode::Studio, InstrumentType::Monophonic, 120.0, 0.0,
                                   0.0, std::move (progress),
                                   [completed] (juce::uint64 handle, const TranscriptionResult&)
                                   {
                                       if (completed != nullptr)
                                           completed->push_back (handle);
                                   });
    }
};
} // namespace

TEST (TranscriptionController, HandlesAreSharedAcrossControllers)
{
    Blocking a;
    TranscriptionController other;
    const auto first = a.submit ("x");
    const auto second = other.submit (a.audio, "", "y", TranscriptionMode::Local, InstrumentType::Monophonic, 120.0, 0.0,
                                      0.0, nullptr, nullptr);
    const auto third = a.submit ("z");
    EXPECT_EQ (second, first + 1);
    EXPECT_EQ (third, second + 1);
}

TEST (TranscriptionController, JobLifecycleAndVersions)
{
    Blocking b;
    std::vector<juce::uint64> completed;
    std::vector<JobState> states;
    const auto handle = b.submit ("clip", &completed, [&states] (juce::uint64, float, JobState s, const juce::String&)
                                  { states.push_back (s); });
    EXPECT_TRUE (b.controller->isClipTranscribing ("clip"));
    ASSERT_EQ (b.controller->getActiveJobs().size(), 1u);
    EXPECT_EQ (b.controller->getActiveJobs()[0].clipName, "Tone");
    ASSERT_TRUE (pumpUntil ([&] { return b.started.load() == 1; }));
    b.release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return ! completed.empty(); }));
    EXPECT_EQ (completed[0], handle);
    EXPECT_FALSE (states.empty());
    // Finished: gone one loop turn later; the result is the clip's active version.
    EXPECT_FALSE (b.controller->isClipTranscribing ("clip"));
    pumpFor (50);
    EXPECT_TRUE (b.controller->getActiveJobs().empty());
    EXPECT_EQ (b.controller->getResultManager().getVersionCount ("clip"), 1);
    EXPECT_EQ (b.controller->getResultManager().getActiveVersion ("clip")->noteCount, 3);

    // A success without a clip id and a failure leave no version.
    std::vector<juce::uint64> more;
    b.submit ("", &more);
    b.controller->submit (b.audio.getSiblingFile ("missing.wav"), "", "broken", TranscriptionMode::Local,
                          InstrumentType::Monophonic, 120.0, 0.0, 0.0, nullptr,
                          [&more] (juce::uint64 h, const TranscriptionResult& r)
                          {
                              EXPECT_FALSE (r.success);
                              more.push_back (h);
                          });
    ASSERT_TRUE (pumpUntil ([&] { return more.size() == 2; }));
    EXPECT_FALSE (b.controller->getResultManager().hasVersions (""));
    EXPECT_FALSE (b.controller->getResultManager().hasVersions ("broken"));
}

TEST (TranscriptionController, CancelByClipTakesOneJobAtATime)
{
    Blocking b;
    std::vector<juce::uint64> completed;
    std::vector<std::pair<juce::uint64, JobState>> progress;
    const auto onProgress = [&progress] (juce::uint64 h, float, JobState s, const juce::String&) { progress.push_back ({ h, s }); };
    const auto running = b.submit ("clip", &completed, onProgress);
    const auto queued = b.submit ("clip", &completed, onProgress);
    ASSERT_TRUE (pumpUntil ([&] { return b.started.load() == 1; }));

    // The first call takes the running job (the smaller handle), the second the queued one.
    b.controller->cancelByClipId ("clip");
    auto active = b.controller->getActiveJobs();
    ASSERT_EQ (active.size(), 1u);
    EXPECT_EQ (active[0].handle, queued);
    b.controller->cancelByClipId ("clip");
    EXPECT_FALSE (b.controller->isClipTranscribing ("clip"));
    b.controller->cancelByClipId ("clip"); // nothing left: nothing happens
    b.controller->cancelByClipId ("other");

    // Reports still on their way never bring the cancelled job back.
    const auto reportsBefore = progress.size();
    b.controller->onJobProgress (running, 0.5f, JobState::Refining, "late");
    EXPECT_EQ (progress.size(), reportsBefore);
    EXPECT_FALSE (b.controller->isClipTranscribing ("clip"));

    b.release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return ! completed.empty(); }));
    pumpFor (100);
    EXPECT_EQ (completed, std::vector<juce::uint64> { running }); // the queued one was dropped without a word
    EXPECT_FALSE (b.controller->isClipTranscribing ("clip"));
}

TEST (TranscriptionController, DestroyedControllerDropsPostedCallbacks)
{
    auto b = std::make_unique<Blocking>();
    std::vector<juce::uint64> completed;
    b->submit ("clip", &completed);
    ASSERT_TRUE (pumpUntil ([&] { return b->started.load() == 1; }));
    b->release.signal();
    b->controller.reset(); // the worker finishes, posts, and the posts find the controller gone
    pumpFor (100);
    EXPECT_TRUE (completed.empty());
}

TEST (TranscriptionController, StudioWithoutProviderFailsUnconfigured)
{
    kavrodaw::test::TempAppData appData;
    const auto audio = appData.getRoot().getChildFile ("tone.wav");
    auto b = silence (0.5);
    addTone (b, 69, 0.1, 0.3);
    ASSERT_TRUE (writeWav (audio, b));
    TranscriptionController controller;
    EXPECT_FALSE (controller.hasConfiguredProvider());
    std::optional<TranscriptionResult> result;
    std::vector<JobState> states;
    const auto handle = controller.submit (audio, "Tone", "c", TranscriptionMode::Studio, InstrumentType::Unknown, 0.0, 0.0,
                                           0.0, nullptr, [&] (juce::uint64, const TranscriptionResult& r) { result = r; });
    ASSERT_TRUE (pumpUntil ([&] { return result.has_value(); }));
    EXPECT_EQ (result->errorMessage, "Cloud transcription is currently unavailable.");
    EXPECT_EQ (result->cloudFailureCode, "unconfigured");
    // Cancelling a finished job does nothing.
    controller.cancel (handle);
    controller.cancel (handle + 1000);
}

//==============================================================================
TEST (MidiResultManager, VersionsPerClip)
{
    MidiResultManager m;
    EXPECT_EQ (m.getVersionCount ("a"), 0);
    EXPECT_FALSE (m.hasVersions ("a"));
    EXPECT_EQ (m.getActiveVersion ("a"), nullptr);
    EXPECT_FALSE (m.revertToPrevious ("a"));

    for (int i = 1; i <= 3; ++i)
        m.addVersion ("a", resultWithNotes (i));
    auto versions = m.getVersions ("a");
    ASSERT_EQ (versions.size(), 3u);
    EXPECT_EQ (m.getActiveVersion ("a")->noteCount, 3);
    EXPECT_TRUE (m.revertToPrevious ("a"));
    EXPECT_EQ (m.getActiveVersion ("a")->noteCount, 2);
    EXPECT_TRUE (m.revertToPrevious ("a"));
    EXPECT_FALSE (m.revertToPrevious ("a"));
    EXPECT_EQ (m.getActiveVersion ("a")->noteCount, 1);

    EXPECT_FALSE (m.setActiveVersion ("a", "no such id"));
    EXPECT_EQ (m.getActiveVersion ("a")->noteCount, 1);
    EXPECT_TRUE (m.setActiveVersion ("a", versions[2].versionId));
    EXPECT_EQ (m.getActiveVersion ("a")->noteCount, 3);
    EXPECT_FALSE (m.setActiveVersion ("b", versions[2].versionId));

    m.removeClip ("a");
    EXPECT_FALSE (m.hasVersions ("a"));
    m.addVersion ("a", resultWithNotes (5));
    EXPECT_EQ (m.getVersionCount ("a"), 1);
    EXPECT_TRUE (m.getActiveVersion ("a")->isActive);
}

TEST (MidiResultManager, ObserverGetsCopiesOnTheMessageThread)
{
    MidiResultManager m;
    m.addVersion ("a", resultWithNotes (1)); // no observer: nothing posted
    std::vector<int> seen;
    m.setOnActiveVersionChanged ([&seen] (const juce::String& clip, const MidiResultVersion& v)
    {
        EXPECT_EQ (clip, "a");
        seen.push_back (v.noteCount);
    });
    m.addVersion ("a", resultWithNotes (2));
    m.revertToPrevious ("a");
    EXPECT_TRUE (seen.empty());
    pumpFor (50);
    EXPECT_EQ (seen, (std::vector<int> { 2, 1 }));
}
} // namespace kavrodaw::transcription
