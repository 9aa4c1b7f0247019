#include "stems/ModelRegistry.h"

#include "app/Logger.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

namespace kavrodaw::stems
{
namespace
{
    struct LogCapture
    {
        juce::StringArray lines;
        LogCapture() { Logger::setSink ([this] (const juce::String& l) { lines.add (l); }); }
        ~LogCapture() { Logger::setSink ({}); }
        bool contains (const juce::String& text) const
        {
            for (const auto& l : lines)
                if (l.contains (text))
                    return true;
            return false;
        }
    };

    class ModelRegistryTest : public ::testing::Test
    {
    protected:
        juce::TemporaryFile tempDir;
        juce::File dir;

        void SetUp() override
        {
            dir = tempDir.getFile();
            ASSERT_TRUE (dir.createDirectory());
        }
        void TearDown() override { dir.deleteRecursively(); }

        /** A valid schema-2 sidecar for a small six-stem waveform model. */
        static juce::DynamicObject::Ptr sidecar (const juce::String& id = "tiny")
        {
            juce::DynamicObject::Ptr o = new juce::DynamicObject();
            o->setProperty ("schema_version", 2);
            o->setProperty ("model_id", id);
            o->setProperty ("display_name", "Tiny");
            o->setProperty ("model_version", "1.0.0");
            o->setProperty ("sample_rate", 44100);
            o->setProperty ("num_channels", 2);
            o->setProperty ("num_stems", 6);
            o->setProperty ("chunk_duration", 0.5);
            o->setProperty ("overlap_ratio", 0.25);
            o->setProperty ("input_name", "input");
            o->setProperty ("output_name", "output");
            return o;
        }

        juce::File addModel (const juce::String& base, const juce::String& json, const juce::String& bytes = "model bytes")
        {
            auto model = dir.getChildFile (base + ".onnx");
            model.replaceWithText (bytes);
            dir.getChildFile (base + ".json").replaceWithText (json);
            return model;
        }

        juce::File addModel (const juce::String& base, const juce::DynamicObject::Ptr& o)
        {
            return addModel (base, juce::JSON::toString (juce::var (o.get())));
        }
    };
} // namespace

TEST (ModelRegistryBasics, BuiltInsAndDefault)
{
    ModelRegistry registry;
    ASSERT_EQ (registry.getModels().size(), 2u);
    const auto demucs = registry.getModels()[0];
    EXPECT_EQ (demucs.modelId, "demucs-v4");
    EXPECT_EQ (demucs.inputShape, (std::vector<std::int64_t> { 1, 2, 343980 }));
    EXPECT_EQ (demucs.outputShape, (std::vector<std::int64_t> { 1, 6, 2, 343980 }));
    EXPECT_EQ (registry.getModels()[1].stft.nFft, 6144);
    EXPECT_EQ (registry.getDefaultModel()->modelId, "demucs-v4");
    EXPECT_FALSE (registry.getModel ("nope").has_value());
    for (const auto& m : registry.getModels())
        EXPECT_TRUE (ModelRegistry::checkGeometry (m).isEmpty()) << m.modelId << ": " << ModelRegistry::checkGeometry (m);
}

TEST (ModelRegistryBasics, WordsAndVersions)
{
    EXPECT_EQ (ModelRegistry::parseQuality ("FAST"), SeparationQuality::Draft);
    EXPECT_EQ (ModelRegistry::parseQuality ("best"), SeparationQuality::High);
    EXPECT_EQ (ModelRegistry::parseQuality (""), SeparationQuality::Standard);
    EXPECT_EQ (ModelRegistry::parseStemType ("Voice"), StemType::Vocals);
    EXPECT_EQ (ModelRegistry::parseStemType ("keys"), StemType::Piano);
    EXPECT_EQ (ModelRegistry::parseStemType ("kazoo"), StemType::Other);

    const std::tuple<const char*, const char*, bool> versions[] = {
        { "1.10", "1.9", true }, { "1.0", "1.0.0", true }, { "1.0.0", "1.0.1", false }, { "2", "1.99.99", true }, { "x", "0", true },
    };
    for (const auto& [v, min, expected] : versions)
        EXPECT_EQ (ModelRegistry::isVersionAtLeast (v, min), expected) << v << " >= " << min;
}

TEST_F (ModelRegistryTest, SidecarReadingRules)
{
    ModelRegistry registry;
    {
        // Missing keys store 0 or empty values; schema 0 reads as 1 and ignores the schema-2 keys.
        auto file = dir.getChildFile ("a.json");
        file.replaceWithText (R"({"schema_version": 0, "model_id": "a", "display_name": "A", "model_version": "9.9.9"})");
        ModelConfig c;
        ASSERT_TRUE (registry.loadSidecarJson (file, c));
        EXPECT_EQ (c.schemaVersion, 1);
        EXPECT_TRUE (c.version.isEmpty());
        EXPECT_TRUE (c.inputName.isEmpty());
        EXPECT_EQ (c.sampleRate, 0);
        EXPECT_TRUE (c.inputShape.empty()) << "no rate: shapes are not derived";
    }
    {
        auto file = dir.getChildFile ("b.json");
        file.replaceWithText (R"({"schema_version": 2, "model_id": "b", "display_name": "B", "sample_rate": 1000,
            "num_channels": 2, "num_stems": 3, "chunk_duration": 2, "stem_order": ["bass", "VOCALS"],
            "requires_stft": true, "stft_params": {"n_fft": 2048, "hop_length": 512, "layout": "MDX"}})");
        ModelConfig c;
        ASSERT_TRUE (registry.loadSidecarJson (file, c));
        EXPECT_EQ (c.stemOrder[0], StemType::Bass);
        EXPECT_EQ (c.stemOrder[1], StemType::Vocals);
        EXPECT_EQ (c.stemOrder[2], StemType::Other) << "entries past the array keep their values";
        EXPECT_EQ (c.stft.layout, 1);
        EXPECT_EQ (c.stft.nFft, 2048);
        EXPECT_EQ (c.inputShape, (std::vector<std::int64_t> { 1, 2, 2000 }));
        EXPECT_EQ (c.outputShape, (std::vector<std::int64_t> { 1, 3, 2, 2000 }));
    }
    {
        auto file = dir.getChildFile ("c.json");
        file.replaceWithText (R"({"schema_version": 3, "model_id": "c", "display_name": "C"})");
        ModelConfig c;
        LogCapture log;
        EXPECT_FALSE (registry.loadSidecarJson (file, c));
        EXPECT_TRUE (log.contains ("exceeds engine max 2"));
    }
    {
        auto file = dir.getChildFile ("d.json");
        file.replaceWithText (R"([1, 2, 3])");
        ModelConfig c;
        EXPECT_FALSE (registry.loadSidecarJson (file, c)) << "an array is not a sidecar";
    }
}

TEST_F (ModelRegistryTest, ScanRefusesUnsafeSidecars)
{
    using Edit = std::function<void (juce::DynamicObject&)>;
    const std::pair<const char*, Edit> cases[] = {
        { "schema3", [] (auto& o) { o.setProperty ("schema_version", 3); } },
        { "stems0", [] (auto& o) { o.setProperty ("num_stems", 0); } },
        { "stems7", [] (auto& o) { o.setProperty ("num_stems", 7); } },
        { "stemsNeg", [] (auto& o) { o.setProperty ("num_stems", -1); } },
        { "channels0", [] (auto& o) { o.setProperty ("num_channels", 0); } },
        { "rate0", [] (auto& o) { o.setProperty ("sample_rate", 0); } },
        { "rateHuge", [] (auto& o) { o.setProperty ("sample_rate", 1.0e9); } },
        { "overlap1", [] (auto& o) { o.setProperty ("overlap_ratio", 1.0); } },
        { "chunk0", [] (auto& o) { o.setProperty ("chunk_duration", 0.0); } },
        { "chunkLong", [] (auto& o) { o.setProperty ("chunk_duration", 61.0); } },
        { "shapeOff", [] (auto& o) {
              o.setProperty ("input_shape", juce::Array<juce::var> { 1, 2, 22050 });
              o.setProperty ("output_shape", juce::Array<juce::var> { 1, 6, 2, 22051 }); } },
        { "shapeHuge", [] (auto& o) {
              o.setProperty ("input_shape", juce::Array<juce::var> { 1, 2, 22050 });
              o.setProperty ("output_shape", juce::Array<juce::var> { 100000, 100000, 2, 22050 }); } },
        { "sameStemTwice", [] (auto& o) { o.setProperty ("stem_order", juce::Array<juce::var> { "foo", "bar", "x", "y", "z", "w" }); } },
        { "layout1ThreeDims", [] (auto& o) {
              o.setProperty ("requires_stft", true);
              auto* stft = new juce::DynamicObject();
              stft->setProperty ("n_fft", 1024);
              stft->setProperty ("hop_length", 256);
              stft->setProperty ("layout", "mdx");
              o.setProperty ("stft_params", stft); } },
    };

    for (const auto& [name, edit] : cases)
    {
        auto o = sidecar (name);
        edit (*o);
        addModel (name, o);
    }
    addModel ("good", sidecar ("good"));
    addModel ("deep", juce::String::repeatedString ("[", 1000) + juce::String::repeatedString ("]", 1000));
    addModel ("huge", "{\"model_id\": \"huge\", \"display_name\": \"" + juce::String::repeatedString ("x", 10 * 1024 * 1024) + "\"}");
    dir.getChildFile ("orphan.onnx").replaceWithText ("no sidecar");

    LogCapture log;
    ModelRegistry registry;
    registry.scanDirectory (dir);

    EXPECT_TRUE (registry.getModel ("good").has_value());
    EXPECT_EQ (registry.getModel ("good")->sizeBytes, (std::int64_t) juce::String ("model bytes").length());
    for (const auto& [name, edit] : cases)
        EXPECT_FALSE (registry.getModel (name).has_value()) << name;
    EXPECT_FALSE (registry.getModel ("huge").has_value());
    EXPECT_EQ (registry.getModels().size(), 3u);
    EXPECT_TRUE (log.contains ("missing sidecar .json"));
    EXPECT_TRUE (log.contains ("num_stems 7 outside 1..6"));
    EXPECT_TRUE (log.contains ("merged into registry, " + juce::String ((int) std::size (cases) + 3) + " skipped"));
}

TEST_F (ModelRegistryTest, DigestsAreCheckedIgnoringCaseAndMismatchesSkipped)
{
    const juce::String bytes = "the model";
    const auto digest = juce::SHA256 (bytes.toRawUTF8(), (size_t) bytes.getNumBytesAsUTF8()).toHexString();
    const std::pair<const char*, juce::String> cases[] = {
        { "right", "sha256:" + digest },
        { "rightUpper", "SHA256:" + digest.toUpperCase() },
        { "wrong", "sha256:" + juce::String::repeatedString ("0", 64) },
        { "wrongUpper", "SHA256:" + juce::String::repeatedString ("a", 64) },
        { "truncated", "sha256:" + digest.substring (0, 10) },
    };
    for (const auto& [name, hash] : cases)
    {
        auto o = sidecar (name);
        o->setProperty ("file_hash", hash);
        addModel (name, juce::JSON::toString (juce::var (o.get())), bytes);
    }

    LogCapture log;
    ModelRegistry registry;
    registry.scanDirectory (dir);
    EXPECT_TRUE (registry.getModel ("right").has_value());
    EXPECT_TRUE (registry.getModel ("rightUpper").has_value());
    EXPECT_FALSE (registry.getModel ("wrong").has_value());
    EXPECT_FALSE (registry.getModel ("wrongUpper").has_value());
    EXPECT_FALSE (registry.getModel ("truncated").has_value());
    EXPECT_TRUE (log.contains ("hash mismatch for \"wrong\""));
}

TEST_F (ModelRegistryTest, ScannedTwinsReplaceOrLendTheirFile)
{
    // demucs-v4 at the built-in geometry (no shapes given: derived from 7.8 s at 44100 Hz).
    auto twin = [this] (const char* folder, const juce::String& version)
    {
        auto sub = dir.getChildFile (folder);
        sub.createDirectory();
        auto o = sidecar ("demucs-v4");
        o->setProperty ("chunk_duration", 7.8);
        o->setProperty ("model_version", version);
        o->setProperty ("display_name", "Twin " + version);
        sub.getChildFile ("d.onnx").replaceWithText ("bytes");
        sub.getChildFile ("d.json").replaceWithText (juce::JSON::toString (juce::var (o.get())));
        return sub;
    };

    {
        ModelRegistry registry;
        registry.scanDirectory (twin ("older", "0.9.0"));
        const auto m = registry.getModel ("demucs-v4");
        EXPECT_EQ (m->displayName, "Demucs v4 (6-stem)") << "a lower version keeps the built-in values";
        EXPECT_EQ (m->modelFile.getFileName(), "d.onnx") << "and lends its file";
    }
    {
        ModelRegistry registry;
        registry.scanDirectory (twin ("same", "1.0.0"));
        EXPECT_EQ (registry.getModel ("demucs-v4")->displayName, "Twin 1.0.0") << "an equal version replaces";
        EXPECT_EQ (registry.getModels().size(), 2u);
    }

    LogCapture log;
    ModelRegistry registry;
    registry.scanDirectory (dir.getChildFile ("empty-folder-that-is-missing"));
    dir.getChildFile ("empty").createDirectory();
    registry.scanDirectory (dir.getChildFile ("empty"));
    EXPECT_FALSE (log.contains ("scan summary")) << "no .onnx file, no summary";
}
} // namespace kavrodaw::stems
