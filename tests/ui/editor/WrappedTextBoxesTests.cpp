#include "EditorTestSupport.h"

#include "ai/registry/AITrace.h"
#include "app/AppSettings.h"
#include "cloud/LLMClient.h"
#include "engine/files/AudioFileManager.h"
#include "generation/GenerationServiceSettings.h"
#include "library/catalogue/SampleRecord.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "services/AssistantServices.h"
#include "spatial/SpatialEvent.h"
#include "spatial/SpatialEventStore.h"
#include "stems/SeparationEngine.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "ui/WrappedTextBox.h"
#include "ui/debug/DebugSpatialTab.h"
#include "ui/debug/EventDetailView.h"
#include "ui/editor/PresetPoolDialog.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GenerationFeature.h"
#include "ui/generation/AceStepDialog.h"
#include "ui/generation/GeneratePanel.h"
#include "ui/generation/SampleGenPanel.h"
#include "ui/library/SampleDetailPane.h"
#include "ui/remix/VeriZudozPanel.h"
#include "ui/welcome/FeedbackDialog.h"

#include <cstdlib>
#include <functional>

// A word-wrapped text box lays its text out as soon as it is given it, and a word of 65,536
// characters or more, pasted or shown from outside, held the window for minutes. Every such box
// holds a bounded text: what is typed or pasted is cut to the box's room, and a text shown from
// elsewhere is cut with a note saying so, while what it came from keeps it whole.
namespace kavrodaw::test
{
namespace wrappedboxes
{
    /** Past what the framework's wrapped layout handles: one word, no space in it. */
    const juce::String longWord = juce::String::repeatedString ("y", 70000);

    /** The longest text a box may hold: far below a word the layout cannot take. */
    constexpr int mostHeld = ui::WrappedTextBox::longestText;

    template <typename Type>
    Type* findBox (juce::Component& root, const juce::String& id)
    {
        if (auto* c = dynamic_cast<Type*> (&root); c != nullptr && (id.isEmpty() || c->getComponentID() == id))
            return c;
        for (auto* child : root.getChildren())
            if (auto* found = findBox<Type> (*child, id))
                return found;
        return nullptr;
    }

    /** What a road left in its box, and what the panel said about it. */
    struct BoxOutcome
    {
        juce::String held;
        juce::String said;
    };

    struct BoxRow
    {
        const char* box;
        bool shownFromElsewhere; // set from a text of its panel's (cut saying so), not typed
        std::function<BoxOutcome (EditorHarness&)> run;
    };

    /** Pastes the word where the caret is, as Ctrl+V does. */
    void paste (juce::TextEditor& editor)
    {
        editor.grabKeyboardFocus();
        editor.insertTextAtCaret (longWord);
    }
} // namespace wrappedboxes

TEST (WrappedTextBoxes, ALongWordTypedOrShownIsCutBeforeTheBoxLaysItOut)
{
    EditorHarness h;
    h.editor->setSize (1400, 900);
    ASSERT_TRUE (pumpUntil ([&] { return ! h.editor->getAssistant().getGenerationReconnector().isReconnecting(); }));

    using namespace wrappedboxes;
    ScriptedHttpServer anthropic;
    ::setenv ("KAVRO_ANTHROPIC_BASE_URL", anthropic.getBaseUrl().toRawUTF8(), 1);

    const BoxRow rows[] = {
        { "feedback message", false, [] (EditorHarness&)
          {
              ui::FeedbackDialog dialog;
              dialog.setSize (ui::FeedbackDialog::defaultWidth, ui::FeedbackDialog::defaultHeight);
              paste (dialog.getMessageEditor());
              pumpUntil ([&] { return dialog.getStatusLabel().getText().isNotEmpty(); });
              return BoxOutcome { dialog.getMessageEditor().getText(), dialog.getStatusLabel().getText() };
          } },
        { "ACE-Step prompt", false, [] (EditorHarness&)
          {
              model::Project project { "Boxes" };
              juce::UndoManager undoManager;
              model::ActionExecutor executor { undoManager };
              ui::AceStepDialog dialog (project, executor);
              dialog.setSize (520, 420);
              auto* prompt = findBox<juce::TextEditor> (dialog, "prompt");
              if (prompt == nullptr)
                  return BoxOutcome {};
              paste (*prompt);
              auto* status = findBox<juce::Label> (dialog, "status");
              pumpUntil ([&] { return status != nullptr && status->getText().contains ("cut"); });
              return BoxOutcome { prompt->getText(), status != nullptr ? status->getText() : juce::String() };
          } },
        { "sample generator notes", false, [] (EditorHarness& e)
          {
              auto* panel = e.editor->getFeatures().generation().getSampleGenPanel();
              if (panel == nullptr)
                  return BoxOutcome {};
              panel->showPanel (true);
              paste (panel->getExtraNotesEditor());
              pumpUntil ([&] { return panel->getStatusLabel().getText().contains ("cut"); });
              return BoxOutcome { panel->getExtraNotesEditor().getText(), panel->getStatusLabel().getText() };
          } },
        { "sample generator preview", true, [] (EditorHarness& e)
          {
              auto* panel = e.editor->getFeatures().generation().getSampleGenPanel();
              if (panel == nullptr)
                  return BoxOutcome {};
              // The preview shows the notes with the rest of the prompt: full notes overflow it.
              panel->getExtraNotesEditor().clear();
              panel->getExtraNotesEditor().insertTextAtCaret (juce::String::repeatedString ("z", 20000));
              return BoxOutcome { panel->getPromptPreview().getText(), {} };
          } },
        { "generate status", true, [] (EditorHarness& e)
          {
              auto* panel = e.editor->getFeatures().generation().getGeneratePanel();
              if (panel == nullptr)
                  return BoxOutcome {};
              panel->showFailure (longWord); // a service's reason, as it came
              return BoxOutcome { panel->getStatusText(), {} };
          } },
        { "sample description", true, [] (EditorHarness&)
          {
              ui::SampleDetailPane pane;
              pane.setSize (420, 600);
              library::SampleRecord record;
              record.id = 7;
              record.name = "kick";
              pane.setSample (record);
              pane.setDescription (longWord); // as the library's database holds it
              auto* box = findBox<juce::TextEditor> (pane, {});
              EXPECT_TRUE (pane.getDescriptionText() == longWord) << "the description itself is kept whole";
              return BoxOutcome { box != nullptr ? box->getText() : juce::String(), {} };
          } },
        { "preset mappings", true, [] (EditorHarness&)
          {
              ui::MappingViewer viewer (longWord);
              return BoxOutcome { viewer.getText(), {} };
          } },
        { "trace payload", true, [] (EditorHarness&)
          {
              ui::EventDetailView view;
              view.setSize (800, 600);
              ai::AITraceEvent event;
              event.type = ai::AITraceEvent::llmResponse;
              event.payload = longWord;
              view.setEvent (&event);
              return BoxOutcome { view.getRawEditor().getText(), {} };
          } },
        { "spatial log", true, [] (EditorHarness& e)
          {
              spatial::SpatialEventStore store;
              ui::DebugSpatialTab tab (store, e.editor->getAudioEngine());
              tab.setSize (900, 500);
              store.addEvent ({ spatial::SpatialEvent::serverListening, "WS Server", longWord, juce::Time::getCurrentTime() });
              return BoxOutcome { tab.getLogText(), {} };
          } },
        { "remix ideas", true, [&anthropic] (EditorHarness& e)
          {
              AppSettings::setAnthropicApiKey ("sk-ant-boxes");
              auto* idea = new juce::DynamicObject();
              idea->setProperty ("type", "melody_idea");
              idea->setProperty ("title", "Long");
              idea->setProperty ("description", longWord);
              auto* block = new juce::DynamicObject();
              block->setProperty ("type", "text");
              block->setProperty ("text", juce::JSON::toString (juce::var (juce::Array<juce::var> { juce::var (idea) }), true));
              auto* reply = new juce::DynamicObject();
              reply->setProperty ("content", juce::Array<juce::var> { juce::var (block) });
              anthropic.addRoute ("POST", "/v1/messages", ScriptedResponse::json (200, juce::JSON::toString (juce::var (reply), true)));

              cloud::LLMClient client;
              model::Project project { "Boxes" };
              AudioFileManager files;
              stems::SeparationEngine separation;
              BoxOutcome outcome;
              {
                  ui::VeriZudozPanel panel (project, files, separation, e.editor->getAudioEngine(), &client);
                  panel.setBounds (0, 0, 1000, ui::VeriZudozPanel::comfortableHeight);
                  auto* button = dynamic_cast<juce::Button*> (panel.findChild ("ideasButton"));
                  auto* box = dynamic_cast<juce::TextEditor*> (panel.findChild ("ideasEditor"));
                  if (button == nullptr || box == nullptr)
                      return outcome;
                  button->triggerClick();
                  pumpUntil ([&] { return panel.getStatusLabel().getText().startsWith ("AI ideas"); });
                  outcome = { box->getText(), panel.getStatusLabel().getText() };
              }
              return outcome;
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.box);
        const auto outcome = row.run (h); // returns: the box laid out what it holds
        EXPECT_GT (outcome.held.length(), 0) << "the box shows the beginning of the text";
        EXPECT_LE (outcome.held.length(), mostHeld);
        if (row.shownFromElsewhere)
            EXPECT_TRUE (outcome.held.getLastCharacters (60).contains (" characters")) << outcome.held.getLastCharacters (60);
        else
            EXPECT_TRUE (outcome.said.contains ("The text was cut")) << outcome.said;
    }
    ::unsetenv ("KAVRO_ANTHROPIC_BASE_URL");
}
} // namespace kavrodaw::test
