#include "ui/game/GamePanel.h"

#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <cmath>

namespace kavrodaw::ui
{
using game::GameMode;
using game::GameState;

namespace
{
    void centred (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, int lines)
    {
        g.drawFittedText (text, box, juce::Justification::centred, lines, 1.0f);
    }

    void leftCentred (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box)
    {
        g.drawText (text, box, juce::Justification::centredLeft, true);
    }

    void rightCentred (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box)
    {
        g.drawText (text, box, juce::Justification::centredRight, true);
    }

    /** The line a text drawn vertically centred in the box takes in the current font. */
    juce::Rectangle<int> textLine (const juce::Graphics& g, juce::Rectangle<int> box)
    {
        const int height = juce::jmin (box.getHeight(), (int) std::ceil (g.getCurrentFont().getHeight()));
        return box.withSizeKeepingCentre (box.getWidth(), height);
    }

    juce::Rectangle<float> insetOutline (float x, float y, float w, float h)
    {
        return { x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f) };
    }
} // namespace

juce::String GamePanel::getSongSourceLine() const
{
    if (songSourceNote.isNotEmpty())
        return songSourceNote;
    // Before the first spin the strip shows the built-in list: no chart is credited for it.
    return stripShowsCharts ? juce::String (chartCredit) : juce::String();
}

void GamePanel::paintScrollContent (juce::Graphics& g, int width)
{
    content.clickTargets.clear();
    content.progressTexts.clear();
    int y = 0;
    const auto& t = getTheme();
    switch (engine.state)
    {
        case GameState::Idle:               paintModeSelect (g, width); break;
        case GameState::Roulette:           paintRoulette (g, width, y); break;
        case GameState::ReferenceSetup:     paintReferenceSetup (g, width, y); break;
        case GameState::AnalyzingReference:
        case GameState::AnalyzingTutorial:  paintAnalyzing (g, width, y); break;
        case GameState::Briefing:           paintBriefing (g, width, y); break;
        case GameState::SettingUp:          paintSetup (g, width, y); break;
        case GameState::ActivePhase:        paintActivePhase (g, width, y); break;
        case GameState::PhaseReview:        paintPhaseReview (g, width, y); break;
        case GameState::FinalReview:        paintFinalReview (g, width, y); break;
        case GameState::Results:            paintResults (g, width, y); break;
        case GameState::TutorialSetup:      TutorialRenderer::paintTutorialSetup (g, width, y, t); break;
        case GameState::TutorialView:
            // The failure label sits above; without a guide there is nothing under it, not even an empty heading.
            if (const int failureH = tutorialFailureHeight (width); failureH > 0)
            {
                if (! hasTutorialGuide())
                    break;
                y += failureH + gap();
            }
            TutorialRenderer::paintTutorialView (g, width, y, engine.tutorialAnalysis, t, &content.clickTargets);
            break;
        default:
            break;
    }
}

//==============================================================================
void GamePanel::paintModeSelect (juce::Graphics& g, int w)
{
    const auto& t = getTheme();
    const float s = t.uiScale;
    const auto T0 = (float) songwritingButton.getY();

    for (int i = 0; i < 5; ++i)
    {
        const float cx = (float) w * (0.1f + 0.2f * (float) i);
        const float r = s * (2.0f + 0.5f * (float) i);
        const float cy = T0 - 30.0f * s + 8.0f * s * std::sin (spinPhase + 1.2f * (float) i);
        g.setColour (t.accent.withAlpha (0.06f + 0.04f * std::sin (1.5f * spinPhase + (float) i)));
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    }

    const int cardTop = tutorialModeButton.getBottom() + 2 * gap();
    const int H = R (80);
    g.setGradientFill (juce::ColourGradient (t.controlBackground.brighter (0.06f), 0.0f, (float) cardTop, t.insetBackground, 0.0f,
                                             (float) (cardTop + H), false));
    g.fillRoundedRectangle (0.0f, (float) cardTop, (float) w, (float) H, 8.0f * s);
    g.setColour (t.success.withAlpha (0.15f));
    g.drawRoundedRectangle (insetOutline (0.0f, (float) cardTop, (float) w, (float) H), 8.0f * s, 1.0f);

    const int mx = R (10), my = R (6);
    const int iw = juce::jmax (0, w - 2 * mx), ih = juce::jmax (0, H - 2 * my);
    const int h1 = juce::jmin (ih, R (18));
    const int top = cardTop + my;
    // The card runs from a light shade of the controls to the inset colour: each text takes the
    // shade of its hue whose small letters read on both ends.
    const auto onCard = [&t] (juce::Colour hue)
    { return readableSmallTextShadeOf (readableSmallTextShadeOf (hue, t.controlBackground.brighter (0.06f)), t.insetBackground); };
    const auto cardText = [this, &g, &onCard] (juce::Colour hue, const juce::String& text, juce::Rectangle<int> box, bool left)
    {
        g.setColour (onCard (hue));
        if (left)
            leftCentred (g, text, box);
        else
            rightCentred (g, text, box);
        content.progressTexts.push_back ({ text, textLine (g, box) });
    };
    g.setFont (t.typography.body);
    cardText (t.success, "Lv. " + juce::String (progress->getLevel()), { mx, top, iw / 2, h1 }, true);
    g.setFont (t.typography.small);
    cardText (t.accent, juce::String (progress->xp) + " XP", { mx + iw / 2, top, iw - iw / 2, h1 }, false);

    const int row2 = top + h1 + juce::jmin (ih - h1, R (4));
    const int row2H = juce::jmax (0, top + ih - row2);
    cardText (t.textMuted, juce::String (progress->totalChallenges) + " challenges", { mx, row2, iw / 2, row2H }, true);
    if (progress->streak > 0)
        cardText (t.warning, juce::String (progress->streak) + " day streak", { mx + iw / 2, row2, iw - iw / 2, row2H }, false);

    const int barH = juce::jmin (juce::jmax (0, H - 2 * mx), R (6));
    const auto bar = juce::Rectangle<float> ((float) mx, (float) (cardTop + mx + juce::jmax (0, H - 2 * mx) - barH),
                                             (float) juce::jmax (0, w - 2 * mx), (float) barH);
    g.setColour (t.insetBackground);
    g.fillRoundedRectangle (bar, 3.0f);
    const float levelProgress = progress->getLevelProgress();
    if (levelProgress > 0.01f)
    {
        const auto fill = bar.withWidth (juce::jmax (0.0f, levelProgress * bar.getWidth()));
        g.setGradientFill (juce::ColourGradient (t.success, bar.getX(), 0.0f, t.accent, fill.getRight(), 0.0f, false));
        g.fillRoundedRectangle (fill, 3.0f);
    }

    g.setFont (t.typography.body);
    g.setColour (t.textSecondary);
    centred (g, "Choose a mode to start a reference-track challenge.", { 0, juce::jmax (0, (int) T0 - R (50)), w, R (40) }, 2);
}

void GamePanel::paintRoulette (juce::Graphics& g, int w, int&)
{
    const auto& t = getTheme();
    const float s = t.uiScale;
    if (songSourceNote.isNotEmpty())
    {
        g.setFont (t.typography.small);
        g.setColour (t.warning);
        centred (g, songSourceNote, { 0, carousel.getBottom() + R (4), w, R (16) }, 1);
    }
    else if (stripShowsCharts)
    {
        g.setFont (t.typography.tiny);
        g.setColour (t.textMuted);
        rightCentred (g, chartCredit, { 0, carousel.getBottom() + R (2), w, R (12) });
    }

    if (! songLanded)
        return;
    const int cardTop = rouletteBackButton.getBottom() + gap();
    const int H = R (96);
    g.setGradientFill (juce::ColourGradient (t.accent.withAlpha (0.22f), 0.0f, (float) cardTop, t.success.withAlpha (0.1f), 0.0f,
                                             (float) (cardTop + H), false));
    g.fillRoundedRectangle (0.0f, (float) cardTop, (float) w, (float) H, 8.0f * s);
    g.setColour (t.accent.withAlpha (juce::jlimit (0.0f, 1.0f, 0.4f + 0.3f * std::sin (2.0f * spinPhase))));
    g.drawRoundedRectangle (insetOutline (0.0f, (float) cardTop, (float) w, (float) H), 8.0f * s, 2.0f);

    const int a = juce::jmax (0, H - R (16));
    const auto square = juce::Rectangle<int> (R (8), cardTop + R (8), a, a);
    const auto cover = pickedSong.coverUrl.isNotEmpty() ? carousel.getArtCache().getCached (pickedSong.coverUrl) : juce::Image();
    if (cover.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImage (cover, square.toFloat(), juce::RectanglePlacement::centred);
        g.setColour (t.border);
        g.drawRoundedRectangle (square.toFloat(), 4.0f, 1.0f);
    }
    else
    {
        g.setColour (t.controlBackground);
        g.fillRoundedRectangle (square.toFloat(), 4.0f);
    }

    const int x = R (8) + a + R (10);
    const int textW = juce::jmax (0, juce::jmax (0, w - (a + R (8) + R (10))) - R (10));
    int room = juce::jmax (0, H - 2 * R (8));
    int y = cardTop + R (8);
    const int titleH = juce::jmin (room, R (28));
    g.setFont (t.typography.title);
    g.setColour (t.textPrimary);
    leftCentred (g, pickedSong.title, { x, y, textW, titleH });
    y += titleH;
    room -= titleH;
    const int artistH = juce::jmin (room, R (22));
    g.setFont (t.typography.body);
    g.setColour (t.textSecondary);
    leftCentred (g, pickedSong.artist, { x, y, textW, artistH });
    y += artistH;
    room -= artistH;
    if (pickedSong.genre.isNotEmpty())
    {
        g.setFont (t.typography.small);
        g.setColour (t.accent);
        leftCentred (g, pickedSong.genre, { x, y, textW, room });
    }
}

void GamePanel::paintReferenceSetup (juce::Graphics& g, int w, int& y)
{
    const auto& t = getTheme();
    const float s = t.uiScale;
    const int H = R (56);
    g.setGradientFill (juce::ColourGradient (t.accent.withAlpha (0.12f), 0.0f, (float) y, t.controlBackground.withAlpha (0.5f), 0.0f,
                                             (float) (y + H), false));
    g.fillRoundedRectangle (0.0f, (float) y, (float) w, (float) H, 8.0f * s);
    g.setColour (t.accent.withAlpha (0.35f));
    g.drawRoundedRectangle (insetOutline (0.0f, (float) y, (float) w, (float) H), 8.0f * s, 1.0f);

    const int mx = R (10), my = R (4);
    const int tw = juce::jmax (0, w - 2 * mx), room = juce::jmax (0, H - 2 * my);
    const int songH = juce::jmin (room, R (24));
    g.setFont (t.typography.title);
    g.setColour (t.textPrimary);
    g.drawText (engine.referenceAnalysis.song, mx, y + my, tw, songH, juce::Justification::centred, true);
    g.setFont (t.typography.small);
    g.setColour (t.textSecondary);
    g.drawText (engine.referenceAnalysis.artist, mx, y + my + songH, tw, room - songH, juce::Justification::centred, true);

    g.setColour (t.textMuted);
    leftCentred (g, "View samples, covers, and remixes on WhoSampled.com", { 0, whoSampledButton.getBottom() + 2, w, R (16) });
    g.setColour (t.textSecondary);
    leftCentred (g, "Reference Track (YouTube)", { 0, linkEditor.getY() - R (20), w, R (18) });
    if (referenceDownloaded && stemModelBox.isVisible())
        leftCentred (g, "Stem Separation", { 0, stemModelBox.getY() - R (20), w, R (18) });
}

void GamePanel::paintWaitingDots (juce::Graphics& g, int w, juce::Colour colour, float r, float spacing, float baseline)
{
    for (int i = 0; i < 3; ++i)
    {
        const float p = std::sin (spinPhase + 0.6f * (float) i);
        const float cx = (float) w / 2.0f + (float) (i - 1) * spacing;
        g.setColour (colour.withAlpha (0.4f + 0.6f * (0.5f + 0.5f * p)));
        g.fillEllipse (cx - r, baseline - r + r * p, 2.0f * r, 2.0f * r);
    }
}

void GamePanel::paintWaiting (juce::Graphics& g, int w, int& y, juce::Colour dots, const juce::String& text)
{
    const auto& t = getTheme();
    const float s = t.uiScale;
    paintWaitingDots (g, w, dots, 4.0f * s, 16.0f * s, (float) y + 20.0f * s);
    y += R (40);
    g.setFont (t.typography.body);
    g.setColour (t.textSecondary);
    centred (g, text, { 0, y, w, R (50) }, 3);
    y += R (50) + gap();
    paintCoachMessages (g, 0, y, w, y);
}

void GamePanel::paintAnalyzing (juce::Graphics& g, int w, int& y)
{
    paintWaiting (g, w, y, getTheme().accent, "Analyzing your reference track...\nThis may take a moment.");
}

void GamePanel::paintSetup (juce::Graphics& g, int w, int& y)
{
    paintWaiting (g, w, y, getTheme().success, "Setting up your challenge...\nThe AI is preparing the project.");
}

void GamePanel::paintBriefing (juce::Graphics& g, int w, int& y)
{
    const auto& t = getTheme();
    const auto& ref = engine.referenceAnalysis;
    y = analyseButton.getBottom() + gap();

    if (! engine.hasReferenceAnalysis())
    {
        g.setFont (t.typography.body);
        g.setColour (t.textMuted);
        centred (g, "Enter a song and artist, then click Analyze.", { 0, y, w, R (44) }, 2);
        y += R (50);
        if (! engine.coachMessages.isEmpty())
        {
            g.setFont (t.typography.small);
            g.setColour (t.error);
            centred (g, engine.coachMessages[engine.coachMessages.size() - 1], { 0, y, w, R (44) }, 3);
        }
        return;
    }

    if (const int fh = failureLineHeight(); fh > 0)
    {
        // A failed set-up or review scored nothing: its reason stands above the choices.
        g.setFont (t.typography.small);
        g.setColour (t.error);
        centred (g, engine.failure, { 0, y, w, fh - gap() }, 3);
    }

    for (juce::Component* c : { static_cast<juce::Component*> (&skeletonToggle), static_cast<juce::Component*> (&markersToggle),
                                static_cast<juce::Component*> (&expertButton) })
        if (c->isVisible())
        {
            y = c->getBottom() + gap();
            break;
        }
    if (selectedMode == (int) GameMode::SoundDesign && ! topicButtons.empty() && topicButtons.back()->isVisible())
        y = juce::jmax (y, topicButtons.back()->getBottom() + gap());

    // Banner.
    const int B = R (4) + 2 * R (22);
    g.setGradientFill (juce::ColourGradient (t.accent.withAlpha (0.08f), 0.0f, (float) y, juce::Colours::transparentBlack, (float) w,
                                             (float) (y + B), false));
    g.fillRoundedRectangle (0.0f, (float) y, (float) w, (float) B, 4.0f);
    const int tx = R (6), tw = juce::jmax (0, w - 2 * R (6)), hb = juce::jmin (B, R (22));
    g.setFont (t.typography.small);
    g.setColour (t.accent);
    leftCentred (g, ref.song + " - " + ref.artist + " | " + juce::String ((int) ref.tempo) + " BPM | " + ref.key, { tx, y, tw, hb });
    g.setColour (t.textMuted);
    leftCentred (g, ref.genre + " | " + juce::String ((int) ref.structure.size()) + " sections", { tx, y + B - hb, tw, hb });
    y += B + R (4);

    // Section rows.
    const int rh = R (48), mx = R (10);
    const int iw = juce::jmax (0, w - (2 * mx + 8));
    const int lw = 2 * iw / 3;
    for (const auto& section : ref.structure)
    {
        juce::Colour left = t.controlBackground, right = t.controlBackground, strip = t.textMuted.withAlpha (0.3f);
        if (section.energy == "peak")
            left = t.error.withAlpha (0.25f), right = t.warning.withAlpha (0.12f), strip = t.error.withAlpha (0.8f);
        else if (section.energy == "high")
            left = t.warning.withAlpha (0.2f), right = t.accent.withAlpha (0.1f), strip = t.warning.withAlpha (0.7f);
        else if (section.energy == "building")
            left = t.accent.withAlpha (0.15f), right = t.success.withAlpha (0.08f), strip = t.accent.withAlpha (0.6f);
        else if (section.energy == "medium")
            left = t.controlBackground.brighter (0.04f), right = t.controlBackground, strip = t.success.withAlpha (0.5f);

        const float mid = (float) y + (float) rh / 2.0f;
        g.setGradientFill (juce::ColourGradient (left, 0.0f, mid, right, (float) w, mid, false));
        g.fillRoundedRectangle (0.0f, (float) y, (float) w, (float) rh, 6.0f);
        g.setColour (strip);
        g.fillRoundedRectangle (0.0f, (float) y + 3.0f, 3.0f, (float) juce::jmax (0, rh - 6), 1.5f);

        const int p = R (3), th = juce::jmax (0, rh - 2 * p);
        g.setFont (t.typography.small);
        g.setColour (t.textPrimary);
        leftCentred (g, section.name, { mx + 4, y + p, lw, th / 2 });
        g.setColour (t.textMuted);
        rightCentred (g, juce::String (section.bars) + " bars  |  " + section.energy, { mx + lw + 4, y + p, iw - lw, th / 2 });
        const auto third = ! section.instruments.isEmpty() ? section.instruments.joinIntoString (", ") : section.description;
        if (third.isNotEmpty())
        {
            g.setFont (t.typography.tiny);
            g.setColour (t.textMuted.withAlpha (0.65f));
            leftCentred (g, third, { mx + 4, y + p + th / 2, iw, th - th / 2 });
        }
        y += rh + R (5);
    }

    if (! ref.instruments.isEmpty())
    {
        y += gap();
        g.setFont (t.typography.small);
        g.setColour (t.textSecondary);
        leftCentred (g, "Instruments (" + juce::String (ref.instruments.size()) + ")", { 0, y, w, R (20) });
    }
}

void GamePanel::paintCoachMessages (juce::Graphics& g, int x, int y, int width, int& yOut)
{
    if (engine.coachMessages.isEmpty())
        return;
    const auto& t = getTheme();
    const auto font = t.typography.small;
    const int pad = R (5), m = R (10);
    g.setFont (font);
    for (const auto& message : engine.coachMessages)
    {
        const int th = smallTextHeight (message, juce::jmax (1, width - 2 * m - 6));
        const int bh = th + 2 * pad + 4;
        g.setGradientFill (juce::ColourGradient (t.controlBackground.withAlpha (0.5f), (float) x, (float) y,
                                                 t.controlBackground.withAlpha (0.25f), (float) (x + width), (float) (y + bh), false));
        g.fillRoundedRectangle ((float) x, (float) y, (float) width, (float) bh, 5.0f);
        g.setColour (t.success.withAlpha (0.45f));
        g.fillRoundedRectangle ((float) x + 1.0f, (float) y + 3.0f, 2.5f, (float) juce::jmax (0, bh - 6), 1.0f);
        const float fh = font.getHeight() < 2.0f ? 1.0f : font.getHeight();
        const int lines = (int) ((float) th / fh);
        g.setColour (t.textSecondary);
        g.drawFittedText (message, { x + m + 6, y + pad, juce::jmax (0, width - 2 * m - 12), juce::jmax (0, bh - 2 * pad) },
                          juce::Justification::topLeft, juce::jmax (2, lines + 1), 1.0f);
        y += pad + bh;
    }
    yOut = y;
}
} // namespace kavrodaw::ui
