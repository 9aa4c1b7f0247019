// Test LV2 effects with a state interface and without thread-safe restore, for the tests
// that write states into playing plug-ins: stereo, each its two inputs times its "gain"
// port, and
// - "gain": nothing more (its gain starts at 0.1, -20 dB, as a gain on a master would);
// - "latent": its output 480 samples late, which it reports as its latency;
// - "clearing": latent, and every restore() empties its delay line, as a plug-in that
//   resets itself when it takes a state does;
// - "crashing": the gain, whose restore() writes through a null pointer when the test has
//   armed it, the state it is given holds its mark (every state it saves does; the default
//   state a host makes it with does not) and it is active (a host's own save and restore
//   around its activation, as the framework's does in every prepare, pass; armed with 2, those
//   crash too, as a plug-in whose every restore() of its own state breaks);
// - "following": the gain as a compressor's gain reduction is, built up only on the signal
//   it hears: it starts at unity when activated and moves toward its "gain" port with a time
//   constant of 10 ms of signal (silence leaves it where it is), so an instance primed on
//   silence alone plays louder than its setting until it has heard some of the real input.
// One instrument beside them, "controlled": while a note is held it plays a tone at the
// Nyquist frequency (each sample the last one's negative) whose level follows what the MIDI
// left its channel holding: the volume (CC 7, 100 until sent), the mod wheel (CC 1), the pitch
// bend, the channel pressure and the program (each away from its default makes it quieter), so
// that any of them lost shows in its level.
// A test makes every restore() take a while (6 to 30 ms, as one that reads a file does),
// arms the crash and reads the counts through the functions exported at the end.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
constexpr const char* markUri = "urn:kavro:test:lv2-restore#mark";
constexpr uint32_t latencySamples = 480;

enum class Kind
{
    gain,
    latent,
    clearing,
    crashing,
    following
};

std::atomic<long> runs { 0 }, restores { 0 }, overlaps { 0 };
std::atomic<int> restoreMinMicros { 0 }, restoreMaxMicros { 0 }, crashArmed { 0 };
std::atomic<unsigned> pick { 12345u };

struct Effect
{
    Kind kind = Kind::gain;
    const float* in[2] {};
    float* out[2] {};
    const float* gain = nullptr;
    float* latency = nullptr;
    LV2_URID markKey = 0;
    LV2_URID floatType = 0;

    // Plain, as a plug-in's own data is: only a host that keeps restore() and run() apart
    // keeps them from being a data race.
    std::vector<float> line[2];
    uint32_t position = 0;
    bool active = false;
    float heardGain = 1.0f; // "following": the gain it has reached so far
    float followStep = 0.0f;

    std::atomic<int> insideRun { 0 }, insideRestore { 0 };

    bool delays() const noexcept { return kind == Kind::latent || kind == Kind::clearing; }
};

template <Kind kind>
LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp (features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> (features[i]->data);
    if (map == nullptr)
        return nullptr;

    auto* effect = new Effect();
    effect->kind = kind;
    effect->markKey = map->map (map->handle, markUri);
    effect->floatType = map->map (map->handle, LV2_ATOM__Float);
    effect->followStep = (float) (1.0 - std::exp (-1.0 / (0.01 * rate)));
    if (effect->delays())
        for (auto& channel : effect->line)
            channel.assign (latencySamples, 0.0f);
    return effect;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& effect = *static_cast<Effect*> (handle);
    switch (port)
    {
        case 0: effect.in[0] = static_cast<const float*> (data); break;
        case 1: effect.in[1] = static_cast<const float*> (data); break;
        case 2: effect.out[0] = static_cast<float*> (data); break;
        case 3: effect.out[1] = static_cast<float*> (data); break;
        case 4: effect.gain = static_cast<const float*> (data); break;
        case 5: effect.latency = static_cast<float*> (data); break;
        default: break;
    }
}

void run (LV2_Handle handle, uint32_t numSamples)
{
    auto& effect = *static_cast<Effect*> (handle);
    effect.insideRun.fetch_add (1);
    if (effect.insideRestore.load() != 0)
        overlaps.fetch_add (1);

    const float g = effect.gain != nullptr ? *effect.gain : 1.0f;
    if (effect.kind == Kind::following)
    {
        for (uint32_t i = 0; i < numSamples; ++i)
        {
            float level = 0.0f;
            for (int c = 0; c < 2; ++c)
                if (effect.in[c] != nullptr)
                    level = std::max (level, std::abs (effect.in[c][i]));
            if (level > 1.0e-4f)
                effect.heardGain += (g - effect.heardGain) * effect.followStep;
            for (int c = 0; c < 2; ++c)
                if (effect.in[c] != nullptr && effect.out[c] != nullptr)
                    effect.out[c][i] = effect.in[c][i] * effect.heardGain; // in and out may be one buffer
        }
    }
    for (int c = 0; c < 2 && effect.kind != Kind::following; ++c)
    {
        if (effect.in[c] == nullptr || effect.out[c] == nullptr)
            continue;
        if (! effect.delays())
        {
            for (uint32_t i = 0; i < numSamples; ++i)
                effect.out[c][i] = effect.in[c][i] * g;
            continue;
        }
        auto& line = effect.line[c];
        uint32_t at = effect.position;
        for (uint32_t i = 0; i < numSamples; ++i)
        {
            const float x = effect.in[c][i]; // in and out may be one buffer
            effect.out[c][i] = line[at] * g;
            line[at] = x;
            at = (at + 1) % latencySamples;
        }
    }
    if (effect.delays())
        effect.position = (effect.position + numSamples) % latencySamples;
    if (effect.latency != nullptr)
        *effect.latency = effect.delays() ? (float) latencySamples : 0.0f;

    runs.fetch_add (1);
    effect.insideRun.fetch_sub (1);
}

void activate (LV2_Handle handle)
{
    auto& effect = *static_cast<Effect*> (handle);
    effect.active = true;
    effect.heardGain = 1.0f;
}

void deactivate (LV2_Handle handle)
{
    static_cast<Effect*> (handle)->active = false;
}

void cleanup (LV2_Handle handle)
{
    delete static_cast<Effect*> (handle);
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                       const LV2_Feature* const*)
{
    const auto& effect = *static_cast<const Effect*> (handle);
    static const float mark = 1.0f;
    return store (state, effect.markKey, &mark, sizeof (float), effect.floatType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                          const LV2_Feature* const*)
{
    auto& effect = *static_cast<Effect*> (handle);
    effect.insideRestore.fetch_add (1);
    if (effect.insideRun.load() != 0)
        overlaps.fetch_add (1);
    restores.fetch_add (1);

    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const bool marked = retrieve (state, effect.markKey, &size, &type, &flags) != nullptr;

    if (effect.kind == Kind::crashing && marked && (effect.active || crashArmed.load() == 2) && crashArmed.load() != 0)
    {
        // A fault no exception handler sees, as a broken plug-in's.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }

    if (effect.kind == Kind::clearing)
        for (auto& channel : effect.line)
            std::fill (channel.begin(), channel.end(), 0.0f);

    const int low = restoreMinMicros.load(), high = restoreMaxMicros.load();
    if (high > 0)
    {
        const auto next = pick.fetch_add (2654435761u) * 2246822519u;
        const int micros = low + (int) ((next >> 8) % (unsigned) (high - low + 1));
        std::this_thread::sleep_for (std::chrono::microseconds (micros));
    }

    effect.insideRestore.fetch_sub (1);
    return LV2_STATE_SUCCESS;
}

struct Controlled
{
    const LV2_Atom_Sequence* events = nullptr;
    float* out[2] {};
    LV2_URID midiEvent = 0;
    int volume = 100, modWheel = 0, bend = 8192, pressure = 0, program = 0, held = 0;
    float sign = 1.0f;
    bool notes[128] {};

    float level() const noexcept
    {
        // Each one away from its default makes it quieter, so that none lost hides another.
        return held == 0 ? 0.0f
                         : 0.5f * ((float) volume / 127.0f) * (1.0f - 0.5f * (float) modWheel / 127.0f)
                               * (1.0f - 0.5f * (float) std::abs (bend - 8192) / 8192.0f) * (1.0f - 0.5f * (float) pressure / 127.0f)
                               / (1.0f + (float) program / 16.0f);
    }

    void take (const uint8_t* m, uint32_t size) noexcept
    {
        if (size < 2)
            return;
        const int kind = m[0] & 0xf0, first = m[1] & 0x7f, second = size >= 3 ? m[2] & 0x7f : 0;
        const auto noteTo = [this] (int note, bool on)
        {
            if (notes[note] != on)
                held += on ? 1 : -1;
            notes[note] = on;
        };
        if (kind == 0x90 && size >= 3)
            noteTo (first, second > 0);
        else if (kind == 0x80)
            noteTo (first, false);
        else if (kind == 0xb0 && first == 7)
            volume = second;
        else if (kind == 0xb0 && first == 1)
            modWheel = second;
        else if (kind == 0xb0 && (first == 120 || first == 123))
            for (int n = 0; n < 128; ++n)
                noteTo (n, false);
        else if (kind == 0xe0 && size >= 3)
            bend = first | (second << 7);
        else if (kind == 0xd0)
            pressure = first;
        else if (kind == 0xc0)
            program = first;
    }
};

LV2_Handle instantiateControlled (const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp (features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> (features[i]->data);
    if (map == nullptr)
        return nullptr;
    auto* synth = new Controlled();
    synth->midiEvent = map->map (map->handle, LV2_MIDI__MidiEvent);
    return synth;
}

void connectControlled (LV2_Handle handle, uint32_t port, void* data)
{
    auto& synth = *static_cast<Controlled*> (handle);
    if (port == 0)
        synth.events = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == 1 || port == 2)
        synth.out[port - 1] = static_cast<float*> (data);
}

void runControlled (LV2_Handle handle, uint32_t numSamples)
{
    auto& synth = *static_cast<Controlled*> (handle);
    uint32_t done = 0;
    const auto playTo = [&synth, &done] (uint32_t end)
    {
        const float level = synth.level();
        for (; done < end; ++done)
        {
            for (auto* channel : synth.out)
                if (channel != nullptr)
                    channel[done] = synth.sign * level;
            synth.sign = -synth.sign;
        }
    };
    if (synth.events != nullptr)
    {
        LV2_ATOM_SEQUENCE_FOREACH (synth.events, event)
        {
            if (event->body.type != synth.midiEvent)
                continue;
            playTo (std::min (numSamples, (uint32_t) std::max<int64_t> (0, event->time.frames)));
            synth.take (static_cast<const uint8_t*> (LV2_ATOM_BODY_CONST (&event->body)), event->body.size);
        }
    }
    playTo (numSamples);
}

void cleanupControlled (LV2_Handle handle)
{
    delete static_cast<Controlled*> (handle);
}

const void* noExtensionData (const char*)
{
    return nullptr;
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface stateInterface { save, restore };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
}

const LV2_Descriptor descriptors[] {
    { "urn:kavro:test:lv2-restore#gain", instantiate<Kind::gain>, connectPort, activate, run, deactivate, cleanup, extensionData },
    { "urn:kavro:test:lv2-restore#latent", instantiate<Kind::latent>, connectPort, activate, run, deactivate, cleanup, extensionData },
    { "urn:kavro:test:lv2-restore#clearing", instantiate<Kind::clearing>, connectPort, activate, run, deactivate, cleanup, extensionData },
    { "urn:kavro:test:lv2-restore#crashing", instantiate<Kind::crashing>, connectPort, activate, run, deactivate, cleanup, extensionData },
    { "urn:kavro:test:lv2-restore#following", instantiate<Kind::following>, connectPort, activate, run, deactivate, cleanup, extensionData },
    { "urn:kavro:test:lv2-restore#controlled", instantiateControlled, connectControlled, nullptr, runControlled, nullptr, cleanupControlled,
      noExtensionData },
};
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index < sizeof (descriptors) / sizeof (descriptors[0]) ? &descriptors[index] : nullptr;
}

/** From now on every restore() takes between minMicros and maxMicros (0 and 0: as long as it
    needs), and the crashing one crashes on a state with its mark while crashArmed is not 0 (active, or
    with 2 also inactive). */
LV2_SYMBOL_EXPORT void kavro_test_lv2_restore_configure (int minMicros, int maxMicros, int armed)
{
    restoreMinMicros.store (minMicros);
    restoreMaxMicros.store (maxMicros > minMicros ? maxMicros : minMicros);
    crashArmed.store (armed);
}

/** Every run() and restore() of every instance so far, and how often one began while the
    other was inside the same instance. */
LV2_SYMBOL_EXPORT void kavro_test_lv2_restore_counts (long* runCount, long* restoreCount, long* overlapCount)
{
    *runCount = runs.load();
    *restoreCount = restores.load();
    *overlapCount = overlaps.load();
}
