#include "spatial/RemoteInputInjector.h"

#include "app/Logger.h"
#include "spatial/NativeWindowCapture.h"

#include <cmath>

namespace kavrodaw::spatial
{
namespace
{
    bool usable (float value)
    {
        return std::isfinite (value) && std::abs (value) <= RemoteInputInjector::maxCoordinate;
    }

    bool pressesAButton (const juce::String& action)
    {
        return action == "down" || action == "up" || action == "drag" || action == "doubleclick";
    }

    juce::ModifierKeys modifiersFor (int button, bool buttonDown)
    {
        if (! buttonDown)
            return {};
        switch (button)
        {
            case 0: return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
            case 1: return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
            case 2: return juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier);
            default: return {};
        }
    }

    /** Input reaches a component only as a local click could: enabled and not behind a modal one. */
    bool acceptsInput (juce::Component& target)
    {
        if (! target.isEnabled() || target.isCurrentlyBlockedByAnotherModalComponent())
        {
            Logger::throttled ("remote-input-refused", 2000,
                               "RemoteInputInjector: input refused for a disabled or modal-blocked component");
            return false;
        }
        return true;
    }
} // namespace

RemoteInputInjector::RemoteInputInjector()
{
    Logger::info ("RemoteInputInjector: created");
}

RemoteInputInjector::~RemoteInputInjector()
{
    aliveFlag->store (false);
    Logger::info ("RemoteInputInjector: destroyed");
}

void RemoteInputInjector::handleMouseInput (const MouseEvent& event)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        injectOnMessageThread (event);
        return;
    }
    juce::MessageManager::callAsync ([this, event, alive = aliveFlag]
    {
        if (alive->load())
            injectOnMessageThread (event);
    });
}

void RemoteInputInjector::handleGestureInput (const GestureEvent& gesture)
{
    MouseEvent event;
    event.windowId = gesture.windowId;
    event.x = gesture.deltaX;
    event.y = gesture.deltaY;
    event.button = 0;
    if (gesture.gesture == "drag")
    {
        event.action = "drag";
    }
    else if (gesture.gesture == "pinch")
    {
        event.action = "wheel";
        event.wheelDeltaY = gesture.value;
    }
    else
    {
        return;
    }
    handleMouseInput (event);
}

bool RemoteInputInjector::admitInputFrom (const juce::String& clientId)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto& budget = budgets[clientId];
    if (now - budget.windowStartMs >= 1000.0)
    {
        budget.windowStartMs = now;
        budget.count = 0;
    }
    if (budget.count >= maxInputsPerSecond)
    {
        Logger::throttled ("remote-input-rate", 2000,
                           "RemoteInputInjector: a client sends more than " + juce::String (maxInputsPerSecond)
                               + " inputs a second; the excess is dropped");
        return false;
    }
    ++budget.count;
    return true;
}

void RemoteInputInjector::forgetClient (const juce::String& clientId)
{
    budgets.erase (clientId);
}

juce::Component* RemoteInputInjector::findWindowById (const juce::String& id)
{
    for (const auto& entry : getNativeTopLevelWindows())
        if (juce::String (entry.nativeWindowId) == id)
            return entry.window;
    return nullptr;
}

juce::MouseEvent RemoteInputInjector::buildMouseEvent (juce::Component& component, juce::Component& window,
                                                       juce::Point<float> point, int button, int clicks, bool buttonDown)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), point, modifiersFor (button, buttonDown),
                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &window, now, point, now, clicks, false);
}

void RemoteInputInjector::clearPress()
{
    pressedComponent = nullptr;
    pressedButton = -1;
}

void RemoteInputInjector::injectOnMessageThread (const MouseEvent& event)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! usable (event.x) || ! usable (event.y) || ! usable (event.wheelDeltaX) || ! usable (event.wheelDeltaY)
        || (pressesAButton (event.action) && (event.button < 0 || event.button > 2)))
    {
        Logger::throttled ("remote-input-unusable", 2000,
                           "RemoteInputInjector: ignored input with a position, wheel amount or button out of range");
        return;
    }

    auto* window = findWindowById (event.windowId);
    if (window == nullptr)
    {
        Logger::throttled ("remote-input-no-window", 2000, "RemoteInputInjector: window not found for id " + event.windowId);
        return;
    }

    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (pressedComponent != nullptr && pressedButton >= 0 && now - pressTimeMs > stuckPressMs
        && event.action != "up" && event.action != "drag")
    {
        Logger::warning ("RemoteInputInjector: clearing stuck mouse state");
        clearPress();
    }

    const juce::Point<float> point (event.x, event.y);
    juce::Component* target = nullptr;
    const bool followsPress = event.action == "up" || event.action == "drag";
    if (followsPress && pressedComponent != nullptr)
        target = pressedComponent.get();
    if (target == nullptr)
    {
        target = window->getComponentAt (point.toInt());
        if (target == nullptr)
            target = window;
    }

    if (event.action == "down")
    {
        if (acceptsInput (*target))
            injectMouseDown (*target, *window, point, event.button);
    }
    else if (event.action == "up")
    {
        if (acceptsInput (*target))
            injectMouseUp (*target, *window, point, event.button);
        else
            clearPress();
    }
    else if (event.action == "move")
    {
        if (acceptsInput (*target))
            injectMouseMove (*target, *window, point);
    }
    else if (event.action == "drag")
    {
        if (pressedComponent != nullptr && acceptsInput (*target))
            injectMouseDrag (*target, *window, point, event.button);
    }
    else if (event.action == "doubleclick")
    {
        if (acceptsInput (*target))
            injectDoubleClick (*target, *window, point, event.button);
    }
    else if (event.action == "wheel")
    {
        if (acceptsInput (*target))
            injectMouseWheel (*target, *window, point, event.wheelDeltaX, event.wheelDeltaY);
    }
}

void RemoteInputInjector::injectMouseDown (juce::Component& target, juce::Component& window, juce::Point<float> point, int button)
{
    const auto local = target.getLocalPoint (&window, point);
    pressedComponent = &target;
    pressedButton = button;
    pressTimeMs = juce::Time::getMillisecondCounterHiRes();
    target.mouseDown (buildMouseEvent (target, window, local, button, 1, true));
}

void RemoteInputInjector::injectMouseUp (juce::Component& target, juce::Component& window, juce::Point<float> point, int button)
{
    const auto local = target.getLocalPoint (&window, point);
    target.mouseUp (buildMouseEvent (target, window, local, button, 1, true));
    clearPress();
}

void RemoteInputInjector::injectMouseMove (juce::Component& target, juce::Component& window, juce::Point<float> point)
{
    const auto local = target.getLocalPoint (&window, point);
    target.mouseMove (buildMouseEvent (target, window, local, 0, 0, false));
}

void RemoteInputInjector::injectMouseDrag (juce::Component& target, juce::Component& window, juce::Point<float> point, int button)
{
    const auto local = target.getLocalPoint (&window, point);
    target.mouseDrag (buildMouseEvent (target, window, local, button, 1, true));
}

void RemoteInputInjector::injectDoubleClick (juce::Component& target, juce::Component& window, juce::Point<float> point, int button)
{
    const auto local = target.getLocalPoint (&window, point);
    const juce::Component::SafePointer<juce::Component> stillThere (&target);
    target.mouseDown (buildMouseEvent (target, window, local, button, 2, true));
    if (stillThere == nullptr)
        return; // the press closed it
    target.mouseDoubleClick (buildMouseEvent (target, window, local, button, 2, true));
}

void RemoteInputInjector::injectMouseWheel (juce::Component& target, juce::Component& window, juce::Point<float> point,
                                            float dx, float dy)
{
    const auto local = target.getLocalPoint (&window, point);
    juce::MouseWheelDetails wheel;
    wheel.deltaX = dx;
    wheel.deltaY = dy;
    wheel.isReversed = false;
    wheel.isSmooth = true;
    wheel.isInertial = false;
    target.mouseWheelMove (buildMouseEvent (target, window, local, 0, 0, false), wheel);
}
} // namespace kavrodaw::spatial
