#pragma once

#include "engine/midi/MidiPortBackend.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::test
{
/** MIDI ports that tests plug and unplug; outputs record what they were sent.
    Shared between the test and the backend the device manager owns. */
struct FakePorts
{
    std::mutex mutex;
    std::vector<MidiPortBackend::Port> inputs, outputs;
    std::map<juce::String, int> inputOpens;
    std::map<juce::String, MidiInputSink*> startedInputs;
    std::map<juce::String, std::vector<std::vector<juce::uint8>>> sent;
    juce::StringArray failing;

    std::vector<std::vector<juce::uint8>> sentTo (const juce::String& id)
    {
        std::lock_guard<std::mutex> g (mutex);
        return sent[id];
    }

    /** The sink of a started input, or null. */
    MidiInputSink* sinkOf (const juce::String& id)
    {
        std::lock_guard<std::mutex> g (mutex);
        const auto it = startedInputs.find (id);
        return it != startedInputs.end() ? it->second : nullptr;
    }
};

class FakeMidiBackend final : public MidiPortBackend
{
public:
    explicit FakeMidiBackend (std::shared_ptr<FakePorts> p) : ports (std::move (p)) {}

    struct In final : InputPort
    {
        In (std::shared_ptr<FakePorts> p, juce::String i, MidiInputSink& s) : ports (std::move (p)), id (i), sink (s) {}
        juce::String getName() const override { return "In " + id; }
        void start() override { std::lock_guard<std::mutex> g (ports->mutex); ports->startedInputs[id] = &sink; }
        void stop() override { std::lock_guard<std::mutex> g (ports->mutex); ports->startedInputs.erase (id); }
        std::shared_ptr<FakePorts> ports;
        juce::String id;
        MidiInputSink& sink;
    };

    struct Out final : OutputPort
    {
        Out (std::shared_ptr<FakePorts> p, juce::String i) : ports (std::move (p)), id (i) {}
        juce::String getName() const override { return "Out " + id; }
        void send (const juce::MidiMessage& m) override
        {
            std::lock_guard<std::mutex> g (ports->mutex);
            ports->sent[id].emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
        }
        std::shared_ptr<FakePorts> ports;
        juce::String id;
    };

    static bool listed (const std::vector<Port>& list, const juce::String& id)
    {
        return std::any_of (list.begin(), list.end(), [&] (const Port& p) { return p.identifier == id; });
    }

    std::vector<Port> listInputs() override { std::lock_guard<std::mutex> g (ports->mutex); return ports->inputs; }
    std::vector<Port> listOutputs() override { std::lock_guard<std::mutex> g (ports->mutex); return ports->outputs; }

    std::unique_ptr<InputPort> openInput (const juce::String& id, MidiInputSink& sink) override
    {
        std::lock_guard<std::mutex> g (ports->mutex);
        if (ports->failing.contains (id) || ! listed (ports->inputs, id))
            return nullptr;
        ++ports->inputOpens[id];
        return std::make_unique<In> (ports, id, sink);
    }

    std::unique_ptr<OutputPort> openOutput (const juce::String& id) override
    {
        std::lock_guard<std::mutex> g (ports->mutex);
        if (ports->failing.contains (id) || ! listed (ports->outputs, id))
            return nullptr;
        return std::make_unique<Out> (ports, id);
    }

    std::shared_ptr<FakePorts> ports;
};
} // namespace kavrodaw::test
