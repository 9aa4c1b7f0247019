#include "engine/files/AudioFileManager.h"

#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "engine/files/BeatDetector.h"

namespace kavrodaw
{
namespace
{
    constexpr float minFileTempo = 40.0f;
    constexpr float maxFileTempo = 300.0f;

    bool isTempoInRange (double bpm) noexcept { return bpm >= minFileTempo && bpm <= maxFileTempo; }

    float tempoFromMetadata (const juce::StringPairArray& metadata)
    {
        static const char* const keys[] = { "bpm", "BPM", "TBPM", "tempo", "Tempo", "TEMPO",
                                            "BWav_BPM", "bwav_BPM", "bwav_bpm", "com.apple.iTunes.BPM" };
        for (auto* key : keys)
        {
            const auto value = metadata.getValue (key, {}).trim();
            if (value.isEmpty())
                continue;

            const double bpm = value.getDoubleValue();
            if (isTempoInRange (bpm))
                return (float) bpm;
        }
        return 0.0f;
    }

    bool isSeparator (juce::juce_wchar c) noexcept { return c == ' ' || c == '-' || c == '_' || c == '.'; }

    juce::String formatBpm (float bpm) { return juce::String (bpm, 1); }
} // namespace

AudioFileManager::AudioFileManager()
{
    map.publish (std::make_shared<const Map>());
}

AudioFileManager::~AudioFileManager() = default;

float AudioFileManager::parseTempoFromFileName (const juce::String& nameWithoutExtension)
{
    const auto name = nameWithoutExtension.toLowerCase();
    const int length = name.length();
    const auto digitAt = [&] (int i) { return i >= 0 && i < length && juce::CharacterFunctions::isDigit (name[i]); };

    for (int pos = 0; pos < length; ++pos)
    {
        // Digits first: a run of exactly 2 or 3 digits starting here, then separators, then "bpm".
        if (digitAt (pos))
        {
            int end = pos;
            while (digitAt (end))
                ++end;

            const int run = end - pos;
            if (run == 2 || run == 3)
            {
                int after = end;
                while (after < length && isSeparator (name[after]))
                    ++after;

                if (name.substring (after, after + 3) == "bpm")
                {
                    const int bpm = name.substring (pos, end).getIntValue();
                    if (isTempoInRange (bpm))
                        return (float) bpm;
                }
            }
        }

        // "bpm" first, then separators, then a run of 2 or 3 digits.
        if (name.substring (pos, pos + 3) == "bpm")
        {
            int digits = pos + 3;
            while (digits < length && isSeparator (name[digits]))
                ++digits;

            int end = digits;
            while (digitAt (end))
                ++end;

            const int run = end - digits;
            if (run == 2 || run == 3)
            {
                const int bpm = name.substring (digits, end).getIntValue();
                if (isTempoInRange (bpm))
                    return (float) bpm;
            }
        }
    }

    return 0.0f;
}

bool AudioFileManager::loadFile (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD

    lastError.clear();
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
        return refuseLoad ("no such file: " + path);

    if (isLoaded (path))
        return true;

    return adoptDecodedFile (decodeFile (file));
}

AudioFileManager::DecodedFile AudioFileManager::decodeFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto refuse = [] (const juce::String& reason) { return DecodedFile { nullptr, reason }; };

    if (! file.existsAsFile())
        return refuse ("no such file: " + path);

    // The guarded readers report only the frames a file really holds.
    juce::String error;
    auto reader = OutsideAudio::open (file, error);
    if (reader == nullptr)
        return refuse (error);

    // A buffer holds at most 2^31 - 1 samples per channel; longer files are refused
    // rather than silently truncated, and so is a file that would take more than a
    // clip's share of memory.
    if (reader->lengthInSamples <= 0 || reader->numChannels <= 0 || ! std::isfinite (reader->sampleRate) || reader->sampleRate <= 0.0)
        return refuse ("no audio in " + path);

    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return refuse (path + " is longer than 2^31 - 1 frames");

    if ((juce::int64) reader->numChannels * reader->lengthInSamples > maxClipBytes / (juce::int64) sizeof (float))
        return refuse (path + " would take more than " + juce::String (maxClipBytes / (1024 * 1024)) + " MiB decoded");

    auto cached = std::make_shared<CachedFile>();
    cached->path = path;
    cached->sampleRate = reader->sampleRate;
    cached->lengthInSamples = reader->lengthInSamples;
    cached->numChannels = (int) reader->numChannels;
    cached->durationSeconds = (double) reader->lengthInSamples / reader->sampleRate;
    cached->bitsPerSample = (int) reader->bitsPerSample;

    if (auto* format = OutsideAudio::formats().findFormatForFileExtension (file.getFileExtension()))
        cached->formatName = format->getFormatName();

    try
    {
        cached->buffer.setSize (cached->numChannels, (int) reader->lengthInSamples);
        if (! reader->read (&cached->buffer, 0, (int) reader->lengthInSamples, 0, true, true))
            return refuse ("cannot decode " + path);
    }
    catch (...)
    {
        return refuse ("cannot decode " + path);
    }

    // A decoded NaN or infinity would poison every mix bus after the clip.
    for (int ch = 0; ch < cached->buffer.getNumChannels(); ++ch)
    {
        auto* samples = cached->buffer.getWritePointer (ch);
        for (int i = 0; i < cached->buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }

    findTempo (*cached, file, reader->metadataValues);
    return { std::move (cached), {} };
}

namespace
{
    inline float storedIn24BitPcm (float sample) noexcept
    {
        // The writer's float-to-int step, then the 24-bit container, then the reader's scale.
        const double s = sample;
        const int full = s <= -1.0 ? std::numeric_limits<int>::min()
                       : s >= 1.0  ? std::numeric_limits<int>::max()
                                   : juce::roundToInt ((double) std::numeric_limits<int>::max() * s);
        const int kept = (full >> 8) * 256;
        return (float) kept * (1.0f / static_cast<float> (0x7fffffff));
    }
} // namespace

float AudioFileManager::asStoredIn24BitPcm (float sample) noexcept
{
    return storedIn24BitPcm (sample);
}

void AudioFileManager::asStoredIn24BitPcm (const float* in, float* out, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        out[i] = storedIn24BitPcm (in[i]);
}

AudioFileManager::DecodedFile AudioFileManager::decodedFrom24BitWav (const juce::File& file, juce::AudioBuffer<float> storedSamples,
                                                                    double sampleRate)
{
    const auto path = file.getFullPathName();
    if (storedSamples.getNumSamples() <= 0 || storedSamples.getNumChannels() <= 0 || ! (sampleRate > 0.0))
        return { nullptr, "no audio in " + path };
    if ((juce::int64) storedSamples.getNumChannels() * storedSamples.getNumSamples() > maxClipBytes / (juce::int64) sizeof (float))
        return { nullptr, path + " would take more than " + juce::String (maxClipBytes / (1024 * 1024)) + " MiB decoded" };

    auto cached = std::make_shared<CachedFile>();
    cached->path = path;
    cached->sampleRate = sampleRate;
    cached->lengthInSamples = storedSamples.getNumSamples();
    cached->numChannels = storedSamples.getNumChannels();
    cached->durationSeconds = (double) cached->lengthInSamples / sampleRate;
    cached->bitsPerSample = 24;
    if (auto* format = OutsideAudio::formats().findFormatForFileExtension (file.getFileExtension()))
        cached->formatName = format->getFormatName();
    cached->buffer = std::move (storedSamples);

    findTempo (*cached, file, {});
    return { std::move (cached), {} };
}

void AudioFileManager::findTempo (CachedFile& cached, const juce::File& file, const juce::StringPairArray& metadata)
{
    const auto fileName = file.getFileName();
    const float metadataTempo = tempoFromMetadata (metadata);
    const float nameTempo = metadataTempo > 0.0f ? 0.0f : parseTempoFromFileName (file.getFileNameWithoutExtension());

    // A one-shot has no tempo, whatever its name or tags say: it is never stretched to one.
    if (! (cached.sampleRate > 0.0) || cached.buffer.getNumSamples() < 2.0 * cached.sampleRate)
    {
        cached.beatInfo = {};
        Logger::info ("[BeatDetector] " + fileName + " -- a one-shot (under 2 s): no tempo");
    }
    else if (metadataTempo > 0.0f)
    {
        cached.beatInfo = { metadataTempo, 0.0f, true };
        Logger::info ("[BeatDetector] " + fileName + "  BPM=" + formatBpm (metadataTempo) + " (from metadata)");
    }
    else if (nameTempo > 0.0f)
    {
        cached.beatInfo = { nameTempo, 0.0f, true };
        Logger::info ("[BeatDetector] " + fileName + "  BPM=" + formatBpm (nameTempo) + " (from filename)");
    }
    else
    {
        cached.beatInfo = BeatDetector::detect (cached.buffer, cached.sampleRate);
        if (cached.beatInfo.isValid)
            Logger::info ("[BeatDetector] " + fileName + "  BPM=" + formatBpm (cached.beatInfo.bpm)
                          + "  phase=" + juce::String (cached.beatInfo.phaseSeconds, 3) + " s (audio analysis)");
        else
            Logger::info ("[BeatDetector] " + fileName + " -- no reliable beat detected");
    }
}

bool AudioFileManager::adoptDecodedFile (DecodedFile decoded)
{
    JUCE_ASSERT_MESSAGE_THREAD

    lastError.clear();
    if (decoded.file == nullptr)
        return refuseLoad (decoded.error.isNotEmpty() ? decoded.error : juce::String ("nothing decoded"));

    const auto path = decoded.file->path;
    if (isLoaded (path))
        return true;

    publishWith ([&] (Map& m) { m.emplace (path, std::move (decoded.file)); });
    return true;
}

bool AudioFileManager::refuseLoad (const juce::String& reason)
{
    lastError = reason;
    Logger::warning ("[AudioFileManager] " + reason);
    return false;
}

void AudioFileManager::publishWith (const std::function<void (Map&)>& change)
{
    auto next = std::make_shared<Map> (*map.getShared());
    change (*next);
    map.publish (std::move (next));
    sendChangeMessage();
}

const AudioFileManager::CachedFile* AudioFileManager::findRealtime (const juce::String& path) const noexcept
{
    const auto* m = map.get();
    if (m == nullptr)
        return nullptr;

    const auto it = m->find (path);
    return it != m->end() ? it->second.get() : nullptr;
}

BeatInfo AudioFileManager::getBeatInfo (const juce::String& path) const
{
    const auto* f = findRealtime (path);
    return f != nullptr ? f->beatInfo : BeatInfo {};
}

const music::KeyResult* AudioFileManager::getKeyResult (const juce::String& path) const
{
    const auto* f = findRealtime (path);
    return f != nullptr ? &f->key : nullptr;
}

const juce::AudioBuffer<float>* AudioFileManager::getCachedBuffer (const juce::String& path) const noexcept
{
    const auto* f = findRealtime (path);
    return f != nullptr ? &f->buffer : nullptr;
}

const AudioFileManager::CachedFile* AudioFileManager::getFileInfo (const juce::String& path) const noexcept
{
    return findRealtime (path);
}

std::shared_ptr<const AudioFileManager::CachedFile> AudioFileManager::getSharedFile (const juce::String& path) const
{
    const auto& m = map.getShared();
    if (m == nullptr)
        return {};

    const auto it = m->find (path);
    return it != m->end() ? it->second : nullptr;
}

bool AudioFileManager::isLoaded (const juce::String& path) const
{
    return getSharedFile (path) != nullptr;
}

void AudioFileManager::unloadFile (const juce::String& path)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isLoaded (path))
        return;

    publishWith ([&] (Map& m) { m.erase (path); });
}

void AudioFileManager::clearCache()
{
    JUCE_ASSERT_MESSAGE_THREAD
    publishWith ([] (Map& m) { m.clear(); });
}
} // namespace kavrodaw
