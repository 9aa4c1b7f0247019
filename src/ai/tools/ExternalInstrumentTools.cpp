#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "engine/AudioEngine.h"
#include "model/ModelRanges.h"
#include "model/Project.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace kavrodaw::ai
{
namespace
{
using Action = std::unique_ptr<juce::UndoableAction>;

juce::String trackLabel (model::Project& project, const juce::Uuid& id, const juce::String& nameWhenGone)
{
    if (const auto* track = project.getTrack (id))
        return track->getName();
    return nameWhenGone;
}

/** Lists the MIDI outputs as they are when the text is asked for; changes nothing ("List MIDI outputs"). */
class ListMidiOutputsAction final : public model::DAWAction
{
public:
    explicit ListMidiOutputsAction (AudioEngine* e) : model::DAWAction ("List MIDI outputs"), engine (e) {}

    bool perform() override { return true; }
    bool undo() override { return true; }
    bool isResultOnly() const noexcept override { return true; }
    /** Nothing: it changes nothing. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts(); }

    juce::String getToolResultText() const override
    {
        std::vector<std::pair<juce::String, juce::String>> outputs;
        if (engine != nullptr)
        {
            for (const auto& info : engine->getMidiDeviceManager().getAvailableOutputDevices())
                outputs.emplace_back (info.name, info.identifier);
        }
        else
        {
            for (const auto& info : juce::MidiOutput::getAvailableDevices())
                outputs.emplace_back (info.name, info.identifier);
        }

        if (outputs.empty())
            return "No MIDI output devices found.";

        juce::String text ("Available MIDI output devices:\n");
        for (size_t i = 0; i < outputs.size(); ++i)
            text << "  " << (int) i << ". " << outputs[i].first << "  [identifier: " << outputs[i].second << "]\n";
        text << "\nUse the 'identifier' value (not the name) when calling configure_external_instrument.";
        return text;
    }

private:
    AudioEngine* engine;
};

struct ExternalSettings
{
    bool enabled = false;
    juce::String device;
    int channel = 0, left = 0, right = 0;
    float latencyMs = 0.0f;

    static ExternalSettings readFrom (const model::Track& t)
    {
        return { t.isExternalInstrument(), t.getMidiOutputDevice(), t.getMidiOutputChannel(),
                 t.getExternalAudioReturnLeft(), t.getExternalAudioReturnRight(), t.getExternalLatencyMs() };
    }

    void writeTo (model::Track& t) const
    {
        t.setExternalInstrument (enabled);
        t.setMidiOutputDevice (device);
        t.setMidiOutputChannel (channel);
        t.setExternalAudioReturnLeft (left);
        t.setExternalAudioReturnRight (right);
        t.setExternalLatencyMs (latencyMs);
    }
};

/** Makes the track an external instrument ("Configure external instrument"). The track is
    kept by id, so undo and redo act on it wherever it has moved, and on no track once it is gone. */
class ConfigExtInstAction final : public model::DAWAction
{
public:
    ConfigExtInstAction (model::Project& p, const model::Track& track, ExternalSettings s)
        : model::DAWAction ("Configure external instrument"), project (p), trackId (track.getId()), trackName (track.getName()),
          settings (std::move (s))
    {
    }

    bool perform() override
    {
        auto* track = project.getTrack (trackId);
        if (track == nullptr)
            return false;
        previous = ExternalSettings::readFrom (*track);
        settings.writeTo (*track);
        tools::touch (project);
        return true;
    }

    /** The track's settings, where its external instrument is. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts().trackSettings (trackId); }

    bool undo() override
    {
        auto* track = project.getTrack (trackId);
        if (track == nullptr)
            return false;
        previous.writeTo (*track);
        tools::touch (project);
        return true;
    }

    juce::String getToolResultText() const override
    {
        juce::String text;
        text << "Track '" << trackLabel (project, trackId, trackName) << "' configured as external instrument:\n"
             << "  MIDI output: " << settings.device << " (ch " << settings.channel << ")\n"
             << "  Audio return: inputs " << settings.left
             << (settings.right < 0 ? juce::String (" (mono)") : "+" + juce::String (settings.right))
             << "\n  Latency comp: " << juce::String (settings.latencyMs, 1) << " ms\n"
             << "Rebuild the audio graph (e.g. press play) to activate.";
        return text;
    }

private:
    model::Project& project;
    juce::Uuid trackId;
    juce::String trackName;
    ExternalSettings settings, previous;
};

/** Turns the external-instrument flag off, keeping the other settings ("Disable external instrument"). */
class DisableExtInstAction final : public model::DAWAction
{
public:
    DisableExtInstAction (model::Project& p, const model::Track& track)
        : model::DAWAction ("Disable external instrument"), project (p), trackId (track.getId()), trackName (track.getName())
    {
    }

    bool perform() override
    {
        auto* track = project.getTrack (trackId);
        if (track == nullptr)
            return false;
        wasEnabled = track->isExternalInstrument();
        track->setExternalInstrument (false);
        tools::touch (project);
        return true;
    }

    /** The track's settings, where its external instrument is. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts().trackSettings (trackId); }

    bool undo() override
    {
        auto* track = project.getTrack (trackId);
        if (track == nullptr)
            return false;
        track->setExternalInstrument (wasEnabled);
        tools::touch (project);
        return true;
    }

    juce::String getToolResultText() const override
    {
        return "Track '" + trackLabel (project, trackId, trackName) + "' reverted to normal instrument mode.";
    }

private:
    model::Project& project;
    juce::Uuid trackId;
    juce::String trackName;
    bool wasEnabled = false;
};

/** The track the track_index argument names; null, with the reason given to the
    caller, when it names no track. */
model::Track* existingTrack (model::Project& project, const juce::var& args)
{
    const auto index = tools::integer (args, "track_index");
    auto* track = index ? project.getTrackByIndex (*index) : nullptr;
    if (track == nullptr)
        (void) tools::refuse ("track_index " + tools::text (args, "track_index") + " names no track (the project has "
                              + juce::String (project.getNumTracks()) + " tracks, counted from 0)");
    return track;
}
} // namespace

void registerExternalInstrumentActions (ActionRegistry& registry)
{
    auto* engine = registry.getServices().audioEngine;

    tools::addTool (registry, "list_midi_output_devices", ToolLevel::read,
                    "Lists all available MIDI output devices with their names and identifiers. Use the identifier value "
                    "when configuring external instruments.",
                    tools::emptySchema,
                    [engine] (model::Project&, plugins::PluginManager*, const juce::var&) -> Action
                    { return std::make_unique<ListMidiOutputsAction> (engine); });

    tools::addTool (registry, "configure_external_instrument", ToolLevel::edit,
                    "Configures a track as an external hardware instrument. MIDI from clips and live input will go to the "
                    "specified device, and audio will be received from the specified interface inputs. Use "
                    "list_midi_output_devices first to get the device identifier.",
                    R"j({"type":"object","properties":{)j"
                    R"j("track_index":{"type":"integer","minimum":0,"description":"Zero-based track index"},)j"
                    R"j("midi_device_identifier":{"type":"string","description":"MIDI output device identifier from list_midi_output_devices"},)j"
                    R"j("midi_channel":{"type":"integer","minimum":1,"maximum":16,"description":"MIDI channel to send on (1-16)"},)j"
                    R"j("audio_return_left":{"type":"integer","minimum":0,"description":"Audio interface input channel for left (0-based)"},)j"
                    R"j("audio_return_right":{"type":"integer","minimum":-1,"description":"Audio interface input channel for right (0-based, -1 for mono)"},)j"
                    R"j("latency_ms":{"type":"number","minimum":0,"maximum":2000,"description":"Round-trip latency compensation in milliseconds (0 = none)"}},)j"
                    R"j("required":["track_index","midi_device_identifier","midi_channel","audio_return_left"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        auto* track = existingTrack (project, args);
                        const auto channel = tools::integer (args, "midi_channel");
                        const auto left = tools::integer (args, "audio_return_left");
                        const auto right = tools::has (args, "audio_return_right") ? tools::integer (args, "audio_return_right")
                                                                                   : left.has_value() ? tools::toInt ((double) *left + 1.0)
                                                                                                      : std::nullopt;
                        if (track == nullptr || ! channel || ! left || ! right)
                            return nullptr;

                        // Kept as the track stores them, so the report tells what was stored.
                        ExternalSettings settings;
                        settings.enabled = true;
                        settings.device = tools::text (args, "midi_device_identifier");
                        settings.channel = model::ranges::midiOutputChannel (*channel);
                        settings.left = model::ranges::deviceChannel (*left, -1);
                        settings.right = model::ranges::deviceChannel (*right, -1);
                        settings.latencyMs = tools::has (args, "latency_ms")
                                                 ? model::ranges::externalLatencyMs ((float) juce::jlimit (-1.0e6, 1.0e6, tools::number (args, "latency_ms")))
                                                 : 0.0f;
                        return std::make_unique<ConfigExtInstAction> (project, *track, settings);
                    });

    tools::addTool (registry, "disable_external_instrument", ToolLevel::edit,
                    "Reverts a track from external instrument mode back to normal instrument/plugin mode.",
                    R"j({"type":"object","properties":{"track_index":{"type":"integer","minimum":0,"description":"Zero-based track index"}},"required":["track_index"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const auto* track = existingTrack (project, args);
                        if (track == nullptr)
                            return nullptr;
                        return std::make_unique<DisableExtInstAction> (project, *track);
                    });
}
} // namespace kavrodaw::ai
