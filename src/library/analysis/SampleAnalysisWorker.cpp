#include "library/analysis/SampleAnalysisWorker.h"

#include "app/Logger.h"
#include "engine/files/BeatDetector.h"
#include "library/analysis/LoudnessAnalyser.h"
#include "library/analysis/SampleTagger.h"
#include "library/analysis/Tonality.h"
#include "library/analysis/SpectralEmbedder.h"
#include "library/catalogue/SampleFileReading.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/clap/ClapModelManager.h"
#include "library/clap/ClapZeroShotTagger.h"
#include "key_detection/KeyDetector.h"

#include <cmath>

namespace kavrodaw::library
{
void loadClapIntoTagger (SampleTagger& tagger)
{
    ClapModelManager manager;
    const auto folder = manager.getInstalledDirectory();
    if (folder == juce::File())
        return;
    if (tagger.loadClapModel (folder.getChildFile ("clap_audio_encoder.onnx")))
        Logger::info ("SampleAnalysisWorker: CLAP audio encoder loaded");
    else
        Logger::info ("SampleAnalysisWorker: CLAP audio encoder not available");
}

std::shared_ptr<ClapZeroShotTagger> makeClapZeroShotTagger()
{
    ClapModelManager manager;
    const auto folder = manager.getInstalledDirectory();
    if (folder == juce::File())
    {
        Logger::info ("SampleAnalysisWorker: CLAP model not installed -- zero-shot tagging disabled (heuristic tagging will run)");
        return nullptr;
    }
    auto tagger = std::make_shared<ClapZeroShotTagger>();
    if (! tagger->loadFromDirectory (folder))
    {
        Logger::warning ("SampleAnalysisWorker: ClapZeroShotTagger failed to load -- falling back to heuristic tagging only");
        return nullptr;
    }
    Logger::info ("SampleAnalysisWorker: ClapZeroShotTagger ready (" + juce::String (tagger->vocabSize()) + " labels)");
    return tagger;
}

namespace
{
    /** The sample's key: only for pitched material (a drum or noise has none), and
        when the key detector is sure of it (confidence above 0.3). */
    std::optional<juce::String> detectKey (const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        if (! Tonality::measure (buffer, sampleRate).isPitched())
            return std::nullopt;
        const auto key = music::KeyDetector::detect (buffer, sampleRate);
        if (key.confidence > 0.3f)
            return key.getKeyName();
        return std::nullopt;
    }

    /** The part of the buffer between its first and last sample within 60 dB of its peak,
        at least 2048 samples where the buffer has them: a one-shot rendered or exported
        with seconds of silence around it is described by its sound, not by its silence. */
    std::pair<int, int> audibleRange (const juce::AudioBuffer<float>& buffer)
    {
        const int n = buffer.getNumSamples();
        const float threshold = buffer.getMagnitude (0, n) * 1.0e-3f;
        const auto loud = [&] (int i)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                if (std::abs (buffer.getSample (c, i)) > threshold)
                    return true;
            return false;
        };
        int first = 0, last = n - 1;
        while (first < n && ! loud (first))
            ++first;
        while (last > first && ! loud (last))
            --last;
        if (first >= n)
            return { 0, n };
        int length = last - first + 1;
        constexpr int shortest = 2048;
        if (length < shortest)
        {
            length = std::min (shortest, n);
            first = std::min (first, n - length);
        }
        return { first, length };
    }
} // namespace

//==============================================================================
class SampleAnalysisWorker::AnalysisJob final : public juce::ThreadPoolJob
{
public:
    AnalysisJob (library::SampleLibraryDatabase& db, library::SampleRecord r, std::shared_ptr<SampleTagger> t,
                 std::shared_ptr<ClapZeroShotTagger> z, std::shared_ptr<JobControl> runHandle, std::function<void (JobControl&)> done)
        : juce::ThreadPoolJob ("AnalysisSample_" + juce::String (r.id)), database (db), record (std::move (r)),
          tagger (std::move (t)), zeroShot (std::move (z)), run (std::move (runHandle)), onDone (std::move (done))
    {
    }

    JobStatus runJob() override
    {
        if (shouldStop())
            return jobHasFinished;
        const juce::File file (record.path);
        if (! juce::File::isAbsolutePath (record.path) || ! file.existsAsFile())
        {
            Logger::warning ("SampleAnalysisWorker: file not found, skipping: " + record.path);
            return countAndEnd();
        }
        auto reader = library::SampleFileReading::open (file);
        if (reader == nullptr)
        {
            Logger::warning ("SampleAnalysisWorker: cannot read audio file: " + record.path);
            return countAndEnd();
        }
        if (shouldStop())
            return jobHasFinished;

        auto decoded = library::SampleFileReading::readPrefix (*reader, file.getSize(), 30.0, 2, [this] { return shouldStop(); });
        reader.reset();
        if (decoded.stopped || shouldStop())
            return jobHasFinished;
        if (decoded.outOfMemory)
        {
            Logger::warning ("SampleAnalysisWorker: not enough memory to analyse " + record.path);
            return countAndEnd();
        }
        if (! decoded.ok)
        {
            Logger::warning ("SampleAnalysisWorker: cannot read audio file: " + record.path);
            return countAndEnd();
        }
        try
        {
            return analyse (decoded.buffer, decoded.sampleRate, decoded.bitsPerSample);
        }
        catch (const std::bad_alloc&)
        {
            Logger::warning ("SampleAnalysisWorker: not enough memory to analyse " + record.path);
            return countAndEnd();
        }
    }

private:
    JobStatus analyse (juce::AudioBuffer<float>& buffer, double rate, int bits)
    {
        if (shouldStop())
            return jobHasFinished;
        // A damaged float file may hold NaN or infinities: they are analysed as silence.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* data = buffer.getWritePointer (c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (data[i]))
                    data[i] = 0.0f;
        }
        const auto beat = BeatDetector::detect (buffer, rate);
        const double tempo = beat.isValid && beat.bpm > 0.0f && std::isfinite (beat.bpm) ? (double) beat.bpm : 0.0;

        if (shouldStop())
            return jobHasFinished;
        const auto key = detectKey (buffer, rate);

        if (shouldStop())
            return jobHasFinished;
        juce::AudioBuffer<float> copy (buffer);
        const auto loudness = LoudnessAnalyser::measure (copy, rate);

        if (shouldStop())
            return jobHasFinished;
        const auto [rmsDb, crest] = computeRmsAndCrest (buffer);

        if (shouldStop())
            return jobHasFinished;
        const auto [audibleStart, audibleLength] = audibleRange (buffer);
        const juce::AudioBuffer<float> audible (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), audibleStart, audibleLength);
        const auto embedding = SpectralEmbedder::compute (audible, rate);

        if (shouldStop())
            return jobHasFinished;
        // Silence, or a sound too short to hear as anything (under 10 ms), is no kind of sound.
        const bool describable = buffer.getNumSamples() >= (int) (0.01 * rate)
                                 && buffer.getMagnitude (0, buffer.getNumSamples()) > 1.0e-4f;
        juce::String clapTags;
        if (describable && zeroShot != nullptr && zeroShot->isReady())
            clapTags = ClapZeroShotTagger::formatTags (zeroShot->tagAudio (buffer, rate, 5));
        juce::String heuristic;
        if (describable && tagger->isHeuristicEnabled())
            heuristic = tagger->tag (embedding.data(), (int) embedding.size(),
                                     (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), record.durationMs));
        // A genre is a matter of the beat: audio without a tempo gets none.
        const auto genre = tempo > 0.0 ? GenreTagger::classify (tempo, embedding.data(), (int) embedding.size()) : juce::String();
        const auto merged = mergeTags (clapTags, heuristic, genre);

        if (shouldStop())
            return jobHasFinished;
        database.updateAnalysis (record.id, tempo, key, merged.isNotEmpty() ? std::optional<juce::String> (merged) : std::nullopt);
        database.updateLoudness (record.id, loudness.integratedLufs);
        database.updateEmbedding (record.id, embedding.data(), (int) embedding.size());
        database.updateRmsAndCrest (record.id, rmsDb, crest);
        database.updateSampleFormat (record.id, (int) rate, bits);

        if (tagger->isClapLoaded() && ! shouldStop())
        {
            const auto clap = tagger->computeClapEmbedding (buffer, rate);
            if (! clap.empty())
                database.updateClapEmbedding (record.id, clap.data(), (int) clap.size());
        }
        return countAndEnd();
    }

    /** The pool's stop (a cancel or the pool going) or the run's cancel token. */
    bool shouldStop() const { return shouldExit() || run->isCancelled(); }

    JobStatus countAndEnd()
    {
        if (onDone && ! run->isCancelled())
            onDone (*run);
        return jobHasFinished;
    }

    library::SampleLibraryDatabase& database;
    library::SampleRecord record;
    std::shared_ptr<SampleTagger> tagger;
    std::shared_ptr<ClapZeroShotTagger> zeroShot;
    std::shared_ptr<JobControl> run;
    std::function<void (JobControl&)> onDone;
};

//==============================================================================
SampleAnalysisWorker::SampleAnalysisWorker() = default;

SampleAnalysisWorker::~SampleAnalysisWorker()
{
    cancelAnalysis();
    onProgress = nullptr;
}

std::pair<float, float> SampleAnalysisWorker::computeRmsAndCrest (const juce::AudioBuffer<float>& buffer)
{
    const juce::int64 n = (juce::int64) buffer.getNumChannels() * buffer.getNumSamples();
    if (n <= 0)
        return { -120.0f, 0.0f };
    float sum = 0.0f, peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = std::isfinite (data[i]) ? data[i] : 0.0f;
            sum += x * x;
            peak = std::max (peak, std::abs (x));
        }
    }
    const float rms = std::sqrt (sum / (float) n);
    if (! (rms > 1e-12f) || ! std::isfinite (rms))
        return { -120.0f, 0.0f };
    return { 20.0f * std::log10 (rms), peak / rms };
}

juce::String SampleAnalysisWorker::mergeTags (const juce::String& clapTags, const juce::String& heuristicTags, const juce::String& genre)
{
    juce::String merged;
    auto append = [&merged] (const juce::String& t)
    {
        if (t.isEmpty())
            return;
        if (merged.isNotEmpty())
            merged << ", ";
        merged << t;
    };
    append (clapTags);
    const auto lower = clapTags.toLowerCase();
    for (const auto& piece : juce::StringArray::fromTokens (heuristicTags, ",", ""))
    {
        const auto t = piece.trim();
        if (t.isEmpty() || lower.contains (t.toLowerCase()))
            continue;
        append (t);
    }
    if (genre.isNotEmpty() && ! lower.contains (genre.toLowerCase()))
        append (genre);
    return merged;
}

void SampleAnalysisWorker::cancelLocked()
{
    if (run != nullptr)
        run->cancel();
    if (pool != nullptr)
    {
        if (! pool->removeAllJobs (true, 5000))
        {
            // Jobs stop at their next check; waiting for them keeps the pool from killing its threads.
            Logger::warning ("SampleAnalysisWorker: analysis jobs still running after 5000 ms; waiting for them to stop");
            pool->removeAllJobs (true, -1);
        }
        pool.reset();
    }
    // Its jobs are gone: a run that had not completed ends cancelled.
    if (run != nullptr)
        run->finish (JobStatus::Cancelled);
    totalCount.store (0);
    completedCount.store (0);
}

void SampleAnalysisWorker::cancelAnalysis()
{
    const std::lock_guard<std::mutex> sl (runLock);
    cancelLocked();
}

bool SampleAnalysisWorker::isAnalysing() const
{
    const std::lock_guard<std::mutex> sl (runLock);
    return pool != nullptr && pool->getNumJobs() > 0;
}

JobStatus SampleAnalysisWorker::getRunStatus() const
{
    const std::lock_guard<std::mutex> sl (runLock);
    return run != nullptr ? run->getStatus() : JobStatus::Queued;
}

void SampleAnalysisWorker::reportProgress (JobControl& thisRun)
{
    const std::lock_guard<std::mutex> sl (reportLock);
    if (thisRun.isCancelled())
        return;
    const int total = totalCount.load();
    const int completed = completedCount.fetch_add (1) + 1;
    thisRun.setProgress (total > 0 ? (float) completed / (float) total : 1.0f);
    // The last sample ends the run, once.
    const bool complete = completed >= total && thisRun.finish (JobStatus::Completed);
    if (onProgress)
        onProgress ({ total, completed, complete });
    if (complete)
        Logger::info ("SampleAnalysisWorker: analysis complete -- " + juce::String (total) + " samples processed");
}

void SampleAnalysisWorker::startAnalysis()
{
    startRun (false);
}

void SampleAnalysisWorker::forceReanalyse()
{
    startRun (true);
}

void SampleAnalysisWorker::startRun (bool force)
{
    // The listener hears of an empty run after the lock is let go: it may take locks
    // of its own or ask isAnalysing().
    if (startRunLocked (force) && onProgress)
        onProgress ({ 0, 0, true });
}

bool SampleAnalysisWorker::startRunLocked (bool force)
{
    const std::lock_guard<std::mutex> sl (runLock);
    if (database == nullptr)
    {
        Logger::error (force ? "SampleAnalysisWorker: no database set for re-analysis" : "SampleAnalysisWorker: no database set");
        return false;
    }
    cancelLocked();
    run = std::make_shared<JobControl> (++runsStarted);
    run->start();
    if (force)
        database->clearAllTags();

    auto rows = force ? database->getAllSamples() : database->getUnanalysedSamples();
    if (rows.empty())
    {
        Logger::info (force ? "SampleAnalysisWorker: no samples to re-analyse" : "SampleAnalysisWorker: all samples already analysed");
        run->finish (JobStatus::Completed);
        return true;
    }

    totalCount.store ((int) rows.size());
    completedCount.store (0);
    pool = std::make_unique<juce::ThreadPool> (2);
    Logger::info ((force ? "SampleAnalysisWorker: force re-analysing " : "SampleAnalysisWorker: starting analysis of ")
                  + juce::String ((int) rows.size()) + " samples");

    auto tagger = std::make_shared<SampleTagger>();
    std::shared_ptr<ClapZeroShotTagger> zeroShot;
    if (clapPreparation.loadIntoTagger)
        clapPreparation.loadIntoTagger (*tagger);
    else
        loadClapIntoTagger (*tagger);
    zeroShot = clapPreparation.makeZeroShotTagger ? clapPreparation.makeZeroShotTagger() : makeClapZeroShotTagger();

    for (auto& row : rows)
        pool->addJob (new AnalysisJob (*database, std::move (row), tagger, zeroShot, run, [this] (JobControl& thisRun) { reportProgress (thisRun); }),
                      true);
    return false;
}
} // namespace kavrodaw::library
