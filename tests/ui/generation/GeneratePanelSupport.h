#pragma once

#include "app/AppSettings.h"
#include "generation/ACEStepClient.h"
#include "generation/GenerationEngine.h"
#include "generation/GenerationTestSupport.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/generation/GeneratePanel.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace kavrodaw::test
{
/** A generation backend that records each request and answers from a function of the test. */
class RecordingBackend final : public generation::ACEStepClient
{
public:
    using Answer = std::function<generation::GenerationResult (const generation::GenerationRequest&)>;

    explicit RecordingBackend (Answer answerToUse) : answer (std::move (answerToUse)) {}

    generation::ModelInfo getModelInfo() const override { return { "recording", "recording", true, 300.0, {} }; }
    generation::GenerationResult generate (const generation::GenerationRequest& request) override
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            requests.push_back (request);
        }
        return answer (request);
    }
    bool connect() override { return true; }
    void disconnect() override {}
    bool isConnected() const override { return true; }

    std::vector<generation::GenerationRequest> getRequests() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return requests;
    }

private:
    Answer answer;
    mutable std::mutex lock;
    std::vector<generation::GenerationRequest> requests;
};

/** A generate panel over an engine in a private folder, with the editor's questions
    answered by the fixture: its tracks, their files and the tempo. */
class PanelHarness
{
public:
    PanelHarness()
    {
        panel = std::make_unique<ui::GeneratePanel> (*engine);
        panel->getProjectTempo = [this] { return tempo; };
        panel->getAudioTracks = [this] { return tracks; };
        panel->getTrackAudioFile = [this] (const juce::String& id)
        {
            const auto found = files.find (id);
            return found != files.end() ? found->second : juce::File();
        };
        panel->onMiniMaxAudioReady = [this] (const juce::File& f, double s)
        {
            placedMiniMax.emplace_back (f, s);
            return notPlaced;
        };
        panel->onAceStepAudioReady = [this] (const juce::File& f, double s)
        {
            placedAceStep.emplace_back (f, s);
            return notPlaced;
        };
    }

    ~PanelHarness()
    {
        panel.reset();
        engine.reset();
        pumpFor (20);
    }

    template <typename Type>
    Type& find (const char* id) const
    {
        auto* component = dynamic_cast<Type*> (panel->findChildWithID (id));
        EXPECT_NE (component, nullptr) << id;
        return *component;
    }

    bool visible (const char* id) const { return find<juce::Component> (id).isVisible(); }
    void select (const char* comboId, int itemId) { find<juce::ComboBox> (comboId).setSelectedId (itemId, juce::sendNotificationSync); }
    void type (const char* editorId, const juce::String& text) { find<juce::TextEditor> (editorId).setText (text, true); }
    juce::String text (const char* editorId) const { return find<juce::TextEditor> (editorId).getText(); }
    bool enabled (const char* id) const { return find<juce::Component> (id).isEnabled(); }

    /** A backend that answers every queued job, under the name "local". */
    RecordingBackend& useBackend (RecordingBackend::Answer answer)
    {
        auto backend = std::make_unique<RecordingBackend> (std::move (answer));
        auto& ref = *backend;
        engine->getRouter().addBackend ("local", std::move (backend));
        return ref;
    }

    TempAppData appData;
    std::unique_ptr<generation::GenerationEngine> engine =
        std::make_unique<generation::GenerationEngine> (appData.getRoot().getChildFile ("generation"));
    std::unique_ptr<ui::GeneratePanel> panel;
    double tempo = 120.0;
    std::vector<std::pair<juce::String, juce::String>> tracks;
    std::map<juce::String, juce::File> files;
    std::vector<std::pair<juce::File, double>> placedMiniMax, placedAceStep;
    juce::String notPlaced; // what the placing answers: empty when it placed the file
};
} // namespace kavrodaw::test
