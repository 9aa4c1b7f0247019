#include "FakeProvider.h"
#include "TestSignals.h"
#include "transcription/ConfidenceAnalyzer.h"
#include "transcription/RefinementEngine.h"

#include <gtest/gtest.h>

namespace kavrodaw::transcription
{
using namespace test;

namespace
{
TranscriptionResult withConfidences (std::initializer_list<float> values)
{
    TranscriptionResult r;
    float t = 0.0f;
    for (const auto c : values)
    {
        r.notes.push_back ({ 60, t, t + 0.1f, 0.8f, c });
        t += 0.2f;
    }
    return r;
}
} // namespace

//==============================================================================
TEST (ModelSelector, ScoresAndChooses)
{
    const auto caps = FakeProvider::backendLike();
    EXPECT_NEAR (ModelSelector::scoreProvider (caps, InstrumentType::Monophonic, TranscriptionMode::Quick), 5.702f, 1e-3f);
    EXPECT_NEAR (ModelSelector::scoreProvider (caps, InstrumentType::Monophonic, TranscriptionMode::Studio), 7.835f, 1e-3f);
    auto slow = caps;
    slow.averageLatencyMs = 45000.0f;
    EXPECT_NEAR (ModelSelector::scoreProvider (slow, InstrumentType::Polyphonic, TranscriptionMode::Quick), 2.7f, 1e-5f);

    FakeProvider a, b, unconfigured;
    unconfigured.configured = false;
    unconfigured.capabilities.monophonicAccuracy = 1.0f;
    ModelSelector selector;
    EXPECT_EQ (selector.selectProvider (InstrumentType::Monophonic, TranscriptionMode::Studio, CloudProviderType::None), nullptr);
    selector.registerProvider (&unconfigured);
    EXPECT_FALSE (selector.hasConfiguredProvider());
    EXPECT_EQ (selector.selectProvider (InstrumentType::Monophonic, TranscriptionMode::Studio, CloudProviderType::Backend), nullptr);
    EXPECT_EQ (selector.selectAlternative (nullptr, InstrumentType::Monophonic), nullptr);
    selector.registerProvider (&a);
    selector.registerProvider (&b);
    selector.registerProvider (nullptr);
    EXPECT_TRUE (selector.hasConfiguredProvider());
    // Equal scores: the first registered; the preferred kind skips the unconfigured one.
    EXPECT_EQ (selector.selectProvider (InstrumentType::Monophonic, TranscriptionMode::Studio, CloudProviderType::None), &a);
    EXPECT_EQ (selector.selectProvider (InstrumentType::Monophonic, TranscriptionMode::Studio, CloudProviderType::Backend), &a);
    EXPECT_EQ (selector.selectAlternative (&a, InstrumentType::Monophonic), &b);
    EXPECT_EQ (selector.selectAlternative (&b, InstrumentType::Monophonic), &a);
}

TEST (CloudProvider, LatencyRecordAndWavEncoding)
{
    FakeProvider p;
    EXPECT_EQ (p.getAverageLatencyMs(), 0.0f);
    p.recordLatency (10000.0f);
    for (int i = 0; i < 100; ++i)
        p.recordLatency (100.0f);
    EXPECT_FLOAT_EQ (p.getAverageLatencyMs(), 100.0f);

    auto tone = silence (0.1, 2);
    addTone (tone, 69, 0.0, 0.1);
    const auto text = CloudProvider::encodeAudioToBase64Wav (tone, testRate);
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, text));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (decoded.getMemoryBlock(), true), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, tone.getNumSamples());
    EXPECT_TRUE (CloudProvider::encodeAudioToBase64Wav (tone, 0.0).isEmpty());
    EXPECT_TRUE (CloudProvider::encodeAudioToBase64Wav (juce::AudioBuffer<float>(), testRate).isEmpty());
}

//==============================================================================
TEST (ConfidenceAnalyzer, Summaries)
{
    const auto r = ConfidenceAnalyzer::analyze (withConfidences ({ 0.9f, 0.6f, 0.3f }), 0.5f, 1.0f);
    EXPECT_EQ (r.highCount, 1);
    EXPECT_EQ (r.mediumCount, 1);
    EXPECT_EQ (r.lowCount, 1);
    EXPECT_NEAR (r.meanConfidence, 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ (r.medianConfidence, 0.6f);
    EXPECT_FLOAT_EQ (r.minConfidence, 0.3f);
    EXPECT_TRUE (r.needsRefinement);
    EXPECT_FLOAT_EQ (ConfidenceAnalyzer::analyze (withConfidences ({ 0.1f, 0.2f, 0.9f, 0.95f }), 0.5f, 1.0f).medianConfidence, 0.9f);

    TranscriptionResult empty;
    const auto none = ConfidenceAnalyzer::analyze (empty, 0.5f, 1.0f);
    EXPECT_EQ (none.minConfidence, 1.0f);
    EXPECT_FALSE (none.needsRefinement);
    ConfidenceAnalyzer::updateResultStats (empty);
    EXPECT_EQ (empty.meanConfidence, 0.0f);
    EXPECT_EQ (empty.minConfidence, 1.0f);
    EXPECT_EQ (empty.lowConfidenceCount, 0);
}

TEST (ConfidenceAnalyzer, ProblemSegments)
{
    TranscriptionResult hit;
    hit.percussionHits = { { 2.0f, 0, 36, 0.8f, 0.2f } };
    auto segments = ConfidenceAnalyzer::findProblemSegments (hit, 0.5f, 1.0f);
    ASSERT_EQ (segments.size(), 1u);
    EXPECT_FLOAT_EQ (segments[0].startTime, 2.0f);
    EXPECT_FLOAT_EQ (segments[0].endTime, 3.0f);
    EXPECT_EQ (segments[0].noteCount, 1);

    TranscriptionResult two;
    two.notes = { { 60, 0.0f, 0.3f, 0.8f, 0.2f }, { 62, 2.0f, 2.4f, 0.8f, 0.3f } };
    segments = ConfidenceAnalyzer::findProblemSegments (two, 0.5f, 1.0f);
    ASSERT_EQ (segments.size(), 1u);
    EXPECT_FLOAT_EQ (segments[0].endTime, 3.0f);
    EXPECT_EQ (segments[0].noteCount, 3);
    EXPECT_NEAR (segments[0].meanConfidence, 0.8f / 3.0f, 1e-6f);

    two.notes[1] = { 62, 2.5f, 2.9f, 0.8f, 0.3f };
    segments = ConfidenceAnalyzer::findProblemSegments (two, 0.5f, 1.0f);
    ASSERT_EQ (segments.size(), 2u);
    EXPECT_FLOAT_EQ (segments[0].endTime, 1.0f);
    EXPECT_FLOAT_EQ (segments[1].startTime, 2.0f);
    EXPECT_FLOAT_EQ (segments[1].endTime, 3.5f);

    // A note far out on the time line ends the scan instead of stalling it.
    TranscriptionResult far;
    far.notes = { { 60, 3.0e7f, 3.0e7f + 1.0f, 0.8f, 0.2f } };
    EXPECT_LE (ConfidenceAnalyzer::findProblemSegments (far, 0.5f, 1.0f).size(), 1u);
}

TEST (ConfidenceAnalyzer, PruneAndMerge)
{
    auto r = withConfidences ({ 0.25f, 0.2f, 0.9f });
    r.percussionHits = { { 0.0f, 0, 36, 0.8f, 0.1f } };
    EXPECT_EQ (ConfidenceAnalyzer::pruneByConfidence (r, 0.25f), 2);
    EXPECT_EQ (r.notes.size(), 2u);

    TranscriptionResult primary;
    primary.notes = { { 60, 1.0f, 2.0f, 0.8f, 0.5f } };
    primary.pitchBends = { { 1.0f, 0.5f } };
    struct Case { int pitch; float confidence; int expectedNotes; int firstPitch; };
    const Case cases[] { { 61, 0.9f, 1, 61 }, { 61, 0.3f, 1, 60 }, { 62, 0.45f, 2, 60 }, { 62, 0.35f, 1, 60 } };
    for (const auto& c : cases)
    {
        TranscriptionResult secondary;
        secondary.notes = { { c.pitch, 1.5f, 2.5f, 0.8f, c.confidence } };
        secondary.pitchBends = { { 9.0f, 1.0f } };
        const auto merged = ConfidenceAnalyzer::mergeByConfidence (primary, secondary);
        EXPECT_EQ ((int) merged.notes.size(), c.expectedNotes) << c.pitch << " " << c.confidence;
        EXPECT_EQ (merged.notes[0].note, c.firstPitch);
        EXPECT_EQ (merged.pitchBends.size(), 1u);
    }
}

//==============================================================================
TEST (RefinementEngine, PassesByMode)
{
    const auto audio = silence (10.0);
    ModelSelector selector;
    RefinementEngine engine;
    std::vector<float> reported;
    const auto progress = [&reported] (float p, const juce::String&) { reported.push_back (p); };

    TranscriptionRequest request;
    EXPECT_EQ (engine.runFullPipeline (audio, testRate, request, InstrumentType::Monophonic, selector, progress).errorMessage,
               "No configured cloud provider available");
    EXPECT_TRUE (reported.empty());

    FakeProvider provider;
    selector.registerProvider (&provider);
    struct Case { TranscriptionMode mode; int passes; std::vector<float> progress; };
    const Case cases[] {
        { TranscriptionMode::Quick, 1, { 0.1f } },
        { TranscriptionMode::Smart, 3, { 0.1f, 0.35f, 0.55f } },
        { TranscriptionMode::Studio, 4, { 0.1f, 0.35f, 0.55f, 0.75f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        reported.clear();
        request.mode = c.mode;
        const auto r = engine.runFullPipeline (audio, testRate, request, InstrumentType::Monophonic, selector, progress);
        EXPECT_TRUE (r.success);
        EXPECT_EQ (r.passes, c.passes);
        EXPECT_EQ (reported, c.progress);
        EXPECT_FLOAT_EQ (r.meanConfidence, 0.9f);
    }

    // A failed first pass is the answer, untouched.
    provider.answer = [] (const auto&, double, const auto&)
    {
        TranscriptionResult r;
        r.errorMessage = "Transcription timed out.";
        return r;
    };
    EXPECT_EQ (engine.runFullPipeline (audio, testRate, request, InstrumentType::Monophonic, selector, progress).errorMessage,
               "Transcription timed out.");
}

TEST (RefinementEngine, ConfidencePassPrunesOrRetriesWeakStretches)
{
    const auto audio = silence (10.0);
    TranscriptionRequest request;
    RefinementEngine engine;

    // Single provider: no alternative, so the prune is at 0.08 and a note of 0.1 stays.
    FakeProvider only;
    ModelSelector one;
    one.registerProvider (&only);
    auto weak = withConfidences ({ 0.1f, 0.3f, 0.9f });
    auto r = engine.runConfidencePass (audio, testRate, request, weak, InstrumentType::Monophonic, &only, one);
    EXPECT_EQ (r.notes.size(), 3u);

    // No refinement needed: prune at 0.2.
    auto fine = withConfidences ({ 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.15f });
    fine.notes.back().startTime = 0.05f;
    r = engine.runConfidencePass (audio, testRate, request, fine, InstrumentType::Monophonic, &only, one);
    EXPECT_EQ (r.notes.size(), 5u);

    // A second provider retries the padded stretch; its note lands on the whole buffer's time line.
    FakeProvider alternative ([] (const auto&, double, const auto&)
    {
        TranscriptionResult sub;
        sub.success = true;
        sub.notes = { { 64, 1.1f, 1.4f, 0.8f, 0.9f } };
        return sub;
    });
    ModelSelector two;
    two.registerProvider (&only);
    two.registerProvider (&alternative);
    TranscriptionResult input;
    input.notes = { { 60, 0.0f, 0.1f, 0.8f, 0.9f }, { 64, 2.0f, 2.5f, 0.8f, 0.2f }, { 67, 9.5f, 9.6f, 0.8f, 0.9f } };
    r = engine.runConfidencePass (audio, testRate, request, input, InstrumentType::Monophonic, &only, two);
    const auto lengths = alternative.getLengths();
    ASSERT_EQ (lengths.size(), 1u); // the first iteration mended the stretch: no second one
    EXPECT_NEAR (lengths[0], 2.5, 1e-3); // the weak stretch 1.5 to 3.0 s, padded by 0.5 s
    const auto found = std::find_if (r.notes.begin(), r.notes.end(), [] (const MidiNote& n) { return n.note == 64; });
    ASSERT_NE (found, r.notes.end());
    EXPECT_NEAR (found->startTime, 2.1f, 1e-5f); // the retried note (1.0 + 1.1 s) overlaps and wins
    EXPECT_FLOAT_EQ (found->confidence, 0.9f);

    // Padding stops at the buffer's ends.
    EXPECT_NEAR (engine.retranscribeSegment (audio, testRate, request, { 0.2f, 1.2f, 0.1f, 1 }, &alternative).notes[0].startTime,
                 1.1f, 1e-5f);
    engine.retranscribeSegment (audio, testRate, request, { 8.8f, 9.8f, 0.1f, 1 }, &alternative);
    EXPECT_NEAR (alternative.getLengths().back(), 10.0 - 8.3, 1e-3);
}

TEST (RefinementEngine, ExtractSegmentClampsToTheBuffer)
{
    auto audio = silence (1.0, 2);
    audio.setSample (1, 100, 0.5f);
    const auto piece = RefinementEngine::extractSegment (audio, testRate, 100.0f / (float) testRate, 0.5f);
    EXPECT_EQ (piece.getNumChannels(), 2);
    EXPECT_FLOAT_EQ (piece.getSample (1, 0), 0.5f);
    EXPECT_EQ (RefinementEngine::extractSegment (audio, testRate, 0.8f, 0.2f).getNumSamples(), 0);
    EXPECT_EQ (RefinementEngine::extractSegment (audio, testRate, 0.5f, 4.0f).getNumSamples(), samplesAt (0.5));
}
} // namespace kavrodaw::transcription
