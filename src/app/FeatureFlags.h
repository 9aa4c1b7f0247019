#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace kavrodaw
{
/** How far along a feature is; listings name the stages with FeatureFlags::getStageName. */
enum FlagStage : int
{
    experimental = 0,
    stable = 1,
    internal = 2
};

/** One feature switch: its key, its labels and its default. */
struct FlagDef
{
    juce::String key;
    juce::String displayName;
    juce::String description;
    int stage = FlagStage::experimental;
    bool defaultValue = false;
};

/** The process-wide table of feature switches.

    A fixed list of definitions with defaults, plus the user's overrides, which
    live in the settings file under "featureFlags" (one boolean property per
    overridden key). The overrides are read once, when the table is created;
    every change writes the whole "featureFlags" object back through the settings
    store's locked load-change-save, and only then tells the listeners.

    Changes and listener calls belong to the message thread; queries may come
    from any thread.
*/
class FeatureFlags final
{
public:
    /** Told after an override of a key was set or cleared and saved. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void featureFlagChanged (const juce::String& key) = 0;
    };

    /** The one table, created on first use with the built-in definitions and the stored overrides. */
    static FeatureFlags& instance();

    /** A table with the built-in definitions and the overrides stored now. The
        application uses instance(); tests may build their own.
    */
    FeatureFlags();

    /** The built-in definitions, in listing order. */
    static std::vector<FlagDef> getBuiltInFlags();

    /** "experimental", "stable", "internal", or "unknown" for any other value. */
    static juce::String getStageName (int stage);

    /** Replaces the definition with the same key in place, or appends it. */
    void registerFlag (const FlagDef& def);

    /** The first definition with this key, or null. The pointer is valid until the next registerFlag. */
    const FlagDef* findFlag (const juce::String& key) const;

    /** Every definition, in listing order. */
    std::vector<FlagDef> getFlags() const;

    bool getDefault (const juce::String& key) const;

    /** The override when there is one; else the definition's default; else false. */
    bool isEnabled (const juce::String& key) const;
    bool hasOverride (const juce::String& key) const;

    /** Stores the override (any key), saves, then tells every listener, even when the value did not change. */
    void setOverride (const juce::String& key, bool value);

    /** Removes the key's override, saves and tells the listeners; nothing when there was none. */
    void clearOverride (const juce::String& key);

    /** Removes every override, saves once, then tells the listeners once per removed key in key order. */
    void clearAllOverrides();

    /** Reads the overrides from the settings file again, replacing those in memory. */
    void loadOverrides();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    void saveOverrides() const;
    void notify (const juce::String& key);

    mutable juce::CriticalSection lock;
    std::vector<FlagDef> flags;
    std::map<juce::String, bool> overrides; // ordered by case-sensitive comparison
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeatureFlags)
};
} // namespace kavrodaw
