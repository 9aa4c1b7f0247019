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
    JackServer (const juce::File& jackd, const juce::String& name) : serverName (name)
    {
        const std::string path = jackd.getFullPathName().toStdString(), n = name.toStdString();
        std::vector<std::string> args { path, "-n", n, "-d", "dummy", "-r", "48000", "-p", "512" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~JackServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
    }

    bool isRunning() const { return pid > 0; }

    /** Once the server takes clients (asked from a child process: a client library that tried
        a server still starting does not retry well in the same process); false after the time
        given, or at once where jack_lsp is not installed to ask with. A program started before
        then finds no server and runs with no device. */
    bool waitUntilItTakesClients (int timeoutMs = 60000) const
    {
        const juce::File lsp ("/usr/bin/jack_lsp");
        if (! isRunning() || ! lsp.existsAsFile())
            return false;
        return test::pumpUntil ([&]
        {
            juce::ChildProcess probe;
            return probe.start (juce::StringArray { lsp.getFullPathName(), "-s", serverName })
                && probe.readAllProcessOutput().contains ("system:");
        }, timeoutMs);
    }

private:
    juce::String serverName;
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
