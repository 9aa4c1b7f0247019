#include "ui/generation/AceStepDialog.h"

#include "GeneratePanelSupport.h"
#include "model/ActionExecutor.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTestSupport.h"
#include "generation/BackendACEStepClient.h"
#include "model/Clip.h"
#include "model/Project.h"
#include "model/Track.h"
#include "support/ScriptedHttpServer.h"

namespace kavrodaw::ui
{
namespace
{
    using test::ScriptedResponse;

    class AceStepDialogTest : public ::testing::Test
    {
    protected:
        AceStepDialogTest()
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
            dialog = std::make_unique<AceStepDialog> (project, executor);
            dialog->outputFolder = appData.getRoot().getChildFile ("samples");
        }

        ~AceStepDialogTest() override
        {
            released->signal();
            dialog.reset();
            test::pumpFor (50);
            cloud::BackendAuthClient::getInstance().resetForTesting();
        }

        template <typename Type>
        Type& find (const char* id)
        {
            auto* component = dynamic_cast<Type*> (dialog->findChildWithID (id));
            EXPECT_NE (component, nullptr) << id;
            return *component;
        }

        ScriptedResponse success (bool hold = false)
        {
            auto response = ScriptedResponse::sse ({ { "result", "{\"output\": {\"audio_base64\": \"" + test::makeWavBase64 (0.5, 48000.0, 2)
                                                                      + "\", \"duration\": 0.5}}" },
                                                     { "done", "{}" } });
            if (hold)
                response.chunks.insert (response.chunks.begin(), test::BodyChunk { ": waiting\n\n", 0, released });
            return response;
        }

        int audioTracksNamed (const juce::String& name) const
        {
            int n = 0;
            for (const auto& track : project.getTracks())
                n += track->isAudioTrack() && track->getName().equalsIgnoreCase (name) ? 1 : 0;
            return n;
        }

        test::TempAppData appData;
        test::ScriptedHttpServer server;
        test::ReplyTable replies { server };
        test::ScopedEnvironment backendUrl { "KAVRODAW_BACKEND_URL", server.getBaseUrl().toRawUTF8() };
        std::shared_ptr<juce::WaitableEvent> released = std::make_shared<juce::WaitableEvent> (true);
        model::Project project { "Dialog" };
        juce::UndoManager undoManager;
        model::ActionExecutor executor { undoManager };
        std::unique_ptr<AceStepDialog> dialog;
    };
} // namespace

TEST_F (AceStepDialogTest, ADoubleClickRunsOneJobAndTheClipLandsOnTheNamedAudioTrack)
{
    project.addTrack ("Generated", model::TrackType::midi);
    auto* audio = project.addTrack ("generated", model::TrackType::audio);
    replies.set ("POST", generation::BackendACEStepClient::jobPath, success (true));
    find<juce::TextEditor> ("prompt").setText ("  driving lofi  ");
    find<juce::ComboBox> ("model").setSelectedId (2);

    dialog->onGenerateClicked();
    dialog->onGenerateClicked();
    EXPECT_FALSE (find<juce::Button> ("generate").isEnabled());
    EXPECT_EQ (dialog->getStatusText(), "Generating... (this may take 30-90 seconds)");
    ASSERT_TRUE (server.waitForRequests (1));
    released->signal();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! dialog->isBusy(); }));
    test::pumpFor (100);
    EXPECT_EQ (server.getRequestCount(), 1);

    EXPECT_EQ (dialog->getStatusText(), "Done! Clip placed on track 'Generated'.");
    EXPECT_EQ (audio->getClips().size(), 1u);
    EXPECT_EQ (audioTracksNamed ("generated"), 1);
    EXPECT_EQ (audio->getClips().front()->getAudioData()->sourceFilePath.isNotEmpty(), true);
    EXPECT_TRUE (juce::File (audio->getClips().front()->getAudioData()->sourceFilePath).isAChildOf (dialog->outputFolder));
    EXPECT_EQ (executor.getUndoDescription(), "Generate audio (ACE-Step)");

    const auto body = juce::JSON::parse (server.getRequests().front().getBodyAsString());
    EXPECT_EQ (body["prompt"].toString(), "driving lofi");
    EXPECT_EQ ((int) body["inference_steps"], 27);
    EXPECT_EQ (body["model"].toString(), "acestep-v15-xl-sft");
    EXPECT_EQ ((int) body["duration"], 30);

    EXPECT_TRUE (executor.undo());
    EXPECT_TRUE (audio->getClips().empty());
}

TEST_F (AceStepDialogTest, UndoRemovesTheTrackTheClipCameWith)
{
    replies.set ("POST", generation::BackendACEStepClient::jobPath, success());
    find<juce::TextEditor> ("prompt").setText ("ambient");
    find<juce::TextEditor> ("track").setText ("   ");
    const auto before = project.getTracks().size();
    dialog->onGenerateClicked();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! dialog->isBusy(); }));
    EXPECT_EQ (dialog->getStatusText(), "Done! Clip placed on track 'Generated'.");
    EXPECT_EQ (project.getTracks().size(), before + 1);
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (project.getTracks().size(), before);
}

TEST_F (AceStepDialogTest, CancelKeepsTheDialogOpenAndPlacesNothingLater)
{
    replies.set ("POST", generation::BackendACEStepClient::jobPath, success (true));
    find<juce::TextEditor> ("prompt").setText ("strings");
    dialog->onGenerateClicked();
    ASSERT_TRUE (server.waitForRequests (1));
    dialog->onCancelClicked();
    EXPECT_EQ (dialog->getStatusText(), "Cancelled.");
    EXPECT_FALSE (dialog->isBusy());
    EXPECT_TRUE (find<juce::Button> ("generate").isEnabled());
    released->signal();
    test::pumpFor (500);
    EXPECT_EQ (dialog->getStatusText(), "Cancelled.");
    EXPECT_EQ (audioTracksNamed ("Generated"), 0);
    EXPECT_EQ (dialog->outputFolder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (AceStepDialogTest, ABlankPromptAndFailuresSayWhy)
{
    find<juce::TextEditor> ("prompt").setText ("   ");
    dialog->onGenerateClicked();
    EXPECT_EQ (dialog->getStatusText(), "Enter a prompt to generate music.");
    EXPECT_TRUE (find<juce::Button> ("generate").isEnabled());
    EXPECT_EQ (server.getRequestCount(), 0);

    replies.set ("POST", generation::BackendACEStepClient::jobPath,
                 ScriptedResponse::json (503, R"({"code": "not_configured", "message": "No model."})"));
    find<juce::TextEditor> ("prompt").setText ("anything");
    find<juce::ComboBox> ("model").setSelectedId (3);
    dialog->onGenerateClicked();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! dialog->isBusy(); }));
    EXPECT_EQ (dialog->getStatusText(), "Error: Music generation failed (not_configured): No model.");
    EXPECT_EQ ((int) juce::JSON::parse (server.getRequests().front().getBodyAsString())["inference_steps"], 50);
    EXPECT_EQ (audioTracksNamed ("Generated"), 0);
}

TEST_F (AceStepDialogTest, AResultThatCannotBePlacedIsAnErrorWithAnAlert)
{
    juce::StringArray alerts;
    dialog->alertNotPlaced = [&alerts] (const juce::String& reason) { alerts.add (reason); };

    generation::GenerationResult result;
    result.success = true;
    result.audioFile = appData.getRoot().getChildFile ("samples/gone.wav");
    dialog->onGenerationComplete (result);
    EXPECT_EQ (dialog->getStatusText(), "Error: Generation succeeded but no audio file was produced.");
    EXPECT_EQ (find<juce::Label> ("status").findColour (juce::Label::textColourId), juce::Colour (0xffff4757));
    EXPECT_EQ (alerts, juce::StringArray ("Generation succeeded but no audio file was produced."));
    EXPECT_EQ (audioTracksNamed ("Generated"), 0);

    // Bytes no reader takes: the job is refused with the file's name and leaves nothing behind.
    replies.set ("POST", generation::BackendACEStepClient::jobPath,
                 ScriptedResponse::sse ({ { "result", R"({"output": {"audio_base64": "aGVsbG8gd29ybGQ=", "duration": 0.5}})" }, { "done", "{}" } }));
    find<juce::TextEditor> ("prompt").setText ("anything");
    dialog->onGenerateClicked();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! dialog->isBusy(); }));
    EXPECT_TRUE (dialog->getStatusText().startsWith ("Error: The generated file ")) << dialog->getStatusText();
    EXPECT_TRUE (dialog->getStatusText().endsWith (" holds no audio Kavro can read; nothing was placed."));
    EXPECT_EQ (audioTracksNamed ("Generated"), 0);
    EXPECT_EQ (dialog->outputFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Escape closes the dialog's window wherever the keyboard is in it: on the window itself and in
// either text field (a field would otherwise keep the key for itself), as the peer hands it on.
TEST_F (AceStepDialogTest, EscapeClosesTheDialogFromItsWindowAndFromEitherField)
{
    for (const juce::String focus : { "window", "prompt", "track" })
    {
        SCOPED_TRACE ("the keyboard in the " + focus);
        juce::Component::SafePointer<juce::DialogWindow> window (AceStepDialog::show (project, executor));
        ASSERT_NE (window.getComponent(), nullptr);
        ASSERT_TRUE (test::pumpUntil ([&window] { return window != nullptr && window->getPeer() != nullptr && window->isShowing(); }));
        auto* shown = dynamic_cast<AceStepDialog*> (window->getContentComponent());
        ASSERT_NE (shown, nullptr);
        auto* peer = window->getPeer();
        peer->handleFocusGain();
        auto* target = focus == "window" ? static_cast<juce::Component*> (window.getComponent()) : shown->findChildWithID (focus);
        ASSERT_NE (target, nullptr);
        // Other programs' windows share the test display and may take its focus meanwhile:
        // the focus is asked for again until the window and the field have it.
        ASSERT_TRUE (test::pumpUntil ([target, peer]
        {
            if (target->hasKeyboardFocus (false))
                return true;
            peer->handleFocusGain();
            target->grabKeyboardFocus();
            return target->hasKeyboardFocus (false);
        }));

        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_TRUE (test::pumpUntil ([&window] { return window == nullptr || ! window->isVisible(); }));
        if (window != nullptr)
            delete window.getComponent(); // not closed: gone all the same before the next case
        test::pumpFor (50);
    }
}

TEST_F (AceStepDialogTest, ModelIdsByComboId)
{
    const std::pair<int, const char*> cases[] = { { 1, "acestep-v15-xl-turbo" }, { 3, "acestep-v15-xl-base" }, { 4, "acestep-v15-turbo" },
                                                   { 6, "acestep-v15-base" }, { 0, "acestep-v15-xl-turbo" }, { 7, "acestep-v15-xl-turbo" } };
    for (const auto& [id, model] : cases)
        EXPECT_EQ (AceStepDialog::modelIdFor (id), model) << id;
}
} // namespace kavrodaw::ui
