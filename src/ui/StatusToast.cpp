#include "ui/StatusToast.h"

#include "ui/Theme.h"

namespace kavrodaw::ui
{
namespace
{
constexpr int minimumDurationMs = 500;
constexpr int tickMs = 16;
constexpr float fadeInStep = (1000.0f / 60.0f) / 180.0f;
constexpr float fadeOutStep = (1000.0f / 60.0f) / 240.0f;
constexpr int toastHeight = 38;
constexpr int bottomOffset = 62;
} // namespace

StatusToast::StatusToast()
{
    setInterceptsMouseClicks (false, true);
    setVisible (false);
    setAlwaysOnTop (true);

    detailsButton.setVisible (false);
    detailsButton.setJustificationType (juce::Justification::centredLeft);
    detailsButton.setTooltip ("Open the debug console filtered to this transcription");
    detailsButton.onClick = [this] { detailsClicked(); };
    addChildComponent (detailsButton);
}

StatusToast::~StatusToast()
{
    stopTimer();
}

int StatusToast::getDetailsWidth() const
{
    // The width of "Details" in the body font, plus the pixel the link keeps clear on
    // each side, so the word is never cut to an ellipsis.
    return (int) std::ceil (getTheme().typography.body.getStringWidthFloat ("Details")) + 2;
}

void StatusToast::show (const juce::String& text, std::function<void()> newOnDetails, int newDurationMs)
{
    message = text;
    onDetails = std::move (newOnDetails);
    durationMs = std::max (minimumDurationMs, newDurationMs);
    elapsedMs = 0;
    state = fadingIn; // alpha is kept, so a toast already showing stays visible

    // The link reads in the body font: JUCE's default would scale it to the toast's height.
    detailsButton.setFont (getTheme().typography.body, false, juce::Justification::centredLeft);
    detailsButton.setVisible (onDetails != nullptr);
    setVisible (true);
    toFront (false);
    layoutSelf();
    startTimerHz (60);
    repaint();
}

void StatusToast::dismiss()
{
    if (state == hidden || state == fadingOut)
        return;

    state = fadingOut;
    elapsedMs = 0;

    if (! isTimerRunning())
        startTimerHz (60);
}

void StatusToast::detailsClicked()
{
    // The callback may show a new message, so it runs from a copy after the dismissal.
    auto callback = onDetails;
    dismiss();

    if (callback)
        callback();
}

void StatusToast::layoutSelf()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    const auto& font = getTheme().typography.body;
    const auto textWidth = font.getStringWidth (message);
    const auto hasDetails = onDetails != nullptr;
    const auto detailsWidth = hasDetails ? getDetailsWidth() : 0;
    const auto gap = hasDetails ? 10 : 0;

    const auto content = textWidth + detailsWidth + gap;
    const auto width = content < 148 ? 180 : std::min (content + 32, parent->getWidth() - 40);

    setBounds ((parent->getWidth() - width) / 2, parent->getHeight() - bottomOffset, width, toastHeight);

    if (hasDetails)
        detailsButton.setBounds (width - detailsWidth - 16, 0, detailsWidth, toastHeight);
}

void StatusToast::parentSizeChanged()
{
    if (isVisible())
        layoutSelf();
}

void StatusToast::resized()
{
    if (onDetails != nullptr)
    {
        const auto d = getDetailsWidth();
        detailsButton.setBounds (getWidth() - d - 16, 0, d, getHeight());
    }
}

bool StatusToast::hitTest (int x, int y)
{
    return onDetails != nullptr && detailsButton.getBounds().contains (x, y);
}

void StatusToast::timerCallback()
{
    switch (state)
    {
        case hidden:
            stopTimer();
            break;

        case fadingIn:
            alpha += fadeInStep;
            if (alpha >= 1.0f)
            {
                alpha = 1.0f;
                state = visible;
            }
            repaint();
            break;

        case visible:
            // Nothing changes on screen while the toast holds: it draws again once it fades.
            elapsedMs += tickMs;
            if (elapsedMs >= durationMs)
                state = fadingOut;
            break;

        case fadingOut:
            alpha -= fadeOutStep;
            if (alpha > 0.0f)
            {
                repaint();
            }
            else
            {
                state = hidden;
                alpha = 0.0f;
                stopTimer();
                setVisible (false);
                detailsButton.setVisible (false);
            }
            break;

        default:
            break;
    }
}

void StatusToast::paint (juce::Graphics& g)
{
    if (alpha <= 0.0f || message.isEmpty())
        return;

    const auto& t = getTheme();
    const auto radius = (float) t.radiusMd;
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> inner (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                        std::max (0.0f, bounds.getWidth() - 1.0f),
                                        std::max (0.0f, bounds.getHeight() - 1.0f));

    juce::Path outline;
    outline.addRoundedRectangle (inner, radius);
    juce::DropShadow (juce::Colours::black.withAlpha (0.45f * alpha), 14, { 0, 4 }).drawForPath (g, outline);

    g.setColour (t.surface.withAlpha (0.96f * alpha));
    g.fillRoundedRectangle (bounds, radius);

    g.setColour (t.warning.withAlpha (0.85f * alpha));
    g.drawRoundedRectangle (inner, radius, 1.0f);

    auto textWidth = std::max (0, getWidth() - 32);
    if (onDetails != nullptr)
        textWidth = std::max (0, textWidth - (getDetailsWidth() + 10));

    g.setFont (t.typography.body);
    g.setColour (t.textPrimary.withAlpha (alpha));
    g.drawText (message, juce::Rectangle<int> (16, 0, textWidth, getHeight()), juce::Justification::centredLeft, true);

    // The link fades with the toast.
    detailsButton.setColour (juce::HyperlinkButton::textColourId, t.accent.withAlpha (alpha));
}
} // namespace kavrodaw::ui
