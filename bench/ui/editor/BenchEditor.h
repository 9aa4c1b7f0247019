#pragma once

#include "ui/editor/MainEditor.h"

#include <memory>

namespace kavrodaw::test
{
/** An editor for the benchmarks: no MCP server ports, the first plug-in scan declined. */
inline std::unique_ptr<ui::MainEditor> makeBenchEditor()
{
    ui::MainEditor::Services services;
    kavrodaw::services::AssistantServices::Options assistant;
    assistant.mcpWebSocketPort = -1;
    assistant.mcpHttpPort = -1;
    services.createAssistant = kavrodaw::services::AssistantServices::maker (assistant);
    services.askFirstPluginScan = [] (std::function<void (bool)> answer) { answer (false); };
    return std::make_unique<ui::MainEditor> (std::move (services));
}
} // namespace kavrodaw::test
