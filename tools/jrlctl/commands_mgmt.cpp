// commands_mgmt.cpp - job log, SEL, test-event and validation subcommands.
#include "commands.hpp"

#include "catalog.hpp"
#include "library.hpp"
#include "sink.hpp"
#include "status.hpp"

#include "zt_msgreg.h"

#include "ztjrlwrap.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

namespace jrlctl
{
namespace
{

// The registry's test arguments of a message are looked up in this language, into this room.
constexpr const char kRegistryLanguage[] = "en";
constexpr size_t kTestArgsSize = 1024;

// A text field filled to its last byte has no terminating NUL, so the scan stops after n bytes: 8
// characters in an 8-byte field all come back, while "AB" followed by a NUL gives just "AB".
std::string fieldText(const char *p, size_t n)
{
    return std::string(p, strnlen(p, n));
}

// Reads a little-endian field of a packed block (the blocks are not aligned).
template <typename T> T field(const void *base, size_t offset)
{
    // Copying the bytes works at any address, where dereferencing a cast pointer would need an
    // aligned one. sizeof v sets how many bytes are read, so T must be exactly as wide as the
    // field at offset.
    T v;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + offset, sizeof v);
    return v;
}

// One SEL record block, decoded. Its texts sit behind the head at the offsets the head records;
// the block size is not recorded, so each text is read up to its NUL, which the library always
// writes inside the block.
struct SelInfo {
    uint64_t timestamp;
    uint32_t selEntryCount;
    uint8_t severity;
    uint16_t recordId, nextRecordId;
    uint8_t recordType, evmRev, sensorType, sensorNumber, eventDirType;
    uint16_t generatorId;
    uint8_t eventData[3];
    uint8_t ipmi[ESM_IPMI_SEL_RECORD_SIZE]; // the record as the SEL holds it
    std::string message, rawHex, secondary;

    explicit SelInfo(const ESMEventLogRecord *r)
    {
        constexpr size_t sel = offsetof(ESMEventLogRecord, selRecord);
        timestamp = field<uint64_t>(r, offsetof(ESMEventLogRecord, timestamp));
        selEntryCount = field<uint32_t>(r, offsetof(ESMEventLogRecord, selEntryCount));
        severity = field<uint8_t>(r, offsetof(ESMEventLogRecord, severity));
        recordId = field<uint16_t>(r, offsetof(ESMEventLogRecord, recordId));
        nextRecordId = field<uint16_t>(r, offsetof(ESMEventLogRecord, nextRecordId));
        recordType = field<uint8_t>(r, sel + offsetof(ESMIPMISELRecord, recordType));
        generatorId = field<uint16_t>(r, sel + offsetof(ESMIPMISELRecord, generatorId));
        evmRev = field<uint8_t>(r, sel + offsetof(ESMIPMISELRecord, evmRev));
        sensorType = field<uint8_t>(r, sel + offsetof(ESMIPMISELRecord, sensorType));
        sensorNumber = field<uint8_t>(r, sel + offsetof(ESMIPMISELRecord, sensorNumber));
        eventDirType = field<uint8_t>(r, sel + offsetof(ESMIPMISELRecord, eventDirType));
        std::memcpy(eventData,
                    reinterpret_cast<const uint8_t *>(r) + sel +
                        offsetof(ESMIPMISELRecord, eventData),
                    sizeof eventData);
        std::memcpy(ipmi, reinterpret_cast<const uint8_t *>(r) + sel, sizeof ipmi);
        message = text(r, field<uint32_t>(r, offsetof(ESMEventLogRecord, messageOffset)));
        rawHex = text(r, field<uint32_t>(r, offsetof(ESMEventLogRecord, rawHexOffset)));
        secondary = text(r, field<uint32_t>(r, offsetof(ESMEventLogRecord, secondaryTextOffset)));
    }
    static std::string text(const ESMEventLogRecord *r, uint32_t off)
    {
        return std::string(reinterpret_cast<const char *>(r) + off);
    }
};

const char *selSeverityName(uint8_t s)
{
    switch (s) {
    case ESM_SEL_SEVERITY_CRITICAL:
        return "critical";
    case ESM_SEL_SEVERITY_WARNING:
        return "warning";
    default:
        return "normal";
    }
}

nlohmann::ordered_json selJson(const SelInfo &s)
{
    return {{"record_id", s.recordId},
            {"next_record_id", s.nextRecordId},
            {"time", s.timestamp},
            {"time_local", localTime(static_cast<int64_t>(s.timestamp))},
            {"sel_entries", s.selEntryCount},
            {"severity", s.severity},
            {"severity_name", selSeverityName(s.severity)},
            {"record_type", s.recordType},
            {"generator_id", s.generatorId},
            {"evm_rev", s.evmRev},
            {"sensor_type", s.sensorType},
            {"sensor_number", s.sensorNumber},
            {"event_dir_type", s.eventDirType},
            {"event_data", std::vector<uint8_t>(s.eventData, s.eventData + 3)},
            {"message", s.message},
            {"raw", s.rawHex},
            {"secondary", s.secondary}};
}

void printSelTable(const std::vector<SelInfo> &records, Format f)
{
    if (f == Format::Raw) {
        for (const SelInfo &s : records)
            writeBytes(stdout, s.ipmi, sizeof s.ipmi);
        return;
    }
    if (f == Format::Json) {
        for (const SelInfo &s : records)
            fmt::print("{}\n", jsonText(selJson(s)));
        return;
    }
    const size_t width = terminalWidth();
    fmt::print("{}\n", cutToWidth(fmt::format("{:>5}  {:<19}  {:<8}  {:<36}  {}", "ID", "TIME",
                                              "SEVERITY", "RAW", "MESSAGE"),
                                  width));
    for (const SelInfo &s : records)
        fmt::print("{}\n", cutToWidth(fmt::format("{:>5}  {:<19}  {:<8}  {:<36}  {}", s.recordId,
                                                  localTime(static_cast<int64_t>(s.timestamp)),
                                                  selSeverityName(s.severity), s.rawHex, s.message),
                                      width));
}

// What the SEL holds, for a refused index: "the SEL is empty" or "the SEL holds N records
// (0..N-1)".
std::string selHolds(uint32_t n)
{
    if (n == 0)
        return "the SEL is empty";
    return fmt::format("the SEL holds {} record{} (0..{})", n, n == 1 ? "" : "s", n - 1);
}

} // namespace

int cmdJobLog(const std::string &jobId, Format f)
{
    _JRLogQMJRLResponse *raw = nullptr;
    int32_t st = ZTJRLWRAPGetQMJRLFromJobID(jobId.c_str(), &raw);
    LibBlock<_JRLogQMJRLResponse> block(raw);
    if (st != SM_STATUS_SUCCESS)
        return fail("cannot read the log of job " + jobId, st);
    const uint32_t n = field<uint32_t>(raw, offsetof(_JRLogQMJRLResponse, NoOfQMJRLogEvent));
    if (f == Format::Table)
        fmt::print("{:<19}  {:>8}  {:<16}  {:<8}  {}\n", "TIME", "SEQ", "JOB", "MSGID",
                   "DESCRIPTION");
    const auto *events =
        reinterpret_cast<const uint8_t *>(raw) + offsetof(_JRLogQMJRLResponse, events);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *e = events + static_cast<size_t>(i) * sizeof(_JRLogQMJRLEvent);
        const auto time = field<uint32_t>(e, offsetof(_JRLogQMJRLEvent, timestamp));
        const auto seq = field<uint32_t>(e, offsetof(_JRLogQMJRLEvent, sequencenumber));
        auto text = [e](size_t off, size_t n) {
            return fieldText(reinterpret_cast<const char *>(e + off), n);
        };
        const std::string job = text(offsetof(_JRLogQMJRLEvent, JobId), JRL_QMJRL_JOBID_SIZE);
        const std::string id =
            text(offsetof(_JRLogQMJRLEvent, messageID), JRL_QMJRL_MESSAGEID_SIZE);
        const std::string desc =
            text(offsetof(_JRLogQMJRLEvent, Description), JRL_QMJRL_DESCRIPTION_SIZE);
        if (f == Format::Json)
            fmt::print("{}\n", jsonText(nlohmann::ordered_json{{"time", time},
                                                               {"time_local", localTime(time)},
                                                               {"seq", seq},
                                                               {"job", job},
                                                               {"message_id", id},
                                                               {"description", desc}}));
        else
            fmt::print("{}\n", cutToWidth(fmt::format("{:<19}  {:>8}  {:<16}  {:<8}  {}",
                                                      localTime(time), seq, job, id, desc),
                                          terminalWidth()));
    }
    return kExitOk;
}

int cmdSelCount()
{
    uint32_t n = 0;
    int32_t st = ZTJRLWRAPGetSELCount(&n);
    if (st != SM_STATUS_SUCCESS)
        return fail("cannot count the SEL entries", st);
    fmt::print("{}\n", n);
    return kExitOk;
}

int cmdSelShow(uint32_t index, Format f)
{
    uint32_t n = 0;
    if (int32_t st = ZTJRLWRAPGetSELCount(&n); st != SM_STATUS_SUCCESS)
        return fail("cannot count the SEL entries", st);
    if (index >= n)
        return failText(fmt::format("no SEL record {}: {}", index, selHolds(n)));
    ESMEventLogRecord *raw = nullptr;
    int32_t st = ZTJRLWRAPGetSEL(index, &raw);
    LibBlock<ESMEventLogRecord> block(raw);
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("cannot read SEL record {}", index), st);
    const SelInfo s(raw);
    if (f != Format::Table) {
        printSelTable({s}, f);
        return kExitOk;
    }
    fmt::print("Record ID:    {} (next {})\n", s.recordId, s.nextRecordId);
    fmt::print("Time:         {} ({})\n", localTime(static_cast<int64_t>(s.timestamp)),
               s.timestamp);
    fmt::print("Severity:     {} ({})\n", selSeverityName(s.severity), s.severity);
    fmt::print("SEL entries:  {}\n", s.selEntryCount);
    fmt::print("Record type:  0x{:02X}  generator 0x{:04X}  EvM rev 0x{:02X}\n", s.recordType,
               s.generatorId, s.evmRev);
    fmt::print("Sensor:       type 0x{:02X}  number 0x{:02X}  event/dir type 0x{:02X}\n",
               s.sensorType, s.sensorNumber, s.eventDirType);
    fmt::print("Event data:   {:02X} {:02X} {:02X}\n", s.eventData[0], s.eventData[1],
               s.eventData[2]);
    fmt::print("Raw:          {}\n", s.rawHex);
    fmt::print("Message:      {}\n", s.message);
    fmt::print("Secondary:    {}\n", s.secondary);
    return kExitOk;
}

int cmdSelList(uint32_t first, uint32_t last, Format f)
{
    const std::string range =
        last == kSelToTheEnd ? fmt::format("from {}", first) : fmt::format("{}..{}", first, last);
    if (first > last)
        return failText(fmt::format("no SEL records {}: the first index is after the last", range));
    uint32_t count = 0;
    if (int32_t st = ZTJRLWRAPGetSELCount(&count); st != SM_STATUS_SUCCESS)
        return fail("cannot count the SEL entries", st);
    if (count == 0 && first == 0 && last == kSelToTheEnd) {
        printSelTable({}, f);
        return kExitOk;
    }
    if (first >= count)
        return failText(fmt::format("no SEL records {}: {}", range, selHolds(count)));
    // A range that reaches past the newest record ends with it.
    if (last >= count)
        last = count - 1;
    ESMEventLogRecord **array = nullptr;
    uint32_t n = 0;
    int32_t st = ZTJRLWRAPGetSELRange(first, last, &array, &n);
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("cannot read SEL records {}..{}", first, last), st);
    std::vector<SelInfo> records;
    for (uint32_t i = 0; i < n; ++i) {
        records.emplace_back(array[i]);
        ZTJRLWRAPFreeGeneric(array[i]);
    }
    ZTJRLWRAPFreeGeneric(array);
    printSelTable(records, f);
    return kExitOk;
}

int cmdSelClear(const std::optional<std::string> &user, const std::optional<std::string> &ip,
                uint16_t agent)
{
    // The test is whether the options were given, not what they hold: an empty user name still
    // takes the logged path. With neither given, the plain call clears the SEL and agent goes
    // unused.
    if (!user && !ip) {
        int32_t st = ZTJRLWRAPClearSEL();
        if (st != SM_STATUS_SUCCESS)
            return fail("cannot clear the SEL", st);
        fmt::print("SEL cleared\n");
        return kExitOk;
    }
    JRLogClearSELRequest req{};
    const std::string u = user.value_or(""), addr = ip.value_or("");
    // Both fields need room for the terminating NUL, so a field of N bytes takes at most N - 1
    // characters. The copies below rely on this check when they write size() + 1 bytes.
    if (u.size() >= sizeof req.UserName || addr.size() >= sizeof req.IPAddress)
        return failText(fmt::format("user name (at most {} characters) or address (at most {}) "
                                    "too long",
                                    sizeof req.UserName - 1, sizeof req.IPAddress - 1));
    std::memcpy(req.UserName, u.c_str(), u.size() + 1);
    std::memcpy(req.IPAddress, addr.c_str(), addr.size() + 1);
    req.AgentID = agent;
    int32_t st = ZTJRLWRAPClearSEL_WithJRL(&req);
    if (st != SM_STATUS_SUCCESS)
        return fail("cannot clear the SEL and log it", st);
    fmt::print("SEL cleared by {} from {}; logged as SEL0014\n", u, addr);
    return kExitOk;
}

int cmdTestEvent(const std::string &msgId, bool enhanced)
{
    loadTestArguments();
    // The library upper-cases the message ID in place, so it gets a copy it may change.
    std::vector<char> id(msgId.begin(), msgId.end());
    id.push_back('\0');
    // The messages below print the ID as the library left it in id: ztp0301 is reported as
    // ZTP0301.
    int32_t st = enhanced ? ZTJRLWRAPGenerateEnhancedEvent(id.data())
                          : ZTJRLWRAPGenerateTestEvent(id.data());
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("cannot generate a test event for {}", id.data()), st);
    uint32_t first = 0, last = 0;
    // The event is already submitted here, so a range that cannot be read costs the sequence
    // number in the message and not the exit code.
    if (logRange(first, last))
        fmt::print("test event {} submitted, followed by LOG006; the log now ends at sequence "
                   "number {}\n",
                   id.data(), last);
    else
        fmt::print("test event {} submitted, followed by LOG006\n", id.data());
    return kExitOk;
}

int cmdValidate(const std::string &msgId, uint16_t value)
{
    std::vector<char> id(msgId.begin(), msgId.end());
    id.push_back('\0');
    int32_t st = ZTJRLWRAPValidateEvent(id.data(), value, 0, 0);
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("{} was not validated", id.data()), st);
    // The validator judges content only; whether the registry knows the message at all is
    // asked separately (the validator passes IDs it has never heard of).
    loadTestArguments();
    char args[kTestArgsSize];
    // Just the status matters; the text put in args is not used. KEY_NOT_FOUND turns the answer
    // into a failure, and with another status the ID counts as known. st still holds the
    // validator's success here, which is what the failure message quotes.
    if (MsgRegGetTestArgsByMsgID(id.data(), kRegistryLanguage, args, sizeof args) ==
        SM_STATUS_KEY_NOT_FOUND)
        return failText(fmt::format("{} is unknown to the message registry (the library's "
                                    "validator answered {})",
                                    id[0] ? id.data() : "the empty message ID", statusText(st)));
    fmt::print("{}: valid\n", id.data());
    return kExitOk;
}

} // namespace jrlctl
