// timespec.hpp - the times --since and --until accept, as people type them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jrlctl
{

// Seconds since the epoch of an ISO 8601 date or date-time, the one time parser of jrlctl:
// "2026-12-01" (local midnight), "2026-12-01 10:00", "2026-12-01T10:00:05" (local time), with
// Z or an offset (+01:00, +0100, +01); seconds and a fraction (dropped) optional.
std::optional<int64_t> parseIsoTime(std::string_view text);

// Seconds since the epoch for one of:
//   now, today, yesterday, tomorrow (midnight at the start of that day, local time);
//   -2h, +30min, -1d12h (relative to now; units s, sec, m, min, h, hour, d, day, w, week and
//   their plurals);  "1 hour ago", "3 days ago", "90 min ago";
//   ISO 8601: 2026-11-02T08:00:00 (local), with Z or an offset (+01:00, +0100), seconds and a
//   fraction optional;  @1793606400;  plain seconds; and the forms of parseIsoTime.
// now is the current time, passed in so that one command line reads one clock.
std::optional<int64_t> parseTimeSpec(const std::string &text, int64_t now);

} // namespace jrlctl
