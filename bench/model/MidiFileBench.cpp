#include "app/UserFileWriter.h"
#include "model/Clip.h"
#include "model/Project.h"
#include "model/Track.h"
#include "model/midifile/MidiClipConversion.h"
#include "model/midifile/MidiFileExport.h"
#include "model/midifile/MidiFileParser.h"
#include "model/midifile/MidiTrackSplitter.h"

#include "BenchMemory.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

using namespace kavrodaw::model;
using kavrodaw::UserFileWriter;

namespace
{
/** About 1 MB of SMF: 16 tracks of paired notes with controllers, at 960 PPQ. */
juce::MemoryBlock makeSixteenTrackFile()
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    for (int t = 0; t < 16; ++t)
    {
        juce::MidiMessageSequence sequence;
        const auto channel = t % 16 + 1;
        for (int i = 0; i < 6500; ++i)
        {
            const auto tick = i * 240.0;
            const auto note = 36 + (i * 7 + t) % 48;
            sequence.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), tick);
            sequence.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), tick + 200);
            if (i % 4 == 0)
                sequence.addEvent (juce::MidiMessage::controllerEvent (channel, 74, i % 128), tick);
        }
        file.addTrack (sequence);
    }
    juce::MemoryOutputStream out;
    file.writeTo (out);
    return out.getMemoryBlock();
}

/** About 1 MB of note-ons with no note-off at all: the worst case for pairing. */
juce::MemoryBlock makeUnmatchedFile()
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    juce::MidiMessageSequence sequence;
    for (int i = 0; i < 250000; ++i)
        sequence.addEvent (juce::MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) 90), i);
    file.addTrack (sequence);
    juce::MemoryOutputStream out;
    file.writeTo (out);
    return out.getMemoryBlock();
}

void reportPeakMemory (benchmark::State& state)
{
    state.counters["peakRssMB"] = kavrodaw::bench::peakResidentMiB();
}

void readPlanAndConvert (benchmark::State& state, const juce::MemoryBlock& bytes)
{
    state.counters["fileKB"] = (double) bytes.getSize() / 1024.0;
    for (auto _ : state)
    {
        MidiFileData data;
        MidiParseReport report;
        if (! MidiFileParser::parseFromMemory (bytes, data, report))
            state.SkipWithError ("parse failed");

        size_t notes = 0;
        for (const auto& plan : MidiTrackSplitter::buildPlan (data, {}))
            for (const auto& segment : plan.segments)
                notes += midiClipDataFromTrackData (segment.data, data.ticksPerQuarterNote, nullptr).notes.size();
        benchmark::DoNotOptimize (notes);
    }
    reportPeakMemory (state);
}

void BM_MidiReadPlanConvert16Tracks (benchmark::State& state)
{
    static const auto bytes = makeSixteenTrackFile();
    readPlanAndConvert (state, bytes);
}
BENCHMARK (BM_MidiReadPlanConvert16Tracks)->Unit (benchmark::kMillisecond);

void BM_MidiReadPlanConvertUnmatchedNotes (benchmark::State& state)
{
    static const auto bytes = makeUnmatchedFile();
    readPlanAndConvert (state, bytes);
}
BENCHMARK (BM_MidiReadPlanConvertUnmatchedNotes)->Unit (benchmark::kMillisecond);

void BM_MidiExport960Ppq (benchmark::State& state)
{
    Project project ("Bench");
    for (int t = 0; t < 16; ++t)
    {
        auto* track = project.addTrack ("Track " + juce::String (t), TrackType::instrument);
        MidiClipData data;
        for (int i = 0; i < 5000; ++i)
            data.notes.push_back ({ 36 + (i * 7 + t) % 48, 0.8f, i * 0.25, 0.2, t % 16 + 1 });
        auto clip = std::make_unique<Clip> ("Clip", ClipType::midi, TimeRange { 0.0, 0, 1250.0, 0 });
        clip->setMidiData (data);
        track->addClip (std::move (clip));
    }

    MidiExportOptions options;
    options.ppq = 960;
    juce::TemporaryFile temp (".mid");
    // As the export command does: the file chosen is written through the grant the chooser
    // opened for it (the user let it be replaced). What is timed is the export itself, the
    // events built and the file written whole, as every export after the first replaces it.
    const auto target = UserFileWriter::finalPath (temp.getFile(), UserFileWriter::midiFile());
    auto grant = UserFileWriter::open ({ { target } }, [] (const UserFileWriter::Question&) { return true; });
    if (! grant.isGranted())
    {
        state.SkipWithError (grant.getReason().toRawUTF8());
        return;
    }
    for (auto _ : state)
        if (juce::String error; ! exportProjectToMidiFile (project, options, grant, &error))
        {
            state.SkipWithError (("export failed: " + error).toRawUTF8());
            break;
        }
    state.counters["fileKB"] = (double) target.getSize() / 1024.0;
    reportPeakMemory (state);
}
BENCHMARK (BM_MidiExport960Ppq)->Unit (benchmark::kMillisecond);
} // namespace
