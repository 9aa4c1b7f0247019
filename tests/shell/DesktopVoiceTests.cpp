#include "DesktopApp.h"

#include "app/AppSettings.h"
#include "engine/support/JackDummy.h"
#include "onboarding/UserProfileStore.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "voice/BackendSttClient.h"
#include "voice/BackendTtsClient.h"
#include "voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The real program with the voice assistant switched on, its microphone fed by a metronome
// on a JACK server of the test's own, and its speech services scripted on loopback.
namespace kavrodaw::test
{
namespace
{
    using namespace desktop;

    bool voiceDeskToolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool", "import", "jackd", "jack_metro", "jack_connect", "jack_lsp" })
            if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }

    juce::String run (const juce::StringArray& args)
    {
        juce::ChildProcess child;
        return child.start (args) ? child.readAllProcessOutput() : juce::String();
    }

    /** Half a second of a voice-like tone as a WAV, base64, for the scripted text-to-speech. */
    juce::String spokenAnswerBase64()
    {
        std::vector<std::int16_t> samples (12000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (std::int16_t) (6000.0 * std::sin (0.08 * (double) i) * std::sin (0.0005 * (double) i));
        const auto wav = makeWav (24000, 1, samples);
        return juce::Base64::toBase64 (wav.getData(), wav.getSize());
    }
} // namespace

TEST (KavroVoiceOnItsOwnDisplay, ThePillShowsIdleListeningALineAndTheVoiceMenu)
{
    if (! voiceDeskToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox, xdotool, import and the JACK tools are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    TempAppData appData;
    const auto shots = juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("voice-shots");
    ASSERT_TRUE (shots.createDirectory().wasOk());
    const auto shoot = [&] (const PrivateDisplay& display, const juce::String& name)
    {
        Child grab (spawnWith ({ "import", "-display", display.name.toStdString(), "-window", "root",
                                 shots.getChildFile (name + ".png").getFullPathName().toStdString() },
                               {}, appData.getRoot().getChildFile ("import.out"), appData.getRoot().getChildFile ("import.err")));
        EXPECT_TRUE (grab.waitForExit (30000));
    };

    // A JACK server of the test's own: Kavro's device, and the metronome that plays the "voice".
    const auto serverName = "kavro-voice-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    JackServer jack (juce::File ("/usr/bin/jackd"), serverName);
    ASSERT_TRUE (jack.isRunning());
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    for (int i = 0; i < 200 && ! run ({ "jack_lsp", "-s", serverName }).contains ("system:capture"); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    // Settings: a returning, signed-in user with the voice assistant and its microphone on.
    AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
    onboarding::UserProfileStore::setStarterProjectLoaded (true);
    AppSettings::setVoiceAssistantEnabled (true);
    AppSettings::setVoiceAssistantMicEnabled (true);
    AppSettings::setVoiceAssistantSpeechOutputEnabled (true);
    ASSERT_TRUE (appData.getKavroFolder().getChildFile ("audioDeviceState.xml").replaceWithText (
        R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000" audioDeviceBufferSize="512" audioDeviceInChans="11" audioDeviceOutChans="11"/>)"));

    ScriptedHttpServer server;
    server.addRoute ("POST", voice::BackendSttClient::jobPath,
                     ScriptedResponse::sse ({ { "result", R"({"output": {"text": "Hey Kavro, add an audio track."}})" }, { "done", "{}" } }));
    server.addRoute ("POST", voice::BackendTtsClient::jobPath,
                     ScriptedResponse::sse ({ { "result", "{\"output\": {\"audio_b64\": \"" + spokenAnswerBase64() + "\"}}" }, { "done", "{}" } }));
    server.setFallback ([] (const RecordedRequest&) { return ScriptedResponse::json (404, "{}"); });

    PrivateDisplay display (appData.getRoot(), 1440, 900);
    ASSERT_TRUE (display.isUp());
    RunningKavro app (display, appData.getRoot(), "voice", server.getBaseUrl());
    ASSERT_TRUE (app.waitForMainWindow (60000)) << app.log();
    (void) answerStartupQuestions (display, app.err, appData.getRoot(), app.process, { "Plugin Scan", "What's New" }, 30000, 2);
    ASSERT_TRUE (app.waitForLog ("VoiceAssistant: enabled (threshold=0.025)", 30000)) << app.log();
    ASSERT_TRUE (app.waitForLog ("VoiceAssistant: finished speaking", 30000)) << "the greeting plays through the device\n" << app.log();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    shoot (display, "voice-idle");

    // The metronome into every input of Kavro's JACK client: beeps the detector hears as speech.
    Child metro (spawnWith ({ "jack_metro", "-n", "voicemetro", "-b", "200", "-f", "300", "-A", "0.6", "-D", "250" }, {},
                            appData.getRoot().getChildFile ("metro.out"), appData.getRoot().getChildFile ("metro.err")));
    juce::String metroPort;
    juce::StringArray kavroInputs;
    for (int i = 0; i < 100 && (metroPort.isEmpty() || kavroInputs.isEmpty()); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        kavroInputs.clear();
        for (const auto& port : juce::StringArray::fromLines (run ({ "jack_lsp", "-s", serverName })))
        {
            if (port.startsWith ("voicemetro:"))
                metroPort = port.trim();
            else if (! port.startsWith ("system:") && port.containsIgnoreCase ("in"))
                kavroInputs.add (port.trim());
        }
    }
    ASSERT_TRUE (metroPort.isNotEmpty() && ! kavroInputs.isEmpty()) << run ({ "jack_lsp", "-s", serverName });
    for (const auto& input : kavroInputs)
        (void) run ({ "jack_connect", "-s", serverName, metroPort, input });

    ASSERT_TRUE (app.waitForLog ("VoiceAssistant: Idle -> Listening", 30000)) << app.log();
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    shoot (display, "voice-listening");

    // The beeps never leave 2.5 s of quiet: the utterance is cut after 8 s and transcribed.
    ASSERT_TRUE (app.waitForLog ("VoiceAssistant: AI response", 60000)) << app.log();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    shoot (display, "voice-line");
    metro.kill (SIGTERM);
    (void) metro.waitForExit (5000);
    EXPECT_TRUE (app.log().contains ("VoiceAssistant: max listening timeout, forcing speech end"));
    EXPECT_TRUE (app.log().contains ("VoiceAssistant: Processing -> Speaking"));

    // The voice menu opens at a popup click on the pill, in its strip along the editor's
    // bottom at x 8; the editor ends where the window does, and the window fills the display.
    ASSERT_TRUE (app.waitForLog ("VoiceAssistant: Speaking -> Idle", 30000));
    std::this_thread::sleep_for (std::chrono::milliseconds (3500)); // the line has faded
    (void) display.xdotool ({ "mousemove", "60", juce::String (900 - 41 + 19), "click", "3" }, appData.getRoot());
    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    shoot (display, "voice-menu");
    (void) display.xdotool ({ "key", "Escape" }, appData.getRoot());

    app.process.kill (SIGTERM);
    EXPECT_TRUE (app.process.waitForExit (30000)) << app.log();
    for (const auto* name : { "voice-idle", "voice-listening", "voice-line", "voice-menu" })
        EXPECT_GT (shots.getChildFile (juce::String (name) + ".png").getSize(), 10000) << name;
    ::unsetenv ("JACK_DEFAULT_SERVER");
    ::unsetenv ("JACK_NO_START_SERVER");
}
} // namespace kavrodaw::test
