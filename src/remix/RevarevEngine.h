#pragma once

#include "engine/files/AudioFileManager.h"
#include "engine/files/BeatInfo.h"
#include "model/MidiClipData.h"
#include "model/music/KeyResult.h"
#include "remix/ChordEngine.h"
#include "stems/records/StemRecords.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrodaw::remix
{
/** Where the remix assistant's run stands. The engine itself enters Idle, Analyzing,
    StemsReady and Ready; Capturing and Separating belong to the panel. */
enum class RevarevState : int
{
    Idle = 0,
    Capturing = 1,
    Analyzing = 2,
    Separating = 3,
    StemsReady = 4,
    Ready = 5
};

/** What the analysis of a source found, with the stems of the last separation. */
struct AnalysisResult
{
    BeatInfo beatInfo;
    music::KeyResult key;
    std::vector<stems::StemFile> stems;
    double durationSeconds = 0.0;
};

/** The remix assistant's back end: holds the source, analyses it for tempo and key on a
    "RevarevAnalysis" thread, and keeps what the other steps produce (stems, MIDI from
    lanes, the chord progression, the bass line).

    All public operations run on the message thread; so do the callbacks, which are posted
    and skipped once the engine is gone. A new source, reset and the destructor raise the
    analysis's stop flag and wait for the thread to end; the detectors look at the flag
    between transforms, so that takes well under a second.
*/
class RevarevEngine
{
public:
    explicit RevarevEngine (AudioFileManager& fileManager);
    ~RevarevEngine();

    std::function<void()> onStateChanged;
    std::function<void (const AnalysisResult&)> onAnalysisComplete;
    std::function<void()> onStemsReady;
    std::function<void()> onChordProgressionChanged;
    std::function<void (stems::StemType)> onStemMidiReady;
    std::function<void (const juce::String&)> onError;

    /** Resets, then loads the file through the file manager (unless it holds it already)
        and starts its analysis. A missing file is reported at once through onError. */
    void setSource (const juce::File& file);

    /** Stops the analysis and forgets the source and everything found for it. */
    void reset();

    RevarevState getState() const noexcept { return state.load(); }
    juce::File getSourceFile() const { return sourceFile; }
    AnalysisResult getAnalysisResult() const;

    /** The key the user chose instead of the detected one (confidence 1); nothing is reported. */
    void overrideKey (int root, music::NoteScale scale);

    void setBasedOn (stems::StemType type) noexcept { basedOn = type; }
    stems::StemType getBasedOn() const noexcept { return basedOn; }

    /** Keeps a completed separation's stems (StemsReady), or reports a failed one (Ready). */
    void applyStemSeparationResult (const stems::SeparationResult& separation);

    void setStemMidi (stems::StemType type, model::MidiClipData midi);
    /** The stored MIDI of a stem type, or null; valid until the next reset or setSource. */
    const model::MidiClipData* getStemMidi (stems::StemType type) const;

    void setChordProgression (std::vector<RevarevChord> progression);
    const std::vector<RevarevChord>& getChordProgression() const noexcept { return chordProgression; }

    void setBassMidi (model::MidiClipData midi);
    const model::MidiClipData& getBassMidi() const noexcept { return bassMidi; }

private:
    void setState (RevarevState newState);
    void runAnalysis (std::shared_ptr<const AudioFileManager::CachedFile> file);
    void stopAnalysis();

    /** Posts a call to the message thread that is skipped once the engine is gone. */
    void post (std::function<void()> call) const;

    AudioFileManager& fileManager;
    juce::File sourceFile;
    std::atomic<RevarevState> state { RevarevState::Idle };
    AnalysisResult result;
    stems::StemType basedOn = stems::StemType::Vocals;
    std::map<stems::StemType, model::MidiClipData> stemMidi;
    std::vector<RevarevChord> chordProgression;
    model::MidiClipData bassMidi;

    std::thread analysisThread;
    std::shared_ptr<std::atomic<bool>> stopAnalysisFlag;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    mutable std::mutex lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RevarevEngine)
};
} // namespace kavrodaw::remix
