#include "app/AppSettings.h"

namespace kavrodaw
{
namespace
{
    const juce::Identifier globalPresetMappingsKey ("globalPresetMappings");
    const juce::Identifier globalSampleMappingsKey ("globalSampleMappings");
    const juce::Identifier idProperty ("id");
    const juce::Identifier weightProperty ("weight");

    juce::String newMappingId() { return juce::Uuid().toString(); }

    /** A new object holding the same properties; nested values are shared. */
    juce::var copyOf (juce::DynamicObject& source)
    {
        auto* copy = new juce::DynamicObject(); // owned by the returned var
        for (auto& property : source.getProperties())
            copy->setProperty (property.name, property.value);
        return juce::var (copy);
    }

    /** The mapping's id, after giving it a new one when it has none. */
    juce::String ensureMappingId (juce::DynamicObject& mapping)
    {
        const auto id = mapping.getProperty (idProperty).toString().trim();
        if (id.isNotEmpty())
            return id;
        const auto fresh = newMappingId();
        mapping.setProperty (idProperty, fresh);
        return fresh;
    }

    juce::Array<juce::var> sanitizeMappings (const juce::var& stored)
    {
        juce::Array<juce::var> result;
        if (auto* array = stored.getArray())
        {
            for (const auto& element : *array)
            {
                auto* source = element.getDynamicObject();
                if (source == nullptr || ! element.isObject())
                    continue;

                auto copy = copyOf (*source);
                auto* obj = copy.getDynamicObject();
                if (obj->getProperty (idProperty).toString().trim().isEmpty())
                    obj->setProperty (idProperty, newMappingId());
                if (! obj->hasProperty (weightProperty))
                    obj->setProperty (weightProperty, 1.0);
                result.add (copy);
            }
        }
        return result;
    }

    /** The sanitised list. A stored mapping without an id gets one, and the ids are written
        back at once, so that the id a caller sees stays valid for later removal or replacement.
    */
    juce::Array<juce::var> readMappings (const juce::Identifier& key)
    {
        juce::Array<juce::var> result;
        AppSettings::modifyRoot ([&] (juce::DynamicObject& root)
        {
            const auto stored = root.getProperty (key);
            bool gaveIds = false;
            if (auto* array = stored.getArray())
            {
                for (auto& element : *array)
                {
                    auto* obj = element.getDynamicObject();
                    if (obj != nullptr && element.isObject() && obj->getProperty (idProperty).toString().trim().isEmpty())
                    {
                        obj->setProperty (idProperty, newMappingId());
                        gaveIds = true;
                    }
                }
            }
            result = sanitizeMappings (stored);
            return gaveIds;
        });
        return result;
    }

    void writeMappings (const juce::Identifier& key, const juce::Array<juce::var>& mappings)
    {
        juce::Array<juce::var> stored;
        for (const auto& element : mappings)
        {
            auto* source = element.getDynamicObject();
            if (source == nullptr || ! element.isObject())
                continue;
            auto copy = copyOf (*source);
            (void) ensureMappingId (*copy.getDynamicObject());
            stored.add (copy);
        }
        AppSettings::setValue (key, stored);
    }

    juce::String upsertMapping (const juce::Identifier& key, const juce::var& mapping)
    {
        auto* source = mapping.getDynamicObject();
        if (source == nullptr || ! mapping.isObject())
            return {};

        std::lock_guard<std::recursive_mutex> lock (AppSettings::getLock());
        auto copy = copyOf (*source);
        const auto id = ensureMappingId (*copy.getDynamicObject());

        auto list = readMappings (key);
        bool replaced = false;
        for (auto& element : list)
        {
            if (element.getProperty (idProperty, {}).toString() == id)
            {
                element = copy;
                replaced = true;
                break;
            }
        }
        if (! replaced)
            list.add (copy);

        writeMappings (key, list);
        return id;
    }

    bool removeMapping (const juce::Identifier& key, const juce::String& id)
    {
        std::lock_guard<std::recursive_mutex> lock (AppSettings::getLock());
        auto list = readMappings (key);
        bool removed = false;
        for (int i = list.size(); --i >= 0;)
        {
            if (list.getReference (i).getProperty (idProperty, {}).toString() == id)
            {
                list.remove (i);
                removed = true;
            }
        }
        if (removed)
            writeMappings (key, list);
        return removed;
    }
} // namespace

juce::Array<juce::var> AppSettings::getGlobalPresetMappings() { return readMappings (globalPresetMappingsKey); }
void AppSettings::setGlobalPresetMappings (const juce::Array<juce::var>& m) { writeMappings (globalPresetMappingsKey, m); }
juce::String AppSettings::upsertGlobalPresetMapping (const juce::var& m) { return upsertMapping (globalPresetMappingsKey, m); }
bool AppSettings::removeGlobalPresetMapping (const juce::String& id)     { return removeMapping (globalPresetMappingsKey, id); }

juce::Array<juce::var> AppSettings::getGlobalSampleMappings() { return readMappings (globalSampleMappingsKey); }
void AppSettings::setGlobalSampleMappings (const juce::Array<juce::var>& m) { writeMappings (globalSampleMappingsKey, m); }
juce::String AppSettings::upsertGlobalSampleMapping (const juce::var& m) { return upsertMapping (globalSampleMappingsKey, m); }
bool AppSettings::removeGlobalSampleMapping (const juce::String& id)     { return removeMapping (globalSampleMappingsKey, id); }
} // namespace kavrodaw
