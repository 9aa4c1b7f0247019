#include "spatial/VisualizationAnalysisThread.h"

#include "app/Logger.h"
#include "app/WebSocketFrame.h"
#include "spatial/SpatialProtocol.h"
#include "spatial/VisualizationEventServer.h"

namespace kavrodaw::spatial
{
VisualizationAnalysisThread::VisualizationAnalysisThread (const LevelSource& source)
    : juce::Thread ("VisualizationAnalysis"), levels (source)
{
}

VisualizationAnalysisThread::~VisualizationAnalysisThread()
{
    stop();
}

void VisualizationAnalysisThread::setServer (VisualizationEventServer* newServer)
{
    if (auto* old = server.load(); old != nullptr && old != newServer)
        old->removeClientWaiter (this);
    server = newServer;
    if (newServer != nullptr)
        newServer->addClientWaiter (this);
    if (newServer == nullptr)
        stop();
    else
        start();
}

void VisualizationAnalysisThread::start()
{
    if (isThreadRunning())
        return;
    frameCount = 0;
    startThread (juce::Thread::Priority::low);
    Logger::info ("VisualizationAnalysisThread: started");
}

void VisualizationAnalysisThread::stop()
{
    if (! isThreadRunning())
        return;
    signalThreadShouldExit();
    notify();
    stopThread (500);
    Logger::info ("VisualizationAnalysisThread: stopped (frames sent: " + juce::String (frameCount.load()) + ")");
}

void VisualizationAnalysisThread::run()
{
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    char text[protocol::audioFrameBufferBytes];
    juce::uint8 frame[protocol::audioFrameBufferBytes + 10];

    // The next turn's time on a fixed grid of 16 ms, so the cadence keeps its phase
    // whatever the turn itself and the wake-up cost.
    double nextTurnMs = startMs;

    while (! threadShouldExit())
    {
        const auto turnStartMs = juce::Time::getMillisecondCounterHiRes();
        auto* target = server.load();

        if (target == nullptr || target->getConnectionCount() == 0)
        {
            // Woken when the server accepts a client, or by stop.
            wait (-1);
            nextTurnMs = 0;
            continue;
        }

        const int length = formatAudioFrame (text, sizeof (text), levels.getPeakLevel (0), levels.getPeakLevel (1),
                                             levels.getRmsLevel (0), levels.getRmsLevel (1), frameCount.load(),
                                             turnStartMs - startMs);
        if (length > 0)
        {
            const auto size = kavrodaw::encodeTextFrameRaw (text, (size_t) length, frame, sizeof (frame));
            if (size > 0)
                target->broadcastRaw (frame, (int) size);
        }
        frameCount.fetch_add (1);

        const auto now = juce::Time::getMillisecondCounterHiRes();
        nextTurnMs = (nextTurnMs <= 0 || now - nextTurnMs > framePeriodMs) ? turnStartMs + framePeriodMs
                                                                           : nextTurnMs + framePeriodMs;
        wait (juce::jmax (1, (int) (nextTurnMs - now)));
    }
}
} // namespace kavrodaw::spatial
