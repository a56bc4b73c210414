// registry.hpp - what jrlctl reads from the message registry: a message's text (with %1, %2,
// ... for its arguments), its explanation and the recommended action. One accessor, so that
// the source behind it can change without touching the outputs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace jrlctl
{

struct MessageHelp {
    std::string text;        // with %1, %2, ... for the arguments
    std::string explanation; // empty when the registry has none
    std::string action;      // empty when the registry has none
};

// The registry's entry of a message ID (any case); empty when the registry does not know it.
std::optional<MessageHelp> lookupMessage(const std::string &messageId);

// The registry's text of messageId with args filled in; empty when the registry does not know
// the message.
std::optional<std::string> registryText(const std::string &messageId,
                                        const std::vector<std::string> &args);

} // namespace jrlctl
