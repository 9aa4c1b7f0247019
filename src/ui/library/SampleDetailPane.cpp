#include "ui/library/SampleDetailPane.h"

#include "app/OutsideText.h"
#include "library/preview/WaveformThumbnailCache.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
const char* const kGenres[] = { "house", "techno", "dnb", "hiphop", "trap", "ambient", "pop" };
constexpr int x0 = 12;

juce::Font paneFont (float size, bool bold)
{
    return juce::Font ("Space Grotesk", size, bold ? juce::Font::bold : juce::Font::plain);
}

bool isGenre (const juce::String& tag)
{
    const auto lower = tag.toLowerCase();

    for (const auto* genre : kGenres)
        if (lower == genre)
            return true;

    return false;
}

juce::StringArray splitTags (const juce::String& tags)
{
    juce::StringArray pieces;

    for (const auto& piece : juce::StringArray::fromTokens (tags, ",", {}))
        if (const auto trimmed = piece.trim(); trimmed.isNotEmpty())
            pieces.add (trimmed);

    return pieces;
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace

SampleDetailPane::SampleDetailPane()
{
    titleLabel.setFont (juce::Font ("Orbitron", 16.0f, juce::Font::bold));
    setThemeColour (titleLabel, juce::Label::textColourId, &Theme::textPrimary);
    pathLabel.setFont (paneFont (10.0f, false));
    setThemeColour (pathLabel, juce::Label::textColourId, &Theme::textSecondary);
    pathLabel.setJustificationType (juce::Justification::centredLeft);
    pathLabel.setMinimumHorizontalScale (1.0f);

    setThemeColour (findSimilarButton, juce::TextButton::buttonColourId, &Theme::accent, 0.15f);
    setThemeColour (findSimilarButton, juce::TextButton::textColourOffId, &Theme::accent);
    setThemeColour (describeButton, juce::TextButton::buttonColourId, &Theme::error, 0.15f);
    setThemeColour (describeButton, juce::TextButton::textColourOffId, &Theme::error);
    setThemeColour (loadButton, juce::TextButton::buttonColourId, &Theme::success);
    setThemeColour (loadButton, juce::TextButton::textColourOffId, [] (const Theme& th) { return th.windowBackground.darker (0.2f); });
    setThemeColour (closeButton, juce::TextButton::buttonColourId, &Theme::controlBackground);
    setThemeColour (closeButton, juce::TextButton::textColourOffId, &Theme::textSecondary);

    // Read-only: a description longer than the box holds is shown cut and kept whole.
    descriptionEditor.setReadOnly (true);
    setThemeColour (descriptionEditor, juce::TextEditor::backgroundColourId, &Theme::controlBackground);
    setThemeColour (descriptionEditor, juce::TextEditor::textColourId, &Theme::textSecondary);
    descriptionEditor.setFont (paneFont (11.0f, false));

    findSimilarButton.onClick = [this]
    {
        if (sample.has_value() && onFindSimilar)
            onFindSimilar (sample->id);
    };
    describeButton.onClick = [this]
    {
        if (descriptionText.isNotEmpty())
            clearDescription();
        else if (sample.has_value() && onDescribe)
            onDescribe (sample->id);
    };
    loadButton.onClick = [this]
    {
        if (sample.has_value() && onLoad)
            onLoad (sample->path);
    };
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &findSimilarButton, &describeButton, &loadButton, &closeButton,
                                                             &titleLabel, &pathLabel })
        addAndMakeVisible (c);

    addChildComponent (descriptionEditor);
}

SampleDetailPane::~SampleDetailPane() = default;

void SampleDetailPane::setSample (const library::SampleRecord& record)
{
    sample = record;
    descriptionText.clear();
    descriptionEditor.clear();
    descriptionEditor.setVisible (false);
    metadataText = record.extendedMetadata;
    describeButton.setButtonText ("Describe");
    titleLabel.setText (record.name, juce::dontSendNotification);
    pathLabel.setText (record.path.length() > 72 ? "..." + record.path.getLastCharacters (69) : record.path,
                       juce::dontSendNotification);
    pathLabel.setTooltip (record.path);
    repaint();
}

void SampleDetailPane::setDescription (const juce::String& text)
{
    descriptionText = text;
    metadataText = text;
    const auto isObject = parseExtendedMetadata().getDynamicObject() != nullptr;
    descriptionEditor.setText (isObject ? juce::String() : text, false);
    descriptionEditor.setVisible (text.isNotEmpty() && ! isObject);
    describeButton.setButtonText (text.isNotEmpty() ? "Clear" : "Describe");
    resized();
    repaint();
}

void SampleDetailPane::clearDescription()
{
    descriptionText.clear();
    metadataText = sample.has_value() ? sample->extendedMetadata : juce::String();
    descriptionEditor.clear();
    descriptionEditor.setVisible (false);
    describeButton.setButtonText ("Describe");
    repaint();
}

juce::String SampleDetailPane::extractGenre() const
{
    if (! sample.has_value() || ! sample->tags.has_value())
        return {};

    for (const auto& piece : splitTags (*sample->tags))
        if (isGenre (piece))
            return piece;

    return {};
}

juce::var SampleDetailPane::parseExtendedMetadata() const
{
    if (metadataText.isEmpty())
        return {};

    auto text = metadataText.trim();
    const auto open = text.indexOfChar ('{');
    const auto close = text.lastIndexOfChar ('}');

    if (open >= 0 && close > open)
        text = text.substring (open, close + 1);

    juce::var parsed;

    if (! OutsideText::parseJson (text, OutsideText::JsonType::any, parsed, 1024 * 1024).wasOk())
        return {};

    return parsed;
}

//==============================================================================
void SampleDetailPane::resized()
{
    auto area = getLocalBounds().reduced (12);
    area.setWidth (juce::jmax (0, area.getWidth()));
    area.setHeight (juce::jmax (0, area.getHeight()));
    const auto fullArea = area;

    auto header = area.removeFromTop (42);
    auto strip = header.removeFromRight (juce::jmin (260, header.getWidth()));
    auto stripTop = strip.withHeight (juce::jmin (26, strip.getHeight()));

    const auto closeWidth = juce::jmin (22, strip.getWidth());
    closeButton.setBounds (strip.getRight() - closeWidth, strip.getY(), closeWidth, juce::jmin (22, strip.getHeight()));
    auto left = strip.getWidth() - closeWidth;
    left -= juce::jmin (8, left);

    int x = strip.getX();
    const int slotWidths[] = { 80, 70, 60 };
    juce::TextButton* buttons[] = { &findSimilarButton, &describeButton, &loadButton };

    for (int i = 0; i < 3; ++i)
    {
        const auto w = juce::jmax (0, juce::jmin (slotWidths[i], left));
        buttons[i]->setBounds (juce::Rectangle<int> (x, stripTop.getY(), w, stripTop.getHeight()).reduced (2));
        x += w;
        left -= w;
    }

    titleLabel.setBounds (header.removeFromTop (24));
    pathLabel.setBounds (header.removeFromTop (18));

    if (fullArea.getHeight() >= 160)
        descriptionEditor.setBounds (fullArea.getX(), 148, fullArea.getWidth(), juce::jmax (0, fullArea.getBottom() - 148));
    else
    {
        const auto h = juce::jmin (fullArea.getHeight(), juce::jmax (24, fullArea.getHeight() / 2));
        descriptionEditor.setBounds (fullArea.getX(), fullArea.getBottom() - h, fullArea.getWidth(), h);
    }

    updateEditorVisibility();
}

void SampleDetailPane::updateEditorVisibility()
{
    descriptionEditor.setVisible (descriptionText.isNotEmpty() && parseExtendedMetadata().getDynamicObject() == nullptr);
}

juce::Rectangle<int> SampleDetailPane::waveformBox() const
{
    return { x0, 62, juce::jmax (0, getWidth() - 24), 80 };
}

void SampleDetailPane::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.windowBackground);

    if (! sample.has_value())
    {
        paintEmptyState (g, theme);
        return;
    }

    paintWaveform (g, theme);
    paintBadges (g, theme);
    paintTags (g, theme);
    paintSemanticMetadata (g, theme);
}

void SampleDetailPane::paintEmptyState (juce::Graphics& g, const Theme& theme)
{
    g.setColour (theme.textSecondary);
    g.setFont (paneFont (12.0f, false));
    g.drawText ("Select a sample to view details", getLocalBounds(), juce::Justification::centred, true);
}

void SampleDetailPane::paintWaveform (juce::Graphics& g, const Theme& theme)
{
    const auto box = waveformBox();
    g.setColour (theme.controlBackground);
    g.fillRoundedRectangle (box.toFloat(), 4.0f);

    if (thumbnailCache != nullptr && sample.has_value())
    {
        auto inner = box.reduced (4);
        inner.setSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));
        thumbnailCache->drawThumbnail (g, sample->path, inner, theme.accent);
    }
}

std::vector<SampleDetailPane::Badge> SampleDetailPane::layoutBadges() const
{
    std::vector<Badge> candidates;

    if (! sample.has_value())
        return candidates;

    const auto& theme = getTheme();
    const auto& s = *sample;

    if (s.bpm.has_value() && *s.bpm > 0.0)
        candidates.push_back ({ "BPM", juce::String (*s.bpm, 1), theme.error, false });
    if (s.key.has_value() && s.key->isNotEmpty())
        candidates.push_back ({ "KEY", *s.key, theme.accent, false });
    if (s.loudnessLufs.has_value())
        candidates.push_back ({ "LUFS", juce::String ((double) *s.loudnessLufs, 1), theme.success, false });
    if (s.durationMs > 0)
        candidates.push_back ({ "LEN", juce::String ((double) s.durationMs / 1000.0, 1) + "s",
                                theme.accent.interpolatedWith (juce::Colours::purple, 0.5f), false });
    if (const auto genre = extractGenre(); genre.isNotEmpty())
        candidates.push_back ({ "GENRE", genre, theme.warning, false });
    if (s.source.isNotEmpty())
        candidates.push_back ({ "SOURCE", s.source, theme.textSecondary, true });

    const auto w = juce::jmax (0, getWidth() - 24);
    const auto n = (int) candidates.size();
    int fixed = 0;

    for (const auto& b : candidates)
        fixed += b.wide ? 0 : 1;

    const auto maxWide = juce::jmax (60, w - 90 * fixed - 6 * (n - 1));
    const auto valueFont = paneFont (11.0f, true);
    std::vector<Badge> placed;
    int x = x0;

    for (auto badge : candidates)
    {
        if (x >= x0 + w)
            break;

        const auto spaceLeft = x0 + w - x;
        int width = 0;

        if (! badge.wide)
        {
            if (spaceLeft < 40)
                break;
            width = juce::jmin (90, spaceLeft);
            badge.shownValue = badge.value;
        }
        else
        {
            width = juce::jmin (maxWide, textWidth (valueFont, badge.value) + 16, spaceLeft);

            if (width < 40)
                break;

            badge.shownValue = badge.value;

            if (textWidth (valueFont, badge.value) + 16 > width)
            {
                auto shortened = badge.value;

                while (shortened.length() > 3 && textWidth (valueFont, shortened + "...") > width - 16)
                    shortened = shortened.dropLastCharacters (1);

                badge.shownValue = shortened.trimEnd() + "...";
            }
        }

        badge.bounds = { x, 150, width, 28 };
        placed.push_back (badge);
        x += width + 6;
    }

    return placed;
}

void SampleDetailPane::paintBadges (juce::Graphics& g, const Theme&)
{
    for (const auto& badge : layoutBadges())
        drawBadge (g, badge.bounds, badge.label, badge.shownValue, badge.colour);
}

void SampleDetailPane::drawBadge (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& label,
                                  const juce::String& value, juce::Colour colour)
{
    const auto b = box.toFloat();
    g.setColour (colour.withAlpha (0.15f));
    g.fillRoundedRectangle (b, 6.0f);
    g.setColour (colour.withAlpha (0.5f));
    g.drawRoundedRectangle (b, 6.0f, 0.5f);

    const auto labelHeight = juce::jmin (box.getHeight(), 12);
    g.setColour (colour.withAlpha (0.7f));
    g.setFont (paneFont (8.0f, true));
    g.drawText (label, box.withHeight (labelHeight), juce::Justification::centred, true);
    g.setColour (colour);
    g.setFont (paneFont (11.0f, true));
    g.drawText (value, box.withTrimmedTop (labelHeight), juce::Justification::centred, true);
}

void SampleDetailPane::paintTags (juce::Graphics& g, const Theme& theme)
{
    if (! sample.has_value() || ! sample->tags.has_value() || sample->tags->isEmpty())
        return;

    const auto font = paneFont (9.0f, false);
    const auto w = juce::jmax (0, getWidth() - 24);
    g.setFont (font);
    int x = x0;

    for (const auto& piece : splitTags (*sample->tags))
    {
        if (isGenre (piece))
            continue;

        const auto width = textWidth (font, piece) + 16;

        if (x + width > x0 + w)
            break;

        const juce::Rectangle<float> chip ((float) x, 186.0f, (float) width, 16.0f);
        g.setColour (theme.accent.withAlpha (0.12f));
        g.fillRoundedRectangle (chip, 4.0f);
        g.setColour (theme.accent.withAlpha (0.4f));
        g.drawRoundedRectangle (chip, 4.0f, 0.5f);
        g.setColour (theme.textSecondary);
        g.drawText (piece, chip, juce::Justification::centred, true);
        x += width + 4;
    }
}

void SampleDetailPane::paintSemanticMetadata (juce::Graphics& g, const Theme& theme)
{
    const auto meta = parseExtendedMetadata();

    if (meta.getDynamicObject() == nullptr)
        return;

    const auto labelFont = paneFont (8.0f, true);
    const auto valueFont = paneFont (10.0f, false);
    const auto w = juce::jmax (0, getWidth() - 24);
    const int y = 208;
    int x = x0;

    const std::tuple<const char*, const char*, juce::Colour> chips[] = { { "mood", "MOOD", theme.accent },
                                                                         { "genre", "GENRE", theme.warning },
                                                                         { "texture", "TEXTURE", theme.success } };

    for (const auto& [key, label, colour] : chips)
    {
        const auto value = meta.getProperty (key, {});

        if (! value.isString() || value.toString().isEmpty())
            continue;

        const auto text = value.toString();
        const auto tw = textWidth (valueFont, text);

        if (x + tw + 16 > x0 + w)
            break;

        const juce::Rectangle<float> chip ((float) x, (float) y, (float) (tw + 16), 18.0f);
        g.setColour (colour.withAlpha (0.12f));
        g.fillRoundedRectangle (chip, 4.0f);
        g.setColour (colour.withAlpha (0.45f));
        g.drawRoundedRectangle (chip, 4.0f, 0.5f);
        g.setColour (colour.withAlpha (0.7f));
        g.setFont (labelFont);
        g.drawText (label, x + 8, y, tw, 9, juce::Justification::centredLeft, true);
        g.setColour (theme.textPrimary);
        g.setFont (valueFont);
        g.drawText (text, x + 8, y + 8, tw, 10, juce::Justification::centredLeft, true);
        x += tw + 21;
    }

    const auto use = meta.getProperty ("recommended_use", {});
    const auto useDrawn = use.isString() && use.toString().isNotEmpty();

    if (useDrawn)
    {
        const juce::Rectangle<float> box ((float) x0, (float) (y + 24), (float) w, 30.0f);
        g.setColour (theme.error.withAlpha (0.08f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (theme.error.withAlpha (0.35f));
        g.drawRoundedRectangle (box, 4.0f, 0.5f);
        g.setColour (theme.error.withAlpha (0.7f));
        g.setFont (labelFont);
        g.drawText ("USE", x0 + 8, y + 26, juce::jmax (0, w - 16), 9, juce::Justification::centredLeft, true);
        g.setColour (theme.textSecondary);
        g.setFont (paneFont (9.5f, false));
        g.drawText (use.toString(), x0 + 8, y + 35, juce::jmax (0, w - 16), 19, juce::Justification::centredLeft, true);
    }

    const auto keys = meta.getProperty ("compatible_keys", {});

    if (auto* array = keys.getArray(); array != nullptr && ! array->isEmpty())
    {
        const auto top = useDrawn ? y + 60 : (use.isString() ? y + 36 : y + 24);
        g.setColour (theme.textSecondary.withAlpha (0.6f));
        g.setFont (labelFont);
        g.drawText ("KEYS", x0, top, 30, 16, juce::Justification::centredLeft, true);
        g.setFont (paneFont (9.0f, true));
        int right = x0 + 56;

        for (const auto& element : *array)
        {
            if (right > x0 + w)
                break;

            const juce::Rectangle<float> chip ((float) (right - 22), (float) top, 22.0f, 16.0f);
            g.setColour (theme.accent.withAlpha (0.15f));
            g.fillRoundedRectangle (chip, 3.0f);
            g.setColour (theme.accent.withAlpha (0.5f));
            g.drawRoundedRectangle (chip, 3.0f, 0.5f);
            g.setColour (theme.accent);
            g.drawText (element.toString(), chip, juce::Justification::centred, true);
            right += 25;
        }
    }
}

//==============================================================================
void SampleDetailPane::mouseMove (const juce::MouseEvent& e)
{
    const auto over = sample.has_value() && waveformBox().contains (e.getPosition());
    setMouseCursor (over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void SampleDetailPane::mouseDown (const juce::MouseEvent& e)
{
    if (sample.has_value() && waveformBox().contains (e.getPosition()) && onPreview && sample->path.isNotEmpty())
        onPreview (sample->path);
}
} // namespace kavrodaw::ui
