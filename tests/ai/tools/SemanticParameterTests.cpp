#include "ai/tools/PluginSemanticParameterApplier.h"
#include "stock_plugins/KavroCompressorPlugin.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavrodaw::ai
{
namespace semantictest
{
/** A parameter with a name and no id, as hosted outside plug-ins have them: it
    converts only the texts its parser knows, and records every text offered. */
class NamedParameter final : public juce::HostedAudioProcessorParameter
{
public:
    NamedParameter (juce::String n, std::function<float (const juce::String&)> p) : name (std::move (n)), parse (std::move (p)) {}

    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getParameterID() const override { return juce::String (name.hashCode()); }
    float getValueForText (const juce::String& text) const override
    {
        offered.add (text);
        return parse ? parse (text) : -1.0f;
    }

    float value = 0.5f;
    mutable juce::StringArray offered;

private:
    juce::String name;
    std::function<float (const juce::String&)> parse;
};

/** An instance that only carries parameters. */
class ParameterHolder final : public juce::AudioPluginInstance
{
public:
    ParameterHolder() = default;
    const juce::String getName() const override { return "Holder"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Holder"; }

    NamedParameter& named (const juce::String& name, std::function<float (const juce::String&)> parse = {})
    {
        auto p = std::make_unique<NamedParameter> (name, std::move (parse));
        auto& result = *p;
        addHostedParameter (std::move (p));
        return result;
    }

    template <typename P, typename... Args>
    P& typed (Args&&... args)
    {
        auto p = std::make_unique<P> (std::forward<Args> (args)...);
        auto& result = *p;
        addHostedParameter (std::move (p));
        return result;
    }
};

/** An LV2 control port's kind of parameter: plain values from low to high, its texts
    those values, and a text conversion that keeps to the range. */
class PortParameter final : public juce::HostedAudioProcessorParameter
{
public:
    PortParameter (juce::String n, float lowValue, float highValue) : name (std::move (n)), low (lowValue), high (highValue) {}

    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getParameterID() const override { return "sym:" + name.toLowerCase(); }
    juce::String getText (float normalised, int) const override { return juce::String (low + normalised * (high - low)); }
    float getValueForText (const juce::String& text) const override
    {
        return juce::jlimit (0.0f, 1.0f, (text.getFloatValue() - low) / (high - low));
    }

    float plain() const { return low + value * (high - low); }
    float value = 0.5f;

private:
    juce::String name;
    float low, high;
};

/** A parser that knows exactly one text. */
std::function<float (const juce::String&)> knows (const juce::String& text, float result)
{
    return [text, result] (const juce::String& t) { return t == text ? result : -1.0f; };
}

float valueOf (juce::AudioPluginInstance& instance, const char* id)
{
    for (auto* p : instance.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            return ranged->convertFrom0to1 (ranged->getValue());
    ADD_FAILURE() << "no parameter " << id;
    return 0.0f;
}
} // namespace semantictest

using namespace semantictest;

TEST (SemanticParameters, TypedParametersOfTheStockCompressor)
{
    struct Case
    {
        const char* json;
        const char* id;
        float expected;
        int applied;
    };
    const Case cases[] = {
        { R"({"threshold":-18})", "threshold_db", -18.0f, 1 },
        { R"({" Threshold_DB ":-30})", "threshold_db", -30.0f, 1 },
        { R"({"threshold":"-12 dB"})", "threshold_db", -12.0f, 1 },
        { R"({"mix":0.3})", "mix_pct", 30.0f, 1 },
        { R"({"wet":45})", "mix_pct", 45.0f, 1 },
        { R"({"mix_pct":0.3})", "mix_pct", 0.3f, 1 },
        { R"({"ratio":"4:1"})", "ratio", 4.0f, 1 },
        { R"({"ratio":"4.5 : 1"})", "ratio", 4.5f, 1 },
        { R"({"attack":" Fast "})", "attack_ms", 3.0f, 1 },
        { R"({"att":"instant"})", "attack_ms", 0.5f, 1 },
        { R"({"release":"fast"})", "release_ms", 40.0f, 1 },
        { R"({"rel":"slow"})", "release_ms", 200.0f, 1 },
        { R"({"release":"120ms"})", "release_ms", 120.0f, 1 },
        { R"({"release":"120 ms"})", "release_ms", 120.0f, 1 },
        // A text is a number (in its unit) as a whole, or nothing: "1,5 ms" is no 15 ms, "4:1" no gain of 4 dB.
        { R"({"attack":"1,5 ms"})", "attack_ms", 10.0f, 0 },
        { R"({"gain":"4:1"})", "makeup_db", 0.0f, 0 },
        { R"({"makeup":"6 dB"})", "makeup_db", 6.0f, 1 },
        { R"({"makeup":"6"})", "makeup_db", 6.0f, 1 },
        { R"({"makeup":"6 dB!"})", "makeup_db", 0.0f, 0 },
        { R"({"ratio":"4:2"})", "ratio", 4.0f, 0 },
        { R"({"ratio":"8:1 please"})", "ratio", 4.0f, 0 },
        { R"({"attack":[1]})", "attack_ms", 10.0f, 0 },
        { R"({"attack":1e400})", "attack_ms", 10.0f, 0 },
        { R"({"detector_mode":1})", "detector_mode", 1.0f, 1 },
        { R"({"detector_mode":7})", "detector_mode", 0.0f, 0 },
        { R"({"bypass":0.5})", "bypass", 1.0f, 1 },
        { R"({"bypass":0.49})", "bypass", 0.0f, 1 },
        { R"({"bypass":true,"makeup":6,"nothing":1,"  ":3})", "makeup_db", 6.0f, 2 },
        { R"({})", "threshold_db", -18.0f, 0 },
    };
    for (const auto& c : cases)
    {
        stock::KavroCompressorPlugin compressor;
        EXPECT_EQ (applySemanticPluginParameters (compressor, "Kavro Compressor", juce::JSON::parse (c.json)), c.applied) << c.json;
        EXPECT_NEAR (valueOf (compressor, c.id), c.expected, 0.02f) << c.json;
    }

    stock::KavroCompressorPlugin compressor;
    EXPECT_EQ (applySemanticPluginParameters (compressor, "Kavro Compressor", juce::JSON::parse (R"([{"threshold":-3}])")), 0);
}

TEST (SemanticParameters, ChoicesIntegersAndUnitRanges)
{
    ParameterHolder holder;
    auto& mode = holder.typed<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "Soft", "Medium", "Hard", "Clip 7" }, 0);
    auto& voices = holder.typed<juce::AudioParameterInt> (juce::ParameterID { "voices", 1 }, "Voices", 1, 16, 1);
    auto& mix = holder.typed<juce::AudioParameterFloat> (juce::ParameterID { "mix", 1 }, "Mix", 0.0f, 1.0f, 1.0f);

    EXPECT_EQ (applySemanticPluginParameters (holder, {}, juce::JSON::parse (R"({"mode":2,"voices":2.5,"mix":45})")), 3);
    EXPECT_EQ (mode.getIndex(), 2);
    EXPECT_EQ (voices.get(), 2) << "halves round to the even integer";
    EXPECT_FLOAT_EQ (mix.get(), 0.45f);

    // A number past the last index is no choice, not the choice whose words hold its digits:
    // refused, saying how many choices there are and naming them.
    SemanticParameterReport report;
    EXPECT_EQ (applySemanticPluginParameters (holder, {}, juce::JSON::parse (R"({"mode":7,"voices":3.5})"), &report), 1);
    EXPECT_EQ (mode.getIndex(), 2) << "not \"Clip 7\"";
    EXPECT_EQ (voices.get(), 4);
    ASSERT_EQ (report.refusedValues.size(), 1);
    EXPECT_EQ (report.refusedValues[0], "mode (Mode has 4 choices, indexed 0 to 3 (got 7): 0 (Soft), 1 (Medium), 2 (Hard), 3 (Clip 7))");
    EXPECT_EQ (applySemanticPluginParameters (holder, {}, juce::JSON::parse (R"({"mode":9})")), 0);
    EXPECT_EQ (mode.getIndex(), 2);

    // A choice whose whole name is the number past the indices is that choice; the index comes first.
    auto& division = holder.typed<juce::AudioParameterChoice> (juce::ParameterID { "division", 1 }, "Division",
                                                               juce::StringArray { "1_4", "1_8", "1_16", "16" }, 0);
    EXPECT_EQ (applySemanticPluginParameters (holder, {}, juce::JSON::parse (R"({"division":16})")), 1);
    EXPECT_EQ (division.getIndex(), 3);
    EXPECT_EQ (applySemanticPluginParameters (holder, {}, juce::JSON::parse (R"({"division":2})")), 1);
    EXPECT_EQ (division.getIndex(), 2);
    EXPECT_EQ (applySemanticPluginParameters (holder, {}, juce::JSON::parse (R"({"division":"1_8"})")), 1);
    EXPECT_EQ (division.getIndex(), 1);
    EXPECT_EQ (applySemanticPluginParameters (holder, {}, juce::JSON::parse (R"({"division":13})")), 0);
    EXPECT_EQ (division.getIndex(), 1);

    // A choice given as text is the choice of that whole name, else the text is read as the
    // number it writes out. The plug-in's own conversion read any other text as the first
    // choice, so "2" and "13" both set "1_4" and were answered as set.
    struct TextCase
    {
        const char* json;
        int applied, index;
        const char* refused; // the start of the refusal, or nothing
    };
    const TextCase texts[] = {
        { R"({"division":"2"})", 1, 2, nullptr },
        { R"({"division":" 16 "})", 1, 3, nullptr },
        { R"({"division":"1_16"})", 1, 2, nullptr },
        { R"({"division":"2.5"})", 1, 2, nullptr },
        { R"({"division":"13"})", 0, 1, "division (Division has 4 choices, indexed 0 to 3 (got 13): 0 (1_4), 1 (1_8)" },
        { R"({"division":"-1"})", 0, 1, "division (Division has no choice \"-1\"; its choices are 0 (1_4)" },
        { R"({"division":"1/16"})", 0, 1, "division (\"1/16\" is neither a number nor one of the values of Division)" },
    };
    for (const auto& c : texts)
    {
        division.setValueNotifyingHost (division.convertTo0to1 (1.0f));
        SemanticParameterReport textReport;
        EXPECT_EQ (applySemanticPluginParameters (holder, {}, juce::JSON::parse (c.json), &textReport), c.applied) << c.json;
        EXPECT_EQ (division.getIndex(), c.index) << c.json;
        if (c.refused == nullptr)
            EXPECT_TRUE (textReport.refusedValues.isEmpty()) << c.json << ": " << textReport.refusedValues.joinIntoString ("; ");
        else
            EXPECT_TRUE (textReport.refusedValues.joinIntoString ("; ").startsWith (c.refused)) << c.json << ": "
                                                                                               << textReport.refusedValues.joinIntoString ("; ");
    }

    // A number between two indices takes the nearer choice, and the report says which.
    SemanticParameterReport between;
    EXPECT_EQ (applySemanticPluginParameters (holder, {}, juce::JSON::parse (R"({"division":1.6})"), &between), 1);
    EXPECT_EQ (division.getIndex(), 2);
    EXPECT_EQ (between.takenValues.joinIntoString ("; "), "division: 1.6 is not a value it takes, set to 1_16");
}

TEST (SemanticParameters, NamedParametersOfOutsidePlugins)
{
    {
        // Threshold by name (250); the texts offered in order until one converts.
        ParameterHolder holder;
        holder.named ("Ratio");
        auto& threshold = holder.named ("Threshold", knows ("-20", 0.2f));
        EXPECT_EQ (applySemanticPluginParameters (holder, "Comp", juce::JSON::parse (R"({"threshold_db":-20})")), 1);
        EXPECT_EQ (threshold.offered, juce::StringArray ("-20.00 dB", "-20 dB", "-20"));
        EXPECT_FLOAT_EQ (threshold.value, 0.2f);
    }
    {
        // A ratio text without a colon goes to the conversion as it stands; with one, its own text comes first.
        ParameterHolder holder;
        auto& ratio = holder.named ("Ratio", knows ("4", 0.3f));
        EXPECT_EQ (applySemanticPluginParameters (holder, "Comp", juce::JSON::parse (R"({"ratio":"4"})")), 1);
        EXPECT_EQ (ratio.offered, juce::StringArray ("4"));
        ratio.offered.clear();
        EXPECT_EQ (applySemanticPluginParameters (holder, "Comp", juce::JSON::parse (R"({"ratio":"2.5 : 1"})")), 0);
        EXPECT_EQ (ratio.offered, juce::StringArray ("2.5 : 1", "2:1", "2 : 1", "2.50:1", "2.5", "2"));
        // Nothing converts, but a number from 0 to 1 is set as it is.
        EXPECT_EQ (applySemanticPluginParameters (holder, "Comp", juce::JSON::parse (R"({"ratio":0.75})")), 1);
        EXPECT_FLOAT_EQ (ratio.value, 0.75f);
    }
    {
        // A word outside the table gives no number: only the text is offered, and refused.
        ParameterHolder holder;
        auto& attack = holder.named ("Attack");
        EXPECT_EQ (applySemanticPluginParameters (holder, "Comp", juce::JSON::parse (R"({"attack":"very_slow"})")), 0);
        EXPECT_EQ (attack.offered, juce::StringArray ("very_slow"));
        EXPECT_FLOAT_EQ (attack.value, 0.5f);
    }
    {
        // "Compression Ratio" wins only for a FabFilter plug-in; elsewhere the earlier parameter ties and wins.
        ParameterHolder holder;
        auto& mode = holder.named ("Ratio Mode", [] (const juce::String&) { return 0.1f; });
        auto& compression = holder.named ("Compression Ratio", [] (const juce::String&) { return 0.9f; });
        applySemanticPluginParameters (holder, "FabFilter Pro-C 2", juce::JSON::parse (R"({"ratio":4})"));
        EXPECT_FLOAT_EQ (compression.value, 0.9f);
        EXPECT_FLOAT_EQ (mode.value, 0.5f);
        applySemanticPluginParameters (holder, "Other Comp", juce::JSON::parse (R"({"ratio":4})"));
        EXPECT_FLOAT_EQ (mode.value, 0.1f);
    }
    {
        // gain reads as makeup: a parameter named Output (250) beats Band 3 Gain (150); an id "gain" beats both.
        ParameterHolder holder;
        auto& band = holder.named ("Band 3 Gain", [] (const juce::String&) { return 0.1f; });
        auto& output = holder.named ("Output", [] (const juce::String&) { return 0.8f; });
        EXPECT_EQ (applySemanticPluginParameters (holder, "EQ", juce::JSON::parse (R"({"gain":3})")), 1);
        EXPECT_FLOAT_EQ (output.value, 0.8f);
        EXPECT_FLOAT_EQ (band.value, 0.5f);
        auto& exact = holder.typed<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Level", -24.0f, 24.0f, 0.0f);
        EXPECT_EQ (applySemanticPluginParameters (holder, "EQ", juce::JSON::parse (R"({"gain":3})")), 1);
        EXPECT_FLOAT_EQ (exact.get(), 3.0f);
    }
}

// {"gain":"4:1"} stored +4 dB: the plug-in's text conversion took the "4" a longer text began
// with. A text is a number or one of the parameter's own value texts, whole; any other is
// refused, naming the parameter, and sets nothing.
TEST (SemanticParameters, ATextThatIsNoValueOfItsParameterIsRefusedNamingTheParameter)
{
    ParameterHolder holder;
    auto& trim = holder.typed<juce::AudioParameterFloat> (juce::ParameterID { "trim", 1 }, "Trim", juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f,
                                                           juce::AudioParameterFloatAttributes().withLabel ("dB"));
    auto& mode = holder.typed<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "Peak", "RMS" }, 0);
    const struct
    {
        const char* json;
        float trimDb;
        int modeIndex, applied;
    } cases[] = {
        { R"({"trim":"-6"})", -6.0f, 0, 1 },       { R"({"trim":"-6 dB"})", -6.0f, 0, 1 },  { R"({"trim":"-6dB"})", -6.0f, 0, 1 },
        { R"({"trim":"4:1"})", 0.0f, 0, 0 },       { R"({"trim":"-6 dBFS"})", 0.0f, 0, 0 }, { R"({"trim":"6 db or so"})", 0.0f, 0, 0 },
        { R"({"trim":"minus six"})", 0.0f, 0, 0 }, { R"({"mode":"rms"})", 0.0f, 1, 1 },     { R"({"mode":"RMS!"})", 0.0f, 0, 0 },
        // A number in another parameter's unit is no value of this one: "4 ms" is no gain of 4 dB.
        { R"({"trim":"4 ms"})", 0.0f, 0, 0 },      { R"({"trim":"0.5 dB"})", 0.5f, 0, 1 },  { R"({"trim":"on"})", 0.0f, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        trim.setValueNotifyingHost (trim.convertTo0to1 (0.0f));
        mode.setValueNotifyingHost (0.0f);
        SemanticParameterReport report;
        EXPECT_EQ (applySemanticPluginParameters (holder, "Holder", juce::JSON::parse (c.json), &report), c.applied);
        EXPECT_NEAR (trim.get(), c.trimDb, 0.01f);
        EXPECT_EQ (mode.getIndex(), c.modeIndex);
        if (c.applied == 0)
        {
            ASSERT_EQ (report.refusedValues.size(), 1);
            const auto& why = report.refusedValues[0];
            EXPECT_TRUE (why.contains (juce::String (c.json).contains ("trim") ? "Trim" : "Mode")) << why;
            EXPECT_TRUE (why.contains ("is neither a number nor one of the values of")) << why;
        }
    }
}

// A number beyond its parameter's range is set to the nearest end and named, whether the
// parameter's type or its own text conversion keeps to the range.
TEST (SemanticParameters, ValuesBeyondTheRangeAreSetToItsEndAndNamed)
{
    ParameterHolder holder;
    auto& trim = holder.typed<juce::AudioParameterFloat> (juce::ParameterID { "trim", 1 }, "Trim", -18.0f, 18.0f, 0.0f);
    auto& voices = holder.typed<juce::AudioParameterInt> (juce::ParameterID { "voices", 1 }, "Voices", 1, 16, 1);
    auto& port = holder.typed<PortParameter> ("Gain", -18.0f, 18.0f);

    SemanticParameterReport report;
    EXPECT_EQ (applySemanticPluginParameters (holder, "EQ", juce::JSON::parse (R"({"trim":-20,"voices":40,"Gain":-20})"), &report), 3);
    EXPECT_FLOAT_EQ (trim.get(), -18.0f);
    EXPECT_EQ (voices.get(), 16);
    EXPECT_FLOAT_EQ (port.plain(), -18.0f);
    const auto notes = report.clampedValues.joinIntoString ("\n");
    ASSERT_EQ (report.clampedValues.size(), 3) << notes;
    // Each says what was asked, the range, and the value taken as the parameter shows it.
    EXPECT_TRUE (report.clampedValues[0].startsWith ("trim: -20 is outside -18 to 18, set to -18")) << notes;
    EXPECT_EQ (report.clampedValues[1], "voices: 40 is outside 1 to 16, set to 16") << notes;
    EXPECT_TRUE (report.clampedValues[2].startsWith ("Gain: -20 is outside -18 to 18, set to -18")) << notes;

    // Values at the ends or inside are set as asked, with nothing to say.
    SemanticParameterReport inside;
    EXPECT_EQ (applySemanticPluginParameters (holder, "EQ", juce::JSON::parse (R"({"trim":18,"voices":3,"Gain":-18})"), &inside), 3);
    EXPECT_FLOAT_EQ (trim.get(), 18.0f);
    EXPECT_FLOAT_EQ (port.plain(), -18.0f);
    EXPECT_TRUE (inside.clampedValues.isEmpty()) << inside.clampedValues.joinIntoString ("\n");
}

// A ratio inside the range of a continuous LV2 port from 0 to 1 was offered first as the text
// "0:1" (the number rounded), which the port read as 0: every value but 1 became 0.
TEST (SemanticParameters, ANumberInsideAContinuousRangeIsHeldAsAskedOrAnsweredWithWhatIsHeld)
{
    ParameterHolder holder;
    auto& ratio = holder.typed<PortParameter> ("Ratio", 0.0f, 1.0f);
    auto& stepped = holder.typed<juce::AudioParameterFloat> (juce::ParameterID { "amount", 1 }, "Amount",
                                                             juce::NormalisableRange<float> (0.0f, 10.0f, 2.5f), 0.0f);

    for (const auto* json : { R"({"Ratio":0.5})", R"({"ratio":0.4})", R"({"Ratio":0.37})", R"({"Ratio":1})", R"({"ratio":0})" })
    {
        SemanticParameterReport report;
        ASSERT_EQ (applySemanticPluginParameters (holder, "x42-comp - Dynamic Compressor Stereo", juce::JSON::parse (json), &report), 1) << json;
        const auto asked = (float) (double) juce::JSON::parse (json).getDynamicObject()->getProperties().getValueAt (0);
        EXPECT_NEAR (ratio.plain(), asked, 1.0e-5f) << json;
        EXPECT_TRUE (report.takenValues.isEmpty() && report.clampedValues.isEmpty()) << json;
    }

    // A value between the parameter's steps is held at the nearest step, and the report says which.
    SemanticParameterReport report;
    ASSERT_EQ (applySemanticPluginParameters (holder, "Comp", juce::JSON::parse (R"({"amount":4})"), &report), 1);
    EXPECT_FLOAT_EQ (stepped.get(), 5.0f);
    ASSERT_EQ (report.takenValues.size(), 1) << report.takenValues.joinIntoString ("\n");
    EXPECT_TRUE (report.takenValues[0].startsWith ("amount: 4 is not a value it takes, set to 5")) << report.takenValues[0];
    EXPECT_TRUE (report.clampedValues.isEmpty());
}
} // namespace kavrodaw::ai
