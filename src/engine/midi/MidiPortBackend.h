#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace kavrodaw
{
/** Where opened inputs deliver their messages (the platform's MIDI input thread). */
class MidiInputSink
{
public:
    virtual ~MidiInputSink() = default;
    virtual void deliverIncomingMidi (const juce::String& identifier, const juce::MidiMessage& message) = 0;
};

/** The system's MIDI ports, behind a small interface so that the device manager
    can run over the platform (ALSA through JUCE) or a test double.
*/
class MidiPortBackend
{
public:
    struct Port
    {
        juce::String name;
        juce::String identifier;
    };

    class InputPort
    {
    public:
        virtual ~InputPort() = default;
        virtual juce::String getName() const = 0;
        virtual void start() = 0;
        virtual void stop() = 0;
    };

    class OutputPort
    {
    public:
        virtual ~OutputPort() = default;
        virtual juce::String getName() const = 0;
        virtual void send (const juce::MidiMessage& message) = 0;
    };

    virtual ~MidiPortBackend() = default;

    /** The current port lists, in the platform's order. */
    virtual std::vector<Port> listInputs() = 0;
    virtual std::vector<Port> listOutputs() = 0;

    /** Opens a port, or returns null when it cannot be opened. An input is not
        started yet; once started it calls the sink with its own identifier. */
    virtual std::unique_ptr<InputPort> openInput (const juce::String& identifier, MidiInputSink& sink) = 0;
    virtual std::unique_ptr<OutputPort> openOutput (const juce::String& identifier) = 0;

    /** The platform's ports (JUCE's ALSA sequencer on Linux). */
    static std::unique_ptr<MidiPortBackend> createSystemBackend();
};
} // namespace kavrodaw
