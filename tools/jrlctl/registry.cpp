/*
 * Looks up message ids in the catalogue and joins each hit with help texts from a local table. The
 * catalogue decides whether an id exists; the table only adds to what was found there. Filling
 * arguments into a message text builds on the same lookup.
 */
#include "registry.hpp"

#include "catalog.hpp"

#include <cctype>
#include <string_view>

namespace jrlctl
{
namespace
{

// Explanations and actions of the messages the demo catalogue knows, until the catalogue
// carries them itself.
struct Help {
    std::string_view id, explanation, action;
};
// Ids here must be upper case, because they are compared with an upper-cased id. A row whose id is
// not in the catalogue is never reached.
constexpr Help kHelp[] = {
    {"FAN0001",
     "The fan is turning more slowly than its lower warning threshold; the parts it "
     "cools may overheat.",
     "Check that nothing blocks the fan and that it is seated; replace it if the warning stays."},
    {"PSU0003",
     "The power supply no longer receives input power; the system runs on the "
     "remaining supplies without redundancy.",
     "Check the power cable and the circuit feeding the supply."},
    {"TMP0120",
     "The air entering the system is hotter than the critical limit; components may "
     "throttle or shut down.",
     "Check the room's cooling and the air paths of the rack."},
    {"USR0031",
     "A log-in attempt failed: wrong credentials, a locked account or a refused "
     "interface.",
     "If the attempts were not made by a known user, review the account and its access."},
    {"MEM0701", "The memory module corrects errors more often than the warning rate.",
     "Watch the module; replace it if the rate keeps rising or errors become uncorrectable."},
};

std::string upper(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string expand(const std::string &text, const std::vector<std::string> &args)
{
    return expandMessage(text.c_str(), args);
}

} // namespace

std::optional<MessageHelp> lookupMessage(const std::string &messageId)
{
    // Makes the caller's spelling irrelevant: "fan0001" finds FAN0001.
    const std::string id = upper(messageId);
    for (const MessageDef &m : messageCatalog()) {
        if (id != m.id)
            continue;
        // Explanation and action start empty and stay so when the table has no row for the id.
        MessageHelp h{m.text, "", ""};
        for (const Help &x : kHelp) {
            if (x.id == id) {
                h.explanation = x.explanation;
                h.action = x.action;
            }
        }
        return h;
    }
    return std::nullopt;
}

std::optional<std::string> registryText(const std::string &messageId,
                                        const std::vector<std::string> &args)
{
    auto h = lookupMessage(messageId);
    // An unknown id gives nullopt, which callers can tell apart from a known message whose text is
    // empty.
    if (!h)
        return std::nullopt;
    return expand(h->text, args);
}

} // namespace jrlctl
