// catalog.hpp - the messages jrlctl knows: the demo log is made of them, and their test
// arguments stand in for the controller's message registry, which the host build simulates.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jrlctl
{

struct MessageDef {
    const char *id;
    uint16_t agent;
    uint16_t category;
    uint16_t severity;
    // Message text; %1, %2, ... stand for the arguments.
    const char *text;
    // Candidate values of each argument, '|'-separated; the first ones form the test arguments.
    std::vector<const char *> argChoices;
    // Relative frequency in the demo log.
    unsigned weight;
};

std::span<const MessageDef> messageCatalog();

// The message text with %1, %2, ... replaced by args (missing ones left as they are).
std::string expandMessage(const char *text, const std::vector<std::string> &args);

// The test arguments of a message: the first choice of each argument, joined by ';'.
std::string testArguments(const MessageDef &m);

// Tells the simulated message registry the test arguments of every catalogue message, so that
// test events can be generated for them.
void loadTestArguments();

} // namespace jrlctl
