#include "stock_plugins/synth/KavroSynthEditorComponents.h"
#include "stock_plugins/synth/KavroSynthEditorShared.h"

namespace kavrodaw::stock::ui
{
using namespace stock::ui::synth_editor;
const juce::Colour panelBg = boxBg;

//==============================================================================
KavroSynthAdsrDisplay::Adsr KavroSynthAdsrDisplay::limited (float a, float d, float s, float r) noexcept
{
    return { juce::jmax (0.5f, a), juce::jmax (0.0f, d), juce::jlimit (0.0f, 1.0f, s), juce::jmax (5.0f, r) };
}

void KavroSynthAdsrDisplay::setAmpAdsr (float a, float d, float s, float r)
{
    amp = limited (a, d, s, r);
    repaint();
}

void KavroSynthAdsrDisplay::setFiltAdsr (float a, float d, float s, float r)
{
    filt = limited (a, d, s, r);
    repaint();
}

void KavroSynthAdsrDisplay::drawOne (juce::Graphics& g, juce::Rectangle<float> area, float attack, float decay, float sustain,
                                     float release, juce::Colour lineColour, juce::Colour fill, const juce::String& label)
{
    const auto strip = juce::jmin (area.getHeight(), 13.0f);
    g.setColour (lineColour.withMultipliedAlpha (0.85f));
    g.setFont (juce::Font ("Space Grotesk", 10.0f, juce::Font::plain));
    g.drawText (label, area.withHeight (strip).toNearestInt(), juce::Justification::centred, true);

    const auto left = area.getX() + 4.0f, top = area.getY() + strip + 3.0f;
    const auto width = juce::jmax (0.0f, area.getWidth() - 8.0f), height = juce::jmax (0.0f, area.getHeight() - strip - 6.0f);

    if (width < 10.0f || height < 10.0f)
        return;

    const auto bottom = top + height;
    g.setColour (juce::Colour (0xff2e2e4a).withAlpha (0.5f));
    for (auto y : { top, top + height * 0.5f, bottom })
        g.drawHorizontalLine ((int) y, left, left + width);

    const auto total = attack + decay + release;
    const auto hold = juce::jmax (40.0f, 0.22f * total);
    const auto t = juce::jmax (1.0f, total + hold);
    const auto x1 = left + attack / t * width, x2 = x1 + decay / t * width, x3 = x2 + hold / t * width;
    const auto x4 = x3 + release / t * width;

    g.setColour (juce::Colour (0xff2e2e4a).withAlpha (0.35f));
    for (auto x : { x1, x2, x3 })
        g.drawVerticalLine (juce::roundToInt (x), top, bottom);

    const auto ys = bottom - sustain * height;
    juce::Path p;
    p.startNewSubPath (left, bottom);
    p.lineTo (x1, top);
    p.lineTo (x2, ys);
    p.lineTo (x3, ys);
    p.lineTo (x4, bottom);
    p.closeSubPath();
    g.setColour (fill);
    g.fillPath (p);
    g.setColour (lineColour);
    g.strokePath (p, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void KavroSynthAdsrDisplay::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff1e1e30).withAlpha (0.92f));
    g.fillRoundedRectangle (b, 8.0f);
    g.setColour (juce::Colour (0xff2e2e4a));
    g.drawRoundedRectangle (b.reduced (0.5f), 8.0f, 1.0f);

    const auto half = (b.getWidth() - 6.0f) / 2.0f;
    const auto leftPanel = insetClamped ({ b.getX(), b.getY(), juce::jmax (0.0f, half), b.getHeight() }, 2, 2);
    const auto rightX = b.getX() + half + 6.0f;
    const auto rightPanel = insetClamped ({ rightX, b.getY(), juce::jmax (0.0f, b.getRight() - rightX), b.getHeight() }, 2, 2);
    drawOne (g, leftPanel, amp.attack, amp.decay, amp.sustain, amp.release, juce::Colour (0xff5b7fff),
             juce::Colour (0xff5b7fff).withAlpha (0.14f), "AMP");
    drawOne (g, rightPanel, filt.attack, filt.decay, filt.sustain, filt.release, juce::Colour (0xffffa502).withAlpha (0.95f),
             juce::Colour (0xffffa502).withAlpha (0.12f), "FILT");
    g.setColour (juce::Colour (0xff2e2e4a));
    g.drawVerticalLine (juce::roundToInt (b.getX() + half + 3.0f), b.getY() + 6.0f, b.getBottom() - 6.0f);
}

//==============================================================================
juce::Font KavroSynthEditor::SynthLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getProperties().contains (ownFontProperty) ? label.getFont() : KavroPluginLookAndFeel::getLabelFont (label);
}

void KavroSynthEditor::SynthLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                                           float startAngle, float endAngle, juce::Slider& slider)
{
    const auto scale = slider.isMouseButtonDown() ? 1.05f : slider.isMouseOver() ? 1.02f : 1.0f;
    const auto b = insetClamped (juce::Rectangle<int> (x, y, width, height).toFloat(), 4, 4);
    const auto cx = b.getCentreX(), cy = b.getCentreY();
    const auto r = 0.5f * juce::jmin (b.getWidth(), b.getHeight()) * scale;

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (cx - r + 1, cy - r + 2, 2 * r, 2 * r);
    g.setGradientFill (juce::ColourGradient (panelBg.brighter (0.2f), cx, cy - r, deep, cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
    g.setColour (red.withAlpha (0.5f));
    g.drawEllipse (cx - r, cy - r, 2 * r, 2 * r, 1.0f);

    if (editor != nullptr && editor->getSlider ("filter_cutoff_hz") == &slider)
    {
        const auto activity = editor->synth.uiFilterModActivity.load (std::memory_order_relaxed);

        if (activity > 0.02f)
        {
            g.setColour (purple.withAlpha (0.55f * activity + 0.12f));
            g.drawEllipse (cx - 1.1f * r, cy - 1.1f * r, 2.2f * r, 2.2f * r, 2.2f);
        }
    }

    const auto arcR = 0.82f * r;
    const auto a = startAngle + pos * (endAngle - startAngle);
    const juce::PathStrokeType mitred (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    juce::Path track;
    track.addCentredArc (cx, cy, arcR, arcR, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colour (0xff404050));
    g.strokePath (track, mitred);

    juce::Path value;
    value.addCentredArc (cx, cy, arcR, arcR, 0.0f, startAngle, a, true);
    g.setGradientFill (juce::ColourGradient (red.brighter (0.2f), cx, cy - r, purple, cx, cy + r, false));
    g.strokePath (value, juce::PathStrokeType (2.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const auto d = 0.1f * r * scale;
    const auto px = cx + 0.57f * r * std::cos (a - juce::MathConstants<float>::halfPi);
    const auto py = cy + 0.57f * r * std::sin (a - juce::MathConstants<float>::halfPi);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillEllipse (px - d, py - d, 2 * d, 2 * d);
}

void KavroSynthEditor::SynthLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float,
                                                           float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearHorizontal)
        return;

    const auto thumb = slider.isMouseButtonDown() ? 10.4f : slider.isMouseOver() ? 10.2f : 10.0f;
    const juce::Rectangle<float> trackRect ((float) x, (float) y + 0.4f * (float) height, (float) width, 0.2f * (float) height);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (trackRect.translated (0, 1), 4.0f);
    g.setColour (panelBg);
    g.fillRoundedRectangle (trackRect, 4.0f);
    g.setColour (red.withAlpha (0.3f));
    g.drawRoundedRectangle (trackRect, 4.0f, 1.0f);

    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    const auto f = juce::jmax (0.0f, proportion * (float) width);

    if (f > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (purple.darker (0.15f), (float) x, trackRect.getCentreY(), red, (float) x + f,
                                                 trackRect.getCentreY(), false));
        g.fillRoundedRectangle (trackRect.withWidth (f), 4.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.fillRoundedRectangle ((float) x + f - thumb / 2, (float) y + 3.0f, thumb, juce::jmax (0.0f, (float) height - 6.0f), 3.0f);
}

//==============================================================================
KavroSynthEditor::AnimatedTabs::AnimatedTabs() : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop) {}

void KavroSynthEditor::AnimatedTabs::currentTabChanged (int index, const juce::String&)
{
    auto* button = getTabbedButtonBar().getTabButton (index);

    if (button == nullptr)
        return;

    targetX = (float) button->getX();
    targetWidth = (float) button->getWidth();

    if (! animating)
    {
        indicatorX = targetX;
        indicatorWidth = targetWidth;
    }

    fade = 0.0f;
    animating = true;
    startTimerHz (60);
}

void KavroSynthEditor::AnimatedTabs::timerCallback()
{
    indicatorX += (targetX - indicatorX) * 0.18f;
    indicatorWidth += (targetWidth - indicatorWidth) * 0.18f;
    fade = juce::jmin (1.0f, fade + 0.08f);

    if (auto* page = getCurrentContentComponent())
        page->setAlpha (fade);

    if (std::abs (indicatorX - targetX) < 0.5f && std::abs (indicatorWidth - targetWidth) < 0.5f && fade >= 0.99f)
    {
        indicatorX = targetX;
        indicatorWidth = targetWidth;
        fade = 1.0f;
        animating = false;
        stopTimer();
    }

    getTabbedButtonBar().repaint();
    repaint();
}

void KavroSynthEditor::AnimatedTabs::paintOverChildren (juce::Graphics& g)
{
    g.setColour (red);
    g.fillRoundedRectangle (indicatorX, (float) getTabBarDepth() - 3.0f, indicatorWidth, 3.0f, 1.5f);
}

//==============================================================================
KavroSynthEditor::Page::Page (std::function<void (juce::Rectangle<int>)> layoutFn, int fixedHeight, int minWidth,
                              std::function<void (juce::Graphics&, juce::Rectangle<int>)> painter)
    : inner (std::move (layoutFn), std::move (painter)), height (fixedHeight), minimumWidth (minWidth)
{
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setViewedComponent (&inner, false);
    addAndMakeVisible (viewport);
}

void KavroSynthEditor::Page::resized()
{
    viewport.setBounds (getLocalBounds());

    if (height <= 0) // the main page: as wide as the page, at least 560 high
        inner.setSize (getWidth(), juce::jmax (getHeight(), 560));
    else
        inner.setSize (juce::jmax (viewport.getMaximumVisibleWidth(), minimumWidth), height);
}

//==============================================================================
KavroSynthEditor::WavetablePreview::WavetablePreview (KavroSynthPlugin& p) : synth (p) { setOpaque (false); }

void KavroSynthEditor::WavetablePreview::visibilityChanged()
{
    if (isVisible()) startTimerHz (33);
    else stopTimer();
}

void KavroSynthEditor::WavetablePreview::paint (juce::Graphics& g)
{
    const auto area = insetClamped (getLocalBounds().toFloat(), 4, 3);
    g.setGradientFill (juce::ColourGradient (panelBg.brighter (0.06f), area.getTopLeft(), deep, area.getBottomRight(), false));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (line);
    g.drawRoundedRectangle (area, 6.0f, 1.0f);

    const auto p = synth.getWavetablePositionForUi();
    juce::Path wave;

    for (int i = 0; i <= 240; ++i)
    {
        const auto v = synth.previewWavetable ((double) i / 240.0, p);
        const auto x = area.getX() + ((float) i / 240.0f) * area.getWidth();
        const auto y = juce::jlimit (area.getY() + 2.0f, juce::jmax (area.getY() + 2.0f, area.getBottom() - 2.0f),
                                     area.getY() + 0.5f * area.getHeight() - v * 0.36f * area.getHeight());
        if (i == 0) wave.startNewSubPath (x, y);
        else wave.lineTo (x, y);
    }

    g.setColour (red.withAlpha (0.18f));
    g.strokePath (wave, juce::PathStrokeType (5.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (red);
    g.strokePath (wave, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const auto m = synth.uiWavetableModActivity.load (std::memory_order_relaxed);
    const auto markerX = area.getX() + p * area.getWidth();
    g.setColour (m > 0.05f ? purple.withAlpha (0.45f * m + 0.5f) : teal.withAlpha (0.35f));
    g.drawVerticalLine (juce::roundToInt (markerX), area.getY() + 3.0f, area.getBottom() - 3.0f);
    g.setColour (purple.withAlpha (m > 0.05f ? 0.9f : 0.85f));
    g.fillEllipse (markerX - 3.0f, area.getY() + 3.0f, 6.0f, 6.0f);

    if (auto* engine = dynamic_cast<juce::AudioParameterChoice*> (synth.findParameter ("osc_engine")))
    {
        const auto k = engine->getIndex();

        if (k > 0)
        {
            static const char* const kNames[] = { "SAW", "SQUARE", "SINE", "TRI" };
            g.setColour (red.withAlpha (0.14f));
            g.fillRoundedRectangle (area, 5.0f);
            g.setColour (red.withAlpha (0.88f));
            g.setFont (juce::Font ("Space Grotesk", 22.0f, juce::Font::bold));
            g.drawText (k <= 4 ? kNames[k - 1] : "?", area, juce::Justification::centred, true);
        }
    }
}

//==============================================================================
KavroSynthEditor::SpectrumDisplay::SpectrumDisplay (KavroSynthPlugin& p) : synth (p)
{
    setOpaque (false);

    for (int i = 0; i < 256; ++i)
    {
        frequencies[(size_t) i] = 20.0f * std::pow (1000.0f, (float) i / 255.0f);
        levels[(size_t) i] = -100.0f;
    }
}

void KavroSynthEditor::SpectrumDisplay::visibilityChanged()
{
    if (isVisible()) startTimerHz (24);
    else stopTimer();
}

void KavroSynthEditor::SpectrumDisplay::timerCallback()
{
    synth.getOutputSpectrumDb (frequencies.data(), levels.data(), 256);
    repaint();
}

void KavroSynthEditor::SpectrumDisplay::paint (juce::Graphics& g)
{
    const auto area = insetClamped (getLocalBounds().toFloat(), 1, 1);

    if (area.getWidth() < 4.0f || area.getHeight() < 4.0f)
        return;

    g.setColour (deep);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (line);
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);

    const auto bottom = area.getBottom(), h = area.getHeight(), w = area.getWidth();
    for (auto t : { 0.6f, 0.4f, 0.2f })
        g.drawHorizontalLine (juce::roundToInt (bottom - t * h), area.getX(), area.getRight());

    juce::Path fill, curve;
    fill.startNewSubPath (area.getX(), bottom);

    for (int i = 0; i < 256; ++i)
    {
        const auto t = juce::jlimit (0.0f, 1.0f, (levels[(size_t) i] + 100.0f) / 100.0f);
        const auto x = area.getX() + ((float) i / 255.0f) * w, y = bottom - t * h;
        fill.lineTo (x, y);
        if (i == 0) curve.startNewSubPath (x, y);
        else curve.lineTo (x, y);
    }

    fill.lineTo (area.getRight(), bottom);
    fill.closeSubPath();
    g.setGradientFill (juce::ColourGradient (cyan.withAlpha ((juce::uint8) 0x22), 0, area.getY(), cyan.withAlpha ((juce::uint8) 0x08), 0, bottom, false));
    g.fillPath (fill);
    g.setColour (cyan.withAlpha ((juce::uint8) 0xcc));
    g.strokePath (curve, juce::PathStrokeType (1.0f));
}
} // namespace kavrodaw::stock::ui
