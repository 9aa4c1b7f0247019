#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The document commands: new, open, save, crash recovery and missing media. */
class DocumentCommands final : public EditorFeature
{
public:
    explicit DocumentCommands (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
