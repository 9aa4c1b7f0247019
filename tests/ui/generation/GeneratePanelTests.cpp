#include "GeneratePanelSupport.h"

#include <algorithm>
#include <vector>

namespace kavrodaw::ui
{
namespace
{
    using test::PanelHarness;

    generation::GenerationResult succeedWithFile (const generation::GenerationRequest& request, const juce::File& folder,
                                                  double seconds)
    {
        generation::GenerationResult result;
        result.success = true;
        result.requestId = request.requestId;
        result.audioFile = folder.getChildFile (request.requestId + ".wav");
        result.audioFile.replaceWithText ("RIFF");
        result.lengthInSeconds = seconds;
        result.originalPrompt = request.prompt;
        return result;
    }
} // namespace

TEST (GeneratePanel, ANewPanelShowsMiniMaxMusicWithItsDefaults)
{
    PanelHarness h;
    auto& panel = *h.panel;
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (panel.getWidth(), 460);
    EXPECT_EQ (panel.getHeight(), 540);
    EXPECT_EQ (panel.selectedBackend(), GeneratePanel::Backend::MiniMax);
    EXPECT_EQ (panel.selectedMode(), GeneratePanel::Mode::Music);
    EXPECT_EQ (h.find<juce::ComboBox> ("length").getText(), "Medium (32 bars)");
    EXPECT_EQ (h.text ("bpm"), "120");
    EXPECT_TRUE (h.find<juce::ToggleButton> ("instrumental").getToggleState());
    EXPECT_EQ (panel.getStatusText(), "Ready");
    EXPECT_TRUE (h.enabled ("generate"));
    EXPECT_FALSE (h.enabled ("cancel"));
    EXPECT_EQ (panel.getState(), GeneratePanel::State::Idle);
}

TEST (GeneratePanel, ControlsShowByBackendModeTaskAndPreset)
{
    PanelHarness h;
    const char* ids[] = { "mode", "surprise", "bpm", "instrumental", "length", "coverSource", "modelSettings", "aceTask",
                          "aceDuration", "aceSource", "aceStrength", "aceStart", "aceStem", "aceInstrument", "lyrics" };
    struct Case
    {
        const char* label;
        int backend, mode, task, preset;
        const char* shown; // the ids above that show, as one letter each in that order ('.' hidden)
    };
    // m s b i l c M T D S s t e I y
    const Case cases[] = {
        { "MiniMax music", 1, 1, 1, 0, "msbil..........y" },
        { "MiniMax cover", 1, 2, 1, 0, "ms...c.........y" },
        { "Lyria Clip", 2, 1, 1, 0, "..bi..M........y" },
        { "Lyria Pro", 2, 1, 1, 1, "..bil.M........y" },
        { "ACE text to music", 3, 1, 1, 0, "..b....TD......y" },
        { "ACE cover", 3, 1, 2, 0, "..b....T.Ss....y" },
        { "ACE repaint", 3, 1, 3, 0, "..b....T.S.t...y" },
        { "ACE extract", 3, 1, 4, 0, "..b....T.S..e..y" },
        { "ACE lego", 3, 1, 5, 0, "..b....T.S...I.y" },
        { "ACE accompaniment", 3, 1, 6, 0, "..b....T.S.....y" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        AppSettings::setGeminiModelPresetIndex (c.preset);
        h.select ("aceTask", c.task);
        h.select ("mode", c.mode);
        h.select ("backend", c.backend);
        h.panel->updateControlVisibility(); // the preset changes no control
        const juce::String shown (c.shown);
        for (int i = 0; i < (int) std::size (ids); ++i)
        {
            const int column = i < 14 ? i : 15;
            EXPECT_EQ (h.visible (ids[i]), shown[column] != '.') << ids[i];
        }
    }
}

TEST (GeneratePanel, DurationHintsAtOneHundredTwentyBpm)
{
    PanelHarness h;
    const std::pair<int, double> cases[] = { { 1, 12.0 }, { 2, 32.0 }, { 3, 64.0 }, { 4, 0.0 }, { 5, 32.0 } };
    for (const auto& [lengthId, seconds] : cases)
    {
        h.select ("length", lengthId);
        EXPECT_DOUBLE_EQ (h.panel->getDurationHintSeconds(), seconds) << lengthId;
    }
    h.type ("customBars", "0");
    EXPECT_EQ (h.panel->getDurationHintSeconds(), 0.0);
    h.type ("bpm", "000"); // counts as 120
    h.type ("customBars", "16");
    EXPECT_DOUBLE_EQ (h.panel->getDurationHintSeconds(), 32.0);

    // Custom bars last the beats the host's meters give them: 16 bars of 3/4 are 48 beats.
    std::vector<int> asked;
    h.panel->beatsInBars = [&asked] (int bars)
    {
        asked.push_back (bars);
        return 3.0 * bars;
    };
    EXPECT_DOUBLE_EQ (h.panel->getDurationHintSeconds(), 24.0);
    ASSERT_FALSE (asked.empty());
    EXPECT_EQ (asked.back(), 16);
}

TEST (GeneratePanel, ChangingTheControlsPutsTheProjectTempoBack)
{
    PanelHarness h;
    h.tempo = 97.6;
    h.type ("bpm", "140");
    h.select ("length", 2);
    EXPECT_EQ (h.text ("bpm"), "97");
    h.type ("bpm", "140");
    h.select ("backend", 3);
    EXPECT_EQ (h.text ("bpm"), "97");
    h.type ("bpm", "140");
    h.panel->showPanel (true);
    EXPECT_EQ (h.text ("bpm"), "97");
    EXPECT_TRUE (h.panel->isPanelShown());
}

TEST (GeneratePanel, ACoverOpensOnTheFirstTrackWhoseNameHoldsTheSource)
{
    PanelHarness h;
    h.tracks = { { "t1", "Drums" }, { "t2", "Bass Line" }, { "t3", "bass" } };
    h.panel->openForMiniMaxCover ("bass");
    EXPECT_EQ (h.panel->selectedMode(), GeneratePanel::Mode::Cover);
    EXPECT_EQ (h.find<juce::ComboBox> ("coverSource").getText(), "Bass Line");
    EXPECT_FALSE (h.panel->isVisible()); // opening the cover does not show the panel

    h.panel->openForMiniMaxCover ("");
    EXPECT_EQ (h.find<juce::ComboBox> ("coverSource").getText(), "Drums");
    h.panel->openForMiniMaxCover ("Strings");
    EXPECT_EQ (h.find<juce::ComboBox> ("coverSource").getText(), "Drums");

    h.tracks.clear();
    h.select ("mode", 1);
    h.select ("mode", 2);
    EXPECT_EQ (h.find<juce::ComboBox> ("coverSource").getNumItems(), 0);
    h.type ("prompt", "dark synthwave");
    h.panel->onGenerateClicked();
    EXPECT_EQ (h.panel->getStatusText(), "Select a source audio track for cover.");
    EXPECT_TRUE (h.enabled ("generate"));
    EXPECT_EQ (h.panel->getState(), GeneratePanel::State::Idle);
}

TEST (GeneratePanel, TheStatusStripTakesASixthOfTheContent)
{
    PanelHarness h;
    EXPECT_EQ (h.find<juce::TextEditor> ("status").getHeight(), 80);
    EXPECT_EQ (h.find<juce::TextEditor> ("status").getWidth(), 460 - 24 - 36);

    h.panel->setSize (460, 58);
    for (const char* id : { "status", "generate", "prompt", "lyrics", "backend" })
        EXPECT_TRUE (h.find<juce::Component> (id).getBounds().isEmpty()) << id;
}

TEST (GeneratePanel, BlankAndOverlongPromptsAreRefused)
{
    PanelHarness h;
    auto& backend = h.useBackend ([] (const generation::GenerationRequest&) { return generation::GenerationResult(); });
    auto& prompt = h.find<juce::TextEditor> ("prompt");
    for (int backendId : { 1, 2, 3 })
    {
        h.select ("backend", backendId);
        h.type ("prompt", "   \n ");
        h.panel->onGenerateClicked();
        EXPECT_EQ (h.panel->getStatusText(), "Please enter a prompt.");

        // A pasted megabyte stops at the cap; longer text set otherwise is refused.
        prompt.clear();
        prompt.insertTextAtCaret (juce::String::repeatedString ("x", 1024 * 1024));
        EXPECT_EQ (prompt.getTotalNumChars(), GeneratePanel::maxPromptCharacters);
        h.type ("prompt", juce::String::repeatedString ("y", GeneratePanel::maxPromptCharacters + 1));
        h.panel->onGenerateClicked();
        EXPECT_TRUE (h.panel->getStatusText().startsWith ("The prompt is too long")) << h.panel->getStatusText();
        EXPECT_TRUE (h.enabled ("generate"));
    }
    test::pumpFor (50);
    EXPECT_TRUE (backend.getRequests().empty());
}

TEST (GeneratePanel, LyriaPromptsCarryTheirLengthSentence)
{
    PanelHarness h;
    auto& backend = h.useBackend ([&h] (const generation::GenerationRequest& r)
                                  { return succeedWithFile (r, h.engine->getSamplesFolder(), 30.0); });
    struct Case
    {
        int preset, lengthId;
        juce::String prompt;
        bool instrumental;
        juce::String text;
        double seconds;
    };
    const Case cases[] = {
        { 1, 1, "warm pads", false, "Create a 12-second track at 120 BPM. warm pads", 12.0 },
        { 1, 3, "warm pads", false, "Create a 1-minute 4-second track at 120 BPM. warm pads", 64.0 },
        { 1, 5, "warm pads", false, "Create a 2-minute track at 120 BPM. warm pads", 120.0 }, // 60 custom bars
        { 1, 4, "warm pads", true, "Create a full-length song at 120 BPM. warm pads Instrumental only, no vocals.", 180.0 },
        { 1, 4, "[1:30] drop", false, "[1:30] drop", 180.0 },
        { 1, 2, "a three Minute epic", false, "a three Minute epic", 32.0 },
        { 0, 4, "warm pads", true, "warm pads Instrumental only, no vocals.", 30.0 },
    };
    int expected = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.toStdString());
        AppSettings::setGeminiModelPresetIndex (c.preset);
        h.select ("backend", 1);
        h.select ("backend", 2);
        if (c.preset == 1)
            h.select ("length", c.lengthId);
        h.type ("customBars", "60");
        h.find<juce::ToggleButton> ("instrumental").setToggleState (c.instrumental, juce::dontSendNotification);
        h.type ("prompt", c.prompt);
        h.panel->onGenerateClicked();
        ++expected;
        ASSERT_TRUE (test::pumpUntil ([&] { return (int) backend.getRequests().size() == expected && h.enabled ("generate"); }));
        const auto request = backend.getRequests().back();
        EXPECT_EQ (request.prompt, c.text);
        EXPECT_EQ (request.durationSeconds, c.seconds);
        EXPECT_EQ (request.bpm, 120.0);
    }

    // A finished job names its file and length; lyrics follow a blank line.
    h.type ("lyrics", "[Verse] la la");
    h.type ("prompt", "bright");
    h.panel->onGenerateClicked();
    ASSERT_TRUE (test::pumpUntil ([&] { return h.panel->getStatusText().startsWith ("Done! "); }));
    EXPECT_TRUE (backend.getRequests().back().prompt.endsWith ("\n\n[Verse] la la"));
    EXPECT_TRUE (h.panel->getStatusText().endsWith (".wav (30.0s)")) << h.panel->getStatusText();
    EXPECT_EQ (h.panel->getState(), GeneratePanel::State::Done);
    // Lit: the panel's own timer may already have dimmed it a step or two while the test waited.
    EXPECT_GT (h.panel->getSuccessFlash(), 0.9f);
    EXPECT_LE (h.panel->getSuccessFlash(), 1.0f);
    AppSettings::setGeminiModelPresetIndex (0);
}

TEST (GeneratePanel, AFailedQueuedJobShowsItsErrorAndTheEngineStillHearsOfIt)
{
    PanelHarness h;
    h.useBackend ([] (const generation::GenerationRequest& r)
    {
        generation::GenerationResult result;
        result.requestId = r.requestId;
        result.errorMessage = "Lyria refused the prompt.";
        return result;
    });
    int engineHeard = 0;
    h.engine->onGenerationComplete = [&engineHeard] (const generation::GenerationResult&) { ++engineHeard; };
    h.select ("backend", 2);
    h.type ("prompt", "anything");
    h.panel->onGenerateClicked();
    h.panel->onGenerateClicked(); // Generate is off until the job ends
    ASSERT_TRUE (test::pumpUntil ([&] { return engineHeard == 1 && h.enabled ("generate"); }));
    EXPECT_EQ (h.panel->getStatusText(), "Error: Lyria refused the prompt.");
    EXPECT_EQ (h.panel->getState(), GeneratePanel::State::Failed);
    test::pumpFor (100);
    EXPECT_EQ (engineHeard, 1);

    // Gone, the panel gives the queue's handlers back: the engine alone hears the next job.
    h.panel.reset();
    h.engine->generateSample ("again", 10.0, 120.0);
    ASSERT_TRUE (test::pumpUntil ([&] { return engineHeard == 2; }));
}

TEST (GeneratePanel, SurpriseMeFillsThePromptAndTempo)
{
    PanelHarness h;
    h.panel->onSurpriseClicked();
    const auto prompt = h.text ("prompt");
    EXPECT_TRUE (prompt.startsWith ("A ")) << prompt;
    EXPECT_TRUE (prompt.contains (" instrumental piece. "));
    EXPECT_TRUE (prompt.contains (" " + h.text ("bpm") + " BPM "));
}

TEST (GeneratePanel, TheAnimationFadesTheSuccessAndTurnsTheSpinner)
{
    PanelHarness h;
    h.useBackend ([&h] (const generation::GenerationRequest& r) { return succeedWithFile (r, h.engine->getSamplesFolder(), 2.0); });
    h.select ("backend", 2);
    h.type ("prompt", "x");
    h.panel->onGenerateClicked();
    ASSERT_TRUE (test::pumpUntil ([&] { return h.panel->getState() == GeneratePanel::State::Done; }));
    // The panel's own timer may already have ticked while the loop ran after the success: the
    // flash fades in forty ticks in all, those counted with the ones below.
    const int ticked = juce::roundToInt ((1.0f - h.panel->getSuccessFlash()) / 0.025f);
    ASSERT_LT (ticked, 39) << "the loop ran on long after the success";
    for (int tick = ticked; tick < 39; ++tick)
        h.panel->timerCallback();
    EXPECT_GT (h.panel->getSuccessFlash(), 0.0f);
    h.panel->timerCallback();
    EXPECT_EQ (h.panel->getSuccessFlash(), 0.0f);
}

TEST (GeneratePanel, ItsAnimationRunsOnlyWhileShownAndSomethingMoves)
{
    PanelHarness h;
    juce::WaitableEvent release;
    h.useBackend ([&h, &release] (const generation::GenerationRequest& r)
    {
        release.wait (test::generousWaitMs);
        return succeedWithFile (r, h.engine->getSamplesFolder(), 2.0);
    });
    h.select ("backend", 2);
    h.type ("prompt", "x");
    EXPECT_FALSE (h.panel->isAnimating()) << "built hidden, nothing moving";

    h.panel->onGenerateClicked();
    ASSERT_TRUE (test::pumpUntil ([&] { return h.panel->getState() == GeneratePanel::State::Generating; }));
    EXPECT_FALSE (h.panel->isAnimating()) << "generating, but not shown";
    h.panel->addToDesktop (0);
    h.panel->setVisible (true);
    EXPECT_TRUE (h.panel->isAnimating()) << "the spinner turns once shown";
    h.panel->setVisible (false);
    EXPECT_FALSE (h.panel->isAnimating());
    h.panel->setVisible (true);
    EXPECT_TRUE (h.panel->isAnimating());

    release.signal();
    ASSERT_TRUE (test::pumpUntil ([&] { return h.panel->getState() == GeneratePanel::State::Done; }));
    EXPECT_TRUE (test::pumpUntil ([&] { return ! h.panel->isAnimating(); }));
    EXPECT_EQ (h.panel->getSuccessFlash(), 0.0f) << "it stops once the flash has faded, not before";
    h.panel->removeFromDesktop();
}

TEST (BuildAceStepRequest, TasksModelsAndSections)
{
    struct Case
    {
        const char* label;
        AceStepRequestParams params;
        juce::String taskType, model, instruction;
        int steps;
        double duration;
        bool thinking;
    };
    const auto with = [] (int task, int model, int duration, const char* trackName = "")
    {
        AceStepRequestParams p;
        p.task = task;
        p.modelIndex = model;
        p.durationIndex = duration;
        p.trackName = trackName;
        p.sourceAudioBase64 = task == 1 ? "" : "QUJD";
        return p;
    };
    const Case cases[] = {
        { "10 s preview", with (1, 1, 1), "text2music", "acestep-v15-xl-turbo", "", 8, 10.0, true },
        { "sft", with (1, 2, 6), "text2music", "acestep-v15-xl-sft", "", 27, 300.0, true },
        { "base", with (1, 3, 9), "text2music", "acestep-v15-xl-base", "", 50, 30.0, true },
        { "cover", with (2, 1, 1), "cover", "acestep-v15-xl-turbo", "", 8, 30.0, true },
        { "extract", with (4, 1, 2, "backing_vocals"), "extract", "acestep-v15-xl-base",
          "Extract the backing_vocals track from the audio:", 50, 30.0, false },
        { "lego", with (5, 2, 2, "bass"), "lego", "acestep-v15-xl-base", "Generate the bass track based on the audio context:", 50, 30.0, true },
        { "complete", with (6, 1, 2), "complete", "acestep-v15-xl-base", "Complete the input track with drums, bass, guitar:", 50, 30.0, true },
        { "unknown task", with (9, 7, 2), "text2music", "acestep-v15-xl-turbo", "", 8, 30.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto r = buildAceStepRequest (c.params);
        EXPECT_EQ (r.taskType, c.taskType);
        EXPECT_EQ (r.model, c.model);
        EXPECT_EQ (r.instruction, c.instruction);
        EXPECT_EQ (r.inferenceSteps, c.steps);
        EXPECT_EQ (r.durationSeconds, c.duration);
        EXPECT_EQ (r.thinking, c.thinking);
        EXPECT_EQ (r.lyrics, "[Instrumental]");
        EXPECT_EQ (r.vocalLanguage, "en");
        EXPECT_EQ (r.srcAudioBase64, c.params.task >= 2 && c.params.task <= 6 ? "QUJD" : "");
    }

    AceStepRequestParams repaint;
    repaint.task = 3;
    repaint.repaintStart = 12.5f;
    repaint.lyrics = "[verse] hi";
    repaint.coverStrength = 0.4f;
    const auto r = buildAceStepRequest (repaint);
    EXPECT_EQ (r.repaintingStart, 12.5f);
    EXPECT_EQ (r.repaintingEnd, -1.0f);
    EXPECT_EQ (r.lyrics, "[verse] hi");
    EXPECT_EQ (r.coverStrength, 1.0f); // only a cover carries the strength
}

TEST (GeneratePanel, StemTasksLockTheBaseModel)
{
    PanelHarness h;
    h.select ("backend", 3);
    h.select ("aceTask", 4);
    EXPECT_EQ (h.find<juce::ComboBox> ("aceModel").getText(), "xl-base (best)");
    EXPECT_FALSE (h.enabled ("aceModel"));
    h.select ("aceTask", 1);
    EXPECT_TRUE (h.enabled ("aceModel"));
    EXPECT_EQ (h.find<juce::ComboBox> ("aceModel").getText(), "xl-base (best)");
}

TEST (GeneratePanel, AceStepSourceChecksStartNothing)
{
    PanelHarness h;
    h.select ("backend", 3);
    h.select ("aceTask", 2);
    h.type ("prompt", "lofi");
    h.panel->onGenerateClicked();
    EXPECT_EQ (h.panel->getStatusText(), "Select a source audio track.");

    const auto folder = h.appData.getRoot().getChildFile ("sources");
    folder.createDirectory();
    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("this is not audio");
    h.tracks = { { "gone", "Gone" }, { "folder", "Folder" }, { "text", "Text" } };
    h.files = { { "gone", folder.getChildFile ("missing.wav") }, { "folder", folder }, { "text", notAudio } };
    const std::pair<int, const char*> cases[] = { { 0, "Selected track has no audio file." },
                                                  { 1, "Could not read audio file from track." },
                                                  { 2, "Could not read audio file from track." } };
    for (int mode : { 2, 3 }) // an ACE-Step remix, then a MiniMax cover
    {
        if (mode == 3)
        {
            h.select ("backend", 1);
            h.select ("mode", 2);
        }
        else
        {
            h.select ("aceTask", 3);
        }
        for (const auto& [index, status] : cases)
        {
            auto& combo = h.find<juce::ComboBox> (mode == 3 ? "coverSource" : "aceSource");
            combo.setSelectedItemIndex (index, juce::dontSendNotification);
            h.panel->onGenerateClicked();
            EXPECT_EQ (h.panel->getStatusText(), status) << index;
            EXPECT_EQ (h.panel->getState(), GeneratePanel::State::Idle);
            EXPECT_TRUE (h.enabled ("generate"));
        }
    }
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
namespace
{
    juce::Colour edgePixel (GeneratePanel& panel, int x)
    {
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        {
            juce::Graphics g (image);
            panel.paintEntireComponent (g, false);
        }
        return image.getPixelAt (x, panel.getHeight() / 2);
    }
} // namespace

TEST (GeneratePanelPainting, ASuccessGlowsGreenAndFadesAFailureKeepsARedBorder)
{
    test::PanelHarness h;
    const auto idle = edgePixel (*h.panel, 2);
    bool fail = false;
    h.useBackend ([&h, &fail] (const generation::GenerationRequest& r)
    {
        if (fail)
            return generation::GenerationResult();
        return succeedWithFile (r, h.engine->getSamplesFolder(), 1.0);
    });
    h.select ("backend", 2);
    h.type ("prompt", "x");
    h.panel->onGenerateClicked();
    ASSERT_TRUE (test::pumpUntil ([&] { return h.panel->getState() == GeneratePanel::State::Done; }));

    // The 4-pixel outline at alpha 0.12 runs over the panel's edge.
    const auto glowing = edgePixel (*h.panel, 2);
    EXPECT_GT (glowing.getGreen(), idle.getGreen() + 8);
    EXPECT_EQ (edgePixel (*h.panel, 6), edgePixel (*h.panel, 6)); // nothing random
    for (int tick = 0; tick < 40; ++tick)
        h.panel->timerCallback();
    EXPECT_NEAR (edgePixel (*h.panel, 2).getGreen(), idle.getGreen(), 2);

    fail = true;
    h.panel->onGenerateClicked();
    ASSERT_TRUE (test::pumpUntil ([&] { return h.panel->getState() == GeneratePanel::State::Failed; }));
    for (int repaint = 0; repaint < 3; ++repaint)
    {
        h.panel->timerCallback();
        EXPECT_GT (edgePixel (*h.panel, 1).getRed(), idle.getRed() + 8);
    }
    h.panel->onCancelClicked();
    EXPECT_NEAR (edgePixel (*h.panel, 1).getRed(), idle.getRed(), 2);
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
// A frame is drawn from two cached renders of the backdrop (in black and in white); it must look
// like the backdrop drawn directly in the tint of the moment, at any pixel scale, as the hue moves.
TEST (GeneratePanelPainting, AFrameLooksLikeTheBackdropDrawnInTheTintOfTheMoment)
{
    test::PanelHarness h;
    for (const float scale : { 1.0f, 2.0f })
    {
        const int w = juce::roundToInt ((float) h.panel->getWidth() * scale), ht = juce::roundToInt ((float) h.panel->getHeight() * scale);
        for (int ticks : { 0, 1, 120, 200 })
        {
            for (int t = 0; t < ticks; ++t)
                h.panel->timerCallback();

            juce::Image frame (juce::Image::ARGB, w, ht, true), direct (juce::Image::ARGB, w, ht, true);
            {
                juce::Graphics g (frame);
                g.addTransform (juce::AffineTransform::scale (scale));
                h.panel->paint (g);
            }
            {
                juce::Graphics g (direct);
                g.addTransform (juce::AffineTransform::scale (scale));
                h.panel->paintBackdrop (g, h.panel->tintColour());
            }

            // Blending rounds on every layer, and the antialiased rim of the corners and the header's
            // glow more: a few pixels there differ by more than rounding, by at most a tenth of full scale.
            int worst = 0, beyondRounding = 0;
            for (int y = 0; y < ht; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto a = frame.getPixelAt (x, y), b = direct.getPixelAt (x, y);
                    const int difference = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
                    worst = std::max (worst, difference);
                    beyondRounding += difference > 2 ? 1 : 0;
                }
            SCOPED_TRACE ("scale " + std::to_string (scale) + ", after " + std::to_string (ticks) + " more ticks");
            EXPECT_LE (worst, 24);
            EXPECT_LT (beyondRounding, w * ht / 200);

            // The header's dot, nearly opaque in the tint, follows the hue tick by tick.
            const int dotX = juce::roundToInt (19.0f * scale), dotY = juce::roundToInt (21.0f * scale);
            const auto a = frame.getPixelAt (dotX, dotY), b = direct.getPixelAt (dotX, dotY);
            EXPECT_NEAR (a.getRed(), b.getRed(), 2);
            EXPECT_NEAR (a.getGreen(), b.getGreen(), 2);
            EXPECT_NEAR (a.getBlue(), b.getBlue(), 2);
        }
    }

    // The tint shows: the header's dot takes the colour of the moment.
    juce::Image red (juce::Image::ARGB, h.panel->getWidth(), h.panel->getHeight(), true);
    {
        juce::Graphics g (red);
        h.panel->paintBackdrop (g, juce::Colours::red);
    }
    const auto dot = red.getPixelAt (19, 21);
    EXPECT_GT (dot.getRed(), dot.getGreen() + 100);
}
} // namespace kavrodaw::ui
