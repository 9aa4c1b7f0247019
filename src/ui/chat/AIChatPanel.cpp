#include "ui/chat/AIChatPanel.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/Logger.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/WrappedTextBox.h"

namespace kavrodaw::ui
{
namespace
{
/** The example requests offered while the conversation is empty. */
const char* const exampleRequests[] = {
    "Set tempo to 124",
    "Create 2 MIDI tracks",
    "Make a trap drum loop for 8 bars",
    "help",
};

constexpr float chipHeight = 26.0f;
} // namespace

//==============================================================================
/** The composer: Return sends, Shift+Return starts a new line, Escape hides the panel. */
class AIChatPanel::Composer final : public WrappedTextBox
{
public:
    explicit Composer (AIChatPanel& ownerPanel) : WrappedTextBox (maxMessageCharacters), owner (ownerPanel)
    {
        setReturnKeyStartsNewLine (false);
        setScrollbarsShown (true);
        setThemePlaceholder (*this, "Ask Kavro to edit your session...", &Theme::textMuted);
        setComponentID ("chatComposer");
        // What is typed or pasted past the limit is cut before the editor lays it out; the
        // conversation says so.
        // Once: every key typed on at the limit is cut again, and the note stands until text
        // is cut that came while the composer had room.
        juce::Component::SafePointer<AIChatPanel> safe (&ownerPanel);
        onTextCut = [this, safe]
        {
            auto* shown = safe.getComponent();
            if (shown == nullptr || cutTold)
                return;
            cutTold = true;
            shown->addStatusLine ("The text was cut: a message holds at most " + juce::String (maxMessageCharacters) + " characters.",
                                  false);
        };
    }

    /** Typed or pasted text (the editor's keys and paste come here): with room left before it,
        a cut of it is a new one, and is told. */
    void insertTextAtCaret (const juce::String& text) override
    {
        if (getTotalNumChars() - getHighlightedRegion().getLength() < maxMessageCharacters)
            cutTold = false;
        WrappedTextBox::insertTextAtCaret (text);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key.getKeyCode() == juce::KeyPress::returnKey)
        {
            if (key.getModifiers().isShiftDown())
                insertTextAtCaret ("\n");
            else
                owner.submitMessage (getText());
            return true;
        }
        if (key == juce::KeyPress::escapeKey)
        {
            owner.hideFromEscape();
            return true;
        }
        // An empty composer undoes (or redoes) its own typing first, as after its text was
        // deleted; with none of that (a sent message leaves none) the project's undo runs. The
        // key goes in without its character, which the editor would otherwise type when it
        // has nothing to undo.
        if (isEmpty() && key.getModifiers().isCommandDown()
            && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == 'z')
            return WrappedTextBox::keyPressed (juce::KeyPress (key.getKeyCode(), key.getModifiers(), 0));
        if (isCommandForTheWindow (key))
            return false;
        return WrappedTextBox::keyPressed (key);
    }

private:
    /** A character with Ctrl (and without Alt, which some keyboards need for characters) is a
        command of the window's (Ctrl+= zooms), not text: the editor would type it. Only the
        editing keys stay the composer's (select all, copy, cut, paste, undo, redo). */
    static bool isCommandForTheWindow (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        if (! mods.isCommandDown() || mods.isAltDown() || key.getTextCharacter() < ' ')
            return false;
        const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
        return juce::String ("acvxzy").indexOfChar (letter) < 0;
    }

    AIChatPanel& owner;
    bool cutTold = false; // the cut's note stands in the conversation
};

/** The welcome view: a title and example requests that submit when clicked. */
class AIChatPanel::Cards final : public juce::Component
{
public:
    explicit Cards (AIChatPanel& ownerPanel)
    {
        for (const auto* text : exampleRequests)
        {
            auto* card = cards.add (new juce::TextButton (text));
            card->setComponentID ("chatWelcomeCard");
            card->onClick = [&ownerPanel, request = juce::String (text)] { ownerPanel.submitMessage (request); };
            addAndMakeVisible (card);
        }
    }

    void paint (juce::Graphics& g) override
    {
        const auto& t = getTheme();
        auto area = getLocalBounds().reduced (juce::roundToInt (16 * t.uiScale));
        g.setColour (t.textPrimary);
        g.setFont (t.typography.heading);
        g.drawText ("What shall we make?", area.removeFromTop (juce::roundToInt (30 * t.uiScale)), juce::Justification::centredLeft);
        g.setColour (t.textSecondary);
        g.setFont (t.typography.small);
        g.drawFittedText ("Ask in your own words, or start with one of these:", area.removeFromTop (juce::roundToInt (24 * t.uiScale)),
                          juce::Justification::centredLeft, 2);
    }

    void resized() override
    {
        const auto s = getTheme().uiScale;
        auto area = getLocalBounds().reduced (juce::roundToInt (16 * s));
        area.removeFromTop (juce::roundToInt (62 * s));
        for (auto* card : cards)
        {
            card->setBounds (area.removeFromTop (juce::roundToInt (36 * s)));
            area.removeFromTop (juce::roundToInt (8 * s));
        }
    }

    juce::OwnedArray<juce::TextButton> cards;
};

//==============================================================================
AIChatPanel::AIChatPanel (ai::AICommandProcessor& commandProcessor)
    : processor (commandProcessor), closeButton (Icons::windowClose(), false)
{
    setComponentID ("aiChatPanel");
    setWantsKeyboardFocus (true);

    title.setText ("AI Assistant", juce::dontSendNotification);
    title.setFont (getTheme().typography.heading);
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    listeningLabel.setText ("Listening...", juce::dontSendNotification);
    listeningLabel.setJustificationType (juce::Justification::centredRight);
    listeningLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (listeningLabel);

    closeButton.setTooltip ("Close");
    closeButton.setComponentID ("chatClose");
    closeButton.onClick = [this]
    {
        if (onCloseRequested)
        {
            auto handler = onCloseRequested; // the handler may replace itself
            handler();
        }
        else
        {
            showPanel (false);
        }
    };
    addAndMakeVisible (closeButton);

    messageList.setComponentID ("chat.messages");
    viewport.setViewedComponent (&messageList, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (juce::roundToInt (8 * getTheme().uiScale));
    addAndMakeVisible (viewport);
    messageList.onClicked = [this] { messageList.completeReveal(); };
    // A long reply is put in place once parsed: the view follows it to its end, as it does any answer.
    messageList.onMessageReady = [this] (int) { scrollToEnd(); };

    welcome = std::make_unique<Cards> (*this);
    addAndMakeVisible (*welcome);

    composer = std::make_unique<Composer> (*this);
    addAndMakeVisible (*composer);

    sendButton.setComponentID ("chatSend");
    sendButton.onClick = [this] { submitMessage (composer->getText()); };
    addAndMakeVisible (sendButton);
    stopButton.setComponentID ("chatStop");
    stopButton.onClick = [this] { stopRequest(); };
    addChildComponent (stopButton);

    setVisible (false);
    Logger::info ("AIChatPanel created");
}

AIChatPanel::~AIChatPanel()
{
    stopTimer();
    // The answer of a request in flight finds the panel gone and does nothing.
    if (requestBusy)
        processor.cancelCurrentRequest();
}

WrappedTextBox& AIChatPanel::getComposer() noexcept { return *composer; }

//==============================================================================
void AIChatPanel::showPanel (bool show)
{
    if (show != shown)
        Logger::info (show ? "AIChatPanel: shown" : "AIChatPanel: hidden");
    shown = show;
    setVisible (show);
    if (show)
    {
        startTimerHz (timerHz);
        if (isShowing())
            composer->grabKeyboardFocus();
    }
    else
    {
        stopTimer();
        messageList.completeReveal();
    }
}

void AIChatPanel::hideFromEscape()
{
    showPanel (false);
    if (onHiddenByEscape)
        onHiddenByEscape();
}

bool AIChatPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        hideFromEscape();
        return true;
    }
    return false;
}

//==============================================================================
void AIChatPanel::submitMessage (const juce::String& rawText)
{
    const auto text = rawText.trim();
    if (text.isEmpty() || isBusy())
        return;

    messageList.completeReveal();
    messageList.append (ChatMessageList::Role::user, text);
    composer->clear();
    refreshControls();
    scrollToEnd();

    if (onNextUserMessage)
    {
        // Moved out first: the handler may set the next one, hide the panel or delete it.
        auto handler = std::move (onNextUserMessage);
        onNextUserMessage = nullptr;
        juce::Component::SafePointer<AIChatPanel> safe (this);
        if (handler (text) || safe == nullptr)
            return;
    }

    waitingId = messageList.append (ChatMessageList::Role::waiting, {});
    requestBusy = true;
    const int token = ++requestToken;
    refreshControls();
    scrollToEnd();
    startAnimating();

    juce::Component::SafePointer<AIChatPanel> safe (this);
    processor.processCommand (text, [safe, token] (bool success, juce::String message)
    {
        auto deliver = [safe, token, success, message]
        {
            if (auto* panel = safe.getComponent())
                panel->finishRequest (token, success, message);
        };
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            deliver();
        else
            juce::MessageManager::callAsync (std::move (deliver));
    });
}

void AIChatPanel::finishRequest (int token, bool success, const juce::String& message)
{
    if (! requestBusy || token != requestToken)
        return; // stopped by the user: the answer came too late
    requestBusy = false;
    const int id = waitingId;
    waitingId = 0;
    Logger::info ("AIChatPanel: " + juce::String (success ? "answer" : "error") + " shown (" + juce::String (message.length())
                  + " characters)");
    appendAndReveal (success ? ChatMessageList::Role::assistant : ChatMessageList::Role::error, message, id);
    refreshControls();
    if (success && onResponseForTts)
        onResponseForTts (message);
}

void AIChatPanel::stopRequest()
{
    if (! requestBusy)
        return;
    processor.cancelCurrentRequest();
    requestBusy = false;
    const int id = waitingId;
    waitingId = 0;
    appendAndReveal (ChatMessageList::Role::error, "Cancelled.", id);
    refreshControls();
}

void AIChatPanel::appendAndReveal (ChatMessageList::Role role, const juce::String& text, int replaceId)
{
    messageList.completeReveal();
    int id = replaceId;
    if (id == 0 || ! messageList.replace (id, role, text))
        id = messageList.append (role, text);
    if (role == ChatMessageList::Role::assistant && shown)
    {
        messageList.startReveal (id);
        startAnimating();
    }
    scrollToEnd();
}

//==============================================================================
void AIChatPanel::addStatusLine (const juce::String& text, bool ok)
{
    messageList.completeReveal();
    messageList.append (ok ? ChatMessageList::Role::assistant : ChatMessageList::Role::error, text);
    refreshControls();
    scrollToEnd();
}

void AIChatPanel::consumeUndoResult (bool ok, const juce::String& description, const juce::String& whyNotDone)
{
    if (ok)
        addStatusLine ("[UNDO] " + (description.isNotEmpty() ? description : juce::String ("Last action")), true);
    else if (whyNotDone.isNotEmpty())
        addStatusLine ("[ERROR] " + whyNotDone, false); // a step was there: "Nothing to undo" would be untrue
    else
        addStatusLine ("[ERROR] Nothing to undo", false);
}

void AIChatPanel::setOnboardingChoices (const juce::StringArray& choices)
{
    chips.clear();
    chipsSpent = false;
    for (const auto& choice : choices)
    {
        auto* chip = chips.add (new juce::TextButton (choice));
        chip->setComponentID ("chatChip");
        chip->onClick = [safe = juce::Component::SafePointer<AIChatPanel> (this), choice]
        {
            auto* panel = safe.getComponent();
            if (panel == nullptr || panel->isBusy() || panel->chipsSpent)
                return;
            // A picked chip is spent: the choices go (after this click) before anything
            // else can happen, so a second click cannot send it again.
            panel->chipsSpent = true;
            juce::MessageManager::callAsync ([safe]
            {
                if (safe != nullptr && safe->chipsSpent)
                    safe->setOnboardingChoices ({});
            });
            panel->submitMessage (choice);
        };
        addAndMakeVisible (chip);
    }
    resized();
}

void AIChatPanel::setVoiceListening (bool listening)
{
    voiceListening = listening;
    listeningLabel.setVisible (listening);
    repaint();
}

void AIChatPanel::setVoiceProcessing (bool processing)
{
    if (processing == voiceProcessing)
        return;
    voiceProcessing = processing;
    if (processing)
    {
        voiceWaitingId = messageList.append (ChatMessageList::Role::waiting, {});
        scrollToEnd();
        startAnimating();
    }
    else if (voiceWaitingId != 0)
    {
        messageList.remove (voiceWaitingId);
        voiceWaitingId = 0;
    }
    refreshControls();
}

void AIChatPanel::addVoiceAssistantMessage (const juce::String& text, bool success)
{
    const int id = voiceWaitingId;
    voiceWaitingId = 0;
    voiceProcessing = false;
    appendAndReveal (success ? ChatMessageList::Role::assistant : ChatMessageList::Role::error, text, id);
    refreshControls();
}

void AIChatPanel::addVoiceUserMessage (const juce::String& text)
{
    messageList.completeReveal();
    messageList.append (ChatMessageList::Role::user, "[Voice] " + text);
    refreshControls();
    scrollToEnd();
}

//==============================================================================
juce::StringArray AIChatPanel::getChipTexts() const
{
    juce::StringArray texts;
    for (auto* chip : chips)
        texts.add (chip->getButtonText());
    return texts;
}

juce::Button* AIChatPanel::getChip (int index) const { return chips[index]; }

juce::StringArray AIChatPanel::getWelcomeCardTexts() const
{
    juce::StringArray texts;
    for (auto* card : welcome->cards)
        texts.add (card->getButtonText());
    return texts;
}

juce::Button* AIChatPanel::getWelcomeCard (int index) const { return welcome->cards[index]; }

bool AIChatPanel::isWelcomeShown() const { return welcome->isVisible(); }

void AIChatPanel::scrollToEnd()
{
    layoutMessages();
    viewport.setViewPosition (0, std::max (0, messageList.getHeight() - viewport.getViewHeight()));
}

void AIChatPanel::refreshControls()
{
    const bool busy = isBusy();
    sendButton.setVisible (! busy);
    stopButton.setVisible (requestBusy);
    for (auto* chip : chips)
        chip->setEnabled (! busy && ! chipsSpent);
    const bool empty = messageList.getNumMessages() == 0;
    if (welcome->isVisible() != empty)
        welcome->setVisible (empty);
}

//==============================================================================
void AIChatPanel::startAnimating()
{
    if (shown && ! isTimerRunning())
        startTimerHz (timerHz);
}

void AIChatPanel::timerCallback()
{
    const bool waiting = messageList.hasWaitingMessage();
    if (waiting)
    {
        phase += 0.25f;
        if (phase > juce::MathConstants<float>::twoPi * 100.0f)
            phase = 0.0f;
        messageList.setWaitingPhase (phase);
    }
    const bool revealing = messageList.isRevealing() && messageList.advanceReveal (2000 / timerHz + 1);
    if (! waiting && ! revealing)
        stopTimer(); // idle: nothing wakes until the next request
}

//==============================================================================
void AIChatPanel::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    g.fillAll (t.chatSurface);
    const auto headerHeight = juce::roundToInt (44 * t.uiScale);
    g.setColour (t.textMuted.withAlpha (0.25f));
    g.fillRect (0, headerHeight - 1, getWidth(), 1);
    g.fillRect (0, composer->getY() - juce::roundToInt (10 * t.uiScale), getWidth(), 1);
    if (voiceListening)
    {
        g.setColour (t.transportRecord);
        const auto r = 4.0f * t.uiScale;
        g.fillEllipse (juce::Rectangle<float> (2 * r, 2 * r)
                           .withCentre ({ (float) listeningLabel.getX() - r, (float) listeningLabel.getBounds().getCentreY() }));
    }
}

void AIChatPanel::resized()
{
    const auto& t = getTheme();
    const auto s = t.uiScale;
    auto area = getLocalBounds();

    auto header = area.removeFromTop (juce::roundToInt (44 * s)).reduced (juce::roundToInt (12 * s), juce::roundToInt (8 * s));
    closeButton.setBounds (header.removeFromRight (header.getHeight()));
    listeningLabel.setFont (t.typography.small);
    listeningLabel.setBounds (header.removeFromRight (juce::roundToInt (90 * s)));
    title.setFont (t.typography.heading);
    title.setBounds (header);

    const int pad = juce::roundToInt (10 * s);
    auto bottom = area.removeFromBottom (juce::roundToInt (84 * s)).reduced (pad);
    auto buttons = bottom.removeFromRight (juce::roundToInt (64 * s));
    bottom.removeFromRight (juce::roundToInt (6 * s));
    composer->setFont (t.typography.body);
    composer->setBounds (bottom);
    sendButton.setBounds (buttons.removeFromBottom (juce::roundToInt (30 * s)));
    stopButton.setBounds (sendButton.getBounds());

    area.removeFromBottom (juce::roundToInt (1 * s));
    if (! chips.isEmpty())
    {
        // Chips wrap onto as many rows as they need.
        const int h = juce::roundToInt (chipHeight * s), gap = juce::roundToInt (6 * s);
        const int width = area.getWidth() - 2 * pad;
        int rows = 1, x = 0;
        for (auto* chip : chips)
        {
            const int w = std::min (width, chip->getBestWidthForHeight (h) + juce::roundToInt (12 * s));
            if (x > 0 && x + w > width)
            {
                ++rows;
                x = 0;
            }
            x += w + gap;
        }
        auto strip = area.removeFromBottom (rows * (h + gap) + gap).reduced (pad, 0);
        strip.removeFromTop (gap);
        x = 0;
        int y = strip.getY();
        for (auto* chip : chips)
        {
            const int w = std::min (width, chip->getBestWidthForHeight (h) + juce::roundToInt (12 * s));
            if (x > 0 && x + w > width)
            {
                x = 0;
                y += h + gap;
            }
            chip->setBounds (strip.getX() + x, y, w, h);
            x += w + gap;
        }
    }

    viewport.setBounds (area);
    welcome->setBounds (area);
    layoutMessages();
    refreshControls();
}

void AIChatPanel::layoutMessages()
{
    const int width = viewport.getMaximumVisibleWidth();
    if (messageList.getWidth() != width)
        messageList.setSize (width, messageList.getHeight());
    messageList.layoutForWidth (width);
}
} // namespace kavrodaw::ui
