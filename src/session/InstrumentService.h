#pragma once

#include "plugins/PluginDescription.h"

#include <functional>
#include <memory>
#include <utility>

namespace kavrodaw::plugins
{
class PluginHost;
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class PluginState;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw
{
class AudioEngine;

/** Sets, replaces and removes the instrument of a track and reaches its live host,
    always at the running engine's sample rate and block size. The one place that
    turns a catalogue entry into a track's stored state and live instrument.

    It holds no state of its own beyond the plug-in manager and the engine it works
    with, so a view may keep a copy of the session's. Message thread only. The swap
    of a live instrument happens outside every chain lock (the track exchanges the
    new instrument under its own instrument lock), so the other tracks keep playing.
*/
class InstrumentService
{
public:
    InstrumentService() = default;
    InstrumentService (plugins::PluginManager* plugins, const AudioEngine* engine) noexcept : plugins (plugins), engine (engine) {}

    void setPluginManager (plugins::PluginManager* manager) noexcept { plugins = manager; }
    void setAudioEngine (const AudioEngine* audioEngine) noexcept { engine = audioEngine; }
    plugins::PluginManager* getPluginManager() const noexcept { return plugins; }

    /** The rate and block size an instrument is loaded at: the engine's while its
        device runs, otherwise 44100 Hz and 512 samples.
    */
    std::pair<double, int> getFormat() const noexcept;

    /** Makes the catalogue entry the track's stored instrument (replacing any, not
        bypassed) and loads it. True when it loaded; a failed load keeps the new stored
        state (saved with the project, shown as not loaded) and no live instrument.
    */
    bool setInstrument (model::Track& track, const plugins::PluginDescription& description) const;

    /** The stored state setInstrument gives a track for the catalogue entry (not bypassed). */
    static std::unique_ptr<model::PluginState> makeRecord (const plugins::PluginDescription& description);

    /** The two halves of setInstrument, for a caller that tells the project in between. */
    void storeInstrument (model::Track& track, const plugins::PluginDescription& description) const;
    bool loadInstrument (model::Track& track) const;

    /** Loads the track's stored instrument when no usable host runs it yet. True when
        one runs afterwards. Without a plug-in manager or a stored state nothing loads.
    */
    bool ensureLoaded (model::Track& track) const;

    /** Unloads the live instrument and clears the stored state. */
    void removeInstrument (model::Track& track) const;

    /** Calls fn with the loaded host (Track::ifInstrumentHostLoaded: on the message thread,
        which alone replaces it, without the instrument lock); false (fn not called) when
        none is loaded. fn should copy what it needs and return quickly.
    */
    bool withHost (model::Track& track, const std::function<void (plugins::PluginHost&)>& fn) const;

private:
    plugins::PluginManager* plugins = nullptr;
    const AudioEngine* engine = nullptr;
};
} // namespace kavrodaw
