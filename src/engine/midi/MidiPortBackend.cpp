#include "engine/midi/MidiPortBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace kavrodaw
{
namespace
{
    class SystemInputPort final : public MidiPortBackend::InputPort,
                                  private juce::MidiInputCallback
    {
    public:
        SystemInputPort (const juce::String& id, MidiInputSink& target) : identifier (id), sink (target) {}

        bool open()
        {
            input = juce::MidiInput::openDevice (identifier, this);
            return input != nullptr;
        }

        ~SystemInputPort() override
        {
            if (input != nullptr)
                input->stop();
        }

        juce::String getName() const override { return input != nullptr ? input->getName() : identifier; }
        void start() override { input->start(); }
        void stop() override { input->stop(); }

    private:
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
        {
            sink.deliverIncomingMidi (identifier, message);
        }

        const juce::String identifier;
        MidiInputSink& sink;
        std::unique_ptr<juce::MidiInput> input;
    };

    class SystemOutputPort final : public MidiPortBackend::OutputPort
    {
    public:
        explicit SystemOutputPort (std::unique_ptr<juce::MidiOutput> device) : output (std::move (device)) {}
        juce::String getName() const override { return output->getName(); }
        void send (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

    private:
        std::unique_ptr<juce::MidiOutput> output;
    };

    std::vector<MidiPortBackend::Port> toPorts (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        std::vector<MidiPortBackend::Port> ports;
        for (const auto& d : devices)
            ports.push_back ({ d.name, d.identifier });
        return ports;
    }

    class SystemBackend final : public MidiPortBackend
    {
    public:
        std::vector<Port> listInputs() override { return toPorts (juce::MidiInput::getAvailableDevices()); }
        std::vector<Port> listOutputs() override { return toPorts (juce::MidiOutput::getAvailableDevices()); }

        std::unique_ptr<InputPort> openInput (const juce::String& identifier, MidiInputSink& sink) override
        {
            auto port = std::make_unique<SystemInputPort> (identifier, sink);
            if (! port->open())
                return nullptr;
            return port;
        }

        std::unique_ptr<OutputPort> openOutput (const juce::String& identifier) override
        {
            auto device = juce::MidiOutput::openDevice (identifier);
            if (device == nullptr)
                return nullptr;
            return std::make_unique<SystemOutputPort> (std::move (device));
        }
    };
} // namespace

std::unique_ptr<MidiPortBackend> MidiPortBackend::createSystemBackend()
{
    return std::make_unique<SystemBackend>();
}
} // namespace kavrodaw
