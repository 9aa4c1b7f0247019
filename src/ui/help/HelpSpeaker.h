#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::ui::help
{
/** What the help window's read-aloud buttons need of a voice: speak a text, stop, and
    tell whether audio plays or a request is still waiting for its audio. The editor
    adapts its voice assistant to this; without one the window has no speak buttons.
    Message thread only; listeners are called there after every change of state.
*/
class Speaker
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void speakerStateChanged() = 0;
    };

    virtual ~Speaker() = default;

    /** Ok when the text was accepted and a request for its audio started; otherwise a
        failure whose message says why in words for the user (speech switched off, a
        blank text...). */
    virtual juce::Result speak (const juce::String& text) = 0;

    /** Why the last accepted request ended without audio, in words for the user; empty
        while it waits or plays, once it has played, or after a stop. */
    virtual juce::String getFailureReason() const = 0;

    /** Stops the audio that plays and drops a request still waiting for its audio. */
    virtual void stop() = 0;

    /** True only while spoken audio plays. */
    virtual bool isSpeaking() const = 0;

    /** True from an accepted speak until its audio starts or the request fails. */
    virtual bool isSpeechPending() const = 0;

    virtual void addListener (Listener* listener) = 0;
    virtual void removeListener (Listener* listener) = 0;
};
} // namespace kavrodaw::ui::help
