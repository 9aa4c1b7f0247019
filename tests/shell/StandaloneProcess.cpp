#include <juce_events/juce_events.h>

#include <csignal>

// The shell tests build windows the way the application does, so the process
// is marked as a standalone application before main runs: the framework then
// sets up Xlib for threads and installs its X error handlers, as it does in
// the real program. The factory is never called. Like the application, the
// process ignores broken pipes, so a peer that hangs up never ends it.
namespace
{
juce::JUCEApplicationBase* noApplicationFactory()
{
    return nullptr;
}

[[maybe_unused]] const bool markedStandalone = []
{
    juce::JUCEApplicationBase::createInstance = &noApplicationFactory;
    std::signal (SIGPIPE, SIG_IGN);
    return true;
}();
} // namespace
