// event_cli.cpp - the commands that write the event log or ask its registry: submit, comment,
// clear, test-event and validate.
#include "cmd/cli_options.hpp"
#include "cmd/command.hpp"
#include "cmd/commands.hpp"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace jrlctl
{

namespace submit_cmd
{
static SubmitArgs sub;
static const LevelValidator kOneCategory(categoryNames(), 6, false);
static const LevelValidator kOneSeverity(severityNames(), 3, false);
} // namespace submit_cmd

void submitOptions(CLI::App &c, Invocation &)
{
    using namespace submit_cmd;
    c.add_option("msgid", sub.messageId, "Message ID: 1-4 letters and 0-4 digits")->required();
    c.add_option("message", sub.message, "Message text");
    c.add_option("--agent", sub.agent, "Agent ID 1..77")->capture_default_str();
    c.add_option("--category", sub.category, "Category: a name (audit, health, ...) or 0..6")
        ->transform(kOneCategory)
        ->capture_default_str();
    c.add_option("--severity", sub.severity, "Severity: critical, warning, info or 0..3")
        ->transform(kOneSeverity)
        ->capture_default_str();
    c.add_option("--fqdd", sub.fqdd, "Device descriptor");
    c.add_option("--arg", sub.args, "Message argument (repeatable, in order)");
    c.add_option("--user", sub.user, "User name attribute");
    c.add_option("--ip", sub.ip, "Network address attribute");
    c.add_option("--job", sub.job, "Job ID attribute");
    c.add_option("--component", sub.component, "Component attribute");
    c.add_option("--config-results", sub.configResults, "Configuration results text");
    c.add_option("--repeat", sub.repeat, "Submit the event this many times")
        ->check(CLI::Range(1u, UINT32_MAX));
    c.add_flag("-q,--quiet", sub.quiet, "Print nothing on success");
}

int submitRun(const Invocation &)
{
    using namespace submit_cmd;
    return cmdSubmit(sub);
}

namespace comment_cmd
{
static uint32_t seq = 0;
static std::string user, text;
static bool replace = false;
} // namespace comment_cmd

void commentOptions(CLI::App &c, Invocation &)
{
    using namespace comment_cmd;
    c.add_option("seq", seq, "Sequence number")->required();
    c.add_option("text", text, "Comment text (at most 128 characters)")->required();
    c.add_option("--user", user, "Who comments (at most 80 characters)")->required();
    c.add_flag("--replace", replace, "Replace the comment the event already has");
}

int commentRun(const Invocation &)
{
    using namespace comment_cmd;
    return cmdComment(seq, user, text, replace);
}

void clearOptions(CLI::App &, Invocation &)
{
}

int clearRun(const Invocation &)
{
    return cmdClear();
}

namespace testEvent_cmd
{
static std::string msgId;
static bool enhanced = false;
} // namespace testEvent_cmd

void testEventOptions(CLI::App &c, Invocation &)
{
    using namespace testEvent_cmd;
    c.add_option("msgid", msgId, "Message ID")->required();
    c.add_flag("--enhanced", enhanced, "Add the test user, address and component");
}

int testEventRun(const Invocation &)
{
    using namespace testEvent_cmd;
    return cmdTestEvent(msgId, enhanced);
}

namespace validate_cmd
{
static std::string msgId;
static uint16_t value = 0;
} // namespace validate_cmd

void validateOptions(CLI::App &c, Invocation &)
{
    using namespace validate_cmd;
    c.add_option("msgid", msgId, "Message ID")->required();
    c.add_option("--value", value, "Value handed to the registry");
}

int validateRun(const Invocation &)
{
    using namespace validate_cmd;
    return cmdValidate(msgId, value);
}

} // namespace jrlctl
