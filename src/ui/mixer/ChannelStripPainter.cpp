#include "ui/mixer/ChannelStripComponent.h"

#include "model/Project.h"
#include "plugins/PluginSlotChain.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
const juce::Colour kMonColour { 0xff00c8b8 };

juce::String shortened (const juce::String& text, int limit)
{
    return text.length() <= limit ? text : text.substring (0, limit - 3) + "...";
}

juce::String filterValueText (double hz)
{
    return hz >= 1000.0 ? juce::String (hz / 1000.0, 1) + "k" : juce::String ((int) hz);
}

/** What the strip's body shows under its rows: the control colour its gradient is made of. */
juce::Colour stripBody (const Theme& t)
{
    return t.controlBackground;
}

/** The send rows' well: the body under the well's shadow and its inset tint. */
juce::Colour sendWell (const Theme& t)
{
    return stripBody (t).overlaidWith (juce::Colours::black.withAlpha (0.22f)).overlaidWith (t.insetBackground.withAlpha (0.55f));
}
} // namespace

ChannelStripComponent::BodyImageCache::Entry& ChannelStripComponent::bodyImage (juce::Colour background, float radius)
{
    auto& entries = bodyCache->entries;
    const auto width = juce::jmax (1, getWidth()), height = juce::jmax (1, getHeight());
    for (auto& e : entries)
        if (e.image.getWidth() == width && e.image.getHeight() == height && e.colour == background.getARGB() && e.radius == radius)
            return e;

    // A few sizes at most are in use at once; the oldest goes first.
    constexpr size_t maxEntries = 4;
    if (entries.size() >= maxEntries)
        entries.erase (entries.begin());

    // The rounded outline filled with the body's vertical gradient.
    BodyImageCache::Entry entry { juce::Image (juce::Image::ARGB, width, height, true), background.getARGB(), radius };
    {
        juce::Graphics g (entry.image);
        juce::ColourGradient body (background.brighter (0.06f), 0.0f, 0.0f, background.darker (0.04f), 0.0f, 0.4f * (float) height, false);
        body.addColour (0.6, background.darker (0.02f));
        body.addColour (1.0, background.darker (0.08f));
        g.setGradientFill (body);
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, radius);
    }
    if (background.isOpaque())
        entry.opaque = entry.image.convertedToFormat (juce::Image::RGB);
    entries.push_back (std::move (entry));
    return entries.back();
}

namespace
{
/** The part of a strip's body that is opaque wherever it is drawn: all but its rounded
    corners, and (margin) the outer pixels that a scaled drawing blends with the outside. */
juce::RectangleList<int> opaqueBodyArea (juce::Rectangle<int> bounds, float radius, int margin)
{
    const auto corner = (int) std::ceil (radius) + 1 + margin;
    juce::RectangleList<int> area;
    area.addWithoutMerging (bounds.reduced (margin, corner));
    area.add (bounds.reduced (corner, margin));
    return area;
}
} // namespace

juce::RectangleList<int> ChannelStripComponent::getOpaqueArea() const
{
    const auto& t = getTheme();
    if (! t.controlBackground.isOpaque() || ! t.insetBackground.isOpaque())
        return {};
    auto area = opaqueBodyArea (getLocalBounds(), (float) t.radiusMd, 1);
    // The body is not drawn under the meter, which covers all but its edges and corners
    // with its opaque background.
    if (levelMeter.isVisible())
    {
        area.subtract (levelMeter.getBounds());
        if (levelMeter.getWidth() >= 8 && levelMeter.getHeight() >= 8)
            area.add (levelMeter.getBounds().reduced (3));
    }
    return area;
}

void ChannelStripComponent::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto bounds = getLocalBounds().toFloat();

    if (isBoundProjectTrackStale())
    {
        g.fillAll (t.insetBackground);
        return;
    }

    const auto T = track->getColor();
    const auto radiusMd = (float) t.radiusMd;
    // Lengths at 100 %, grown with the scale the strip was laid out at.
    const auto S = [s = layoutScale] (float length) { return length * s; };

    // A meter's repaint (every tick) redraws only what lies under it: each region
    // below is skipped when it is outside the clip.
    const auto clip = g.getClipBounds();
    auto visible = [&clip] (float x, float y, float width, float height)
    { return clip.intersects (juce::Rectangle<float> (x, y, width, height).getSmallestIntegerContainer()); };

    // Only the part under the clip is handed to the renderer, less the meter's
    // inside, which the meter covers with its own opaque background (every tick
    // repaints the meter; its rounded corners still show the body).
    {
        juce::RectangleList<int> bodyAreas (clip.getIntersection (getLocalBounds()));
        if (levelMeter.isVisible() && t.insetBackground.isOpaque())
            bodyAreas.subtract (levelMeter.getBounds().reduced (0, 3));
        const auto& body = bodyImage (t.controlBackground, radiusMd);
        auto draw = [&g] (const juce::Image& image, const juce::RectangleList<int>& areas)
        {
            for (const auto& area : areas)
                g.drawImage (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), area.getX(), area.getY(),
                             area.getWidth(), area.getHeight());
        };
        // Drawn unscaled, the opaque inside is copied from the body without alpha (the same
        // pixels); a scaled drawing blends each with its neighbours, so there the body is
        // drawn whole.
        if (body.opaque.isValid() && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
        {
            auto inside = bodyAreas;
            // The outermost pixels are left to the blend: the body's edge may be short of
            // full coverage there by a step, which a copy would draw as opaque.
            inside.clipTo (opaqueBodyArea (getLocalBounds(), radiusMd, 1));
            bodyAreas.subtract (inside);
            draw (body.opaque, inside);
        }
        draw (body.image, bodyAreas);
    }

    // The left sheen and the outline lie along the strip's edges and corners.
    const auto corner = (int) std::ceil (radiusMd) + 1;
    if (clip.getX() < 4)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.04f), 0.0f, 0.0f, juce::Colours::transparentWhite, 3.0f, 0.0f, false));
        g.fillRoundedRectangle (0.0f, 0.0f, 4.0f, h, radiusMd);
    }
    if (! getLocalBounds().reduced (2).contains (clip) || clip.getY() < corner || clip.getBottom() > getHeight() - corner)
    {
        g.setColour (t.border.interpolatedWith (T, 0.18f));
        g.drawRoundedRectangle (bounds.reduced (0.5f), radiusMd, 0.8f);
    }

    // Header
    const auto H = (float) nameLabel.getBottom() + S (4.0f);
    if (visible (0.0f, 0.0f, w, H + S (10.0f)))
    {
    g.setGradientFill (juce::ColourGradient (T.withAlpha (0.3f), 0.0f, 0.0f, T.withAlpha (0.0f), S (18.0f), 0.0f, false));
    g.fillRect (0.0f, 0.0f, S (18.0f), H);
    g.setColour (T.withAlpha (0.9f));
    g.fillRoundedRectangle (0.5f, S (2.0f), S (3.2f), H - S (4.0f), S (1.6f));
    g.setGradientFill (juce::ColourGradient (T.withAlpha (0.55f), 0.0f, 0.0f, T.withAlpha (0.0f), w, 0.0f, false));
    g.fillRect (0.0f, 0.0f, w, S (1.5f));
    g.setGradientFill (juce::ColourGradient (T.withAlpha (0.07f), 0.0f, H, T.withAlpha (0.0f), 0.0f, H + S (10.0f), false));
    g.fillRect (0.0f, H, w, S (10.0f));
    g.setColour (t.border.withAlpha (0.28f));
    g.fillRect (S (5.0f), H - 0.5f, w - S (10.0f), 0.5f);

    const auto badge = track->isInstrumentTrack() ? "I" : (track->isMidiTrack() ? "M" : "A");
    g.setColour (T.withAlpha (0.18f));
    g.fillRoundedRectangle (w - S (14.5f), S (3.5f), S (11.0f), S (10.0f), S (3.0f));
    g.setColour (T.withAlpha (0.55f));
    g.drawRoundedRectangle (w - S (14.2f), S (3.8f), S (10.4f), S (9.4f), S (3.0f), 0.5f);
    g.setColour (readableSmallTextShadeOf (T.brighter (0.5f), stripBody (t).overlaidWith (T.withAlpha (0.18f))));
    g.setFont (fontBold75);
    g.drawText (badge, juce::Rectangle<int> (juce::roundToInt (w - S (14.5f)), px (4), px (11), px (10)), juce::Justification::centred, false);
    }

    // An input strip has no inserts to head.
    if (standsForInput || ! visible (0.0f, (float) instrumentSlotY, w, S (22.0f)))
    {
    }
    else if (! track->isInstrumentTrack())
    {
        const juce::Rectangle<float> head (S (4.0f), (float) instrumentSlotY, w - S (8.0f), S (21.0f));
        g.setColour (t.insetBackground.withAlpha (0.28f));
        g.fillRoundedRectangle (head, S (2.5f));
        g.setColour (readableSmallTextShadeOf (t.textMuted, stripBody (t).overlaidWith (t.insetBackground.withAlpha (0.28f))));
        g.setFont (fontBold7);
        g.drawText ("INSERTS", head, juce::Justification::centred, false);
    }
    else
    {
        paintInstrumentSlot (g, T);
    }

    // The rack's well reaches 2.5 px beyond its slots (18 px each, every 20 px), and no further.
    if (visiblePluginSlots > 0 && visible (0.0f, (float) pluginSlotsTop - S (2.0f), w, (float) (px (20) * visiblePluginSlots) + S (3.0f)))
        paintRack (g, T);

    const auto mb = levelMeter.getBounds().toFloat();
    if (mb.getHeight() + 3.0f > 5.0f && ! mb.contains (clip.toFloat()))
    {
        g.setColour (T.withAlpha (0.08f));
        g.drawRoundedRectangle (mb.getX() - 1.5f, mb.getY() - 1.5f, juce::jmax (0.0f, mb.getWidth() + 3.0f), mb.getHeight() + 3.0f, 3.0f, 0.6f);
    }

    if (hasTrackControls() && sendsShown && ! track->isMidiTrack() && visible (0.0f, (float) sendRowsTop, w, S (44.0f)))
        paintSends (g, T);

    if (highPassKnob.isVisible() && visible (0.0f, (float) filterRowY, w, S (26.0f)))
        paintFilters (g);

    if (track->isMidiTrack() && midiArmButton.isVisible() && visible (0.0f, (float) sendRowsTop, w, S (12.0f)))
    {
        g.setColour (readableSmallTextShadeOf (t.textMuted, stripBody (t)));
        g.setFont (fontBold7);
        g.drawText ("MIDI INPUT", juce::Rectangle<float> (0.0f, (float) sendRowsTop + S (2.0f), w, S (9.0f)), juce::Justification::centred, false);
    }

    if (selected)
    {
        g.setColour (t.accent.withAlpha (0.7f));
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), radiusMd, 2.0f);
    }
}

void ChannelStripComponent::paintInstrumentSlot (juce::Graphics& g, juce::Colour T) const
{
    const auto& t = getTheme();
    const auto S = getInstrumentSlotBounds().toFloat();
    const auto external = track->isExternalInstrument();
    const auto* state = track->getInstrumentPlugin();
    const auto label = external ? juce::String ("EXTERNAL MIDI") : (state != nullptr ? state->getPluginName() : juce::String());
    const auto A = external ? t.accent : T;
    const auto bypassed = ! external && state != nullptr && state->isBypassed();
    const auto radius = (float) t.radiusSm;

    if (label.isNotEmpty())
        g.setGradientFill (juce::ColourGradient (A.withAlpha (0.25f), 0.0f, S.getY(), A.withAlpha (0.08f), 0.0f, S.getBottom(), false));
    else
        g.setColour (t.insetBackground.brighter (0.05f));
    g.fillRoundedRectangle (S, radius);

    const auto k = layoutScale;
    g.setColour (A.withAlpha (instrumentSlotHovered ? 0.9f : 0.55f));
    g.fillRoundedRectangle (S.getX(), S.getY() + 2.0f * k, 2.5f * k, S.getHeight() - 4.0f * k, 1.0f * k);
    g.setColour (instrumentSlotHovered ? A.withAlpha (0.7f) : t.border.withAlpha (0.4f));
    g.drawRoundedRectangle (S.reduced (0.5f), radius, 0.8f);

    const juce::Rectangle<float> text (S.getX() + 6.0f * k, S.getY(), juce::jmax (0.0f, S.getWidth() - 12.0f * k), S.getHeight());
    g.setFont (t.typography.tiny.withHeight (10.0f * t.uiScale));
    if (label.isEmpty())
    {
        // The track's hue, in the shade of it whose small letters read on the empty slot.
        g.setColour (readableSmallTextShadeOf (T, stripBody (t).overlaidWith (t.insetBackground.brighter (0.05f))));
        g.drawText ("INST", text, juce::Justification::centredLeft, true);
        return;
    }

    const auto colour = instrumentSlotHovered ? t.accent : (external ? t.accent.withAlpha (0.85f) : (bypassed ? t.textMuted : t.textPrimary));
    g.setColour (colour);
    g.drawText (label.length() < 13 ? label : label.substring (0, 9) + "...", text, juce::Justification::centredLeft, true);
    if (bypassed)
        g.fillRect (text.getX(), text.getCentreY() - 0.4f, text.getWidth(), 0.8f);
}

void ChannelStripComponent::paintRack (juce::Graphics& g, juce::Colour T) const
{
    const auto& t = getTheme();
    const auto* chain = getActivePluginChain();
    const auto radius = (float) t.radiusSm;

    auto well = getPluginSlotBounds (0);
    const auto lastSlot = getPluginSlotBounds (visiblePluginSlots - 1);
    well = well.isEmpty() ? lastSlot : (lastSlot.isEmpty() ? well : well.getUnion (lastSlot));
    const auto k = layoutScale;
    const auto R = well.toFloat().expanded (2.0f * k);
    g.setColour (juce::Colours::black.withAlpha (0.12f));
    g.fillRoundedRectangle (R.translated (0.0f, 0.5f), radius);
    g.setColour (t.insetBackground.withAlpha (0.4f));
    g.fillRoundedRectangle (R, radius);

    const auto slotFont = t.typography.tiny.withHeight (10.0f * t.uiScale);
    const auto more = getMoreInsertsBounds().toFloat();
    for (int i = 0; i < visiblePluginSlots; ++i)
    {
        const auto Q = getPluginSlotBounds (i).toFloat();
        // What the row shows goes left of the "+N more" tag on the last row.
        const auto C = i == visiblePluginSlots - 1 && ! more.isEmpty() ? Q.withRight (more.getX() - 2.0f) : Q;
        const auto hovered = i == hoveredPluginSlot;
        auto* host = chain != nullptr ? chain->getPluginHost (i) : nullptr;
        auto name = host != nullptr && host->isLoaded() ? getInsertDisplayName (i) : juce::String();
        // A row this narrow keeps the start of its text: a maker that tells two plug-ins of
        // one name apart goes first.
        if (const auto plain = host != nullptr ? host->getPluginName() : juce::String(); name.isNotEmpty() && name != plain)
            name = name.fromLastOccurrenceOf (" (", false, false).dropLastCharacters (1) + " " + plain;
        const auto loaded = name.isNotEmpty();
        const auto monitor = loaded && chain->isMonitorOnly (i);
        const auto bypassed = loaded && host->isBypassed();

        if (loaded)
            g.setColour (monitor ? kMonColour.withAlpha (hovered ? 0.16f : 0.08f) : T.withAlpha (hovered ? 0.18f : 0.08f));
        else
            g.setColour (hovered ? t.insetBackground.brighter (0.06f) : t.insetBackground.withAlpha (0.5f));
        g.fillRoundedRectangle (Q, radius);

        if (loaded)
        {
            g.setColour ((monitor ? kMonColour : T).withAlpha (hovered ? 0.9f : 0.55f));
            g.fillRoundedRectangle (Q.getX(), Q.getY() + 2.0f * k, 2.0f * k, Q.getHeight() - 4.0f * k, 1.0f * k);
        }

        if (monitor)
            g.setColour (kMonColour.withAlpha (hovered ? 0.55f : 0.30f));
        else
            g.setColour (hovered ? t.border.brighter (0.12f) : t.border.withAlpha (0.35f));
        g.drawRoundedRectangle (Q.reduced (0.5f), radius, 0.6f);

        if (loaded)
        {
            const auto W = juce::jmax (0.0f, juce::jmax (0.0f, C.getWidth() - 12.0f * k) - (monitor ? 28.0f * k : 0.0f));
            g.setFont (slotFont);
            g.setColour (bypassed ? t.textMuted : (monitor ? kMonColour.brighter (0.4f) : t.textPrimary));
            g.drawText (shortened (name, monitor ? 8 : 12), juce::Rectangle<float> (C.getX() + 6.0f * k, C.getY(), W, C.getHeight()),
                        juce::Justification::centredLeft, true);
            if (bypassed)
            {
                g.setColour (t.textMuted.withAlpha (0.5f));
                g.fillRect (Q.getX() + 6.0f * k, Q.getCentreY() - 0.4f, W, 0.8f);
            }
            if (monitor)
            {
                const juce::Rectangle<float> tag (juce::jmax (C.getX() + 3.0f * k, C.getX() + 6.0f * k + juce::jmax (0.0f, C.getWidth() - 12.0f * k) - 27.0f * k),
                                                 C.getY() + 3.0f * k, 26.0f * k, C.getHeight() - 6.0f * k);
                g.setColour (kMonColour.withAlpha (0.25f));
                g.fillRoundedRectangle (tag, 2.5f * k);
                g.setColour (kMonColour.withAlpha (0.9f));
                g.setFont (juce::Font ("Space Grotesk", 6.5f * k, juce::Font::bold));
                g.drawText ("MON", tag, juce::Justification::centred, false);
            }
        }
        else if (const auto missing = getMissingPluginName (i); missing.isNotEmpty())
        {
            // The project still holds this plug-in and its settings; it is not running here.
            const auto W = juce::jmax (0.0f, C.getWidth() - 42.0f * k);
            g.setFont (slotFont);
            g.setColour (t.textMuted);
            g.drawText (shortened (missing, 9), juce::Rectangle<float> (C.getX() + 6.0f * k, C.getY(), W, C.getHeight()),
                        juce::Justification::centredLeft, true);
            const juce::Rectangle<float> tag (juce::jmax (C.getX() + 3.0f * k, C.getRight() - 35.0f * k), C.getY() + 3.0f * k, 29.0f * k,
                                              C.getHeight() - 6.0f * k);
            g.setColour (t.warning.withAlpha (0.25f));
            g.fillRoundedRectangle (tag, 2.5f * k);
            g.setColour (t.warning);
            g.setFont (juce::Font ("Space Grotesk", 6.5f * k, juce::Font::bold));
            g.drawText ("MISSING", tag, juce::Justification::centred, false);
        }
        else
        {
            // An empty slot's "+" is an icon: two bars a whole pixel wide on the pixel grid, so that
            // each shows its colour whole (the face's "+" at this size is a faint smudge), in the
            // shade of the muted colour that reads on the slot.
            const auto slot = stripBody (t).overlaidWith (t.insetBackground.withAlpha (0.4f)).overlaidWith (
                hovered ? t.insetBackground.brighter (0.06f) : t.insetBackground.withAlpha (0.5f));
            g.setColour (readableShadeOf (t.textMuted, slot, hovered ? 4.5f : 3.0f));
            const auto centre = C.getCentre().toInt();
            const auto arm = px (3), bar = juce::jmax (1, px (1));
            g.fillRect (centre.x - arm, centre.y, 2 * arm + bar, bar);
            g.fillRect (centre.x, centre.y - arm, bar, 2 * arm + bar);
        }

        if (i == pluginDropTargetSlot)
        {
            g.setColour (t.accent.withAlpha (0.18f));
            g.fillRoundedRectangle (Q, radius);
            g.setColour (t.accent.withAlpha (0.75f));
            g.drawRoundedRectangle (Q.reduced (0.5f), radius, 1.2f);
        }
    }

    // Inserts run below the rows shown: the tag says how many, and opens their menu.
    if (! more.isEmpty())
    {
        const auto hidden = getInsertSlotsOutOfSight().size();
        g.setColour (t.accent.withAlpha (0.3f));
        g.fillRoundedRectangle (more, 2.5f * k);
        g.setColour (t.textPrimary);
        g.setFont (juce::Font ("Space Grotesk", 7.0f * k, juce::Font::bold));
        g.drawText ("+" + juce::String (hidden), more, juce::Justification::centred, false);
    }

    if (fxDropInsertIndex >= 0)
    {
        const auto Y = (float) getInsertionLineY (fxDropInsertIndex);
        const auto slot0 = getPluginSlotBounds (0).toFloat();
        const auto x0 = slot0.getX(), x1 = slot0.getRight();
        g.setColour (t.accent.withAlpha (0.25f));
        g.fillRoundedRectangle (x0 - 1.0f, Y - 2.0f, x1 - x0 + 2.0f, 5.0f, 2.0f);
        g.setColour (t.accent);
        g.fillRoundedRectangle (x0, Y - 1.0f, x1 - x0, 2.0f, 1.0f);
        g.fillEllipse (x0 - 2.0f, Y - 2.0f, 4.0f, 4.0f);
        g.fillEllipse (x1 - 2.0f, Y - 2.0f, 4.0f, 4.0f);
    }
}

void ChannelStripComponent::paintSends (juce::Graphics& g, juce::Colour T) const
{
    const auto& t = getTheme();
    const auto k = layoutScale;
    const auto Y = (float) sendRowsTop + 1.5f * k;
    const auto W = juce::jmax (0.0f, (float) getWidth());

    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (0.0f, Y + 0.5f, W, 41.0f * k, 3.5f * k);
    g.setColour (t.insetBackground.withAlpha (0.55f));
    g.fillRoundedRectangle (0.0f, Y, W, 41.0f * k, 3.5f * k);
    g.setColour (t.border.withAlpha (0.2f));
    g.drawRoundedRectangle (0.3f, Y + 0.3f, juce::jmax (0.0f, W - 0.6f), 41.0f * k - 0.6f, 3.5f * k, 0.6f);
    // Every text of the well reads on it: the labels and what a send says in the shades of
    // their colours whose small letters do, in bold (the well is a middle shade in the light
    // theme, where the plain face's thin letters would not read in any colour); an empty
    // row's "+ send" as a muted one.
    const auto well = sendWell (t);
    g.setColour (readableSmallTextShadeOf (t.textMuted, well));
    g.setFont (fontBold75);
    g.drawText ("SENDS", juce::Rectangle<float> (0.0f, Y + 32.0f * k, W, 9.0f * k), juce::Justification::centred, false);

    const auto& sends = track->getRouting().getAllSends();
    for (int r = 0; r < 2; ++r)
    {
        const auto P = getSendRowBounds (r).toFloat();
        const auto hovered = r == hoveredSendRow;
        if (r < (int) sends.size())
        {
            const auto& s = sends[(size_t) r];
            g.setColour (T.withAlpha (hovered ? 0.18f : 0.08f));
            g.fillRoundedRectangle (P, 2.5f * k);

            const auto F = juce::jmax (0.0f, (s.gainDb + 24.0f) / 30.0f) * (P.getWidth() - 16.0f * k);
            if (F > 1.0f)
            {
                g.setGradientFill (juce::ColourGradient (t.accent.withAlpha (s.enabled ? 0.18f : 0.07f), P.getX() + 16.0f * k, 0.0f,
                                                         t.accent.withAlpha (0.04f), P.getX() + 16.0f * k + F, 0.0f, false));
                g.fillRoundedRectangle (P.getX() + 16.0f * k, P.getY() + 2.0f * k, F, P.getHeight() - 4.0f * k, 1.5f * k);
            }

            const auto dotX = P.getX() + 5.5f * k, dotY = P.getY() + P.getHeight() / 2.0f - 2.5f * k;
            if (s.enabled)
            {
                g.setColour (t.accent.withAlpha (0.35f));
                g.fillEllipse (dotX - 1.5f * k, dotY - 1.5f * k, 8.0f * k, 8.0f * k);
                g.setColour (t.accent);
            }
            else
            {
                g.setColour (t.border.withAlpha (0.5f));
            }
            g.fillEllipse (dotX, dotY, 5.0f * k, 5.0f * k);

            const auto* b = project != nullptr ? project->getBus (s.destinationBusId) : nullptr;
            const auto row = well.overlaidWith (T.withAlpha (hovered ? 0.18f : 0.08f));
            g.setFont (font85.boldened());
            g.setColour (s.enabled ? readableSmallTextShadeOf (hovered ? t.textPrimary : t.textSecondary, row)
                                   : readableSmallTextShadeOf (t.textMuted, row, 3.0f));
            g.drawText (b != nullptr ? b->getName().substring (0, 6) : juce::String ("?"),
                        juce::Rectangle<float> (P.getX() + 14.0f * k, P.getY(), P.getWidth() * 0.55f, P.getHeight()), juce::Justification::centredLeft, true);

            const juce::Rectangle<float> level (P.getRight() - 34.0f * k, P.getY(), 32.0f * k, P.getHeight());
            g.setFont (fontMono8);
            g.setColour (readableSmallTextShadeOf (hovered ? t.textPrimary : t.textMuted, row));
            g.drawText (s.gainDb <= -23.9f ? juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e")) : juce::String (s.gainDb, 1), level,
                        juce::Justification::centredRight, false);
            g.setFont (font6.boldened());
            g.setColour (readableSmallTextShadeOf (t.textMuted, row, 3.0f));
            g.drawText (s.preFader ? "PRE" : "PST", level, juce::Justification::centredLeft, false);
        }
        else
        {
            if (hovered)
            {
                g.setColour (T.withAlpha (0.1f));
                g.fillRoundedRectangle (P, 2.5f * k);
            }
            const auto row = hovered ? well.overlaidWith (T.withAlpha (0.1f)) : well;
            g.setColour (readableSmallTextShadeOf (t.textMuted, row, hovered ? 7.0f : 4.5f));
            g.setFont (font8.boldened());
            g.drawText ("+ send", P, juce::Justification::centred, false);
        }
    }
}

void ChannelStripComponent::paintFilters (juce::Graphics& g) const
{
    const auto& t = getTheme();
    const auto w = (float) getWidth();
    const auto y = (float) filterRowY;
    const auto k = layoutScale;
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.fillRoundedRectangle (0.0f, y, w, 26.0f * k, 2.5f * k);

    const auto hp = highPassKnob.getValue(), lp = lowPassKnob.getValue();
    const auto hpOn = hp > 20.5, lpOn = lp < 19900.0;
    g.setFont (fontBold7);
    g.setColour (hpOn ? t.accent : t.textMuted.withAlpha (0.35f));
    g.drawText ("HP", juce::Rectangle<float> (0.0f, y + 1.0f * k, w / 2.0f, 8.0f * k), juce::Justification::centred, false);
    g.setColour (lpOn ? t.accent : t.textMuted.withAlpha (0.35f));
    g.drawText ("LP", juce::Rectangle<float> (w / 2.0f, y + 1.0f * k, w / 2.0f, 8.0f * k), juce::Justification::centred, false);

    g.setFont (font65);
    g.setColour (t.accent.withAlpha (0.7f));
    if (hpOn)
        g.drawText (filterValueText (hp), juce::Rectangle<float> (0.0f, y + 17.0f * k, w / 2.0f, 8.0f * k), juce::Justification::centred, false);
    if (lpOn)
        g.drawText (filterValueText (lp), juce::Rectangle<float> (w / 2.0f, y + 17.0f * k, w / 2.0f, 8.0f * k), juce::Justification::centred, false);
}
} // namespace kavrodaw::ui
