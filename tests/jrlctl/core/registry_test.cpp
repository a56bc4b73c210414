// jrlctl's message registry (tools/jrlctl/core/messages.def) and its lookup functions: every message
// must be one the library accepts and the demo can draw, and the lookups must find what the
// commands ask for.
#include "core/catalog.hpp"

#include "zt_msgreg.h"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

using jrlctl::MessageDef;

// The IDs that the library itself logs under; every other ID is in the registry's own scheme.
const std::set<std::string> kLibraryIds = {"LOG006", "SEL0014", "QOR1195", "JCP040"};

// "ZT", an area letter, four digits.
bool inOwnScheme(const std::string &id)
{
    // The length test comes first so that id[2] and id.begin() + 3 are read only on a string long
    // enough to hold them. The casts to unsigned char are needed because isupper and isdigit are
    // undefined for negative char values.
    return id.size() == 7 && id.starts_with("ZT") &&
           std::isupper(static_cast<unsigned char>(id[2])) &&
           std::all_of(id.begin() + 3, id.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The highest %n of a text (0 for none).
int highestPlaceholder(const std::string &text)
{
    // Only one digit after the percent sign counts, so "%2 %1 %2" gives 2, "%0%1" gives 1 and
    // "%12" is read as %1.
    int highest = 0;
    // Written as i + 1 < size, not i < size - 1, which would wrap to a huge bound on an empty
    // text. It also keeps text[i + 1] within the string when the text ends in a percent sign.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
            highest = std::max(highest, text[i + 1] - '0');
    return highest;
}

// Whether an address lies in a documentation range: 192.0.2.0/24, 198.51.100.0/24,
// 203.0.113.0/24 or 2001:db8::/32.
bool isDocumentationAddress(const std::string &text)
{
    // Sixteen bytes hold an IPv6 address; for IPv4 inet_pton fills only the first four. It returns
    // 1 only when the whole text parses, so a value like "disk-2" fails both attempts and reaches
    // the last return.
    unsigned char a[16];
    if (inet_pton(AF_INET, text.c_str(), a) == 1)
        return (a[0] == 192 && a[1] == 0 && a[2] == 2) ||
               (a[0] == 198 && a[1] == 51 && a[2] == 100) ||
               (a[0] == 203 && a[1] == 0 && a[2] == 113);
    if (inet_pton(AF_INET6, text.c_str(), a) == 1)
        return a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8;
    return true; // not an address
}

// The strict counterpart of isDocumentationAddress, which lets text that is no address pass. Where
// an argument has to be an address, this check is needed as well.
bool isAddress(const std::string &text)
{
    unsigned char a[16];
    return inet_pton(AF_INET, text.c_str(), a) == 1 || inet_pton(AF_INET6, text.c_str(), a) == 1;
}

TEST(MessageRegistry, EveryMessageIsOneTheLibraryAccepts)
{
    // Holds the IDs in upper case: findMessage ignores case, so two IDs differing only in case
    // would be the same message to a lookup.
    std::set<std::string> seen;
    for (const MessageDef &m : jrlctl::messageCatalog()) {
        const std::string id = m.id;
        SCOPED_TRACE(id);
        EXPECT_TRUE(inOwnScheme(id) || kLibraryIds.count(id)) << "not in the registry's scheme";
        std::string upper = id;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen.insert(upper).second) << "listed twice";

        EXPECT_EQ(JRLOGSUPTValidateMessageID(m.id), 0);
        EXPECT_EQ(JRLOGSUPTValidateAgentID(m.agent), 0);
        EXPECT_EQ(JRLOGSUPTValidateCategory(m.category), 0);
        EXPECT_EQ(JRLOGSUPTValidateSeverity(m.severity), 0);
        // Zero is ruled out here separately, whatever the two validators say of it.
        EXPECT_NE(m.category, 0);
        EXPECT_NE(m.severity, 0);

        EXPECT_NE(*m.explanation, '\0');
        EXPECT_NE(*m.action, '\0');
        EXPECT_EQ(std::strchr(m.explanation, '\n'), nullptr);
        EXPECT_EQ(std::strchr(m.action, '\n'), nullptr);

        // Every argument appears in the text, and nothing but the arguments does.
        const auto choices = jrlctl::argumentChoices(m);
        EXPECT_EQ(highestPlaceholder(m.text), static_cast<int>(choices.size()));
        // The device may use fewer arguments than the text, or none, but must not name one that
        // the message lacks, since expandMessage would leave that placeholder standing.
        EXPECT_LE(highestPlaceholder(m.device), static_cast<int>(choices.size()));

        // The longest expansion still fits the library's 255 characters, and every value is
        // printable ASCII with addresses from the documentation ranges only.
        std::vector<std::string> longest;
        // Taking the longest value of each argument gives the longest expansion without trying
        // every combination. For ZTS0501, with {"disk-2", "disk-5"} and {"1", "2", "5"}, that is
        // "disk-2" and "1": on equal length the first one stays.
        for (const auto &options : choices) {
            // An argument without values would leave nothing to expand with, so this ends the
            // whole test rather than just this message.
            ASSERT_FALSE(options.empty());
            std::string l;
            for (const std::string &o : options) {
                SCOPED_TRACE(o);
                EXPECT_FALSE(o.empty());
                EXPECT_EQ(JRLOGSUPTValidateAsciiString(o.c_str()), 0);
                EXPECT_TRUE(isDocumentationAddress(o));
                if (o.size() > l.size())
                    l = o;
            }
            longest.push_back(l);
        }
        const std::string text = jrlctl::expandMessage(m.text, longest);
        EXPECT_EQ(JRLOGSUPTValidateMessage(text.c_str()), 0) << text;
        EXPECT_EQ(JRLOGSUPTValidateAsciiString(jrlctl::expandMessage(m.device, longest).c_str()),
                  0);
    }
    EXPECT_EQ(seen.size(), jrlctl::messageCatalog().size());
}

TEST(MessageRegistry, MessagesTheDemoBuildsOn)
{
    // Summed over the whole catalog; the check after the loop needs at least one message with a
    // weight above zero, or the demo would have nothing to draw.
    unsigned weight = 0;
    for (const MessageDef &m : jrlctl::messageCatalog()) {
        weight += m.weight;
        // The library's own IDs are logged by the library, never drawn by the demo.
        if (kLibraryIds.count(m.id)) {
            EXPECT_EQ(m.weight, 0u) << m.id;
        }
        // Access messages carry user, address and interface, in that order.
        if (std::string(m.id).starts_with("ZTA")) {
            const auto choices = jrlctl::argumentChoices(m);
            // An ASSERT, because choices[1] below would read past the end of a shorter list.
            ASSERT_EQ(choices.size(), 3u) << m.id;
            for (const std::string &address : choices[1])
                EXPECT_TRUE(isAddress(address)) << m.id << " " << address;
        }
    }
    EXPECT_GT(weight, 0u);
    // A job is queued with its job and target, and completed with its job.
    const MessageDef *queued = jrlctl::findMessage("ZTJ0601");
    const MessageDef *completed = jrlctl::findMessage("ZTJ0602");
    ASSERT_NE(queued, nullptr);
    ASSERT_NE(completed, nullptr);
    EXPECT_EQ(jrlctl::argumentChoices(*queued).size(), 2u);
    EXPECT_EQ(jrlctl::argumentChoices(*completed).size(), 1u);
    EXPECT_NE(jrlctl::findMessage("ZTP0301"), nullptr); // the demo's test event
}

TEST(MessageRegistry, LookupIgnoresCaseAndNeedsTheWholeId)
{
    struct Case {
        const char *name;
        const char *asked;
        const char *found; // null: not found
    };
    const Case kCases[] = {
        {"exact", "ZTC0101", "ZTC0101"},      {"lower case", "ztc0101", "ZTC0101"},
        {"mixed case", "zTp0301", "ZTP0301"}, {"the library's own ID", "log006", "LOG006"},
        {"prefix only", "ZTC010", nullptr},   {"longer than the ID", "ZTC01011", nullptr},
        {"unknown", "ZTQ9999", nullptr},      {"empty", "", nullptr},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const MessageDef *m = jrlctl::findMessage(c.asked);
        // An unknown ID is no error for the text lookups: they return an empty string, where
        // findMessage returns null.
        if (!c.found) {
            EXPECT_EQ(m, nullptr);
            EXPECT_EQ(jrlctl::messageExplanation(c.asked), "");
            EXPECT_EQ(jrlctl::messageAction(c.asked), "");
            continue;
        }
        ASSERT_NE(m, nullptr);
        // Compares with the registry's spelling, not the asked one: "zTp0301" must lead to the
        // entry "ZTP0301".
        EXPECT_STREQ(m->id, c.found);
        EXPECT_EQ(jrlctl::messageExplanation(c.asked), m->explanation);
        EXPECT_EQ(jrlctl::messageAction(c.asked), m->action);
    }
    // A literal text, because the comparisons in the loop take their expected value from the entry
    // itself and would not notice a wrong one.
    EXPECT_EQ(jrlctl::messageAction("ZTC0101"),
              "Check the fan for dust or a blocked air path; replace it if it stays slow.");
}

TEST(MessageRegistry, ArgumentsAndTheirExpansion)
{
    const MessageDef *pulled = jrlctl::findMessage("ZTS0501");
    ASSERT_NE(pulled, nullptr);
    // One inner list per argument, in placeholder order: %1 is the disk, %2 the bay number.
    EXPECT_EQ(jrlctl::argumentChoices(*pulled),
              (std::vector<std::vector<std::string>>{{"disk-2", "disk-5"}, {"1", "2", "5"}}));
    // The test arguments are the first choice of each argument, joined by a semicolon.
    EXPECT_EQ(jrlctl::testArguments(*pulled), "disk-2;1");
    EXPECT_EQ(jrlctl::expandMessage(pulled->device, {"disk-5", "5"}), "storage/hba-1/bay-5");

    const MessageDef *hot = jrlctl::findMessage("ZTT0201");
    ASSERT_NE(hot, nullptr);
    // A message without arguments has an empty outer list, not a list holding an empty one, and
    // its test arguments are the empty string.
    EXPECT_TRUE(jrlctl::argumentChoices(*hot).empty());
    EXPECT_EQ(jrlctl::testArguments(*hot), "");

    struct Case {
        const char *name;
        const char *text;
        std::vector<std::string> args;
        const char *expected;
    };
    // An empty argument differs from a missing one: {""} turns "[%1]" into "[]", while with {} the
    // "%1" stays as it is. In "%0%1" the first pair is copied unchanged and the second replaced,
    // giving "%0a".
    const Case kCases[] = {
        {"in order", "%1 from %2", {"a", "b"}, "a from b"},
        {"out of order and repeated", "%2 %1 %2", {"a", "b"}, "b a b"},
        {"missing argument left as it is", "%1 and %3", {"a", "b"}, "a and %3"},
        {"no arguments", "%1", {}, "%1"},
        {"percent sign alone", "100% and %", {"a"}, "100% and %"},
        {"%0 is no placeholder", "%0%1", {"a"}, "%0a"},
        {"empty argument", "[%1]", {""}, "[]"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jrlctl::expandMessage(c.text, c.args), c.expected);
    }
}

TEST(MessageRegistry, TestArgumentsReachTheSimulatedRegistry)
{
    ztsim_reset();
    // Has to run before the queries below, which expect the simulated registry to answer with the
    // same strings as testArguments.
    jrlctl::loadTestArguments();
    for (const MessageDef &m : jrlctl::messageCatalog()) {
        SCOPED_TRACE(m.id);
        char buf[1024] = {};
        // Messages without arguments must succeed too, with an empty string in buf; 0 here means
        // the ID is known, not that it has arguments.
        ASSERT_EQ(MsgRegGetTestArgsByMsgID(m.id, "en", buf, sizeof buf), 0);
        EXPECT_EQ(std::string(buf), jrlctl::testArguments(m));
    }
    char buf[64] = {};
    // An unknown ID has its own return code, which keeps it apart from a known message that has no
    // arguments.
    EXPECT_EQ(MsgRegGetTestArgsByMsgID("ZTQ9999", "en", buf, sizeof buf), 295);
    ztsim_reset();
}

} // namespace
