#include "session/Session.h"

#include "app/Logger.h"
#include "stock_plugins/factory/StockPluginFactories.h"

namespace kavrodaw
{
namespace
{
std::unique_ptr<model::Project> orNewProject (std::unique_ptr<model::Project> project)
{
    // The stock plug-ins are part of every session's catalogue.
    stock::installStockPluginFactories();
    return project != nullptr ? std::move (project) : std::make_unique<model::Project> ("New Project");
}
} // namespace

Session::Session (std::unique_ptr<model::Project> project, std::unique_ptr<MidiPortBackend> midiPorts)
    : project_ (orNewProject (std::move (project))),
      pluginManager_ (std::make_unique<plugins::PluginManager>()),
      audioEngine_ (std::move (midiPorts)),
      instruments_ (pluginManager_.get(), &audioEngine_),
      documents_ (*project_, audioEngine_, fileManager_, *pluginManager_, undoManager_)
{
    project_->setReleaseQueue (&releaseQueue_);
    documents_.setReleaseQueue (&releaseQueue_);
    // The song an open replaced goes once the new one's plug-ins are all made: its turns
    // would otherwise come between the steps making them, and the song be whole later.
    releaseQueue_.holdWhile ([this] { return audioEngine_.isBuildingInSteps(); });
}

Session::~Session()
{
    releaseQueue_.holdWhile ({});
    documents_.releaseLockFile();
    // What a replaced song left goes while what its plug-ins need is still here.
    releaseQueue_.releaseAll();
    project_->setReleaseQueue (nullptr);
    documents_.setReleaseQueue (nullptr);
}

void Session::startEngine (bool openDevice)
{
    audioEngine_.setFileManager (&fileManager_);
    audioEngine_.setProject (project_.get());
    audioEngine_.getControlSurfaceTarget().setActionExecutor (&actionExecutor_);
    audioEngine_.setActionExecutor (&actionExecutor_);
    audioEngine_.setPluginManager (pluginManager_.get());

    audioEngine_.onPluginLoadFailures = [] (const juce::StringArray& failures)
    {
        for (const auto& failure : failures)
            Logger::warning ("Plugin load failure: " + failure);
    };

    if (openDevice)
        audioEngine_.initialiseAudio();
}

void Session::shutdownAudio()
{
    audioEngine_.shutdownAudio();
}
} // namespace kavrodaw
