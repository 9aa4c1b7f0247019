#include "ui/game/GamePanel.h"

#include "ui/Icons.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
using game::GameMode;
using game::GameState;

void GamePanel::showPanel (bool show)
{
    panelShown = show;
    setVisible (show);
    if (show)
        refreshView();
    updateAnimationTimer();
}

void GamePanel::hideAllControls()
{
    for (auto* parent : { static_cast<juce::Component*> (this), static_cast<juce::Component*> (&content) })
        for (auto* child : parent->getChildren())
            if (child != &closeButton && child != &viewport)
                child->setVisible (false);
}

void GamePanel::refreshView()
{
    hideAllControls();
    const auto show = [] (std::initializer_list<juce::Component*> list)
    {
        for (auto* c : list)
            c->setVisible (true);
    };
    // A failed analysis leaves the entered song but no sections: no challenge is offered on it.
    const bool analysed = engine.hasReferenceAnalysis();
    // A new visit to a screen: another state than last time, or the reference page of another song.
    const auto shownSong = engine.referenceAnalysis.song + "\n" + engine.referenceAnalysis.artist;
    const bool newVisit = shownState != engine.state || (engine.state == GameState::ReferenceSetup && shownReferenceSong != shownSong);
    shownState = engine.state;
    if (engine.state == GameState::ReferenceSetup)
        shownReferenceSong = shownSong;

    switch (engine.state)
    {
        case GameState::Idle:
            show ({ &songwritingButton, &soundDesignButton, &spinWheelButton, &tutorialModeButton });
            break;
        case GameState::Roulette:
            show ({ &carousel, &genreBox, &decadeBox, &moodBox, &spinButton, &rouletteBackButton });
            songLanded = false;
            // Before the first spin the strip shows songs of the built-in list, not a wait that never ends.
            if (carousel.getNumEntries() == 0)
            {
                auto preview = game::getAllSongs();
                if (preview.size() > 20)
                    preview.resize (20);
                carousel.setEntries (preview);
            }
            break;
        case GameState::ReferenceSetup:
            // What the last visit's download or split said belongs to that visit (often another
            // song); one still running says its end when it comes.
            if (newVisit && downloadButton.isEnabled())
                downloadStatus.setText ({}, juce::dontSendNotification);
            if (newVisit && splitButton.isEnabled())
                stemsStatus.setText ({}, juce::dontSendNotification);
            show ({ &whoSampledButton, &linkEditor, &downloadButton, &downloadStatus, &continueToAnalysisButton,
                    &referenceSkipButton, &backButton });
            if (referenceDownloaded && stemModelBox.getNumItems() > 0)
                show ({ &stemModelBox, &splitButton, &stemsStatus });
            break;
        case GameState::AnalyzingReference:
        case GameState::SettingUp:
        case GameState::AnalyzingTutorial:
            show ({ &backButton });
            break;
        case GameState::TutorialView:
            show ({ &backButton });
            // A failed analysis says why above whatever part of a guide came back.
            tutorialFailure.setText (engine.failure, juce::dontSendNotification);
            tutorialFailure.setVisible (showsTutorialFailure());
            break;
        case GameState::Briefing:
            show ({ &backButton, &songTitleEditor, &artistEditor, &analyseButton });
            analyseButton.setButtonText (analysed ? "Re-Analyze" : "Analyze");
            if (analysed)
            {
                show ({ &chillButton, &standardButton, &intenseButton, &expertButton, &markersToggle, &skeletonToggle, &beginButton });
                if (selectedMode == (int) GameMode::SoundDesign)
                    for (auto& b : topicButtons)
                        b->setVisible (true);
                if (! engine.referenceAnalysis.instruments.isEmpty())
                    addAllTracksButton.setVisible (true);
            }
            // The fields show the song the engine works on (typed, landed or analysed).
            if (songTitleEditor.isEmpty() && engine.referenceAnalysis.song.isNotEmpty())
                songTitleEditor.setText (engine.referenceAnalysis.song, juce::dontSendNotification);
            if (artistEditor.isEmpty() && engine.referenceAnalysis.artist.isNotEmpty())
                artistEditor.setText (engine.referenceAnalysis.artist, juce::dontSendNotification);
            updateDifficultyButtons();
            updateTopicButtons();
            break;
        case GameState::ActivePhase:
            show ({ &hintButton, &doneButton, &phaseSkipButton });
            break;
        case GameState::PhaseReview:
            continueButton.setButtonText (engine.currentPhaseIndex < (int) engine.phases.size() ? "Continue" : "See Results");
            show ({ &continueButton });
            break;
        case GameState::Results:
            show ({ &newChallengeButton, &tryAgainButton });
            break;
        case GameState::TutorialSetup:
            show ({ &linkEditor, &analyzeTutorialButton, &backButton });
            break;
        case GameState::FinalReview:
        default:
            break;
    }

    resized();
    viewport.setViewPosition (0, 0);
    repaint();
    content.repaint();
    updateAnimationTimer();
}

void GamePanel::updateDifficultyButtons()
{
    int value = 0;
    for (auto* b : { &chillButton, &standardButton, &intenseButton, &expertButton })
    {
        const bool on = selectedDifficulty == value++;
        setThemeColour (*b, juce::TextButton::buttonColourId, on ? &Theme::accent : &Theme::controlBackground);
        setThemeColour (*b, juce::TextButton::textColourOffId, on ? &Theme::textPrimary : &Theme::textSecondary);
    }
}

void GamePanel::updateTopicButtons()
{
    for (size_t i = 0; i < topicButtons.size(); ++i)
        setThemeColour (*topicButtons[i], juce::TextButton::buttonColourId, (int) i == selectedTopic ? &Theme::accent : &Theme::controlBackground);
}

//==============================================================================
void GamePanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int p = pad();
    const int aw = juce::jmax (0, W - 2 * p), ah = juce::jmax (0, H - 2 * p);
    const int hh = juce::jmin (ah, headerH());
    const int k = juce::jmax (0, headerH() - 6);
    const int cc = juce::jmin (aw, headerH());
    closeButton.setBounds (p + aw - cc + (cc - k) / 2, p + (hh - k) / 2, k, k);

    const int bodyTop = p + hh;
    const int bh = ah - hh;
    const int hg = gap() / 2;
    const auto strip = [&] (int h) { return juce::Rectangle<int> (p, bodyTop + bh - h, aw, h); };
    int footer = 0;

    switch (engine.state)
    {
        case GameState::ReferenceSetup:
        case GameState::AnalyzingReference:
        case GameState::SettingUp:
        case GameState::TutorialSetup:
        case GameState::AnalyzingTutorial:
        case GameState::TutorialView:
        case GameState::Briefing:
        {
            const int rb = juce::jmin (bh, rowH());
            backButton.setBounds (strip (rb));
            footer = rowH() + hg;
            if (engine.state == GameState::Briefing && beginButton.isVisible())
            {
                const int g2 = juce::jmin (bh - rb, hg);
                const int bb = juce::jmax (0, juce::jmin (bh - rb - g2, btnH()));
                beginButton.setBounds (p, bodyTop + bh - rb - g2 - bb, aw, bb);
                footer = rowH() + hg + btnH() + gap();
            }
            break;
        }
        case GameState::ActivePhase:
        {
            const int rb = juce::jmin (bh, rowH());
            const auto row = strip (rb);
            const int third = (aw - 2 * hg) / 3;
            int x = p, rest = aw;
            const auto take = [&] (int w) { w = juce::jmax (0, juce::jmin (rest, w)); const int at = x; x += w; rest -= w; return at; };
            const int hintW = juce::jmax (0, juce::jmin (aw, third));
            hintButton.setBounds (take (hintW), row.getY(), hintW, rb);
            take (hg);
            const int doneW = juce::jmax (0, juce::jmin (rest, third));
            doneButton.setBounds (take (doneW), row.getY(), doneW, rb);
            take (hg);
            phaseSkipButton.setBounds (x, row.getY(), juce::jmax (0, rest), rb);
            footer = rowH() + hg;
            break;
        }
        case GameState::PhaseReview:
            continueButton.setBounds (strip (juce::jmin (bh, btnH())));
            footer = btnH() + hg;
            break;
        case GameState::Results:
        {
            const int rb = juce::jmin (bh, btnH());
            const auto row = strip (rb);
            const int half = juce::jmax (0, juce::jmin (aw, (aw - gap()) / 2));
            newChallengeButton.setBounds (p, row.getY(), half, rb);
            const int offset = juce::jmin (aw - half, gap());
            tryAgainButton.setBounds (p + half + offset, row.getY(), juce::jmax (0, aw - half - offset), rb);
            footer = btnH() + hg;
            break;
        }
        default:
            break;
    }

    viewport.setBounds (p, bodyTop, aw, juce::jmax (0, bh - juce::jmin (bh, footer)));
    layoutScrollContent();
}

void GamePanel::layoutScrollContent()
{
    const int cw = juce::jmax (1, viewport.getWidth() - viewport.getScrollBarThickness());
    const int vh = viewport.getHeight();
    content.setSize (cw, juce::jmax (vh, calculateScrollContentHeight (cw)));
    const int hg = gap() / 2;

    switch (engine.state)
    {
        case GameState::Idle:
        {
            const int top = juce::jmax (0, (vh - 4 * (btnH() + gap())) / 2);
            int k = 0;
            for (auto* b : { &songwritingButton, &soundDesignButton, &spinWheelButton, &tutorialModeButton })
                b->setBounds (0, top + k++ * (btnH() + gap()), cw, btnH());
            break;
        }
        case GameState::Roulette:
        {
            const int third = (cw - 2 * hg) / 3;
            genreBox.setBounds (0, 0, third, rowH());
            decadeBox.setBounds (third + hg, 0, third, rowH());
            moodBox.setBounds (2 * (third + hg), 0, juce::jmax (0, cw - 2 * (third + hg)), rowH());
            const int y1 = rowH() + gap();
            carousel.setBounds (0, y1, cw, R (220));
            // The notice that the strip holds the built-in songs gets a line of its own under it.
            const int y2 = y1 + R (220) + gap() + (songSourceNote.isNotEmpty() ? R (16) : 0);
            spinButton.setBounds (0, y2, cw, btnH());
            rouletteBackButton.setBounds (0, y2 + btnH() + hg, cw, rowH());
            break;
        }
        case GameState::ReferenceSetup:
        {
            int y = R (52) + gap();
            whoSampledButton.setBounds (0, y, cw, btnH());
            y += btnH() + 2 * hg + R (18) + R (20);
            linkEditor.setBounds (0, y, juce::jmax (0, cw - 100 - hg), rowH());
            downloadButton.setBounds (cw - 100, y, 100, rowH());
            y += rowH() + hg;
            downloadStatus.setBounds (0, y, cw, rowH() + statusExtraHeight (downloadStatus, cw));
            if (downloadStatus.getText().isNotEmpty())
                y += downloadStatus.getHeight() + hg;
            if (stemModelBox.isVisible())
            {
                y += hg + R (20);
                stemModelBox.setBounds (0, y, juce::jmax (0, cw - 120 - hg), rowH());
                splitButton.setBounds (cw - 120, y, 120, rowH());
                y += rowH() + hg;
            }
            if (stemsStatus.isVisible() && stemsStatus.getText().isNotEmpty())
            {
                stemsStatus.setBounds (0, y, cw, rowH() + statusExtraHeight (stemsStatus, cw));
                y += stemsStatus.getHeight() + hg;
            }
            y += gap();
            continueToAnalysisButton.setBounds (0, y, cw, btnH());
            referenceSkipButton.setBounds (0, y + btnH() + hg, cw, rowH());
            break;
        }
        case GameState::Briefing:
        {
            songTitleEditor.setBounds (0, 0, cw, rowH());
            artistEditor.setBounds (0, rowH() + hg, cw, rowH());
            analyseButton.setBounds (0, 2 * (rowH() + hg), cw, rowH());
            int y = 2 * (rowH() + hg) + rowH() + gap() + failureLineHeight();
            if (chillButton.isVisible())
            {
                const int q = (cw - 3 * hg) / 4;
                chillButton.setBounds (0, y, q, rowH());
                standardButton.setBounds (q + hg, y, q, rowH());
                intenseButton.setBounds (2 * (q + hg), y, q, rowH());
                expertButton.setBounds (3 * (q + hg), y, juce::jmax (0, cw - 3 * (q + hg)), rowH());
                y += gap() + rowH();
            }
            if (selectedMode == (int) GameMode::SoundDesign)
                for (auto& b : topicButtons)
                    if (b->isVisible())
                    {
                        b->setBounds (0, y, cw, rowH());
                        y += rowH() + hg;
                    }
            if (markersToggle.isVisible())
            {
                markersToggle.setBounds (0, y, cw, rowH());
                y += rowH() + hg;
            }
            if (skeletonToggle.isVisible())
            {
                skeletonToggle.setBounds (0, y, cw, rowH());
                y += gap() + rowH();
            }
            const auto& ref = engine.referenceAnalysis;
            if (engine.hasReferenceAnalysis())
            {
                y += (int) ref.structure.size() * (R (5) + R (48)) + 3 * R (22) + 2 * R (4) + gap();
                const auto ni = (size_t) ref.instruments.size();
                ensureInstrumentButtons (ni);
                for (size_t i = 0; i < instrumentButtons.size(); ++i)
                {
                    auto& b = *instrumentButtons[i];
                    b.setVisible (i < ni);
                    if (i < ni)
                    {
                        b.setBounds (0, y, cw, R (28));
                        y += R (3) + R (28);
                    }
                }
                if (addAllTracksButton.isVisible())
                {
                    y += gap();
                    addAllTracksButton.setBounds (0, y, cw, btnH());
                }
            }
            break;
        }
        case GameState::TutorialView:
            if (tutorialFailure.isVisible())
                tutorialFailure.setBounds (0, 0, cw, tutorialFailureHeight (cw));
            break;
        case GameState::TutorialSetup:
        {
            const int y = R (52) + R (10) + R (18) + R (4) + R (6) + R (28);
            linkEditor.setBounds (0, y, juce::jmax (0, cw - 140 - hg), rowH());
            analyzeTutorialButton.setBounds (cw - 140, y, 140, rowH());
            break;
        }
        default:
            break;
    }
}

int GamePanel::statusExtraHeight (const WrappedLabel& status, int width) const
{
    if (status.getText().isEmpty())
        return 0;
    return juce::jmax (0, status.getHeightForWidth (width) - rowH());
}

bool GamePanel::showsTutorialFailure() const
{
    // A guide refused by its validation shows that reason itself; every other failure is said here.
    return engine.state == GameState::TutorialView && engine.failure.isNotEmpty() && engine.tutorialAnalysis.validationError.isEmpty();
}

int GamePanel::tutorialFailureHeight (int width) const
{
    return showsTutorialFailure() ? juce::jmax (R (40), tutorialFailure.getHeightForWidth (width, engine.failure)) : 0;
}

bool GamePanel::hasTutorialGuide() const
{
    const auto& a = engine.tutorialAnalysis;
    return a.validationError.isNotEmpty() || a.meta.title.isNotEmpty() || ! a.phases.empty();
}

int GamePanel::failureLineHeight() const
{
    // Under the fields of an analysed briefing: why the last set-up or review failed.
    return engine.state == GameState::Briefing && engine.hasReferenceAnalysis() && engine.failure.isNotEmpty() ? R (48) : 0;
}

int GamePanel::smallTextHeight (const juce::String& message, int wrapWidth) const
{
    // Text layout is the costly part of a repaint; the list only grows, so heights are kept.
    const auto key = juce::String (wrapWidth) + "|" + juce::String (getTheme().uiScale) + "|" + message;
    if (const auto it = smallTextHeights.find (key); it != smallTextHeights.end())
        return it->second;
    if (smallTextHeights.size() > 512)
        smallTextHeights.clear();
    const int height = PaintHelpers::measureTextHeight (getTheme().typography.small, message, wrapWidth);
    smallTextHeights[key] = height;
    return height;
}

int GamePanel::coachMessagesHeight (int width) const
{
    int total = 0;
    for (const auto& message : engine.coachMessages)
        total += smallTextHeight (message, juce::jmax (1, width - 2 * R (10) - 6)) + 3 * R (5) + 4;
    return total;
}

int GamePanel::lineEstimate (const juce::String& text, int width) const
{
    const auto& font = getTheme().typography.body;
    const auto lines = (int) std::ceil (font.getStringWidthFloat (text) / (float) juce::jmax (1, width));
    return lines * (int) font.getHeight();
}

int GamePanel::calculateScrollContentHeight (int width) const
{
    const int hg = gap() / 2;
    const auto& ref = engine.referenceAnalysis;
    switch (engine.state)
    {
        case GameState::Idle:
            return R (90) + 4 * (btnH() + gap());
        case GameState::Roulette:
            return juce::jmin (width, R (280)) + btnH() + 2 * rowH() + 3 * gap() + hg + (songLanded ? R (60) : 0)
                   + (songSourceNote.isNotEmpty() ? R (16) : 0);
        case GameState::ReferenceSetup:
        {
            int h = 3 * gap() + 3 * rowH() + 2 * btnH() + R (52) + R (20) + R (18) + 5 * hg + statusExtraHeight (downloadStatus, width);
            if (referenceDownloaded && stemModelBox.getNumItems() > 0)
                h += 2 * rowH() + 3 * hg + R (20) + statusExtraHeight (stemsStatus, width);
            return h;
        }
        case GameState::AnalyzingReference:
        case GameState::SettingUp:
        case GameState::FinalReview:
        case GameState::AnalyzingTutorial:
            return R (70) + coachMessagesHeight (width) + R (10);
        case GameState::Briefing:
        {
            const bool analysed = engine.hasReferenceAnalysis();
            int base = 3 * rowH() + gap() + 2 * hg + failureLineHeight();
            if (analysed)
                base += gap() + rowH();
            if (selectedMode == (int) GameMode::SoundDesign && analysed)
                base += (rowH() + hg) * (int) topicButtons.size();
            if (! analysed)
                return base + R (100);
            const int ns = (int) ref.structure.size(), ni = ref.instruments.size();
            return base + hg + 2 * (gap() + rowH()) + R (22) + ns * (R (48) + R (5)) + ni * (R (28) + R (3))
                   + 2 * (gap() + R (4) + R (22)) + R (20) + btnH();
        }
        case GameState::ActivePhase:
        {
            int dh = 0;
            if (const auto* phase = engine.getCurrentPhase(); phase != nullptr && phase->description.isNotEmpty())
            {
                const int t = smallTextHeight (phase->description, juce::jmax (1, width - R (20)));
                dh = gap() + juce::jmax (R (50), t + R (16));
            }
            return R (22) + R (120) + R (16) + R (24) + 3 * gap() + dh + coachMessagesHeight (width) + R (10);
        }
        case GameState::PhaseReview:
            if (engine.phaseResults.empty())
                return gap() + R (55) + R (40);
            return gap() + R (55) + juce::jmax (R (120), lineEstimate (engine.phaseResults.back().feedback, width) + R (20));
        case GameState::Results:
            return R (90) + R (28) + R (30) + 2 * gap() + (int) engine.challengeResult.phaseResults.size() * (R (20) + R (3))
                   + juce::jmax (R (60), lineEstimate (engine.challengeResult.summary, width) + R (20));
        case GameState::TutorialSetup:
            return R (52) + R (10) + R (18) + R (4) + R (6) + R (28) + rowH() + 2 * hg;
        case GameState::TutorialView:
        {
            const int failureH = tutorialFailureHeight (width);
            if (failureH > 0 && ! hasTutorialGuide())
                return failureH + gap();
            return (failureH > 0 ? failureH + gap() : 0) + TutorialRenderer::measureTutorialViewHeight (width, engine.tutorialAnalysis, getTheme());
        }
        default:
            return 0;
    }
}

//==============================================================================
void GamePanel::paintFrame (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto W = (float) getWidth(), H = (float) getHeight();
    const float r = (float) t.radiusXl;
    const int p = pad();

    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (0.0f, 2.0f, W, H, r);

    g.setGradientFill (juce::ColourGradient (t.surface, 0.0f, 0.0f, t.insetBackground, 0.0f, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, r);

    g.setGradientFill (juce::ColourGradient (t.accent.withAlpha (0.04f), 0.0f, 0.0f, juce::Colours::transparentBlack, W, 0.6f * H, true));
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, W - 2.0f), juce::jmax (0.0f, H - 2.0f), r);

    g.setColour (t.border.withAlpha (0.35f));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, W - 1.0f), juce::jmax (0.0f, H - 1.0f), r, 1.0f);

    const float band = (float) (p + headerH());
    juce::Path outline;
    outline.addRoundedRectangle (0.0f, 0.0f, W, H, r, r, true, true, false, false);
    g.reduceClipRegion (outline);
    g.setGradientFill (juce::ColourGradient (t.accent.withAlpha (0.1f), 0.0f, 0.0f, t.accent.withAlpha (0.02f), 0.0f, band, false));
    g.fillRect (0.0f, 0.0f, W, band);
}

void GamePanel::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto W = (float) getWidth();
    const int p = pad();
    const float band = (float) (p + headerH());

    const auto scale = juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto key = juce::StringArray { juce::String (getWidth()), juce::String (getHeight()), juce::String (scale), juce::String (p),
                                         juce::String (headerH()), juce::String (t.radiusXl), t.surface.toString(),
                                         t.insetBackground.toString(), t.accent.toString(), t.border.toString() }
                         .joinIntoString (" ");
    if (frameImage.isNull() || key != frameKey)
    {
        frameImage = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * scale)),
                                  juce::jmax (1, juce::roundToInt ((float) getHeight() * scale)), true);
        juce::Graphics frame (frameImage);
        frame.addTransform (juce::AffineTransform::scale (scale));
        paintFrame (frame);
        frameKey = key;
    }
    g.drawImage (frameImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    g.setColour (t.border.withAlpha (0.25f));
    g.fillRect ((float) p, band, juce::jmax (0.0f, W - 2.0f * (float) p), 1.0f);

    const float a = 0.55f * (float) headerH();
    Icons::drawIcon (g, Icons::gamepad(), { (float) p, (float) p + ((float) headerH() - a) / 2.0f, a, a }, t.success.withAlpha (0.8f), true, 1.0f);

    g.setFont (t.typography.title);
    g.setColour (t.textPrimary);
    const int x = juce::roundToInt ((float) p + a + 6.0f);
    g.drawText ("Kavro Jam", x, p, juce::jmax (0, juce::roundToInt (W - 2.0f * (float) p - a - 6.0f) - headerH()), headerH(),
                juce::Justification::centredLeft, true);

    const float s = t.uiScale;
    if (std::abs (s - 1.0f) > 0.05f)
    {
        g.setFont (t.typography.tiny);
        g.setColour (t.textMuted);
        g.drawText (juce::String (juce::roundToInt (s * 100.0f)) + "%", p, p, juce::jmax (0, getWidth() - 2 * p - headerH()), headerH(),
                    juce::Justification::centredRight, true);
    }
}
} // namespace kavrodaw::ui
