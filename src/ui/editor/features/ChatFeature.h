#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The chat panel over the assistant's command processor, with the chat's video link import. */
class ChatFeature final : public EditorFeature
{
public:
    explicit ChatFeature (EditorHost& host) : host_ (host) {}

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
