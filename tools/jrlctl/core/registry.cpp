/*
 * Answers registry queries by message ID through findMessage: one function copies out an entry's
 * texts, the other passes its text and the arguments to expandMessage; an unknown ID gives an
 * empty result.
 */
#include "core/registry.hpp"

#include "core/catalog.hpp"

namespace jrlctl
{

std::optional<MessageHelp> lookupMessage(const std::string &messageId)
{
    const MessageDef *m = findMessage(messageId);
    if (!m)
        return std::nullopt;
    return MessageHelp{m->text, m->explanation, m->action};
}

std::optional<std::string> registryText(const std::string &messageId,
                                        const std::vector<std::string> &args)
{
    const MessageDef *m = findMessage(messageId);
    if (!m)
        return std::nullopt;
    return expandMessage(m->text, args);
}

} // namespace jrlctl
