#include "ui/welcome/CodeDisplayPanel.h"

#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/welcome/WelcomeColours.h"

#include <cmath>

namespace kavrodaw::ui::welcome
{
namespace
{
    constexpr int codeBoxHeight = 92;
    constexpr int codeBoxMaxWidth = 360;
    constexpr int copyWidth = 90;
    constexpr int linkWidth = 180;
    constexpr int rowButtonHeight = 32;
    constexpr int cancelWidth = 100;
    constexpr int addressFieldHeight = 26;
    constexpr int copyAddressWidth = 110;

    /** Read-only text the user can select and copy, on the panel's own background. */
    void makeSelectableText (juce::TextEditor& field)
    {
        field.setReadOnly (true);
        field.setCaretVisible (false);
        field.setMultiLine (false);
        field.setScrollbarsShown (false);
        field.setPopupMenuEnabled (true);
        field.setJustification (juce::Justification::centred);
        field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        setThemeColour (field, juce::TextEditor::focusedOutlineColourId, &Theme::border);
    }

    std::function<void (const juce::URL&)>& browserOpener()
    {
        static std::function<void (const juce::URL&)> opener;
        return opener;
    }
} // namespace

/** The link opens its page through the one opener, which tests replace. */
class CodeDisplayPanel::ActivationLink final : public juce::HyperlinkButton
{
public:
    ActivationLink() : juce::HyperlinkButton ("Open activation page", juce::URL (getActivationPageAddress())) {}

    void clicked() override
    {
        const auto target = getURL();
        if (! mayOpen (target.toString (true)))
            return;

        if (auto& opener = browserOpener())
            opener (target);
        else
            target.launchInDefaultBrowser();
    }
};

CodeDisplayPanel::CodeDisplayPanel()
    : linkButton (std::make_unique<ActivationLink>()),
      link (*linkButton)
{
    copyButton.onClick = [this] { onCopy(); };
    copyAddressButton.onClick = [this] { onCopyAddress(); };
    copyAddressButton.setTitle ("Copy the activation address");
    copyButton.setTitle ("Copy the code");

    makeSelectableText (addressField);
    addressField.setTitle ("Activation address");
    addressField.setFont (getTheme().typography.body);
    setThemeColour (addressField, juce::TextEditor::textColourId, &Theme::textPrimary);
    addressField.setText (getActivationPageAddress(), false);
    addAndMakeVisible (addressField);

    makeSelectableText (codeField);
    codeField.setTitle ("Activation code");
    codeField.setFont (juce::Font (getTheme().typography.monoFamily, 36.0f, juce::Font::bold));
    setThemeColour (codeField, juce::TextEditor::textColourId, &Theme::accent);
    codeField.setText (emptyCode, false);
    addAndMakeVisible (codeField);
    cancelButton.onClick = [this]
    {
        if (onCancel != nullptr)
            onCancel();
    };
    // Solid faces, so the two buttons read as buttons on the dark panel.
    for (auto* button : { &copyButton, &cancelButton, &copyAddressButton })
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, &Theme::controlBackground);
        addAndMakeVisible (*button);
    }
    addAndMakeVisible (link);

    if (isVisible())
        startTimerHz (30);
}

CodeDisplayPanel::~CodeDisplayPanel()
{
    stopTimer();
}

juce::String CodeDisplayPanel::getActivationPageAddress()
{
    return cloud::BackendAuthClient::getBaseUrl() + "/activate";
}

bool CodeDisplayPanel::mayOpen (const juce::String& address)
{
    const auto parts = kavrodaw::splitUrl (address);
    if (! parts.valid || parts.hasUserInfo)
        return false;

    if (parts.scheme == "https")
        return true;

    return kavrodaw::isLoopbackUrl (address)
        && kavrodaw::originOf (address) == kavrodaw::originOf (cloud::BackendAuthClient::getBaseUrl());
}

void CodeDisplayPanel::setBrowserOpenerForTesting (std::function<void (const juce::URL&)> opener)
{
    browserOpener() = std::move (opener);
}

void CodeDisplayPanel::setPresentation (const cloud::BackendAuthClient::DeviceCodePresentation& newPresentation)
{
    presentation = newPresentation;

    const auto& target = presentation.verificationUrlComplete.isNotEmpty() ? presentation.verificationUrlComplete
                                                                           : presentation.verificationUrl;
    if (target.isNotEmpty())
    {
        if (mayOpen (target))
            link.setURL (juce::URL (target));
        else
            Logger::warning ("Welcome: the activation page " + kavrodaw::originOf (target)
                             + " is neither https nor the backend's own address; the link keeps its page.");
    }

    // The page without the code: the code is typed or confirmed there, and shown below.
    const auto& page = presentation.verificationUrl;
    addressField.setText (page.isNotEmpty() && mayOpen (page) ? page : getActivationPageAddress(), false);
    codeField.setText (presentation.userCode.isEmpty() ? juce::String (emptyCode) : presentation.userCode, false);

    repaint();
}

void CodeDisplayPanel::onCopyAddress()
{
    juce::SystemClipboard::copyTextToClipboard (addressField.getText());
    showCopied = true;
    copiedTicksRemaining = 60;
    repaint();
}

void CodeDisplayPanel::onCopy()
{
    juce::SystemClipboard::copyTextToClipboard (presentation.userCode);
    showCopied = true;
    copiedTicksRemaining = 60;
    repaint();
}

void CodeDisplayPanel::visibilityChanged()
{
    // The animation runs only while the panel shows, so a hidden panel never wakes.
    if (isVisible())
        startTimerHz (30);
    else
        stopTimer();
}

void CodeDisplayPanel::timerCallback()
{
    spinnerPhase += 0.06f;
    if (spinnerPhase > juce::MathConstants<float>::twoPi)
        spinnerPhase -= juce::MathConstants<float>::twoPi;

    if (showCopied)
    {
        const int before = copiedTicksRemaining--;
        if (before <= 1)
            showCopied = false;
    }

    repaint();
}

juce::Rectangle<int> CodeDisplayPanel::paddedArea() const
{
    const int padding = getTheme().space3xl;
    return { padding, padding, juce::jmax (0, getWidth() - 2 * padding), juce::jmax (0, getHeight() - 2 * padding) };
}

CodeDisplayPanel::Rows CodeDisplayPanel::layoutRows() const
{
    const auto& theme = getTheme();
    const auto& ty = theme.typography;
    const auto area = paddedArea();

    int y = area.getY();
    int left = area.getHeight();

    // Each row takes what it wants, but never more than is left.
    const auto take = [&] (int wanted)
    {
        Row row { y, juce::jmin (wanted, left), wanted };
        y += row.height;
        left -= row.height;
        return row;
    };

    Rows rows;
    rows.title = take (juce::roundToInt (ty.title.getHeight()) + theme.spaceLg);
    take (theme.spaceMd);
    rows.instruction = take (juce::roundToInt (ty.body.getHeight()) + theme.spaceMd);
    rows.address = take (addressFieldHeight + theme.spaceSm);
    take (theme.spaceXl);
    rows.code = take (codeBoxHeight);
    take (theme.spaceLg);
    rows.copied = take (juce::roundToInt (ty.small.getHeight()) + theme.spaceSm);
    take (theme.spaceXl);
    rows.buttons = take (theme.spaceLg + rowButtonHeight);
    rows.waiting = take (juce::roundToInt (ty.body.getHeight()) + theme.spaceLg);
    return rows;
}

juce::Rectangle<int> CodeDisplayPanel::getCodeBox() const
{
    const auto area = paddedArea();
    const auto row = layoutRows().code;
    const int width = juce::jmin (area.getWidth(), codeBoxMaxWidth);
    // Centred on the row, so a clipped row keeps the box's middle on its middle.
    const int top = row.top - (row.wanted - row.height) / 2;
    return { area.getX() + (area.getWidth() - width) / 2, top, width, codeBoxHeight };
}

void CodeDisplayPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto& ty = theme.typography;
    const auto area = paddedArea();
    const auto rows = layoutRows();

    // One line per row, never cut with an ellipsis: squeezed a little when narrow (large UI scales).
    const auto drawRow = [&] (const Row& row, const juce::String& text)
    {
        if (row.height > 0)
            g.drawFittedText (text, area.getX(), row.top, area.getWidth(), row.height, juce::Justification::centredTop, 1, 0.7f);
    };

    g.setColour (welcomeText (theme));
    g.setFont (ty.title);
    drawRow (rows.title, "Connect Kavro on this computer");

    g.setColour (welcomeSubtext (theme));
    g.setFont (ty.body);
    drawRow (rows.instruction, "Open this address, sign in, then confirm this code:");

    if (rows.code.height > 0)
    {
        const auto box = getCodeBox().toFloat();
        g.setColour (theme.controlBackground);
        g.fillRoundedRectangle (box, (float) theme.radiusMd);
        g.setColour (theme.border);
        g.drawRoundedRectangle (box, (float) theme.radiusMd, theme.borderWidth);

    }

    if (showCopied)
    {
        g.setColour (welcomeText (theme, theme.success));
        g.setFont (ty.small);
        drawRow (rows.copied, "Copied to clipboard");
    }

    const float pulse = 0.55f + 0.45f * (0.5f + 0.5f * std::sin (spinnerPhase));
    g.setColour (welcomeSubtext (theme).withAlpha (pulse));
    g.setFont (ty.body);
    drawRow (rows.waiting, "Waiting for activation...");
}

void CodeDisplayPanel::resized()
{
    const auto& theme = getTheme();
    const auto& ty = theme.typography;
    const auto area = paddedArea();
    const int mx = area.getX() + area.getWidth() / 2;
    const auto rows = layoutRows();

    const int addressWidth = juce::jmax (0, juce::jmin (area.getWidth() - copyAddressWidth - theme.spaceSm, 320));
    const int addressLeft = mx - (addressWidth + theme.spaceSm + copyAddressWidth) / 2;
    const int addressHeight = juce::jmin (addressFieldHeight, rows.address.height);
    addressField.setBounds (addressLeft, rows.address.top, addressWidth, addressHeight);
    copyAddressButton.setBounds (addressLeft + addressWidth + theme.spaceSm, rows.address.top, copyAddressWidth, addressHeight);
    addressField.setVisible (addressHeight > 0);
    copyAddressButton.setVisible (addressHeight > 0);

    // The code is text in the box, so that it can be selected like the address.
    codeField.setBounds (getCodeBox().withSizeKeepingCentre (getCodeBox().getWidth() - 2 * theme.spaceSm, 48));
    codeField.setVisible (rows.code.height > 0);

    const int rowTop = rows.buttons.top;

    link.setFont (ty.body.withStyle (juce::Font::underlined), false, juce::Justification::centred);

    const int rowWidth = copyWidth + theme.spaceLg + linkWidth;
    const int rowLeft = mx - rowWidth / 2;
    copyButton.setBounds (rowLeft, rowTop, copyWidth, rowButtonHeight);
    link.setBounds (rowLeft + copyWidth + theme.spaceLg, rowTop, linkWidth, rowButtonHeight);

    cancelButton.setBounds (mx - cancelWidth / 2, getHeight() - theme.space3xl - rowButtonHeight, cancelWidth, rowButtonHeight);
}
} // namespace kavrodaw::ui::welcome
