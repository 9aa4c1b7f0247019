#pragma once

#include "engine/AudioEngine.h"
#include "support/MessagePump.h"

#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace kavrodaw::test
{
/** A JACK server with the dummy driver, stopped with SIGTERM so that it removes
    its shared-memory registration.
*/
class JackServer
{
public:
    JackServer (const juce::File& jackd, const juce::String& name)
        : serverName (name), program (jackd.getFullPathName().toStdString()),
          said (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".jackd.log"))
    {
        start();
    }

    ~JackServer()
    {
        stop();
        (void) said.deleteFile();
    }

    bool isRunning() const { return pid > 0; }

    /** Once the server takes clients (asked from a child process: a client library that tried
        a server still starting does not retry well in the same process); false after the time
        given, or at once where jack_lsp is not installed to ask with. A program started before
        then finds no server and runs with no device. */
    bool waitUntilItTakesClients (int timeoutMs = 60000)
    {
        const juce::File lsp ("/usr/bin/jack_lsp");
        if (! isRunning() || ! lsp.existsAsFile())
            return false;
        // A server that ended at its start (a busy machine's shared memory, a name's registry
        // left by another) is started once more.
        bool startedAgain = false;
        return test::pumpUntil ([&]
        {
            if (! startedAgain && hasEnded())
            {
                startedAgain = true;
                start();
            }
            juce::ChildProcess probe;
            return probe.start (juce::StringArray { lsp.getFullPathName(), "-s", serverName })
                && probe.readAllProcessOutput().contains ("system:");
        }, timeoutMs);
    }

    /** What the server wrote, for a failure's message. */
    juce::String whatItSaid() const { return said.loadFileAsString().getLastCharacters (2000); }

private:
    void start()
    {
        std::vector<std::string> args { program, "-n", serverName.toStdString(), "-d", "dummy", "-r", "48000", "-p", "512" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        const std::string log = said.getFullPathName().toStdString();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    void stop()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
            pid = -1;
        }
    }

    /** True once the server's process has ended (it is then reaped). */
    bool hasEnded()
    {
        int status = 0;
        if (pid > 0 && ::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            return true;
        }
        return false;
    }

    juce::String serverName;
    std::string program;
    juce::File said;
    pid_t pid = -1;
};

/** A JACK server with the dummy driver and the engine's device manager opened on it;
    skips the test (with the reason) where that cannot be had. */
struct JackSetUp
{
    std::unique_ptr<JackServer> server;
    juce::String skipReason;

    bool open (AudioEngine& engine, bool withInputs)
    {
        const juce::File jackd ("/usr/bin/jackd");
        if (! jackd.existsAsFile())
            return fail ("jackd is not installed");

        const auto serverName = "kavro-test-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
        server = std::make_unique<JackServer> (jackd, serverName);
        if (! server->isRunning())
            return fail ("jackd could not be started");

        ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);

        if (juce::File ("/usr/bin/jack_lsp").existsAsFile() && ! server->waitUntilItTakesClients())
            return fail ("the JACK server did not start");

        auto& devices = engine.getDeviceManager();
        (void) devices.getAvailableDeviceTypes(); // creates the back ends
        devices.setCurrentAudioDeviceType ("JACK", true);
        // The server takes a moment before it accepts clients.
        juce::StringArray outputs, inputs;
        for (int attempt = 0; attempt < 100 && outputs.isEmpty(); ++attempt)
        {
            if (auto* type = devices.getCurrentDeviceTypeObject())
            {
                type->scanForDevices();
                outputs = type->getDeviceNames (false);
                inputs = type->getDeviceNames (true);
            }
            if (outputs.isEmpty())
                juce::Thread::sleep (50);
        }

        if (outputs.isEmpty() || (withInputs && inputs.isEmpty()))
            return fail ("the JACK server offers no devices");

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        devices.getAudioDeviceSetup (setup);
        setup.outputDeviceName = outputs[0];
        setup.inputDeviceName = withInputs ? inputs[0] : juce::String();
        setup.useDefaultOutputChannels = true;
        setup.useDefaultInputChannels = withInputs;
        if (! devices.setAudioDeviceSetup (setup, true).isEmpty() || devices.getCurrentAudioDevice() == nullptr)
            return fail ("the JACK server did not accept a client");

        devices.addAudioCallback (&engine);
        return true;
    }

    bool fail (const juce::String& reason)
    {
        skipReason = reason;
        return false;
    }
};
} // namespace kavrodaw::test
