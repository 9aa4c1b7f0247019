#include "support/FakePluginFormat.h"

#include "support/PlainTestProcessor.h"

#include <atomic>
#include <stdexcept>

namespace kavrodaw::test
{
namespace
{
std::map<juce::String, FakeBehaviour>& registry()
{
    static std::map<juce::String, FakeBehaviour> behaviours;
    return behaviours;
}

class FakeEditor final : public juce::AudioProcessorEditor
{
public:
    FakeEditor (juce::AudioProcessor& p, const FakeBehaviour& b)
        : juce::AudioProcessorEditor (p), flat (b.editorPaintsFlat), onEvent (b.onEditorEvent)
    {
        setResizable (b.editorResizable, false);
        setSize (b.editorWidth, b.editorHeight);
        if (onEvent)
            onEvent ("made");
    }

    ~FakeEditor() override
    {
        if (onEvent)
            onEvent ("deleted");
    }

    void visibilityChanged() override
    {
        if (isVisible() && ! shown && onEvent)
            onEvent ("shown");
        shown = shown || isVisible();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff203040));
        if (flat)
            return;

        // Stripes and a disc, so that captures of it are never one colour.
        for (int x = 0; x < getWidth(); x += 24)
        {
            g.setColour (juce::Colour::fromHSV ((float) x / (float) juce::jmax (1, getWidth()), 0.6f, 0.9f, 1.0f));
            g.fillRect (x, 0, 12, getHeight());
        }
        g.setColour (juce::Colours::white);
        g.fillEllipse (getLocalBounds().reduced (getHeight() / 4).toFloat());
    }

private:
    bool flat = false;
    bool shown = false;
    std::function<void (const juce::String&)> onEvent;
};

class FakeInstance final : public PlainTestProcessor<juce::AudioPluginInstance>
{
public:
    FakeInstance (const juce::PluginDescription& d, const FakeBehaviour& b)
        : PlainTestProcessor (BusesProperties()
                                  .withInput ("In", juce::AudioChannelSet::canonicalChannelSet (b.numChannels), ! b.instrument)
                                  .withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (b.numChannels), true)),
          description (d), behaviour (b)
    {
        behaviour.liveInstances->fetch_add (1);
        setLatencySamples (b.latencySamples);
        if (! b.noParameters)
            addHostedParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                              juce::NormalisableRange<float> (0.0f, 4.0f), b.gain));
        if (! b.noParameters && b.driveParameter)
            addHostedParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "drive", 1 }, "Drive",
                                                                              juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    }

    ~FakeInstance() override
    {
        behaviour.liveInstances->fetch_sub (1);
        if (behaviour.onDestroyed)
            behaviour.onDestroyed();
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }
    const juce::String getName() const override { return description.name; }

    void prepareToPlay (double, int) override
    {
        if (behaviour.throwOnPrepare)
            throw std::runtime_error ("prepare failed");

        if (behaviour.prepareDelayMs > 0)
            juce::Thread::sleep (behaviour.prepareDelayMs);
        if (behaviour.onPrepare)
            behaviour.onPrepare();

        ring.setSize (juce::jmax (1, behaviour.numChannels), juce::jmax (1, behaviour.latencySamples));
        ring.clear();
        ringPosition = 0;
    }

    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        behaviour.processCalls->fetch_add (1);

        for (int seen = behaviour.largestBlock->load(); buffer.getNumSamples() > seen;)
            if (behaviour.largestBlock->compare_exchange_weak (seen, buffer.getNumSamples()))
                break;

        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
            {
                auto& t = *behaviour.transportSeen;
                t.ppqPosition.store (position->getPpqPosition().orFallback (-1.0));
                const auto signature = position->getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature { 0, 0 });
                t.numerator.store (signature.numerator);
                t.denominator.store (signature.denominator);
                t.blocks.fetch_add (1);
            }

        if (auto* seen = behaviour.seenMidi.get())
            for (const auto m : midi)
                if (seen->size() < seen->capacity() && m.numBytes >= 2)
                    seen->push_back (m.samplePosition * 1000000 + (m.data[0] & 0xf0) * 1000 + m.data[1]);

        if (behaviour.stallProcess != nullptr)
        {
            behaviour.insideCall->store (true);
            behaviour.stallProcess->wait (-1);
            behaviour.insideCall->store (false);
        }

        if (behaviour.throwOnProcess)
            throw std::runtime_error ("process failed");

        if (behaviour.crashOnProcess)
        {
            // A fault no exception handler sees, as a broken plug-in's.
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }

        if (behaviour.instrument)
        {
            soundHeldNotes (buffer, midi);
            return;
        }

        if (behaviour.workPerSample > 0)
            work (buffer, behaviour.workPerSample);

        if (behaviour.delaysAudio && behaviour.latencySamples > 0)
            delay (buffer);

        const auto g = getParameters().isEmpty() ? behaviour.gain : getParameters()[0]->getValue() * 4.0f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                samples[i] = samples[i] * g + behaviour.offset;
        }
    }

    using juce::AudioPluginInstance::processBlock;

    void work (const juce::AudioBuffer<float>& buffer, int steps) noexcept
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* samples = buffer.getReadPointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                for (int k = 0; k < steps; ++k)
                    workState = workState * 0.999f + samples[i] * 0.001f;
        }
        workSink.store (workState, std::memory_order_relaxed);
    }

    void setCurrentProgram (int index) override
    {
        if (behaviour.crashOnProgram)
            crash();
        if (! juce::isPositiveAndBelow (index, behaviour.programs))
            return;
        program = index;
        if (behaviour.programChangeTold)
            updateHostDisplay (ChangeDetails().withProgramChanged (true));
    }

    int getNumPrograms() override { return juce::jmax (1, behaviour.programs); }
    int getCurrentProgram() override { return program; }
    const juce::String getProgramName (int index) override { return "Program " + juce::String (index + 1); }

    bool acceptsMidi() const override { return true; }

    bool hasEditor() const override { return behaviour.editorWidth > 0 || behaviour.editorThrows || behaviour.editorCrashes; }
    juce::AudioProcessorEditor* createEditor() override
    {
        if (behaviour.editorThrows)
            throw std::runtime_error ("editor failed");
        if (behaviour.editorCrashes)
        {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
        if (behaviour.editorWidth <= 0)
            return nullptr;
        return new FakeEditor (*this, behaviour);
    }

    void getStateInformation (juce::MemoryBlock& data) override
    {
        if (behaviour.stallGetState != nullptr)
        {
            behaviour.insideCall->store (true);
            behaviour.stallGetState->wait (-1);
            behaviour.insideCall->store (false);
        }

        if (behaviour.throwOnGetState)
            throw std::runtime_error ("state failed");
        if (behaviour.crashOnGetState)
            crash();

        writeFloatState (data, getParameters().isEmpty() ? 0.0f : getParameters()[0]->getValue());
        if (getParameters().size() > 1)
            juce::MemoryOutputStream (data, true).writeFloat (getParameters()[1]->getValue());
        if (behaviour.programs > 0)
            juce::MemoryOutputStream (data, true).writeInt (program);
    }

    void setStateInformation (const void* data, int size) override
    {
        if (behaviour.stallSetState != nullptr)
        {
            behaviour.insideCall->store (true);
            behaviour.stallSetState->wait (-1);
            behaviour.insideCall->store (false);
        }

        if (behaviour.throwOnSetState)
            throw std::runtime_error ("restore failed");
        if (behaviour.crashOnSetState)
            crash();
        behaviour.setStateCalls->fetch_add (1);

        if (const auto value = readFloatState (data, size); value.has_value() && ! getParameters().isEmpty())
        {
            if (behaviour.restoreNotifiesListeners)
                getParameters()[0]->setValueNotifyingHost (*value);
            else
                getParameters()[0]->setValue (*value);
        }
        if (getParameters().size() > 1 && size >= 2 * (int) sizeof (float))
        {
            juce::MemoryInputStream in (data, (size_t) size, false);
            (void) in.readFloat(); // the gain
            getParameters()[1]->setValue (in.readFloat());
        }
        if (behaviour.programs > 0)
        {
            const int floats = getParameters().size() > 1 ? 2 : 1; // as getStateInformation writes them
            if (size >= floats * (int) sizeof (float) + (int) sizeof (int))
            {
                juce::MemoryInputStream in (data, (size_t) size, false);
                in.skipNextBytes (floats * (juce::int64) sizeof (float));
                program = juce::jlimit (0, behaviour.programs - 1, in.readInt());
            }
        }
    }

private:
    /** A fault no exception handler sees, as a broken plug-in's. */
    static void crash()
    {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }

    void delay (juce::AudioBuffer<float>& buffer)
    {
        const auto channels = juce::jmin (ring.getNumChannels(), buffer.getNumChannels());

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                auto* io = buffer.getWritePointer (c);
                auto* r = ring.getWritePointer (c);
                const float in = io[i];
                io[i] = r[ringPosition];
                r[ringPosition] = in;
            }

            ringPosition = (ringPosition + 1) % ring.getNumSamples();
        }
    }

    void soundHeldNotes (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
    {
        int next = 0;

        for (const auto m : midi)
        {
            const auto msg = m.getMessage();
            fill (buffer, next, m.samplePosition);
            next = m.samplePosition;

            if (msg.isNoteOn())
                ++held;
            else if (msg.isNoteOff() && held > 0)
                --held;
            else if (msg.isAllNotesOff() || msg.isAllSoundOff())
                held = 0;
        }

        fill (buffer, next, buffer.getNumSamples());
    }

    void fill (juce::AudioBuffer<float>& buffer, int from, int to) const
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = from; i < to; ++i)
                buffer.setSample (c, i, held > 0 ? 0.25f : 0.0f);
    }

    juce::PluginDescription description;
    FakeBehaviour behaviour;
    int program = 0;
    float workState = 0.0f;
    std::atomic<float> workSink { 0.0f };
    juce::AudioBuffer<float> ring;
    int ringPosition = 0;
    int held = 0;
};

std::atomic<int>& formatsAlive()
{
    static std::atomic<int> alive { 0 };
    return alive;
}
} // namespace

FakePluginFormat::FakePluginFormat() { formatsAlive().fetch_add (1); }
FakePluginFormat::~FakePluginFormat() { formatsAlive().fetch_sub (1); }
int FakePluginFormat::getNumAlive() noexcept { return formatsAlive().load(); }

void FakePluginFormat::setBehaviour (const juce::String& id, FakeBehaviour behaviour) { registry()[id] = std::move (behaviour); }
FakeBehaviour& FakePluginFormat::behaviourFor (const juce::String& id)                 { return registry()[id]; }
void FakePluginFormat::clearBehaviours()                                               { registry().clear(); }

juce::PluginDescription FakePluginFormat::describe (const juce::String& id, const juce::String& pluginName)
{
    const auto& behaviour = behaviourFor (id);

    juce::PluginDescription d;
    d.name = pluginName.isNotEmpty() ? pluginName : id;
    d.fileOrIdentifier = id;
    d.pluginFormatName = name;
    d.manufacturerName = "Fake Maker";
    d.isInstrument = behaviour.instrument;
    d.category = behaviour.instrument ? "Synth" : "";
    d.numInputChannels = behaviour.instrument ? 0 : behaviour.numChannels;
    d.numOutputChannels = behaviour.numChannels;
    return d;
}

void FakePluginFormat::createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback)
{
    const auto behaviour = behaviourFor (d.fileOrIdentifier);

    if (behaviour.throwOnCreate)
        throw std::runtime_error ("factory failed");

    if (behaviour.refuseToLoad)
    {
        callback (nullptr, "fake refused");
        return;
    }

    callback (std::make_unique<FakeInstance> (d, behaviour), {});
}
} // namespace kavrodaw::test
