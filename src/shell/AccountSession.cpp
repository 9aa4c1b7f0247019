#include "shell/AccountSession.h"

#include <juce_events/juce_events.h>

namespace kavrodaw
{
void NoAccountSession::restoreSessionAsync (std::function<void (int)> onResult)
{
    if (onResult == nullptr)
        return;

    juce::MessageManager::callAsync ([onResult = std::move (onResult)]
    {
        onResult ((int) RestoreResult::noStoredSession);
    });
}
} // namespace kavrodaw
