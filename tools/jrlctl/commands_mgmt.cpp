// commands_mgmt.cpp - job log and SEL subcommands.
#include "commands.hpp"

#include "status.hpp"

#include "ztjrlwrap.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

namespace jrlctl {
namespace {

struct LibFree {
    void operator()(void *p) const { ZTJRLWRAPFreeGeneric(p); }
};

std::string fieldText(const char *p, size_t n) { return std::string(p, strnlen(p, n)); }

// The texts of an ESMEventLogRecord sit behind its header at the offsets it records; the block
// size is not recorded, so each text is read only up to its NUL, which the library always
// writes inside the block.
struct SelView {
    const ESMEventLogRecord *r;
    std::string message() const { return text(r->messageOffset); }
    std::string rawHex() const { return text(r->rawHexOffset); }
    std::string secondary() const { return text(r->secondaryTextOffset); }
    std::string text(uint32_t off) const
    {
        return std::string(reinterpret_cast<const char *>(r) + off);
    }
};

const char *selSeverityName(uint8_t s)
{
    switch (s) {
    case 4:
        return "critical";
    case 3:
        return "warning";
    default:
        return "info";
    }
}

nlohmann::json selJson(const ESMEventLogRecord *r)
{
    SelView v{r};
    const ESMIPMISELRecord &s = r->selRecord;
    return {{"record_id", r->recordId},
            {"next_record_id", r->nextRecordId},
            {"time", r->timestamp},
            {"sel_entries", r->selEntryCount},
            {"severity", r->severity},
            {"record_type", s.recordType},
            {"generator_id", s.generatorId},
            {"sensor_type", s.sensorType},
            {"sensor_number", s.sensorNumber},
            {"event_dir_type", s.eventDirType},
            {"message", v.message()},
            {"raw", v.rawHex()},
            {"secondary", v.secondary()}};
}

void printSelTable(const std::vector<const ESMEventLogRecord *> &records, Format f)
{
    if (f == Format::Json) {
        for (const ESMEventLogRecord *r : records)
            fmt::print("{}\n", selJson(r).dump());
        return;
    }
    fmt::print("{:>6} {:<19} {:<8} {:<38} {}\n", "ID", "TIME", "SEVERITY", "RAW", "MESSAGE");
    for (const ESMEventLogRecord *r : records) {
        SelView v{r};
        fmt::print("{:>6} {:<19} {:<8} {:<38} {}\n", r->recordId,
                   localTime(static_cast<int64_t>(r->timestamp)), selSeverityName(r->severity),
                   v.rawHex(), v.message());
    }
}

} // namespace

int cmdJobLog(const std::string &jobId, Format f)
{
    _JRLogQMJRLResponse *raw = nullptr;
    int32_t st = ZTJRLWRAPGetQMJRLFromJobID(jobId.c_str(), &raw);
    std::unique_ptr<_JRLogQMJRLResponse, LibFree> block(raw);
    if (st != SM_STATUS_SUCCESS)
        return fail("job log of " + jobId, st);
    const uint32_t n = raw->NoOfQMJRLogEvent;
    if (f == Format::Table)
        fmt::print("{:<19} {:>8} {:<25} {:<8} {}\n", "TIME", "SEQ", "JOB", "MSGID", "DESCRIPTION");
    for (uint32_t i = 0; i < n; ++i) {
        const _JRLogQMJRLEvent &e = raw->events[i];
        std::string job = fieldText(e.JobId, sizeof e.JobId);
        std::string id = fieldText(e.messageID, sizeof e.messageID);
        std::string desc = fieldText(e.Description, sizeof e.Description);
        if (f == Format::Json)
            fmt::print("{}\n", nlohmann::json{{"time", e.timestamp},
                                              {"seq", e.sequencenumber},
                                              {"job", job},
                                              {"message_id", id},
                                              {"description", desc}}
                                   .dump());
        else
            fmt::print("{:<19} {:>8} {:<25} {:<8} {}\n", localTime(e.timestamp), e.sequencenumber,
                       job, id, desc);
    }
    return kExitOk;
}

int cmdSelCount()
{
    uint32_t n = 0;
    int32_t st = ZTJRLWRAPGetSELCount(&n);
    if (st != SM_STATUS_SUCCESS)
        return fail("SEL count", st);
    fmt::print("{}\n", n);
    return kExitOk;
}

int cmdSelShow(uint32_t index, Format f)
{
    ESMEventLogRecord *raw = nullptr;
    int32_t st = ZTJRLWRAPGetSEL(index, &raw);
    std::unique_ptr<ESMEventLogRecord, LibFree> block(raw);
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("SEL record {}", index), st);
    if (f == Format::Json) {
        fmt::print("{}\n", selJson(raw).dump());
        return kExitOk;
    }
    SelView v{raw};
    const ESMIPMISELRecord &s = raw->selRecord;
    fmt::print("Record ID:   {} (next {})\n", raw->recordId, raw->nextRecordId);
    fmt::print("Time:        {} ({})\n", localTime(static_cast<int64_t>(raw->timestamp)),
               raw->timestamp);
    fmt::print("Severity:    {} ({})\n", selSeverityName(raw->severity), raw->severity);
    fmt::print("SEL entries: {}\n", raw->selEntryCount);
    fmt::print("Type:        0x{:02X}  generator 0x{:04X}  EvM rev 0x{:02X}\n", s.recordType,
               s.generatorId, s.evmRev);
    fmt::print("Sensor:      type 0x{:02X} number 0x{:02X} dir/type 0x{:02X}\n", s.sensorType,
               s.sensorNumber, s.eventDirType);
    fmt::print("Event data:  {:02X} {:02X} {:02X}\n", s.eventData[0], s.eventData[1],
               s.eventData[2]);
    fmt::print("Raw:         {}\n", v.rawHex());
    fmt::print("Message:     {}\n", v.message());
    fmt::print("Secondary:   {}\n", v.secondary());
    return kExitOk;
}

int cmdSelList(uint32_t first, uint32_t last, Format f)
{
    ESMEventLogRecord **array = nullptr;
    uint32_t n = 0;
    int32_t st = ZTJRLWRAPGetSELRange(first, last, &array, &n);
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("SEL records {}..{}", first, last), st);
    std::vector<const ESMEventLogRecord *> records(array, array + n);
    printSelTable(records, f);
    for (uint32_t i = 0; i < n; ++i)
        ZTJRLWRAPFreeGeneric(array[i]);
    ZTJRLWRAPFreeGeneric(array);
    return kExitOk;
}

} // namespace jrlctl
