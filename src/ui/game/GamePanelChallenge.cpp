#include "ui/game/GamePanel.h"

#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    juce::Colour phaseScoreColour (int score, const Theme& t)
    {
        if (score > 7)
            return t.success;
        if (score >= 6)
            return t.accent;
        if (score >= 4)
            return t.warning;
        return t.error;
    }

    /** A text box at least three estimated lines high (the review feedback and the summary). */
    int paintTextBox (juce::Graphics& g, const juce::String& text, int y, int w, juce::Colour fill, int r8, int r4, int r12)
    {
        const auto& t = getTheme();
        const auto font = t.typography.body;
        const int lines = juce::jmax (3, (int) std::ceil (font.getStringWidthFloat (text) / (float) juce::jmax (1, w)));
        const int bh = lines * (int) font.getHeight() + r12;
        g.setColour (fill);
        g.fillRoundedRectangle (0.0f, (float) y, (float) w, (float) bh, 6.0f);
        g.setFont (font);
        g.setColour (t.textSecondary);
        g.drawFittedText (text, { r8, y + r4, juce::jmax (0, w - 2 * r8), juce::jmax (0, bh - 2 * r4) }, juce::Justification::topLeft, 50, 1.0f);
        return bh;
    }
} // namespace

juce::Colour GamePanel::scoreColor (int score)
{
    const auto& t = getTheme();
    if (score >= 80)
        return t.success;
    if (score >= 60)
        return t.accent;
    if (score >= 40)
        return t.warning;
    return t.error;
}

juce::String GamePanel::letterGrade (int score)
{
    if (score >= 90)
        return "S";
    if (score >= 80)
        return "A";
    if (score >= 70)
        return "B";
    if (score >= 60)
        return "C";
    return "D";
}

juce::String GamePanel::formatTime (int seconds)
{
    seconds = juce::jmax (0, seconds);
    return juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

//==============================================================================
void GamePanel::paintActivePhase (juce::Graphics& g, int w, int& y)
{
    const auto& t = getTheme();
    const auto* phase = engine.getCurrentPhase();
    const int n = (int) engine.phases.size();

    paintTimer (g, { 0, y, w, R (120) }, engine.secondsRemaining, phase != nullptr ? phase->durationSeconds : 180);
    y += R (120) + gap() / 2;

    auto title = "Section " + juce::String (engine.currentPhaseIndex + 1) + " of " + juce::String (n);
    if (phase != nullptr)
        title << ": " << phase->name;
    g.setFont (t.typography.body);
    g.setColour (t.textPrimary);
    g.drawText (title, 0, y, w, R (24), juce::Justification::centredLeft, true);
    y += R (24);

    paintProgressDots (g, { 0, y, w, R (16) }, engine.currentPhaseIndex, n);
    y += R (16) + gap() / 2;

    const auto& ref = engine.referenceAnalysis;
    g.setColour (t.accent.withAlpha (0.06f));
    g.fillRoundedRectangle (0.0f, (float) y, (float) w, (float) R (22), 3.0f);
    g.setFont (t.typography.small);
    g.setColour (t.accent.withAlpha (0.7f));
    g.drawText (juce::String ((int) ref.tempo) + " BPM | " + ref.key + " | " + ref.genre, R (6), y, juce::jmax (0, w - 2 * R (6)), R (22),
                juce::Justification::centredLeft, true);
    y += R (22) + gap();

    if (phase != nullptr && phase->description.isNotEmpty())
    {
        const auto font = t.typography.small;
        const int th = smallTextHeight (phase->description, juce::jmax (1, w - R (20)));
        const int bh = juce::jmax (th + R (16), R (50));
        g.setGradientFill (juce::ColourGradient (t.controlBackground.brighter (0.03f), 0.0f, (float) y, t.controlBackground.darker (0.03f),
                                                 0.0f, (float) (y + bh), false));
        g.fillRoundedRectangle (0.0f, (float) y, (float) w, (float) bh, 6.0f);
        g.setColour (t.accent.withAlpha (0.5f));
        g.fillRoundedRectangle (0.0f, (float) y + 4.0f, 3.0f, (float) juce::jmax (0, bh - 8), 1.5f);
        const float fh = font.getHeight() < 2.0f ? 1.0f : font.getHeight();
        g.setFont (font);
        g.setColour (t.textSecondary);
        g.drawFittedText (phase->description, { R (12), y + R (6), juce::jmax (0, w - 2 * R (12)), juce::jmax (0, bh - 2 * R (6)) },
                          juce::Justification::topLeft, juce::jmax (3, (int) ((float) th / fh) + 1), 1.0f);
        y += bh + gap();
    }

    paintCoachMessages (g, 0, y, w, y);
}

void GamePanel::paintTimer (juce::Graphics& g, juce::Rectangle<int> bounds, int remaining, int total)
{
    const auto& t = getTheme();
    const float s = t.uiScale;
    const float f = total >= 1 ? (float) remaining / (float) total : 0.0f;
    juce::Colour tc = t.error;
    if (f > 0.6f)
        tc = t.success;
    else if (f > 0.3f)
        tc = t.success.interpolatedWith (t.warning, (0.6f - f) / 0.3f);
    else if (f > 0.1f)
        tc = t.warning.interpolatedWith (t.error, (0.3f - f) / 0.2f);

    const auto cx = (float) (bounds.getX() + bounds.getWidth() / 2);
    const float cy = (float) (bounds.getY() + bounds.getHeight() / 2) - 6.0f * s;
    const float Rr = 46.0f * s, sw = 5.0f * s;

    g.setGradientFill (juce::ColourGradient (tc.withAlpha (0.06f), cx, cy, juce::Colours::transparentBlack, cx + Rr + 16.0f, cy, true));
    g.fillEllipse (cx - Rr - 16.0f, cy - Rr - 16.0f, 2.0f * (Rr + 16.0f), 2.0f * (Rr + 16.0f));

    g.setColour (t.insetBackground.withAlpha (0.5f));
    g.drawEllipse (cx - Rr, cy - Rr, 2.0f * Rr, 2.0f * Rr, sw);

    if (f > 0.005f)
    {
        const float angle = juce::jmin (f, 1.0f) * juce::MathConstants<float>::twoPi;
        juce::Path arc;
        arc.addCentredArc (cx, cy, Rr, Rr, 0.0f, 0.0f, angle, true);
        juce::ColourGradient gradient (t.success, cx, cy - Rr, tc, cx + Rr, cy, false);
        gradient.addColour (0.5, t.accent);
        g.setGradientFill (gradient);
        g.strokePath (arc, juce::PathStrokeType (sw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        const float k = sw + 2.0f;
        const float hx = cx + Rr * std::sin (angle), hy = cy - Rr * std::cos (angle);
        g.setGradientFill (juce::ColourGradient (tc.withAlpha (0.5f), hx, hy, juce::Colours::transparentBlack, hx + 2.0f * k, hy, true));
        g.fillEllipse (hx - k, hy - k, 2.0f * k, 2.0f * k);
    }

    if (lowTimePulse > 0.01f)
    {
        const float pr = Rr + 8.0f + 4.0f * lowTimePulse;
        g.setColour (tc.withAlpha (0.12f * lowTimePulse));
        g.drawEllipse (cx - pr, cy - pr, 2.0f * pr, 2.0f * pr, 2.0f);
    }

    g.setFont (t.typography.display.withHeight (28.0f * s));
    g.setColour (tc);
    g.drawText (formatTime (remaining), juce::Rectangle<float> (cx - Rr + sw, cy - 14.0f * s, 2.0f * (Rr - sw), 28.0f * s),
                juce::Justification::centred, true);
    g.setFont (t.typography.tiny);
    g.setColour (t.textMuted.withAlpha (0.6f));
    g.drawText ("remaining", juce::Rectangle<float> (cx - Rr, cy + 0.4f * 28.0f * s, 2.0f * Rr, 12.0f * s), juce::Justification::centred, true);

    const int hb = juce::jmin (bounds.getHeight(), R (6));
    const auto bar = juce::Rectangle<float> ((float) bounds.getX(), (float) (bounds.getBottom() - hb), (float) bounds.getWidth(), (float) hb);
    g.setColour (t.insetBackground.withAlpha (0.5f));
    g.fillRoundedRectangle (bar, 3.0f);
    if (f > 0.005f)
    {
        juce::ColourGradient gradient (t.success, bar.getX(), 0.0f, t.error, bar.getRight(), 0.0f, false);
        gradient.addColour (0.35, t.accent);
        gradient.addColour (0.65, t.warning);
        g.setGradientFill (gradient);
        const auto fill = bar.withWidth (juce::jmax (0.0f, juce::jmin (f, 1.0f) * bar.getWidth()));
        g.fillRoundedRectangle (fill, 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRoundedRectangle (fill.withHeight (juce::jmax (0.0f, 0.4f * (float) hb)), 2.0f);
    }
}

void GamePanel::paintProgressDots (juce::Graphics& g, juce::Rectangle<int> bounds, int current, int count)
{
    if (count <= 0)
        return;
    const auto& t = getTheme();
    const int dd = R (10), sp = 2 * R (6), step = dd + sp;
    const int cy = bounds.getY() + bounds.getHeight() / 2;
    const int dy = cy - dd / 2;
    const int x0 = bounds.getX() + bounds.getWidth() / 2 - (count * dd + (count - 1) * sp) / 2;
    // A long challenge shows the dots around the current one; the rest would only overlap.
    const int maxDots = juce::jmax (1, (bounds.getWidth() + sp) / juce::jmax (1, step));
    const int first = count <= maxDots ? 0 : juce::jlimit (0, count - maxDots, current - maxDots / 2);
    const int last = count <= maxDots ? count : first + maxDots;
    const int shift = count <= maxDots ? 0 : bounds.getX() - x0 - first * step + (bounds.getWidth() - (maxDots * dd + (maxDots - 1) * sp)) / 2;

    for (int i = first; i < last; ++i)
    {
        const int xi = x0 + shift + i * step;
        const float fx = (float) xi, fy = (float) dy, fd = (float) dd;
        if (i > first)
        {
            g.setColour (i > current ? t.insetBackground.brighter (0.08f) : t.success.withAlpha (0.4f));
            g.drawLine ((float) (xi - sp), (float) cy, fx, (float) cy, 1.5f);
        }
        if (i < current)
        {
            g.setGradientFill (juce::ColourGradient (t.success.brighter (0.15f), fx, fy, t.success.darker (0.1f), fx + fd, fy + fd, false));
            g.fillEllipse (fx, fy, fd, fd);
            g.setColour (juce::Colours::white.withAlpha (0.2f));
            g.fillEllipse (fx + fd / 4.0f, fy + fd / 4.0f, fd / 2.0f, fd / 2.0f);
        }
        else if (i == current)
        {
            const float glowAlpha = juce::jlimit (0.0f, 1.0f, 0.3f + 0.2f * std::sin (2.5f * spinPhase));
            g.setGradientFill (juce::ColourGradient (t.accent.withAlpha (glowAlpha), fx + fd / 2.0f, fy + fd / 2.0f, juce::Colours::transparentBlack,
                                                     fx + fd / 2.0f + fd / 2.0f + 4.0f, fy + fd / 2.0f, true));
            g.fillEllipse (fx - 4.0f, fy - 4.0f, fd + 8.0f, fd + 8.0f);
            g.setGradientFill (juce::ColourGradient (t.accent.brighter (0.2f), fx, fy, t.accent, fx + fd, fy + fd, false));
            g.fillEllipse (fx, fy, fd, fd);
        }
        else
        {
            g.setColour (t.insetBackground.brighter (0.06f));
            g.fillEllipse (fx, fy, fd, fd);
            g.setColour (t.border.withAlpha (0.2f));
            g.drawEllipse (fx, fy, fd, fd, 0.8f);
        }
    }
}

void GamePanel::paintPhaseReview (juce::Graphics& g, int w, int& y)
{
    const auto& t = getTheme();
    const float s = t.uiScale;
    if (engine.phaseResults.empty())
    {
        paintWaitingDots (g, w, t.accent, 3.0f * s, 14.0f * s, (float) y + 18.0f * s);
        g.setFont (t.typography.body);
        g.setColour (t.textMuted);
        g.drawFittedText ("Reviewing your work...", { 0, y + R (30), w, R (40) }, juce::Justification::centred, 1, 1.0f);
        y += R (70);
        return;
    }

    const auto& result = engine.phaseResults.back();
    const auto pc = phaseScoreColour (result.score, t);
    const int hs = R (60);
    const float gx = (float) w / 2.0f, gy = (float) y + (float) hs / 2.0f, gr = 40.0f * s;
    g.setGradientFill (juce::ColourGradient (pc.withAlpha (juce::jlimit (0.0f, 1.0f, 0.15f + 0.2f * flash)), gx, gy,
                                             juce::Colours::transparentBlack, gx + gr, gy, true));
    g.fillEllipse (gx - gr, gy - gr, 2.0f * gr, 2.0f * gr);
    g.setFont (t.typography.display.withHeight (40.0f * s));
    g.setColour (pc);
    g.drawText (juce::String (result.score) + "/10", 0, y, w, hs, juce::Justification::centred, true);
    y += hs + gap();
    y += paintTextBox (g, result.feedback, y, w, t.controlBackground.withAlpha (0.4f), R (8), R (4), R (12));
}

void GamePanel::paintFinalReview (juce::Graphics& g, int w, int& y)
{
    const auto& t = getTheme();
    const float s = t.uiScale;
    paintWaitingDots (g, w, t.success, 4.0f * s, 16.0f * s, (float) y + 16.0f * s);
    g.setFont (t.typography.body);
    g.setColour (t.textMuted);
    g.drawFittedText ("Computing final score...", { 0, y + R (30), w, R (40) }, juce::Justification::centred, 1, 1.0f);
    y += R (70);
    paintCoachMessages (g, 0, y, w, y);
}

void GamePanel::paintResults (juce::Graphics& g, int w, int& y)
{
    const auto& t = getTheme();
    const float s = t.uiScale;
    const auto& result = engine.challengeResult;
    const int total = result.totalScore;
    const auto gc = scoreColor (total);

    const int hgr = R (90);
    const float cx = (float) w / 2.0f, cy = (float) y + (float) hgr / 2.0f;
    g.setGradientFill (juce::ColourGradient (gc.withAlpha (juce::jlimit (0.0f, 1.0f, 0.08f + 0.05f * std::sin (spinPhase))), cx, cy,
                                             juce::Colours::transparentBlack, cx + 65.0f * s, cy, true));
    g.fillEllipse (cx - 65.0f * s, cy - 65.0f * s, 130.0f * s, 130.0f * s);
    g.setGradientFill (juce::ColourGradient (gc.withAlpha (0.12f), cx, cy, juce::Colours::transparentBlack, cx + 35.0f * s, cy, true));
    g.fillEllipse (cx - 35.0f * s, cy - 35.0f * s, 70.0f * s, 70.0f * s);
    g.setFont (t.typography.display.withHeight (60.0f * s));
    g.setColour (gc);
    g.drawText (letterGrade (total), 0, y, w, hgr, juce::Justification::centred, true);
    y += hgr;

    g.setFont (t.typography.title);
    g.setColour (gc.withAlpha (0.9f));
    g.drawText (juce::String (total) + " / 100", 0, y, w, R (28), juce::Justification::centred, true);
    y += R (28) + gap();

    const int half = w / 2;
    g.setFont (t.typography.small);
    for (const auto& pr : result.phaseResults)
    {
        const auto& structure = engine.referenceAnalysis.structure;
        const auto label = pr.phaseIndex >= 0 && pr.phaseIndex < (int) structure.size() ? structure[(size_t) pr.phaseIndex].name
                                                                                         : "Phase " + juce::String (pr.phaseIndex + 1);
        g.setColour (t.textMuted);
        g.drawText (label, 0, y, half, R (22), juce::Justification::centredLeft, true);
        const auto bar = juce::Rectangle<float> ((float) half, (float) (y + R (4)), (float) (w - half), (float) juce::jmax (0, R (22) - 2 * R (4)));
        g.setColour (t.insetBackground);
        g.fillRoundedRectangle (bar, 4.0f);
        const float fraction = (float) pr.score / 10.0f;
        if (fraction > 0.01f)
        {
            const auto rc = phaseScoreColour (pr.score, t);
            g.setGradientFill (juce::ColourGradient (rc.withAlpha (0.9f), bar.getX(), 0.0f, rc.brighter (0.2f), bar.getRight(), 0.0f, false));
            g.fillRoundedRectangle (bar.withWidth (juce::jmax (0.0f, fraction * bar.getWidth())), 4.0f);
        }
        y += R (3) + R (22);
    }

    y += gap();
    y += paintTextBox (g, result.summary, y, w, t.controlBackground.withAlpha (0.3f), R (8), R (4), R (12)) + gap();

    const float gy = (float) y + 14.0f * s;
    g.setGradientFill (juce::ColourGradient (t.success.withAlpha (0.1f), cx, gy, juce::Colours::transparentBlack, cx + 30.0f * s, gy, true));
    g.fillEllipse (cx - 30.0f * s, gy - 30.0f * s, 60.0f * s, 60.0f * s);
    g.setFont (t.typography.body);
    // The panel shades from its surface to the inset colour: the shade of green whose small
    // letters read on both.
    g.setColour (readableSmallTextShadeOf (readableSmallTextShadeOf (t.success, t.surface), t.insetBackground));
    const auto earned = "+" + juce::String (result.xpEarned) + " XP";
    const juce::Rectangle<int> box (0, y, w, R (28));
    g.drawText (earned, box, juce::Justification::centred, true);
    const int lineH = juce::jmin (box.getHeight(), (int) std::ceil (g.getCurrentFont().getHeight()));
    content.progressTexts.push_back ({ earned, box.withSizeKeepingCentre (box.getWidth(), lineH) });
    y += R (28);
}
} // namespace kavrodaw::ui
