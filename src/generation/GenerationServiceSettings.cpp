#include "generation/GenerationServiceSettings.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/UserFolders.h"
#include "cloud/BackendAuthClient.h"

namespace kavrodaw::generation
{
juce::File defaultGenerationDataFolder()
{
    return userConfigFolder().getChildFile ("KavroDAW").getChildFile ("generation");
}

juce::String defaultLocalGenerationServerUrl()
{
    return cloud::BackendAuthClient::getBaseUrl();
}

void reconnectGenerationEngineFromAppSettings (GenerationEngine& engine)
{
    engine.removeAllSampleBackends();

    const auto key = AppSettings::getGoogleGeminiApiKey().trim();
    const auto mode = AppSettings::getGeminiModelPresetIndex() == 1 ? GeminiApiMode::LyriaPro : GeminiApiMode::LyriaClip;
    if (key.isNotEmpty() && engine.connectToGeminiApi (key, mode, LyriaOutputFormat::Mp3))
    {
        Logger::info ("GenerationServiceSettings: Lyria connected");
        return;
    }
    if (engine.connectToLocalServer (defaultLocalGenerationServerUrl()))
    {
        Logger::info ("GenerationServiceSettings: local generation server connected");
        return;
    }
    // The mock is a development backend: it never stands in for the user's service, whose
    // absence the generate panel reports with where to set one up.
    Logger::info ("GenerationServiceSettings: no generation service answers; none is connected");
}

namespace
{
    constexpr int reconnectStopSliceMs = 50;
} // namespace

GenerationReconnector::GenerationReconnector (GenerationEngine& engineToUse, Reconnect reconnectToUse)
    : juce::Thread ("GenerationReconnect"),
      engine (engineToUse),
      reconnect (reconnectToUse ? std::move (reconnectToUse) : Reconnect (reconnectGenerationEngineFromAppSettings))
{
    startThread();
}

GenerationReconnector::~GenerationReconnector()
{
    alive.reset();
    signalThreadShouldExit();
    wake.signal();
    // Each probe can be cut, so the thread ends soon; it is joined, never killed.
    while (isThreadRunning())
    {
        engine.cancelPendingConnects();
        waitForThreadToExit (reconnectStopSliceMs);
    }
}

void GenerationReconnector::reconnectFromSettings()
{
    requested = true;
    wake.signal();
}

void GenerationReconnector::run()
{
    while (! threadShouldExit())
    {
        if (! requested)
        {
            wake.wait (-1); // a request and the destructor both signal it
            continue;
        }

        running = true; // before the request is taken, so that isReconnecting never blinks
        requested = false;
        reconnect (engine);
        running = false;

        std::weak_ptr<GenerationReconnector*> weak = weakAlive;
        juce::MessageManager::callAsync ([weak]
        {
            if (const auto reconnector = weak.lock())
                if (auto callback = (*reconnector)->onReconnected)
                    callback();
        });
    }
}
} // namespace kavrodaw::generation
