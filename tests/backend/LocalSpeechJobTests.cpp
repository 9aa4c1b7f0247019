#include "backend/LocalSpeechJob.h"

#include "backend/ModelConfig.h"

#include "backend/PipedProcess.h"
#include "backend/ServiceText.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <thread>

namespace kavrodaw::backend
{
namespace
{
    /** The job's events as (name, data) pairs, read once it has ended. */
    std::vector<std::pair<juce::String, juce::var>> eventsOf (Job& job)
    {
        job.finish();
        std::string text, chunk;
        while (job.take (chunk, 10))
        {
            text += chunk;
            chunk.clear();
        }
        text += chunk;
        std::vector<std::pair<juce::String, juce::var>> events;
        juce::String name, data;
        const auto dispatch = [&]
        {
            if (name.isNotEmpty())
                events.emplace_back (name, juce::JSON::parse (data));
            name = {};
            data = {};
        };
        for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (text.data(), (int) text.size())))
        {
            if (line.startsWith ("event: "))
            {
                dispatch();
                name = line.substring (7);
            }
            else if (line.startsWith ("data: "))
                data << line.substring (6);
        }
        dispatch();
        return events;
    }

    juce::MemoryBlock audioOf (const std::vector<std::pair<juce::String, juce::var>>& events)
    {
        juce::MemoryOutputStream out;
        for (const auto& [name, data] : events)
        {
            if (name == "result")
            {
                EXPECT_TRUE (juce::Base64::convertFromBase64 (out, data["output"]["audio_b64"].toString()));
            }
        }
        return out.getMemoryBlock();
    }

    std::uint32_t read32 (const juce::MemoryBlock& b, size_t at)
    {
        const auto* p = static_cast<const std::uint8_t*> (b.getData()) + at;
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    }

    /** A WAV as a program writing to a pipe leaves it: placeholder sizes. */
    juce::MemoryBlock streamedWav (int samples)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (0x7ffff024);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (22050);
        out.writeInt (44100);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (0x7ffff000);
        for (int i = 0; i < samples; ++i)
            out.writeShort ((short) (i * 7));
        return out.getMemoryBlock();
    }

    /** A stand-in program: records its arguments and standard input, then runs the given lines. */
    class FakeSpeaker
    {
    public:
        explicit FakeSpeaker (const juce::String& then)
        {
            const auto script = folder.getRoot().getChildFile ("speaker");
            const auto q = [] (const juce::File& f) { return "'" + f.getFullPathName() + "'"; };
            EXPECT_TRUE (script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > " + q (args()) + "\ncat > " + q (input()) + "\n" + then
                                                 + "\n", false, false, "\n"));
            ::chmod (script.getFullPathName().toRawUTF8(), 0700);
            program = script.getFullPathName();
        }

        juce::File args() const { return folder.getRoot().getChildFile ("args.txt"); }
        juce::File input() const { return folder.getRoot().getChildFile ("stdin.txt"); }
        juce::File file (const juce::String& name) const { return folder.getRoot().getChildFile (name); }

        test::TempAppData folder;
        juce::String program;
    };

    bool hasEspeak()
    {
        return juce::File ("/usr/bin/espeak-ng").existsAsFile();
    }
} // namespace

TEST (LocalSpeechJob, OnlyTextToSpeechMayRunHereAndItNeedsNoUpstream)
{
    test::TempAppData folder;
    const auto dir = folder.getRoot();
    struct Case
    {
        const char* json;
        bool tts, stt, stems;
    };
    const Case cases[] = {
        { R"({"jobs": {"local": {"tts": "espeak-ng", "stt": "espeak-ng"}}})", true, false, false },
        { R"({"jobs": {"local": {"tts": "festival"}}})", false, false, false },
        { R"({"jobs": {"base": "http://10.0.0.1", "endpoints": {"stemsplit": "ep"}, "local": {"tts": "espeak-ng"}}})", true, false, false },
        { R"({"jobs": {"endpoints": {"tts": "ep"}}})", false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        ASSERT_TRUE (dir.getChildFile ("backend.json").replaceWithText (c.json));
        const auto config = ModelConfig::load (dir);
        EXPECT_EQ (config.has ("tts"), c.tts);
        EXPECT_EQ (config.has ("stt"), c.stt);
        EXPECT_EQ (config.has ("stemsplit"), c.stems) << "an upstream needs a usable base and a key";
    }
}

TEST (LocalSpeechJob, EveryVoiceIdHasAnEnglishVoiceOfItsOwn)
{
    const char* ids[] = { "af_heart", "af_bella", "af_nicole", "af_sarah", "af_sky", "am_adam",
                          "am_michael", "bf_emma", "bf_isabella", "bm_george", "bm_lewis" };
    std::set<juce::String> voices;
    for (const auto* id : ids)
    {
        const auto voice = LocalSpeechJob::voiceFor (id);
        EXPECT_TRUE (voice.startsWith (juce::String (id).startsWith ("a") ? "en-us+" : "en-gb+")) << id;
        voices.insert (voice);
    }
    EXPECT_EQ (voices.size(), 11u);
    EXPECT_EQ (LocalSpeechJob::voiceFor ("--help"), LocalSpeechJob::voiceFor ("af_heart"));
}

TEST (LocalSpeechJob, TheTextGoesInOnStandardInputAndTheWavComesBackWithItsTrueSizes)
{
    FakeSpeaker speaker ("cat \"$(dirname \"$0\")/out.wav\"");
    const auto wav = streamedWav (1000);
    ASSERT_TRUE (speaker.file ("out.wav").replaceWithData (wav.getData(), wav.getSize()));

    const auto huge = "-v xx --help; echo spoken "
                    + juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("na\xc3\xafve ")), 17000); // past 100 KB
    Job job;
    EXPECT_EQ (LocalSpeechJob::run (job, makeObject ({ { "text", huge }, { "voice", "bm_lewis" } }), speaker.program), "done");

    EXPECT_EQ (juce::StringArray::fromLines (speaker.args().loadFileAsString().trimEnd()),
               juce::StringArray ({ "--stdout", "-b", "1", "-v", "en-gb+m1", "--stdin" }));
    juce::MemoryBlock given;
    ASSERT_TRUE (speaker.input().loadFileAsData (given));
    EXPECT_LE ((int) given.getSize(), LocalSpeechJob::maxTextBytes);
    EXPECT_GT ((int) given.getSize(), LocalSpeechJob::maxTextBytes - 4);
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) given.getData(), (int) given.getSize()).startsWith ("-v xx --help"));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString ((const char*) given.getData(), (int) given.getSize()))
        << "cut at a character boundary";

    const auto events = eventsOf (job);
    const auto audio = audioOf (events);
    ASSERT_EQ (audio.getSize(), wav.getSize());
    EXPECT_EQ (read32 (audio, 4), audio.getSize() - 8);
    EXPECT_EQ (read32 (audio, 40), audio.getSize() - 44);
    EXPECT_EQ (events.back().first, "done");
}

TEST (LocalSpeechJob, AProgramThatHangsIsKilledAndOneThatFailsOrIsMissingIsAnError)
{
    struct Case
    {
        const char* then;
        int limitMs;
        const char* code;
    };
    const Case cases[] = {
        { "exec sleep 60", 300, "upstream_timeout" },
        { "echo broken; exit 3", 30000, "upstream_error" },
        { "echo not a wav", 30000, "upstream_error" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.then);
        FakeSpeaker speaker (c.then);
        Job job;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (LocalSpeechJob::run (job, makeObject ({ { "text", "Hello." } }), speaker.program, c.limitMs), "failed");
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 20000.0) << "never the program's own 60 s";
        const auto events = eventsOf (job);
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events.back().first, "error");
        EXPECT_EQ (events.back().second["code"].toString(), c.code);
    }

    Job missing;
    EXPECT_EQ (LocalSpeechJob::run (missing, makeObject ({ { "text", "Hello." } }), "/nonexistent/espeak-ng"), "failed");
    EXPECT_EQ (eventsOf (missing).back().second["code"].toString(), "not_configured");

    Job empty;
    EXPECT_EQ (LocalSpeechJob::run (empty, makeObject ({ { "text", "  " } }), "/nonexistent/espeak-ng"), "failed");
    EXPECT_EQ (eventsOf (empty).back().second["code"].toString(), "invalid_request");
}

TEST (LocalSpeechJob, ACancelEndsTheRunningProgram)
{
    FakeSpeaker speaker ("exec sleep 60");
    Job job;
    juce::String state;
    std::thread runner ([&] { state = LocalSpeechJob::run (job, makeObject ({ { "text", "Hello." } }), speaker.program); });
    for (int i = 0; i < 30000 && ! speaker.input().exists(); ++i)
        juce::Thread::sleep (1);
    job.cancel();
    runner.join();
    EXPECT_EQ (state, "cancelled");
}

TEST (LocalSpeechJob, EspeakSpeaksATextThatLooksLikeOptions)
{
    if (! hasEspeak())
        GTEST_SKIP() << "espeak-ng is not installed (scripts/bootstrap.sh installs it)";
    Job job;
    EXPECT_EQ (LocalSpeechJob::run (job, makeObject ({ { "text", "--help -v Kavro is ready." }, { "voice", "af_sky" } })), "done");
    const auto audio = audioOf (eventsOf (job));
    ASSERT_GT (audio.getSize(), 44u);
    EXPECT_EQ (read32 (audio, 4), audio.getSize() - 8);
    EXPECT_EQ (read32 (audio, 40), audio.getSize() - 44);
    EXPECT_EQ (read32 (audio, 24), 22050u);
    EXPECT_GT ((audio.getSize() - 44) / 2, 22050u) << "more than a second of speech: the words were spoken, not obeyed";
}
} // namespace kavrodaw::backend
