// commands_mgmt.cpp - job log, SEL, test-event and validation subcommands.
#include "cmd/commands.hpp"

#include "core/catalog.hpp"
#include "core/library.hpp"
#include "core/status.hpp"
#include "core/text.hpp"
#include "output/sel_record.hpp"
#include "output/sink.hpp"
#include "output/terminal.hpp"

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

std::string fieldText(const char *p, size_t n)
{
    return std::string(p, strnlen(p, n));
}

// Reads a little-endian field of a packed block (the blocks are not aligned).
template <typename T> T field(const void *base, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + offset, sizeof v);
    return v;
}

void printSelTable(const std::vector<SelInfo> &records, Format f)
{
    printSelRecords(records, f, false);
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
        fmt::print("{:<23}  {:>8}  {:<16}  {:<8}  {}\n", "TIME", "SEQ", "JOB", "MSGID",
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
            fmt::print("{}\n",
                       cutToWidth(fmt::format("{:<23}  {:>8}  {:<16}  {:<8}  {}",
                                              zonedTime(time, display().utc), seq, job, id, desc),
                                  fitWidth()));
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
    fmt::print("Time:         {} ({})\n",
               zonedTime(static_cast<int64_t>(s.timestamp), display().utc), s.timestamp);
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

int cmdSelClear(const std::optional<std::string> &user, const std::optional<std::string> &ip,
                uint16_t agent)
{
    if (!user && !ip) {
        int32_t st = ZTJRLWRAPClearSEL();
        if (st != SM_STATUS_SUCCESS)
            return fail("cannot clear the SEL", st);
        fmt::print("SEL cleared\n");
        return kExitOk;
    }
    JRLogClearSELRequest req{};
    const std::string u = user.value_or(""), addr = ip.value_or("");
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
    int32_t st = enhanced ? ZTJRLWRAPGenerateEnhancedEvent(id.data())
                          : ZTJRLWRAPGenerateTestEvent(id.data());
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("cannot generate a test event for {}", id.data()), st);
    uint32_t first = 0, last = 0;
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
    if (MsgRegGetTestArgsByMsgID(id.data(), kRegistryLanguage, args, sizeof args) ==
        SM_STATUS_KEY_NOT_FOUND)
        return failText(fmt::format("{} is unknown to the message registry (the library's "
                                    "validator answered {})",
                                    id[0] ? id.data() : "the empty message ID", statusText(st)));
    fmt::print("{}: valid\n", id.data());
    return kExitOk;
}

} // namespace jrlctl
