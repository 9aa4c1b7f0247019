#pragma once

#include "spatial/SpatialProtocol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>

namespace kavrodaw::spatial
{
/** Turns companion mouse and gesture input into JUCE mouse events on the workstation's
    own windows: the window is found by the id "window.metadata" gave it, the target is
    the component under the point (or the one that took the last injected press), and
    its mouse handlers are called on the message thread.

    Input is refused, with a throttled warning, when it is not usable (coordinates or
    wheel amounts not finite, a pressing action with a button other than 0, 1 or 2),
    when its target is disabled or blocked by a modal component, and beyond
    maxInputsPerSecond from one client; the client stays connected.
*/
class RemoteInputInjector final
{
public:
    static constexpr int maxInputsPerSecond = 200;
    static constexpr double stuckPressMs = 500.0;
    /** The largest coordinate or wheel amount taken as meant. */
    static constexpr float maxCoordinate = 1.0e6f;

    RemoteInputInjector();
    ~RemoteInputInjector();

    /** Injects at once on the message thread; from any other thread the injection is posted there. */
    void handleMouseInput (const MouseEvent& event);
    /** "drag" becomes a mouse drag and "pinch" a vertical wheel movement of its value at (deltaX, deltaY). */
    void handleGestureInput (const GestureEvent& gesture);

    /** Counts one input of the client against its budget of the current second; false
        (with a throttled warning) once the budget is spent. Message thread. */
    bool admitInputFrom (const juce::String& clientId);
    /** Forgets a client's budget. */
    void forgetClient (const juce::String& clientId);

    /** The event an injection builds: buttons 0, 1, 2 give the left, right and middle flags while held. */
    static juce::MouseEvent buildMouseEvent (juce::Component& component, juce::Component& window, juce::Point<float> point,
                                             int button, int clicks, bool buttonDown);

    /** The visible top-level window whose native window number, as decimal text, is id. Message thread. */
    static juce::Component* findWindowById (const juce::String& id);

private:
    void injectOnMessageThread (const MouseEvent& event);
    void injectMouseDown (juce::Component& target, juce::Component& window, juce::Point<float> point, int button);
    void injectMouseUp (juce::Component& target, juce::Component& window, juce::Point<float> point, int button);
    void injectMouseMove (juce::Component& target, juce::Component& window, juce::Point<float> point);
    void injectMouseDrag (juce::Component& target, juce::Component& window, juce::Point<float> point, int button);
    void injectDoubleClick (juce::Component& target, juce::Component& window, juce::Point<float> point, int button);
    void injectMouseWheel (juce::Component& target, juce::Component& window, juce::Point<float> point, float dx, float dy);
    void clearPress();

    struct Budget
    {
        double windowStartMs = 0;
        int count = 0;
    };

    juce::WeakReference<juce::Component> pressedComponent;
    int pressedButton = -1;
    double pressTimeMs = 0;
    std::map<juce::String, Budget> budgets;
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteInputInjector)
};
} // namespace kavrodaw::spatial
