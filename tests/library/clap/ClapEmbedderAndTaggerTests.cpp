#include "library/clap/ClapZeroShotTagger.h"
#include "library/clap/OnnxClapEmbedder.h"
#include "ort/OrtRuntime.h"

#include "../ClapTestSupport.h"
#include "../LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw::library
{
namespace
{
    /** Tiny encoders written by python3-onnx once per run, beside a small tokenizer; empty when the script failed. */
    juce::File tinyModelFolder()
    {
        struct Folder
        {
            juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-clap-models-" + juce::Uuid().toString());
            ~Folder() { file.deleteRecursively(); }
        };
        static Folder owned;
        static juce::File folder = []
        {
            auto f = owned.file;
            f.createDirectory();
            juce::ChildProcess child;
            if (! child.start (juce::StringArray { "/usr/bin/python3", KAVRO_CLAP_MODEL_SCRIPT, f.getFullPathName() }))
                return juce::File();
            const auto out = child.readAllProcessOutput();
            if (child.getExitCode() != 0 || ! out.contains ("ok"))
                return juce::File();
            test::writeTokenizerFiles (f, R"({"a":3,"b":4,"ab":9,"Ġ":5})", "a b\n");
            return f;
        }();
        return folder;
    }

    struct Folder
    {
        juce::TemporaryFile tf;
        juce::File dir = tf.getFile();
        Folder() { dir.createDirectory(); }
        ~Folder() { dir.deleteRecursively(); }
    };

    std::vector<ClapZeroShotTagger::TagResult> scores (std::initializer_list<float> values)
    {
        std::vector<ClapZeroShotTagger::TagResult> list;
        int i = 0;
        for (float v : values)
            list.push_back ({ "label" + juce::String (i++), v });
        return list;
    }
} // namespace

TEST (OnnxClapEmbedder, LoadingNeedsTheTokenizerFilesAndTheRuntime)
{
    test::LibraryLogCapture log;
    Folder f;
    OnnxClapEmbedder e;
    EXPECT_FALSE (e.loadFromDirectory (f.dir));
    EXPECT_EQ (log.countContaining ("ClapTokenizer: vocab or merges file not found"), 1);
    EXPECT_EQ (log.countContaining ("OnnxClapEmbedder: tokenizer load failed"), 1);
    EXPECT_FALSE (e.isReady());

    test::writeTokenizerFiles (f.dir, R"({"a":3})", "");
    const bool loaded = e.loadFromDirectory (f.dir);
    EXPECT_FALSE (loaded) << "no encoder files";
    EXPECT_EQ (log.countContaining ("ClapTokenizer: loaded 1 tokens, 0 merges"), 1);
    if (! ort::OrtRuntime::isAvailable())
    {
        EXPECT_EQ (log.countContaining ("OnnxClapEmbedder: ONNX Runtime not available"), 1);
    }
    EXPECT_FALSE (e.isReady());
    const float samples[] = { 0.1f, 0.2f };
    EXPECT_TRUE (e.embedText ("kick").empty());
    EXPECT_TRUE (e.embedAudio (samples, 2, 44100.0).empty());
}

// Run by ctest with the runtime made unfindable.
TEST (RuntimeAbsentClap, TokenizerLoadsAndTheEmbedderSaysTheRuntimeIsMissing)
{
    if (ort::OrtRuntime::isAvailable())
        GTEST_SKIP() << "the runtime is present in this run";
    test::LibraryLogCapture log;
    const auto models = tinyModelFolder();
    if (models == juce::File())
        GTEST_SKIP() << "python3-onnx could not write the test models";
    OnnxClapEmbedder e;
    EXPECT_FALSE (e.loadFromDirectory (models));
    EXPECT_EQ (log.countContaining ("ClapTokenizer: loaded "), 1);
    EXPECT_EQ (log.countContaining ("OnnxClapEmbedder: ONNX Runtime not available"), 1);
    EXPECT_FALSE (e.isReady());
    ClapZeroShotTagger tagger;
    EXPECT_FALSE (tagger.loadFromDirectory (models));
    EXPECT_EQ (log.countContaining ("ClapZeroShotTagger: OnnxClapEmbedder failed to load from " + models.getFullPathName()), 1);
}

TEST (OnnxClapEmbedder, TinyEncodersRunThroughTheRuntime)
{
    if (! ort::OrtRuntime::isAvailable())
        GTEST_SKIP() << "ONNX Runtime not available: " << ort::OrtRuntime::getUnavailableReason();
    const auto models = tinyModelFolder();
    if (models == juce::File())
        GTEST_SKIP() << "python3-onnx could not write the test models";

    OnnxClapEmbedder e;
    ASSERT_TRUE (e.loadFromDirectory (models));
    EXPECT_TRUE (e.isReady());

    // "ab" encodes as <s>=0, ab=9, </s>=2: positions 0..2 land in outputs 0..2.
    const auto text = e.embedText ("ab");
    ASSERT_EQ (text.size(), 8u);
    EXPECT_FLOAT_EQ (text[0], 0.0f);
    EXPECT_FLOAT_EQ (text[1], 9.0f);
    EXPECT_FLOAT_EQ (text[2], 2.0f);
    EXPECT_FLOAT_EQ (text[3], 0.0f) << "padding is masked";

    struct Case { double rate; int seconds; float window0, window7; };
    const Case cases[] = { { 48000.0, 10, 0.5f, 0.5f }, { 24000.0, 10, 0.5f, 0.5f }, { 48000.0, 30, 0.5f, 0.5f }, { 48000.0, 1, 0.4f, 0.0f } };
    for (const auto& c : cases)
    {
        std::vector<float> audio ((size_t) (c.rate * c.seconds), 0.5f);
        const auto v = e.embedAudio (audio.data(), (int) audio.size(), c.rate);
        ASSERT_EQ (v.size(), 8u);
        EXPECT_NEAR (v[0], c.window0, 1e-4f) << c.rate << " " << c.seconds;
        EXPECT_NEAR (v[7], c.window7, 1e-4f) << c.rate << " " << c.seconds;
    }

    // The tagger on the same models builds its bank and tags.
    ClapZeroShotTagger tagger;
    EXPECT_TRUE (tagger.loadFromDirectory (models));
    EXPECT_GT (tagger.vocabSize(), 0);
    juce::AudioBuffer<float> buffer (1, 48000);
    buffer.clear();
    buffer.setSample (0, 10, 1.0f);
    EXPECT_FALSE (tagger.tagAudio (buffer, 48000.0, 5).empty());
}

TEST (ClapZeroShotTagger, SelectionKeepsLabelsAboveBothFloors)
{
    struct Case { std::vector<ClapZeroShotTagger::TagResult> scored; int topK; std::vector<juce::String> expected; };
    // Eleven scores, median at position 5.
    const Case cases[] = {
        { scores ({ 0.40f, 0.35f, 0.31f, 0.29f, 0.21f, 0.20f, 0.1f, 0.1f, 0.1f, 0.05f, 0.0f }), 5, { "label0", "label1", "label2" } },
        { scores ({ 0.40f, 0.35f, 0.31f, 0.29f, 0.21f, 0.20f, 0.1f, 0.1f, 0.1f, 0.05f, 0.0f }), 2, { "label0", "label1" } },
        { scores ({ 0.22f, 0.21f, 0.21f, 0.20f, 0.20f }), 5, { "label0" } },
        { scores ({ 0.40f, 0.35f, 0.0f }), 0, { "label0" } },
        { scores ({ 0.40f, 0.35f, 0.0f }), -3, { "label0" } },
        { scores ({ 0.0f, 0.9f, 0.1f, 0.85f, 0.1f }), 5, { "label1", "label3" } },
        { {}, 5, {} },
    };
    for (const auto& c : cases)
    {
        juce::StringArray got;
        for (const auto& t : ClapZeroShotTagger::selectTags (c.scored, c.topK))
            got.add (t.label);
        EXPECT_EQ (got, juce::StringArray (c.expected.data(), (int) c.expected.size())) << c.topK;
    }
    EXPECT_EQ (ClapZeroShotTagger::formatTags ({ { "kick drum", 0.5f }, { "808 kick", 0.4f } }), "kick drum, 808 kick");
    EXPECT_EQ (ClapZeroShotTagger::formatTags ({}), "");
}

TEST (ClapZeroShotTagger, BankPromptsMixdownAndOddInput)
{
    test::LibraryLogCapture log;
    auto embedder = std::make_unique<test::TestClapEmbedder> (8);
    auto* probe = embedder.get();
    // Only the "a recording of" prompt gives an embedding for "808 kick".
    probe->textHook = [] (const juce::String& text) -> std::vector<float>
    {
        if (text.contains ("808 kick") && ! text.startsWith ("a recording of"))
            return {};
        return test::TestClapEmbedder::bagOfWords (text, 8);
    };
    probe->audioHook = [] (const float*, int) { return std::vector<float> (8, 1.0f); };

    ClapZeroShotTagger tagger;
    ASSERT_TRUE (tagger.useEmbedder (std::move (embedder)));
    EXPECT_TRUE (tagger.isReady());
    EXPECT_EQ (tagger.vocabSize(), 98);
    EXPECT_EQ (log.countContaining ("ClapZeroShotTagger: label bank built (98 kept, 0 skipped)"), 1);
    EXPECT_TRUE (probe->texts.contains ("this is the sound of a kick drum"));
    EXPECT_TRUE (probe->texts.contains ("a recording of 808 kick"));
    EXPECT_TRUE (probe->texts.contains ("audio of rock"));
    EXPECT_EQ (probe->texts.size(), 392);

    // Two channels, 1.0 and 0.0: the embedder hears 0.5.
    juce::AudioBuffer<float> stereo (2, 100);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (0), 1.0f, 100);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (1), 0.0f, 100);
    const auto tags = tagger.tagAudio (stereo, 44100.0, 5);
    EXPECT_GE (tags.size(), 1u);
    EXPECT_LE (tags.size(), 5u);
    ASSERT_EQ (probe->lastAudio.size(), 100u);
    EXPECT_FLOAT_EQ (probe->lastAudio[50], 0.5f);

    EXPECT_TRUE (tagger.tagAudio (stereo, 0.0, 5).empty());
    EXPECT_TRUE (tagger.tagAudio (juce::AudioBuffer<float> (2, 0), 44100.0, 5).empty());
    EXPECT_TRUE (tagger.tagAudio (juce::AudioBuffer<float> (0, 10), 44100.0, 5).empty());

    // An embedder that gives no text embedding at all: every label skipped, not ready.
    auto silent = std::make_unique<test::TestClapEmbedder> (8);
    silent->textHook = [] (const juce::String&) { return std::vector<float>(); };
    ClapZeroShotTagger empty;
    EXPECT_FALSE (empty.useEmbedder (std::move (silent)));
    EXPECT_EQ (log.countContaining ("ClapZeroShotTagger: label bank built (0 kept, 98 skipped)"), 1);
    EXPECT_FALSE (empty.isReady());
    EXPECT_TRUE (empty.tagAudio (stereo, 44100.0, 5).empty());

    ClapZeroShotTagger notReady;
    EXPECT_FALSE (notReady.useEmbedder (std::make_unique<test::TestClapEmbedder> (8, false)));
    EXPECT_EQ (log.countContaining ("ClapZeroShotTagger: embedder reports not ready"), 1);
}
} // namespace kavrodaw::library
