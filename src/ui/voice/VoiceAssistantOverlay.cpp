#include "ui/voice/VoiceAssistantOverlay.h"

#include "app/AppSettings.h"
#include "app/KnownVoices.h"
#include "app/MarkdownStripper.h"
#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    using State = voice::VoiceAssistantState;

    bool isActive (State s)
    {
        return s == State::Listening || s == State::Processing || s == State::Speaking;
    }

    enum MenuId
    {
        enableItem = 1,
        micItem = 2,
        speechItem = 3,
        firstVoiceItem = 100
    };

    /** The level on the meter's scale at which the bar turns to the success colour. */
    constexpr float speechLevel = 0.015f;
} // namespace

VoiceAssistantOverlay::VoiceAssistantOverlay (voice::VoiceAssistant& a)
    : assistant (a), currentState (a.getState())
{
    setInterceptsMouseClicks (true, false);
    // Speech known not to work here was told when it was found; the pill keeps the reason.
    if (const auto problem = assistant.getKnownSpeechSetupProblem(); problem.isNotEmpty())
        setTooltip ("Speech output cannot work yet: " + problem);
    assistant.addListener (this);
    if (needsAnimation())
        startAnimation();
}

VoiceAssistantOverlay::~VoiceAssistantOverlay()
{
    assistant.removeListener (this);
    stopTimer();
}

int VoiceAssistantOverlay::getPreferredWidth() const
{
    if (messageFrames > 0)
        return 340;
    if (hovered)
        return 260;
    switch (currentState)
    {
        case State::Listening: return 180;
        case State::Processing:
        case State::Speaking: return 200;
        case State::Disabled:
        case State::Idle: break;
    }
    return 160;
}

bool VoiceAssistantOverlay::needsAnimation() const
{
    return messageFrames > 0 || isActive (currentState);
}

juce::Colour VoiceAssistantOverlay::stateColour() const
{
    const auto& theme = getTheme();
    switch (currentState)
    {
        case State::Disabled: return theme.textMuted;
        case State::Idle: return theme.success;
        case State::Listening: return theme.accent;
        case State::Processing: return theme.warning;
        case State::Speaking: return juce::Colour (0xffcc80ff);
    }
    return theme.textMuted;
}

juce::String VoiceAssistantOverlay::stateLabel() const
{
    switch (currentState)
    {
        case State::Disabled: return "Voice Off";
        case State::Idle: return assistant.isMicEnabled() ? "Say \"Kavro...\"" : "Microphone off";
        case State::Listening: return "Listening...";
        case State::Processing: return "Processing...";
        case State::Speaking: return "Speaking...";
    }
    return "Voice";
}

//==============================================================================
void VoiceAssistantOverlay::startAnimation()
{
    if (! isTimerRunning())
        startTimerHz (getTheme().animationFrameRate);
}

void VoiceAssistantOverlay::followPreferredWidth()
{
    // The host places the pill; a line that comes or goes changes only its width.
    if (getParentComponent() != nullptr && getHeight() > 0 && getWidth() != getPreferredWidth())
        setSize (getPreferredWidth(), getHeight());
}

void VoiceAssistantOverlay::timerCallback()
{
    animPhase += getTheme().animationPhaseStep;
    if (animPhase > 1000.0f)
        animPhase = std::fmod (animPhase, 1000.0f);
    if (messageFrames > 0)
        --messageFrames;
    followPreferredWidth();
    repaint();
    if (messageFrames <= 0 && ! isActive (currentState))
        stopTimer();
}

void VoiceAssistantOverlay::voiceAssistantStateChanged (State state)
{
    currentState = state;
    if (isActive (state) || messageFrames > 0)
        startAnimation();
    followPreferredWidth();
    repaint();
}

void VoiceAssistantOverlay::showLine (const juce::String& prefix, const juce::String& text)
{
    lineIsFailure = false;
    message = prefix + text.substring (0, maxLineChars) + (text.length() > maxLineChars ? "..." : "");
    messageFrames = messageTicks;
    startAnimation();
    followPreferredWidth();
    repaint();
}

void VoiceAssistantOverlay::voiceAssistantTranscription (const juce::String& text)
{
    showLine ("You: ", text);
}

void VoiceAssistantOverlay::voiceAssistantResponseText (const juce::String& text)
{
    showLine ("Kavro: ", MarkdownStripper::stripForTts (text));
}

void VoiceAssistantOverlay::voiceAssistantFailed (const juce::String& reason)
{
    showLine ({}, reason);
    lineIsFailure = true;
    setTooltip (reason);
}

//==============================================================================
void VoiceAssistantOverlay::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    followPreferredWidth();
    repaint();
}

void VoiceAssistantOverlay::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    followPreferredWidth();
    repaint();
}

void VoiceAssistantOverlay::toggleEnabled()
{
    const bool on = ! assistant.isEnabled();
    assistant.setEnabled (on);
    AppSettings::setVoiceAssistantEnabled (on);
}

void VoiceAssistantOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() || event.mods.isCtrlDown())
    {
        juce::WeakReference<VoiceAssistantOverlay> weak (this);
        buildVoiceMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [weak] (int id)
        {
            if (weak != nullptr)
                weak->handleMenuResult (id);
        });
        return;
    }
    toggleEnabled();
}

juce::PopupMenu VoiceAssistantOverlay::buildVoiceMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Voice Assistant");
    menu.addItem (enableItem, "Enable Voice Assistant", true, assistant.isEnabled());
    menu.addSeparator();
    menu.addSectionHeader ("Mic & Speech");
    menu.addItem (micItem, "Microphone Input", assistant.isEnabled(), assistant.isMicEnabled());
    menu.addItem (speechItem, "Speech Output", true, assistant.isSpeechOutputEnabled());
    menu.addSeparator();

    juce::PopupMenu voices;
    const auto stored = AppSettings::getVoiceAssistantVoice();
    for (size_t row = 0; row < voice::kVoices.size(); ++row)
    {
        const auto& v = voice::kVoices[row];
        voices.addItem (firstVoiceItem + (int) row, juce::String (v.id) + " (" + v.description + ")", true, stored == v.id);
    }
    menu.addSubMenu ("Voice", voices);
    return menu;
}

void VoiceAssistantOverlay::handleMenuResult (int id)
{
    if (id == enableItem)
    {
        toggleEnabled();
    }
    else if (id == micItem)
    {
        const bool on = ! assistant.isMicEnabled();
        assistant.setMicEnabled (on);
        AppSettings::setVoiceAssistantMicEnabled (on);
    }
    else if (id == speechItem)
    {
        const bool on = ! assistant.isSpeechOutputEnabled();
        assistant.setSpeechOutputEnabled (on);
        AppSettings::setVoiceAssistantSpeechOutputEnabled (on);
    }
    else if (id >= firstVoiceItem && id < firstVoiceItem + (int) voice::kVoices.size())
    {
        const juce::String voiceId (voice::kVoices[(size_t) (id - firstVoiceItem)].id);
        assistant.setVoiceName (voiceId);
        AppSettings::setVoiceAssistantVoice (voiceId);
    }
    repaint();
}

//==============================================================================
void VoiceAssistantOverlay::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto colour = stateColour();
    const bool active = isActive (currentState);
    const auto alpha = [&colour] (float a) { return colour.withAlpha (a); };

    auto pill = getLocalBounds().toFloat();
    pill = pill.withSizeKeepingCentre (juce::jmax (0.0f, pill.getWidth() - 2.0f), juce::jmax (0.0f, pill.getHeight() - 2.0f));
    const float r = pill.getHeight() * 0.5f;

    g.setColour (alpha (active && hovered ? 0.4f : active ? 0.3f : hovered ? 0.25f : 0.15f));
    g.fillRoundedRectangle (pill, r);
    g.setColour (alpha (active ? 0.7f : hovered ? 0.6f : 0.3f));
    g.drawRoundedRectangle (pill.reduced (0.5f), r, 1.0f);

    const float cx = pill.getX() + 16.0f, cy = pill.getY() + r;

    if (currentState == State::Listening)
    {
        const float t = std::sin (4.0f * animPhase) * 0.5f + 0.5f;
        const float outer = 8.0f + 4.0f * t, inner = 6.5f + 2.0f * t;
        g.setColour (alpha (0.15f + 0.15f * t));
        g.fillEllipse (cx - outer, cy - outer, outer * 2.0f, outer * 2.0f);
        g.setColour (alpha (0.25f + 0.1f * t));
        g.fillEllipse (cx - inner, cy - inner, inner * 2.0f, inner * 2.0f);
    }
    else if (currentState == State::Processing)
    {
        const float a = std::fmod (2.0f * animPhase, juce::MathConstants<float>::twoPi);
        juce::Path arc;
        arc.addCentredArc (cx, cy, 9.0f, 9.0f, 0.0f, a, a + juce::MathConstants<float>::pi, true);
        g.setColour (alpha (0.5f));
        g.strokePath (arc, juce::PathStrokeType (2.0f));
    }
    else if (currentState == State::Speaking)
    {
        g.setColour (alpha (0.6f));
        const float offsets[] = { 9.0f, 13.0f, 17.0f }, phases[] = { 0.0f, 0.8f, 1.6f };
        for (int i = 0; i < 3; ++i)
        {
            const float h = 3.0f + 5.0f * (std::sin (5.0f * animPhase + phases[i]) * 0.5f + 0.5f);
            g.fillRoundedRectangle (cx + offsets[i], cy - h * 0.5f, 2.0f, h, 1.0f);
        }
    }

    g.setColour (alpha (active ? 0.9f : 0.6f));
    g.fillEllipse (cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);

    const float energy = assistant.getVadEnergy(), peak = assistant.getMicLevel();
    const float mx = cx + 13.0f, my = cy + 7.0f;
    if (currentState != State::Disabled)
    {
        g.setColour (theme.textMuted.withAlpha (0.15f));
        g.fillRoundedRectangle (mx, my, 50.0f, 4.0f, 2.0f);
        g.setColour (theme.warning.withAlpha (0.6f));
        g.fillRect (mx + 7.5f, my - 1.0f, 1.0f, 6.0f);
        const float w = juce::jmin (50.0f, energy * 500.0f);
        g.setColour (energy > speechLevel ? theme.success.withAlpha (0.8f) : alpha (0.3f));
        g.fillRoundedRectangle (mx, my, juce::jmax (1.0f, w), 4.0f, 2.0f);
        g.setColour (theme.textPrimary.withAlpha (0.6f));
        g.fillRect (mx + juce::jmin (50.0f, peak * 250.0f), my - 1.0f, 1.5f, 6.0f);
    }

    const bool showingLine = messageFrames > 0;
    const float fade = showingLine && messageFrames <= 29 ? (float) messageFrames / 30.0f : 1.0f;
    g.setFont (theme.typography.small);
    // At rest the words are quieter, in the secondary text colour rather than a faded primary,
    // which on the tinted pill of a light theme no longer read.
    const auto words = showingLine && lineIsFailure ? theme.error : (active ? theme.textPrimary : theme.textSecondary);
    g.setColour (words.withMultipliedAlpha (fade));
    const auto labelBox = juce::Rectangle<float>::leftTopRightBottom (cx + 15.0f, pill.getY(), pill.getRight() - 8.0f, cy + 5.0f)
                              .getSmallestIntegerContainer();
    g.drawText (getLabelText(), labelBox, juce::Justification::centredLeft, true);

    if (currentState != State::Disabled && hovered)
    {
        g.setFont (theme.typography.tiny);
        g.setColour (theme.textMuted.withAlpha (0.5f));
        g.drawText ("rms=" + juce::String (energy, 5) + " peak=" + juce::String (peak, 3),
                    juce::Rectangle<int> ((int) mx, (int) (my + 5.0f), 150, 10), juce::Justification::centredLeft, false);
    }
}
} // namespace kavrodaw::ui
