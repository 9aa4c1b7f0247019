#include "remix/RevarevEngine.h"

#include "engine/files/BeatDetector.h"
#include "key_detection/KeyDetector.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::remix
{
RevarevEngine::RevarevEngine (AudioFileManager& manager) : fileManager (manager) {}

RevarevEngine::~RevarevEngine()
{
    alive->store (false);
    stopAnalysis();
}

void RevarevEngine::post (std::function<void()> call) const
{
    juce::MessageManager::callAsync ([token = alive, call = std::move (call)]
    {
        if (token->load())
            call();
    });
}

void RevarevEngine::setState (RevarevState newState)
{
    state.exchange (newState);
    if (onStateChanged)
        post (onStateChanged);
}

void RevarevEngine::stopAnalysis()
{
    if (stopAnalysisFlag != nullptr)
        stopAnalysisFlag->store (true);
    if (analysisThread.joinable())
        analysisThread.join();
    stopAnalysisFlag.reset();
}

void RevarevEngine::reset()
{
    stopAnalysis();
    sourceFile = juce::File();
    {
        // The thread has ended; the lock only keeps the rule that result is written under it.
        const std::scoped_lock guard (lock);
        result = AnalysisResult();
        stemMidi.clear();
        chordProgression.clear();
        bassMidi = model::MidiClipData();
    }
    setState (RevarevState::Idle);
}

void RevarevEngine::setSource (const juce::File& file)
{
    reset();
    sourceFile = file;

    if (! file.existsAsFile())
    {
        if (onError)
            onError ("File not found: " + file.getFullPathName());
        return;
    }

    const auto path = file.getFullPathName();
    if (! fileManager.isLoaded (path))
        (void) fileManager.loadFile (file);

    setState (RevarevState::Analyzing);
    runAnalysis (fileManager.getSharedFile (path));
}

void RevarevEngine::runAnalysis (std::shared_ptr<const AudioFileManager::CachedFile> file)
{
    // The thread works on its own copies of the callbacks: the message thread may set them anew.
    struct Callbacks
    {
        std::function<void()> stateChanged;
        std::function<void (const AnalysisResult&)> analysisComplete;
        std::function<void (const juce::String&)> error;
    };
    Callbacks callbacks { onStateChanged, onAnalysisComplete, onError };

    stopAnalysisFlag = std::make_shared<std::atomic<bool>> (false);
    analysisThread = std::thread ([this, file = std::move (file), stop = stopAnalysisFlag, callbacks = std::move (callbacks)]
    {
        juce::Thread::setCurrentThreadName ("RevarevAnalysis");
        const auto enter = [&] (RevarevState newState)
        {
            state.exchange (newState);
            if (callbacks.stateChanged)
                post (callbacks.stateChanged);
        };

        if (file == nullptr || ! (file->sampleRate > 0.0))
        {
            if (callbacks.error)
                post ([callback = callbacks.error] { callback ("Failed to load audio file"); });
            enter (RevarevState::Idle);
            return;
        }

        AnalysisResult next;
        next.beatInfo = file->beatInfo;
        next.key = file->key;
        next.durationSeconds = file->durationSeconds;

        if (! next.beatInfo.isValid)
            if (const auto detected = BeatDetector::detect (file->buffer, file->sampleRate); detected.isValid)
                next.beatInfo = detected;
        if (stop->load())
            return;

        if (! (next.key.confidence > 0.0f) && file->buffer.getNumSamples() > 0)
            next.key = music::KeyDetector::detect (file->buffer, file->sampleRate, stop.get());
        if (stop->load())
            return;

        {
            const std::scoped_lock guard (lock);
            result = next;
        }
        if (callbacks.analysisComplete)
            post ([callback = callbacks.analysisComplete, next] { callback (next); });
        enter (RevarevState::Ready);
    });
}

AnalysisResult RevarevEngine::getAnalysisResult() const
{
    const std::scoped_lock guard (lock);
    return result;
}

void RevarevEngine::overrideKey (int root, music::NoteScale scale)
{
    const std::scoped_lock guard (lock);
    result.key.root = music::pitchClass (root);
    result.key.scale = scale;
    result.key.confidence = 1.0f;
}

void RevarevEngine::applyStemSeparationResult (const stems::SeparationResult& separation)
{
    if (separation.status == stems::JobStatus::Completed)
    {
        {
            const std::scoped_lock guard (lock);
            result.stems = separation.stems;
        }
        if (onStemsReady)
            post (onStemsReady);
        setState (RevarevState::StemsReady);
        return;
    }

    if (onError && separation.errorMessage.isNotEmpty())
        post ([callback = onError, text = "Stem separation failed: " + separation.errorMessage] { callback (text); });
    setState (RevarevState::Ready);
}

void RevarevEngine::setStemMidi (stems::StemType type, model::MidiClipData midi)
{
    {
        const std::scoped_lock guard (lock);
        stemMidi[type] = std::move (midi);
    }
    if (onStemMidiReady)
        post ([callback = onStemMidiReady, type] { callback (type); });
}

const model::MidiClipData* RevarevEngine::getStemMidi (stems::StemType type) const
{
    const std::scoped_lock guard (lock);
    const auto it = stemMidi.find (type);
    return it != stemMidi.end() ? &it->second : nullptr;
}

void RevarevEngine::setChordProgression (std::vector<RevarevChord> progression)
{
    {
        const std::scoped_lock guard (lock);
        chordProgression = std::move (progression);
    }
    if (onChordProgressionChanged)
        post (onChordProgressionChanged);
}

void RevarevEngine::setBassMidi (model::MidiClipData midi)
{
    const std::scoped_lock guard (lock);
    bassMidi = std::move (midi);
}
} // namespace kavrodaw::remix
