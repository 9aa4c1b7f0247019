#include "stock_plugins/KavroCompressorPlugin.h"
#include "stock_plugins/KavroDelayPlugin.h"
#include "stock_plugins/KavroEQPlugin.h"
#include "stock_plugins/KavroGatePlugin.h"
#include "stock_plugins/KavroReverbPlugin.h"
#include "stock_plugins/StockStateReader.h"
#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"
#include "stock_plugins/synth/KavroSynthPlugin.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavrodaw::test
{
namespace
{
    using stock::StockStateReader;

    struct Subject
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioProcessor>()> make;
    };

    template <typename Plugin>
    Subject subject (const char* name)
    {
        return { name, [] { return std::unique_ptr<juce::AudioProcessor> (std::make_unique<Plugin>()); } };
    }

    juce::String lastStateErrorOf (juce::AudioProcessor& p)
    {
        if (auto* effect = dynamic_cast<stock::StockEffectPlugin*> (&p))
            return effect->getLastStateError();
        if (auto* synth = dynamic_cast<stock::KavroSynthPlugin*> (&p))
            return synth->getLastStateError();
        if (auto* pads = dynamic_cast<stock::KavroSamplerPlugin*> (&p))
            return pads->getLastStateError();
        if (auto* layers = dynamic_cast<stock::RirUdedovoPlugin*> (&p))
            return layers->getLastStateError();
        ADD_FAILURE() << "no state error for " << p.getName();
        return {};
    }

    juce::MemoryBlock savedStateOf (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    bool isBinaryXml (const juce::MemoryBlock& state)
    {
        return state.getSize() > 8 && juce::ByteOrder::littleEndianInt (state.getData()) == 0x21324356;
    }

    /** The text in the form the plug-in writes its own state. */
    juce::MemoryBlock wrapped (const juce::MemoryBlock& text, bool binary, juce::uint32 declaredExtra = 0)
    {
        if (! binary)
            return text;
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) (text.getSize() + 1 + declaredExtra));
        out.write (text.getData(), text.getSize());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock bytesOf (const juce::String& s) { return { s.toRawUTF8(), s.getNumBytesAsUTF8() }; }

    juce::MemoryBlock rawBytes (const char* data, size_t size) { return { data, size }; }
} // namespace

TEST (StockStateReader, HostileStatesAreRefusedWithAReasonAndChangeNothing)
{
    const Subject subjects[] = {
        subject<stock::KavroCompressorPlugin> ("compressor"), subject<stock::KavroEQPlugin> ("EQ"),
        subject<stock::KavroDelayPlugin> ("delay"),           subject<stock::KavroReverbPlugin> ("reverb"),
        subject<stock::KavroGatePlugin> ("gate"),             subject<stock::KavroSynthPlugin> ("synth"),
        subject<stock::KavroSamplerPlugin> ("pad sampler"),   subject<stock::RirUdedovoPlugin> ("layer sampler"),
    };

    for (const auto& s : subjects)
    {
        SCOPED_TRACE (s.name);
        auto plugin = s.make();
        // A value off its default, so that a reset would show.
        auto* first = plugin->getParameters()[0];
        first->setValueNotifyingHost (first->getDefaultValue() > 0.5f ? 0.125f : 0.875f);
        const auto before = savedStateOf (*plugin);
        const bool binary = isBinaryXml (before);

        std::unique_ptr<juce::XmlElement> own;
        ASSERT_TRUE ((binary ? StockStateReader::readBinaryXml (before.getData(), (int) before.getSize(), own)
                             : StockStateReader::readXmlText (before.getData(), (int) before.getSize(), own)).wasOk());
        const auto root = own->getTagName();
        const auto deep = [&] (int depth)
        {
            return "<" + root + ">" + juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth)
                   + "</" + root + ">";
        };

        struct Case
        {
            const char* label;
            juce::MemoryBlock state;
        };
        const Case cases[] = {
            { "a self-referencing entity", wrapped (bytesOf ("<!DOCTYPE r [<!ENTITY a \"x&a;\">]><" + root + ">&a;</" + root + ">"), binary) },
            { "200,000 nested elements", wrapped (bytesOf (deep (200000)), binary) },
            { "nested past any stock state", wrapped (bytesOf (deep (40)), binary) },
            { "an empty processing instruction after the root", wrapped (bytesOf ("<" + root + "><?\?>text"), binary) },
            { "a processing instruction hiding a tag",
              wrapped (bytesOf ("<" + root + "><?>p v=\"0?>\"/><p id" + root + ">"), binary) },
            { "broken UTF-8", wrapped (rawBytes ("<R a=\"\xc3\">\xff</R>", 14), binary) },
            { "a sequence cut at the end", wrapped (rawBytes ("<R>\xe2\x82", 5), binary) },
            { "a NUL inside", wrapped (rawBytes ("<R>\0</R>", 8), binary) },
            { "a length past the block", wrapped (bytesOf ("<" + root + "/>"), true, 1000) },
            { "noise", rawBytes ("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            plugin->setStateInformation (c.state.getData(), (int) c.state.getSize());
            EXPECT_TRUE (lastStateErrorOf (*plugin).isNotEmpty());
            EXPECT_EQ (savedStateOf (*plugin), before);
        }

        // Its own state still reads back.
        plugin->setStateInformation (before.getData(), (int) before.getSize());
        EXPECT_TRUE (lastStateErrorOf (*plugin).isEmpty()) << lastStateErrorOf (*plugin);
        EXPECT_EQ (savedStateOf (*plugin), before);
    }
}
} // namespace kavrodaw::test
