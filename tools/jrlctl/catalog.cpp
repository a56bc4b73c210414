#include "catalog.hpp"

#include "ztsim.h"

namespace jrlctl
{
namespace
{

// Categories and severities as the demo uses them.
enum : uint16_t { kHealth = 1, kStorage = 2, kConfig = 3, kAudit = 4, kUpdates = 5 };
enum : uint16_t { kCritical = 1, kWarning = 2, kInfo = 3 };

const std::vector<MessageDef> &catalog()
{
    static const std::vector<MessageDef> kMessages = {
        {"USR0030",
         69,
         kAudit,
         kInfo,
         "Successfully logged in using %1, from %2 and %3.",
         {"root|operator|jdoe|asmith|svc-backup", "192.168.0.120|10.20.1.15|10.20.1.77|172.16.4.2",
          "GUI|QORADM|Redfish|SSH"},
         30},
        {"USR0032",
         69,
         kAudit,
         kInfo,
         "The session for %1 from %2 using %3 is logged off.",
         {"root|operator|jdoe|asmith", "192.168.0.120|10.20.1.15|172.16.4.2", "GUI|Redfish|SSH"},
         25},
        {"USR0031",
         69,
         kAudit,
         kWarning,
         "Unable to log in for %1 from %2 using %3.",
         {"admin|guest|root|test", "203.0.113.9|198.51.100.23|10.20.1.99", "GUI|SSH|Redfish"},
         8},
        {"FAN0001",
         14,
         kHealth,
         kWarning,
         "Fan %1 RPM is less than the lower warning threshold.",
         {"System Board Fan1|System Board Fan2|System Board Fan3|System Board Fan4"},
         6},
        {"FAN0000",
         14,
         kHealth,
         kInfo,
         "Fan %1 RPM is within normal range.",
         {"System Board Fan1|System Board Fan2|System Board Fan3|System Board Fan4"},
         6},
        {"TMP0118",
         15,
         kHealth,
         kWarning,
         "The system inlet temperature is greater than the upper warning threshold.",
         {},
         4},
        {"TMP0120",
         15,
         kHealth,
         kCritical,
         "The system inlet temperature is greater than the upper critical threshold.",
         {},
         1},
        {"PSU0003",
         16,
         kHealth,
         kCritical,
         "The power input for power supply %1 is lost.",
         {"1|2"},
         2},
        {"PSU0001", 16, kHealth, kInfo, "Power supply %1 is present and working.", {"1|2"}, 2},
        {"MEM0701",
         17,
         kHealth,
         kWarning,
         "Correctable memory error rate exceeded for %1.",
         {"DIMM_A1|DIMM_A2|DIMM_B1|DIMM_B3"},
         3},
        {"PDR1016",
         30,
         kStorage,
         kWarning,
         "Drive %1 is removed from disk drive bay %2.",
         {"Disk 2 in Backplane 1 of RAID Controller in Slot 1|Disk 5 in Backplane 1 of RAID "
          "Controller in Slot 1",
          "1|2|5"},
         2},
        {"PDR1002",
         30,
         kStorage,
         kInfo,
         "A foreign configuration is detected on %1.",
         {"Disk 5 in Backplane 1 of RAID Controller in Slot 1"},
         1},
        {"STOR0012",
         30,
         kStorage,
         kInfo,
         "Battery charge process for %1 is complete.",
         {"RAID Controller in Slot 1"},
         2},
        {"JCP037",
         40,
         kConfig,
         kInfo,
         "The (installation or configuration) job %1 is "
         "successfully completed.",
         {"JID_915000000001"},
         3},
        {"JCP027",
         40,
         kConfig,
         kInfo,
         "The (installation or configuration) job %1 is "
         "successfully created on %2.",
         {"JID_915000000001", "Controller|BIOS|RAID"},
         3},
        {"SUP0516",
         50,
         kUpdates,
         kInfo,
         "Updating firmware for %1 to version %2.",
         {"BIOS|Network Adapter 1|RAID Controller", "2.19.1|22.5.7|51.16.0-4296"},
         2},
        {"RAC0182",
         1,
         kHealth,
         kInfo,
         "The controller firmware was rebooted with the following "
         "reason: %1.",
         {"user initiated|watchdog|firmware update"},
         2},
        {"LOG007",
         8,
         kAudit,
         kInfo,
         "The previous log entry was repeated %1 times.",
         {"2|3|5|12"},
         4},
        {"SYS1003", 2, kHealth, kInfo, "System CPU Resetting.", {}, 3},
    };
    return kMessages;
}

std::string firstChoice(const char *choices)
{
    std::string s = choices;
    return s.substr(0, s.find('|'));
}

} // namespace

std::span<const MessageDef> messageCatalog()
{
    return catalog();
}

std::string expandMessage(const char *text, const std::vector<std::string> &args)
{
    std::string out;
    for (const char *p = text; *p; ++p) {
        // Only one digit is read, so "%12" is argument 1 followed by a 2. Inserted text is not
        // searched for placeholders again.
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9' &&
            static_cast<size_t>(p[1] - '1') < args.size()) {
            out += args[static_cast<size_t>(p[1] - '1')];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string testArguments(const MessageDef &m)
{
    std::string out;
    for (size_t i = 0; i < m.argChoices.size(); ++i) {
        if (i)
            out += ';';
        out += firstChoice(m.argChoices[i]);
    }
    return out;
}

void loadTestArguments()
{
    for (const MessageDef &m : catalog())
        ztsim_registry_set_test_args(m.id, testArguments(m).c_str());
}

} // namespace jrlctl
