#include "model/midifile/MidiFileParser.h"

#include "app/OutsideText.h"

#include <algorithm>
#include <array>

namespace kavrodaw::model
{
namespace
{
    constexpr const char* tooShortText = "Data too short for MIDI header";

    void beginParse (MidiFileData& data, MidiParseReport& report)
    {
        data.clear();
        report.ok = false;
        report.errors.clear();
        report.warnings.clear();
    }

    bool fail (MidiParseReport& report, const juce::String& text)
    {
        report.errors.push_back ({ 0, text });
        report.ok = false;
        return false;
    }

    void warn (MidiParseReport& report, const juce::String& text)
    {
        report.warnings.push_back ({ 0, text });
    }

    bool startsWith (const void* data, size_t size, const char* magic) noexcept
    {
        return size >= 4 && std::memcmp (data, magic, 4) == 0;
    }

    juce::uint32 readLittleEndian32 (const juce::uint8* p) noexcept
    {
        return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
    }

    juce::uint32 readBigEndian32 (const juce::uint8* p) noexcept
    {
        return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
    }

    /** Meta texts are UTF-8; bytes that are not valid UTF-8 are taken as Latin-1
        rather than letting a decoder run past the payload. */
    juce::String textFromBytes (const juce::uint8* bytes, int size)
    {
        if (size <= 0)
            return {};

        juce::HeapBlock<char> copy ((size_t) size + 1, true);
        std::memcpy (copy.get(), bytes, (size_t) size);

        if (juce::CharPointer_UTF8::isValidString (copy.get(), size))
            return juce::String (juce::CharPointer_UTF8 (copy.get()));

        juce::String text;
        text.preallocateBytes ((size_t) size * 2);
        for (int i = 0; i < size; ++i)
            text += juce::String::charToString ((juce::juce_wchar) bytes[i]);
        return text;
    }

    /** The payload of a meta event, as JUCE measured it when it read the event. */
    struct MetaPayload
    {
        int type = -1;
        const juce::uint8* bytes = nullptr;
        int size = 0;
    };

    MetaPayload metaPayload (const juce::MidiMessage& message)
    {
        MetaPayload payload;
        payload.type = message.getMetaEventType();
        payload.size = juce::jmax (0, message.getMetaEventLength());
        payload.bytes = message.getMetaEventData();

        // Never trust a declared length past the bytes the message holds.
        const auto* raw = message.getRawData();
        const auto available = (int) (raw + message.getRawDataSize() - payload.bytes);
        payload.size = juce::jlimit (0, juce::jmax (0, available), payload.size);
        return payload;
    }

    struct FileWideMaps
    {
        std::vector<MidiTempoChange> tempo;
        std::vector<MidiTimeSignatureChange> timeSignatures;
        std::vector<MidiKeySignatureChange> keySignatures;
    };

    /** Tempo, time-signature and key-signature events, read by their own lengths;
        a malformed one is warned about and skipped. */
    void takeFileWideMeta (const MetaPayload& meta, double tick, FileWideMaps& maps, MidiParseReport& report)
    {
        if (meta.type == 0x51)
        {
            if (meta.size < 3)
            {
                warn (report, "Malformed tempo event skipped (fewer than 3 data bytes)");
                return;
            }
            auto micros = ((int) meta.bytes[0] << 16) | ((int) meta.bytes[1] << 8) | (int) meta.bytes[2];
            if (micros == 0)
                micros = 500000;
            maps.tempo.push_back ({ tick, juce::jlimit (1, 1000000000, micros) });
        }
        else if (meta.type == 0x58)
        {
            if (meta.size < 2 || meta.bytes[1] > 7)
            {
                warn (report, "Malformed time signature event skipped");
                return;
            }
            maps.timeSignatures.push_back ({ tick, (int) meta.bytes[0], 1 << meta.bytes[1] });
        }
        else if (meta.type == 0x59)
        {
            const auto sharpsOrFlats = meta.size >= 2 ? (int) (juce::int8) meta.bytes[0] : 0;
            if (meta.size < 2 || sharpsOrFlats < -7 || sharpsOrFlats > 7 || meta.bytes[1] > 1)
            {
                warn (report, "Malformed key signature event skipped");
                return;
            }
            maps.keySignatures.push_back ({ tick, sharpsOrFlats, meta.bytes[1] == 1 });
        }
    }

    void takeTrackMeta (const MetaPayload& meta, double tick, MidiTrackData& track)
    {
        switch (meta.type)
        {
            case 0:
                if (meta.size >= 2)
                    track.sequenceNumbers.push_back ({ tick, (juce::uint16) ((meta.bytes[0] << 8) | meta.bytes[1]) });
                break;
            case 1: case 2: case 5: case 6: case 7:
                track.metaTexts.push_back ({ tick, (juce::uint8) meta.type, textFromBytes (meta.bytes, meta.size) });
                break;
            case 3:
                if (track.name.isEmpty())
                    track.name = textFromBytes (meta.bytes, meta.size);
                break;
            case 4:
                track.instrumentName = textFromBytes (meta.bytes, meta.size);
                break;
            case 32:
                if (meta.size >= 1)
                    track.metaTexts.push_back ({ tick, 32, juce::String ((int) meta.bytes[0]) });
                break;
            case 84:
                if (meta.size >= 5)
                    track.smpteOffsets.push_back ({ tick, meta.bytes[0] & 0x1f, meta.bytes[1], meta.bytes[2],
                                                    meta.bytes[3], meta.bytes[4] });
                break;
            case 127:
                if (meta.size >= 1)
                    track.metaTexts.push_back ({ tick, 127, textFromBytes (meta.bytes, meta.size) });
                break;
            default:
                break;
        }
    }

    /** Pairs note-ons with note-offs in one pass. A note-on of a pitch and channel
        that still sounds ends the sounding note there (release velocity 0); a note
        without a note-off lasts no time and is warned about. */
    class NotePairing
    {
    public:
        NotePairing() { open.fill (-1); }

        void noteOn (MidiTrackData& track, int channel, int noteNumber, int velocity, double tick)
        {
            auto& slot = open[index (channel, noteNumber)];
            if (slot >= 0)
                finish (track, (size_t) slot, tick, 0);

            slot = (int) track.notes.size();
            track.notes.push_back ({ channel, noteNumber, velocity, 0, tick, tick });
            track.updateNoteRange (noteNumber);
        }

        void noteOff (MidiTrackData& track, int channel, int noteNumber, int velocity, double tick)
        {
            auto& slot = open[index (channel, noteNumber)];
            if (slot >= 0)
            {
                finish (track, (size_t) slot, tick, velocity);
                slot = -1;
            }
        }

        void endTrack (MidiTrackData& track, MidiParseReport& report)
        {
            // Warnings in the order of the notes' starts.
            std::vector<int> unmatched;
            for (auto& slot : open)
                if (slot >= 0)
                    unmatched.push_back (std::exchange (slot, -1));
            std::sort (unmatched.begin(), unmatched.end());

            for (auto noteIndex : unmatched)
            {
                auto& note = track.notes[(size_t) noteIndex];
                note.endTick = note.startTick;
                note.releaseVelocity = 0;
                warn (report, "Unmatched note on (no note-off)");
            }
        }

    private:
        static size_t index (int channel, int noteNumber) noexcept
        {
            return (size_t) ((channel - 1) & 15) * 128 + (size_t) (noteNumber & 127);
        }

        static void finish (MidiTrackData& track, size_t noteIndex, double tick, int releaseVelocity)
        {
            auto& note = track.notes[noteIndex];
            note.endTick = tick;
            note.releaseVelocity = releaseVelocity;
            track.lengthTicks = juce::jmax (track.lengthTicks, tick);
        }

        std::array<int, 16 * 128> open {};
    };

    MidiTrackData buildTrack (const juce::MidiMessageSequence& sequence, FileWideMaps& maps, MidiParseReport& report)
    {
        MidiTrackData track;
        NotePairing pairing;

        for (const auto* holder : sequence)
        {
            const auto& message = holder->message;
            const auto tick = message.getTimeStamp();

            ++track.eventCount;
            track.lengthTicks = juce::jmax (track.lengthTicks, tick);

            if (message.isMetaEvent())
            {
                const auto meta = metaPayload (message);
                takeFileWideMeta (meta, tick, maps, report);
                takeTrackMeta (meta, tick, track);
                continue;
            }

            if (message.isSysEx())
            {
                // The body without F0, and without the closing F7 where the file has one.
                const auto* raw = message.getRawData();
                auto size = message.getRawDataSize() - 1;
                if (size > 0 && raw[size] == 0xf7)
                    --size;
                if (size > 0)
                    track.sysEx.push_back ({ tick, std::vector<juce::uint8> (raw + 1, raw + 1 + size) });
                continue;
            }

            const auto isNoteOn = message.isNoteOn (false);
            const auto isNoteOff = message.isNoteOff (true);
            const auto isKept = isNoteOn || isNoteOff || message.isController() || message.isPitchWheel()
                             || message.isProgramChange() || message.isChannelPressure() || message.isAftertouch();
            if (! isKept)
                continue;

            const auto channel = juce::jlimit (1, 16, message.getChannel());
            track.channels.insert (channel);

            if (isNoteOn)
                pairing.noteOn (track, channel, message.getNoteNumber(), message.getVelocity(), tick);
            else if (isNoteOff)
                pairing.noteOff (track, channel, message.getNoteNumber(), message.getVelocity(), tick);
            else if (message.isController())
                track.controllers.push_back ({ channel, message.getControllerNumber(), message.getControllerValue(), tick });
            else if (message.isPitchWheel())
                track.pitchBends.push_back ({ channel, juce::jlimit (0, 16383, message.getPitchWheelValue()), tick });
            else if (message.isProgramChange())
                track.programChanges.push_back ({ channel, message.getProgramChangeNumber(), tick });
            else if (message.isChannelPressure())
                track.channelPressure.push_back ({ channel, message.getChannelPressureValue(), tick });
            else if (message.isAftertouch())
                track.polyPressure.push_back ({ channel, message.getNoteNumber(), message.getAfterTouchValue(), tick });
        }

        pairing.endTrack (track, report);
        return track;
    }

    /** True when the chunks after an "MThd" header number at least as many as it declares.
        JUCE reads the declared count as a signed 16-bit number: 32,768 and more read as no
        track at all, so a header alone would pass for a valid empty file. */
    bool holdsTheDeclaredTracks (const juce::uint8* bytes, size_t size) noexcept
    {
        if (size < 14 || ! startsWith (bytes, size, "MThd"))
            return true; // JUCE finds a wrapped header itself and judges it

        const auto declared = (size_t) ((bytes[10] << 8) | bytes[11]);
        const auto headerLength = (size_t) readBigEndian32 (bytes + 4);
        if (headerLength > size - 8)
            return false;

        size_t found = 0;
        for (size_t position = 8 + headerLength; found < declared && position + 8 <= size; ++found)
        {
            const auto chunkSize = (size_t) readBigEndian32 (bytes + position + 4);
            if (chunkSize > size - position - 8)
                break;
            position += 8 + chunkSize;
        }
        return found >= declared;
    }

    /** Reads the SMF bytes (already unwrapped) with JUCE's byte-level reader. */
    bool readSmf (const void* bytes, size_t size, juce::MidiFile& file, int& fileType)
    {
        if (bytes == nullptr || size == 0 || ! holdsTheDeclaredTracks (static_cast<const juce::uint8*> (bytes), size))
            return false;
        juce::MemoryInputStream stream (bytes, size, false);
        return file.readFrom (stream, false, &fileType);
    }

    bool parseBytes (const void* bytes, size_t size, MidiFileData& data, MidiParseReport& report, const char* readError)
    {
        if (size > MidiFileParser::maxFileSize)
            return fail (report, readError);

        const auto smf = detail::unwrapRiff (bytes, size);
        juce::MidiFile file;
        int fileType = 0;
        if (! readSmf (smf.data, smf.size, file, fileType))
            return fail (report, readError);

        MidiFileParser::buildFromMidiFile (file, fileType, data, report);
        return true;
    }
} // namespace

namespace detail
{
    ByteRange unwrapRiff (const void* data, size_t size) noexcept
    {
        const auto* bytes = static_cast<const juce::uint8*> (data);
        if (bytes == nullptr || ! startsWith (bytes, size, "RIFF"))
            return { bytes, size };

        // "RIFF", the form's size, its type ("RMID"), then chunks of id, little-endian
        // size and data, each padded to an even length.
        if (size < 12)
            return {};

        const auto formEnd = juce::jmin (size, (size_t) readLittleEndian32 (bytes + 4) + 8);
        size_t position = 12;

        while (position + 8 <= formEnd)
        {
            const auto* chunk = bytes + position;
            const auto chunkSize = (size_t) readLittleEndian32 (chunk + 4);
            const auto bodyStart = position + 8;

            if (chunkSize > formEnd - bodyStart)
                return {};

            if (std::memcmp (chunk, "data", 4) == 0)
                return { bytes + bodyStart, chunkSize };

            position = bodyStart + chunkSize + (chunkSize & 1);
        }
        return {};
    }
} // namespace detail

bool MidiFileParser::validateLeadingMagic (juce::InputStream& stream, MidiParseReport& report)
{
    const auto start = stream.getPosition();
    char magic[4] {};

    if (stream.read (magic, 4) < 4)
        return fail (report, tooShortText);

    if (! startsWith (magic, 4, "MThd") && ! startsWith (magic, 4, "RIFF"))
        return fail (report, "Not a valid MIDI file: header must begin with MThd (0x4D546864) or RIFF");

    if (! stream.setPosition (start) || stream.getPosition() != start)
        return fail (report, "Input stream is not seekable -- use parseFromMemory or FileInputStream");

    return true;
}

bool MidiFileParser::parseFromFile (const juce::File& file, MidiFileData& data, MidiParseReport& report)
{
    beginParse (data, report);

    if (! file.existsAsFile())
        return fail (report, "File does not exist: " + file.getFullPathName());

    // A FIFO or a device would block the reader or never end: only regular files are read.
    if (! OutsideText::isRegularFile (file))
        return fail (report, "Could not open file for reading");

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return fail (report, "Could not open file for reading");

    return parseFromStream (stream, data, report);
}

bool MidiFileParser::parseFromStream (juce::InputStream& stream, MidiFileData& data, MidiParseReport& report)
{
    beginParse (data, report);

    if (! validateLeadingMagic (stream, report))
        return false;

    constexpr const char* readError = "MIDI file could not be read (invalid structure, truncated, or trailing garbage)";

    // One byte past the limit tells a file that is too large from one that fits.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, (ssize_t) maxFileSize + 1);

    return parseBytes (bytes.getData(), bytes.getSize(), data, report, readError);
}

bool MidiFileParser::parseFromMemory (const juce::MemoryBlock& block, MidiFileData& data, MidiParseReport& report)
{
    beginParse (data, report);

    if (block.getSize() < 4)
        return fail (report, tooShortText);

    if (! startsWith (block.getData(), block.getSize(), "MThd") && ! startsWith (block.getData(), block.getSize(), "RIFF"))
        return fail (report, "Not a valid MIDI file: missing MThd magic (or RIFF wrapper)");

    return parseBytes (block.getData(), block.getSize(), data, report, "MIDI file could not be read");
}

void MidiFileParser::parseFromFileAsync (const juce::File& file, AsyncCallback callback)
{
    juce::Thread::launch ([file, callback = std::move (callback)]
    {
        auto data = std::make_shared<MidiFileData>();
        MidiParseReport report;
        const auto ok = parseFromFile (file, *data, report);

        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        {
            juce::ignoreUnused (mm);
            juce::MessageManager::callAsync ([data, report, ok, callback]
            {
                if (callback)
                    callback (ok ? data : nullptr, report);
            });
            return;
        }

        if (callback)
            callback (ok ? data : nullptr, report);
    });
}

void MidiFileParser::buildFromMidiFile (juce::MidiFile& file, int fileType, MidiFileData& data, MidiParseReport& report)
{
    data.format = juce::jlimit (0, 2, fileType);

    const auto division = (juce::int16) file.getTimeFormat();
    if (division < 0)
    {
        data.isPpq = false;
        data.smpteFramesPerSecond = -(int) (juce::int8) ((juce::uint16) division >> 8);
        data.smpteTicksPerFrame = (int) ((juce::uint16) division & 0xff);
        data.ticksPerQuarterNote = 480;
        warn (report, "SMPTE time division; ticks per quarter is a display approximation only");
    }
    else if (division == 0)
    {
        data.isPpq = true;
        data.ticksPerQuarterNote = 480;
        warn (report, "Header reported PPQ 0; using 480");
    }
    else
    {
        data.isPpq = true;
        data.ticksPerQuarterNote = division;
        if (division < 24 || division > 15360)
            warn (report, "PPQ out of recommended range 24-15360 (non-fatal)");
    }

    FileWideMaps maps;
    data.tracks.clear();
    data.tracks.reserve ((size_t) file.getNumTracks());

    for (int i = 0; i < file.getNumTracks(); ++i)
        if (const auto* sequence = file.getTrack (i))
            data.tracks.push_back (buildTrack (*sequence, maps, report));

    const auto byTick = [] (const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort (maps.tempo.begin(), maps.tempo.end(), byTick);
    std::stable_sort (maps.timeSignatures.begin(), maps.timeSignatures.end(), byTick);
    std::stable_sort (maps.keySignatures.begin(), maps.keySignatures.end(), byTick);
    data.tempoChanges = std::move (maps.tempo);
    data.timeSignatureChanges = std::move (maps.timeSignatures);
    data.keySignatureChanges = std::move (maps.keySignatures);

    if (data.tempoChanges.empty())
        data.defaultMicrosecondsPerQuarter = 500000;

    report.ok = true;
}
} // namespace kavrodaw::model
