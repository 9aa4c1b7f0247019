#include "StemPanelTestSupport.h"
#include "stems/OrtRuntimeManager.h"
#include "support/ShotFiles.h"
#include "ui/stems/StemSeparationPanel.h"

namespace kavrodaw::ui
{
namespace
{
    using kavrodaw::test::pumpUntil;
    using State = StemSeparationPanel::State;
    using stems::StemType;

    /** The panel over a real engine whose cloud path is the scripted gateway. */
    struct PanelTest : ::testing::Test, test::GatewayFixture
    {
        std::unique_ptr<stems::SeparationEngine> engine = std::make_unique<stems::SeparationEngine>();
        std::unique_ptr<StemSeparationPanel> panel;
        std::vector<std::vector<stems::StemFile>> applied;

        void SetUp() override { rebuild(); }

        /** A fresh engine and panel, made with the settings as they stand. */
        void rebuild()
        {
            panel.reset();
            engine = std::make_unique<stems::SeparationEngine>();
            panel = std::make_unique<StemSeparationPanel> (*engine);
            panel->setBounds (0, 0, 1200, 520);
            panel->onApplyStems = [this] (const std::vector<stems::StemFile>& s) { applied.push_back (s); };
            panel->setSource (source, "Lead Vox");
        }
        void TearDown() override
        {
            panel.reset();
            engine.reset();
        }

        void separate()
        {
            panel->startSeparation();
            ASSERT_TRUE (pumpUntil ([this]
                                    {
                                        const auto s = panel->getState();
                                        return s == State::Complete || s == State::Idle || s == State::Failed;
                                    }));
        }

        juce::Colour statusColour() { return panel->getStatusLabel().findColour (juce::Label::textColourId); }

        /** One block of the preview as the audio thread would play it; the first sample of the left channel. */
        float playOneBlock()
        {
            juce::AudioBuffer<float> out (2, 256);
            out.clear();
            engine->getPreviewPlayer().processBlock (out, 256);
            return out.getSample (0, 100);
        }
    };

    const juce::String fourStems()
    {
        using F = test::GatewayFixture;
        return "{\"vocals\": \"" + F::wavOf (0.1f) + "\", \"drums\": \"" + F::wavOf (0.2f) + "\", \"bass\": \"" + F::wavOf (0.05f)
               + "\", \"other\": \"" + F::wavOf (0.4f) + "\"}";
    }

    //==============================================================================
    TEST_F (PanelTest, TheTitleNamesTheClipAndSeparateChecksSourceAndModel)
    {
        EXPECT_EQ (panel->getTitleLabel().getText(), "Stem Separation - Lead Vox");
        EXPECT_EQ (panel->getSetupMode(), 2);
        EXPECT_TRUE (panel->getSeparateButton().isEnabled()) << "Cloud mode can always separate";
        EXPECT_EQ (panel->getStatusLabel().getText(), "");
        EXPECT_EQ (panel->getSourceAudio().getNumSamples(), 44100) << "the source is held for the placeholder";

        // A source deleted before Separate: said in the status line, nothing starts.
        const auto gone = folder.getChildFile ("gone.wav");
        panel->setSource (gone, "Gone");
        EXPECT_EQ (panel->getTitleLabel().getText(), "Stem Separation - Gone");
        panel->startSeparation();
        EXPECT_EQ (panel->getStatusLabel().getText(), "Source audio file not found: " + gone.getFullPathName());
        EXPECT_EQ (statusColour(), getTheme().error);
        EXPECT_EQ (panel->getState(), State::Idle);

        // No model chosen.
        panel->setSource (source, "Lead Vox");
        panel->getConfigBar().setCloudModels ({});
        panel->startSeparation();
        EXPECT_EQ (panel->getStatusLabel().getText(), "No model selected.");
        EXPECT_EQ (statusColour(), getTheme().error);
        EXPECT_EQ (panel->getState(), State::Idle);
        kavrodaw::test::pumpFor (50);
        EXPECT_EQ (separationsRequested(), 0);
    }

    TEST_F (PanelTest, ASeparationEndsCompleteWithItsStemsAndAppliesTheTickedOnes)
    {
        answerFromBackend (fourStems(), 12340);
        panel->getConfigBar().getCloudModelCombo().setSelectedId (3, juce::dontSendNotification);
        separate();
        ASSERT_EQ (panel->getState(), State::Complete) << panel->getStatusLabel().getText();
        EXPECT_EQ (panel->getStatusLabel().getText(), "Complete in 12.3s");
        EXPECT_EQ (statusColour(), getTheme().success);
        EXPECT_EQ (panel->getSeparateButton().getButtonText(), "Separate Again");
        EXPECT_TRUE (panel->getApplyButton().isEnabled());
        ASSERT_EQ (panel->getResultView().getNumRows(), 4);
        EXPECT_EQ (juce::JSON::parse (server.getRequests().front().getBodyAsString())["model"].toString(), "htdemucs-v4");

        // The stems were written beside the source, in "song_stems".
        for (const auto& stem : panel->getCurrentStems())
            EXPECT_EQ (stem.file.getParentDirectory(), folder.getChildFile ("song_stems"));

        panel->getResultView().getRow (0)->getSelectToggle().setToggleState (false, juce::sendNotificationSync);
        panel->applyStems();
        ASSERT_EQ (applied.size(), 1u);
        EXPECT_EQ (applied[0].size(), 3u);
        EXPECT_EQ (panel->getState(), State::Complete) << "Apply changes nothing in the panel";
    }

    TEST_F (PanelTest, ARefusalShowsEmptyLanesWithTheReasonAndNothingToApplyOrPlay)
    {
        AppSettings::setRunPodApiKey ("");
        rebuild();
        panel->startSeparation();
        EXPECT_EQ (panel->getState(), State::Failed) << "reported before startSeparation returns";
        EXPECT_EQ (panel->getStatusLabel().getText(), "Sign in to use cloud stem separation.");
        EXPECT_EQ (statusColour(), getTheme().error);
        EXPECT_TRUE (panel->getResultView().isVisible());
        EXPECT_FALSE (panel->getApplyButton().isEnabled());
        EXPECT_FALSE (panel->getPlayButton().isEnabled());
        ASSERT_EQ (panel->getResultView().getNumRows(), 4);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FALSE (panel->getResultView().getRow (i)->getWaveform().isStemLoaded() || panel->getResultView().getRow (i)->getWaveform().isPlaceholderActive()) << "no picture of the mix in a lane";
        }
        EXPECT_TRUE (panel->getResultView().getSelectedStems().empty());
        panel->applyStems();
        EXPECT_EQ (panel->getStatusLabel().getText(), "Nothing to apply: no stems were separated.");
        panel->play();
        EXPECT_TRUE (applied.empty());
        EXPECT_FALSE (engine->getPreviewPlayer().isPlaying());
        EXPECT_FALSE (panel->isPreviewTimerRunning());
    }

    TEST_F (PanelTest, EverySeparateRunsAfreshAndClearCacheKeepsWhatIsShown)
    {
        answer (fourStems());
        separate();
        ASSERT_EQ (panel->getState(), State::Complete);
        const auto hash = stems::StemResultCache::hashSourceFile (source);
        EXPECT_TRUE (panel->getResultCache().lookup (hash, "bs-roformer", stems::SeparationQuality::Standard).has_value()) << "stored";
        separate();
        EXPECT_EQ (separationsRequested(), 2) << "the cached result was evicted, not reused";

        panel->clearCache();
        EXPECT_EQ (panel->getStatusLabel().getText(), "Cache cleared");
        EXPECT_EQ (statusColour(), getTheme().success);
        EXPECT_EQ (panel->getState(), State::Complete);
        EXPECT_EQ (panel->getResultView().getNumRows(), 4);
        EXPECT_FALSE (panel->getResultCache().lookup (hash, "bs-roformer", stems::SeparationQuality::Standard).has_value());
    }

    TEST_F (PanelTest, ProgressTextsFollowTheCloudStages)
    {
        const std::pair<float, const char*> stages[] = {
            { 0.0f, "Uploading audio..." }, { 0.329f, "Uploading audio..." }, { 0.33f, "Processing on cloud..." },
            { 0.899f, "Processing on cloud..." }, { 0.9f, "Downloading stems..." }, { 1.0f, "Downloading stems..." },
        };
        for (auto [fraction, text] : stages)
        {
            panel->onProgress ({ 1 }, fraction);
            EXPECT_EQ (panel->getProgressView().getStatusText(), text) << fraction;
            EXPECT_EQ (panel->getProgressView().getTargetProgress(), fraction);
        }
    }

    TEST_F (PanelTest, WhileSeparatingThePlaceholderShowsAndCancelReturnsToIdle)
    {
        answer (fourStems(), 100, 3000);
        panel->startSeparation();
        EXPECT_EQ (panel->getState(), State::Separating);
        EXPECT_TRUE (panel->getProgressView().isVisible());
        EXPECT_FALSE (panel->getConfigBar().isVisible());
        EXPECT_EQ (panel->getProgressView().getStatusText(), "Uploading audio...");
        ASSERT_EQ (panel->getResultView().getNumRows(), 4);
        EXPECT_EQ (panel->getResultView().getRow (0)->getStemType(), StemType::Drums);

        panel->cancelSeparation();
        EXPECT_EQ (panel->getState(), State::Failed);
        EXPECT_EQ (panel->getStatusLabel().getText(), "Separation cancelled.");
        EXPECT_FALSE (panel->getPlayButton().isEnabled());
        EXPECT_FALSE (panel->getApplyButton().isEnabled());
        ASSERT_EQ (panel->getResultView().getNumRows(), 4);
        EXPECT_FALSE (panel->getResultView().getRow (0)->getWaveform().isPlaceholderActive()) << "the placeholder is gone";
        kavrodaw::test::pumpFor (3500);
        EXPECT_EQ (panel->getState(), State::Failed) << "the abandoned run reports nothing";
    }

    TEST_F (PanelTest, PlayStopAndPlayAgainStartsFromTheBeginning)
    {
        answer (fourStems());
        separate();
        ASSERT_EQ (panel->getState(), State::Complete);
        auto& player = engine->getPreviewPlayer();
        player.prepareToPlay (44100.0, 256);

        panel->play();
        EXPECT_TRUE (player.isPlaying());
        EXPECT_EQ (panel->getPlayButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6 Playing"));
        EXPECT_TRUE (panel->isPreviewTimerRunning());
        EXPECT_NEAR (playOneBlock(), 0.1f + 0.2f + 0.05f + 0.4f, 1.0e-3f) << "all four sound";

        panel->getResultView().onSeek (0.5);
        EXPECT_NEAR (player.getPositionSeconds(), 0.25, 1.0e-3);
        panel->play(); // already playing: nothing
        EXPECT_NEAR (player.getPositionSeconds(), 0.25, 1.0e-3);
        panel->tickPreview();
        EXPECT_NEAR (panel->getResultView().getRow (0)->getWaveform().getPlayheadPosition(), 0.5f, 0.01f);

        panel->stop();
        EXPECT_FALSE (player.isPlaying());
        EXPECT_EQ (panel->getPlayButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6 Play"));
        EXPECT_FALSE (panel->isPreviewTimerRunning());
        EXPECT_EQ (panel->getResultView().getRow (0)->getWaveform().getPlayheadPosition(), -1.0f);

        panel->play();
        EXPECT_EQ (player.getPositionSeconds(), 0.0);

        // Playing to the end stops the player; the next timer tick resets the button and playhead.
        player.setPosition (0.499);
        playOneBlock();
        playOneBlock();
        EXPECT_FALSE (player.isPlaying());
        panel->tickPreview();
        EXPECT_FALSE (panel->isPreviewTimerRunning());
        EXPECT_EQ (panel->getPlayButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6 Play"));
    }

    TEST_F (PanelTest, SoloAndMuteFollowTheKindEvenPastAnUnreadableStem)
    {
        // Two drum stems, and a vocal stem that is no audio at all: its player index is
        // missing, so every stem after it sits one place earlier in the player.
        answer ("{\"vocals\": \"" + juce::Base64::toBase64 ("VOX") + "\", \"drums\": \"" + wavOf (0.2f) + "\", \"DRUMS\": \"" + wavOf (0.3f)
                + "\", \"bass\": \"" + wavOf (0.05f) + "\", \"other\": \"" + wavOf (0.4f) + "\"}");
        separate();
        ASSERT_EQ (panel->getState(), State::Complete) << panel->getStatusLabel().getText();
        auto& view = panel->getResultView();
        ASSERT_EQ (view.getNumRows(), 5);
        engine->getPreviewPlayer().prepareToPlay (44100.0, 256);

        // A solo set before the first Play holds once the stems are loaded.
        view.onSoloChanged (StemType::Drums, true);
        panel->play();
        EXPECT_NEAR (playOneBlock(), 0.2f + 0.3f, 1.0e-3f) << "drums S solos every drum stem";

        view.onSoloChanged (StemType::Drums, false);
        view.onMuteChanged (StemType::Other, true);
        EXPECT_NEAR (playOneBlock(), 0.2f + 0.3f + 0.05f, 1.0e-3f);
        view.onMuteChanged (StemType::Drums, true);
        EXPECT_NEAR (playOneBlock(), 0.05f, 1.0e-3f);

        // Stop and Play keep the settings (the stems are not decoded again).
        panel->stop();
        panel->play();
        EXPECT_NEAR (playOneBlock(), 0.05f, 1.0e-3f);
    }

    TEST_F (PanelTest, EachStateShowsItsControls)
    {
        struct Row
        {
            State state;
            const char* separateText;
            bool separateShown, separateEnabled, progressShown, resultsShown, applyEnabled;
        };
        const Row rows[] = {
            { State::Idle, "Separate Stems", true, true, false, false, false },
            { State::Separating, "Separate Stems", false, false, true, false, false },
            { State::DraftReady, "Separate Again", true, true, false, true, true },
            { State::Refining, "Separate Again", true, true, true, true, false },
            { State::Complete, "Separate Again", true, true, false, true, true },
            { State::Failed, "Separate Stems", true, true, false, true, false },
        };
        // With a result in hand: Apply follows the state alone.
        answer (fourStems());
        separate();
        ASSERT_EQ (panel->getCurrentStems().size(), 4u);
        for (const auto& r : rows)
        {
            panel->setState (r.state);
            SCOPED_TRACE ((int) r.state);
            EXPECT_EQ (panel->getSeparateButton().getButtonText(), r.separateText);
            EXPECT_EQ (panel->getSeparateButton().isVisible(), r.separateShown);
            EXPECT_EQ (panel->getSeparateButton().isEnabled(), r.separateEnabled);
            EXPECT_EQ (panel->getConfigBar().isVisible(), r.separateShown);
            EXPECT_EQ (panel->getProgressView().isVisible(), r.progressShown);
            for (juce::Component* c : { (juce::Component*) &panel->getResultView(), (juce::Component*) &panel->getPlayButton(),
                                        (juce::Component*) &panel->getStopButton(), (juce::Component*) &panel->getApplyButton() })
                EXPECT_EQ (c->isVisible(), r.resultsShown);
            EXPECT_EQ (panel->getApplyButton().isEnabled(), r.applyEnabled);
            EXPECT_EQ (panel->getPlayButton().isEnabled(), r.state != State::Failed);
            EXPECT_EQ (panel->getProgressView().isShowingRefining(), r.state == State::Refining);
            if (r.state == State::Refining)
                panel->getProgressView().reset();
        }

        // The header and the button row, at UI scale 1, below the separation's status line.
        panel->setState (State::Complete);
        ASSERT_TRUE (panel->getStatusLabel().getText().isNotEmpty());
        EXPECT_EQ (panel->getMaximiseButton().getBounds(), juce::Rectangle<int> (1171, 10, 24, 26));
        EXPECT_EQ (panel->getCloseButton().getBounds(), juce::Rectangle<int> (1137, 10, 24, 26));
        EXPECT_EQ (panel->getClearCacheButton().getBounds(), juce::Rectangle<int> (8, 118, 84, 32));
        EXPECT_EQ (panel->getSeparateButton().getBounds(), juce::Rectangle<int> (108, 118, 124, 32));
        EXPECT_EQ (panel->getApplyButton().getBounds(), juce::Rectangle<int> (1028, 118, 164, 32));
    }

    TEST_F (PanelTest, DestroyedWhileSeparatingItHearsNothingMore)
    {
        answer (fourStems(), 100, 1500);
        panel->startSeparation();
        ASSERT_EQ (panel->getState(), State::Separating);
        panel.reset();
        // The panel that goes cancels its job: the engine gives up the request, nothing reaches
        // the gone panel, and the answer that would have come 1.5 s later writes no stem.
        kavrodaw::test::pumpFor (2500);
        EXPECT_FALSE (folder.getChildFile ("song_stems").getChildFile ("vocals.wav").existsAsFile());
    }

    //==============================================================================
    TEST_F (PanelTest, TheCloudModelListIsFixedAndTheLocalRulesNeedInstalledModels)
    {
        const auto list = StemSeparationPanel::getCloudModelList();
        const std::vector<std::pair<juce::String, juce::String>> expected {
            { "bs-roformer", "BS-RoFormer (Best Vocals)" }, { "melband-roformer", "MelBand-RoFormer (Hi-Fi Vocals)" },
            { "htdemucs-v4", "HTDemucs v4 (All-Round 4/6 Stems)" }, { "vel-vocal-2", "Vel Vocal 2 (Lightweight)" },
        };
        EXPECT_EQ (list, expected);

        panel->refreshModelList();
        EXPECT_TRUE (panel->getSeparateButton().isEnabled());
        EXPECT_EQ (panel->getStatusLabel().getText(), "");

        // Local mode (not reachable from the bar): no installed model, no separation.
        panel->getConfigBar().setModeForTesting (stems::SeparationMode::Local);
        panel->refreshModelListForMode();
        EXPECT_FALSE (panel->getSeparateButton().isEnabled());
        EXPECT_EQ (panel->getStatusLabel().getText(), "No stem separation models found.");
        EXPECT_EQ (statusColour(), getTheme().warning);

        stems::ModelConfig empty, mebibyte;
        empty.modelId = "a";
        empty.displayName = "Model A";
        empty.family = "demucs";
        empty.modelFile = folder.getChildFile ("a.onnx");
        mebibyte.modelId = "b";
        mebibyte.description = "Vocals only";
        mebibyte.sizeBytes = 1048576;
        mebibyte.modelFile = source; // a file that exists
        engine->registerModel (empty);
        engine->registerModel (mebibyte);
        panel->rebuildModelRows();
        const auto& rows = panel->getModelRows();
        ASSERT_GE (rows.size(), 2u);
        std::map<juce::String, const StemSeparationPanel::ModelRow*> byId;
        for (const auto& r : rows)
            byId[r->modelId] = r.get();
        ASSERT_TRUE (byId.count ("a") && byId.count ("b"));
        EXPECT_EQ (byId["a"]->descriptionLabel->getText(), "demucs") << "the family stands in for a missing description";
        EXPECT_EQ (byId["a"]->sizeLabel->getText(), "");
        EXPECT_EQ (byId["a"]->actionButton->getButtonText(), "Cloud Only");
        EXPECT_EQ (byId["b"]->sizeLabel->getText(), "1 MB");
        EXPECT_EQ (byId["b"]->actionButton->getButtonText(), "Installed");
        EXPECT_FALSE (byId["b"]->actionButton->isEnabled());

        panel->refreshSetupMode();
        EXPECT_EQ (panel->getSetupMode(), stems::OrtRuntimeManager::isAvailable() ? 2 : 0);
        if (panel->getSetupMode() == 0)
        {
            EXPECT_EQ (panel->getSetupHeaderLabel().getText(), "ONNX Runtime Required");
            EXPECT_EQ (panel->getSetupButton().getButtonText(), "Download ONNX Runtime");
            panel->startRuntimeDownload(); // no archive with a known digest: nothing happens
            EXPECT_EQ (panel->getSetupButton().getButtonText(), "Download ONNX Runtime");
            EXPECT_FALSE (stems::OrtRuntimeManager::getRuntimeDirectory().getChildFile ("onnxruntime_download.zip").exists());
        }
        panel->getConfigBar().setModeForTesting (stems::SeparationMode::Cloud);
        panel->refreshSetupMode();
        EXPECT_EQ (panel->getSetupMode(), 2);
    }
    // At 150 % and in the panel the smallest main window leaves (its width, 200 px high):
    // every control whole, the Quality buttons showing their words, every lane reachable.
    TEST_F (PanelTest, EveryControlAndLaneShowsAtTheSmallestSizeAndAtOneFiftyPercent)
    {
        answerFromBackend (fourStems(), 1000);
        panel->getConfigBar().getCloudModelCombo().setSelectedId (3, juce::dontSendNotification);
        separate();
        ASSERT_EQ (panel->getState(), State::Complete) << panel->getStatusLabel().getText();

        const auto shots = kavrodaw::test::shotsFolderFrom ("KAVRO_STEM_SHOTS", "kavro-stem-shots");
        struct Size
        {
            const char* name;
            float scale;
            int width, height;
        };
        for (const auto& size : { Size { "smallest", 1.0f, 1098, 230 }, Size { "large", 1.0f, 1600, 520 },
                                  Size { "smallest-150", 1.5f, 1098, 300 }, Size { "large-150", 1.5f, 1600, 520 } })
        {
            SCOPED_TRACE (size.name);
            setTheme (Theme::createDarkTheme (size.scale));
            panel->setBounds (0, 0, size.width, size.height);
            panel->resized();
            panel->getConfigBar().resized();
            panel->getResultView().resized();

            auto& bar = panel->getConfigBar();
            for (auto quality : { stems::SeparationQuality::Draft, stems::SeparationQuality::Standard, stems::SeparationQuality::High })
            {
                auto& button = bar.getQualityButton (quality);
                const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
                EXPECT_TRUE (bar.getLocalBounds().contains (button.getBounds())) << button.getButtonText();
                EXPECT_GE (button.getWidth() + 2, juce::roundToInt (font.getStringWidthFloat (button.getButtonText()))) << button.getButtonText();
            }
            for (auto* button : { &panel->getApplyButton(), &panel->getSeparateButton(), &panel->getClearCacheButton() })
            {
                EXPECT_TRUE (panel->getLocalBounds().contains (button->getBoundsInParent())) << button->getButtonText();
                EXPECT_GT (button->getWidth(), 0) << button->getButtonText();
            }
            // Lanes that do not all fit scroll; each is whole at its place in the scrolled list.
            auto& result = panel->getResultView();
            auto& lanes = result.getLanesView();
            for (int i = 0; i < result.getNumRows(); ++i)
            {
                EXPECT_GE (result.getRow (i)->getHeight(), juce::roundToInt (48.0f * size.scale)) << i;
                lanes.setViewPosition (0, result.getRow (i)->getY());
                EXPECT_TRUE (lanes.getViewArea().contains (result.getRow (i)->getBounds()) || lanes.getViewHeight() < result.getRow (i)->getHeight())
                    << i;
            }
            lanes.setViewPosition (0, 0);
            EXPECT_TRUE (kavrodaw::test::writePng (panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f),
                                                  shots.getChildFile (juce::String ("stem-panel-") + size.name + ".png")));
        }
        setTheme (Theme::createDarkTheme (1.0f));
    }
} // namespace
} // namespace kavrodaw::ui
