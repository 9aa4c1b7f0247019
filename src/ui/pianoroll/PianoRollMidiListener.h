#pragma once

#include "ui/pianoroll/PianoRollView.h"

namespace kavrodaw::ui
{
/** Hands device note-ons and note-offs to the view on the message thread.

    The weak reference to the view is made on the message thread when the listener
    is created; the MIDI input thread only copies it into the closure it posts, so
    a message arriving after the view is gone does nothing.
*/
class PianoRollView::PianoRollMidiListener final : public MidiDeviceListener
{
public:
    explicit PianoRollMidiListener (PianoRollView& view) : owner (&view), weakOwner (&view) {}

    void midiMessageReceived (const juce::MidiMessage& message, const juce::String& deviceName) override;

    PianoRollView* owner;

private:
    juce::WeakReference<PianoRollView> weakOwner;
};
} // namespace kavrodaw::ui
