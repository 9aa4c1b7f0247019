#include <juce_events/juce_events.h>

// The shell tests build windows the way the application does, so the process
// is marked as a standalone application before main runs: the framework then
// sets up Xlib for threads and installs its X error handlers, as it does in
// the real program. The factory is never called.
namespace
{
juce::JUCEApplicationBase* noApplicationFactory()
{
    return nullptr;
}

[[maybe_unused]] const bool markedStandalone = []
{
    juce::JUCEApplicationBase::createInstance = &noApplicationFactory;
    return true;
}();
} // namespace
