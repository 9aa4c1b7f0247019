#include "ui/KavroLookAndFeel.h"

#include "ui/FallbackTypeface.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <map>
#include <mutex>

namespace kavrodaw::ui
{
namespace
{
// Faces tried, in order, for the characters the asked-for face lacks: DejaVu Sans for other
// scripts and symbols in a sans face, Symbola (fonts-symbola) for emoji. Both are outline
// fonts; a bitmap-only colour emoji font would draw nothing through JUCE.
const char* const fallbackFamilies[] = { "DejaVu Sans", "Symbola" };
} // namespace

/** The typefaces this look has handed out, by the family and style asked for, and the
    fallback faces they share. Locked: JUCE asks for faces from any thread that measures text. */
struct KavroLookAndFeel::TypefaceStore
{
    std::mutex lock;
    juce::String sansFamily;
    std::map<juce::String, juce::Typeface::Ptr> faces, fallbackFaces;

    std::vector<juce::Typeface::Ptr> getFallbacksLocked (const juce::String& primaryFamily, const juce::String& style)
    {
        std::vector<juce::Typeface::Ptr> found;

        for (const auto* family : fallbackFamilies)
        {
            if (primaryFamily == family)
                continue;

            // The installed families were listed once, by JUCE, when it first needed a font.
            const auto styles = juce::Font::findAllTypefaceStyles (family);

            if (styles.isEmpty())
                continue;

            const auto chosenStyle = styles.contains (style) ? style : styles[0];
            auto& face = fallbackFaces[juce::String (family) + "\n" + chosenStyle];

            if (face == nullptr)
                face = juce::Typeface::createSystemTypefaceFor (juce::Font (family, chosenStyle, 10.0f));

            if (face != nullptr)
                found.push_back (face);
        }

        return found;
    }
};

KavroLookAndFeel::KavroLookAndFeel()
    : typefaces (std::make_unique<TypefaceStore>())
{
    refreshColours();
}

KavroLookAndFeel::~KavroLookAndFeel() = default;

void KavroLookAndFeel::pinTheme (const juce::String& themeName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    pinnedThemeName = themeName;
    pinnedTheme.reset();
    refreshColours();
}

const Theme& KavroLookAndFeel::lookTheme() const
{
    const auto& shown = getTheme();
    if (pinnedThemeName.isEmpty())
        return shown;
    if (pinnedTheme == nullptr || pinnedTheme->uiScale != shown.uiScale)
        pinnedTheme = std::make_unique<Theme> (Theme::createThemeByName (pinnedThemeName, shown.uiScale));
    return *pinnedTheme;
}

juce::Typeface::Ptr KavroLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const std::lock_guard<std::mutex> guard (typefaces->lock);

    // The placeholder sans-serif name stands for the theme's sans face, which a theme may change.
    const auto& family = font.getTypefaceName();
    const auto resolvedFamily = family == juce::Font::getDefaultSansSerifFontName() ? typefaces->sansFamily : family;
    auto& face = typefaces->faces[family + "\n" + font.getTypefaceStyle() + "\n" + resolvedFamily];

    if (face == nullptr)
    {
        auto primary = LookAndFeel_V4::getTypefaceForFont (font);

        if (primary == nullptr)
            return primary;

        auto fallbacks = typefaces->getFallbacksLocked (primary->getName(), font.getTypefaceStyle());

        // A face JUCE found no font file for has no name and no glyphs of its own: it already
        // hands every character to JUCE's fallback face, the theme's sans face wrapped here.
        if (fallbacks.empty() || primary->getName().isEmpty())
            face = primary;
        else
            face = juce::Typeface::Ptr (new FallbackTypeface (primary, std::move (fallbacks))); // owned by its reference count
    }

    return face;
}

void KavroLookAndFeel::refreshColours()
{
    const auto& t = lookTheme();
    setDefaultSansSerifTypefaceName (t.typography.sansFamily);

    {
        const std::lock_guard<std::mutex> guard (typefaces->lock);
        typefaces->sansFamily = t.typography.sansFamily;
    }

    const auto transparent = juce::Colours::transparentBlack;

    // Every colour id of the framework's widgets first takes the theme's colours through the
    // look's colour scheme (a file chooser's title, a tree's lines), so that none keeps a colour
    // of another theme; the ids below then get the theme's particular ones.
    setColourScheme ({ t.windowBackground, t.controlBackground, t.menuBackground, t.border, t.textPrimary,
                       t.buttonBase, t.textPrimary, t.menuHighlight, t.textPrimary });

    setColour (juce::Slider::backgroundColourId, t.insetBackground);
    setColour (juce::Slider::trackColourId, t.accentSubtle);
    setColour (juce::Slider::thumbColourId, t.accent);
    setColour (juce::Slider::rotarySliderFillColourId, t.accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, t.border);

    setColour (juce::TextButton::buttonColourId, t.buttonBase.withAlpha (0.06f));
    setColour (juce::TextButton::buttonOnColourId, t.buttonBase.withAlpha (0.22f));
    // Muted text made enabled buttons (dialog buttons among them) look disabled.
    setColour (juce::TextButton::textColourOffId, t.textPrimary);
    setColour (juce::TextButton::textColourOnId, t.textPrimary);

    setColour (juce::Label::textColourId, t.textPrimary);
    setColour (juce::Label::backgroundColourId, transparent);

    setColour (juce::ComboBox::backgroundColourId, t.controlBackground);
    setColour (juce::ComboBox::outlineColourId, t.border);
    setColour (juce::ComboBox::textColourId, t.textPrimary);
    setColour (juce::ComboBox::arrowColourId, t.textMuted);

    setColour (juce::TextEditor::backgroundColourId, t.insetBackground.withAlpha (0.85f));
    setColour (juce::TextEditor::textColourId, t.textPrimary);
    setColour (juce::CaretComponent::caretColourId, t.textPrimary);
    setColour (juce::TextEditor::outlineColourId, t.border);
    setColour (juce::TextEditor::focusedOutlineColourId, t.accent.withAlpha (0.55f));
    setColour (juce::TextEditor::highlightColourId, t.accent.withAlpha (0.35f));
    setColour (juce::TextEditor::highlightedTextColourId, t.textPrimary);

    setColour (juce::ScrollBar::thumbColourId, t.scrollbarThumb);
    setColour (juce::ScrollBar::backgroundColourId, transparent);

    setColour (juce::PopupMenu::backgroundColourId, transparent);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, t.menuHighlight);
    setColour (juce::PopupMenu::textColourId, t.textPrimary);
    setColour (juce::PopupMenu::highlightedTextColourId, t.textPrimary);

    setColour (juce::TooltipWindow::backgroundColourId, t.tooltipBackground);
    setColour (juce::TooltipWindow::textColourId, t.tooltipText);
    setColour (juce::TooltipWindow::outlineColourId, t.borderStrong.withAlpha (0.4f));

    setColour (juce::ProgressBar::backgroundColourId, t.insetBackground);
    setColour (juce::ProgressBar::foregroundColourId, t.accent);

    setColour (juce::AlertWindow::backgroundColourId, t.dialogBackground);
    setColour (juce::AlertWindow::textColourId, t.textPrimary);
    setColour (juce::AlertWindow::outlineColourId, t.borderStrong);

    setColour (juce::ResizableWindow::backgroundColourId, t.windowBackground);
    setColour (juce::DocumentWindow::textColourId, t.textPrimary);

    setColour (juce::ListBox::backgroundColourId, t.insetBackground);
    setColour (juce::ListBox::textColourId, t.textPrimary);
    setColour (juce::ListBox::outlineColourId, t.border);
}

juce::Font KavroLookAndFeel::getTextButtonFont (juce::TextButton&, int)    { return lookTheme().typography.body; }
juce::Font KavroLookAndFeel::getAlertWindowFont()                           { return lookTheme().typography.body; }
juce::Font KavroLookAndFeel::getAlertWindowTitleFont()                      { return lookTheme().typography.title; }
juce::Font KavroLookAndFeel::getAlertWindowMessageFont()
{
    const auto& t = lookTheme();
    return t.typography.body.withHeight (14.0f * t.uiScale);
}
int KavroLookAndFeel::getAlertWindowButtonHeight()                          { return Theme::scaleMetric (34, lookTheme().uiScale); }

namespace
{
    juce::WeakReference<juce::Component>& dialogAnchor()
    {
        static juce::WeakReference<juce::Component> anchor;
        return anchor;
    }
} // namespace

void KavroLookAndFeel::setDialogAnchor (juce::Component* window) { dialogAnchor() = window; }

juce::Component* KavroLookAndFeel::getDialogAnchor()
{
    auto* window = dialogAnchor().get();
    return window != nullptr && window->isShowing() ? window : nullptr;
}

juce::AlertWindow* KavroLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                        const juce::String& button1, const juce::String& button2,
                                                        const juce::String& button3, juce::MessageBoxIconType icon,
                                                        int numButtons, juce::Component* associatedComponent)
{
    return LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, icon, numButtons,
                                              associatedComponent != nullptr ? associatedComponent : getDialogAnchor());
}

juce::Rectangle<float> KavroLookAndFeel::getAlertIconArea (int alertHeight)
{
    // The dialog keeps an 80 px column at its left for the icon; the icon sits in it,
    // level with the first line of text, and shrinks with a short dialog.
    const auto size = (float) juce::jlimit (0, 40, alertHeight - 36);
    return { 20.0f + (40.0f - size) * 0.5f, 24.0f, size, size };
}

void KavroLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                     juce::TextLayout& textLayout)
{
    const auto& t = lookTheme();
    const auto cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    auto iconSpaceUsed = 0;
    const auto type = alert.getAlertType();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        const auto r = getAlertIconArea (alert.getHeight());
        juce::Path icon;
        juce::Colour colour;
        juce::juce_wchar character;
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (r.getCentreX(), r.getY(), r.getRight(), r.getBottom(), r.getX(), r.getBottom());
            icon = icon.createPathWithRoundedCorners (3.0f);
            colour = t.warning;
            character = '!';
        }
        else
        {
            icon.addEllipse (r);
            colour = t.accent;
            character = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        }

        juce::GlyphArrangement glyph;
        glyph.addFittedText (juce::Font (r.getHeight() * 0.6f, juce::Font::bold), juce::String::charToString (character),
                             r.getX(), r.getY() + r.getHeight() * 0.15f, r.getWidth(), r.getHeight() * 0.85f,
                             juce::Justification::centred, false);
        glyph.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour.withAlpha (0.85f));
        g.fillPath (icon);
        iconSpaceUsed = 80; // the column the dialog's own layout keeps for an icon
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, juce::Rectangle<int> (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}
juce::Font KavroLookAndFeel::getPopupMenuFont()                             { return lookTheme().typography.body; }
juce::Font KavroLookAndFeel::getComboBoxFont (juce::ComboBox&)              { return lookTheme().typography.small; }
juce::Font KavroLookAndFeel::getLabelFont (juce::Label&)                    { return lookTheme().typography.body; }
juce::Font KavroLookAndFeel::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&) { return lookTheme().typography.body; }
int KavroLookAndFeel::getDefaultMenuBarHeight()                             { return Theme::scaleMetric (24, lookTheme().uiScale); }

bool KavroLookAndFeel::isProgressBarOpaque (juce::ProgressBar&) { return true; }

//==============================================================================
void styleEditableLabel (juce::Label& l)
{
    const auto& t = getTheme();
    l.setEditable (false, true, false);
    l.setColour (juce::Label::outlineWhenEditingColourId, t.focusOutline);
    l.setColour (juce::Label::backgroundWhenEditingColourId, t.buttonBase);
    l.setColour (juce::TextEditor::textColourId, t.textPrimary);
    l.setColour (juce::TextEditor::backgroundColourId, t.buttonBase);
}
} // namespace kavrodaw::ui
