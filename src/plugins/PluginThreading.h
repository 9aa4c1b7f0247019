#pragma once

#include <juce_events/juce_events.h>

namespace kavrodaw::plugins
{
/** True on a thread other than the message thread while a message manager exists. */
inline bool isOffMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && ! mm->isThisTheMessageThread();
}
} // namespace kavrodaw::plugins
