#include "ai/tools/PluginSemanticParameterApplier.h"

#include "ai/registry/NameResolver.h"
#include "plugins/Lv2PortUnits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace kavrodaw::ai
{
void addUniqueCandidate (juce::StringArray& list, const juce::String& text)
{
    if (text.isNotEmpty() && ! list.contains (text))
        list.add (text);
}

namespace semanticparams
{
namespace
{
juce::String canonicalName (const juce::String& lowerKey)
{
    if (lowerKey == "thresh" || lowerKey == "threshold")
        return "threshold_db";
    if (lowerKey == "att" || lowerKey == "attack")
        return "attack_ms";
    if (lowerKey == "rel" || lowerKey == "release")
        return "release_ms";
    if (lowerKey == "makeup" || lowerKey == "output" || lowerKey == "gain")
        return "makeup_db";
    if (lowerKey == "wet" || lowerKey == "dry" || lowerKey == "mix")
        return "mix";
    return lowerKey;
}

/** The number a text is, the whole text (spaces around it aside): "-12", "4.5", "1e3"; none for
    anything else ("1,5", "4:1", "12x", a word). */
std::optional<double> wholeNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789.eE"))
        return std::nullopt;
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<double> timeWord (const juce::String& word, bool attack)
{
    if (word == "slow" || word == "long")
        return attack ? 40.0 : 200.0;
    if (word == "medium" || word == "med")
        return attack ? 15.0 : 100.0;
    if (word == "fast" || word == "short")
        return attack ? 3.0 : 40.0;
    if (word == "instant" && attack)
        return 0.5;
    return std::nullopt;
}

std::optional<double> numberFromText (const juce::String& text, const juce::String& canonical, const juce::String& lowerKey)
{
    const auto lower = text.toLowerCase();
    // A ratio as "4:1" or "4.5 : 1": a number to one, nothing else.
    if ((canonical == "ratio" || lowerKey.contains ("ratio")) && text.indexOfChar (':') > 0)
    {
        const auto toOne = wholeNumber (text.fromFirstOccurrenceOf (":", false, false));
        if (toOne.has_value() && *toOne == 1.0)
            return wholeNumber (text.upToFirstOccurrenceOf (":", false, false));
        return std::nullopt;
    }
    if (canonical == "attack_ms")
        if (const auto ms = timeWord (lower, true))
            return ms;
    if (canonical == "release_ms")
        if (const auto ms = timeWord (lower, false))
            return ms;
    if (lower.endsWith ("ms"))
        if (const auto ms = wholeNumber (text.dropLastCharacters (2)))
            return ms;
    if (lower.endsWith ("db"))
        return wholeNumber (text.dropLastCharacters (2));
    return std::nullopt;
}

juce::StringArray candidateNames (const juce::String& canonical, const juce::String& lowerPluginName)
{
    juce::StringArray names;
    addUniqueCandidate (names, canonical);
    const auto add = [&] (std::initializer_list<const char*> more)
    {
        for (const auto* name : more)
            addUniqueCandidate (names, name);
    };

    if (canonical == "threshold_db")
        add ({ "threshold", "thresh", "thres" });
    else if (canonical == "ratio")
    {
        add ({ "ratio" });
        if (lowerPluginName.contains ("fabfilter") || lowerPluginName.contains ("fab filter"))
            add ({ "compression ratio" });
    }
    else if (canonical == "attack_ms")
        add ({ "attack" });
    else if (canonical == "release_ms")
        add ({ "release" });
    else if (canonical == "knee_db" || canonical == "knee")
        add ({ "knee" });
    else if (canonical == "makeup_db")
        add ({ "makeup", "output", "gain" });
    else if (canonical == "mix")
        add ({ "mix", "mix_pct", "wet", "dry" });
    else if (canonical == "lookahead_ms")
        add ({ "lookahead" });
    else if (canonical.startsWith ("eq_"))
    {
        const char* band = canonical.contains ("low") ? "low" : canonical.contains ("mid") ? "mid" : canonical.contains ("high") ? "high" : nullptr;
        if (band != nullptr)
        {
            addUniqueCandidate (names, band);
            if (canonical.contains ("freq"))
                addUniqueCandidate (names, juce::String (band) + " freq");
            if (canonical.contains ("gain"))
                addUniqueCandidate (names, juce::String (band) + " gain");
        }
    }
    return names;
}

juce::String idOf (juce::AudioProcessorParameter& parameter)
{
    return parameterIdentifier (parameter);
}

int score (const juce::String& candidate, const juce::String& lowerId, const juce::String& lowerName)
{
    if (candidate.isEmpty())
        return 0;
    if (lowerId == candidate)
        return 300;
    if (lowerName == candidate)
        return 250;
    if (lowerId.isNotEmpty() && lowerId.contains (candidate))
        return 220;
    // Not a name lookup: a parameter is scored by the words of a known kind of parameter (the
    // alias table), and one named by its whole name or id was taken before.
    if (lowerName.contains (candidate))
        return 150;
    return 0;
}

juce::AudioProcessorParameter* chooseParameter (juce::AudioPluginInstance& instance, const juce::String& key,
                                                const juce::String& canonical, const juce::String& lowerPluginName)
{
    const auto& parameters = instance.getParameters();
    for (const auto& target : { key, canonical })
        for (auto* parameter : parameters)
            if (idOf (*parameter) == target && target.isNotEmpty())
                return parameter;

    // The parameter's own identifier or name, as the plug-in shows it, in any case.
    for (auto* parameter : parameters)
        if (idOf (*parameter).equalsIgnoreCase (key) || parameter->getName (256).trim().equalsIgnoreCase (key))
            return parameter;

    const auto candidates = candidateNames (canonical, lowerPluginName);
    juce::AudioProcessorParameter* best = nullptr;
    int bestScore = 0;
    for (auto* parameter : parameters)
    {
        const auto lowerId = idOf (*parameter).toLowerCase();
        const auto lowerName = parameter->getName (256).toLowerCase();
        for (const auto& candidate : candidates)
        {
            const int s = score (candidate.toLowerCase(), lowerId, lowerName);
            if (s > bestScore)
            {
                bestScore = s;
                best = parameter;
            }
        }
    }
    return best;
}

double roundHalfEven (double value) { return std::nearbyint (value); }

juce::String general (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}

bool setIfInRange (juce::AudioProcessorParameter& parameter, float normalised)
{
    if (! (normalised >= 0.0f && normalised <= 1.0f))
        return false;
    parameter.setValueNotifyingHost (normalised);
    return true;
}

juce::StringArray candidateTexts (const juce::String& valueText, double number, const juce::String& canonical)
{
    juce::StringArray texts;
    addUniqueCandidate (texts, valueText);
    const double rounded = roundHalfEven (number);
    const auto r = juce::String ((juce::int64) juce::jlimit (-9.0e18, 9.0e18, rounded));
    const auto d = juce::String (number, 2);
    const auto g = general (number);

    if (canonical == "ratio")
    {
        addUniqueCandidate (texts, r + ":1");
        addUniqueCandidate (texts, r + " : 1");
        if (std::abs (number - rounded) > 0.000001)
            addUniqueCandidate (texts, d + ":1");
        addUniqueCandidate (texts, g);
        addUniqueCandidate (texts, r);
    }
    else if (canonical == "attack_ms" || canonical == "release_ms" || canonical == "lookahead_ms" || canonical == "hold_ms")
    {
        addUniqueCandidate (texts, r + " ms");
        addUniqueCandidate (texts, r + "ms");
        addUniqueCandidate (texts, d + " ms");
        addUniqueCandidate (texts, r);
        addUniqueCandidate (texts, g);
    }
    else if (canonical == "threshold_db" || canonical == "makeup_db" || canonical == "knee_db" || canonical == "knee")
    {
        addUniqueCandidate (texts, d + " dB");
        addUniqueCandidate (texts, r + " dB");
        addUniqueCandidate (texts, g);
    }
    else
    {
        addUniqueCandidate (texts, g);
        if (std::abs (number - rounded) <= 0.000001)
            addUniqueCandidate (texts, r);
    }
    return texts;
}

/** True for an LV2 control port whose plain values run linearly from 0 to 1 (its text
    is its plain value). */
bool isPlainUnitRange (juce::AudioProcessorParameter& parameter)
{
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);
    if (hosted == nullptr || ! hosted->getParameterID().startsWith ("sym:") || parameter.isDiscrete() || parameter.isBoolean())
        return false;
    const auto plain = [&] (float normalised) { return parameter.getText (normalised, 32).getFloatValue(); };
    const auto near = [] (float a, float b) { return std::abs (a - b) < 1.0e-4f; };
    return near (plain (0.0f), 0.0f) && near (plain (0.5f), 0.5f) && near (plain (1.0f), 1.0f);
}

/** The number a parameter's text starts with, when it starts with one. */
std::optional<double> leadingNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto first = trimmed[0];
    const bool numeric = juce::CharacterFunctions::isDigit (first)
                         || ((first == '-' || first == '+' || first == '.') && juce::CharacterFunctions::isDigit (trimmed[1]));
    if (! numeric)
        return std::nullopt;
    return trimmed.getDoubleValue();
}

/** The text after the number a text starts with, trimmed ("kHz" of "2.5 kHz"); the whole
    text when it starts with none. */
juce::String afterLeadingNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    int end = 0;
    if (trimmed[0] == '-' || trimmed[0] == '+')
        ++end;
    while (end < trimmed.length() && (juce::CharacterFunctions::isDigit (trimmed[end]) || trimmed[end] == '.'))
        ++end;
    return trimmed.substring (end).trim();
}

/** True for a text that is a number in the parameter's own unit, written as its own texts
    write it or as its label says ("2.5 kHz", "-6dB", "30 %"): the number part whole, the rest
    nothing but that unit. "4:1" for a gain is none: its "4" is no gain of 4 dB. */
bool isNumberInItsUnit (juce::AudioProcessorParameter& parameter, const juce::String& text, const juce::String& declaredUnit)
{
    const auto trimmed = text.trim();
    if (wholeNumber (trimmed).has_value())
        return true;
    const auto unit = afterLeadingNumber (trimmed);
    if (! leadingNumber (trimmed).has_value() || ! wholeNumber (trimmed.dropLastCharacters (unit.length())).has_value())
        return false;
    if (unit.isEmpty())
        return true;
    juce::StringArray units;
    units.add (parameter.getLabel().trim());
    units.add (declaredUnit);
    for (const float normalised : { 0.0f, 0.5f, 1.0f })
        units.add (afterLeadingNumber (parameter.getText (normalised, 64)));
    for (const auto& own : units)
        if (own.isNotEmpty() && own.equalsIgnoreCase (unit))
            return true;
    return false;
}

/** True for a number written with a unit ("4 ms", "-6 dB") on a parameter that shows a unit
    of its own which is another: "4 ms" is no gain of 4 dB. A parameter that shows no unit
    takes the number as it is. */
bool isInAnotherUnit (juce::AudioProcessorParameter& parameter, const juce::String& text, const juce::String& declaredUnit)
{
    const auto unit = afterLeadingNumber (text);
    if (unit.isEmpty() || ! leadingNumber (text).has_value())
        return false;
    juce::StringArray units;
    units.add (parameter.getLabel().trim());
    units.add (declaredUnit);
    for (const float normalised : { 0.0f, 0.5f, 1.0f })
        if (leadingNumber (parameter.getText (normalised, 64)).has_value())
            units.add (afterLeadingNumber (parameter.getText (normalised, 64)));
    units.removeEmptyStrings();
    return ! units.isEmpty() && ! units.contains (unit, true);
}

/** Where a number fell outside a parameter's range and was set to its nearest end: the
    text that says so, or empty. low and high are the range's ends in the units the number
    was given in. */
juce::String clampNote (juce::AudioProcessorParameter& parameter, double number, double low, double high)
{
    const auto tolerance = 1.0e-4 * juce::jmax (1.0, std::abs (high - low));
    if (number >= std::min (low, high) - tolerance && number <= std::max (low, high) + tolerance)
        return {};
    auto shown = parameter.getCurrentValueAsText().trim();
    if (const auto label = parameter.getLabel().trim(); label.isNotEmpty() && ! shown.endsWith (label))
        shown << " " << label;
    return general (number) + " is outside " + general (std::min (low, high)) + " to " + general (std::max (low, high)) + ", set to "
           + shown;
}

/** The ends of a parameter's range as its own texts give them, when both are numbers. */
std::optional<std::pair<double, double>> textRange (juce::AudioProcessorParameter& parameter)
{
    const auto low = leadingNumber (parameter.getText (0.0f, 64));
    const auto high = leadingNumber (parameter.getText (1.0f, 64));
    if (! low || ! high)
        return std::nullopt;
    return std::pair { *low, *high };
}

bool sameNumber (double a, double b, double scale)
{
    return std::abs (a - b) <= 1.0e-4 * juce::jmax (1.0, std::abs (scale));
}

/** True when the parameter's own text for the value starts with the number. */
bool readsAs (juce::AudioProcessorParameter& parameter, float normalised, double number)
{
    const auto shown = leadingNumber (parameter.getText (normalised, 64));
    return shown.has_value() && sameNumber (*shown, number, number);
}

/** The text that says a number inside the range was not taken as it was asked, and what the
    parameter holds instead (a step or a conversion that rounds). */
juce::String takenNote (juce::AudioProcessorParameter& parameter, double number)
{
    auto shown = parameter.getCurrentValueAsText().trim();
    if (const auto label = parameter.getLabel().trim(); label.isNotEmpty() && ! shown.endsWith (label))
        shown << " " << label;
    return general (number) + " is not a value it takes, set to " + shown;
}

/** Sets the parameter to the number. clamped tells of a number beyond the range, set to its
    nearest end; taken of a number inside it that the parameter could not hold as asked. */
bool setNumber (juce::AudioProcessorParameter& parameter, double number, const juce::String& valueText, const juce::String& canonical,
                juce::String& clamped, juce::String& taken, juce::String& refused)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        const int count = choice->choices.size();
        const double index = roundHalfEven (number);
        if (index >= 0.0 && index < count)
        {
            // A number between two indices is the nearer one, and the answer says which it took.
            if (! setIfInRange (parameter, choice->convertTo0to1 ((float) index)))
                return false;
            if (index != number)
                taken = takenNote (parameter, number);
            return true;
        }

        // Past the last index, a number is a choice only as its whole name ("16" among "8", "16"),
        // never the choice whose words hold its digits ("1_16").
        const auto found = NameResolver::findChoice (general (number), choice->choices, parameter.getName (64).trim());
        if (found.found())
            return setIfInRange (parameter, choice->convertTo0to1 ((float) found.index()));
        refused = found.refusal;
        return false;
    }
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        parameter.setValueNotifyingHost (number >= 0.5 ? 1.0f : 0.0f);
        return true;
    }
    if (auto* floating = dynamic_cast<juce::AudioParameterFloat*> (&parameter))
    {
        if (canonical == "mix")
        {
            if (floating->range.end > 2.0f && number >= 0.0 && number <= 1.0)
                number *= 100.0;
            else if (floating->range.end <= 2.0f && number > 1.0)
                number *= 0.01;
        }
        parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, floating->convertTo0to1 ((float) number)));
        clamped = clampNote (parameter, number, floating->range.start, floating->range.end);
        if (clamped.isEmpty() && ! sameNumber (floating->get(), number, floating->range.getRange().getLength()))
            taken = takenNote (parameter, number);
        return true;
    }
    if (auto* integer = dynamic_cast<juce::AudioParameterInt*> (&parameter))
    {
        const auto limited = juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                                           roundHalfEven (number));
        parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, integer->convertTo0to1 ((float) limited)));
        clamped = clampNote (parameter, limited, integer->getRange().getStart(), integer->getRange().getEnd());
        if (clamped.isEmpty() && ! sameNumber (limited, number, 1.0))
            taken = takenNote (parameter, number);
        return true;
    }

    // A ratio on a parameter that runs from 0 (none) to 1 (limiting), as slopes in dB per
    // dB do: R:1 is the slope 1 - 1/R.
    if (canonical == "ratio" && number > 1.0 && isPlainUnitRange (parameter))
        return setIfInRange (parameter, (float) (1.0 - 1.0 / number));

    // The texts are offered in turn. The first whose value the parameter shows as the number
    // asked wins; without one, the first that converts at all. Some of them round the number
    // ("0.4" offered as the ratio "0:1"), which a continuous knob would take as 0.
    float chosen = -1.0f, firstConverted = -1.0f; // below 0: none
    bool exact = false;
    for (const auto& text : candidateTexts (valueText, number, canonical))
    {
        const auto normalised = parameter.getValueForText (text);
        if (! (normalised >= 0.0f && normalised <= 1.0f))
            continue;
        if (readsAs (parameter, normalised, number))
        {
            chosen = normalised;
            exact = true;
            break;
        }
        if (firstConverted < 0.0f)
            firstConverted = normalised;
    }
    if (! exact)
        chosen = firstConverted;

    if (chosen >= 0.0f && setIfInRange (parameter, chosen))
    {
        const auto ends = textRange (parameter);
        // A conversion that keeps to the range (an LV2 port's does) lands on an end for a
        // number beyond it: the caller hears which value was taken instead.
        if (ends && (chosen <= 0.0f || chosen >= 1.0f))
            clamped = clampNote (parameter, number, ends->first, ends->second);
        // A number inside a range the texts show in plain numbers that was not taken as asked.
        if (! exact && clamped.isEmpty() && ends && number >= std::min (ends->first, ends->second)
            && number <= std::max (ends->first, ends->second))
            taken = takenNote (parameter, number);
        return true;
    }
    return number >= 0.0 && number <= 1.0 && setIfInRange (parameter, (float) number);
}

/** The value of a word that is one of the parameter's own value texts ("Off", "Peak",
    "Low Shelf"), compared without case; none for any other word. A word is never read
    as a number: "loud" is no threshold. */
std::optional<float> valueForWord (juce::AudioProcessorParameter& parameter, const juce::String& word)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        std::vector<NameCandidate> choices;
        for (const auto& c : choice->choices)
            choices.push_back (NameCandidate::of (c));
        if (const auto fits = NameResolver::keyEqual (word, choices); fits.size() == 1)
            return choice->convertTo0to1 ((float) fits.front());
        return std::nullopt;
    }
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto lower = word.toLowerCase();
        if (lower == "on" || lower == "true" || lower == "yes")
            return 1.0f;
        if (lower == "off" || lower == "false" || lower == "no")
            return 0.0f;
        return std::nullopt;
    }
    // A stepped parameter names its steps; a continuous one (a huge step count) has no words.
    constexpr int mostStepsNamed = 1024;
    const int steps = parameter.getNumSteps();
    if (steps < 2 || steps > mostStepsNamed)
        return std::nullopt;
    for (int i = 0; i < steps; ++i)
    {
        const float normalised = (float) i / (float) (steps - 1);
        if (parameter.getText (normalised, 64).trim().equalsIgnoreCase (word))
            return normalised;
    }
    return std::nullopt;
}

/** One entry of a call's parameters: its name as given, the name it is looked up by, and
    its value as a number (a switch as 0 or 1, a text read in the parameter's words) or
    as the text given. */
struct Entry
{
    juce::String key, canonical, valueText;
    std::optional<double> number;

    /** None for an entry without a name. */
    static std::optional<Entry> read (const juce::NamedValueSet::NamedValue& property)
    {
        Entry entry;
        entry.key = property.name.toString().trim();
        if (entry.key.isEmpty())
            return std::nullopt;
        const auto lowerKey = entry.key.toLowerCase();
        entry.canonical = canonicalName (lowerKey);
        const auto& value = property.value;
        if (value.isBool())
            entry.number = (bool) value ? 1.0 : 0.0;
        else if (value.isInt() || value.isInt64() || value.isDouble())
            entry.number = (double) value;
        else if (value.isString())
        {
            entry.valueText = value.toString().trim();
            entry.number = numberFromText (entry.valueText, entry.canonical, lowerKey);
        }
        return entry;
    }
};
} // namespace
} // namespace semanticparams

juce::String parameterUnit (juce::AudioPluginInstance& instance, juce::AudioProcessorParameter& parameter)
{
    if (const auto label = parameter.getLabel().trim(); label.isNotEmpty())
        return label;
    // An LV2 port's unit is in its plug-in's data; the hosting framework shows none.
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);
    if (hosted == nullptr || ! hosted->getParameterID().startsWith ("sym:"))
        return {};
    const auto description = instance.getPluginDescription();
    if (description.pluginFormatName != "LV2")
        return {};
    return plugins::Lv2PortUnits::unitOf (description.fileOrIdentifier, hosted->getParameterID().substring (4));
}

juce::String parameterIdentifier (juce::AudioProcessorParameter& parameter)
{
    juce::String id;
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter))
        id = withId->getParameterID();
    else if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        id = hosted->getParameterID();
    return id.startsWith ("sym:") ? id.substring (4) : id;
}

juce::StringArray unknownParameterNames (juce::AudioPluginInstance& instance, const juce::String& pluginName, const juce::var& parameters)
{
    using namespace semanticparams;

    juce::StringArray unknown;
    auto* object = parameters.getDynamicObject();
    if (object == nullptr || parameters.isArray())
        return unknown;

    // The same entries, looked up the same way, as applySemanticPluginParameters reports them.
    const auto lowerPluginName = pluginName.toLowerCase();
    for (const auto& property : object->getProperties())
        if (const auto entry = Entry::read (property); entry && (! entry->number || std::isfinite (*entry->number))
                                                        && chooseParameter (instance, entry->key, entry->canonical, lowerPluginName) == nullptr)
            unknown.add (entry->key);
    return unknown;
}

int applySemanticPluginParameters (juce::AudioPluginInstance& instance, const juce::String& pluginName, const juce::var& parameters,
                                   SemanticParameterReport* report)
{
    using namespace semanticparams;

    auto* object = parameters.getDynamicObject();
    if (object == nullptr || parameters.isArray())
        return 0;

    const auto lowerPluginName = pluginName.toLowerCase();
    int applied = 0;

    for (const auto& property : object->getProperties())
    {
        auto entry = Entry::read (property);
        if (! entry)
            continue;
        const auto& key = entry->key;
        const auto& canonical = entry->canonical;
        const auto& valueText = entry->valueText;
        auto& number = entry->number;

        if (number && ! std::isfinite (*number))
        {
            if (report != nullptr)
                report->refusedValues.add (key);
            continue;
        }

        auto* parameter = chooseParameter (instance, key, canonical, lowerPluginName);
        if (parameter == nullptr)
        {
            if (report != nullptr)
                report->unknownNames.add (key);
            continue;
        }

        // A ratio's "4:1" is read as a ratio alone; any other number with a unit is this
        // parameter's only in the unit it shows, or its plug-in's data declares.
        const auto unit = parameterUnit (instance, *parameter);
        const bool anotherUnit = number && valueText.isNotEmpty() && valueText.indexOfChar (':') < 0
                                 && isInAnotherUnit (*parameter, valueText, unit);
        if (anotherUnit)
            number.reset();

        bool set = false;
        juce::String clamped, taken, refused;
        // A choice given a number as text, where no choice is called so, is given that number
        // (its index): the plug-in's own conversion read any text that names no choice as the
        // first choice, so "5" and "13" both set "1_1" and were answered as set.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter); choice != nullptr && ! number && valueText.isNotEmpty())
        {
            std::vector<NameCandidate> choices;
            for (const auto& c : choice->choices)
                choices.push_back (NameCandidate::of (c));
            if (NameResolver::keyEqual (valueText, choices).empty())
                number = wholeNumber (valueText);
        }

        if (number)
            set = setNumber (*parameter, *number, valueText, canonical, clamped, taken, refused);
        else if (anotherUnit)
            set = false;
        else if (valueText.isNotEmpty() && isNumberInItsUnit (*parameter, valueText, unit))
            set = setIfInRange (*parameter, parameter->getValueForText (valueText));
        else if (const auto word = valueText.isNotEmpty() ? valueForWord (*parameter, valueText) : std::nullopt)
            set = setIfInRange (*parameter, *word);
        else if (valueText.isNotEmpty())
        {
            // The plug-in's own conversion may know the word; it is taken only when the
            // value it gives reads back as that word (a conversion that reads any word as 0
            // sets nothing).
            const auto converted = parameter->getValueForText (valueText);
            if (converted >= 0.0f && converted <= 1.0f && parameter->getText (converted, 64).trim().equalsIgnoreCase (valueText))
                set = setIfInRange (*parameter, converted);
        }
        applied += set ? 1 : 0;
        // A text that is neither a number (in the parameter's unit) nor one of its own value
        // texts is refused as a whole, naming the parameter: no part of it is taken for a value.
        if (! set && report != nullptr)
            report->refusedValues.add (refused.isNotEmpty() ? key + " (" + refused + ")"
                                       : anotherUnit ? key + " (\"" + valueText + "\" is neither a number nor one of the values of "
                                                         + parameter->getName (64).trim() + ": it is in " + afterLeadingNumber (valueText)
                                                         + ", and " + parameter->getName (64).trim() + " is in "
                                                         + (unit.isNotEmpty() ? unit : parameter->getLabel().trim()) + ")"
                                       : valueText.isNotEmpty() && ! number
                                           ? key + " (\"" + valueText + "\" is neither a number nor one of the values of "
                                                 + parameter->getName (64).trim() + ")"
                                           : key);
        if (set && clamped.isNotEmpty() && report != nullptr)
            report->clampedValues.add (key + ": " + clamped);
        if (set && taken.isNotEmpty() && report != nullptr)
            report->takenValues.add (key + ": " + taken);
    }
    return applied;
}
} // namespace kavrodaw::ai
