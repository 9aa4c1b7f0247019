#include "plugins/Lv2PortUnits.h"

#include <lilv/lilv.h>
#include <lv2/units/units.h>

#include <memory>
#include <mutex>

namespace kavrodaw::plugins
{
namespace
{
    /** The symbol of a unit of the LV2 units ontology, from its URI; empty for another. */
    juce::String symbolOfKnownUnit (const juce::String& uri)
    {
        static const std::map<juce::String, juce::String> known {
            { LV2_UNITS__db, "dB" },      { LV2_UNITS__hz, "Hz" },     { LV2_UNITS__khz, "kHz" },  { LV2_UNITS_PREFIX "mhz", "MHz" },
            { LV2_UNITS__ms, "ms" },      { LV2_UNITS__s, "s" },       { LV2_UNITS_PREFIX "min", "min" },
            { LV2_UNITS__pc, "%" },       { LV2_UNITS_PREFIX "cent", "ct" }, { LV2_UNITS_PREFIX "semitone12TET", "semi" },
            { LV2_UNITS_PREFIX "bpm", "BPM" }, { LV2_UNITS_PREFIX "beat", "beats" }, { LV2_UNITS_PREFIX "bar", "bars" },
            { LV2_UNITS_PREFIX "oct", "oct" }, { LV2_UNITS_PREFIX "degree", "deg" }, { LV2_UNITS_PREFIX "frame", "frames" },
            { LV2_UNITS_PREFIX "m", "m" }, { LV2_UNITS_PREFIX "cm", "cm" }, { LV2_UNITS_PREFIX "mm", "mm" },
            { LV2_UNITS_PREFIX "km", "km" }, { LV2_UNITS_PREFIX "inch", "in" }, { LV2_UNITS_PREFIX "mile", "mi" },
            { LV2_UNITS_PREFIX "midiNote", "note" }, { LV2_UNITS_PREFIX "coef", "" },
        };
        const auto found = known.find (uri);
        return found != known.end() ? found->second : juce::String();
    }

    struct NodeDeleter
    {
        void operator() (LilvNode* node) const { lilv_node_free (node); }
    };
    using Node = std::unique_ptr<LilvNode, NodeDeleter>;

    struct WorldDeleter
    {
        void operator() (LilvWorld* world) const { lilv_world_free (world); }
    };

    /** One world for the readings, its folders and what was read from it. */
    struct Reader
    {
        std::mutex lock;
        std::unique_ptr<LilvWorld, WorldDeleter> world;
        juce::Array<juce::File> folders;
        std::map<juce::String, std::map<juce::String, juce::String>> read;

        LilvWorld& loaded()
        {
            if (world == nullptr)
            {
                world.reset (lilv_world_new());
                lilv_world_load_all (world.get());
                for (const auto& folder : folders)
                    for (const auto& bundle : folder.findChildFiles (juce::File::findDirectories, false, "*.lv2"))
                    {
                        const Node uri (lilv_new_file_uri (world.get(), nullptr,
                                                           juce::File::addTrailingSeparator (bundle.getFullPathName()).toRawUTF8()));
                        lilv_world_load_bundle (world.get(), uri.get());
                    }
            }
            return *world;
        }

        std::map<juce::String, juce::String> unitsOf (const juce::String& pluginUri)
        {
            auto& w = loaded();
            std::map<juce::String, juce::String> units;
            const Node uri (lilv_new_uri (&w, pluginUri.toRawUTF8()));
            const auto* plugin = uri != nullptr ? lilv_plugins_get_by_uri (lilv_world_get_all_plugins (&w), uri.get()) : nullptr;
            if (plugin == nullptr)
                return units;

            const Node unitPredicate (lilv_new_uri (&w, LV2_UNITS__unit));
            const Node symbolPredicate (lilv_new_uri (&w, LV2_UNITS__symbol));
            const Node controlClass (lilv_new_uri (&w, LV2_CORE__ControlPort));
            for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, i);
                if (port == nullptr || ! lilv_port_is_a (plugin, port, controlClass.get()))
                    continue;
                const Node unit (lilv_port_get (plugin, port, unitPredicate.get()));
                if (unit == nullptr)
                    continue;
                juce::String symbol;
                if (lilv_node_is_uri (unit.get()))
                    symbol = symbolOfKnownUnit (juce::String::fromUTF8 (lilv_node_as_uri (unit.get())));
                // A unit of the plug-in's own says its symbol itself.
                if (symbol.isEmpty())
                    if (const Node own (lilv_world_get (&w, unit.get(), symbolPredicate.get(), nullptr)); own != nullptr)
                        symbol = juce::String::fromUTF8 (lilv_node_as_string (own.get()));
                if (symbol.isNotEmpty())
                    units[juce::String::fromUTF8 (lilv_node_as_string (lilv_port_get_symbol (plugin, port)))] = symbol;
            }
            return units;
        }
    };

    Reader& reader()
    {
        static Reader instance;
        return instance;
    }
} // namespace

std::map<juce::String, juce::String> Lv2PortUnits::unitsOf (const juce::String& pluginUri)
{
    auto& r = reader();
    const std::scoped_lock hold (r.lock);
    if (const auto known = r.read.find (pluginUri); known != r.read.end())
        return known->second;
    return r.read[pluginUri] = r.unitsOf (pluginUri);
}

juce::String Lv2PortUnits::unitOf (const juce::String& pluginUri, const juce::String& portSymbol)
{
    const auto units = unitsOf (pluginUri);
    const auto found = units.find (portSymbol);
    return found != units.end() ? found->second : juce::String();
}

void Lv2PortUnits::addBundleFolder (const juce::File& folder)
{
    auto& r = reader();
    const std::scoped_lock hold (r.lock);
    r.folders.addIfNotAlreadyThere (folder);
    r.world.reset();
    r.read.clear();
}
} // namespace kavrodaw::plugins
