// catalog.hpp - the messages jrlctl knows (messages.def): the demo log is made of them, their
// test arguments stand in for the controller's message registry, which the host build
// simulates, and their explanations and actions let jrlctl explain a logged event.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jrlctl
{

struct MessageDef {
    const char *id;
    uint16_t agent;
    uint16_t category;
    uint16_t severity;
    // Relative frequency in the demo log; 0 for messages the demo never draws.
    unsigned weight;
    // Device descriptor, with %1, %2, ... for the arguments; empty for none.
    const char *device;
    // Message text; %1, %2, ... stand for the arguments.
    const char *text;
    // Candidate values: arguments separated by ';', the choices of one argument by '|'.
    const char *arguments;
    // One line each: what happened, and what to do about it.
    const char *explanation;
    const char *action;
};

// Every message of the registry, in the order of messages.def.
std::span<const MessageDef> messageCatalog();

// The message with this ID, compared without regard to case; null when the registry does not
// know it.
const MessageDef *findMessage(std::string_view id);

// The explanation and the recommended action of a message; empty for an unknown ID.
std::string_view messageExplanation(std::string_view id);
std::string_view messageAction(std::string_view id);

// The candidate values of each argument of a message (one list per argument, none for a
// message without arguments).
std::vector<std::vector<std::string>> argumentChoices(const MessageDef &m);

// The message text with %1, %2, ... replaced by args (missing ones left as they are).
std::string expandMessage(const char *text, const std::vector<std::string> &args);

// The test arguments of a message: the first choice of each argument, joined by ';'.
std::string testArguments(const MessageDef &m);

// Tells the simulated message registry the test arguments of every catalogue message, so that
// test events can be generated for them.
void loadTestArguments();

} // namespace jrlctl
