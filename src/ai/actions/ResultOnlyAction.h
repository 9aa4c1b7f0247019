#pragma once

#include "model/DAWAction.h"
#include "app/JsonWriter.h"

#include <memory>

namespace kavrodaw::ai
{
/** The answer of a read-only tool: its description is the tool's name, its
    result text one line of JSON fixed when built; perform and undo change
    nothing, and the executor records no undo step for it. An {"error": ...}
    answer is of the error kind, so that no caller reads it as a success. */
class ResultOnlyAction final : public model::DAWAction
{
public:
    ResultOnlyAction (const juce::String& toolName, juce::String json, ToolResultKind kindToUse = ToolResultKind::normal)
        : model::DAWAction (toolName), resultText (std::move (json)), kind (kindToUse)
    {
    }

    bool perform() override { return true; }
    bool undo() override { return true; }
    bool isResultOnly() const noexcept override { return true; }
    /** Nothing: it changes nothing. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts(); }
    juce::String getToolResultText() const override { return resultText; }
    ToolResultKind getToolResultKind() const override { return kind; }

    /** An argument the tool refuses, of the error kind, so that the caller hears why:
        {"error": "invalid_argument", "detail": why, "actionable": what to do instead}. */
    static std::unique_ptr<ResultOnlyAction> refusal (const juce::String& toolName, const juce::String& why,
                                                      const juce::String& actionable)
    {
        auto* object = new juce::DynamicObject();
        const juce::var answer (object);
        object->setProperty ("error", "invalid_argument");
        object->setProperty ("detail", why);
        object->setProperty ("actionable", actionable);
        return std::make_unique<ResultOnlyAction> (toolName, JsonWriter::toString (answer, true), ToolResultKind::error);
    }

    /** The answer {"error": message}, of the error kind. */
    static std::unique_ptr<ResultOnlyAction> error (const juce::String& toolName, const juce::String& message)
    {
        auto* object = new juce::DynamicObject();
        const juce::var answer (object);
        object->setProperty ("error", message);
        return std::make_unique<ResultOnlyAction> (toolName, JsonWriter::toString (answer, true), ToolResultKind::error);
    }

private:
    const juce::String resultText;
    const ToolResultKind kind;
};
} // namespace kavrodaw::ai
