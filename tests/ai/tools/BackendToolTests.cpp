#include "ai/tools/AceStep.h"
#include "ai/tools/ToolGroups.h"
#include "cloud/AudioUpload.h"
#include "cloud/CloudTestSupport.h"
#include "generation/BackendACEStepClient.h"
#include "generation/GenerationServiceSettings.h"
#include "generation/GenerationTestSupport.h"
#include "model/Clip.h"
#include "model/DAWAction.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "ai/ToolHarness.h"

namespace kavrodaw::test
{
namespace backendtools
{
using Sse = ScriptedResponse::SseEvent;

/** A scripted backend, signed in, under the demo song with the stock catalogue. */
class BackendTools : public BackendTest
{
public:
    BackendTools()
    {
        storeSession (3600000);
        h.pluginManager = &manager;
    }

    static ScriptedResponse job (const juce::String& outputJson)
    {
        return ScriptedResponse::sse ({ { "result", "{\"output\":" + outputJson + "}" }, { "done", "{}" } });
    }

    /** The bodies the backend received on a path, in order. */
    std::vector<juce::var> bodies (const juce::String& path) const
    {
        std::vector<juce::var> result;
        for (const auto& r : server.getRequests())
            if (r.path == path)
                result.push_back (juce::JSON::parse (r.getBodyAsString()));
        return result;
    }

    /** Every later request, whatever its path, gets this reply. */
    void answer (ScriptedResponse response)
    {
        server.setFallback ([response] (const RecordedRequest&) { return response; });
    }

    ToolHarness h;
    plugins::PluginManager manager;
};

/** A loop plan the parser accepts, in C minor, with the given track roles. */
juce::String plan (const juce::String& key = "C")
{
    return R"({"version":1,"bars":8,"key":")" + key + R"(","scale":"minor","genre":"house","tracks":[
        {"role":"bass","key":")" + key + R"(","scale":"minor"},{"role":"pad","key":")" + key + R"(","scale":"minor"}]})";
}

ScriptedResponse loopBatch (const juce::StringArray& names)
{
    std::vector<Sse> events;
    int i = 0;
    for (const auto& name : names)
        events.push_back ({ "track", R"({"track_index":)" + juce::String (i++) + R"(,"name":")" + name
                                         + R"(","role":"bass","notes":[{"note":40,"start_beat":0,"length_beat":1,"velocity":0.9}]})" });
    events.push_back ({ "result", R"({"tracks_completed":2,"tracks_failed":1,"summary":"House loop."})" });
    events.push_back ({ "done", "{}" });
    return ScriptedResponse::sse (events);
}

TEST_F (BackendTools, ChordsComposeTheirRequestAndPlaceTheReply)
{
    answer (job (R"({"notes":[{"note":60,"beat":0,"duration":4,"velocity":90},{"note":63,"beat":0,"duration":4,"velocity":90}],"bars_actual":8})"));
    const int tracksBefore = h.project->getNumTracks();

    auto action = h.create ("generate_chords_musiclang", "{}");
    ASSERT_NE (action, nullptr);
    EXPECT_EQ (h.project->getNumTracks(), tracksBefore) << "the factory makes no track";
    const auto body = bodies ("/inference/runpod/midi_advanced").front();
    EXPECT_EQ (body["description"].toString(), "Generate a chord progression. Key: C minor. 4 bars.");
    EXPECT_EQ (body["role"].toString(), "chords");
    EXPECT_EQ ((int) body["beats_per_bar"], 4);

    ASSERT_TRUE (h.executor.perform (std::move (action)));
    auto& chords = h.track ("Chords");
    ASSERT_EQ (chords.getNumClips(), 1);
    EXPECT_EQ (chords.getClip (0)->getRange().getLengthBeats(), 32.0) << "bars_actual 8";
    EXPECT_EQ (chords.getClip (0)->getColor().getARGB(), 0xff20a070u);
    EXPECT_EQ (chords.getClip (0)->getName(), "AI Generate a chord progression. Ke");
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.project->getNumTracks(), tracksBefore) << "the track made for the call goes with it";

    ASSERT_NE (h.create ("generate_chords_musiclang", R"({"style":"jazz","key":"D","scale":"Dorian","bars":32,"track_name":"Keys"})"), nullptr);
    EXPECT_EQ (bodies ("/inference/runpod/midi_advanced").back()["description"].toString(),
               "Generate a chord progression in jazz style. Key: D dorian. 32 bars.");

    // A failing backend answers a tool error, once in words, and makes no track.
    answer (ScriptedResponse::json (503, "{}"));
    const auto failed = h.create ("generate_chords_musiclang", R"({"track_name":"Nowhere"})");
    const auto* error = dynamic_cast<model::DAWAction*> (failed.get());
    ASSERT_NE (error, nullptr);
    EXPECT_EQ (error->getToolResultKind(), model::DAWAction::ToolResultKind::error);
    const auto said = juce::JSON::parse (error->getToolResultText())["error"].toString();
    EXPECT_TRUE (said.endsWith ("Nothing was generated.")) << said;
    EXPECT_EQ (said.indexOf ("failed"), said.lastIndexOf ("failed")) << "the reason is said once: " << said;
    EXPECT_TRUE (h.execute ("generate_chords_musiclang", R"({"track_name":"Nowhere"})"));
    EXPECT_EQ (h.project->getTrackByName ("Nowhere"), nullptr);
}

TEST_F (BackendTools, MelodyTokensInstrumentAndTrack)
{
    answer (job (R"({"notes":[{"beat":0,"duration_beats":20,"pitch":72,"velocity":5,"channel":9}],"source":"model"})"));
    const std::tuple<const char*, int, const char*, double> cases[] = {
        { R"({"bars":1,"temperature":0.1})", 100, "Piano", 0.1 },
        { R"({"bars":2,"temperature":1})", 150, "Piano", 1.0 },
        { R"({"bars":32})", 2400, "Piano", 0.9 },
        { R"({"role":"Bass Solo"})", 300, "Bass", 0.9 },
    };
    for (const auto& [args, tokens, instrument, temperature] : cases)
    {
        ASSERT_NE (h.create ("generate_melody_allegro", args), nullptr) << args;
        const auto body = bodies ("/inference/runpod/allegro").back();
        EXPECT_EQ ((int) body["tokens"], tokens) << args;
        EXPECT_EQ (body["instrument"].toString(), instrument) << args;
        EXPECT_NEAR ((double) body["temperature"], temperature, 1e-6) << args;
    }
    for (const auto* refused : { R"({"bars":0})", R"({"temperature":0.01})", R"({"temperature":5})" })
        EXPECT_EQ (h.create ("generate_melody_allegro", refused), nullptr) << refused;

    const auto before = h.tree();
    ASSERT_TRUE (h.execute ("generate_melody_allegro", "{}"));
    auto& melody = h.track ("Melody");
    EXPECT_EQ (melody.getInstrumentPlugin()->getPluginId(),
               plugins::PluginManager::makeStablePluginStateId (*manager.findPluginForState (*melody.getInstrumentPlugin())));
    EXPECT_EQ (melody.getInstrumentPlugin()->getPluginName(), "ZOVad");
    const auto& clip = *melody.getClip (0);
    EXPECT_EQ (clip.getName(), "Melody 4b");
    EXPECT_EQ (clip.getRange().endBeat, 16.0);
    EXPECT_EQ (clip.getColor(), melody.getColor());
    EXPECT_FLOAT_EQ (clip.getMidiData()->notes.front().velocity, 0.1f);
    EXPECT_EQ (clip.getMidiData()->notes.front().lengthBeats, 20.0);
    EXPECT_EQ (clip.getMidiData()->notes.front().channel, 1);
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.tree(), before);

    ASSERT_TRUE (h.execute ("generate_melody_allegro", R"({"role":"bass","track_name":"Low"})"));
    EXPECT_EQ (h.track ("Low").getColor().getARGB(), 0xffcf8020u);
}

TEST_F (BackendTools, LoopPlacesOneClipPerTrackAndClearsATrackOnce)
{
    answer (loopBatch ({ "Bass", "Sub", "bass" }));
    auto& bass = h.track ("Bass");
    const auto bassClipIds = [&bass]
    {
        juce::StringArray ids;
        for (const auto& c : bass.getClips())
            ids.add (c->getId().toString());
        return ids;
    };
    const auto idsBefore = bassClipIds();
    const auto before = h.tree();

    const auto args = juce::JSON::toString (juce::var (plan()));
    auto prepared = h.registry.createPrepared ("generate_song_loop", *h.project, nullptr,
                                               juce::JSON::parse ("{\"loop_plan_json\":" + args + ",\"key_override\":\"F#\",\"replace_existing\":true,\"bars\":8,\"bpm_override\":240}"),
                                               nullptr);
    ASSERT_NE (prepared, nullptr);
    ASSERT_EQ (server.getRequestCount(), 1);
    const auto sent = bodies ("/inference/runpod/midi_loop").front()["loop_plan"];
    EXPECT_EQ (sent["key"].toString(), "F#");
    EXPECT_EQ (sent["tracks"][1]["key"].toString(), "F#");
    EXPECT_EQ ((int) sent["bars"], 8);
    EXPECT_EQ ((int) sent["bpm"], 240);

    auto* loop = dynamic_cast<model::DAWAction*> (prepared.get());
    ASSERT_TRUE (h.executor.perform (std::move (prepared)));
    EXPECT_EQ (server.getRequestCount(), 1) << "no request during perform";
    // Without a plug-in manager the new track gets no instrument, and the demo's Bass has none: both are said.
    EXPECT_EQ (loop->getToolResultText(), "Generated 3 track(s). 1 track(s) failed. House loop. Warnings: Track \"Bass\" has no "
                                          "instrument, so these notes make no sound until one is loaded on it., Track \"Sub\": the "
                                          "stock synthesizer is not available, Track \"Sub\" has no instrument, so these notes make "
                                          "no sound until one is loaded on it.");
    ASSERT_EQ (bass.getNumClips(), 2) << "two results on Bass: cleared once, both clips kept";
    EXPECT_EQ (bass.getClip (0)->getName(), "Loop Bass");
    EXPECT_EQ (bass.getClip (1)->getRange().startBeat, 32.0);
    EXPECT_EQ (h.track ("Sub").getClip (0)->getRange().startBeat, 0.0);

    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.tree(), before);
    EXPECT_EQ (bassClipIds(), idsBefore);
    ASSERT_TRUE (h.executor.redo());
    EXPECT_EQ (server.getRequestCount(), 1) << "a redo replays the batch";
    EXPECT_EQ (bass.getNumClips(), 2);

    // A failed batch changes nothing and says why.
    answer (ScriptedResponse::sse ({ { "error", R"({"code":"upstream_timeout","error":"slow"})" } }));
    const auto afterRedo = h.tree();
    auto failing = h.create ("generate_song_loop", "{\"loop_plan_json\":" + args + "}");
    ASSERT_NE (failing, nullptr);
    EXPECT_FALSE (failing->perform());
    EXPECT_TRUE (dynamic_cast<model::DAWAction*> (failing.get())->getToolResultText().startsWith ("Loop generation failed: "));
    EXPECT_EQ (h.tree(), afterRedo);

    EXPECT_EQ (h.create ("generate_song_loop", R"({"prompt":"  "})"), nullptr);
    auto bad = h.create ("generate_song_loop", R"({"loop_plan_json":"{not json"})");
    EXPECT_FALSE (bad->perform());
    EXPECT_EQ (dynamic_cast<model::DAWAction*> (bad.get())->getToolResultText(), "loop_plan_json is not valid JSON.");
}

/** Every tool that places bars at a position counts them in the meter in force there (a
    bar is one beat per numerator unit, whatever the denominator): the meter it asks the
    service for, the clip's length, a marker's default eight bars through the meter map. */
TEST_F (BackendTools, ToolsCountBarsInTheMeterInForceWhereTheyPlace)
{
    // 4/4 from 0, 3/4 from 8, 7/8 from 14: bars start at 0, 4, 8, 11, 14, 21, 28, ...
    auto& tempo = h.project->getTempoMap();
    tempo.addTempoChange ({ 8.0, tempo.getTempo(), 3, 4 });
    tempo.addTempoChange ({ 14.0, tempo.getTempo(), 7, 8 });

    const auto clipAt = [this] (const juce::String& trackName, double start) -> const model::Clip*
    {
        if (auto* track = h.project->getTrackByName (trackName))
            for (const auto& c : track->getClips())
                if (c != nullptr && c->getRange().startBeat == start)
                    return c.get();
        return nullptr;
    };
    const auto markerAt = [this] (double start) -> const model::Marker*
    {
        for (const auto& m : h.project->getMarkerTrack()->getMarkers())
            if (m->getPositionInBeats() == start && m->getName() == "Meter Section")
                return m.get();
        return nullptr;
    };
    const auto notes = job (R"({"notes":[{"note":60,"beat":0,"duration":1,"velocity":90}]})");

    struct Tool
    {
        const char* name;
        juce::String args; // "@" stands for the position
        std::function<ScriptedResponse()> reply;
        const char* requestPath; // where the meter is asked for, or empty
        const char* trackName;   // where the clip lands, or empty for a marker
    };
    const auto loopArgs = "{\"loop_plan_json\":" + juce::JSON::toString (juce::var (plan())) + ",\"start_beat\":@}";
    const Tool tools[] {
        { "generate_chords_musiclang", R"({"track_name":"Meter Chords","bars":2,"position_beats":@})", [&] { return notes; },
          "/inference/runpod/midi_advanced", "Meter Chords" },
        { "generate_midi_from_prompt", R"({"track_names":["Organ Riff"],"description":"riff","bars":2,"start_beat":@})",
          [&] { return notes; }, "/inference/runpod/midi_advanced", "Organ Riff" },
        { "generate_melody_allegro", R"({"track_name":"Meter Lead","bars":2,"position_beats":@})",
          [] { return job (R"({"notes":[{"beat":0,"duration_beats":1,"pitch":72,"velocity":90}],"source":"model"})"); },
          "/inference/runpod/allegro", "Meter Lead" },
        { "generate_song_loop", loopArgs, [] { return loopBatch ({ "Meter Loop" }); }, "", "Meter Loop" },
        { "add_marker", R"({"name":"Meter Section","position_beats":@})", [] { return ScriptedResponse::json (404, "{}"); }, "", "" },
    };

    struct Place
    {
        double beat;
        int beatsPerBar;
        double markerLength; // eight bars from the position through the map
    };
    const Place places[] { { 2.0, 4, 42.0 }, { 8.0, 3, 48.0 }, { 16.0, 7, 56.0 } };

    for (const auto& tool : tools)
        for (const auto& place : places)
        {
            SCOPED_TRACE (juce::String (tool.name) + " at " + juce::String (place.beat));
            answer (tool.reply());
            const auto args = tool.args.replace ("@", juce::String (place.beat));
            ASSERT_TRUE (h.execute (tool.name, args)) << h.lastResultText;

            if (juce::String (tool.requestPath).isNotEmpty())
                EXPECT_EQ ((int) bodies (tool.requestPath).back()["beats_per_bar"], place.beatsPerBar);

            if (juce::String (tool.trackName).isEmpty())
            {
                const auto* marker = markerAt (place.beat);
                ASSERT_NE (marker, nullptr);
                EXPECT_DOUBLE_EQ (marker->getLengthInBeats(), place.markerLength);
            }
            else
            {
                const auto* clip = clipAt (tool.trackName, place.beat);
                ASSERT_NE (clip, nullptr);
                const double bars = juce::String (tool.name) == "generate_song_loop" ? 8.0 : 2.0;
                EXPECT_DOUBLE_EQ (clip->getRange().getLengthBeats(), bars * place.beatsPerBar);
                EXPECT_DOUBLE_EQ (clip->getMidiData()->loopLength, bars * place.beatsPerBar);
            }
            ASSERT_TRUE (h.executor.undo());
        }
}

TEST_F (BackendTools, AceStepPlacesTheGeneratedAudio)
{
    const auto wav = writeDemoLoop (appData.getRoot(), 0.5);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (wav.loadFileAsData (bytes));
    const auto audio = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    answer (job (R"({"audio_base64":")" + audio + R"(","duration":30.0,"format":" WAV ","sample_rate":44100})"));

    const auto before = h.tree();
    ASSERT_TRUE (h.execute ("generate_music_acestep", R"({"prompt":" dreamy synthwave ","model":"acestep-v15-xl-sft","key":"A minor"})"));
    const auto body = bodies ("/inference/runpod/acestep").front();
    EXPECT_EQ (body["prompt"].toString(), "dreamy synthwave");
    EXPECT_EQ ((int) body["inference_steps"], 27);
    EXPECT_EQ ((double) body["bpm"], 120.0);
    EXPECT_EQ ((double) body["duration"], 30.0);
    EXPECT_EQ (body["key_scale"].toString(), "A minor");

    auto& generated = h.track ("Generated");
    EXPECT_TRUE (generated.isAudioTrack());
    const auto& clip = *generated.getClip (0);
    EXPECT_EQ (clip.getName(), "Generated");
    EXPECT_EQ (clip.getRange().startBeat, 0.0);
    EXPECT_EQ (clip.getRange().endBeat, 60.0);
    const juce::File placed (clip.getAudioData()->sourceFilePath);
    EXPECT_TRUE (placed.existsAsFile());
    EXPECT_EQ (placed.getFileExtension(), ".wav");
    EXPECT_TRUE (placed.isAChildOf (generation::defaultGenerationDataFolder().getChildFile ("samples")));
    EXPECT_EQ (h.lastResultText, "Generated audio clip 'Generated' (30.0s) on track ''.");

    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.tree(), before);
    EXPECT_TRUE (placed.existsAsFile()) << "the file stays after undo";

    // No reported length: the file's own.
    answer (job (R"({"audio_base64":")" + audio + R"("})"));
    ASSERT_TRUE (h.execute ("generate_music_acestep", R"({"prompt":"x","track_name":"Drums","position_beats":8})"));
    const auto& onDrums = *h.track ("Drums").getClips().back();
    EXPECT_EQ (onDrums.getRange().startBeat, 8.0);
    EXPECT_NEAR (onDrums.getRange().getLengthBeats(), 1.0, 1e-9) << "half a second at 120 BPM";

    // A failed job answers a tool error and places nothing; a blank prompt is refused.
    answer (job (R"({"error":"gpu busy"})"));
    const auto tracks = h.project->getNumTracks();
    const auto failed = h.create ("generate_music_acestep", R"({"prompt":"x"})");
    const auto* error = dynamic_cast<model::DAWAction*> (failed.get());
    ASSERT_NE (error, nullptr);
    EXPECT_EQ (error->getToolResultKind(), model::DAWAction::ToolResultKind::error);
    EXPECT_TRUE (error->getToolResultText().contains ("gpu busy")) << error->getToolResultText();
    EXPECT_EQ (h.project->getNumTracks(), tracks);
    EXPECT_EQ (h.create ("generate_music_acestep", R"({"prompt":"  "})"), nullptr);
}

TEST_F (BackendTools, EditToolsSendTheSourceAsFlac)
{
    const auto wav = writeDemoLoop (appData.getRoot(), 0.25);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (wav.loadFileAsData (bytes));
    answer (job (R"({"audio_base64":")" + juce::Base64::toBase64 (bytes.getData(), bytes.getSize()) + R"(","duration":2})"));

    // The demo's drums play a WAV: the request carries it as FLAC, which decodes to the same audio.
    ASSERT_TRUE (h.execute ("extract_stem_acestep", R"({"track_name":" drums ","stem":" Vocals","model":"acestep-v15-xl-turbo"})"));
    const auto body = bodies ("/inference/runpod/acestep").back();
    EXPECT_EQ (body["task_type"].toString(), "extract");
    EXPECT_EQ ((int) body["inference_steps"], 50);
    EXPECT_EQ ((double) body["bpm"], 120.0);
    EXPECT_FALSE ((bool) body["thinking"]);
    EXPECT_EQ (body["instruction"].toString(), "Extract the vocals track from the audio:");
    EXPECT_FALSE (body.hasProperty ("duration"));
    EXPECT_TRUE (h.project->getTrackByName ("vocals (extracted)") != nullptr);

    juce::MemoryOutputStream flacBytes;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (flacBytes, body["src_audio_base64"].toString()));
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> decoded (
        flac.createReaderFor (new juce::MemoryInputStream (flacBytes.getMemoryBlock(), true), true));
    ASSERT_NE (decoded, nullptr);
    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatReader> original (wavFormat.createReaderFor (h.info.audioFile.createInputStream().release(), true));
    ASSERT_NE (original, nullptr);
    EXPECT_EQ (decoded->lengthInSamples, original->lengthInSamples);
    EXPECT_EQ (decoded->numChannels, original->numChannels);
    EXPECT_EQ (decoded->sampleRate, original->sampleRate);

    // Sources that cannot be sent: nothing goes out.
    const int requests = server.getRequestCount();
    EXPECT_EQ (h.create ("generate_cover_acestep", R"({"track_name":"Keys","prompt":"rock"})"), nullptr) << "a MIDI track";
    h.info.audioFile.replaceWithText ("not audio at all");
    EXPECT_EQ (h.create ("generate_cover_acestep", R"({"track_name":"Drums","prompt":"rock"})"), nullptr) << "no raw bytes";
    EXPECT_EQ (server.getRequestCount(), requests);
}

TEST (AudioUpload, FlacRoundTripAndRefusals)
{
    TempAppData appData;
    const auto wav = writeDemoLoop (appData.getRoot(), 0.3);
    const auto encoded = cloud::encodeAudioFileAsFlacBase64 (wav);
    ASSERT_TRUE (encoded.isNotEmpty());
    EXPECT_FALSE (encoded.containsAnyOf ("\r\n"));

    juce::MemoryOutputStream flacBytes;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (flacBytes, encoded));
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> decoded (
        flac.createReaderFor (new juce::MemoryInputStream (flacBytes.getMemoryBlock(), true), true));
    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatReader> original (wavFormat.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (decoded, nullptr);
    ASSERT_EQ (decoded->lengthInSamples, original->lengthInSamples);
    juce::AudioBuffer<float> a (2, (int) original->lengthInSamples), b (2, (int) original->lengthInSamples);
    original->read (&a, 0, a.getNumSamples(), 0, true, true);
    decoded->read (&b, 0, b.getNumSamples(), 0, true, true);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "16-bit audio survives FLAC unchanged";

    const auto text = appData.getRoot().getChildFile ("notes.wav");
    text.replaceWithText ("just text");
    EXPECT_TRUE (cloud::encodeAudioFileAsFlacBase64 (text).isEmpty());
    EXPECT_TRUE (cloud::encodeAudioFileAsFlacBase64 (appData.getRoot().getChildFile ("missing.wav")).isEmpty());
    EXPECT_TRUE (cloud::encodeAudioFileAsFlacBase64 (appData.getRoot()).isEmpty());
}

TEST (BackendACEStepClient, BodiesAndFileNames)
{
    generation::GenerationRequest cover;
    cover.taskType = "cover";
    cover.durationSeconds = 10;
    auto body = juce::JSON::parse (generation::BackendACEStepClient::buildRequestJson (cover));
    EXPECT_TRUE (body.hasProperty ("cover_strength"));
    EXPECT_FALSE (body.hasProperty ("duration"));

    generation::GenerationRequest repaint;
    repaint.taskType = "repaint";
    repaint.repaintingEnd = 12.5f;
    repaint.bpm = 0;
    body = juce::JSON::parse (generation::BackendACEStepClient::buildRequestJson (repaint));
    EXPECT_FALSE (body.hasProperty ("repainting_start"));
    EXPECT_EQ ((double) body["repainting_end"], 12.5);
    EXPECT_FALSE (body.hasProperty ("bpm"));
    EXPECT_FALSE (body.hasProperty ("key_scale"));

    const std::pair<const char*, const char*> formats[] = { { " MP3 ", "mp3" }, { "flac", "flac" }, { "", "wav" },
                                                            { "../../x", "wav" }, { "exe", "wav" } };
    for (const auto& [format, extension] : formats)
        EXPECT_EQ (generation::BackendACEStepClient::extensionForFormat (format), extension);

    TempAppData appData;
    generation::GenerationRequest request;
    request.requestId = "../../escape";
    request.outputDirectory = appData.getRoot();
    const auto result = generation::BackendACEStepClient::parseWorkerOutput (
        juce::JSON::parse ("{\"audio_base64\":\"" + makeWavBase64 (0.1) + "\",\"format\":\"ogg\"}"), request);
    ASSERT_TRUE (result.success);
    EXPECT_EQ (result.audioFile.getParentDirectory(), appData.getRoot()) << "a request id never leaves the folder";
    EXPECT_EQ (result.audioFile.getFileExtension(), ".wav") << "named for its bytes, not for the format the reply claims";
    ASSERT_TRUE (result.audioFile.deleteFile());

    // Bytes that are no audio: refused with the file's name, and nothing stays in the folder.
    const auto refused = generation::BackendACEStepClient::parseWorkerOutput (
        juce::JSON::parse (R"({"audio_base64":"UklGRg==","format":"ogg"})"), request);
    EXPECT_FALSE (refused.success);
    EXPECT_TRUE (refused.errorMessage.startsWith ("The generated file ")) << refused.errorMessage;
    EXPECT_TRUE (refused.errorMessage.endsWith (".ogg holds no audio Kavro can read; nothing was placed.")) << refused.errorMessage;
    EXPECT_EQ (appData.getRoot().getNumberOfChildFiles (juce::File::findFiles), 0) << "the refused file stays behind";
    EXPECT_EQ (result.sampleRate, 48000.0);
    EXPECT_EQ (result.numChannels, 2);

    const std::pair<const char*, const char*> failures[] = {
        { "null", "Empty result from backend music generation" },
        { R"({"error":"gpu gone"})", "gpu gone" },
        { R"({"audio_base64":""})", "Server response missing audio_base64" },
        { R"({"audio_base64":"@@@"})", "Invalid audio_base64 from server" },
    };
    for (const auto& [output, message] : failures)
        EXPECT_EQ (generation::BackendACEStepClient::parseWorkerOutput (juce::JSON::parse (output), request).errorMessage, message);
}

TEST_F (BackendTools, AceStepClientWordsItsFailures)
{
    generation::GenerationRequest request;
    request.requestId = "r1";
    request.prompt = "p";
    answer (ScriptedResponse::json (401, R"({"code":"auth_expired","message":"old"})"));
    EXPECT_EQ (generation::BackendACEStepClient::generateViaBackend (request).errorMessage, "Sign in to use cloud music generation.");
    answer (ScriptedResponse::text (500, "<html>"));
    EXPECT_TRUE (generation::BackendACEStepClient::generateViaBackend (request).errorMessage.contains ("HTTP 500"));
    answer (ScriptedResponse::sse ({ { "result", R"({"output":{"audio_base64":"UklGRg=="}})" } }));
    EXPECT_EQ (generation::BackendACEStepClient::generateViaBackend (request).errorMessage, "Stream ended unexpectedly");

    cloud::BackendAuthClient::getInstance().resetForTesting();
    AppSettings::setBackendAuth ({}, {}, 0);
    const int requests = server.getRequestCount();
    const auto signedOut = generation::BackendACEStepClient::generateViaBackend (request);
    EXPECT_EQ (signedOut.errorMessage, "Sign in to use cloud music generation.");
    EXPECT_EQ (signedOut.requestId, "r1");
    EXPECT_EQ (signedOut.originalPrompt, "p");
    EXPECT_EQ (server.getRequestCount(), requests);
}
} // namespace backendtools
} // namespace kavrodaw::test
