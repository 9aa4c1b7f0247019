#include "engine/midi/ControlSurfaceProfiles.h"

namespace kavrodaw::control
{
namespace
{
    Assignment make (ControlSurfaceAction action, MidiBindingType type, int number, int channel = 1,
                     int trackIndex = -1, EncoderMode encoder = EncoderMode::absolute)
    {
        Assignment a;
        a.action = action;
        a.trackIndex = trackIndex;
        a.binding.channel = channel;
        a.binding.type = type;
        a.binding.number = number;
        a.binding.encoder = encoder;
        return a;
    }

    Assignment note (ControlSurfaceAction action, int number, int trackIndex = -1)
    {
        return make (action, MidiBindingType::note, number, 1, trackIndex);
    }

    Assignment cc (ControlSurfaceAction action, int number, int trackIndex = -1, EncoderMode encoder = EncoderMode::absolute)
    {
        return make (action, MidiBindingType::controller, number, 1, trackIndex, encoder);
    }

    Assignment pitchBend (ControlSurfaceAction action, int channel, int trackIndex = -1)
    {
        return make (action, MidiBindingType::pitchBend, 0, channel, trackIndex);
    }
} // namespace

using A = ControlSurfaceAction;

DeviceProfile makeMcuProfile()
{
    DeviceProfile p;
    p.id = "mcu";
    p.name = "Mackie Control Universal";
    p.deviceNamePatterns = { "Mackie Control", "MCU", "X-Touch", "BCF2000", "Komplete Kontrol DAW" };

    auto& a = p.assignments;
    a.push_back (note (A::transportRewind, 91));
    a.push_back (note (A::transportFastForward, 92));
    a.push_back (note (A::transportStop, 93));
    a.push_back (note (A::transportPlay, 94));
    a.push_back (note (A::transportRecord, 95));
    a.push_back (note (A::transportLoop, 86));
    a.push_back (note (A::markerPrevious, 84));
    a.push_back (note (A::markerNext, 85));

    for (int s = 0; s < 8; ++s)
    {
        a.push_back (note (A::trackArm, s, s));
        a.push_back (note (A::trackSolo, 8 + s, s));
        a.push_back (note (A::trackMute, 16 + s, s));
        a.push_back (note (A::trackSelect, 24 + s, s));
        a.push_back (pitchBend (A::trackVolume, s + 1, s));
    }

    a.push_back (pitchBend (A::masterVolume, 9));
    a.push_back (cc (A::playheadScrub, 60, -1, EncoderMode::signedBit));
    for (int s = 0; s < 8; ++s)
        a.push_back (cc (A::trackPan, 16 + s, s, EncoderMode::signedBit));
    return p;
}

DeviceProfile makeKompleteKontrolMk2Profile()
{
    DeviceProfile p;
    p.id = "ni-s-series-mk2";
    p.name = "NI Komplete Kontrol S-Series MK2 (MIDI mode)";
    p.deviceNamePatterns = { "KOMPLETE KONTROL S", "Komplete Kontrol M" };

    auto& a = p.assignments;
    a.push_back (cc (A::transportPlay, 102));
    a.push_back (cc (A::transportRecord, 103));
    a.push_back (cc (A::transportStop, 104));
    a.push_back (cc (A::transportLoop, 105));
    a.push_back (cc (A::metronome, 106));
    a.push_back (cc (A::tempoTap, 107));
    a.push_back (cc (A::undo, 108));
    a.push_back (cc (A::redo, 109));
    a.push_back (cc (A::selectedMute, 110));
    a.push_back (cc (A::selectedSolo, 111));
    a.push_back (cc (A::playheadScrub, 52, -1, EncoderMode::signedBit));
    a.push_back (cc (A::trackSelectPrevious, 50));
    a.push_back (cc (A::trackSelectNext, 51));
    a.push_back (cc (A::markerPrevious, 48));
    a.push_back (cc (A::markerNext, 49));
    a.push_back (cc (A::masterVolume, 14));
    for (int t = 0; t < 7; ++t)
        a.push_back (cc (A::trackVolume, 15 + t, t));
    return p;
}

//==============================================================================
ProfileRegistry::ProfileRegistry()
{
    registerProfile (makeMcuProfile());
    registerProfile (makeKompleteKontrolMk2Profile());
}

ProfileRegistry& ProfileRegistry::instance()
{
    static ProfileRegistry registry; // thread-safe initialisation
    return registry;
}

void ProfileRegistry::registerProfile (DeviceProfile profile)
{
    const std::lock_guard<std::mutex> g (mutex);
    profiles.push_back (std::make_unique<DeviceProfile> (std::move (profile)));
}

std::vector<DeviceProfile> ProfileRegistry::getProfiles() const
{
    const std::lock_guard<std::mutex> g (mutex);
    std::vector<DeviceProfile> copy;
    copy.reserve (profiles.size());
    for (const auto& p : profiles)
        copy.push_back (*p);
    return copy;
}

const DeviceProfile* ProfileRegistry::findById (const juce::String& id) const
{
    const std::lock_guard<std::mutex> g (mutex);
    for (const auto& p : profiles)
        if (p->id == id)
            return p.get();
    return nullptr;
}

const DeviceProfile* ProfileRegistry::findForDeviceName (const juce::String& deviceName) const
{
    const auto lowered = deviceName.toLowerCase();
    const std::lock_guard<std::mutex> g (mutex);
    for (const auto& p : profiles)
        for (const auto& pattern : p->deviceNamePatterns)
            if (lowered.contains (pattern.toLowerCase()))
                return p.get();
    return nullptr;
}
} // namespace kavrodaw::control
