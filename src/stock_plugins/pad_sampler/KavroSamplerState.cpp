#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include "app/Logger.h"
#include "stock_plugins/StockStateReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavrodaw::stock
{
namespace
{
    /** A parameter's value as the state's text holds it (what XmlElement writes for a double),
        kept across the samplers of the process: most of a song's samplers hold the same values,
        and writing each out is most of the cost of a state written anew. */
    juce::String valueText (float value)
    {
        static std::mutex lock;
        static std::unordered_map<std::uint32_t, juce::String> texts;
        const auto bits = std::bit_cast<std::uint32_t> (value);
        const std::lock_guard held (lock);
        if (const auto found = texts.find (bits); found != texts.end())
            return found->second;
        if (texts.size() >= 65536)
            texts.clear();
        // A var writes a double as an XmlElement attribute does.
        return texts.emplace (bits, juce::var ((double) value).toString()).first->second;
    }

    constexpr const char* rootTag = "KavroSampler";

    /** The names of the record's attributes. */
    struct AttributeNames
    {
        juce::Identifier id { "id" }, value { "v" }, pad { "pi" }, layer { "li" }, path { "path" }, velocityLow { "vlo" },
            velocityHigh { "vhi" }, roundRobin { "ri" };
    };

    const AttributeNames& attributeNames()
    {
        static const AttributeNames names;
        return names;
    }

    /** One child of the state's record: its tag and attributes, in the order they are written. */
    struct RecordChild
    {
        const char* tag = nullptr;
        std::array<const juce::Identifier*, 5> names {};
        std::array<juce::String, 5> values;
        int numAttributes = 0;

        void add (const juce::Identifier& name, juce::String value)
        {
            names[(size_t) numAttributes] = &name;
            values[(size_t) numAttributes++] = std::move (value);
        }
    };

    /** Gives every child of the record written for these parameter values and pads, in order,
        to visit, while it returns true; true when it took them all. The one description of the
        record: its writing, and the proof that a restored one is what it would write. */
    template <typename Visit>
    bool forEachRecordChild (const juce::Array<juce::AudioProcessorParameter*>& parameters, const std::vector<std::uint32_t>& valueBits,
                             const detail::SamplerPadsSnapshot& pads, int numPads, Visit&& visit)
    {
        const auto& names = attributeNames();
        for (int i = 0; i < parameters.size(); ++i)
        {
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
            {
                RecordChild child { "p" };
                child.add (names.id, withId->getParameterID());
                // The value read with the others, so that the record is that of the values it is kept with.
                child.add (names.value, valueText (std::bit_cast<float> (valueBits[(size_t) i])));
                if (! visit (child))
                    return false;
            }
        }

        for (int pi = 0; pi < numPads; ++pi)
        {
            const auto& layers = pads.pads[(size_t) pi].layers;

            for (int li = 0; li < (int) layers.size(); ++li)
            {
                const auto& layer = layers[(size_t) li];
                // A file that could not be read when the state was restored is written again, not lost.
                const auto path = layer.sample != nullptr ? layer.path() : layer.unreadablePath;

                if (path.isNotEmpty())
                {
                    RecordChild child { "layer" };
                    child.add (names.pad, juce::String (pi));
                    child.add (names.layer, juce::String (li));
                    child.add (names.path, path);
                    child.add (names.velocityLow, juce::String (layer.velLo));
                    child.add (names.velocityHigh, juce::String (layer.velHi));
                    if (! visit (child))
                        return false;
                }

                for (int j = 0; j < (int) layer.roundRobins.size(); ++j)
                {
                    const auto& rr = layer.roundRobins[(size_t) j];
                    const auto rrPath = rr.sample != nullptr ? rr.path() : rr.unreadablePath;

                    if (rrPath.isEmpty())
                        continue;

                    RecordChild child { "rr" };
                    child.add (names.pad, juce::String (pi));
                    child.add (names.layer, juce::String (li));
                    child.add (names.roundRobin, juce::String (j + 1));
                    child.add (names.path, rrPath);
                    if (! visit (child))
                        return false;
                }
            }
        }
        return true;
    }

    /** True when the document is the record written for these values and pads: the same
        children, in the same order, each with the same attributes in the same order, and
        nothing else. */
    bool isRecordOf (const juce::XmlElement& document, const juce::Array<juce::AudioProcessorParameter*>& parameters,
                     const std::vector<std::uint32_t>& valueBits, const detail::SamplerPadsSnapshot& pads, int numPads)
    {
        if (! document.hasTagName (rootTag) || document.getNumAttributes() != 0)
            return false;
        const auto* next = document.getFirstChildElement();
        const bool all = forEachRecordChild (parameters, valueBits, pads, numPads, [&next] (const RecordChild& child)
        {
            if (next == nullptr || ! next->hasTagName (child.tag) || next->getNumAttributes() != child.numAttributes)
                return false;
            for (int a = 0; a < child.numAttributes; ++a)
            {
                // An attribute's name is pooled, as an Identifier is: the same name is the same text.
                const auto& name = next->getAttributeName (a);
                if (name.getCharPointer() != child.names[(size_t) a]->getCharPointer() && name != child.names[(size_t) a]->toString())
                    return false;
                if (next->getAttributeValue (a) != child.values[(size_t) a])
                    return false;
            }
            next = next->getNextElement();
            return true;
        });
        return all && next == nullptr;
    }
} // namespace

void KavroSamplerPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    // What the state is made of, read first: the same values and records give the same bytes.
    const auto& parameters = getParameters();
    std::vector<std::uint32_t> valueBits;
    valueBits.reserve ((size_t) parameters.size());
    for (auto* p : parameters)
        valueBits.push_back (std::bit_cast<std::uint32_t> (p->getValue()));
    const auto snap = currentSnapshot();
    {
        const std::lock_guard lock (writtenStateLock);
        if (! writtenState.data.isEmpty() && writtenState.valueBits == valueBits && writtenState.pads.lock() == snap)
        {
            destData = writtenState.data;
            return;
        }
    }

    juce::XmlElement root (rootTag);
    // The children are made in order and put in last to first: appending one walks the list
    // of those before it, which made the state's read grow with the square of its parameters.
    std::vector<std::unique_ptr<juce::XmlElement>> children;
    (void) forEachRecordChild (parameters, valueBits, *snap, numPads, [&children] (const RecordChild& child)
    {
        auto& e = *children.emplace_back (std::make_unique<juce::XmlElement> (child.tag));
        for (int a = 0; a < child.numAttributes; ++a)
            e.setAttribute (*child.names[(size_t) a], child.values[(size_t) a]);
        return true;
    });

    for (auto it = children.rbegin(); it != children.rend(); ++it)
        root.prependChildElement (it->release());
    copyXmlToBinary (root, destData);

    const std::lock_guard lock (writtenStateLock);
    writtenState = { std::move (valueBits), snap, destData };
}

void KavroSamplerPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    std::unique_ptr<juce::XmlElement> document;

    if (auto r = StockStateReader::readBinaryXml (data, sizeInBytes, document); r.failed() || document == nullptr)
    {
        {
            const std::lock_guard lock (restoredStateLock);
            restoredState = {};
        }
        lastStateError = "Kavro Sampler: " + r.getErrorMessage();
        Logger::error ("KavroSamplerPlugin::setStateInformation -- " + r.getErrorMessage());
        return;
    }

    {
        // As samplePathsInState reads it: a state whose text holds no "path" names no sample.
        const auto* bytes = static_cast<const char*> (data);
        const std::string_view word ("path");
        const bool namesAny = std::search (bytes, bytes + sizeInBytes, word.begin(), word.end()) != bytes + sizeInBytes;
        const std::lock_guard lock (restoredStateLock);
        restoredState = { juce::MemoryBlock (data, (size_t) sizeInBytes), namesAny ? samplePathsOf (*document) : juce::StringArray() };
    }
    lastStateError = {};
    migrateLegacySingleSampleState (*document);
    juce::StringArray unreadable;

    auto restoreLayer = [&] (int pad, int layer, const juce::String& path, bool keepRange, int lo, int hi)
    {
        loadIntoLayer (pad, layer, juce::File (path), true);

        if (keepRange)
            setLayerVelocityRange (pad, layer, lo, hi);

        juce::String loaded;
        int frames = 0;
        peekSampleForPadLayerForUi (pad, layer, loaded, frames);

        if (frames <= 0)
            unreadable.add (path);
    };

    // The values come first and in the parameters' order: each is looked for where the one
    // before it was, and by its id only when it is not there.
    size_t nextParameter = 0;
    const auto parameterNamed = [this, &nextParameter] (const juce::String& id) -> juce::RangedAudioParameter*
    {
        auto* p = nextParameter < parametersInOrder.size() ? parametersInOrder[nextParameter] : nullptr;
        if (p == nullptr || p->getParameterID() != id)
            p = findParameter (id);
        if (p != nullptr)
            nextParameter = (size_t) p->getParameterIndex() + 1;
        return p;
    };

    for (auto* child : document->getChildIterator())
    {
        if (child->hasTagName ("p"))
        {
            const auto v = child->getDoubleAttribute ("v", 0.0);

            if (! std::isfinite (v))
                continue;

            if (auto* p = parameterNamed (child->getStringAttribute ("id")))
                p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (float) v));
        }
        else if (child->hasTagName ("layer"))
        {
            const auto pi = child->getIntAttribute ("pi", -1), li = child->getIntAttribute ("li", 0);
            const auto path = child->getStringAttribute ("path");

            // A layer index past the velocity range would create that many empty layers.
            if (pi >= 0 && pi < numPads && li >= 0 && li <= 127 && path.isNotEmpty() && juce::File::isAbsolutePath (path))
                restoreLayer (pi, li, path, true, child->getIntAttribute ("vlo", 0), child->getIntAttribute ("vhi", 127));
        }
        else if (child->hasTagName ("rr"))
        {
            const auto pi = child->getIntAttribute ("pi", -1), li = child->getIntAttribute ("li", 0);
            const auto path = child->getStringAttribute ("path");

            if (pi >= 0 && pi < numPads && li >= 0 && li <= 127 && path.isNotEmpty() && juce::File::isAbsolutePath (path))
            {
                const auto before = getNumRoundRobinsForLayer (pi, li);
                addRoundRobin (pi, li, juce::File (path), true);
                juce::String loaded;
                peekRoundRobinPathForUi (pi, li, before, loaded);

                if (loaded.isEmpty())
                    unreadable.add (path);
            }
        }
        else if (child->hasTagName ("pad"))
        {
            const auto i = child->getIntAttribute ("i", -1);
            const auto path = child->getStringAttribute ("path");

            if (i >= 0 && i < numPads && path.isNotEmpty() && juce::File::isAbsolutePath (path))
                restoreLayer (i, 0, path, false, 0, 127);
        }
        else if (child->hasTagName ("sample"))
        {
            const auto path = child->getStringAttribute ("path");

            if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
                restoreLayer (0, 0, path, false, 0, 127);
        }
    }

    if (! unreadable.isEmpty())
        lastStateError = "Kavro Sampler: these samples could not be read and were kept for the next save: "
                         + unreadable.joinIntoString (", ");

    // The bytes given are what a read gives while nothing moves, when they hold the very record
    // the sampler would write now: the first save after an open then writes none of its samplers
    // anew. A state of another form (an older one, a value the parameter holds otherwise, a path
    // named another way) is written anew at the first read.
    const auto& parameters = getParameters();
    std::vector<std::uint32_t> valueBits;
    valueBits.reserve ((size_t) parameters.size());
    for (auto* p : parameters)
        valueBits.push_back (std::bit_cast<std::uint32_t> (p->getValue()));
    const auto snap = currentSnapshot();
    if (snap != nullptr && isRecordOf (*document, parameters, valueBits, *snap, numPads))
    {
        const std::lock_guard lock (writtenStateLock);
        writtenState = { std::move (valueBits), snap, juce::MemoryBlock (data, (size_t) sizeInBytes) };
    }
}

juce::StringArray KavroSamplerPlugin::samplePathsInState (const void* data, int sizeInBytes)
{
    juce::StringArray paths;
    // Every sample is named by a "path" attribute, and an attribute's name has no other
    // spelling: a state whose text holds no "path" (a kit without samples) names none, and
    // is not parsed only to find that out.
    const auto* bytes = static_cast<const char*> (data);
    const std::string_view word ("path");
    if (bytes == nullptr || sizeInBytes <= 0
        || std::search (bytes, bytes + sizeInBytes, word.begin(), word.end()) == bytes + sizeInBytes)
        return paths;

    std::unique_ptr<juce::XmlElement> document;
    if (StockStateReader::readBinaryXml (data, sizeInBytes, document).failed() || document == nullptr)
        return paths;
    return samplePathsOf (*document);
}

juce::StringArray KavroSamplerPlugin::samplePathsOf (const juce::XmlElement& document)
{
    // The same elements setStateInformation restores samples from.
    juce::StringArray paths;
    for (auto* child : document.getChildIterator())
        if (child->hasTagName ("layer") || child->hasTagName ("rr") || child->hasTagName ("pad") || child->hasTagName ("sample"))
            if (const auto path = child->getStringAttribute ("path"); path.isNotEmpty() && juce::File::isAbsolutePath (path))
                paths.addIfNotAlreadyThere (path);
    return paths;
}

std::optional<juce::StringArray> KavroSamplerPlugin::samplePathsOfRestoredState (const void* data, int sizeInBytes) const
{
    const std::lock_guard lock (restoredStateLock);
    if (data == nullptr || sizeInBytes <= 0 || restoredState.data.getSize() != (size_t) sizeInBytes
        || std::memcmp (restoredState.data.getData(), data, (size_t) sizeInBytes) != 0)
        return std::nullopt;
    return restoredState.paths;
}

void KavroSamplerPlugin::migrateLegacySingleSampleState (const juce::XmlElement& document)
{
    for (auto* child : document.getChildWithTagNameIterator ("p"))
    {
        const auto id = child->getStringAttribute ("id");

        if (id.startsWith ("p0_") || id.startsWith ("p1_"))
            return;
    }

    for (auto* child : document.getChildWithTagNameIterator ("p"))
    {
        const auto id = child->getStringAttribute ("id");
        const auto v = child->getDoubleAttribute ("v", 0.0);

        if (! std::isfinite (v))
            continue;

        if (id == "volume_db")
        {
            if (auto* p = findParameter ("master_volume_db"))
                p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (float) v));
        }
        else if (id == "root_note")
        {
            setTriggerNoteForPad (0, juce::roundToInt (v));
        }
        else if (auto* p = findParameter ("p0_" + id))
        {
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (float) v));
        }
    }
}

//==============================================================================
const juce::String KavroSamplerPlugin::getProgramName (int index)
{
    static const char* const names[] = { "Default kit", "Tight drums", "Long decay", "Dark filters",
                                         "Bright",      "Short hits",  "One-shot kit", "Gated" };
    return index >= 0 && index < 8 ? names[index] : "";
}

void KavroSamplerPlugin::setCurrentProgram (int index)
{
    index = juce::jlimit (0, 7, index);
    currentProgram.store (index);
    Logger::info ("KavroSamplerPlugin::setCurrentProgram -- " + juce::String (index) + " (" + getProgramName (index) + ")");
    applyFactoryPreset (index);
}

void KavroSamplerPlugin::applyFactoryPreset (int index)
{
    auto set = [] (juce::RangedAudioParameter* p, float value)
    {
        if (p != nullptr)
            p->setValueNotifyingHost (p->convertTo0to1 (value));
    };

    set (masterVolumeParam, 0.0f);
    set (bypassParam, 0.0f);
    set (monoModeParam, 0.0f);
    set (selectedPadParam, 0.0f);

    if (index < 0 || index > 7)
        return;

    struct Row
    {
        float volume, attack, release, cutoff, resonance, fine;
        int mode;
    };

    static constexpr Row rows[] = {
        { 0.0f, 0.5f, 20.0f, 20000.0f, 0.0f, 0.0f, 0 },   { 1.0f, 1.0f, 50.0f, 12000.0f, 0.08f, 0.0f, 0 },
        { -1.0f, 8.0f, 800.0f, 8000.0f, 0.0f, 0.0f, 0 },  { 0.0f, 1.0f, 100.0f, 4000.0f, 0.1f, 0.0f, 0 },
        { 0.5f, 1.0f, 50.0f, 16000.0f, 0.12f, 5.0f, 0 },  { 0.0f, 0.5f, 20.0f, 15000.0f, 0.12f, 0.0f, 0 },
        { 0.5f, 0.5f, 30.0f, 20000.0f, 0.02f, 0.0f, 0 },  { 0.0f, 0.5f, 50.0f, 20000.0f, 0.0f, 0.0f, 1 },
    };

    const auto& row = rows[index];

    for (int p = 0; p < numPads; ++p)
    {
        const auto& pp = padParams[(size_t) p];
        set (pp.triggerNote, (float) (36 + p));
        set (pp.volumeDb, row.volume);
        set (pp.attackMs, row.attack);
        set (pp.decayMs, 0.0f);
        set (pp.sustainPct, 100.0f);
        set (pp.releaseMs, row.release);
        set (pp.filterCutoffHz, row.cutoff);
        set (pp.filterResonance, row.resonance);
        set (pp.fineTuneCents, row.fine);
        set (pp.playbackMode, (float) row.mode);
        set (pp.sampleStartNorm, 0.0f);
        set (pp.sampleEndNorm, 1.0f);
        set (pp.pan, 0.0f);
        set (pp.loopEnabled, 0.0f);
        set (pp.loopStartNorm, 0.25f);
        set (pp.loopEndNorm, 0.75f);
    }
}
} // namespace kavrodaw::stock
