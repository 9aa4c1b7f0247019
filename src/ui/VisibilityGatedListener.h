#pragma once

#include <functional>

namespace kavrodaw::ui
{
/** Runs a view's listening only while the view is showing.

    The owner calls update() whenever its showing state may have changed
    (visibilityChanged, parentHierarchyChanged). Going to showing runs onShown,
    sets the flag and runs afterShown; going to hidden runs onHidden and clears
    the flag; no change does nothing. The destructor runs onHidden when the flag
    is still set. Message thread only.
*/
class VisibilityGatedListener final
{
public:
    VisibilityGatedListener() = default;
    ~VisibilityGatedListener();

    void setCallbacks (std::function<void()> onShown, std::function<void()> onHidden, std::function<void()> afterShown);

    /** Brings the state in line with the owner's showing state. */
    void update (bool nowShowing);

    /** Runs onHidden when showing and clears the flag (used by owners tearing down early). */
    void forceHidden();

    [[nodiscard]] bool isShowing() const noexcept { return showing; }

private:
    std::function<void()> shown, hidden, after;
    bool showing = false;
};
} // namespace kavrodaw::ui
