#pragma once

#include "model/midifile/MidiFileData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace kavrodaw::model
{
/** Reads Standard MIDI Files (formats 0, 1 and 2, plain or wrapped in RIFF) into
    the parsed model. Stateless; the synchronous calls may run on any thread.

    Every synchronous call clears the data and the report first; on return the
    report's ok equals the result, and a failure leaves exactly one error.
    Malformed input never throws, crashes or hangs: the byte-level reader is
    JUCE's, fed only the SMF itself (a RIFF wrapper is taken apart by its chunks
    first), meta payloads are read by their own lengths, and notes are paired in
    one pass over each track.
*/
class MidiFileParser final
{
public:
    using AsyncCallback = std::function<void (std::shared_ptr<MidiFileData>, MidiParseReport)>;

    static bool parseFromFile (const juce::File& file, MidiFileData& data, MidiParseReport& report);
    static bool parseFromStream (juce::InputStream& stream, MidiFileData& data, MidiParseReport& report);
    static bool parseFromMemory (const juce::MemoryBlock& block, MidiFileData& data, MidiParseReport& report);

    /** Parses on a background thread; the callback runs on the message thread when
        one exists (otherwise on that background thread), with the data on success
        or an empty pointer on failure. */
    static void parseFromFileAsync (const juce::File& file, AsyncCallback callback);

    /** Checks the first four bytes ("MThd" or "RIFF") and moves the stream back. */
    static bool validateLeadingMagic (juce::InputStream& stream, MidiParseReport& report);

    /** Turns a file read by JUCE (without note matching) into the parsed model. */
    static void buildFromMidiFile (juce::MidiFile& file, int fileType, MidiFileData& data, MidiParseReport& report);

    /** The largest file the reader takes in, as JUCE's own reader does. */
    static constexpr size_t maxFileSize = 200 * 1024 * 1024;

private:
    MidiFileParser() = delete;
};

namespace detail
{
    /** The SMF inside a RIFF ("RMID") wrapper: the bytes of its "data" chunk. Plain
        SMF data comes back as it is; a malformed wrapper gives an empty range. */
    struct ByteRange
    {
        const juce::uint8* data = nullptr;
        size_t size = 0;
    };
    ByteRange unwrapRiff (const void* data, size_t size) noexcept;
}
} // namespace kavrodaw::model
