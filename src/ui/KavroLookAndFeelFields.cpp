#include "ui/KavroLookAndFeel.h"

#include "ui/FocusedCaret.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
juce::Rectangle<float> fullArea (int width, int height)
{
    return { 0.0f, 0.0f, (float) width, (float) height };
}

/** The icon a tab shows in place of its name (the main window's narrow side tabs), or none. */
juce::Path tabIconFor (const juce::String& name)
{
    if (name == "Tracks")
        return Icons::trackList();
    if (name == "MIDI Browser")
        return Icons::midiNote();
    if (name == "YouTube")
        return Icons::download();
    return {};
}

juce::Font tabNameFont (const Theme& t) { return readableSmallFont (t.typography.tiny); }
} // namespace

void KavroLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                     int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    const auto& t = lookTheme();
    const auto hover = box.isMouseOver (false);
    const auto open = box.isPopupActive();
    const auto radius = (float) t.radiusSm + 0.5f;
    const auto b = fullArea (width, height);

    if (width >= 5 && height >= 5)
    {
        g.setColour (juce::Colours::black.withAlpha (0.22f));
        g.fillRoundedRectangle (0.5f, 1.5f, std::max (0.0f, (float) width - 1.0f),
                                std::max (0.0f, (float) height - 1.0f), radius);
    }

    g.setGradientFill (juce::ColourGradient::vertical (t.buttonBase.withAlpha (hover || open ? 0.14f : 0.08f), 0.0f,
                                                       t.controlBackground.darker (0.12f), (float) height));
    g.fillRoundedRectangle (b.reduced (0.5f), radius);

    auto sheen = b.reduced (1.5f);
    sheen.setHeight (std::min (sheen.getHeight(), std::max (1.0f, 0.35f * (float) height)));
    g.setColour (juce::Colours::white.withAlpha (hover ? 0.1f : 0.05f));
    g.fillRoundedRectangle (sheen, radius - 1.0f);

    g.setColour (t.border.withAlpha (hover ? 0.85f : 0.55f));
    g.drawRoundedRectangle (b.reduced (0.75f), radius, isButtonDown ? 1.2f : 1.0f);

    if (open)
    {
        g.setColour (t.accent.withAlpha (0.35f));
        g.drawRoundedRectangle (b.reduced (0.5f), radius, 1.2f);
    }

    auto arrowColour = box.findColour (juce::ComboBox::arrowColourId);
    if (hover || open)
        arrowColour = arrowColour.brighter (0.35f);

    const auto padX = 0.3f * (float) buttonW;
    const auto padY = 0.35f * (float) buttonH;
    const auto left = (float) buttonX + padX;
    const auto top = (float) buttonY + padY;
    const auto w = std::max (0.0f, (float) buttonW - 2.0f * padX);
    const auto h = std::max (0.0f, (float) buttonH - 2.0f * padY);

    juce::Path arrow;
    arrow.addTriangle (left, top, left + w / 2.0f, top + h, left + w, top);
    g.setColour (arrowColour);
    g.fillPath (arrow);
}

juce::CaretComponent* KavroLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    return new FocusedCaret (keyFocusOwner); // the editor owns it
}

void KavroLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    // What textEditorFace tells the placeholders they are drawn on.
    const auto& t = lookTheme();
    g.setColour (t.insetBackground.withAlpha (0.85f));
    g.fillRoundedRectangle (fullArea (width, height).reduced (0.5f), (float) t.radiusSm);
}

void KavroLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto& t = lookTheme();
    const auto focused = editor.hasKeyboardFocus (true);

    g.setColour (focused ? t.accent.withAlpha (0.65f) : t.border.withAlpha (0.5f));
    g.drawRoundedRectangle (fullArea (width, height).reduced (0.75f), (float) t.radiusSm,
                            focused ? t.focusRingWidth : 1.0f);
}

void KavroLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& t = lookTheme();
    const auto radius = (float) t.radiusMd;
    const auto b = fullArea (width, height);

    // Without a compositing window manager the corners outside the rounded body would show
    // whatever the window held (white on many displays): the whole window gets the body first.
    g.fillAll (t.menuBackground.withAlpha (1.0f));

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (1.0f, 3.0f, std::max (0.0f, (float) width - 2.0f), std::max (0.0f, (float) height - 2.0f), radius);

    g.setGradientFill (juce::ColourGradient (t.menuBackground, 0.0f, 0.0f,
                                             t.buttonBase.withAlpha (0.18f), (float) width, (float) height, false));
    g.fillRoundedRectangle (b.reduced (0.5f), radius);

    g.setColour (t.menuBorder.withAlpha (0.45f));
    g.drawRoundedRectangle (b.reduced (0.75f), radius, 1.0f);
}

namespace
{
    // An item's text starts right of the tick's column and leaves room on the right, and
    // for the arrow of a submenu; the ideal width keeps the same room.
    constexpr int menuTickColumn = 20;
    constexpr int menuRightMargin = 10;
    constexpr int menuSubmenuArrow = 20;
} // namespace

void KavroLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                  int& idealWidth, int& idealHeight)
{
    LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    if (isSeparator)
        return;
    // Measured in the font the item is drawn in, with the room drawPopupMenuItem leaves: the
    // size is asked without saying whether the item opens a submenu, so the arrow's room is
    // always kept, and "Insert Time Here" is never cut short.
    const auto textWidth = (int) std::ceil (getPopupMenuFont().getStringWidthFloat (text));
    idealWidth = std::max (idealWidth, textWidth + menuTickColumn + menuRightMargin + menuSubmenuArrow + 2);
}

void KavroLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                          bool isSeparator, bool, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColour)
{
    const auto& t = lookTheme();

    if (isSeparator)
    {
        g.setColour (t.border.withAlpha (0.45f));
        g.fillRect (area.getX(), area.getY() + (area.getHeight() - 1) / 2, area.getWidth(), 1);
        return;
    }

    auto tc = textColour != nullptr ? *textColour : t.textPrimary;

    if (isHighlighted)
    {
        const juce::Rectangle<float> h ((float) area.getX() + 2.0f, (float) area.getY(),
                                        (float) area.getWidth() - 4.0f, (float) area.getHeight());
        g.setColour (t.menuHighlight);
        g.fillRoundedRectangle (h, 4.0f);
        g.setColour (t.accent.withAlpha (0.35f));
        g.drawRoundedRectangle (h.reduced (0.5f), 4.0f, 0.8f);
        tc = tc.brighter (0.08f);
    }

    // The text starts right of the tick's column, so a tick never covers a letter, and every
    // item of a menu starts at the same place whether ticked or not.
    constexpr int tickColumn = menuTickColumn;
    const auto textWidth = std::max (0, area.getWidth() - tickColumn - menuRightMargin - (hasSubMenu ? menuSubmenuArrow : 0));
    const juce::Rectangle<int> textArea (area.getX() + tickColumn, area.getY(), textWidth, area.getHeight());

    if (isTicked)
    {
        g.setColour (t.accent);
        g.fillEllipse ((float) (area.getX() + 6), (float) (area.getY() + area.getHeight() / 2 - 4), 8.0f, 8.0f);
    }

    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<float> ((float) area.getX() + 2.0f, (float) area.getY() + 2.0f, 18.0f, 18.0f),
                          juce::RectanglePlacement::centred, 1.0f);

    const auto font = getPopupMenuFont();
    g.setFont (font);
    g.setColour (tc);
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    if (hasSubMenu)
    {
        const auto ax = (float) (area.getX() + area.getWidth() - 10);
        const auto ay = (float) (area.getY() + area.getHeight() / 2);
        juce::Path arrow;
        arrow.addTriangle (ax - 2.0f, ay - 3.0f, ax + 2.0f, ay, ax - 2.0f, ay + 3.0f);
        g.setColour (t.textMuted.withAlpha (isHighlighted ? 0.9f : 0.6f));
        g.fillPath (arrow);
    }

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (t.textMuted);
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

void KavroLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (label.isBeingEdited())
        return;

    const auto font = label.getFont();
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());

    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (font);
    g.drawFittedText (label.getText(), area, label.getJustificationType(),
                      std::max (1, (int) ((float) area.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

int KavroLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // An icon tab keeps its fixed width; a named one is as wide as its whole name in the font it is drawn in.
    const auto& t = lookTheme();
    const auto name = button.getButtonText();
    const auto least = std::max (tabDepth, juce::roundToInt (42.0f * t.uiScale));
    if (! tabIconFor (name).isEmpty())
        return least;
    const auto nameWidth = juce::roundToInt (std::ceil (tabNameFont (t).getStringWidthFloat (name)));
    return std::max (least, nameWidth + 2 * Theme::scaleMetric (10, t.uiScale));
}

void KavroLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto& t = lookTheme();
    const auto activeArea = button.getActiveArea();
    const auto a = activeArea.toFloat();
    const auto front = button.isFrontTab();

    const auto hovered = isMouseOver || isMouseDown;
    if (front)
    {
        g.setColour (t.controlBackground);
        g.fillRect (a);
        g.setColour (t.accent);
        g.fillRect (a.getX(), a.getBottom() - 2.0f, a.getWidth(), 2.0f);
    }
    else
    {
        g.setColour (hovered ? t.hoverBackground.withAlpha (0.5f) : t.insetBackground);
        g.fillRect (a);
    }
    // Each tab's name and icon in the shade of its colour that reads on the tab's own fill (a
    // hovered tab's tint lies over the bar's inset colour).
    const auto fill = front ? t.controlBackground : (hovered ? t.insetBackground.overlaidWith (t.hoverBackground.withAlpha (0.5f)) : t.insetBackground);

    const auto name = button.getButtonText();
    const auto icon = tabIconFor (name);

    if (! icon.isEmpty())
    {
        const juce::Rectangle<float> iconBox (a.getX() + (a.getWidth() - 14.0f) / 2.0f,
                                              a.getY() + (a.getHeight() - 14.0f) / 2.0f, 14.0f, 14.0f);
        const auto colour = front ? t.accent : (isMouseOver ? t.textSecondary : t.textMuted);
        Icons::drawIcon (g, icon, iconBox, readableShadeOf (colour, fill, 3.0f), true, 1.5f);
        return;
    }

    g.setFont (tabNameFont (t));
    g.setColour (readableSmallTextShadeOf (front ? t.textPrimary : t.textMuted, fill));
    g.drawText (name, activeArea, juce::Justification::centred, true);
}

void KavroLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                      bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                      bool isMouseOver, bool isMouseDown)
{
    const auto& t = lookTheme();
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<int> (x + 1, thumbStartPosition, width - 2, thumbSize)
                           : juce::Rectangle<int> (thumbStartPosition, y + 1, thumbSize, height - 2);

    g.setColour (t.scrollbarThumb.withAlpha (isMouseDown ? 0.55f : (isMouseOver ? 0.4f : 0.25f)));
    g.fillRoundedRectangle (thumb.toFloat(), (float) t.radiusSm);
}

void KavroLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height,
                                        double progress, const juce::String& textToShow)
{
    const auto& t = lookTheme();
    const auto radius = (float) t.radiusSm;

    g.setColour (t.insetBackground);
    g.fillRoundedRectangle (fullArea (width, height), radius);

    const auto p = (float) juce::jlimit (0.0, 1.0, progress);

    if (p > 0.005f)
    {
        const auto fillWidth = p * (float) width;
        const auto midY = (float) height / 2.0f;
        g.setGradientFill (juce::ColourGradient (t.accent.brighter (0.1f), 0.0f, midY,
                                                 t.accent.darker (0.1f), fillWidth, midY, false));
        g.fillRoundedRectangle (0.0f, 0.0f, fillWidth, (float) height, radius);
    }

    if (textToShow.isNotEmpty())
    {
        g.setFont (t.typography.small);
        g.setColour (t.textPrimary);
        g.drawText (textToShow, juce::Rectangle<int> (0, 0, width, height), juce::Justification::centred, false);
    }
}

namespace
{
    // A tooltip's text is wrapped at this width, and inset by these margins.
    constexpr float tooltipTextWidth = 400.0f;
    constexpr int tooltipMarginX = 4, tooltipMarginY = 2;
} // namespace

juce::TextLayout KavroLookAndFeel::layOutTooltip (const juce::String& text, float width)
{
    const auto& t = getTheme();
    juce::AttributedString styled;
    styled.setJustification (juce::Justification::centredLeft);
    styled.setWordWrap (juce::AttributedString::byWord);
    styled.append (text, t.typography.small, t.tooltipText);
    juce::TextLayout layout;
    layout.createLayout (styled, juce::jmax (1.0f, width));
    return layout;
}

juce::Rectangle<int> KavroLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    // The widest line, not the wrapping width: a short tip stays small.
    const auto layout = layOutTooltip (tipText, tooltipTextWidth);
    float widest = 0.0f;
    for (int i = 0; i < layout.getNumLines(); ++i)
        widest = juce::jmax (widest, layout.getLine (i).getLineBoundsX().getLength());
    const int w = (int) std::ceil (juce::jmin (widest, tooltipTextWidth)) + 2 * tooltipMarginX + 2;
    const int h = (int) std::ceil (layout.getHeight()) + 2 * tooltipMarginY + 4;
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void KavroLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& t = lookTheme();
    const auto radius = (float) t.radiusSm;
    const auto b = fullArea (width, height);

    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRoundedRectangle (b.translated (0.0f, 1.5f), radius);

    g.setColour (t.tooltipBackground);
    g.fillRoundedRectangle (b, radius);

    g.setColour (t.borderStrong.withAlpha (0.4f));
    g.drawRoundedRectangle (b.reduced (0.5f), radius, 0.8f);

    // Wrapped at the width the bounds were made for, so every line shows whole.
    const juce::Rectangle<float> textArea ((float) tooltipMarginX, (float) tooltipMarginY,
                                           (float) std::max (0, width - 2 * tooltipMarginX),
                                           (float) std::max (0, height - 2 * tooltipMarginY));
    layOutTooltip (text, textArea.getWidth() + 2.0f).draw (g, textArea);
}

void KavroLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    const auto& t = lookTheme();
    g.setColour (t.windowBackground);
    g.fillRect (fullArea (width, height));

    const auto line = (float) std::min (height, 1);
    g.setColour (t.border.withAlpha (0.5f));
    g.fillRect (0.0f, (float) height - line, (float) width, line);
}

void KavroLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex,
                                        const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen,
                                        bool, juce::MenuBarComponent& bar)
{
    const auto& t = lookTheme();
    juce::Colour textColour;

    if (! bar.isEnabled())
    {
        // The window disables its menu bar whenever it is not the active window (a
        // dialog, another program): the titles stay readable, only less bright.
        textColour = t.textSecondary;
    }
    else
    {
        if (isMenuOpen || isMouseOverItem)
        {
            g.setColour (t.menuHighlight);
            g.fillRect (0, 0, width, height);
        }
        textColour = t.textPrimary;
    }

    g.setColour (textColour);
    g.setFont (getMenuBarFont (bar, itemIndex, itemText));
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1, 0.0f);
}
} // namespace kavrodaw::ui
