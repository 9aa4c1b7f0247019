// Feeds arbitrary bytes to the reader of server-sent events as a backend job's
// stream reaches it: cut into events by the consumer (in pieces, as a network read
// hands them on), each event handed to the job's event parser. Any crash, hang,
// sanitizer report or runaway allocation is a finding.

#include "cloud/SseConsumer.h"
#include "cloud/SseJobAggregator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
/** A stream that hands on at most a few bytes a read, as a slow connection does. */
class TricklingStream final : public juce::InputStream
{
public:
    TricklingStream (const std::uint8_t* d, std::size_t n, int step) : data (d), size (n), stepBytes (step) {}

    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return (juce::int64) position; }
    bool setPosition (juce::int64) override { return false; }

    int read (void* destination, int maxBytes) override
    {
        const auto n = std::min ({ (std::size_t) std::max (0, maxBytes), size - position, (std::size_t) stepBytes });
        std::memcpy (destination, data + position, n);
        position += n;
        return (int) n;
    }

private:
    const std::uint8_t* data;
    std::size_t size, position = 0;
    int stepBytes;
};

/** The job events of a result of any shape: its output is kept, as a client keeps it. */
class AnyJob final : public kavrodaw::cloud::SseJobEvents
{
public:
    using SseJobEvents::SseJobEvents;
    juce::var output;

protected:
    void storeOutput (const juce::var& o) override { output = o; }
    void handleOtherEvent (const juce::String&, const juce::String& data) override { (void) parseEventJson (data); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace kavrodaw::cloud;

    // The first byte picks how many bytes each read hands on, and a small line limit or none.
    const int step = size > 0 ? 1 + data[0] % 64 : 1;
    const bool smallLimit = size > 0 && (data[0] & 0x80) != 0;

    SseConsumer consumer;
    if (smallLimit)
        consumer.setMaxLineBytes (256);
    AnyJob job ("fuzz-request", "SseStreamFuzzer", &consumer);
    TricklingStream stream (data, size, step);
    consumer.consume (stream, [&job] (const juce::String& name, juce::String eventData) { job (name, std::move (eventData)); });
    (void) juce::JSON::toString (job.output, true);
    return 0;
}
