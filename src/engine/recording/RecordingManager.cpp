#include "engine/recording/RecordingManager.h"

#include "app/Logger.h"
#include "app/WavSizes.h"
#include "engine/realtime/RealtimeLog.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/ClipActions.h"
#include "model/Project.h"
#include "model/TempoMap.h"
#include "model/Track.h"

#include <cmath>
#include <optional>

namespace kavrodaw
{
namespace recording_detail
{
    constexpr int takeBitDepth = 24;

    /** A file stream that remembers any failed write or flush in a flag that outlives it. */
    class FlaggedFileStream final : public juce::OutputStream
    {
    public:
        FlaggedFileStream (const juce::File& file, std::shared_ptr<std::atomic<bool>> flag)
            : inner (file, 16384), failed (std::move (flag))
        {
            if (inner.failedToOpen())
                failed->store (true);
        }

        ~FlaggedFileStream() override { flush(); }

        bool openedOk() const { return inner.openedOk(); }

        void flush() override
        {
            inner.flush();
            if (inner.getStatus().failed())
                failed->store (true);
        }

        bool setPosition (juce::int64 pos) override { return record (inner.setPosition (pos)); }
        juce::int64 getPosition() override { return inner.getPosition(); }
        bool write (const void* data, size_t numBytes) override { return record (inner.write (data, numBytes)); }

    private:
        bool record (bool ok)
        {
            if (! ok)
                failed->store (true);
            return ok;
        }

        juce::FileOutputStream inner;
        std::shared_ptr<std::atomic<bool>> failed;
    };

    /** The sample frames a WAV file holds, or -1 when it cannot be read. */
    /** Where the audio of a WAV file begins (past its "data" chunk's header); -1 when not found. */
    juce::int64 dataChunkStart (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk() || in.getTotalLength() < 12)
            return -1;
        (void) in.readInt(); // "RIFF" or "RF64"
        (void) in.readInt();
        if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
            return -1;
        for (int chunks = 0; chunks < 64 && in.getPosition() + 8 <= in.getTotalLength(); ++chunks)
        {
            const int id = in.readInt();
            const auto size = (juce::int64) (juce::uint32) in.readInt();
            if (id == (int) juce::ByteOrder::littleEndianInt ("data"))
                return in.getPosition();
            if (! in.setPosition (in.getPosition() + size + (size & 1)))
                return -1;
        }
        return -1;
    }

    /** Makes a take whose writing failed (a disk that filled) end after the last whole frame it
        holds, with a header that counts exactly those frames (wavFitToItsData): its header
        counted the audio that never reached the disk. */
    juce::Result fitToItsAudio (const juce::File& file, int bytesPerFrame)
    {
        const auto refuse = [&file] (const juce::String& why)
        { return juce::Result::fail ("cannot fit " + file.getFullPathName() + " to the audio it holds: " + why); };
        std::optional<WavFit> fit;
        {
            juce::FileInputStream input (file);
            if (! input.openedOk())
                return refuse (input.getStatus().getErrorMessage());
            fit = wavFitToItsData (input, bytesPerFrame);
        }
        if (! fit)
            return refuse ("it holds no WAV header");

        juce::FileOutputStream out (file); // keeps the file and writes at its end until moved
        if (out.failedToOpen())
            return refuse (out.getStatus().getErrorMessage());
        if (! out.setPosition (fit->end))
            return refuse ("cannot go to its end");
        if (const auto cut = out.truncate(); cut.failed())
            return refuse (cut.getErrorMessage());
        bool written = true;
        for (const auto& size : fit->sizes)
            written = written && out.setPosition (size.at)
                   && (size.wide ? out.writeInt64 ((juce::int64) size.value) : out.writeInt ((int) (juce::uint32) size.value));
        out.flush();
        if (! written || out.getStatus().failed())
            return refuse (out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("its header cannot be written"));
        return juce::Result::ok();
    }

    /** The frames the file holds: what its header says, or fewer where a write that failed
        (a disk that filled) left less audio than the header counts. */
    juce::int64 framesInFile (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return -1;
        const auto start = dataChunkStart (file);
        const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) reader->bitsPerSample / 8;
        if (start < 0 || bytesPerFrame <= 0)
            return reader->lengthInSamples;
        return juce::jmin (reader->lengthInSamples, juce::jmax ((juce::int64) 0, (file.getSize() - start) / bytesPerFrame));
    }
} // namespace recording_detail

RecordingManager::RecordingManager()
{
    for (auto& c : channelMap)
        c.store (-1);
}

RecordingManager::~RecordingManager()
{
    cancelRecording();
    writerThread.stopThread (2000);
}

void RecordingManager::setChannelMap (const std::array<int, maxInputChannels>& map) noexcept
{
    for (size_t i = 0; i < map.size(); ++i)
        channelMap[i].store (map[i]);
}

juce::String RecordingManager::sanitiseName (const juce::String& trackName)
{
    juce::String out;
    for (auto p = trackName.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            continue;
        if (c == ' ' || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            out << '_';
        else
            out << juce::String::charToString (c);
    }

    out = out.substring (0, maxNameLength);
    if (out.isEmpty() || out == "." || out == "..")
        out = "Track";
    return out;
}

juce::File RecordingManager::makeTakeFile (const juce::File& folder, const juce::String& trackName, juce::int64 stamp,
                                           const juce::Array<juce::File>& taken)
{
    const auto base = sanitiseName (trackName) + "_" + juce::String (stamp);
    auto file = folder.getChildFile (base + ".wav");
    for (int n = 2; file.exists() || taken.contains (file); ++n)
        file = folder.getChildFile (base + "_" + juce::String (n) + ".wav");
    return file;
}

juce::Result RecordingManager::prepareToRecord (model::Project& project, double rate, int block, const juce::File& folder,
                                                int latencySamples)
{
    JUCE_ASSERT_MESSAGE_THREAD
    cancelRecording();

    sampleRate = rate > 0.0 ? rate : 44100.0;
    blockSize = block > 0 ? block : 512;
    baseFolder = folder;
    latency = latencySamples;
    midiQueueIndex.reset();

    const auto takeFolder = folder.getChildFile ("recordings");
    const auto stamp = juce::Time::currentTimeMillis();
    juce::Array<juce::File> taken;

    const auto refuse = [this] (const juce::String& reason)
    {
        for (auto& take : audioTakes)
        {
            take->writer.reset();
            (void) take->file.deleteFile();
        }
        audioTakes.clear();
        midiTakes.clear();
        return juce::Result::fail (reason);
    };

    const auto& tracks = project.getTracks();
    for (size_t index = 0; index < tracks.size(); ++index)
    {
        const auto* track = tracks[index].get();
        if (track == nullptr || ! track->isArmed())
            continue;

        if (track->isAudioTrack())
        {
            if (! takeFolder.isDirectory())
                if (const auto made = takeFolder.createDirectory(); made.failed())
                    return refuse ("Cannot create the recordings folder " + takeFolder.getFullPathName() + ": " + made.getErrorMessage());

            auto take = std::make_unique<AudioRecordState>();
            take->trackIndex = (int) index;
            take->trackId = track->getId();
            take->leftInput = track->getAudioInputChannelLeft();
            take->rightInput = track->getAudioInputChannelRight();
            take->mono = track->getAudioInputMode() == model::Track::AudioInputMode::mono;
            take->recordOffset = track->getRecordOffsetSamples();
            take->file = makeTakeFile (takeFolder, track->getName(), stamp, taken);
            take->streamFailed = std::make_shared<std::atomic<bool>> (false);
            taken.add (take->file);

            auto stream = std::make_unique<recording_detail::FlaggedFileStream> (take->file, take->streamFailed);
            if (! stream->openedOk())
            {
                stream.reset();
                (void) take->file.deleteFile();
                return refuse ("Cannot create the take file " + take->file.getFullPathName() + " for track \"" + track->getName() + "\"");
            }

            std::unique_ptr<juce::AudioFormatWriter> writer (
                wavFormat.createWriterFor (stream.get(), sampleRate, take->mono ? 1u : 2u, recording_detail::takeBitDepth, {}, 0));
            if (writer == nullptr)
            {
                stream.reset();
                (void) take->file.deleteFile();
                return refuse ("No WAV writer for track \"" + track->getName() + "\"");
            }
            stream.release(); // the writer owns it now

            // At least two seconds of room, so a slow disk does not cost audio at once.
            const int bufferSamples = juce::jmax (32768, (int) std::ceil (sampleRate * 2.0));
            // The writer thread starts with the first take: idle, it would wake twice a second for nothing.
            if (! writerThread.isThreadRunning())
                writerThread.startThread (juce::Thread::Priority::high);
            take->writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), writerThread, bufferSamples);
            // The writer thread rewrites the header every second of audio: a take cut short by a
            // hard end (a kill, a power cut) is a file that readers take, holding all but the last second.
            take->writer->setFlushInterval (juce::jmax (1, (int) std::lround (sampleRate)));
            audioTakes.push_back (std::move (take));
        }
        else if (track->isInstrumentTrack() || track->isMidiTrack())
        {
            auto take = std::make_unique<MidiRecordState>();
            take->trackIndex = (int) index;
            take->trackId = track->getId();
            midiTakes.push_back (std::move (take));
        }
    }

    recording.store (! audioTakes.empty() || ! midiTakes.empty());
    return juce::Result::ok();
}

void RecordingManager::stopAndWait() noexcept
{
    recording.store (false);
    waitForBlockEnd();
}

void RecordingManager::waitForBlockEnd() const noexcept
{
    // The audio thread raises insideBlock before it reads the flags (recording, a take's
    // ended): once it is low here, no block can still be using what they closed.
    while (insideBlock.load())
        juce::Thread::yield();
}

double RecordingManager::BlockTiming::beatAt (int p, int numSamples) const noexcept
{
    if (numSamples <= 0)
        return startBeat;

    if (wrapSample <= 0 || wrapSample >= numSamples)
        return startBeat + (double) p / numSamples * (endBeat - startBeat);

    if (p < wrapSample)
        return startBeat + (double) p / wrapSample * (loopEnd - startBeat);

    // After the first wrap every whole pass runs from the loop start to the loop end; the
    // last, shorter one from the loop start to the block's end.
    const int pass = passSamples > 0 ? passSamples : numSamples + 1;
    const int from = wrapSample + (p - wrapSample) / pass * pass;
    const int length = juce::jmin (pass, numSamples - from);
    const double spanEnd = length == pass ? loopEnd : endBeat;
    return loopStart + (double) (p - from) / length * (spanEnd - loopStart);
}

void RecordingManager::addPass (AudioRecordState& take, juce::int64 sample, double beat, bool continuous,
                                const BlockTiming& timing) noexcept
{
    const int index = take.passCount.load();
    take.passStarts[(size_t) (index % maxLoopPasses)] = { sample, beat, continuous };
    take.loopStartBeat.store (timing.loopStart);
    take.loopEndBeat.store (timing.loopEnd);
    take.passCount.store (index + 1);
}

void RecordingManager::notePasses (AudioRecordState& take, const BlockTiming& timing, int numSamples) noexcept
{
    const auto before = take.samplesWritten.load();

    if (take.passPending)
    {
        addPass (take, before, timing.startBeat, take.pendingContinuous, timing);
        take.passPending = false;
    }

    if (timing.wrapSample > 0 && timing.wrapSample < numSamples)
    {
        const int pass = timing.passSamples > 0 ? timing.passSamples : numSamples + 1;
        for (int at = timing.wrapSample; at < numSamples; at += pass)
            addPass (take, before + at, timing.loopStart, true, timing);
    }

    // The pass that begins with the next block starts where this block's audio ends.
    if (timing.wrapsAtEnd)
    {
        take.passPending = true;
        take.pendingContinuous = true;
    }
}

void RecordingManager::writeAudio (AudioRecordState& take, const float* left, const float* right, int numSamples) noexcept
{
    // Audio refused earlier is owed as silence first, so later audio keeps its time.
    for (auto owed = take.owedSilence.load(); owed > 0;)
    {
        const int n = (int) juce::jmin ((juce::int64) silenceLength, owed);
        const float* zeros[] = { silence.data(), silence.data() };
        if (! take.writer->write (zeros, n))
            break;
        owed -= n;
        take.owedSilence.store (owed);
    }

    const float* channels[] = { left, right };
    if (take.owedSilence.load() > 0 || ! take.writer->write (channels, numSamples))
    {
        take.owedSilence.fetch_add (numSamples);
        take.refusedBlocks.fetch_add (1);
    }
}

bool RecordingManager::processBlock (const float* const* inputs, int numInputs, int numSamples, const BlockTiming& timing,
                                     bool punchEnabled, bool startInsidePunch, const std::vector<juce::MidiBuffer>& midiByTrack,
                                     const std::vector<juce::Uuid>& trackIds) noexcept
{
    insideBlock.store (true);
    const juce::ScopeGuard leave { [this] { insideBlock.store (false); } };

    if (! recording.load() || numSamples <= 0)
        return false;

    const bool allowed = ! punchEnabled || startInsidePunch;
    if (! audioTakes.empty() && ! allowed)
    {
        // A pass of the loop that begins while nothing is recorded begins, in the file,
        // with the next recorded block, after a gap.
        const bool wraps = (timing.wrapSample > 0 && timing.wrapSample < numSamples) || timing.wrapsAtEnd;
        for (auto& take : audioTakes)
            if (take->ended.load())
                continue;
            else if (take->started.load())
            {
                take->passPending = take->passPending || wraps;
                take->pendingContinuous = false;
                take->punchedOut = true;
            }
            else
            {
                take->waitedForPunch = true;
            }
        return false;
    }

    const bool wrapped = timing.wrapSample > 0 && timing.wrapSample < numSamples;
    // The take's end never moves back: a wrapped block ends it at the loop end.
    const double blockEnd = wrapped ? timing.loopEnd : timing.endBeat;
    const auto raiseEnd = [] (std::atomic<double>& end, double beat) noexcept
    {
        if (beat > end.load())
            end.store (beat);
    };

    bool any = false;
    const float* silent = numSamples <= silenceLength ? silence.data() : nullptr;

    for (auto& takePtr : audioTakes)
    {
        auto& take = *takePtr;
        if (take.ended.load() || take.writer == nullptr)
            continue;

        const auto inputFor = [&] (int channel) -> const float*
        {
            if (channel < 0 || channel >= maxInputChannels || inputs == nullptr)
                return nullptr;
            const int index = channelMap[(size_t) channel].load();
            return index >= 0 && index < numInputs ? inputs[index] : nullptr;
        };

        const float* left = inputFor (take.leftInput);
        const float* right = take.mono ? nullptr : inputFor (take.rightInput);
        const bool hadLeft = left != nullptr, hadRight = right != nullptr;
        if (left == nullptr)
            left = silent;
        if (! take.mono && right == nullptr)
            right = silent;

        // A block longer than the silent buffer with an input missing: the time it
        // covers is owed as silence, written once the writer takes it.
        if (left == nullptr || (! take.mono && right == nullptr))
        {
            if (! take.started.load())
            {
                take.startBeat.store (timing.startBeat);
                take.endBeat.store (timing.startBeat);
                take.started.store (true);
            }
            raiseEnd (take.endBeat, blockEnd);
            notePasses (take, timing, numSamples);
            take.punchedOut = false;
            take.owedSilence.fetch_add (numSamples);
            take.samplesWritten.fetch_add (numSamples);
            continue;
        }

        if (! take.started.load())
        {
            take.startBeat.store (timing.startBeat);
            take.endBeat.store (timing.startBeat);
            take.started.store (true);
        }
        raiseEnd (take.endBeat, blockEnd);
        notePasses (take, timing, numSamples);
        take.punchedOut = false;

        writeAudio (take, left, take.mono ? left : right, numSamples);
        take.samplesWritten.fetch_add (numSamples);
        any = true;

        float peak = hadLeft ? juce::FloatVectorOperations::findMaximum (left, numSamples) : 0.0f;
        if (hadLeft)
            peak = juce::jmax (peak, -juce::FloatVectorOperations::findMinimum (left, numSamples));
        if (hadRight)
            peak = juce::jmax (peak, juce::FloatVectorOperations::findMaximum (right, numSamples),
                               -juce::FloatVectorOperations::findMinimum (right, numSamples));

        if (take.peakFifo.getFreeSpace() > 0)
        {
            const auto scope = take.peakFifo.write (1);
            take.peakRing[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = peak;
        }
    }

    if (! allowed)
        return any;

    const bool byId = ! trackIds.empty();
    for (size_t t = 0; t < midiTakes.size(); ++t)
    {
        auto& take = *midiTakes[t];
        if (take.ended.load())
            continue;

        int index = byId ? -1 : take.trackIndex;
        if (byId)
            for (size_t i = 0; i < trackIds.size() && i < midiByTrack.size() && index < 0; ++i)
                if (trackIds[i] == take.trackId)
                    index = (int) i;
        if (index < 0 || index >= (int) midiByTrack.size())
            continue;

        // A started take grows with every recorded block, so a note still held at
        // the stop lasts until the stop.
        const auto& buffer = midiByTrack[(size_t) index];
        if (buffer.isEmpty())
        {
            if (take.started.load())
                raiseEnd (take.endBeat, blockEnd);
            continue;
        }

        if (! take.started.load())
        {
            const int first = buffer.getFirstEventTime();
            const double start = wrapped && first >= timing.wrapSample ? timing.loopStart : timing.startBeat;
            take.startBeat.store (start);
            take.endBeat.store (start);
            take.started.store (true);
        }
        raiseEnd (take.endBeat, blockEnd);

        for (const auto metadata : buffer)
        {
            const int p = juce::jlimit (0, numSamples - 1, metadata.samplePosition);
            const double beat = timing.beatAt (p, numSamples);

            if (metadata.numBytes < 1 || metadata.numBytes > 3 || midiQueueIndex.getFreeSpace() < 1)
            {
                midiLost.fetch_add (1);
                continue;
            }

            const auto scope = midiQueueIndex.write (1);
            auto& entry = midiQueue[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
            entry.take = (int) t;
            entry.beat = beat;
            entry.size = (juce::uint8) metadata.numBytes;
            for (int b = 0; b < metadata.numBytes; ++b)
                entry.bytes[b] = metadata.data[b];
        }
        any = true;
    }

    return any;
}

bool RecordingManager::shouldMonitorInput (const model::Track& track, bool playing, bool isRecording, bool punchAllows) noexcept
{
    switch (track.getMonitorMode())
    {
        case model::Track::MonitorMode::on:
            return true;
        case model::Track::MonitorMode::automatic:
            if (isRecording && punchAllows)
                return true;
            return ! playing && (punchAllows || ! isRecording);
        case model::Track::MonitorMode::off:
        default:
            return false;
    }
}

void RecordingManager::drainMidi()
{
    const int ready = midiQueueIndex.getNumReady();
    if (ready <= 0)
        return;

    const auto scope = midiQueueIndex.read (ready);
    const auto take = [this] (int start, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto& e = midiQueue[(size_t) (start + i)];
            if (e.take >= 0 && e.take < (int) midiTakes.size())
                midiTakes[(size_t) e.take]->sequence.addEvent (juce::MidiMessage (e.bytes, (int) e.size, e.beat));
        }
    };
    take (scope.startIndex1, scope.blockSize1);
    take (scope.startIndex2, scope.blockSize2);
}

void RecordingManager::reportProblems()
{
    for (auto& take : audioTakes)
        if (const int refused = take->refusedBlocks.exchange (0); refused > 0)
            Logger::warning ("Recording: the writer of " + take->file.getFileName() + " had no room for " + juce::String (refused)
                             + " block(s); written as silence");

    if (const int lost = midiLost.load(); lost != midiLostReported)
    {
        Logger::warning ("Recording: " + juce::String (lost - midiLostReported) + " MIDI event(s) could not be queued and were lost");
        midiLostReported = lost;
    }
}

juce::StringArray RecordingManager::takeWriteFailures()
{
    juce::StringArray lines;
    for (auto& take : audioTakes)
    {
        if (take->failureTold || take->ended.load() || take->streamFailed == nullptr || ! take->streamFailed->load())
            continue;
        take->failureTold = true;
        lines.add ("Recording: " + take->file.getFullPathName() + " can no longer be written (disk full?): the take keeps what "
                   "was written until now, and records nothing more. Stop the recording and make room on the disk.");
    }
    return lines;
}

void RecordingManager::cancelRecording()
{
    stopAndWait();

    for (auto& take : audioTakes)
    {
        take->writer.reset(); // writes out what it still buffers and completes the file
        // A take ended into its track is a clip's file now.
        if (! take->ended.load() && take->file.existsAsFile())
            (void) take->file.deleteFile();
    }

    audioTakes.clear();
    midiTakes.clear();
    midiQueueIndex.reset();
}

bool RecordingManager::hasRecordedContent() const
{
    for (const auto& t : audioTakes)
        if (t->started.load() && ! t->ended.load())
            return true;
    for (const auto& t : midiTakes)
        if (t->started.load() && ! t->ended.load())
            return true;
    return false;
}

bool RecordingManager::isRecordingInto (const juce::Uuid& trackId) const noexcept
{
    if (! recording.load())
        return false;
    for (const auto& t : audioTakes)
        if (t->trackId == trackId && ! t->ended.load())
            return true;
    for (const auto& t : midiTakes)
        if (t->trackId == trackId && ! t->ended.load())
            return true;
    return false;
}

int RecordingManager::endTakesInto (model::Project& project, model::Track& track)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isRecordingInto (track.getId()))
        return 0;

    // The audio thread sees the flags at its next take; once it is out of the block it
    // was in, these takes are the message thread's alone.
    for (auto& t : audioTakes)
        if (t->trackId == track.getId())
            t->ended.store (true);
    for (auto& t : midiTakes)
        if (t->trackId == track.getId())
            t->ended.store (true);
    waitForBlockEnd();
    drainMidi();
    reportProblems();
    commitProblems.clear();

    const AddClip addClip = [] (model::Track& owner, std::unique_ptr<model::Clip> clip)
    {
        owner.addClip (std::move (clip));
        return true;
    };
    const EditClip editClip = [] (model::Clip& clip, const model::Clip& after)
    {
        clip = after;
        return true;
    };

    int created = 0;
    for (auto& t : audioTakes)
        if (t->trackId == track.getId() && t->writer != nullptr)
        {
            created += commitAudioTake (project, *t, &track, addClip, editClip);
            // A take that had not begun (a count-in, a punch not reached) leaves nothing.
            if (! t->started.load())
                (void) t->file.deleteFile();
        }
    for (auto& t : midiTakes)
        if (t->trackId == track.getId())
        {
            created += commitMidiTake (project, *t, &track, addClip);
            t->sequence.clear();
        }

    // With no take left to record, the recording is over.
    bool anyLeft = false;
    for (const auto& t : audioTakes)
        anyLeft = anyLeft || ! t->ended.load();
    for (const auto& t : midiTakes)
        anyLeft = anyLeft || ! t->ended.load();
    if (! anyLeft)
    {
        stopAndWait();
        audioTakes.clear();
        midiTakes.clear();
        midiQueueIndex.reset();
    }
    return created;
}

void RecordingManager::noteProblem (const juce::String& text)
{
    Logger::error (text);
    commitProblems.add (text);
}

bool RecordingManager::getLiveAudioPreview (const juce::Uuid& trackId, double& startBeat, double& endBeat, std::vector<float>& peaks)
{
    peaks.clear();
    for (auto& take : audioTakes)
    {
        // A take ended into its track is a clip of it now, not a take growing.
        if (take->trackId != trackId || ! take->started.load() || take->ended.load())
            continue;

        startBeat = take->startBeat.load();
        endBeat = take->endBeat.load();
        const int ready = take->peakFifo.getNumReady();
        const auto scope = take->peakFifo.read (ready);
        for (int i = 0; i < scope.blockSize1; ++i)
            peaks.push_back (take->peakRing[(size_t) (scope.startIndex1 + i)]);
        for (int i = 0; i < scope.blockSize2; ++i)
            peaks.push_back (take->peakRing[(size_t) (scope.startIndex2 + i)]);
        return true;
    }
    return false;
}

bool RecordingManager::getLiveMidiPreview (const juce::Uuid& trackId, double& startBeat, double& endBeat, std::vector<LiveNotePreview>& notes)
{
    notes.clear();
    drainMidi();

    for (auto& take : midiTakes)
    {
        if (take->trackId != trackId || ! take->started.load() || take->ended.load())
            continue;

        startBeat = take->startBeat.load();
        endBeat = take->endBeat.load();
        const auto& seq = take->sequence;
        for (int i = 0; i < seq.getNumEvents(); ++i)
        {
            const auto& m = seq.getEventPointer (i)->message;
            if (! m.isNoteOn())
                continue;

            LiveNotePreview n { m.getNoteNumber(), m.getFloatVelocity(), m.getTimeStamp() - startBeat, 0.0 };
            for (int j = i + 1; j < seq.getNumEvents(); ++j)
            {
                const auto& o = seq.getEventPointer (j)->message;
                if ((o.isNoteOff() || o.isNoteOn()) && o.getNoteNumber() == m.getNoteNumber() && (o.isNoteOff() || o.getVelocity() == 0))
                {
                    n.length = juce::jmax (0.0, o.getTimeStamp() - m.getTimeStamp());
                    break;
                }
            }
            notes.push_back (n);
        }
        return true;
    }
    return false;
}

int RecordingManager::nextRecordingNumber (const model::Track& track)
{
    // "Recording N, Take K" and "Recording N, Lead-in" are the N-th loop recording's; the
    // names without a number ("Recording Take K", "Recording Lead-in") are a first one's.
    int highest = 0;
    for (const auto& clip : track.getClips())
    {
        if (clip == nullptr)
            continue;
        const auto& name = clip->getName();
        if (name.startsWith ("Recording Take ") || name == "Recording Lead-in")
            highest = juce::jmax (highest, 1);
        else if (name.startsWith ("Recording ") && name.containsChar (','))
        {
            const auto number = name.fromFirstOccurrenceOf ("Recording ", false, false).upToFirstOccurrenceOf (",", false, false);
            const auto rest = name.fromFirstOccurrenceOf (",", false, false).trim();
            if (number.isNotEmpty() && number.length() <= 6 && number.containsOnly ("0123456789")
                && (rest.startsWith ("Take ") || rest == "Lead-in"))
                highest = juce::jmax (highest, number.getIntValue());
        }
    }
    return highest + 1;
}

std::vector<juce::Uuid> RecordingManager::heardAudioClips (const model::Track& track)
{
    std::vector<juce::Uuid> heard;
    for (const auto& clip : track.getClips())
        if (clip != nullptr && clip->isAudio() && ! clip->isMuted())
            heard.push_back (clip->getId());
    return heard;
}

void RecordingManager::layerEarlierTakes (model::Track& track, const TakeLayering::Plan& plan, const juce::String& recordingName,
                                          const AddClip& addClip, const EditClip& editClip)
{
    for (const auto& layered : plan.earlier)
    {
        auto* earlier = track.getClip (layered.takeId);
        if (earlier == nullptr || layered.parts.empty())
            continue;
        const auto name = earlier->getName();
        if (! editClip (*earlier, layered.parts.front()))
        {
            noteProblem ("Recording: \"" + name + "\" under " + recordingName + " could not be muted and still sounds");
            continue;
        }
        for (size_t i = 1; i < layered.parts.size(); ++i)
            if (! addClip (track, std::make_unique<model::Clip> (layered.parts[i])))
                noteProblem ("Recording: a part of \"" + name + "\" beside " + recordingName + " could not be placed on its track");
    }
}

int RecordingManager::commitLoopPasses (model::Project& project, AudioRecordState& take, model::Track& track,
                                        const AddClip& addClip, const EditClip& editClip)
{
    // The heard takes the track holds from before: the lead-in and the pass heard now
    // replace those they cover.
    const auto heardBefore = heardAudioClips (track);
    const int recordingNumber = nextRecordingNumber (track);

    const auto& tempo = project.getTempoMap();
    const int wraps = take.passCount.load();
    const juce::int64 written = take.samplesWritten.load();
    const double shift = (double) (latency + take.recordOffset);
    const double loopStartBeat = take.loopStartBeat.load();
    const double loopStartSeconds = tempo.beatsToSeconds (loopStartBeat);
    const double loopEndSeconds = tempo.beatsToSeconds (take.loopEndBeat.load());
    constexpr double tolerance = 1.0e-9;

    /** A pass as the commit reads it: where it begins in the file and at which beat; the
        audio before the next pass (or the end) is its own. */
    struct Pass
    {
        double sample, beat;
        bool continuous; // the pass before it played on to the loop end without a gap
        bool fromPunchIn; // it began where the punch let it, after a gap
    };

    // The passes in order: the first (from the take's start) and one per wrap, the
    // latest maxLoopPasses of them.
    std::vector<Pass> passes;
    const int leftOut = juce::jmax (0, wraps + 1 - maxLoopPasses);
    const double takeStartBeat = take.startBeat.load();
    if (leftOut == 0)
        passes.push_back ({ 0.0, takeStartBeat, false, take.waitedForPunch });
    for (int w = juce::jmax (0, wraps - maxLoopPasses); w < wraps; ++w)
    {
        const auto& p = take.passStarts[(size_t) (w % maxLoopPasses)];
        passes.push_back ({ (double) p.sample, p.beat, p.continuous, ! p.continuous });
    }

    struct PassClip
    {
        double startBeat, endBeat, sourceOffset;
        int number; // 0: the lead-in
        bool whole;
    };
    std::vector<PassClip> clips;

    // Where the audio of a pass ends in the file.
    const auto audioEnd = [&] (size_t i) { return i + 1 == passes.size() ? (double) written : passes[i + 1].sample; };

    // What the first pass recorded before the loop start is the song before the loop, not a
    // take of it: a clip of its own, heard, moved earlier by the round trip as a take without
    // a loop is. The pass itself begins at the loop start.
    const double takeStartSeconds = tempo.beatsToSeconds (takeStartBeat);
    if (takeStartBeat < loopStartBeat - tolerance)
    {
        // Where the first pass's audio ends: its wrap, or (when the ring no longer holds it)
        // where the loop start arrived.
        const double firstEnd = leftOut == 0              ? audioEnd (0)
                                : wraps <= maxLoopPasses ? (double) take.passStarts[0].sample
                                                         : (loopStartSeconds - takeStartSeconds) * sampleRate + shift;
        const double leadEndSeconds = juce::jmin (loopStartSeconds, takeStartSeconds + (firstEnd - shift) / sampleRate);
        double startSeconds = takeStartSeconds - shift / sampleRate, sourceOffset = 0.0;
        if (startSeconds < 0.0)
        {
            sourceOffset = -startSeconds;
            startSeconds = 0.0;
        }
        const double startBeat = tempo.secondsToBeats (startSeconds), endBeat = tempo.secondsToBeats (leadEndSeconds);
        if (endBeat > startBeat)
            clips.push_back ({ startBeat, endBeat, sourceOffset, 0, false });

        if (leftOut == 0)
        {
            const double intoPass = (loopStartSeconds - takeStartSeconds) * sampleRate;
            if (intoPass + shift < audioEnd (0))
                passes[0] = { intoPass, loopStartBeat, true, false };
            else
                passes.erase (passes.begin());
        }
    }

    for (size_t i = 0; i < passes.size(); ++i)
    {
        const auto& pass = passes[i];
        const bool last = i + 1 == passes.size();
        const double next = audioEnd (i);

        // What was played at a beat of this pass arrived shift samples later: the pass's
        // clip reads its file from there. The first pass moves earlier instead, as a take
        // without a loop does, so that nothing it holds is out of reach.
        const double passSeconds = tempo.beatsToSeconds (pass.beat);
        double startSeconds = passSeconds;
        double sourceOffset = (pass.sample + shift) / sampleRate;
        if (i == 0 && leftOut == 0 && pass.sample == 0.0)
        {
            startSeconds = passSeconds - shift / sampleRate;
            sourceOffset = 0.0;
        }
        if (sourceOffset < 0.0)
        {
            startSeconds -= sourceOffset;
            sourceOffset = 0.0;
        }
        if (startSeconds < 0.0)
        {
            sourceOffset -= startSeconds;
            startSeconds = 0.0;
        }

        // A pass the loop wrapped out of without a gap ends at the loop end; the last one
        // (and one cut short) where its audio ends.
        const bool toLoopEnd = ! last && passes[i + 1].continuous;
        const double endSeconds = toLoopEnd ? loopEndSeconds
                                            : juce::jmin (loopEndSeconds, passSeconds + (next - pass.sample - shift) / sampleRate);

        // Whole: it began where every pass can begin (the loop start, or the punch-in) and
        // ended because the loop wrapped or the punch closed, not because the transport stopped.
        const bool wholeStart = pass.beat <= loopStartBeat + tolerance || pass.fromPunchIn;
        const bool wholeEnd = ! last || take.punchedOut;

        const double startBeat = tempo.secondsToBeats (startSeconds);
        const double endBeat = tempo.secondsToBeats (endSeconds);
        if (endBeat > startBeat)
            clips.push_back ({ startBeat, endBeat, sourceOffset, leftOut + (int) i + 1, wholeStart && wholeEnd });
    }

    // The last whole pass is heard; a pass cut short by the stop after it, and every earlier
    // one, wait muted (without a whole pass, the last is heard). The lead-in is always heard.
    int heard = -1;
    for (int i = (int) clips.size() - 1; i >= 0 && heard < 0; --i)
        if (clips[(size_t) i].number > 0 && clips[(size_t) i].whole)
            heard = i;
    for (int i = (int) clips.size() - 1; i >= 0 && heard < 0; --i)
        if (clips[(size_t) i].number > 0)
            heard = i;

    // The clips, made before any goes in: the lead-in and the pass heard now are the ones
    // heard over their beats, and their seams with the takes still heard beside them fade.
    std::vector<std::unique_ptr<model::Clip>> made;
    std::vector<const model::Clip*> heardClips;
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const auto& c = clips[i];
        // The takes of two recordings over one loop lie in one stack: each name says which
        // recording and which pass it is.
        const auto part = c.number > 0 ? "Take " + juce::String (c.number) : juce::String ("Lead-in");
        const auto name = "Recording " + juce::String (recordingNumber) + ", " + part;
        auto clip = std::make_unique<model::Clip> (name, model::ClipType::audio, model::TimeRange { c.startBeat, 0, c.endBeat, 0 });
        clip->setColor (track.getColor());
        clip->setMuted (c.number > 0 && (int) i != heard);
        auto& data = clip->getOrCreateAudioData();
        data.sourceFilePath = take.file.getFullPathName();
        data.sourceOffset = c.sourceOffset;
        data.gainDb = 0.0f;
        if (c.number == 0 || (int) i == heard)
            heardClips.push_back (clip.get());
        made.push_back (std::move (clip));
    }
    // A first pass lies earlier by the round trip than the passes after it: that much is
    // still covered.
    const auto spans = TakeLayering::spansOf (heardClips);
    const auto layering = TakeLayering::plan (track, tempo, heardBefore, spans, std::abs (shift) / sampleRate);

    int created = 0;
    bool allHeardPlaced = true;
    for (size_t i = 0; i < made.size(); ++i)
    {
        const bool heardNow = ! made[i]->isMuted();
        if (heardNow)
            TakeLayering::fadeAtSeams (*made[i], tempo, spans, layering);
        const auto part = clips[i].number > 0 ? "Take " + juce::String (clips[i].number) : juce::String ("Lead-in");
        if (! addClip (track, std::move (made[i])))
        {
            commitProblems.add ("Recording: " + part.toLowerCase() + " of recording " + juce::String (recordingNumber) + " ("
                                + take.file.getFileName() + ") could not be placed on its track");
            Logger::error (commitProblems[commitProblems.size() - 1]);
            allHeardPlaced = allHeardPlaced && ! heardNow;
            continue;
        }
        ++created;
    }

    // The takes heard there before wait muted under them (in the same step as the recording),
    // unless a clip that was to be heard in their place is not on the track.
    if (allHeardPlaced)
        layerEarlierTakes (track, layering, "recording " + juce::String (recordingNumber), addClip, editClip);

    if (leftOut > 0)
    {
        commitProblems.add ("Recording: the loop was recorded " + juce::String (wraps + 1) + " times; the last "
                            + juce::String (maxLoopPasses) + " passes are takes, the first " + juce::String (leftOut)
                            + " stay only in " + take.file.getFullPathName());
        Logger::warning (commitProblems[commitProblems.size() - 1]);
    }

    Logger::info ("Committed audio recording: " + take.file.getFileName() + " (" + juce::String (written) + " samples, "
                  + juce::String (created) + " loop takes)");
    return created;
}

int RecordingManager::commitRecording (model::Project& project, model::ActionExecutor* executor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopAndWait();
    drainMidi();
    reportProblems();

    int created = 0;
    // Every clip of this commit is one step of the undo history: undo takes the take away
    // and leaves its track (and the track's arm switch) as they are.
    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (executor != nullptr)
        step.emplace (*executor, "Record");
    const AddClip addClip = [&project, executor] (model::Track& track, std::unique_ptr<model::Clip> clip)
    {
        if (executor == nullptr)
        {
            track.addClip (std::move (clip));
            return true;
        }
        return executor->perform (std::make_unique<model::AddClipAction> (project, track.getId(), clip->toValueTree()));
    };
    const EditClip editClip = [&project, executor] (model::Clip& clip, const model::Clip& after)
    {
        if (executor == nullptr)
        {
            clip = after;
            return true;
        }
        return executor->perform (std::make_unique<model::EditClipAction> (project, clip.getId(), clip.toValueTree(), after.toValueTree()));
    };
    commitProblems.clear();

    // Takes ended into their tracks as those left are clips already.
    for (auto& take : audioTakes)
        if (! take->ended.load())
            created += commitAudioTake (project, *take, project.getTrack (take->trackId), addClip, editClip);
    for (auto& take : midiTakes)
        if (! take->ended.load())
            created += commitMidiTake (project, *take, project.getTrack (take->trackId), addClip);

    audioTakes.clear();
    midiTakes.clear();
    midiQueueIndex.reset();
    return created;
}

int RecordingManager::commitAudioTake (model::Project& project, AudioRecordState& take, model::Track* track, const AddClip& addClip,
                                       const EditClip& editClip)
{
    const auto& tempo = project.getTempoMap();

    // Audio the writer had no room for is still owed as silence: the audio thread
    // has left the take, so it is written here, waiting for room (bounded).
    for (int attempts = 0; take.writer != nullptr && take.owedSilence.load() > 0 && attempts < 5000;)
    {
        const int n = (int) juce::jmin ((juce::int64) silenceLength, take.owedSilence.load());
        const float* zeros[] = { silence.data(), silence.data() };
        if (take.writer->write (zeros, n))
            take.owedSilence.fetch_sub (n);
        else
        {
            ++attempts;
            juce::Thread::sleep (1);
        }
    }

    take.writer.reset(); // writes out what it still buffers and completes the file

    // A write that failed (a full disk) left the header counting audio that never reached
    // the file: the header is made to say what the file holds.
    if (take.streamFailed->load() && take.file.existsAsFile())
        if (const auto fitted = recording_detail::fitToItsAudio (take.file, (take.mono ? 1 : 2) * recording_detail::takeBitDepth / 8);
            fitted.failed())
            noteProblem ("Recording: " + fitted.getErrorMessage());

    const auto written = take.samplesWritten.load();
    if (take.owedSilence.load() > 0)
        noteProblem ("Recording: " + juce::String (take.owedSilence.load()) + " samples of " + take.file.getFileName()
                     + " were never written (the disk did not keep up)");

    const auto frames = recording_detail::framesInFile (take.file);
    if (take.streamFailed->load() || (take.file.existsAsFile() && frames < written))
        noteProblem ("Recording: " + take.file.getFullPathName() + " holds " + juce::String (juce::jmax ((juce::int64) 0, frames)) + " of "
                     + juce::String (written) + " samples: writing it failed (disk full?)");

    if (! take.started.load() || ! take.file.existsAsFile())
        return 0;

    // Every track leaves through removeTrack, which ends its takes into it first; a take
    // whose track is gone all the same is kept as its file, and said.
    if (track == nullptr)
    {
        noteProblem ("Recording: the track of the take " + take.file.getFullPathName()
                     + " is gone; the take is kept only in that file");
        return 0;
    }

    if (take.passCount.load() > 0)
        return commitLoopPasses (project, take, *track, addClip, editClip);

    // The round trip through the device (and the track's own offset) made the audio
    // arrive late: the whole take moves that much earlier, so that it lines up with
    // what was played, and keeps its length, so that all of it is heard. Only audio
    // that would lie before the timeline's start is skipped, by reading further into
    // the file. A negative shift moves the take later.
    const double shiftSeconds = (double) (latency + take.recordOffset) / sampleRate;
    const double takeStartSeconds = tempo.beatsToSeconds (take.startBeat.load()) - shiftSeconds;
    double takeEndSeconds = tempo.beatsToSeconds (take.endBeat.load()) - shiftSeconds;
    // A file cut short (a disk that filled) makes a clip as long as what it holds.
    if (frames >= 0 && frames < written && sampleRate > 0.0)
        takeEndSeconds = juce::jmin (takeEndSeconds, takeStartSeconds + (double) frames / sampleRate);
    const double sourceOffset = juce::jmax (0.0, -takeStartSeconds);
    const double startBeat = tempo.secondsToBeats (juce::jmax (0.0, takeStartSeconds));
    const double endBeat = tempo.secondsToBeats (takeEndSeconds);

    if (! (endBeat > startBeat))
        return 0;

    const auto heardBefore = heardAudioClips (*track);
    auto clip = std::make_unique<model::Clip> ("Recording", model::ClipType::audio, model::TimeRange { startBeat, 0, endBeat, 0 });
    clip->setColor (track->getColor());
    auto& data = clip->getOrCreateAudioData();
    data.sourceFilePath = take.file.getFullPathName();
    data.sourceOffset = sourceOffset;
    data.gainDb = 0.0f;
    // The new take is the one heard over its beats, as a loop recording's heard pass is.
    const auto spans = TakeLayering::spansOf ({ clip.get() });
    const auto layering = TakeLayering::plan (*track, tempo, heardBefore, spans, std::abs (shiftSeconds));
    TakeLayering::fadeAtSeams (*clip, tempo, spans, layering);
    if (! addClip (*track, std::move (clip)))
    {
        noteProblem ("Recording: the clip of " + take.file.getFileName() + " could not be placed on its track");
        return 0;
    }
    layerEarlierTakes (*track, layering, "the new recording", addClip, editClip);

    Logger::info ("Committed audio recording: " + take.file.getFileName() + " (" + juce::String (written) + " samples)");
    return 1;
}

int RecordingManager::commitMidiTake (model::Project& project, MidiRecordState& take, model::Track* track, const AddClip& addClip)
{
    if (! take.started.load())
        return 0;
    if (track == nullptr)
    {
        if (take.sequence.getNumEvents() > 0)
            noteProblem ("Recording: the track of a MIDI take is gone; its " + juce::String (take.sequence.getNumEvents())
                         + " events were not kept");
        return 0;
    }

    auto& seq = take.sequence;
    seq.sort();
    seq.updateMatchedPairs();

    // After a loop wrap, events lie before the take's first beat: the clip starts at the earliest.
    double clipStart = take.startBeat.load();
    for (int i = 0; i < seq.getNumEvents(); ++i)
        clipStart = juce::jmin (clipStart, seq.getEventPointer (i)->message.getTimeStamp());
    const double takeEnd = take.endBeat.load();

    auto clip = std::make_unique<model::Clip> ("MIDI Recording", model::ClipType::midi,
                                               model::TimeRange { clipStart, 0, juce::jmax (takeEnd, clipStart), 0 });
    clip->setColor (track->getColor());
    auto& data = clip->getOrCreateMidiData();
    int noteCount = 0;

    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto* holder = seq.getEventPointer (i);
        const auto& m = holder->message;
        const double beat = m.getTimeStamp();

        if (m.isNoteOn())
        {
            double off = takeEnd;
            if (holder->noteOffObject != nullptr && holder->noteOffObject->message.getTimeStamp() >= beat)
                off = holder->noteOffObject->message.getTimeStamp();

            model::MidiNote note;
            note.noteNumber = m.getNoteNumber();
            note.velocity = m.getFloatVelocity();
            note.startBeat = beat - clipStart;
            note.lengthBeats = juce::jmax (off - beat, 0.01);
            note.channel = m.getChannel();
            data.addNote (note);
            ++noteCount;
        }
        else if (m.isController())
        {
            data.controlChanges.push_back ({ beat - clipStart, m.getControllerNumber(),
                                             juce::jlimit (0.0f, 1.0f, (float) m.getControllerValue() / 127.0f), m.getChannel() });
        }
        else if (m.isPitchWheel())
        {
            data.pitchBends.push_back ({ beat - clipStart, (float) (m.getPitchWheelValue() - 8192) / 8192.0f });
        }
    }

    if (project.recordQuantizeEnabled && ! data.notes.empty())
        data.quantizeNotes (project.recordQuantizeGridBeats, 1.0, 0.0);

    if (data.notes.empty() && data.controlChanges.empty())
        return 0;

    if (! addClip (*track, std::move (clip)))
    {
        noteProblem ("Recording: the MIDI take of track \"" + track->getName() + "\" could not be placed on it");
        return 0;
    }
    Logger::info ("Committed MIDI recording: " + juce::String (noteCount) + " notes");
    return 1;
}
} // namespace kavrodaw
