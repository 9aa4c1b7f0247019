#include "ui/VisibilityGatedListener.h"

namespace kavrodaw::ui
{
VisibilityGatedListener::~VisibilityGatedListener()
{
    forceHidden();
}

void VisibilityGatedListener::setCallbacks (std::function<void()> onShown, std::function<void()> onHidden,
                                            std::function<void()> afterShown)
{
    shown = std::move (onShown);
    hidden = std::move (onHidden);
    after = std::move (afterShown);
}

void VisibilityGatedListener::update (bool nowShowing)
{
    if (nowShowing == showing)
        return;

    if (nowShowing)
    {
        if (shown)
            shown();
        showing = true;
        if (after)
            after();
    }
    else
    {
        forceHidden();
    }
}

void VisibilityGatedListener::forceHidden()
{
    if (! showing)
        return;
    if (hidden)
        hidden();
    showing = false;
}
} // namespace kavrodaw::ui
