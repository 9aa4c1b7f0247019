#include "stock_plugins/layer_sampler/RirUdedovoEditor.h"

namespace kavrodaw::stock::ui
{
namespace
{
const juce::Colour zodBackground { 0xff0a0a12 }, zodPanel { 0xff1a1a2e }, zodLine { 0xff2a2a44 }, zodMuted { 0xff8888aa },
    zodBright { 0xffeeeeff }, zodDim { 0xff444466 }, zodCyan { 0xff00e5ff };

juce::Font zodFont (float height, int style = juce::Font::plain)
{
    return juce::Font ("Space Grotesk", height, style);
}

constexpr int firstKey = 36, lastBlackKey = 73, numWhiteKeys = 22;

bool isBlack (int note) noexcept
{
    return kIsBlackKey[((note % 12) + 12) % 12];
}

/** The x span of a black key. */
juce::Range<int> blackKeySpan (int note, float kw) noexcept
{
    int whitesBefore = 0;

    for (int n = firstKey; n < note; ++n)
        if (! isBlack (n))
            ++whitesBefore;

    const auto x0 = (int) ((float) (whitesBefore - 1) * kw + 0.6f * kw);
    return { x0, (int) ((float) (whitesBefore - 1) * kw + 0.6f * kw + 0.65f * kw) };
}
} // namespace

//==============================================================================
ZodLookAndFeel::ZodLookAndFeel (juce::Colour a)
    : accent (a)
{
    setColour (juce::Slider::backgroundColourId, zodPanel);
    setColour (juce::Slider::trackColourId, zodLine);
    setColour (juce::Slider::thumbColourId, accent);
    setColour (juce::Slider::textBoxTextColourId, zodMuted);
    setColour (juce::Slider::textBoxBackgroundColourId, zodBackground);
    setColour (juce::Slider::textBoxOutlineColourId, zodLine);
    setColour (juce::ComboBox::backgroundColourId, zodPanel);
    setColour (juce::ComboBox::textColourId, zodBright);
    setColour (juce::ComboBox::arrowColourId, accent);
    setColour (juce::ComboBox::outlineColourId, zodLine);
    setColour (juce::TextButton::buttonColourId, zodPanel);
    setColour (juce::TextButton::buttonOnColourId, accent.withAlpha (0.3f));
    setColour (juce::TextButton::textColourOffId, zodMuted);
    setColour (juce::TextButton::textColourOnId, accent);
    setColour (juce::ToggleButton::textColourId, zodMuted);
    setColour (juce::ToggleButton::tickColourId, accent);
    setColour (juce::ToggleButton::tickDisabledColourId, zodDim);
    setColour (juce::PopupMenu::backgroundColourId, zodPanel);
    setColour (juce::PopupMenu::textColourId, zodBright);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (0.3f));
}

void ZodLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced (1.0f);
    const auto on = button.getToggleState();
    auto base = on ? accent.withAlpha (0.25f) : zodPanel;

    if (highlighted || down)
        base = base.brighter (0.1f);

    g.setColour (base);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (on ? accent.withAlpha (0.8f) : zodLine);
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);
}

juce::Font ZodLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return zodFont (10.5f, juce::Font::bold);
}

void ZodLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced (2.0f);
    const auto on = button.getToggleState();
    const auto r = 0.18f * juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto cx = bounds.getX() + r + 3.0f, cy = bounds.getCentreY();

    g.setColour (on ? accent.withAlpha (0.2f) : zodPanel);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (on ? accent : zodLine);
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);

    if (on)
    {
        g.setColour (accent);
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
        g.setColour (accent.withAlpha (0.4f));
        g.drawEllipse (cx - 1.8f * r, cy - 1.8f * r, 3.6f * r, 3.6f * r, 1.0f);
    }
    else
    {
        g.setColour (zodDim);
        g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.0f);
    }

    g.setColour (on ? zodBright : zodMuted);
    g.setFont (zodFont (10.0f));
    const auto textX = cx + r + 4.0f;
    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<float> (textX, 0.0f, juce::jmax (0.0f, bounds.getRight() - textX), (float) button.getHeight()).toNearestInt(),
                      juce::Justification::centredLeft, 1, 1.0f);
}

void ZodLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    g.setColour (zodPanel);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (zodLine);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 4.0f, 1.0f);

    const auto ax = (float) width - 14.0f, ay = (float) height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (ax - 4.0f, ay - 2.0f, ax + 4.0f, ay - 2.0f, ax, ay + 3.0f);
    g.setColour (accent);
    g.fillPath (arrow);
}

juce::Font ZodLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return zodFont (10.5f);
}

juce::Font ZodLookAndFeel::getLabelFont (juce::Label&)
{
    return zodFont (10.5f);
}

void ZodLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                       juce::Slider::SliderStyle style, juce::Slider&)
{
    if (style == juce::Slider::LinearVertical)
    {
        const auto cx = (float) x + (float) width / 2.0f;
        const auto top = (float) y + 4.0f, bottom = (float) (y + height) - 4.0f;
        g.setColour (zodLine);
        g.fillRoundedRectangle (cx - 2.0f, top, 4.0f, bottom - top, 2.0f);
        g.setColour (accent.withAlpha (0.7f));
        g.fillRoundedRectangle (cx - 2.0f, sliderPos, 4.0f, juce::jmax (0.0f, bottom - sliderPos), 2.0f);
        g.setColour (zodPanel);
        g.fillRoundedRectangle (cx - 10.0f, sliderPos - 5.0f, 20.0f, 10.0f, 2.0f);
        g.setColour (accent);
        g.drawRoundedRectangle (cx - 10.0f, sliderPos - 5.0f, 20.0f, 10.0f, 2.0f, 1.0f);
        return;
    }

    const auto cy = (float) y + (float) height / 2.0f;
    const auto left = (float) x + 4.0f, right = (float) (x + width) - 4.0f;
    g.setColour (zodLine);
    g.fillRoundedRectangle (left, cy - 2.0f, right - left, 4.0f, 2.0f);
    g.setColour (accent.withAlpha (0.7f));
    g.fillRoundedRectangle (left, cy - 2.0f, juce::jmax (0.0f, sliderPos - left), 4.0f, 2.0f);
    g.setColour (zodPanel);
    g.fillRoundedRectangle (sliderPos - 5.0f, cy - 10.0f, 10.0f, 20.0f, 2.0f);
    g.setColour (accent);
    g.drawRoundedRectangle (sliderPos - 5.0f, cy - 10.0f, 10.0f, 20.0f, 2.0f, 1.0f);
}

void ZodLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                                       float endAngle, juce::Slider&)
{
    const auto cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;
    const auto R = 0.4f * (float) juce::jmin (width, height);
    g.setColour (zodPanel);
    g.fillEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);
    g.setColour (zodLine);
    g.drawEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R, 1.0f);

    const auto r = 0.82f * R;
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    const juce::PathStrokeType stroke (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path full;
    full.addCentredArc (cx, cy, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (zodLine);
    g.strokePath (full, stroke);

    juce::Path value;
    value.addCentredArc (cx, cy, r, r, 0.0f, startAngle, angle, true);
    g.setColour (accent.withAlpha (0.9f));
    g.strokePath (value, stroke);

    const auto tx = cx + r * std::cos (angle - juce::MathConstants<float>::halfPi);
    const auto ty = cy + r * std::sin (angle - juce::MathConstants<float>::halfPi);
    g.setColour (accent);
    g.fillEllipse (tx - 0.12f * R, ty - 0.12f * R, 0.24f * R, 0.24f * R);
    g.setColour (accent.withAlpha (0.35f));
    g.fillEllipse (tx - 0.24f * R, ty - 0.24f * R, 0.48f * R, 0.48f * R);
}

//==============================================================================
ZodWaveformDisplay::ZodWaveformDisplay (stock::RirUdedovoPlugin& p, int layer)
    : processor (p), layerIndex (layer)
{
    setOpaque (false);
}

void ZodWaveformDisplay::refreshPeaks (int numPoints)
{
    processor.peekWaveformPeaksForUi (layerIndex, peaks, numPoints);
}

juce::RangedAudioParameter* ZodWaveformDisplay::windowParam (const char* name) const
{
    const auto id = stock::RirUdedovoPlugin::lid (layerIndex, name);

    for (auto* p : processor.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p); r != nullptr && r->getParameterID() == id)
            return r;

    return nullptr;
}

void ZodWaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragTarget = 0;
    auto* start = windowParam ("sample_start");
    auto* end = windowParam ("sample_end");

    if (start == nullptr || end == nullptr)
        return;

    const auto width = (float) juce::jmax (getWidth() - 4, 0);
    const auto x = (float) e.x;
    const auto s = start->convertFrom0to1 (start->getValue()), en = end->convertFrom0to1 (end->getValue());

    if (std::abs (x - (s * width + 2.0f)) < 8.0f)
        dragTarget = 1;
    else if (std::abs (x - (en * width + 2.0f)) < 8.0f)
        dragTarget = 2;
}

void ZodWaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragTarget == 0)
        return;

    auto* target = windowParam (dragTarget == 1 ? "sample_start" : "sample_end");

    if (target == nullptr)
        return;

    const auto width = (float) juce::jmax (getWidth() - 4, 0);
    const auto v = width > 0.0f ? juce::jlimit (0.0f, 1.0f, ((float) e.x - 2.0f) / width) : 0.0f;
    target->setValueNotifyingHost (target->convertTo0to1 (v));
    repaint();
}

void ZodWaveformDisplay::mouseUp (const juce::MouseEvent&)
{
    dragTarget = 0;
}

void ZodWaveformDisplay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (zodBackground);
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (zodLine);
    g.drawRoundedRectangle (area, 5.0f, 1.0f);

    if (peaks.size() <= 3)
    {
        g.setColour (zodDim);
        g.setFont (zodFont (10.0f));
        g.drawText ("Drop a sample here or click Load", area, juce::Justification::centred, false);
        return;
    }

    const auto nc = peaks.size() / 2;
    const auto cw = w / (float) nc;
    const auto mid = y + h / 2.0f;
    const auto scale = 0.42f * h;
    auto yOf = [&] (float v) { return juce::jlimit (y + 2.0f, y + h - 2.0f, mid - juce::jlimit (-1.0f, 1.0f, v) * scale); };

    juce::Path outline;
    outline.startNewSubPath (x + 0.5f * cw, yOf (peaks[1]));

    for (int i = 1; i < nc; ++i)
        outline.lineTo (x + ((float) i + 0.5f) * cw, yOf (peaks[2 * i + 1]));

    for (int i = nc - 1; i >= 0; --i)
        outline.lineTo (x + ((float) i + 0.5f) * cw, yOf (peaks[2 * i]));

    outline.closeSubPath();
    g.setColour (waveColour.withAlpha (0.18f));
    g.fillPath (outline);
    g.setColour (waveColour.withAlpha (0.85f));
    g.strokePath (outline, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    g.setColour (zodLine);
    g.fillRect (x, mid - 0.5f, w, 1.0f);

    auto* startParam = windowParam ("sample_start");
    auto* endParam = windowParam ("sample_end");
    const auto start = startParam != nullptr ? startParam->convertFrom0to1 (startParam->getValue()) : 0.0f;
    const auto end = endParam != nullptr ? endParam->convertFrom0to1 (endParam->getValue()) : 1.0f;
    const auto sx = x + start * w, ex = x + end * w;

    g.setColour (juce::Colours::black.withAlpha (0.45f));

    if (sx > x)
        g.fillRect (x, y, sx - x, h);

    if (ex < x + w)
        g.fillRect (ex, y, x + w - ex, h);

    auto flag = [&] (float fx, float dir, juce::Colour c)
    {
        g.setColour (c);
        g.fillRect (fx - 1.0f, y, 2.0f, h);
        juce::Path tri;
        tri.addTriangle (fx, y + 3.0f, fx, y + 13.0f, fx + 8.0f * dir, y + 8.0f);
        g.fillPath (tri);
    };

    flag (sx, 1.0f, juce::Colour (0xff44ff88));
    flag (ex, -1.0f, juce::Colour (0xffff8844));

    if (juce::isPositiveAndBelow (layerIndex, 8))
    {
        const auto pos = processor.getLayerPlayPos (layerIndex);

        if (pos >= 0.0f && pos <= 1.0f)
        {
            const auto px = x + pos * w;
            g.setColour (juce::Colours::white.withAlpha (0.75f));
            g.fillRect (px - 0.5f, y, 1.0f, h);
            juce::Path tri;
            tri.addTriangle (px - 5.0f, y, px + 5.0f, y, px, y + 8.0f);
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.fillPath (tri);
        }
    }
}

//==============================================================================
void ZodAdsrDisplay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (4.0f);
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (zodBackground);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (zodLine);
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    const auto base = y + h - 4.0f, top = y + 4.0f;
    const auto total = juce::jmax (1.0e-3f, attackMs + decayMs + 200.0f + releaseMs);
    const auto x1 = x + attackMs / total * w;
    const auto sy = base - sustainPct / 100.0f * (base - top);
    const auto x2 = x1 + decayMs / total * w;
    const auto x3 = x2 + 200.0f / total * w;
    const auto x4 = juce::jmin (x3 + releaseMs / total * w, x + w);

    juce::Path path;
    path.startNewSubPath (x, base);
    path.lineTo (x1, top);
    path.lineTo (x2, sy);
    path.lineTo (x3, sy);
    path.lineTo (x4, base);

    auto filled = path;
    filled.lineTo (x, base);
    filled.closeSubPath();
    g.setColour (colour.withAlpha (0.12f));
    g.fillPath (filled);
    g.setColour (colour.withAlpha (0.85f));
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

//==============================================================================
ZodKeyboardDisplay::ZodKeyboardDisplay (stock::RirUdedovoPlugin& p)
    : processor (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int ZodKeyboardDisplay::noteFromPoint (juce::Point<int> p) const
{
    const auto kw = (float) getWidth() / (float) numWhiteKeys;

    if (kw <= 0.0f || p.y < 0 || p.y >= getHeight())
        return -1;

    if (p.y < (int) (0.58f * (float) getHeight()))
        for (int note = firstKey; note <= lastBlackKey; ++note)
            if (isBlack (note))
                if (const auto span = blackKeySpan (note, kw); p.x >= span.getStart() && p.x < span.getEnd())
                    return note;

    int j = 0;

    for (int note = firstKey; j < numWhiteKeys; ++note)
    {
        if (isBlack (note))
            continue;

        const auto x0 = (int) ((float) j * kw), x1 = (int) ((float) j * kw + kw);

        if (p.x >= x0 && p.x < x1)
            return note;

        ++j;
    }

    return -1;
}

void ZodKeyboardDisplay::triggerNoteOn (int note)
{
    if (juce::isPositiveAndBelow (note, 128))
        processor.keyboardState.noteOn (1, note, 0.8f);
}

void ZodKeyboardDisplay::triggerNoteOff (int note)
{
    if (juce::isPositiveAndBelow (note, 128))
        processor.keyboardState.noteOff (1, note, 0.0f);
}

void ZodKeyboardDisplay::releasePressedNote()
{
    if (pressedNote >= 0)
    {
        triggerNoteOff (pressedNote);
        pressedNote = -1;
    }
}

void ZodKeyboardDisplay::mouseMove (const juce::MouseEvent& e)
{
    const auto note = noteFromPoint (e.getPosition());

    if (note != hoverNote)
    {
        hoverNote = note;
        repaint();
    }
}

void ZodKeyboardDisplay::mouseExit (const juce::MouseEvent&)
{
    hoverNote = -1;
    repaint();
}

void ZodKeyboardDisplay::mouseDown (const juce::MouseEvent& e)
{
    const auto note = noteFromPoint (e.getPosition());

    if (note < 0)
        return;

    triggerNoteOff (pressedNote);
    pressedNote = note;
    triggerNoteOn (note);
    repaint();
}

void ZodKeyboardDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto note = noteFromPoint (e.getPosition());

    if (note == pressedNote)
        return;

    triggerNoteOff (pressedNote);
    pressedNote = note;
    triggerNoteOn (note);
    repaint();
}

void ZodKeyboardDisplay::mouseUp (const juce::MouseEvent&)
{
    if (pressedNote >= 0)
    {
        releasePressedNote();
        repaint();
    }
}

void ZodKeyboardDisplay::paint (juce::Graphics& g)
{
    const auto kw = (float) getWidth() / (float) numWhiteKeys;
    const auto h = (float) getHeight();
    g.setColour (juce::Colour (0xff0d0d1a));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (zodLine);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 0.5f);

    int j = 0;

    for (int note = firstKey; j < numWhiteKeys; ++note)
    {
        if (isBlack (note))
            continue;

        const auto pressed = note == pressedNote, held = processor.isNoteHeld (note), hovered = note == hoverNote;
        auto k = juce::Colour (0xff2a2a3a);

        if (pressed)
            k = zodCyan.withAlpha (0.9f);
        else if (held)
            k = zodCyan.withAlpha (0.75f);
        else if (hovered)
            k = juce::Colour (0xff3a3a52);
        else if (note == markerNote)
            k = juce::Colour (0xffff8c00).withAlpha (0.4f);

        const juce::Rectangle<float> key ((float) j * kw + 0.5f, 1.0f, kw - 1.0f, 0.93f * h);
        g.setGradientFill (juce::ColourGradient (k.brighter (0.1f), 0.0f, 0.0f, k.darker (0.15f), 0.0f, 0.95f * h, false));
        g.fillRoundedRectangle (key, 2.0f);
        g.setColour (zodDim.withAlpha (held || pressed ? 0.9f : 0.5f));
        g.drawRoundedRectangle (key, 2.0f, 0.5f);

        if (hovered && ! pressed && ! held)
        {
            g.setColour (zodCyan.withAlpha (0.15f));
            g.fillRoundedRectangle (key, 2.0f);
        }

        if (note == markerNote)
        {
            g.setColour (juce::Colour (0xffff8c00).withAlpha (0.9f));
            g.fillEllipse ((float) j * kw + kw / 2.0f - 3.0f, 0.78f * h, 6.0f, 6.0f);
        }

        if (note % 12 == 0)
        {
            g.setColour (hovered || pressed || held ? zodCyan : zodDim);
            g.setFont (zodFont (8.0f));
            g.drawText ("C" + juce::String (note / 12 - 1),
                        juce::Rectangle<int> ((int) ((float) j * kw), (int) (0.74f * h), (int) kw, 12), juce::Justification::centred, false);
        }

        ++j;
    }

    for (int note = firstKey; note <= lastBlackKey; ++note)
    {
        if (! isBlack (note))
            continue;

        const auto pressed = note == pressedNote, held = processor.isNoteHeld (note), hovered = note == hoverNote;
        auto k = zodBackground;

        if (pressed)
            k = juce::Colour (0xffff0080).withAlpha (0.95f);
        else if (held)
            k = juce::Colour (0xffff0080).withAlpha (0.85f);
        else if (hovered)
            k = juce::Colour (0xff1e1e30);

        const auto span = blackKeySpan (note, kw);
        const juce::Rectangle<float> key ((float) span.getStart(), 1.0f, 0.65f * kw, 0.58f * h - 1.0f);
        g.setGradientFill (juce::ColourGradient (k.brighter (0.05f), 0.0f, 0.0f, k.darker (0.1f), 0.0f, 0.58f * h, false));
        g.fillRoundedRectangle (key, 2.0f);
        g.setColour (juce::Colour (0xff555577).withAlpha (0.6f));
        g.drawRoundedRectangle (key, 2.0f, 0.5f);

        if (hovered && ! pressed && ! held)
        {
            g.setColour (juce::Colour (0xffff0080).withAlpha (0.2f));
            g.fillRoundedRectangle (key, 2.0f);
        }
    }
}

//==============================================================================
void ZodLevelMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto bw = 0.4f * w;

    auto bar = [&] (float x, float level, float& peak, int& hold)
    {
        g.setColour (zodBackground);
        g.fillRoundedRectangle (x, 0.0f, bw, h, 2.0f);

        const auto e = juce::jlimit (0.0f, h, level * 4.0f * h);
        juce::ColourGradient gradient (juce::Colour (0xff2ed573), 0.0f, h, juce::Colour (0xffff4444), 0.0f, 0.0f, false);
        gradient.addColour (0.7, juce::Colour (0xffffa502));
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (x, h - e, bw, e, 2.0f);

        if (peak < level)
        {
            peak = level;
            hold = 40;
        }
        else if (hold <= 0)
        {
            peak *= 0.95f;
        }
        else
        {
            --hold;
        }

        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.fillRect (x, juce::jmax (0.0f, juce::jmin (h - 2.0f, h - 4.0f * peak * h)), bw, 2.0f);
    };

    bar (0.0f, levelL, peakL, holdL);
    bar (0.6f * w, levelR, peakR, holdR);
}
} // namespace kavrodaw::stock::ui
