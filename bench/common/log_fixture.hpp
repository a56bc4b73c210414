// log_fixture.hpp - a realistic simulated event log for benchmarks.
//
// loadRealisticLog() resets the simulator and fills its log with `count` entries numbered
// first .. first + count - 1, then sets the log object to that range. The content is fixed by
// the seed, so runs are comparable:
//
//   every entry   Message of 60-200 characters, FQDD, MessageArguments as a JSON array of 2-4
//                 strings; category 1-6, severity 1-3, agent 1-77, message IDs such as
//                 "ZTP0301" from a small set of prefixes, time stamps one to 30 s apart
//   every 10th    a Comment (JSON array: time text, user, comment text)
//   every 20th    ConfigResults of about 2 KB
//   every 7th     Username and IPAddress
//
// The description of each entry is also kept (entries()), so a benchmark can check what it got
// or pick entries by property without reading the cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ztbench
{

struct LogFixtureOptions {
    uint32_t first = 1;
    uint32_t count = 100000;
    uint32_t seed = 20261222;
};

// The header values of one fixture entry and the names of its attributes.
struct FixtureEntry {
    uint32_t seq;
    uint16_t category;
    uint16_t severity;
    uint16_t agent;
    int64_t timestamp;
    std::string messageId;
    bool hasComment;
    bool hasConfigResults;
};

struct LogFixture {
    uint32_t first = 0;
    uint32_t last = 0;
    std::vector<FixtureEntry> entries; // in sequence order
    uint64_t attributeBytes = 0;       // total value text held by the cache
};

// Builds the log described above in the simulator. Aborts the program when the simulator
// refuses an entry (a benchmark on a half-filled log would measure nothing useful).
LogFixture loadRealisticLog(const LogFixtureOptions &options = {});

// Message-ID prefixes the fixture draws from (for filter benchmarks).
const std::vector<std::string> &fixtureMessagePrefixes();

} // namespace ztbench
