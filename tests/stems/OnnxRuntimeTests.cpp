#include "ort/OrtRuntime.h"
#include "stems/SessionCache.h"

#include "app/Logger.h"

#include "StemTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw::stems
{
namespace
{
    constexpr float masks[] = { 0.1f, 0.2f, 0.3f, 0.15f, 0.15f, 0.1f };

    /** Tiny models written by python3-onnx once per run (removed at exit); empty when it could not run. */
    juce::File modelFolder()
    {
        struct Folder
        {
            juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-stem-models-" + juce::Uuid().toString());
            ~Folder() { file.deleteRecursively(); }
        };
        static Folder owned;
        static juce::File folder = []
        {
            auto f = owned.file;
            f.createDirectory();
            juce::ChildProcess child;
            // Waveform chunks of 4410 samples; layout-1 tensors of 513 bins x 32 frames.
            if (! child.start (juce::StringArray { "/usr/bin/python3", KAVRO_STEM_MODEL_SCRIPT, f.getFullPathName(), "4410", "513", "32" }))
                return juce::File();
            const auto out = child.readAllProcessOutput();
            if (child.getExitCode() != 0 || ! out.contains ("ok"))
            {
                std::cerr << "model script failed: " << out << std::endl;
                return juce::File();
            }
            return f;
        }();
        return folder;
    }

    class OnnxRuntimeTest : public ::testing::Test
    {
    protected:
        juce::TemporaryFile tempDir;
        juce::File dir;

        void SetUp() override
        {
            if (! ort::OrtRuntime::isAvailable())
                GTEST_SKIP() << "ONNX Runtime not available: " << ort::OrtRuntime::getUnavailableReason();
            if (modelFolder() == juce::File())
                GTEST_SKIP() << "python3-onnx could not write the test models";
            dir = tempDir.getFile();
            ASSERT_TRUE (dir.createDirectory());
        }
        void TearDown() override { dir.deleteRecursively(); }

        static ModelConfig with (ModelConfig c, const char* model)
        {
            c.modelFile = modelFolder().getChildFile (juce::String (model) + ".onnx");
            return c;
        }

        SeparationResult separate (const ModelConfig& config, const juce::AudioBuffer<float>& audio, SessionCache& cache)
        {
            auto src = dir.getChildFile ("mix.wav");
            EXPECT_TRUE (test::writeWav (src, audio, 44100.0));
            SeparationRequest request;
            request.sourceFile = src;
            request.outputDirectory = dir.getChildFile ("mix_stems");
            SeparationJob::Leases leases;
            ComputeDevice cpu;
            leases.push_back (cache.acquire (config, cpu));
            EXPECT_NE (leases.back(), nullptr) << config.modelFile.getFileName();
            if (leases.back() == nullptr)
                return {};
            return test::runJobWithLeases (request, config, std::move (leases));
        }
    };
} // namespace

TEST_F (OnnxRuntimeTest, MaskModelSplitsTheSourceAndTheStemsSumToIt)
{
    SessionCache cache (4);
    const auto audio = test::testSignal (2, 20000, 4);
    for (const char* model : { "mask", "mask_symbolic" })
    {
        const auto result = separate (with (test::waveformConfig (6, 2, 0.1, 0.25), model), audio, cache);
        ASSERT_EQ (result.status, JobStatus::Completed) << model << ": " << result.errorMessage;
        ASSERT_EQ (result.stems.size(), 6u);

        juce::AudioBuffer<float> sum (2, 20000);
        sum.clear();
        for (size_t s = 0; s < 6; ++s)
        {
            const auto wav = test::readWav (result.stems[s].file);
            ASSERT_EQ (wav.audio.getNumSamples(), 20000);
            for (int j = 0; j < 2; ++j)
            {
                sum.addFrom (j, 0, wav.audio, j, 0, 20000);
                for (int i = 1; i < 20000; i += 17)
                    ASSERT_NEAR (wav.audio.getSample (j, i), masks[s] * audio.getSample (j, i), 1e-5f) << model << " stem " << s;
            }
        }
        // Sample 0 has window sum 0; everywhere else the stems add up to the source.
        for (int j = 0; j < 2; ++j)
            for (int i = 1; i < 20000; ++i)
                ASSERT_NEAR (sum.getSample (j, i), audio.getSample (j, i), 1e-5f) << model << " sample " << i;
    }
    EXPECT_EQ (cache.size(), 2) << "one session per model file";
}

TEST_F (OnnxRuntimeTest, IdentitySpectralModelGivesTheSourceAsVocals)
{
    SessionCache cache (4);
    const auto audio = test::testSignal (2, 30000, 6);
    const auto result = separate (with (test::spectralConfig (1024, 256, 513, 32), "identity_mdx"), audio, cache);
    ASSERT_EQ (result.status, JobStatus::Completed) << result.errorMessage;
    ASSERT_EQ (result.stems.size(), 2u);
    EXPECT_EQ (result.stems[0].type, StemType::Vocals);
    EXPECT_EQ (result.stems[1].type, StemType::Other);
    const auto vocals = test::readWav (result.stems[0].file);
    const auto other = test::readWav (result.stems[1].file);
    float worstVocals = 0.0f, worstOther = 0.0f;
    for (int j = 0; j < 2; ++j)
        for (int i = 1; i < 30000 - 1; ++i)
        {
            worstVocals = std::max (worstVocals, std::abs (vocals.audio.getSample (j, i) - audio.getSample (j, i)));
            worstOther = std::max (worstOther, std::abs (other.audio.getSample (j, i)));
        }
    EXPECT_LT (worstVocals, 1e-4f);
    EXPECT_LT (worstOther, 1e-4f);
}

TEST_F (OnnxRuntimeTest, NonFiniteOutputFailsTheJob)
{
    SessionCache cache (2);
    const auto result = separate (with (test::waveformConfig (6, 2, 0.1, 0.25), "nan"), test::testSignal (2, 5000), cache);
    EXPECT_EQ (result.status, JobStatus::Failed);
    EXPECT_EQ (result.errorMessage, "Inference failed on chunk 0: non-finite output");
    EXPECT_FALSE (dir.getChildFile ("mix_stems").getChildFile ("mix_drums.wav").exists());
}

TEST_F (OnnxRuntimeTest, ModelsThatDoNotFitTheirConfigurationGetNoLease)
{
    auto random = dir.getChildFile ("random.onnx");
    juce::MemoryBlock junk (2048);
    juce::Random (8).fillBitsRandomly (junk.getData(), junk.getSize());
    random.replaceWithData (junk.getData(), junk.getSize());
    auto text = dir.getChildFile ("text.onnx");
    text.replaceWithText ("this is not a model\n");

    const auto base = test::waveformConfig (6, 2, 0.1, 0.25);
    const std::pair<juce::File, const char*> cases[] = {
        { modelFolder().getChildFile ("wrong_name.onnx"), "is named \"mix\", expected \"input\"" },
        { modelFolder().getChildFile ("wrong_shape.onnx"), "has shape [1, 2, 4411], expected [1, 2, 4410]" },
        { modelFolder().getChildFile ("two_inputs.onnx"), "exactly one of each" },
        { modelFolder().getChildFile ("doubles.onnx"), "is not a float32 tensor" },
        { random, "Cannot load model random.onnx" },
        { text, "Cannot load model text.onnx" },
        { dir.getChildFile ("missing.onnx"), "Model file not found" },
    };

    juce::StringArray lines;
    Logger::setSink ([&lines] (const juce::String& l) { lines.add (l); });
    SessionCache cache (4);
    for (const auto& [file, why] : cases)
    {
        auto config = base;
        config.modelFile = file;
        lines.clear();
        EXPECT_EQ (cache.acquire (config, {}), nullptr) << file.getFileName();
        EXPECT_TRUE (lines.joinIntoString ("\n").contains (why)) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines.joinIntoString ("\n").contains ("SessionCache: model load failed: "));
    }
    Logger::setSink ({});
    EXPECT_EQ (cache.size(), 0);
}

TEST (RuntimeAbsent, EveryBackendSaysSoAndNoLeaseIsMade)
{
    if (ort::OrtRuntime::isAvailable())
        GTEST_SKIP() << "the runtime is present (this case runs with KAVRO_ONNXRUNTIME_LIBRARY pointing nowhere)";

    OnnxCpuBackend backend;
    EXPECT_FALSE (backend.loadModel (juce::File ("/tmp/any.onnx")));
    EXPECT_TRUE (backend.getLastError().startsWith ("ONNX Runtime not available (")) << backend.getLastError();
    InferenceIO io;
    EXPECT_FALSE (backend.runInference (io));
    EXPECT_EQ (backend.getLastError(), "ONNX Runtime not available");

    SessionCache cache (2);
    auto config = test::waveformConfig();
    config.modelFile = juce::File ("/tmp/any.onnx");
    EXPECT_EQ (cache.acquire (config, {}), nullptr);
    EXPECT_FALSE (ort::OrtRuntime::getUnavailableReason().isEmpty());
}

TEST (OrtRuntime, MissingOrForeignLibrariesAreRefusedWithAReason)
{
    juce::String reason;
    EXPECT_EQ (ort::OrtRuntime::tryLoad (juce::File ("/nonexistent/libonnxruntime.so"), reason), nullptr);
    EXPECT_TRUE (reason.contains ("not found") || reason.contains ("headers")) << reason;

    juce::TemporaryFile fake (".so");
    fake.getFile().replaceWithText ("not a shared object");
    EXPECT_EQ (ort::OrtRuntime::tryLoad (fake.getFile(), reason), nullptr);
    EXPECT_FALSE (reason.isEmpty());
}
} // namespace kavrodaw::stems
