#include "DesktopDriver.h"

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
#include <csignal>
#include <cstdlib>

// The real program with the voice assistant switched on, its microphone fed by a metronome
// on a JACK server of the test's own, and its speech services scripted on loopback.
namespace kavrodaw::test
{
namespace
{
    using namespace desktop;

    bool voiceDeskToolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool", "xwininfo", "jackd", "jack_metro", "jack_connect", "jack_lsp" })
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
        GTEST_SKIP() << "Xvfb, openbox, xdotool, xwininfo and the JACK tools are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    TempAppData appData;
    const auto shots = juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("voice-shots");
    ASSERT_TRUE (shots.createDirectory().wasOk());

    // A JACK server of the test's own: Kavro's device, and the metronome that plays the "voice".
    const auto serverName = "kavro-voice-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    JackServer jack (juce::File ("/usr/bin/jackd"), serverName);
    ASSERT_TRUE (jack.isRunning());
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    ASSERT_TRUE (askUntil (20000, [&] { return run ({ "jack_lsp", "-s", serverName }).contains ("system:capture"); }));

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
    DesktopDriver driver (display, appData.getRoot());
    RunningKavro app (display, appData.getRoot(), "voice", server.getBaseUrl());
    ASSERT_TRUE (app.waitForMainWindow (60000)) << app.log();
    (void) answerStartupQuestions (display, app.err, appData.getRoot(), app.process, { "Plugin Scan", "What's New" }, 30000, 2);
    ASSERT_TRUE (app.waitForLog ("VoiceAssistant: enabled (threshold=0.025)", 30000)) << app.log();
    ASSERT_TRUE (app.waitForLog ("VoiceAssistant: finished speaking", 30000)) << "the greeting plays through the device\n" << app.log();

    // The pill sits in its strip along the editor's bottom (44 high, the pill 38 high in its
    // middle) at x 8; the editor fills the main window's content. Idle it is 160 wide, listening
    // 180 and 340 while it shows a line: a width shows as the pill's fill where the strip was
    // bare in the idle picture.
    const auto mainWindow = driver.waitForWindow ("Kavro \\[BETA\\]", 30000);
    ASSERT_TRUE (mainWindow.isNotEmpty()) << display.describeWindows (appData.getRoot());
    const auto content = driver.contentOf (mainWindow);
    ASSERT_FALSE (content.isEmpty());
    const juce::Rectangle<int> strip (content.getX(), content.getBottom() - 44, 360, 44);
    const auto screen = juce::Rectangle<int> (1440, 900);
    const auto shoot = [&] (const juce::String& name)
    {
        EXPECT_TRUE (display.savePicture (screen, shots.getChildFile (name + ".png"))) << name;
    };
    ASSERT_TRUE (waitForStillScreen (display, strip)) << "the idle pill is drawn";
    const auto idle = display.grab (strip);
    shoot ("voice-idle");
    const auto pillWider = [&] (int width)
    {
        const juce::Point<int> inside (8 + width - 4, 22); // in the strip, on the pill's middle row
        return display.grab (strip).getPixelAt (inside.x, inside.y) != idle.getPixelAt (inside.x, inside.y);
    };

    // The metronome into every input of Kavro's JACK client: beeps the detector hears as speech.
    Child metro (spawnWith ({ "jack_metro", "-n", "voicemetro", "-b", "200", "-f", "300", "-A", "0.6", "-D", "250" }, {},
                            appData.getRoot().getChildFile ("metro.out"), appData.getRoot().getChildFile ("metro.err")));
    juce::String metroPort;
    juce::StringArray kavroInputs;
    ASSERT_TRUE (askUntil (10000, [&]
    {
        kavroInputs.clear();
        for (const auto& port : juce::StringArray::fromLines (run ({ "jack_lsp", "-s", serverName })))
        {
            if (port.startsWith ("voicemetro:"))
                metroPort = port.trim();
            else if (! port.startsWith ("system:") && port.containsIgnoreCase ("in"))
                kavroInputs.add (port.trim());
        }
        return metroPort.isNotEmpty() && ! kavroInputs.isEmpty();
    })) << run ({ "jack_lsp", "-s", serverName });
    for (const auto& input : kavroInputs)
        (void) run ({ "jack_connect", "-s", serverName, metroPort, input });

    ASSERT_TRUE (app.waitForLog ("VoiceAssistant: Idle -> Listening", 30000)) << app.log();
    ASSERT_TRUE (askUntil (30000, [&] { return pillWider (180); })) << "the pill shows it listens";
    shoot ("voice-listening");

    // The beeps never leave 2.5 s of quiet: the utterance is cut after 8 s and transcribed. The
    // metronome stops at the answer: the microphone is closed until the answer has been spoken.
    ASSERT_TRUE (app.waitForLog ("VoiceAssistant: AI response", 60000)) << app.log();
    metro.kill (SIGTERM);
    EXPECT_TRUE (metro.waitForExit (5000));
    ASSERT_TRUE (askUntil (30000, [&] { return pillWider (340); })) << "the pill shows the line";
    shoot ("voice-line");
    EXPECT_TRUE (app.log().contains ("VoiceAssistant: max listening timeout, forcing speech end"));
    EXPECT_TRUE (app.log().contains ("VoiceAssistant: Processing -> Speaking"));

    // Back to Idle with the line faded: the strip shows the idle pill again. Then the voice menu
    // opens at a popup click on the pill, once the pill is what the pointer is over there.
    ASSERT_TRUE (app.waitForLog ("VoiceAssistant: Speaking -> Idle", 30000)) << app.log();
    ASSERT_TRUE (askUntil (30000, [&] { return looksTheSame (idle, display.grab (strip)); })) << "the line fades";
    const juce::Point<int> pill (strip.getX() + 60, strip.getY() + 22);
    const auto frame = driver.frameOf (mainWindow);
    ASSERT_TRUE (askUntil (30000, [&]
    {
        const auto under = driver.windowAt (pill);
        return under == mainWindow || under == frame;
    })) << display.describeWindows (appData.getRoot());
    juce::String menu;
    for (int attempt = 0; attempt < 4 && menu.isEmpty(); ++attempt)
        if (driver.run ({ "mousemove", juce::String (pill.x), juce::String (pill.y), "click", "3" }).ok)
            menu = driver.waitForWindow ("^menu$", attempt < 3 ? 15000 : 30000);
    ASSERT_TRUE (menu.isNotEmpty()) << display.describeWindows (appData.getRoot());
    const auto menuArea = driver.contentOf (menu);
    ASSERT_FALSE (menuArea.isEmpty());
    ASSERT_TRUE (waitForStillScreen (display, menuArea)) << "the menu draws its items";
    shoot ("voice-menu");
    // The menu's window holds the keyboard; an Escape that came while it was still busy is pressed again.
    bool closed = false;
    for (int press = 0; press < 4 && ! closed; ++press)
        closed = driver.run ({ "key", "--clearmodifiers", "Escape" }).ok && driver.waitUntilGone (menu, "^menu$", press < 3 ? 10000 : 30000);
    EXPECT_TRUE (closed) << "Escape closes the menu\n" << display.describeWindows (appData.getRoot());

    app.process.kill (SIGTERM);
    EXPECT_TRUE (app.process.waitForExit (30000)) << app.log();
    for (const auto* name : { "voice-idle", "voice-listening", "voice-line", "voice-menu" })
        EXPECT_GT (shots.getChildFile (juce::String (name) + ".png").getSize(), 10000) << name;
    ::unsetenv ("JACK_DEFAULT_SERVER");
    ::unsetenv ("JACK_NO_START_SERVER");
}
} // namespace kavrodaw::test
