#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sqlite3.h>

#include "app/Logger.h"

#include <memory>

namespace kavrodaw::test
{
/** Collects the log lines written while it lives (lines from other threads arrive once
    the message loop runs).
*/
struct LibraryLogCapture
{
    std::shared_ptr<juce::StringArray> lines = std::make_shared<juce::StringArray>();
    std::shared_ptr<juce::CriticalSection> guard = std::make_shared<juce::CriticalSection>();

    LibraryLogCapture()
    {
        Logger::setSink ([l = lines, g = guard] (const juce::String& line)
                         {
                             const juce::ScopedLock sl (*g);
                             l->add (line);
                         });
    }
    ~LibraryLogCapture() { Logger::setSink ({}); }

    int countContaining (const juce::String& text) const
    {
        const juce::ScopedLock sl (*guard);
        int n = 0;
        for (const auto& line : *lines)
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    juce::StringArray all() const
    {
        const juce::ScopedLock sl (*guard);
        return *lines;
    }
};

/** A second, plain SQLite connection on a catalogue file, for reading back what the
    catalogue wrote and for holding locks.
*/
struct RawConnection
{
    sqlite3* db = nullptr;

    explicit RawConnection (const juce::File& file)
    {
        sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~RawConnection() { sqlite3_close_v2 (db); }

    bool exec (const juce::String& sql) { return sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK; }

    /** Every row's first column as text, in order. */
    juce::StringArray column (const juce::String& sql)
    {
        juce::StringArray values;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step (statement) == SQLITE_ROW)
            {
                const auto* text = sqlite3_column_text (statement, 0);
                values.add (text != nullptr ? juce::String::fromUTF8 (reinterpret_cast<const char*> (text)) : juce::String ("<null>"));
            }
        sqlite3_finalize (statement);
        return values;
    }

    juce::String value (const juce::String& sql) { return column (sql)[0]; }
};

inline juce::AudioBuffer<float> sineBuffer (int channels, int numSamples, double sampleRate, double frequency, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, v);
    }
    return buffer;
}

/** Writes a short tone in the format the extension names (wav, aiff, aif, flac, ogg). */
inline bool writeAudioFile (const juce::File& file, int numSamples = 4410, double sampleRate = 44100.0)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (extension == ".aiff" || extension == ".aif")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (extension == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (extension == ".ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    if (format == nullptr)
        return false;

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    const int bits = extension == ".ogg" ? 32 : 16;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, 1, bits, {}, extension == ".ogg" ? 4 : 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now

    const auto tone = sineBuffer (1, numSamples, sampleRate, 440.0, 0.25f);
    return writer->writeFromAudioSampleBuffer (tone, 0, numSamples);
}

/** Writes the buffer as a WAV file (32-bit float unless bits says otherwise). */
inline bool writeWavBuffer (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits = 32)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace kavrodaw::test
