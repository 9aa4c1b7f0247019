#pragma once

#include "app/FeatureFlags.h"
#include "cloud/LLMClient.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "support/TempAppData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

namespace kavrodaw::test::libraryeditor
{
/** The "sample_library" feature switched for the test's life. A switch is saved in the
    settings, so it keeps to a settings folder of its own, made before the switch and gone
    after it; a harness made after the switch nests its own folder inside. */
struct ScopedLibraryFlag
{
    explicit ScopedLibraryFlag (bool on) { FeatureFlags::instance().setOverride ("sample_library", on); }
    ~ScopedLibraryFlag() { FeatureFlags::instance().clearOverride ("sample_library"); }

    TempAppData appData;
};

/** A short mono 16-bit WAV tone. */
inline bool writeTone (const juce::File& file, int samples = 11025, double rate = 44100.0)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::AudioBuffer<float> buffer (1, samples);
    for (int i = 0; i < samples; ++i)
        buffer.setSample (0, i, 0.4f * (float) std::sin (0.06 * i) * (float) std::exp (-i / 4000.0));
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, samples);
}

struct RecordSpec
{
    juce::String name;
    std::optional<double> bpm;
    std::optional<juce::String> key;
    std::optional<juce::String> tags;
};

/** Catalogue rows for real WAV files named after the specs in folder (source "user"); their ids in order. */
inline std::vector<juce::int64> addRecords (library::SampleLibraryDatabase& db, const juce::File& folder,
                                            const std::vector<RecordSpec>& specs)
{
    std::vector<juce::int64> ids;
    for (const auto& spec : specs)
    {
        const auto file = folder.getChildFile (spec.name + ".wav");
        writeTone (file);
        library::SampleRecord r;
        r.path = file.getFullPathName();
        r.name = spec.name;
        r.source = "user";
        r.durationMs = 250;
        r.mtime = 1;
        r.sizeBytes = file.getSize();
        ids.push_back (db.upsertSample (r));
        if (spec.bpm || spec.key || spec.tags)
            db.updateAnalysis (ids.back(), spec.bpm, spec.key, spec.tags);
    }
    return ids;
}

/** The language model answers every request with the scripted reply, at once. */
class ScriptedModel
{
public:
    ScriptedModel()
    {
        cloud::LLMClient::setPerformRequestHook ([this] (const juce::String&)
        {
            ++count;
            cloud::LLMClient::Response r;
            r.success = ok;
            r.text = text;
            return r;
        });
    }
    ~ScriptedModel() { cloud::LLMClient::clearPerformRequestHook(); }

    void answer (bool success, const juce::String& reply)
    {
        ok = success;
        text = reply;
    }
    int requests() const { return count.load(); }

private:
    bool ok = true;
    juce::String text;
    std::atomic<int> count { 0 };
};
} // namespace kavrodaw::test::libraryeditor
