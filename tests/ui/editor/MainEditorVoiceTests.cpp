#include "EditorTestSupport.h"

#include "app/AppSettings.h"
#include "ui/chat/AIChatPanel.h"
#include "ui/help/HelpBlocks.h"
#include "ui/help/HelpHeroHeader.h"
#include "ui/help/HelpReadAloud.h"
#include "ui/help/HelpSpeakNotice.h"
#include "ui/help/HelpWindow.h"
#include "ui/voice/VoiceAssistantOverlay.h"
#include "voice/VoiceAssistant.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/HelpFeature.h"
#include "ui/editor/features/VoiceFeature.h"
#include "ui/editor/features/EditorFeatures.h"

namespace kavrodaw::test
{
namespace
{
    using State = voice::VoiceAssistantState;

    const ui::ChatMessageList::Message& lastMessage (ui::AIChatPanel& panel, int back = 1)
    {
        auto& list = panel.getMessageList();
        return list.getMessage (list.getNumMessages() - back);
    }

    bool settingsTicked (ui::MainEditor& editor)
    {
        const auto menu = editor.createSettingsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == 2010)
                return it.getItem().isTicked;
        ADD_FAILURE() << "no Show Voice Control item";
        return false;
    }
} // namespace

TEST (MainEditorVoice, TheServicesAssistantIsSetUpFromTheSettingsAndSwitchedOnOnlyByItsFlag)
{
    for (const bool flag : { false, true })
    {
        SCOPED_TRACE (flag ? "flag on" : "flag off");
        EditorHarness h (false, true);
        AppSettings::setVoiceAssistantMicEnabled (true);
        AppSettings::setVoiceAssistantSpeechOutputEnabled (false); // no greeting request
        AppSettings::setVoiceAssistantWakeWord ("Maestro");
        AppSettings::setVoiceAssistantEnabled (flag);
        h.create();

        auto* assistant = h.editor->getFeatures().voice().getVoiceAssistant();
        ASSERT_EQ (assistant, &h.editor->getAssistant().getVoiceAssistant());
        EXPECT_TRUE (assistant->isMicEnabled());
        EXPECT_FALSE (assistant->isSpeechOutputEnabled());
        EXPECT_EQ (assistant->getWakeWord(), "Maestro");
        EXPECT_EQ (assistant->isEnabled(), flag);
        EXPECT_EQ (assistant->getState(), flag ? State::Idle : State::Disabled);

        auto* pill = h.editor->getFeatures().voice().getVoiceOverlay();
        ASSERT_NE (pill, nullptr);
        EXPECT_EQ (pill->getParentComponent(), h.editor.get());
        EXPECT_TRUE (pill->isVisible()) << "shown while the setting is missing";
        pumpPostedMessages();
        EXPECT_EQ (pill->getShownState(), assistant->getState());

        // The diagnostics are set up after the voice assistant, the voice settings at the very end.
        const auto lines = h.log.lines->joinIntoString ("\n");
        EXPECT_LT (lines.indexOf ("VoiceAssistant: mic enabled"), lines.lastIndexOf ("VoiceAssistant: speech output muted"));
        if (flag)
        {
            EXPECT_GT (lines.indexOf ("VoiceAssistant: enabled (threshold=0.025)"), lines.indexOf ("VoiceAssistant: speech output muted"));
        }
    }
}

TEST (MainEditorVoice, TheBridgeMirrorsStatesAndBringsAnswersAndRequestsIntoTheChat)
{
    EditorHarness h;
    auto& chat = *h.editor->getFeatures().chat().getAIChatPanel();
    auto& bridge = *h.editor->getFeatures().voice().getVoiceChatBridge();

    struct Step
    {
        int state;
        bool listening;
        bool busy;
    };
    const Step steps[] = { { 2, true, false }, { 3, false, true }, { 7, false, true }, { -1, false, true }, { 4, false, false }, { 1, false, false } };
    for (const auto& s : steps)
    {
        bridge.voiceAssistantStateChanged ((State) s.state);
        EXPECT_EQ (chat.isVoiceListening(), s.listening) << s.state;
        EXPECT_EQ (chat.isBusy(), s.busy) << s.state << (s.state > 4 || s.state < 0 ? " (out of range: unchanged)" : "");
    }

    // The road of a request: Processing puts up a waiting bubble before the transcript is known.
    ASSERT_FALSE (chat.isShown());
    bridge.voiceAssistantStateChanged (State::Processing);
    const int before = chat.getMessageList().getNumMessages();
    bridge.voiceAssistantWakeWordConfirmed ("Hey Kavro, add a track", "add a track");
    EXPECT_TRUE (chat.isShown()) << "a hidden chat opens";
    EXPECT_EQ (chat.getMessageList().getNumMessages(), before + 1) << "one request, one waiting bubble";
    EXPECT_EQ (lastMessage (chat, 2).text, "[Voice] Hey Kavro, add a track");
    EXPECT_EQ (lastMessage (chat).role, ui::ChatMessageList::Role::waiting);
    EXPECT_TRUE (chat.isBusy());

    bridge.voiceAssistantTranscription ("ignored");
    bridge.voiceAssistantResponseText ("Added **one** track.");
    EXPECT_EQ (lastMessage (chat).text, "Added **one** track.") << "the answer stands below its request";
    EXPECT_EQ (lastMessage (chat, 2).text, "[Voice] Hey Kavro, add a track");
    EXPECT_FALSE (chat.isBusy());

    h.editor->getFeatures().chat().showAICommandPanel (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! chat.isShown(); }));
    bridge.voiceAssistantResponseText ("Done.");
    EXPECT_TRUE (chat.isShown());
    EXPECT_EQ (lastMessage (chat).text, "Done.");
}

TEST (MainEditorVoice, AFailureEndsTheWaitingRequestInTheChatWithItsReasonOnce)
{
    EditorHarness h;
    auto& chat = *h.editor->getFeatures().chat().getAIChatPanel();
    auto& bridge = *h.editor->getFeatures().voice().getVoiceChatBridge();
    const juce::String reason ("Speech recognition failed (not_configured): The local Kavro service has no model configured for \"stt\". See the README.");

    // A spoken request waits; the transcription fails: the waiting bubble gives way to the reason.
    bridge.voiceAssistantStateChanged (State::Processing);
    ASSERT_TRUE (chat.isBusy());
    const int before = chat.getMessageList().getNumMessages();
    bridge.voiceAssistantFailed (reason);
    bridge.voiceAssistantStateChanged (State::Idle);
    EXPECT_EQ (chat.getMessageList().getNumMessages(), before);
    EXPECT_EQ (lastMessage (chat).text, "Voice: " + reason);
    EXPECT_EQ (lastMessage (chat).role, ui::ChatMessageList::Role::error);
    EXPECT_FALSE (chat.isBusy());

    // The same reason again (a walk-through whose every line fails) is told once; another one is told.
    bridge.voiceAssistantFailed (reason);
    EXPECT_EQ (chat.getMessageList().getNumMessages(), before);
    bridge.voiceAssistantFailed ("Text-to-speech failed: no service");
    EXPECT_EQ (chat.getMessageList().getNumMessages(), before + 1);
    EXPECT_EQ (lastMessage (chat).text, "Voice: Text-to-speech failed: no service");
}

TEST (MainEditorVoice, TypedAnswersAreSpokenWhenSpeechOutputIsOnAndTheHandlerSaysWhyNot)
{
    EditorHarness h; // the assistant switched off: no greeting
    h.loadDemo();
    auto& chat = *h.editor->getFeatures().chat().getAIChatPanel();
    auto& assistant = *h.editor->getFeatures().voice().getVoiceAssistant();
    assistant.setSpeechOutputEnabled (true);

    chat.submitMessage ("set tempo to 133");
    ASSERT_TRUE (pumpUntil ([&chat] { return ! chat.isBusy(); }));
    ASSERT_DOUBLE_EQ (h.editor->getProject().getTempo(), 133.0);
    EXPECT_TRUE (h.log.containsStartingWith ("[INFO] onResponseForTts: speaking ")) << h.log.all();
    EXPECT_TRUE (h.log.containsStartingWith ("[INFO] VoiceAssistant::speak: starting standalone TTS"));
    EXPECT_EQ (assistant.getState(), State::Disabled) << "a narration leaves the state alone";
    ASSERT_TRUE (pumpUntil ([&] { return ! assistant.isSpeechPending(); })) << "no service signed in: the request fails";

    struct Case
    {
        bool speechOn;
        juce::String reply;
        juce::String line;
    };
    const Case cases[] = {
        { true, "**Tempo** set to 120.", "[INFO] onResponseForTts: speaking 17 chars" },
        { true, "**", "[INFO] onResponseForTts: text empty after markdown strip" },
        { false, "Tempo set.", "[WARN] onResponseForTts: speak() returned false (speech output disabled?)" },
    };
    for (const auto& c : cases)
    {
        assistant.setSpeechOutputEnabled (c.speechOn);
        h.log.lines->clear();
        ASSERT_TRUE (chat.onResponseForTts != nullptr);
        chat.onResponseForTts (c.reply);
        EXPECT_TRUE (h.log.contains (c.line)) << c.reply << "\n" << h.log.all();
    }

    assistant.setSpeechOutputEnabled (false);
    h.log.lines->clear();
    chat.submitMessage ("set tempo to 90");
    ASSERT_TRUE (pumpUntil ([&chat] { return ! chat.isBusy(); }));
    EXPECT_TRUE (h.log.contains ("[WARN] onResponseForTts: speak() returned false (speech output disabled?)"));
    EXPECT_TRUE (pumpUntil ([&] { return ! assistant.isSpeechPending(); })) << "nothing new was asked for";
}

TEST (MainEditorVoice, ThePillHasAStripOfItsOwnUnderEveryViewAndTheSettingsItemTogglesIt)
{
    EditorHarness h (true, true);
    h.loadDemo();
    auto& editor = *h.editor;
    auto& project = editor.getProject();
    auto* pill = editor.getFeatures().voice().getVoiceOverlay();
    ASSERT_TRUE (pill->isVisible());
    editor.setSize (1440, 900);
    EXPECT_EQ (pill->getBounds(), juce::Rectangle<int> (8, 900 - 41, pill->getPreferredWidth(), 38));

    // Whatever the editor shows, nothing shown lies under the pill: no view, panel or button.
    const auto covered = [&]
    {
        juce::StringArray names;
        for (auto* child : editor.getChildren())
            if (child != pill && child->isVisible() && child->getBounds().intersects (pill->getBounds()))
                names.add (child->getComponentID().isNotEmpty() ? child->getComponentID() : juce::String (typeid (*child).name()));
        return names.joinIntoString (", ");
    };
    struct View
    {
        const char* name;
        std::function<void()> show;
    };
    const View views[] = {
        { "arrangement", [&] { editor.setViewMode (ui::MainEditor::ViewMode::Arrangement); } },
        { "mixer over the arrangement", [&] { editor.toggleMixerSlidePanel(); } },
        { "mixer", [&] { editor.setViewMode (ui::MainEditor::ViewMode::Mixer); } },
        { "clip inspector", [&] { editor.openAudioInspector (*project.getTrackByIndex (0), *project.getTrackByIndex (0)->getClip (0)); } },
        { "piano roll", [&] { ASSERT_TRUE (editor.openPianoRollByIndex (1, 0)); } },
        { "remix assistant", [&] { editor.setViewMode (ui::MainEditor::ViewMode::VeriZudoz); } },
    };
    for (const auto& view : views)
    {
        SCOPED_TRACE (view.name);
        view.show();
        pumpFor (50);
        editor.resized();
        EXPECT_EQ (covered(), "");
        EXPECT_EQ (pill->getBottom(), 900 - 3);
        pill->voiceAssistantTranscription ("add a track");
        EXPECT_EQ (pill->getWidth(), 340) << "a line widens the pill in place";
        EXPECT_EQ (covered(), "");
        for (int i = 0; i < ui::VoiceAssistantOverlay::messageTicks; ++i)
            pill->tick();
    }

    // Hidden, the strip goes and the views reach the bottom again.
    editor.setViewMode (ui::MainEditor::ViewMode::Arrangement);
    const int arrangementBottom = editor.getArrangementView()->getBottom();
    EXPECT_EQ (arrangementBottom, 900 - ui::VoiceFeature::voiceStripHeight);
    EXPECT_TRUE (settingsTicked (editor));
    editor.handleSettingsMenu (2010);
    EXPECT_FALSE (pill->isVisible());
    EXPECT_FALSE (AppSettings::getVoiceOverlayVisible());
    EXPECT_FALSE (settingsTicked (editor));
    EXPECT_EQ (editor.getArrangementView()->getBottom(), 900);
    editor.handleSettingsMenu (2010);
    EXPECT_TRUE (pill->isVisible());
    EXPECT_TRUE (AppSettings::getVoiceOverlayVisible());
    EXPECT_EQ (editor.getArrangementView()->getBottom(), arrangementBottom);
}

TEST (MainEditorVoice, AStoredHiddenPillStaysHiddenAndTheEditorClosesWhileTheAssistantRuns)
{
    EditorHarness h (false);
    AppSettings::setVoiceOverlayVisible (false);
    AppSettings::setVoiceAssistantEnabled (true);
    AppSettings::setVoiceAssistantMicEnabled (true);
    h.create();
    EXPECT_FALSE (h.editor->getFeatures().voice().getVoiceOverlay()->isVisible());
    EXPECT_TRUE (h.editor->getFeatures().voice().getVoiceAssistant()->isEnabled());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    h.editor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0) << "the voice thread and the speech request end with the editor";
}

TEST (MainEditorVoice, HelpWindowsReadThroughTheAssistantAndLetItGoBeforeTheEditorGoes)
{
    EditorHarness h; // the assistant switched off: a narration still speaks
    auto& assistant = *h.editor->getFeatures().voice().getVoiceAssistant();
    assistant.setSpeechOutputEnabled (true);
    // A clock that stands still: a button can only let go because the speaker said so.
    ui::help::HelpSpeakButton::setClockForTesting ([] { return 0.0; });

    h.editor->handleHelpMenu (4003);
    const auto windows = ui::HelpWindow::getOpenWindows();
    ASSERT_EQ (windows.size(), 1);
    juce::Component::SafePointer<ui::HelpWindow> window (windows[0]);
    auto& view = window->content.articleView;
    ASSERT_NE (view.speaker, nullptr);
    EXPECT_EQ (view.speaker, h.editor->getFeatures().help().getHelpSpeaker());

    auto heroButton = [&view]() -> ui::help::HelpSpeakButton*
    {
        for (auto& block : view.getCanvas().getBlocks())
            if (auto* hero = dynamic_cast<ui::help::HeroHeaderBlock*> (block.get()))
                return hero->getSpeakButton();
        return nullptr;
    };
    auto sectionButtons = [&view]
    {
        int n = 0;
        for (auto& block : view.getCanvas().getBlocks())
            if (auto* heading = dynamic_cast<ui::help::HeadingBlock*> (block.get()))
                n += heading->getSpeakButton() != nullptr ? 1 : 0;
        return n;
    };
    ASSERT_NE (heroButton(), nullptr);
    EXPECT_GT (sectionButtons(), 0);

    // No service speaks here: the request fails, and the button hears of it from the speaker.
    heroButton()->startSpeaking();
    EXPECT_TRUE (heroButton()->currentlySpeakingForMe());
    EXPECT_TRUE (assistant.isSpeechPending());
    EXPECT_TRUE (h.log.containsStartingWith ("[INFO] VoiceAssistant::speak: starting standalone TTS"));
    EXPECT_TRUE (pumpUntil ([&] { return ! heroButton()->currentlySpeakingForMe(); }));
    EXPECT_FALSE (assistant.isSpeechPending());
    EXPECT_EQ (assistant.getState(), State::Disabled) << "a narration leaves the state alone";
    // The failure shows beside the button, in the help window's content, not in the dialog frame.
    auto* notice = heroButton()->getNotice();
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->isVisible());
    EXPECT_EQ (notice->getText(), "Reading aloud failed: " + assistant.getLastSpeechFailure());
    EXPECT_TRUE (assistant.getLastSpeechFailure().isNotEmpty());
    EXPECT_EQ (notice->getParentComponent(), window.getComponent());

    // With speech output off the assistant refuses, and the button says why and stays idle.
    assistant.setSpeechOutputEnabled (false);
    h.log.lines->clear();
    heroButton()->startSpeaking();
    EXPECT_FALSE (heroButton()->currentlySpeakingForMe());
    EXPECT_FALSE (assistant.isSpeechPending());
    EXPECT_TRUE (h.log.contains ("[INFO] VoiceAssistant::speak: speech output disabled, skipping")) << h.log.all();
    EXPECT_EQ (notice->getText(), "Speech output is switched off. Right-click the voice control and tick Speech Output to hear it.");
    EXPECT_TRUE (notice->isVisible());
    EXPECT_TRUE (window->getLocalBounds().contains (notice->getBounds()));

    // The window outlives the editor and its assistant, without the buttons that reached them.
    h.editor.reset();
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_EQ (view.speaker, nullptr);
    EXPECT_EQ (heroButton(), nullptr);
    EXPECT_EQ (sectionButtons(), 0);
    window->content.openArticle ("mixer");
    EXPECT_EQ (heroButton(), nullptr);
    pumpPostedMessages();

    ui::help::HelpSpeakButton::setClockForTesting (nullptr);
    if (auto* dialog = window->findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
    EXPECT_TRUE (pumpUntil ([] { return ui::HelpWindow::getOpenWindows().isEmpty(); }));
}
} // namespace kavrodaw::test
