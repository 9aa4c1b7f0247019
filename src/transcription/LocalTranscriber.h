#pragma once

#include "transcription/TranscriptionTypes.h"

#include <atomic>

namespace kavrodaw::transcription
{
/** On-device transcription with plain signal processing: YIN segmentation for
    one line, harmonic combs over the energy each onset brings for chords, band
    energies per onset for drums. Every clip is analysed at 44.1 kHz.

    Every path answers a successful result, also when it found nothing. A set
    cancel flag, looked at per block of frames and per onset, ends the work with
    an unsuccessful result "Cancelled".
*/
class LocalTranscriber final
{
public:
    static TranscriptionResult transcribe (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                           InstrumentType instrument, const TranscriptionRequest& request,
                                           const std::atomic<bool>* cancel = nullptr);

    static TranscriptionResult transcribeMonophonic (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                     const TranscriptionRequest& request,
                                                     const std::atomic<bool>* cancel = nullptr);
    static TranscriptionResult transcribePolyphonic (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                     const TranscriptionRequest& request,
                                                     const std::atomic<bool>* cancel = nullptr);
    static TranscriptionResult transcribePercussive (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                     const TranscriptionRequest& request,
                                                     const std::atomic<bool>* cancel = nullptr);

    static constexpr const char* cancelledText = "Cancelled";

private:
    LocalTranscriber() = delete;
};
} // namespace kavrodaw::transcription
