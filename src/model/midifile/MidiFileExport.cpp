#include "model/midifile/MidiFileExport.h"

#include "app/OutsideText.h"
#include "model/Clip.h"
#include "model/Project.h"
#include "model/Track.h"
#include "model/midifile/MidiFileParser.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>

namespace kavrodaw::model
{
namespace
{
    /** Events gathered in the order they are added, then ordered by tick; at the
        same tick a note-off goes before a note-on, so back-to-back notes of one
        pitch stay whole. */
    class EventList
    {
    public:
        void add (juce::MidiMessage message, double tick)
        {
            message.setTimeStamp (tick);
            events.push_back (std::move (message));
        }

        bool isEmpty() const noexcept { return events.empty(); }

        void append (const EventList& other, double minimumTick)
        {
            for (const auto& event : other.events)
                if (event.getTimeStamp() >= minimumTick)
                    events.push_back (event);
        }

        /** Orders the events and cuts overlapping notes of one pitch and channel where
            the next one starts, in one pass. */
        void sortAndMatch()
        {
            std::stable_sort (events.begin(), events.end(), [] (const juce::MidiMessage& a, const juce::MidiMessage& b)
            {
                if (a.getTimeStamp() != b.getTimeStamp())
                    return a.getTimeStamp() < b.getTimeStamp();
                return a.isNoteOff() && b.isNoteOn();
            });

            std::array<bool, 16 * 128> sounding {};
            std::vector<juce::MidiMessage> matched;
            matched.reserve (events.size() + events.size() / 8);

            for (auto& event : events)
            {
                if (event.isNoteOn() || event.isNoteOff())
                {
                    auto& isSounding = sounding[(size_t) (event.getChannel() - 1) * 128 + (size_t) event.getNoteNumber()];
                    if (event.isNoteOn())
                    {
                        if (isSounding)
                            matched.push_back (juce::MidiMessage::noteOff (event.getChannel(), event.getNoteNumber(), (juce::uint8) 0)
                                                   .withTimeStamp (event.getTimeStamp()));
                        isSounding = true;
                    }
                    else
                    {
                        isSounding = false;
                    }
                }
                matched.push_back (std::move (event));
            }
            events = std::move (matched);
        }

        juce::MidiMessageSequence toSequence() const
        {
            juce::MidiMessageSequence sequence;
            for (const auto& event : events)
                sequence.addEvent (event);
            return sequence;
        }

    private:
        std::vector<juce::MidiMessage> events;
    };

    int toTick (double beat, int ppq) noexcept
    {
        return juce::roundToInt (beat * ppq);
    }

    int velocityTo7Bit (float velocity) noexcept
    {
        return juce::jlimit (1, 127, juce::roundToInt (juce::jlimit (0.0f, 1.0f, velocity) * 127.0f));
    }

    void addConductor (const Project& project, const MidiExportOptions& options, int ppq, EventList& conductor)
    {
        for (const auto& event : project.getTempoMap().getTempoEvents())
        {
            const auto tick = toTick (event.positionInBeats, ppq);
            if (options.includeTempoMap)
            {
                const auto micros = juce::jmax (1, juce::roundToInt (60000000.0 / juce::jmax (event.bpm, 1.0)));
                conductor.add (juce::MidiMessage::tempoMetaEvent (micros), tick);
            }
            if (options.includeTimeSignatures)
                conductor.add (juce::MidiMessage::timeSignatureMetaEvent (event.numerator, event.denominator), tick);
        }
    }

    void addClip (const Clip& clip, const MidiExportOptions& options, int ppq, EventList& list)
    {
        const auto* midi = clip.getMidiData();
        if (midi == nullptr)
            return;

        const auto clipStart = clip.getRange().startBeat;
        const auto inRange = [&options] (double beat)
        {
            return ! options.limitToRange || (beat >= options.range.startBeat && beat <= options.range.endBeat);
        };
        const auto channelOf = [] (int channel) { return juce::jlimit (1, 16, channel); };
        const auto byte = [] (int value) { return juce::jlimit (0, 127, value); };

        if (options.includeNotes)
        {
            for (const auto& note : midi->notes)
            {
                const auto start = clipStart + note.startBeat;
                const auto end = start + juce::jmax (note.lengthBeats, 1.0 / 960.0);
                if (! inRange (start) && ! inRange (end))
                    continue;

                const auto channel = channelOf (note.channel);
                const auto number = byte (note.noteNumber);
                list.add (juce::MidiMessage::noteOn (channel, number, (juce::uint8) velocityTo7Bit (note.velocity)), toTick (start, ppq));
                list.add (juce::MidiMessage::noteOff (channel, number, (juce::uint8) 0), toTick (end, ppq));
            }
        }

        if (options.includeControllers)
            for (const auto& cc : midi->controlChanges)
                if (const auto beat = clipStart + cc.beat; inRange (beat))
                    list.add (juce::MidiMessage::controllerEvent (channelOf (cc.channel), byte (cc.controller),
                                                                  byte (juce::roundToInt (juce::jlimit (0.0f, 1.0f, cc.value) * 127.0f))),
                              toTick (beat, ppq));

        if (options.includePitchBend)
            for (const auto& bend : midi->pitchBends)
                if (const auto beat = clipStart + bend.beat; inRange (beat))
                {
                    const auto wheel = juce::jlimit (0, 16383, juce::roundToInt ((juce::jlimit (-1.0f, 1.0f, bend.value) + 1.0f) * 8191.5f));
                    list.add (juce::MidiMessage::pitchWheel (1, wheel), toTick (beat, ppq));
                }

        if (options.includeAftertouch)
        {
            for (const auto& pressure : midi->channelPressure)
                if (const auto beat = clipStart + pressure.beat; inRange (beat))
                    list.add (juce::MidiMessage::channelPressureChange (channelOf (pressure.channel), byte (pressure.pressure)),
                              toTick (beat, ppq));
            for (const auto& pressure : midi->polyPressure)
                if (const auto beat = clipStart + pressure.beat; inRange (beat))
                    list.add (juce::MidiMessage::aftertouchChange (channelOf (pressure.channel), byte (pressure.note), byte (pressure.pressure)),
                              toTick (beat, ppq));
        }

        if (options.includeProgramChanges)
            for (const auto& change : midi->programChanges)
                if (const auto beat = clipStart + change.beat; inRange (beat))
                    list.add (juce::MidiMessage::programChange (channelOf (change.channel), byte (change.program)), toTick (beat, ppq));

        if (options.includeSysEx)
            for (const auto& sysEx : midi->sysExEvents)
                if (const auto beat = clipStart + sysEx.beat; inRange (beat) && ! sysEx.data.empty())
                    list.add (juce::MidiMessage::createSysExMessage (sysEx.data.data(), (int) sysEx.data.size()), toTick (beat, ppq));
    }

} // namespace

bool exportProjectToMidiFile (const Project& project, const MidiExportOptions& options,
                              UserFileWriter::Grant& grant, juce::String* error)
{
    const auto failWith = [error] (const juce::String& text)
    {
        if (error != nullptr)
            *error = text;
        return false;
    };

    const auto ppq = juce::jlimit (24, 15360, options.ppq);
    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (ppq);

    EventList conductor;
    if (options.includeTempoMap || options.includeTimeSignatures)
        addConductor (project, options, ppq, conductor);

    const auto trackCount = (int) project.getTracks().size();
    const auto first = options.trackSelection == 1 ? options.trackIndex : 0;
    const auto last = options.trackSelection == 1 ? options.trackIndex : trackCount - 1;
    if (first < 0 || last < first || last >= trackCount)
        return failWith ("Invalid track selection for MIDI export.");

    std::vector<EventList> trackLists;
    EventList combined;

    for (int index = first; index <= last; ++index)
    {
        const auto* track = project.getTracks()[(size_t) index].get();
        if (track == nullptr)
            continue;

        EventList list;
        list.add (juce::MidiMessage::textMetaEvent (3, track->getName()), 0);
        for (const auto& clip : track->getClips())
            if (clip != nullptr && clip->isMidi())
                addClip (*clip, options, ppq, list);

        list.sortAndMatch();
        if (options.multiTrack)
            trackLists.push_back (std::move (list));
        else
            combined.append (list, 0.0);
    }

    int format = 1;
    if (options.multiTrack)
    {
        if (! conductor.isEmpty())
        {
            conductor.sortAndMatch();
            midiFile.addTrack (conductor.toSequence());
        }
        for (const auto& list : trackLists)
            midiFile.addTrack (list.toSequence());
    }
    else
    {
        format = 0;
        EventList single;
        single.append (conductor, 0.0);
        single.append (combined, 0.0);
        single.sortAndMatch();
        if (! single.isEmpty())
            midiFile.addTrack (single.toSequence());
    }

    if (midiFile.getNumTracks() == 0)
        return failWith ("No MIDI data found to export.");

    if (! grant.isGranted() || grant.getFiles().size() != 1)
        return failWith (grant.isGranted() ? juce::String ("A MIDI file is exported to one file.") : grant.getReason());
    const auto file = grant.getFiles().getFirst();
    const auto parent = file.getParentDirectory();
    if (file.isDirectory() || ! parent.isDirectory() || (file.exists() && ! file.hasWriteAccess()))
        return failWith ("Could not open output file for writing.");

    juce::MemoryOutputStream bytes;
    if (! midiFile.writeTo (bytes, format))
        return failWith ("Failed to write MIDI file.");
    if (const auto written = grant.write (file, [&bytes] (juce::OutputStream& out) { return out.write (bytes.getData(), bytes.getDataSize()); });
        written.failed())
    {
        const auto reason = written.getErrorMessage();
        const auto couldNotOpen = reason.contains (": cannot create") || reason.contains (": cannot open");
        return failWith (couldNotOpen ? "Could not open output file for writing." : "Failed to write MIDI file.");
    }
    return true;
}

bool exportMidiClipDataToMidiFile (const MidiClipData& clip, double bpm, UserFileWriter::Grant& grant, const juce::File& file)
{
    const auto tempo = bpm > 0.0 ? bpm : 120.0;
    constexpr int ppq = 960;

    // The file carries no tempo, so a reader takes it at 120 BPM: scale the beats so
    // that reading back at this clip's tempo gives them again.
    const auto ticksPerBeat = ppq * 120.0 / tempo;

    EventList list;
    for (const auto& note : clip.notes)
    {
        const auto channel = juce::jlimit (1, 16, note.channel);
        const auto number = juce::jlimit (0, 127, note.noteNumber);
        const auto velocity = juce::jlimit (1, 127, juce::roundToInt (note.velocity * 127.0f));
        list.add (juce::MidiMessage::noteOn (channel, number, (juce::uint8) velocity), juce::roundToInt (note.startBeat * ticksPerBeat));
        list.add (juce::MidiMessage::noteOff (channel, number, (juce::uint8) 0), juce::roundToInt (note.getEndBeat() * ticksPerBeat));
    }
    list.sortAndMatch();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (ppq);
    midiFile.addTrack (list.toSequence());
    juce::MemoryOutputStream bytes;
    return midiFile.writeTo (bytes, 1)
           && grant.write (file, [&bytes] (juce::OutputStream& out) { return out.write (bytes.getData(), bytes.getDataSize()); }).wasOk();
}

bool importMidiFileToMidiClipData (const juce::File& file, double bpm, MidiClipData& clip)
{
    const auto tempo = bpm > 0.0 ? bpm : 120.0;

    if (! OutsideText::isRegularFile (file))
        return false;

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return false;

    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, (ssize_t) MidiFileParser::maxFileSize + 1);
    if (bytes.getSize() > MidiFileParser::maxFileSize)
        return false;

    const auto smf = detail::unwrapRiff (bytes.getData(), bytes.getSize());
    if (smf.data == nullptr || smf.size == 0)
        return false;

    juce::MemoryInputStream smfStream (smf.data, smf.size, false);
    juce::MidiFile midiFile;
    if (! midiFile.readFrom (smfStream, false))
        return false;

    // Tick times become seconds through the file's own tempo map (120 BPM without one).
    midiFile.convertTimestampTicksToSeconds();
    if (midiFile.getNumTracks() == 0)
        return false;

    MidiClipData result;
    const auto& track = *midiFile.getTrack (0);
    const auto toBeats = [tempo] (double seconds) { return seconds * tempo / 60.0; };

    // One pass pairs each note-on with the next note-off of its pitch and channel.
    std::array<int, 16 * 128> sounding;
    sounding.fill (-1);
    std::vector<double> startSeconds;

    for (const auto* holder : track)
    {
        const auto& message = holder->message;
        if (! message.isNoteOn() && ! message.isNoteOff())
            continue;

        auto& slot = sounding[(size_t) (message.getChannel() - 1) * 128 + (size_t) message.getNoteNumber()];
        const auto seconds = message.getTimeStamp();

        if (slot >= 0)
        {
            auto& open = result.notes[(size_t) slot];
            open.lengthBeats = juce::jmax (1.0 / 256.0, toBeats (seconds - startSeconds[(size_t) slot]));
            slot = -1;
        }

        if (message.isNoteOn())
        {
            MidiNote note;
            note.noteNumber = message.getNoteNumber();
            note.velocity = (float) message.getVelocity() / 127.0f;
            note.channel = juce::jlimit (1, 16, message.getChannel());
            note.startBeat = toBeats (seconds);
            // Without a note-off the note lasts a quarter of a beat.
            note.lengthBeats = 0.25;
            slot = (int) result.notes.size();
            result.notes.push_back (note);
            startSeconds.push_back (seconds);
        }
    }

    clip = std::move (result);
    return true;
}
} // namespace kavrodaw::model
