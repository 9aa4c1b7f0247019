#include "ui/help/HelpReadAloud.h"

namespace kavrodaw::ui::help
{
namespace
{
std::function<double()>& speakClock()
{
    static std::function<double()> clock;
    return clock;
}

/** The button that started the speech last; the others give the voice up to it. */
HelpSpeakButton*& voiceOwner()
{
    static HelpSpeakButton* owner = nullptr;
    return owner;
}
} // namespace

juce::String stripInlineMarkdown (const juce::String& text)
{
    const auto chars = toCodePoints (text);
    const size_t n = chars.size();

    // For every index, the next ']' and the next ')' at or after it, so each "[" is judged at once.
    std::vector<long> nextBracket (n + 1, -1), nextParen (n + 1, -1);
    for (size_t i = n; i-- > 0;)
    {
        nextBracket[i] = chars[i] == ']' ? (long) i : nextBracket[i + 1];
        nextParen[i] = chars[i] == ')' ? (long) i : nextParen[i + 1];
    }

    std::vector<juce::juce_wchar> out;
    out.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        const auto c = chars[i];
        if (c == '#' || c == '*' || c == '_' || c == '`')
            continue;
        if (c == '[')
        {
            const long close = nextBracket[i + 1];
            if (close >= 0 && (size_t) close + 2 < n && chars[(size_t) close + 1] == '('
                && nextParen[(size_t) close + 2] >= 0)
            {
                out.insert (out.end(), chars.begin() + (long) i + 1, chars.begin() + close);
                i = (size_t) nextParen[(size_t) close + 2];
                continue;
            }
        }
        out.push_back (c);
    }
    return fromCodePoints (out, 0, out.size()).trim();
}

void appendBlockText (const MarkdownBlock& block, juce::String& text)
{
    switch (block.type)
    {
        case MarkdownBlock::paragraph:
        case MarkdownBlock::heading:
        case MarkdownBlock::bullet:
        case MarkdownBlock::numbered:
        case MarkdownBlock::quote: text << stripInlineMarkdown (block.text) << ". "; break;
        case MarkdownBlock::code: text << "Code block. "; break;
        case MarkdownBlock::table: text << "Table. "; break;
        default: break;
    }
}

juce::String extractAllText (const std::vector<MarkdownBlock>& blocks)
{
    juce::String text;
    text.preallocateBytes (2048);
    for (const auto& block : blocks)
        appendBlockText (block, text);
    return text.trim();
}

juce::String extractSectionText (const std::vector<MarkdownBlock>& blocks, std::size_t headingIndex)
{
    if (headingIndex >= blocks.size() || blocks[headingIndex].type != MarkdownBlock::heading)
        return {};
    const int level = blocks[headingIndex].level;
    juce::String text;
    text.preallocateBytes (1024);
    appendBlockText (blocks[headingIndex], text);
    for (auto i = headingIndex + 1; i < blocks.size(); ++i)
    {
        if (blocks[i].type == MarkdownBlock::heading && blocks[i].level <= level)
            break;
        appendBlockText (blocks[i], text);
    }
    return text.trim();
}

//==============================================================================
HelpSpeakButton::HelpSpeakButton (Speaker* s, std::function<juce::String()> provider)
    : speaker (s), textProvider (std::move (provider))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setSize (26, 26);
    setInterceptsMouseClicks (true, false);
    if (speaker != nullptr)
        speaker->addListener (this);
}

HelpSpeakButton::~HelpSpeakButton()
{
    if (speaker != nullptr)
        speaker->removeListener (this);
    stopTimer();
    if (voiceOwner() == this)
        voiceOwner() = nullptr;
}

void HelpSpeakButton::setClockForTesting (std::function<double()> clock)
{
    speakClock() = std::move (clock);
}

double HelpSpeakButton::now()
{
    if (const auto& clock = speakClock())
        return clock();
    return juce::Time::getMillisecondCounterHiRes();
}

void HelpSpeakButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void HelpSpeakButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void HelpSpeakButton::mouseUp (const juce::MouseEvent& event)
{
    if (speaker == nullptr || ! getLocalBounds().contains (event.getPosition()))
        return;
    if (speakingForMe)
        stopSpeaking();
    else
        startSpeaking();
}

void HelpSpeakButton::startSpeaking()
{
    if (speaker == nullptr || ! textProvider)
        return;
    const auto text = textProvider();
    if (text.trim().isEmpty())
    {
        showNotice ("There is no text to read aloud here.");
        return;
    }
    const auto accepted = speaker->speak (text);
    if (accepted.failed())
    {
        showNotice (accepted.getErrorMessage());
        return;
    }
    hideNotice();
    voiceOwner() = this;
    speakingForMe = true;
    heardAudio = speaker->isSpeaking();
    startedAt = now();
    startTimerHz (30);
    repaint();
}

void HelpSpeakButton::stopSpeaking()
{
    if (speaker != nullptr)
        speaker->stop();
    becomeIdle();
}

void HelpSpeakButton::becomeIdle()
{
    speakingForMe = false;
    heardAudio = false;
    stopTimer();
    if (voiceOwner() == this)
        voiceOwner() = nullptr;
    repaint();
}

void HelpSpeakButton::timerCallback()
{
    phase += 0.06f;
    if (phase > 1000.0f)
        phase = std::fmod (phase, 1000.0f);
    checkState (false);
    if (speakingForMe)
        repaint();
}

void HelpSpeakButton::speakerStateChanged()
{
    checkState (true);
}

void HelpSpeakButton::checkState (bool fromSpeaker)
{
    if (! speakingForMe)
        return;
    if (speaker == nullptr || voiceOwner() != this)
    {
        becomeIdle(); // another button took the voice over
        return;
    }
    if (speaker->isSpeaking())
    {
        heardAudio = true;
        return;
    }
    if (heardAudio)
    {
        becomeIdle(); // played and stopped
        return;
    }
    if (speaker->isSpeechPending())
        return; // still waiting for its audio
    // Nothing pending and no audio: a failure when the speaker says so, else wait a while
    // for audio that may be about to start.
    const auto failure = speaker->getFailureReason();
    const bool timedOut = now() - startedAt >= noAudioTimeoutMs;
    if (! fromSpeaker && ! timedOut && failure.isEmpty())
        return;
    becomeIdle();
    if (failure.isNotEmpty())
        showNotice ("Reading aloud failed: " + failure);
    else if (timedOut)
        showNotice ("Reading aloud stopped: no audio came for "
                    + juce::String (juce::roundToInt (noAudioTimeoutMs / 1000.0)) + " seconds.");
}

void HelpSpeakButton::showNotice (const juce::String& why)
{
    // The note goes to the highest ancestor below the window, so the button's own small
    // bounds do not clip it; a window itself takes only its content.
    juce::Component* host = nullptr;
    for (auto* c = getParentComponent(); c != nullptr && dynamic_cast<juce::ResizableWindow*> (c) == nullptr;
         c = c->getParentComponent())
        host = c;

    if (notice == nullptr)
        notice = std::make_unique<HelpSpeakNotice>();
    if (host != nullptr && notice->getParentComponent() != host)
        host->addChildComponent (*notice);
    notice->show (why, host != nullptr ? host->getLocalArea (this, getLocalBounds()) : getBounds());
}

void HelpSpeakButton::hideNotice()
{
    if (notice != nullptr)
        notice->dismiss();
}

void HelpSpeakButton::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (2.0f);
    const float cx = r.getCentreX(), cy = r.getCentreY();
    const bool speaking = currentlySpeakingForMe();

    if (hovered || speaking)
    {
        g.setColour (accentColour.withAlpha (speaking ? 0.22f : 0.12f));
        g.fillRoundedRectangle (r, r.getHeight() * 0.5f);
    }

    juce::Path glyph;
    glyph.addRoundedRectangle (cx - 7.0f, cy - 3.0f, 3.0f, 6.0f, 1.0f);
    glyph.startNewSubPath (cx - 4.0f, cy - 3.0f);
    glyph.lineTo (cx + 1.0f, cy - 6.0f);
    glyph.lineTo (cx + 1.0f, cy + 6.0f);
    glyph.lineTo (cx - 4.0f, cy + 3.0f);
    glyph.closeSubPath();

    const auto glyphColour = speaking ? accentColour : hovered ? accentColour.withAlpha (0.95f) : juce::Colour::greyLevel (0.75f);
    g.setColour (glyphColour);

    auto arc = [cx, cy] (float radius)
    {
        juce::Path p;
        p.addCentredArc (cx + 3.0f, cy, radius, radius, 0.0f, -0.32f * juce::MathConstants<float>::pi,
                         0.32f * juce::MathConstants<float>::pi, true);
        return p;
    };
    const juce::PathStrokeType stroke (1.3f);
    if (speaking)
    {
        g.fillPath (glyph);
        const float a1 = (std::sin (3.0f * phase) * 0.5f + 0.5f) * 0.55f + 0.35f;
        const float a2 = (std::sin (3.0f * phase - 0.6f) * 0.5f + 0.5f) * 0.55f + 0.35f;
        if (a1 >= 0.05f)
        {
            g.setColour (accentColour.withAlpha (a1));
            g.strokePath (arc (4.0f), stroke);
        }
        if (a2 >= 0.05f)
        {
            g.setColour (accentColour.withAlpha (a2));
            g.strokePath (arc (7.5f), stroke);
        }
        return;
    }
    g.strokePath (glyph, juce::PathStrokeType (1.4f));
    if (hovered)
    {
        g.setColour (accentColour.withAlpha (0.55f));
        g.strokePath (arc (4.0f), stroke);
        g.strokePath (arc (7.5f), stroke);
    }
}
} // namespace kavrodaw::ui::help
