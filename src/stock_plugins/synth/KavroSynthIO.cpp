#include "stock_plugins/synth/KavroSynthPlugin.h"

#include "app/OutsideAudio.h"
#include "stock_plugins/StockStateReader.h"

#include <bit>
#include <sys/stat.h>

namespace kavrodaw::stock
{
namespace
{
constexpr juce::int64 maxImportSamples = (juce::int64) 1 << 24;
constexpr int importChunk = 65536;

bool isRegularFile (const juce::File& f)
{
    struct stat st {};
    return f.getFullPathName().isNotEmpty() && ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

juce::String curveText (const std::array<std::atomic<float>, KavroSynthPlugin::curvePoints>& curve)
{
    juce::String text;

    for (size_t i = 0; i < curve.size(); ++i)
    {
        char buf[48] {};
        std::snprintf (buf, sizeof (buf), "%.6f", (double) curve[i].load (std::memory_order_relaxed));
        if (i > 0)
            text << " ";
        text << buf;
    }

    return text;
}

void readCurve (const juce::String& whole, std::array<std::atomic<float>, KavroSynthPlugin::curvePoints>& curve)
{
    const auto text = whole.trim();
    std::vector<juce::String> pieces;
    juce::String current;

    for (auto c : text)
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            pieces.push_back (current);
            current.clear();
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }

    pieces.push_back (current);

    for (size_t i = 0; i < pieces.size() && i < curve.size(); ++i)
    {
        const auto v = (float) pieces[i].getDoubleValue();
        curve[i].store (std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f, std::memory_order_relaxed);
    }
}
} // namespace

//==============================================================================
void KavroSynthPlugin::publishTable (const std::vector<float>& samples)
{
    jassert (samples.size() == (size_t) tableSize);
    const auto* active = publishedTable.load();
    const auto* reading = tableInUse.load();

    for (auto& t : tables)
    {
        if (t.data() == active || t.data() == reading)
            continue;

        for (size_t i = 0; i < (size_t) tableSize; ++i)
            t[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;

        publishedTable.store (t.data());
        return;
    }

    jassertfalse; // three buffers always leave one free
}

const float* KavroSynthPlugin::acquireTable() noexcept
{
    for (;;)
    {
        const auto* t = publishedTable.load();
        tableInUse.store (t);

        if (publishedTable.load() == t)
            return t;
    }
}

std::vector<float> KavroSynthPlugin::copyWavetable() const
{
    const auto* t = publishedTable.load();
    return std::vector<float> (t, t + tableSize);
}

void KavroSynthPlugin::rebuildWavetable()
{
    std::vector<float> table ((size_t) tableSize);

    for (int f = 0; f < numFrames; ++f)
    {
        const auto m = (float) f / 31.0f;

        for (int n = 0; n < frameSize; ++n)
        {
            const auto p = (float) n / (float) frameSize;
            const auto square = p < 0.5f ? 1.0f : -1.0f;
            const auto saw = 2.0f * p - 1.0f;
            const auto sine = std::sin (juce::MathConstants<float>::twoPi * p);
            table[(size_t) (f * frameSize + n)] = 0.5f * ((1.0f - m) * square + m * saw + (1.0f - m) * saw + m * sine);
        }
    }

    publishTable (table);
    customWavetableLoaded = false;
    wavetableFile.clear();
}

bool KavroSynthPlugin::importWavetableFromFile (const juce::File& file)
{
    if (! isRegularFile (file))
        return false;

    juce::String error;
    const auto reader = OutsideAudio::open (file, error);

    if (reader == nullptr || reader->lengthInSamples < 1 || reader->lengthInSamples > maxImportSamples)
        return false;

    const auto length = (int) reader->lengthInSamples;
    const auto channels = (int) juce::jlimit (1u, 2u, reader->numChannels);
    juce::AudioBuffer<float> chunk (channels, importChunk);

    // First pass: the peak of the first channel.
    float peak = 0.0f;

    for (int start = 0; start < length; start += importChunk)
    {
        const auto n = juce::jmin (importChunk, length - start);

        if (! reader->read (&chunk, 0, n, start, true, channels > 1))
            return false;

        for (int i = 0; i < n; ++i)
        {
            const auto v = chunk.getSample (0, i);
            if (std::isfinite (v))
                peak = juce::jmax (peak, std::abs (v));
        }
    }

    const auto gain = peak > 0.00000001f ? 0.85f / peak : 1.0f;

    // Second pass: the two samples each table point interpolates between, in file order.
    std::vector<int> lo ((size_t) tableSize), hi ((size_t) tableSize);
    std::vector<double> frac ((size_t) tableSize);
    std::vector<float> xlo ((size_t) tableSize), xhi ((size_t) tableSize);

    for (int i = 0; i < tableSize; ++i)
    {
        const auto pos = (double) i * (double) (length - 1) / 65535.0;
        const auto j = (int) std::floor (pos);
        lo[(size_t) i] = j;
        hi[(size_t) i] = juce::jmin (j + 1, length - 1);
        frac[(size_t) i] = pos - j;
    }

    size_t nextLo = 0, nextHi = 0;

    for (int start = 0; start < length; start += importChunk)
    {
        const auto n = juce::jmin (importChunk, length - start);

        if (! reader->read (&chunk, 0, n, start, true, channels > 1))
            return false;

        auto sampleAt = [&] (int index)
        {
            const auto v = chunk.getSample (0, index - start);
            return std::isfinite (v) ? v : 0.0f;
        };

        while (nextLo < lo.size() && lo[nextLo] < start + n)
            xlo[nextLo] = sampleAt (lo[nextLo]), ++nextLo;

        while (nextHi < hi.size() && hi[nextHi] < start + n)
            xhi[nextHi] = sampleAt (hi[nextHi]), ++nextHi;
    }

    std::vector<float> table ((size_t) tableSize);

    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (float) (((1.0 - frac[i]) * xlo[i] + frac[i] * xhi[i]) * gain);

    publishTable (table);
    customWavetableLoaded = true;
    wavetableFile.clear();
    return true;
}

juce::File KavroSynthPlugin::getWavetableLibraryRoot()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("KAVRO_RESOURCES_DIR", {});

    if (env.isNotEmpty() && juce::File::isAbsolutePath (env))
        return juce::File (env).getChildFile ("wavetables");

    // Beside the executable in an install tree; in a build tree, the source tree's
    // resources a few folders up.
    auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    for (int up = 0; up < 6 && dir.exists(); ++up, dir = dir.getParentDirectory())
        if (auto candidate = dir.getChildFile ("resources").getChildFile ("wavetables"); candidate.isDirectory())
            return candidate;

    return {};
}

juce::StringArray KavroSynthPlugin::getWavetableCategories()
{
    juce::StringArray names;
    const auto root = getWavetableLibraryRoot();

    if (root.isDirectory())
        for (const auto& f : root.findChildFiles (juce::File::findDirectories, false, "*"))
            names.add (f.getFileName());

    names.sortNatural();
    names.sort (true);
    return names;
}

juce::StringArray KavroSynthPlugin::getWavetablesInCategory (const juce::String& category)
{
    juce::StringArray names;
    const auto root = getWavetableLibraryRoot();

    if (root.isDirectory() && category.isNotEmpty() && ! category.containsAnyOf ("/\\") && category != ".." && category != ".")
    {
        const auto folder = root.getChildFile (category);

        if (folder.isDirectory())
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
                if (isRegularFile (f))
                    names.add (f.getFileNameWithoutExtension());
    }

    names.sort (true);
    return names;
}

bool KavroSynthPlugin::loadWavetableByName (const juce::String& category, const juce::String& name)
{
    // Names come from the library listing; nothing may climb out of the library.
    for (const auto& part : { category, name })
        if (part.isEmpty() || part.containsAnyOf ("/\\") || part == ".." || part == ".")
            return false;

    const auto root = getWavetableLibraryRoot();

    if (! root.isDirectory())
        return false;

    const auto file = root.getChildFile (category).getChildFile (name + ".wav");

    if (! importWavetableFromFile (file))
        return false;

    wavetableFile = file.getFullPathName();
    return true;
}

float KavroSynthPlugin::previewWavetable (double phase, float position) const noexcept
{
    const auto w = warpAmount != nullptr ? warpAmount->get() : 0.0f;
    const auto m = warpMode != nullptr ? warpMode->getIndex() : 0;
    return oscSample (phase, position, w, m);
}

//==============================================================================
void KavroSynthPlugin::getStateInformation (juce::MemoryBlock& dest)
{
    juce::XmlElement root ("KavroSynth");

    for (auto* p : getParameters())
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
        {
            auto* e = root.createNewChildElement ("p");
            e->setAttribute ("id", withId->getParameterID());
            e->setAttribute ("v", (double) p->getValue());
        }
    }

    root.createNewChildElement ("lfo1curve")->addTextElement (curveText (lfo1Curve));
    root.createNewChildElement ("lfo2curve")->addTextElement (curveText (lfo2Curve));

    if (customWavetableLoaded)
    {
        const auto* t = publishedTable.load();
        juce::MemoryBlock bytes ((size_t) tableSize * 4);
        auto* out = static_cast<char*> (bytes.getData());

        for (int i = 0; i < tableSize; ++i)
        {
            const auto le = juce::ByteOrder::swapIfBigEndian (std::bit_cast<juce::uint32> (t[i]));
            std::memcpy (out + i * 4, &le, 4);
        }

        root.createNewChildElement ("customWt")->addTextElement (juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    }

    if (wavetableFile.isNotEmpty())
        root.createNewChildElement ("wavetable_file")->setAttribute ("path", wavetableFile);

    copyXmlToBinary (root, dest);
}

void KavroSynthPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    lastStateError.clear();

    std::unique_ptr<juce::XmlElement> xml;

    if (const auto read = StockStateReader::readBinaryXml (data, sizeInBytes, xml); read.failed())
    {
        lastStateError = "ZOVad: " + read.getErrorMessage();
        return;
    }

    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("wavetable_file"))
        {
            const auto path = child->getStringAttribute ("path");

            if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            {
                importWavetableFromFile (juce::File (path));
                wavetableFile = path;
            }
        }
        else if (child->hasTagName ("customWt"))
        {
            juce::MemoryOutputStream decoded;

            if (juce::Base64::convertFromBase64 (decoded, child->getAllSubText().trim()) && decoded.getDataSize() >= (size_t) tableSize * 4)
            {
                std::vector<float> table ((size_t) tableSize);
                const auto* in = static_cast<const char*> (decoded.getData());

                // A table is a waveform in [-1, 1]: anything else read back would drive the voices past it.
                for (int i = 0; i < tableSize; ++i)
                {
                    const auto v = std::bit_cast<float> ((juce::uint32) juce::ByteOrder::littleEndianInt (in + i * 4));
                    table[(size_t) i] = std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
                }

                publishTable (table);
                customWavetableLoaded = true;
                wavetableFile.clear();
            }
        }
        else if (child->hasTagName ("lfo1curve") || child->hasTagName ("lfo2curve"))
        {
            readCurve (child->getAllSubText(), child->hasTagName ("lfo1curve") ? lfo1Curve : lfo2Curve);
        }
        else if (child->hasTagName ("p"))
        {
            if (auto* p = findParameter (child->getStringAttribute ("id")))
            {
                const auto v = (float) child->getDoubleAttribute ("v", 0.0);
                p->setValueNotifyingHost (std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f);
            }
        }
    }
}
} // namespace kavrodaw::stock
