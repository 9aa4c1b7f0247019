#include "ui/game/TutorialRenderer.h"

#include "ui/PaintHelpers.h"
#include "youtube/VideoId.h"

#include <map>

namespace kavrodaw::ui::TutorialRenderer
{
namespace
{
    // Decoded thumbnails of one video, by timestamp text; only images that decoded.
    std::map<juce::String, juce::Image> thumbnailCache;
    juce::String cachedVideoId;

    constexpr const char* shortLinkHost = "https://youtu.be";

    struct Sizes
    {
        float s;
        int operator() (int n) const { return Theme::scaleMetric (n, s); }
    };

    const juce::Font& displaySmall (const Theme& t) { return t.typography.heading; }
    const juce::Font& displayMedium (const Theme& t) { return t.typography.title; }
    const juce::Font& body (const Theme& t) { return t.typography.body; }
    const juce::Font& small (const Theme& t) { return t.typography.small; }
    const juce::Font& caption (const Theme& t) { return t.typography.tiny; }

    int measure (const juce::Font& font, const juce::String& text, int width)
    {
        return PaintHelpers::measureTextHeight (font, text, juce::jmax (width, 1));
    }

    void singleLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                     juce::Justification just = juce::Justification::centredLeft)
    {
        g.drawText (text, box, just, true);
    }

    void block (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, int maxLines = 100)
    {
        g.drawFittedText (text, box, juce::Justification::topLeft, maxLines, 1.0f);
    }

    void rule (juce::Graphics& g, int width, int y, const Theme& t)
    {
        g.setColour (t.border.withAlpha (0.3f));
        g.fillRect (0, y, width, 1);
    }

    void sectionHeader (juce::Graphics& g, int width, int& y, const juce::String& title, const Theme& t)
    {
        const Sizes S { t.uiScale };
        g.setFont (displaySmall (t));
        g.setColour (t.accent);
        singleLine (g, title, { 0, y, width, S (22) });
        y += S (22) + S (5);
        rule (g, width, y, t);
        y += S (5) + 1;
    }

    void paintYouTubeButton (juce::Graphics& g, int x, int y, const Theme& t)
    {
        const auto fx = (float) x, fy = (float) y;
        g.setColour (t.accent.withAlpha (0.15f));
        g.fillRoundedRectangle (fx, fy, 18.0f, 14.0f, 3.0f);
        g.setColour (t.accent);
        g.drawRoundedRectangle (fx + 0.5f, fy + 0.5f, 17.0f, 13.0f, 3.0f, 0.5f);
        juce::Path play;
        play.addTriangle (fx + 7.4f, fy + 3.0f, fx + 7.4f, fy + 11.0f, fx + 12.2f, fy + 7.0f);
        g.fillPath (play);
    }

    /** A button with its target when the video id and the timestamp make a link. */
    void linkButton (juce::Graphics& g, int x, int y, const juce::String& videoId, const juce::String& timestamp,
                     const Theme& t, std::vector<ClickTarget>* targets, bool drawWithoutTargets)
    {
        const auto url = buildYouTubeTimestampURL (videoId, timestamp);
        if (url.isEmpty() || ! isLinkableTimestamp (timestamp))
            return;
        if (targets == nullptr && ! drawWithoutTargets)
            return;
        paintYouTubeButton (g, x, y, t);
        if (targets != nullptr)
            targets->push_back ({ { x, y, 18, 14 }, url });
    }

    juce::Image thumbnailFor (const juce::String& timestamp, const juce::String& base64)
    {
        if (auto it = thumbnailCache.find (timestamp); it != thumbnailCache.end())
            return it->second;
        juce::MemoryOutputStream bytes;
        if (! juce::Base64::convertFromBase64 (bytes, base64))
            return {};
        auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getDataSize());
        if (image.isValid())
            thumbnailCache[timestamp] = image;
        return image;
    }

    bool hasThumbnail (const game::TutorialAnalysis& a, const game::TutorialPhase& phase)
    {
        if (a.frames.empty() || phase.representativeTimestamp.isEmpty())
            return false;
        const auto it = a.frames.find (phase.representativeTimestamp);
        return it != a.frames.end() && it->second.isNotEmpty();
    }

    juce::String metaLine (const game::TutorialMeta& meta)
    {
        auto line = meta.skillLevel;
        if (meta.estimatedDurationMinutes > 0)
            line << "  |  " << meta.estimatedDurationMinutes << " min";
        if (meta.productionStyle.isNotEmpty())
            line << "  |  " << meta.productionStyle;
        return line;
    }

    bool hasTools (const game::ToolMapping& m)
    {
        return ! m.instruments.empty() || ! m.effects.empty() || ! m.externalResources.empty();
    }
} // namespace

//==============================================================================
void paintTutorialSetup (juce::Graphics& g, int width, int& y, const Theme& t)
{
    const Sizes S { t.uiScale };
    g.setFont (displaySmall (t));
    g.setColour (t.textPrimary);
    singleLine (g, "Tutorial Mode", { 0, y, width, S (28) });
    y += S (28) + S (6);

    g.setFont (small (t));
    g.setColour (t.textSecondary);
    block (g, "Paste a YouTube tutorial URL below and press Analyze. Gemini will produce a step-by-step guide "
              "covering every phase and technique in the video.",
           { 0, y, width, S (52) }, 4);
    y += S (52) + S (10);

    g.setColour (t.textMuted);
    singleLine (g, "YouTube tutorial URL", { 0, y, width, S (18) });
    y += S (18) + S (4);
}

void paintTutorialView (juce::Graphics& g, int width, int& y, const game::TutorialAnalysis& a, const Theme& t,
                        std::vector<ClickTarget>* targets)
{
    const Sizes S { t.uiScale };

    if (a.validationError.isNotEmpty())
    {
        const int p = S (10);
        const int h = juce::jmax (S (40), measure (small (t), a.validationError, width - 2 * p));
        const int b = h + 2 * p;
        const auto box = juce::Rectangle<int> (0, y, width, b).toFloat();
        g.setColour (t.error.withAlpha (0.12f));
        g.fillRoundedRectangle (box, (float) S (6));
        g.setColour (t.error.withAlpha (0.6f));
        g.drawRoundedRectangle (box.reduced (0.5f), (float) S (6), 1.0f);
        g.setFont (small (t));
        g.setColour (t.error);
        block (g, "Validation error: " + a.validationError, { p, y + p, width - 2 * p, h }, 20);
        y += b + S (8);
        if (a.meta.title.isEmpty())
            return;
    }

    const auto& meta = a.meta;
    const auto title = meta.title.isNotEmpty() ? meta.title : juce::String ("Tutorial");
    const int titleH = juce::jmax (measure (displayMedium (t), meta.title, width), S (26));
    g.setFont (displayMedium (t));
    g.setColour (t.textPrimary);
    block (g, title, { 0, y, width, titleH }, 4);
    y += titleH + S (5);

    if (meta.channel.isNotEmpty())
    {
        g.setFont (small (t));
        g.setColour (t.textSecondary);
        singleLine (g, meta.channel, { 0, y, width, S (18) });
        y += S (18) + S (5);
    }

    if (const auto line = metaLine (meta); line.isNotEmpty())
    {
        g.setFont (caption (t));
        g.setColour (t.textMuted);
        singleLine (g, line, { 0, y, width, S (16) });
        y += S (16) + S (5);
    }

    if (! meta.softwareTools.isEmpty())
    {
        g.setFont (caption (t));
        int x = 0, rowTop = y;
        for (const auto& tool : meta.softwareTools)
        {
            const int nameW = juce::roundToInt (std::ceil (caption (t).getStringWidthFloat (tool)));
            const int chipW = nameW + 2 * S (8);
            if (x + chipW > width)
            {
                x = 0;
                rowTop += S (20) + S (4);
            }
            g.setColour (t.accent.withAlpha (0.15f));
            g.fillRoundedRectangle (juce::Rectangle<int> (x, rowTop, chipW, S (20)).toFloat(), (float) S (4));
            g.setColour (t.accent);
            singleLine (g, tool, { x + S (8), rowTop, nameW, S (20) });
            x += chipW + S (4);
        }
        y = rowTop + S (20) + S (10);
    }
    else
    {
        y += S (5);
    }

    y += S (14);

    if (hasTools (a.toolMapping))
    {
        sectionHeader (g, width, y, "Tools & Instruments", t);
        const auto entry = [&] (const juce::String& head, juce::Colour headColour, const juce::String& note)
        {
            g.setFont (body (t));
            g.setColour (headColour);
            singleLine (g, head, { S (12), y, width - S (12), S (20) });
            y += S (20);
            if (note.isNotEmpty())
            {
                const int h = measure (caption (t), note, width - 2 * S (12));
                g.setFont (caption (t));
                g.setColour (t.textMuted);
                block (g, note, { 2 * S (12), y, width - 2 * S (12), h });
                y += h + S (5);
            }
            else
            {
                y += S (5);
            }
        };
        for (const auto& i : a.toolMapping.instruments)
            entry (i.name + (i.role.isNotEmpty() ? "  [" + i.role + "]" : juce::String()), t.textPrimary, i.notes);
        for (const auto& e : a.toolMapping.effects)
            entry (e.name + (e.pluginOrNative.isNotEmpty() && e.pluginOrNative != e.name ? "  (" + e.pluginOrNative + ")" : juce::String()),
                   t.textSecondary, e.purpose);
        for (const auto& r : a.toolMapping.externalResources)
        {
            auto text = "[" + r.type + "] " + r.name;
            if (r.url.isNotEmpty())
                text << "  <" << r.url << ">";
            const int h = measure (caption (t), text, width - S (12));
            g.setFont (caption (t));
            g.setColour (t.textMuted);
            block (g, text, { S (12), y, width - S (12), h });
            y += h + S (5);
        }
        y += S (5);
        y += S (14);
    }

    paintPhases (g, width, y, a, t, targets);
    if (! a.phases.empty())
        y += S (14);
    paintStringList (g, width, y, "Key Takeaways", a.keyTakeaways, t.textPrimary, t);
    if (! a.keyTakeaways.isEmpty())
        y += S (14);
    paintStringList (g, width, y, "Ambiguities", a.ambiguities, t.warning, t);
    if (! a.ambiguities.isEmpty())
        y += S (14);
    paintStringList (g, width, y, "Follow-Along Warnings", a.followAlongWarnings, t.error.brighter (0.2f), t);
}

void paintStringList (juce::Graphics& g, int width, int& y, const juce::String& title, const juce::StringArray& items,
                      juce::Colour colour, const Theme& t)
{
    if (items.isEmpty())
        return;
    const Sizes S { t.uiScale };
    sectionHeader (g, width, y, title, t);
    for (const auto& item : items)
    {
        const auto text = "- " + item;
        const int h = juce::jmax (measure (body (t), text, width - S (12)), S (18));
        g.setFont (body (t));
        g.setColour (colour);
        block (g, text, { S (12), y, juce::jmax (width - S (12), 1), h });
        y += h + S (5);
    }
    y += S (5);
}

void paintPhases (juce::Graphics& g, int width, int& y, const game::TutorialAnalysis& a, const Theme& t,
                  std::vector<ClickTarget>* targets)
{
    if (a.phases.empty())
        return;
    const Sizes S { t.uiScale };

    if (a.videoId != cachedVideoId)
    {
        thumbnailCache.clear();
        cachedVideoId = a.videoId;
    }

    sectionHeader (g, width, y, "Phases", t);

    for (size_t index = 0; index < a.phases.size(); ++index)
    {
        const auto& phase = a.phases[index];

        if (hasThumbnail (a, phase))
        {
            const int tw = juce::jmin (S (320), width);
            const int th = tw * 9 / 16;
            const auto image = thumbnailFor (phase.representativeTimestamp, a.frames.at (phase.representativeTimestamp));
            if (image.isValid() && tw > 0 && th > 0)
            {
                const auto area = juce::Rectangle<int> (0, y, tw, th).toFloat();
                juce::Graphics::ScopedSaveState state (g);
                juce::Path clip;
                clip.addRoundedRectangle (area, (float) S (4));
                g.reduceClipRegion (clip);
                g.setOpacity (1.0f);
                g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
            }
            if (image.isValid())
            {
                g.setColour (t.border.withAlpha (0.4f));
                g.drawRoundedRectangle (juce::Rectangle<int> (0, y, tw, th).toFloat().reduced (0.5f), (float) S (4), 0.5f);
            }
            y += th + S (5);
        }

        // Header row: number and name, time range, link button.
        if (phase.startTime.isNotEmpty() || phase.endTime.isNotEmpty())
        {
            auto range = phase.startTime;
            if (phase.endTime.isNotEmpty())
                range << " - " << phase.endTime;
            g.setFont (caption (t));
            g.setColour (t.textMuted);
            singleLine (g, range, { width - S (80), y, S (80), S (22) }, juce::Justification::centredRight);
        }
        const auto linkStamp = phase.representativeTimestamp.isNotEmpty() ? phase.representativeTimestamp : phase.startTime;
        const bool hasButton = buildYouTubeTimestampURL (a.videoId, linkStamp).isNotEmpty() && isLinkableTimestamp (linkStamp);
        int labelW = width - S (82);
        if (hasButton)
            labelW -= 18 + S (8);
        g.setFont (body (t).boldened());
        g.setColour (t.textPrimary);
        singleLine (g, juce::String ((int) index + 1) + ". " + phase.name, { 0, y, juce::jmax (labelW, 0), S (22) });
        if (hasButton)
            linkButton (g, (width - 18) - (S (82) + S (4)), y + (S (22) - 14) / 2, a.videoId, linkStamp, t, targets, true);
        y += S (22) + S (3);

        if (! phase.pullQuotes.empty())
        {
            const int qx = S (12) + S (14);
            for (const auto& quote : phase.pullQuotes)
            {
                if (quote.timestamp.isNotEmpty())
                {
                    g.setFont (caption (t));
                    g.setColour (t.accent.withAlpha (0.7f));
                    singleLine (g, quote.timestamp, { qx, y, S (40), S (14) });
                    linkButton (g, qx + S (42), y, a.videoId, quote.timestamp, t, targets, false);
                    y += S (16);
                }
                const auto text = "\"" + quote.quote + "\"";
                const auto font = body (t).italicised();
                const int h = measure (font, text, width - qx);
                g.setColour (t.accent.withAlpha (0.4f));
                g.fillRect (S (2) + S (14), y, S (2), h);
                g.setFont (font);
                g.setColour (t.textSecondary);
                block (g, text, { qx, y, width - qx, h });
                y += h + S (4);
            }
            y += S (5);
        }

        for (const auto& step : phase.steps)
        {
            g.setFont (caption (t));
            g.setColour (t.accent);
            singleLine (g, step.timestamp, { S (14), y, S (48), S (18) });
            linkButton (g, S (50) + S (14), y + 2, a.videoId, step.timestamp, t, targets, true);
            y += S (18) + S (2);

            const int sx = S (8) + S (14);
            const int sw = width - sx;
            if (step.whatHappens.isNotEmpty())
            {
                const int h = measure (body (t), step.whatHappens, sw);
                g.setFont (body (t));
                g.setColour (t.textPrimary);
                block (g, step.whatHappens, { sx, y, sw, h });
                y += h + S (2);
            }
            if (step.whyItMatters.isNotEmpty())
            {
                const auto text = "Why: " + step.whyItMatters;
                const int h = measure (small (t), text, sw);
                g.setFont (small (t));
                g.setColour (t.textSecondary);
                block (g, text, { sx, y, sw, h });
                y += h + S (2);
            }
            if (step.watchFor.isNotEmpty())
            {
                const auto text = "Watch for: " + step.watchFor;
                const int h = measure (caption (t), text, sw);
                g.setFont (caption (t));
                g.setColour (t.textMuted);
                block (g, text, { sx, y, sw, h });
                y += h + S (5);
            }
            else
            {
                y += S (5);
            }
        }

        y += S (5);
        if (index + 1 < a.phases.size())
        {
            rule (g, width, y, t);
            y += S (5) + 1;
        }
    }
    y += S (5);
}

//==============================================================================
juce::String buildYouTubeTimestampURL (const juce::String& videoId, const juce::String& timestamp)
{
    if (! youtube::isValidVideoId (videoId))
        return {};
    return juce::String (shortLinkHost) + "/" + videoId + "?t=" + juce::String (timestampToSeconds (timestamp));
}

int timestampToSeconds (const juce::String& timestamp)
{
    juce::StringArray parts;
    parts.addTokens (timestamp, ":", {});
    if (timestamp.isEmpty())
        return 0;
    // addTokens gives an empty token between consecutive colons, as the rule counts them.
    if (parts.size() == 3)
        return parts[0].getIntValue() * 3600 + parts[1].getIntValue() * 60 + parts[2].getIntValue();
    if (parts.size() == 2)
        return parts[0].getIntValue() * 60 + parts[1].getIntValue();
    return 0;
}

bool isLinkableTimestamp (const juce::String& timestamp)
{
    juce::StringArray parts;
    parts.addTokens (timestamp.trim(), ":", {});
    if (parts.size() != 2 && parts.size() != 3)
        return false;
    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        if (part.isEmpty() || part.length() > 6 || ! part.containsOnly ("0123456789"))
            return false;
        if (i > 0 && part.getIntValue() >= 60)
            return false;
    }
    return true;
}

juce::String findClickTarget (const std::vector<ClickTarget>& targets, juce::Point<int> point)
{
    for (const auto& target : targets)
        if (target.bounds.contains (point))
            return target.url;
    return {};
}

void clearThumbnailCache()
{
    thumbnailCache.clear();
    cachedVideoId.clear();
}

int getNumCachedThumbnails() { return (int) thumbnailCache.size(); }

//==============================================================================
int measureTutorialViewHeight (int width, const game::TutorialAnalysis& a, const Theme& t)
{
    const Sizes S { t.uiScale };
    const auto H = [] (const juce::Font& font, const juce::String& text, int w)
    {
        return text.isEmpty() ? 0 : PaintHelpers::measureTextHeight (font, text, juce::jmax (w, 1));
    };

    int total = 0;
    if (a.validationError.isNotEmpty())
    {
        const int box = S (20) + S (8) + juce::jmax (H (small (t), a.validationError, width - S (20)), S (40));
        if (a.meta.title.isEmpty())
            return juce::jmax (box, 100);
        total += box;
    }

    const int tools = a.meta.softwareTools.size();
    const int rows = juce::jmax (0, S (60) * tools / juce::jmax (width, 1));
    total += juce::jmax (H (displayMedium (t), a.meta.title, width), S (26));
    total += S (16) + S (18) + S (10) + 3 * S (5) + S (14);
    total += (S (20) + S (4)) * (rows + 1);

    const auto& m = a.toolMapping;
    if (hasTools (m))
    {
        total += S (22) + 2 * S (5) + 1;
        const auto noted = [&] (const juce::String& note)
        {
            return S (20) + (note.isNotEmpty() ? juce::jmax (H (caption (t), note, width - S (24)), S (16)) + S (5) : S (5));
        };
        for (const auto& i : m.instruments)
            total += noted (i.notes);
        for (const auto& e : m.effects)
            total += noted (e.purpose);
        for (const auto& r : m.externalResources)
            total += juce::jmax (H (caption (t), "[" + r.type + "] " + r.name, width - S (12)), S (16)) + S (5);
        total += S (14) + S (5);
    }

    if (! a.phases.empty())
    {
        total += 2 * S (5) + 1 + S (22);
        for (const auto& phase : a.phases)
        {
            if (hasThumbnail (a, phase))
                total += S (5) + juce::jmin (S (320), width) * 9 / 16;
            total += S (3) + S (22);
            for (const auto& q : phase.pullQuotes)
            {
                if (q.timestamp.isNotEmpty())
                    total += S (16);
                if (q.quote.isNotEmpty())
                    total += S (4) + juce::jmax (H (body (t).italicised(), "\"" + q.quote + "\"", width - S (26)), S (18));
            }
            if (! phase.pullQuotes.empty())
                total += S (5);
            for (const auto& step : phase.steps)
            {
                total += S (2) + S (18);
                if (step.whatHappens.isNotEmpty())
                    total += S (2) + juce::jmax (H (body (t), step.whatHappens, width - S (22)), S (20));
                if (step.whyItMatters.isNotEmpty())
                    total += S (2) + juce::jmax (H (small (t), "Why: " + step.whyItMatters, width - S (22)), S (18));
                total += step.watchFor.isNotEmpty()
                             ? juce::jmax (H (caption (t), "Watch for: " + step.watchFor, width - S (22)), S (16)) + S (5)
                             : S (5);
            }
            total += 2 * S (5) + 1;
        }
        total += S (14) + S (5);
    }

    const auto list = [&] (const juce::StringArray& items, bool last)
    {
        if (items.isEmpty())
            return;
        total += 2 * S (5) + S (22) + 1;
        for (const auto& item : items)
            total += S (5) + juce::jmax (H (body (t), "- " + item, width - S (12)), S (18));
        total += last ? S (5) : S (14) + S (5);
    };
    list (a.keyTakeaways, false);
    list (a.ambiguities, false);
    list (a.followAlongWarnings, true);

    total += S (20);
    return juce::jmax (total, 200);
}
} // namespace kavrodaw::ui::TutorialRenderer
