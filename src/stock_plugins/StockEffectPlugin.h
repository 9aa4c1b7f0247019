#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <initializer_list>
#include <utility>

namespace kavrodaw::stock
{
/** The shared shell of the five stock effects.

    It owns the description, the stereo (or mono) in-place bus layout, the parameter
    list, the program index and the saved state; a subclass adds its parameters in
    order, prepares its DSP and processes chunks of at most dsp::chunkSize samples.

    Audio thread: processBlock never locks, allocates or logs. It splits the block into
    chunks, crossfades the "bypass" parameter over 20 ms, and when the input holds a
    non-finite sample it resets the effect's state and returns that block silent.

    State: the framework's XML binary form around one root element per effect, with one
    "p" child per parameter ("id", normalised "v"). The older "KavroStockState" form of
    the pass-through versions still loads. A state that cannot be read changes nothing
    and leaves a reason in getLastStateError().
*/
class StockEffectPlugin : public juce::AudioPluginInstance
{
public:
    /** fillDescription writes the effect's catalogue description (one of the stock format's fillers). */
    StockEffectPlugin (void (*fillDescription) (juce::PluginDescription&), const juce::String& stateRootTag);
    ~StockEffectPlugin() override;

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }
    const juce::String getName() const override { return description.name; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) final;
    void releaseResources() override {}
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) final;
    using juce::AudioPluginInstance::processBlock;

    bool acceptsMidi() const override  { return false; }
    bool producesMidi() const override { return false; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool hasEditor() const override { return true; }

    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Restores a saved state; on failure nothing changes and the result says why. */
    [[nodiscard]] juce::Result restoreState (const void* data, int sizeInBytes);

    /** Why the last setStateInformation refused its data; empty after a success. */
    juce::String getLastStateError() const { return lastStateError; }

    /** The sample rate of the last prepare, 44100 before it. */
    double getSampleRateHz() const noexcept { return preparedSampleRate.load (std::memory_order_relaxed); }

    /** The first parameter with this identifier, or null. */
    juce::RangedAudioParameter* findParameter (const juce::String& id) const;

protected:
    /** One parameter value of a factory program, in the parameter's own units. */
    using ProgramValue = std::pair<const char*, float>;

    juce::AudioParameterFloat* addFloat (const char* id, const char* name, float start, float end, float step,
                                         float skew, float defaultValue, const char* label);
    juce::AudioParameterChoice* addChoice (const char* id, const char* name, const juce::StringArray& choices,
                                           int defaultIndex);
    juce::AudioParameterBool* addBool (const char* id, const char* name, bool defaultValue);

    /** The "detector_mode" choice (peak, rms), the "mix_pct" percentage (default 100)
        and the "bypass" switch that close the dynamics effects' parameter lists. */
    struct DetectorAndMix
    {
        juce::AudioParameterChoice* detector = nullptr;
        juce::AudioParameterFloat* mix = nullptr;
    };
    DetectorAndMix addDetectorMixAndBypass();

    /** Sets each listed parameter through the host-notifying path. */
    void applyValues (std::initializer_list<ProgramValue> values);

    /** The program names, in index order. */
    virtual juce::StringArray getProgramNames() const = 0;

    /** Writes program index (already clamped) to the parameters. */
    virtual void applyProgram (int index) = 0;

    /** Message thread, before processing starts: size every buffer for this rate. */
    virtual void prepareEffect (double sampleRate) = 0;

    /** Clears every filter, line and envelope; audio thread or before processing. */
    virtual void resetEffect() noexcept = 0;

    /** Processes one chunk in place (1 or 2 channels, at most dsp::chunkSize samples, or as many
        as longestChunk allowed just before). */
    virtual void processChunk (float* const* channels, int numChannels, int numSamples) noexcept = 0;

    /** Audio thread, before each chunk: the most samples it may hold. An effect whose work
        cannot change within the rest of the block may take it in one stretch; while the
        bypass fades, chunks stay at dsp::chunkSize.
    */
    virtual int longestChunk() const noexcept;

    /** Called at the start of every block that is processed, before its first chunk. */
    virtual void beginBlock() noexcept {}

    /** Called for every block that passes untouched while fully bypassed. */
    virtual void processBypassed() noexcept {}

    /** Called once at the end of every processed block. */
    virtual void endOfBlock() noexcept {}

    juce::AudioParameterBool* bypassParameter = nullptr;

private:
    juce::Result restoreParameterList (const juce::XmlElement&);
    juce::Result restoreOlderState (const juce::XmlElement&);

    juce::PluginDescription description;
    juce::Identifier stateRoot;
    int currentProgram = 0;
    juce::String lastStateError;
    std::atomic<double> preparedSampleRate { 44100.0 };

    juce::SmoothedValue<float> bypassMix;
    bool fullyBypassed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StockEffectPlugin)
};
} // namespace kavrodaw::stock
