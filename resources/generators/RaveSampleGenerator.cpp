// Writes the layer sampler's factory library: short synthesised drum, bass, stab, lead and
// effect sounds as 16-bit mono WAV files. Everything is computed from fixed formulas and a fixed
// noise seed, so every build writes the same bytes. Usage: RaveSampleGenerator <output folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;
constexpr double c4 = 261.6255653005986; // pitched sounds are recorded at middle C

struct Noise
{
    std::uint32_t state = 0x2545f491u;

    double next() // uniform in -1..1
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 8388608.0 - 1.0;
    }
};

double saw (double phase) { return 2.0 * (phase - std::floor (phase + 0.5)); }
double square (double phase) { return phase - std::floor (phase) < 0.5 ? 1.0 : -1.0; }

/** Writes the file beside its final name first; it replaces any earlier one only once every
    byte has been written and the file closed, and a failed write leaves no partial file. */
bool writeWav (const std::filesystem::path& path, const std::vector<double>& x)
{
    std::error_code error;
    std::filesystem::create_directories (path.parent_path(), error);

    if (error)
        return false;

    auto temporary = path;
    temporary += ".part";
    std::FILE* f = std::fopen (temporary.c_str(), "wb");

    if (f == nullptr)
        return false;

    auto u32 = [f] (std::uint32_t v) { unsigned char b[4] = { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) }; return std::fwrite (b, 1, 4, f) == 4; };
    auto u16 = [f] (std::uint16_t v) { unsigned char b[2] = { (unsigned char) v, (unsigned char) (v >> 8) }; return std::fwrite (b, 1, 2, f) == 2; };
    const auto dataBytes = (std::uint32_t) (x.size() * 2);
    bool ok = std::fwrite ("RIFF", 1, 4, f) == 4 && u32 (36 + dataBytes) && std::fwrite ("WAVEfmt ", 1, 8, f) == 8
              && u32 (16) && u16 (1) && u16 (1) && u32 (rate) && u32 (rate * 2) && u16 (2) && u16 (16)
              && std::fwrite ("data", 1, 4, f) == 4 && u32 (dataBytes);

    for (size_t i = 0; ok && i < x.size(); ++i)
    {
        const auto v = std::lround (std::fmax (-1.0, std::fmin (1.0, x[i])) * 32767.0);
        ok = u16 ((std::uint16_t) (std::int16_t) v);
    }

    ok = std::fclose (f) == 0 && ok;

    if (ok)
        std::filesystem::rename (temporary, path, error);

    if (! ok || error)
    {
        std::filesystem::remove (temporary, error);
        return false;
    }

    return true;
}

/** Renders seconds of sound from a function of time, with a short fade at the end. */
std::vector<double> render (double seconds, const std::function<double (double, Noise&)>& fn)
{
    Noise noise;
    const auto n = (size_t) (seconds * rate);
    std::vector<double> x (n);

    for (size_t i = 0; i < n; ++i)
    {
        const auto t = (double) i / rate;
        const auto tail = std::fmin (1.0, (double) (n - i) / (0.005 * rate));
        x[i] = fn (t, noise) * tail;
    }

    return x;
}

/** A phase accumulator for swept oscillators. */
struct Phase
{
    double value = 0.0;
    double advance (double hz) { value += hz / rate; return value; }
};

/** A one-pole low-pass. */
struct OnePole
{
    double z = 0.0;
    double run (double x, double hz) { const auto a = std::exp (-2.0 * pi * hz / rate); z = x * (1.0 - a) + z * a; return z; }
};

std::vector<double> kick (double startHz, double endHz, double drop, double decay, double click)
{
    Phase p;
    return render (decay * 6.0, [=] (double t, Noise& n) mutable
    {
        const auto hz = endHz + (startHz - endHz) * std::exp (-t / drop);
        const auto body = std::sin (2.0 * pi * p.advance (hz)) * std::exp (-t / decay);
        return 0.9 * body + click * n.next() * std::exp (-t / 0.002);
    });
}

std::vector<double> snare (double toneHz, double noiseDecay, double toneMix)
{
    Phase p;
    OnePole lp;
    return render (0.45, [=] (double t, Noise& n) mutable
    {
        const auto tone = std::sin (2.0 * pi * p.advance (toneHz)) * std::exp (-t / 0.05);
        const auto raw = n.next();
        const auto bright = raw - lp.run (raw, 1500.0);
        return 0.8 * (toneMix * tone + (1.0 - toneMix) * bright * std::exp (-t / noiseDecay));
    });
}

std::vector<double> hat (double length, double decay)
{
    OnePole lp;
    return render (length, [=] (double t, Noise& n) mutable
    {
        const auto raw = n.next();
        return 0.6 * (raw - lp.run (raw, 7000.0)) * std::exp (-t / decay);
    });
}

std::vector<double> bass (double length, double detune, bool sub)
{
    Phase a, b;
    OnePole lp;
    return render (length, [=] (double t, Noise&) mutable
    {
        const auto hz = c4 / 4.0;
        const auto env = std::fmin (1.0, t / 0.005) * (0.6 + 0.4 * std::exp (-t / 0.3));

        if (sub)
            return 0.8 * env * std::sin (2.0 * pi * a.advance (hz));

        const auto raw = 0.5 * (saw (a.advance (hz)) + saw (b.advance (hz * (1.0 + detune))));
        return 0.8 * env * lp.run (raw, 300.0 + 2500.0 * std::exp (-t / 0.15));
    });
}

std::vector<double> stab (const std::vector<double>& ratios, double cutoff)
{
    std::vector<Phase> phases (ratios.size());
    OnePole lp;
    return render (0.7, [=] (double t, Noise&) mutable
    {
        double sum = 0.0;

        for (size_t i = 0; i < ratios.size(); ++i)
            sum += saw (phases[i].advance (c4 * ratios[i]));

        const auto env = std::fmin (1.0, t / 0.003) * std::exp (-t / 0.18);
        return 0.7 * env * lp.run (sum / (double) ratios.size(), cutoff * (0.3 + std::exp (-t / 0.08)));
    });
}

std::vector<double> lead (bool pluck)
{
    Phase a, vib;
    return render (pluck ? 0.8 : 1.5, [=] (double t, Noise&) mutable
    {
        const auto wobble = 1.0 + 0.006 * std::sin (2.0 * pi * vib.advance (5.5)) * std::fmin (1.0, t / 0.3);
        const auto env = pluck ? std::fmin (1.0, t / 0.002) * std::exp (-t / 0.2) : std::fmin (1.0, t / 0.02) * 0.8;
        return 0.5 * env * square (a.advance (c4 * wobble));
    });
}

std::vector<double> sweep (double length, double fromHz, double toHz, bool noisy)
{
    Phase p;
    OnePole lp;
    return render (length, [=] (double t, Noise& n) mutable
    {
        const auto k = t / length;
        const auto hz = fromHz * std::pow (toHz / fromHz, k);
        const auto env = std::sin (pi * std::fmin (1.0, k * 1.05));

        if (noisy)
            return 0.6 * env * lp.run (n.next(), hz);

        return 0.5 * env * saw (p.advance (hz));
    });
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    const std::filesystem::path root (argv[1]);

    const std::vector<std::pair<std::string, std::vector<double>>> files {
        { "Rave Stab.wav", stab ({ 1.0, 1.189207, 1.498307, 2.0 }, 4000.0) },
        { "Hoover.wav", sweep (1.2, c4 * 0.5, c4, false) },
        { "Kicks/Kick Punch.wav", kick (180.0, 50.0, 0.03, 0.12, 0.3) },
        { "Kicks/Kick Long.wav", kick (150.0, 45.0, 0.05, 0.3, 0.15) },
        { "Kicks/Kick Hard.wav", kick (260.0, 60.0, 0.015, 0.09, 0.5) },
        { "Snares/Snare Crack.wav", snare (190.0, 0.12, 0.35) },
        { "Snares/Clap.wav", snare (900.0, 0.08, 0.05) },
        { "Hats/Hat Closed.wav", hat (0.12, 0.025) },
        { "Hats/Hat Open.wav", hat (0.5, 0.15) },
        { "Hats/Shaker.wav", hat (0.2, 0.06) },
        { "Bass/Bass Saw.wav", bass (1.0, 0.0, false) },
        { "Bass/Bass Reese.wav", bass (1.2, 0.012, false) },
        { "Bass/Sub/Sub Sine.wav", bass (1.0, 0.0, true) },
        { "Stabs/Stab Minor.wav", stab ({ 1.0, 1.189207, 1.498307 }, 3000.0) },
        { "Stabs/Stab Organ.wav", stab ({ 0.5, 1.0, 2.0, 3.0 }, 6000.0) },
        { "Leads/Lead Square.wav", lead (false) },
        { "Leads/Lead Pluck.wav", lead (true) },
        { "FX/Riser.wav", sweep (2.0, 200.0, 8000.0, true) },
        { "FX/Zap Down.wav", sweep (0.4, 3000.0, 60.0, false) },
    };

    for (const auto& [name, samples] : files)
    {
        if (! writeWav (root / name, samples))
        {
            std::fprintf (stderr, "cannot write %s\n", (root / name).c_str());
            return 1;
        }
    }

    return 0;
}
