// log_fixture.cpp - builds the benchmark log in the simulator.
#include "common/log_fixture.hpp"

#include "ztsim.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace ztbench
{

namespace
{

const char *const kWords[] = {
    "power",    "supply",  "redundancy", "lost",     "restored", "temperature", "sensor",
    "reading",  "above",   "threshold",  "drive",    "bay",      "controller",  "battery",
    "firmware", "update",  "completed",  "failed",   "fan",      "speed",       "memory",
    "module",   "correct", "error",      "detected", "link",     "network",     "port",
    "the",      "on",      "in",         "is",       "was",      "for",         "system"};
const char *const kDevices[] = {
    "chassis/psu/1",       "chassis/psu/2",      "storage/hba-1/bay-3", "chassis/fan/rear-2",
    "board/memory/mod-a2", "board/nic-1/port-1", "chassis/intake",      "board/bmc"};
const char *const kArgs[] = {"1",      "2",      "power unit 1",     "disk-3 in bay 3",
                             "72 C",   "hba-1",  "fan rear-2",       "mod-a2",
                             "3.10.2", "port 1", "host processor 0", "nic-1/port-2"};
const char *const kUsers[] = {"admin", "opsuser", "kchen", "backup-svc"};
// A vector, unlike the tables above, because fixtureMessagePrefixes() returns a reference to it;
// static storage keeps that reference valid.
const std::vector<std::string> kPrefixes = {"ZTP", "ZTT", "ZTS", "ZTB", "ZTX", "ZTA", "ZTR", "ZTM"};

// The intervals divide the sequence number, not the loop index: with first = 1, entry 10 gets a
// comment. 20 is a multiple of 10, so an entry with ConfigResults also has a Comment, and entry
// 140 gets the user attributes as well.
constexpr uint32_t kCommentEvery = 10;
constexpr uint32_t kConfigResultsEvery = 20;
constexpr uint32_t kUserEvery = 7;
constexpr std::size_t kConfigResultsBytes = 2048;

// All draws share one engine, so the log depends on the order of calls: an extra or moved draw
// changes what later ones return, even for the same seed.
class Generator
{
  public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    uint32_t between(uint32_t lo, uint32_t hi)
    {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_);
    }
    template <std::size_t N> const char *pick(const char *const (&table)[N])
    {
        // N - 1 because between() includes its upper bound.
        return table[between(0, N - 1)];
    }

    std::string message()
    {
        const std::size_t target = between(60, 200);
        std::string text;
        while (text.size() < target) {
            if (!text.empty())
                text += ' ';
            text += pick(kWords);
        }
        // The loop ran until text reached target, so resize only cuts, possibly inside a word, and
        // never pads. A text of 70 characters with target 60 keeps 60, the last of them
        // overwritten by the full stop.
        text.resize(target);
        text.back() = '.';
        return text;
    }
    // The strings in kArgs hold no quote or backslash, so they go into the JSON unescaped; a new
    // one that does would need escaping here.
    std::string arguments()
    {
        std::string json = "[";
        const uint32_t n = between(2, 4);
        for (uint32_t i = 0; i < n; ++i) {
            if (i != 0)
                json += ',';
            json += '"';
            json += pick(kArgs);
            json += '"';
        }
        return json + "]";
    }
    std::string comment(int64_t when)
    {
        char stamp[32];
        const std::time_t t = static_cast<std::time_t>(when);
        std::tm tm{};
        // UTC, so the text does not vary with the machine's time zone.
        gmtime_r(&t, &tm);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
        return std::string("[\"") + stamp + "\",\"" + pick(kUsers) + "\",\"checked by " +
               pick(kUsers) + "\"]";
    }
    std::string configResults()
    {
        std::string text;
        // Whole elements are appended, so kConfigResultsBytes is a minimum, passed by less than
        // one element.
        while (text.size() < kConfigResultsBytes) {
            text += "<Attribute Name=\"";
            text += pick(kWords);
            text += "\">";
            text += pick(kArgs);
            text += "</Attribute>";
        }
        return text;
    }

  private:
    std::mt19937 rng_;
};

} // namespace

const std::vector<std::string> &fixtureMessagePrefixes()
{
    return kPrefixes;
}

LogFixture loadRealisticLog(const LogFixtureOptions &options)
{
    ztsim_reset();
    Generator gen(options.seed);
    LogFixture log;
    log.first = options.first;
    log.last = options.first + options.count - 1;
    log.entries.reserve(options.count);
    int64_t when = 1766000000;
    for (uint32_t i = 0; i < options.count; ++i) {
        FixtureEntry e{};
        e.seq = options.first + i;
        e.category = static_cast<uint16_t>(gen.between(1, 6));
        e.severity = static_cast<uint16_t>(gen.between(1, 3));
        e.agent = static_cast<uint16_t>(gen.between(1, 77));
        // The step is at least 1, so time stamps strictly increase with the sequence number.
        when += gen.between(1, 30);
        e.timestamp = when;
        // Three letters and four digits, with 42 padded to 0042, need 8 bytes including the
        // terminator.
        char id[16];
        std::snprintf(id, sizeof id, "%s%04u",
                      kPrefixes[gen.between(0, kPrefixes.size() - 1)].c_str(),
                      gen.between(1, 9999));
        e.messageId = id;
        e.hasComment = e.seq % kCommentEvery == 0;
        e.hasConfigResults = e.seq % kConfigResultsEvery == 0;

        // Names sit at even indexes and values at odd ones, which the attributeBytes sum relies
        // on; the inserts below must add whole pairs.
        std::vector<std::string> values = {"Message",          gen.message(),      "FQDD",
                                           gen.pick(kDevices), "MessageArguments", gen.arguments()};
        if (e.hasComment)
            values.insert(values.end(), {"Comment", gen.comment(when)});
        if (e.hasConfigResults)
            values.insert(values.end(), {"ConfigResults", gen.configResults()});
        if (e.seq % kUserEvery == 0)
            values.insert(values.end(),
                          {"Username", gen.pick(kUsers), "IPAddress", "198.51.100.12"});
        // Pointers are taken only once values is complete, since a later insert could reallocate
        // and leave them dangling.
        std::vector<const char *> attrs;
        for (std::size_t v = 0; v < values.size(); ++v) {
            attrs.push_back(values[v].c_str());
            if (v % 2 == 1)
                log.attributeBytes += values[v].size();
        }
        // The array is passed without a length, so the null pointer marks its end.
        attrs.push_back(nullptr);
        if (ztsim_jrl_put(e.seq, e.category, e.severity, e.agent, e.timestamp, id, attrs.data()) !=
            0) {
            std::fprintf(stderr, "log fixture: the simulator refused entry %u\n", e.seq);
            std::abort();
        }
        log.entries.push_back(std::move(e));
    }
    ztsim_jrl_set_range(log.first, log.last);
    return log;
}

} // namespace ztbench
