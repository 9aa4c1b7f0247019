#include "RemixTestSupport.h"

#include "app/AppSettings.h"
#include "backend/ServiceFixture.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/LLMClient.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/Project.h"
#include "stems/SeparationEngine.h"
#include "support/ScriptedHttpServer.h"
#include "ui/remix/VeriZudozPanel.h"

#include <sys/stat.h>

namespace kavrodaw::ui::remixtest
{
namespace
{
    using kavrodaw::test::ScriptedHttpServer;
    using kavrodaw::test::ScriptedResponse;

    /** Sets an environment variable for the life of a test. */
    struct ScopedVariable
    {
        ScopedVariable (const char* n, const juce::String& value) : name (n) { ::setenv (name, value.toRawUTF8(), 1); }
        ~ScopedVariable() { ::unsetenv (name); }
        const char* name;
    };

    /** The panel over Kavro's own service on a free port, signed in, with a source song
        analysed: the separate button runs the shared engine's cloud road to the service. */
    class PanelOnService : public kavrodaw::test::ServiceFixture
    {
    protected:
        std::unique_ptr<ThemeAt> look;
        ScriptedHttpServer upstream;
        std::unique_ptr<ScopedVariable> backendUrl;
        model::Project project;
        AudioFileManager files;
        std::unique_ptr<stems::SeparationEngine> separation;
        std::unique_ptr<AudioEngine> audio;
        cloud::LLMClient llm; // the panel's language model, when a test asks for ideas
        std::unique_ptr<VeriZudozPanel> panel;
        juce::File source;

        void SetUp() override
        {
            look = std::make_unique<ThemeAt>();
            ServiceFixture::SetUp();
        }

        void TearDown() override
        {
            panel.reset();
            audio.reset();
            separation.reset();
            cloud::BackendAuthClient::getInstance().resetForTesting();
            kavrodaw::test::pumpUntil ([] { return false; }, 20);
            ServiceFixture::TearDown();
            backendUrl.reset();
            look.reset();
        }

        /** The service started with the given configuration (none: no upstream), signed in,
            and the panel built with a two-second source set and analysed. */
        void startWith (const juce::String& backendJson, bool withIdeas = false)
        {
            if (backendJson.isNotEmpty())
            {
                dataDir.getChildFile ("backend.json").replaceWithText (backendJson);
                const auto secrets = dataDir.getChildFile ("secrets.json");
                secrets.replaceWithText (R"({"jobs": "rp-service-key"})");
                ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
                startService();
            }
            backendUrl = std::make_unique<ScopedVariable> ("KAVRODAW_BACKEND_URL", "http://127.0.0.1:" + juce::String (port));
            cloud::BackendAuthClient::getInstance().resetForTesting();
            const auto tokens = signIn ("remix@example.com");
            AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);

            separation = std::make_unique<stems::SeparationEngine>();
            audio = std::make_unique<AudioEngine>();
            panel = std::make_unique<VeriZudozPanel> (project, files, *separation, *audio, withIdeas ? &llm : nullptr);
            panel->cacheRoot = look->appData.getRoot().getChildFile ("cache");
            panel->setBounds (0, 0, 1000, 700);

            source = look->appData.getRoot().getChildFile ("songs").getChildFile ("Tune.wav");
            ASSERT_TRUE (source.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (writeWav (source, sine (2, 88200, 0.5f, 440.0)));
            panel->setSource (source);
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([this] { return analysed(); }));
            drainMessages();
        }

        /** A click as the user makes it (delivered through the message loop), then a wait for its effect. */
        static bool click (juce::Button& button, const std::function<bool()>& effect)
        {
            button.triggerClick();
            return kavrodaw::test::pumpUntil (effect);
        }

        /** Runs what is already queued on the message thread, and what that queues in turn. */
        static void drainMessages()
        {
            auto done = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([done] { juce::MessageManager::callAsync ([done] { *done = true; }); });
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([done] { return *done; }));
        }

        bool analysed() const
        {
            const auto state = panel->getEngine().getState();
            return state == remix::RevarevState::Ready || state == remix::RevarevState::Idle;
        }

        bool statusIs (const juce::String& text) const { return panel->getStatusLabel().getText() == text; }

        bool separatingLooksIdle()
        {
            return ! panel->isSeparating() && ! panel->getStemProgressView().isVisible() && panel->getSeparateButton().isEnabled();
        }

        static juce::String wavAsBase64 (const juce::File& scratch, double cycles)
        {
            EXPECT_TRUE (writeWav (scratch, sine (1, 22050, 0.4f, cycles)));
            juce::MemoryBlock data;
            EXPECT_TRUE (scratch.loadFileAsData (data));
            return juce::Base64::toBase64 (data.getData(), data.getSize());
        }
    };

    TEST_F (PanelOnService, AnUnconfiguredServiceEndsTheSeparationWithItsWordsInTheErrorColour)
    {
        startWith ({});
        const auto& theme = getTheme();
        EXPECT_EQ (panel->getStemConfigBar().getSelectedModelId(), "bs-roformer");

        ASSERT_TRUE (click (panel->getSeparateButton(), [this]
        {
            return ! panel->isSeparating() && panel->getStatusLabel().getText().startsWith ("Stem separation failed");
        })) << panel->getStatusLabel().getText();
        EXPECT_EQ (panel->getStemProgressView().getStatusText(), "Uploading audio...");
        EXPECT_TRUE (separatingLooksIdle());
        const auto status = panel->getStatusLabel().getText();
        EXPECT_TRUE (status.startsWith ("Stem separation failed (not_configured): ")) << status;
        EXPECT_EQ (panel->getStatusLabel().findColour (juce::Label::textColourId), theme.error);
        EXPECT_TRUE (panel->getEngine().getAnalysisResult().stems.empty());
        EXPECT_EQ (panel->getInputView().getRow (0)->getStemFile(), juce::File());
    }

    TEST_F (PanelOnService, ACompletedSeparationFillsTheLanesAndASecondOneRunsAnewNotFromTheCache)
    {
        const auto scratch = look->appData.getRoot().getChildFile ("scratch.wav");
        const auto vocals = wavAsBase64 (scratch, 880.0), drums = wavAsBase64 (scratch, 110.0);
        const auto reply = "{\"id\": \"j1\", \"status\": \"COMPLETED\", \"output\": {\"stems\": {\"vocals\": \"" + vocals
                           + "\", \"drums\": \"" + drums + "\"}, \"model_used\": \"bs-roformer\"}}";
        upstream.addRoute ("POST", "/v2/ep-stem/runsync", ScriptedResponse::json (200, reply));
        startWith ("{\"jobs\": {\"base\": \"" + upstream.getBaseUrl() + "\", \"endpoints\": {\"stemsplit\": \"ep-stem\"}}}");

        for (int run = 1; run <= 2; ++run)
        {
            ASSERT_TRUE (click (panel->getSeparateButton(), [this, run]
            {
                return (int) upstream.getRequests().size() == run && ! panel->isSeparating();
            })) << run;
            ASSERT_EQ (panel->getEngine().getAnalysisResult().stems.size(), 2u) << panel->getStatusLabel().getText();
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([this]
            {
                return panel->getInputView().getRow (3)->getStemFile().existsAsFile()
                       && panel->getEngine().getChordProgression().size() == 4;
            })) << run;
            EXPECT_TRUE (separatingLooksIdle()) << run;
            EXPECT_EQ (panel->getEngine().getState(), remix::RevarevState::StemsReady) << run;
            // The stems sit beside the source, vocals in the first lane and drums in the fourth; the
            // second run's under names of their own, the first run's left as they were.
            const auto lane0 = panel->getInputView().getRow (0)->getStemFile();
            const auto folder = source.getParentDirectory().getChildFile ("Tune_stems");
            EXPECT_EQ (lane0.getParentDirectory(), folder);
            EXPECT_EQ (lane0.getFileName(), run == 1 ? "vocals.wav" : "vocals (2).wav");
            EXPECT_EQ (panel->getInputView().getRow (3)->getStemFile().getFileName(), run == 1 ? "drums.wav" : "drums (2).wav");
            EXPECT_TRUE (folder.getChildFile ("vocals.wav").existsAsFile());
            EXPECT_TRUE (folder.getChildFile ("drums.wav").existsAsFile());
            EXPECT_GT (panel->getPlayer().getLengthSeconds(), 0.4);
            // Each press reached the upstream: the cached result of the first run was not reused.
            EXPECT_EQ ((int) upstream.getRequests().size(), run);
        }
        // A failed result afterwards keeps the stems there are.
        stems::SeparationResult failed;
        failed.status = stems::JobStatus::Failed;
        panel->onStemSeparationJobFinished (failed);
        EXPECT_EQ (panel->getStatusLabel().getText(), "Stem separation failed");
        EXPECT_EQ (panel->getEngine().getAnalysisResult().stems.size(), 2u);
        EXPECT_TRUE (panel->getInputView().getRow (0)->getStemFile().existsAsFile());
    }

    TEST_F (PanelOnService, CancellingFromTheProgressViewAppliesNothing)
    {
        auto slow = ScriptedResponse::json (200, "{\"id\": \"j1\", \"status\": \"COMPLETED\", \"output\": {\"stems\": {}}}");
        slow.delayBeforeHeadersMs = 30000;
        upstream.addRoute ("POST", "/v2/ep-stem/runsync", slow);
        startWith ("{\"jobs\": {\"base\": \"" + upstream.getBaseUrl() + "\", \"endpoints\": {\"stemsplit\": \"ep-stem\"}}}");

        ASSERT_TRUE (click (panel->getSeparateButton(), [this] { return panel->isSeparating(); }));
        EXPECT_TRUE (panel->getStemProgressView().isVisible());
        EXPECT_FALSE (panel->getSeparateButton().isEnabled());
        ASSERT_TRUE (click (panel->getStemProgressView().getCancelButton(), [this] { return ! panel->isSeparating(); }));
        EXPECT_TRUE (separatingLooksIdle());
        EXPECT_EQ (panel->getStatusLabel().getText(), "Cancelled");
        EXPECT_EQ (panel->getStatusLabel().findColour (juce::Label::textColourId), getTheme().error);
        // Nothing of the abandoned run arrives afterwards.
        kavrodaw::test::pumpUntil ([] { return false; }, 300);
        EXPECT_EQ (panel->getStatusLabel().getText(), "Cancelled");
        EXPECT_TRUE (panel->getEngine().getAnalysisResult().stems.empty());
    }

    TEST_F (PanelOnService, APanelDestroyedMidSeparationIsToldNothingAfterwards)
    {
        auto slow = ScriptedResponse::json (200, "{\"id\": \"j1\", \"status\": \"COMPLETED\", \"output\": {\"stems\": {}}}");
        slow.delayBeforeHeadersMs = 1500;
        upstream.addRoute ("POST", "/v2/ep-stem/runsync", slow);
        startWith ("{\"jobs\": {\"base\": \"" + upstream.getBaseUrl() + "\", \"endpoints\": {\"stemsplit\": \"ep-stem\"}}}");

        ASSERT_TRUE (click (panel->getSeparateButton(), [this] { return panel->isSeparating(); }));
        // Let the request reach the service, then take the panel away while it waits.
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([this] { return ! upstream.getRequests().empty(); }));
        panel.reset();
        // The service's late answer and any progress find no panel (AddressSanitizer watches).
        kavrodaw::test::pumpUntil ([] { return false; }, 2500);
        EXPECT_EQ (upstream.getRequests().size(), 1u);
    }

    TEST_F (PanelOnService, TheChecksBeforeASeparationSayWhatIsMissing)
    {
        startWith ({});
        panel->reset();
        drainMessages(); // the engine's word that it is idle again
        EXPECT_TRUE (click (panel->getSeparateButton(), [this] { return statusIs ("Load a source file first"); }));
        EXPECT_TRUE (separatingLooksIdle());

        panel->setSource (source);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([this] { return analysed(); }));
        drainMessages();
        panel->getStemConfigBar().setCloudModels ({});
        EXPECT_TRUE (click (panel->getSeparateButton(), [this] { return statusIs ("No stem model selected. Install models in Settings."); }));
        EXPECT_EQ (panel->getStatusLabel().findColour (juce::Label::textColourId), getTheme().warning);
        EXPECT_TRUE (separatingLooksIdle());
        EXPECT_TRUE (upstream.getRequests().empty());
    }

    // The service has no language model: the panel says so in its own words, in the error
    // colour, and keeps what the ideas box held; nothing stands in for the missing ideas.
    TEST_F (PanelOnService, IdeasFromAServiceWithoutAModelShowItsReasonAndPutNothingInTheBox)
    {
        startWith ({}, true);
        auto* button = dynamic_cast<juce::Button*> (panel->findChild ("ideasButton"));
        auto* box = dynamic_cast<juce::TextEditor*> (panel->findChild ("ideasEditor"));
        ASSERT_NE (button, nullptr);
        ASSERT_NE (box, nullptr);
        const auto before = box->getText();

        ASSERT_TRUE (click (*button, [this] { return panel->getStatusLabel().getText().startsWith ("AI ideas failed: "); }))
            << panel->getStatusLabel().getText();
        const auto status = panel->getStatusLabel().getText();
        EXPECT_TRUE (status.contains ("no model configured")) << status;
        EXPECT_EQ (panel->getStatusLabel().findColour (juce::Label::textColourId), getTheme().error);
        EXPECT_EQ (box->getText(), before);
        EXPECT_FALSE (box->getText().contains ("Try layering stems"));
        EXPECT_TRUE (button->isEnabled());
    }
} // namespace
} // namespace kavrodaw::ui::remixtest
