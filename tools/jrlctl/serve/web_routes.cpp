// web_routes.cpp - the web page's own requests: icon, export, timeline counts, comments.
//
// Export and timeline read the view page by page (kPageSize entries at a time) through the
// same listing as the Entries collection, so they see exactly what the page's table sees and
// hold one page of entries at a time.
#include "serve/web_routes.hpp"

#include "core/registry.hpp"
#include "core/text.hpp"
#include "core/timespec.hpp"

#include "ztjrlwrap.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace jrlctl::serve::web
{
namespace
{

using json = nlohmann::ordered_json;

// Turns pages of log entries into an export or a timeline, and handles the smaller requests of the
// web page. timeline() walks the whole view through eachEntry() in one call, while
// ExportWalk::next() returns one part per call and keeps its place in its members. CSV rows pass
// through csvLine(), field() and csvCell(). A page that cannot be read ends either walk and is
// reported through the caller's Failure. serverZone() is worked out once and then shared.
constexpr uint64_t kPageSize = 2000;
// Bounds the size of a timeline reply, whatever number the request asks for.
constexpr unsigned kMaxBuckets = 500;

constexpr const char kFavicon[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)"
                                  R"(<rect width="16" height="16" rx="3" fill="#243447"/>)"
                                  R"(<rect x="3" y="4" width="10" height="2" fill="#ffc107"/>)"
                                  R"(<rect x="3" y="7.5" width="7" height="2" fill="#fff"/>)"
                                  R"(<rect x="3" y="11" width="9" height="2" fill="#fff"/></svg>)";

// Calls visit for every entry of the view, newest first.
bool eachEntry(const PageSource &pages, const std::function<void(const json &)> &visit,
               Failure &failure)
{
    for (uint64_t skip = 0;; skip += kPageSize) {
        std::optional<Page> page = pages(skip, kPageSize, failure);
        if (!page)
            return false;
        for (const json &m : page->members)
            visit(m);
        // An empty page ends the walk even if more is set, so a source that yields nothing cannot
        // keep the loop going.
        if (!page->more || page->members.empty())
            return true;
    }
}

// The text of a value wherever it sits: the entry itself, else its Oem/Jrlctl block.
std::string field(const json &entry, const char *name)
{
    const json *v = nullptr;
    // The entry's own property wins. If it is there but null, the result is empty and the Oem
    // block is not consulted.
    if (auto it = entry.find(name); it != entry.end())
        v = &*it;
    else if (auto oem = entry.find("Oem"); oem != entry.end() && oem->contains("Jrlctl")) {
        const json &j = (*oem)["Jrlctl"];
        if (auto jt = j.find(name); jt != j.end())
            v = &*jt;
    }
    if (!v || v->is_null())
        return {};
    if (v->is_string())
        return v->get<std::string>();
    if (v->is_object() && v->contains("Text")) // a comment
        return (*v)["Text"].is_string() ? (*v)["Text"].get<std::string>() : std::string();
    // Numbers, booleans, arrays and other objects appear as their JSON text, so 42 gives 42.
    return v->dump();
}

// A cell with a comma, a quote or a line break is quoted and its quotes are doubled: a"b becomes
// "a""b". Other text stays as it is.
std::string csvCell(const std::string &s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// The CSV columns; the bare message ID (Oem) before the registry form.
constexpr const char *kColumns[] = {"Id",         "Created",   "Severity", "MessageId",
                                    "Message",    "Agent",     "Category", "SensorNumber",
                                    "SensorType", "EntryCode", "FQDD",     "UserName",
                                    "IPAddress",  "JobId",     "Comment",  "SecondaryText"};

std::string csvLine(const json &entry)
{
    std::string line;
    for (const char *c : kColumns) {
        if (!line.empty())
            line += ',';
        std::string v;
        // field() would find the entry's top-level MessageId first, so the Oem block is passed to
        // it directly here. Without that block value() supplies an empty object, and the registry
        // form is used.
        if (std::string_view(c) == "MessageId") {
            v = field(entry["Oem"].value("Jrlctl", json::object()), "MessageId");
            if (v.empty())
                v = field(entry, "MessageId");
        } else {
            v = field(entry, c);
        }
        line += csvCell(v);
    }
    return line + "\r\n";
}

// Returns one of four literals, which are also the counter names in timeline()'s buckets, so both
// places must change together. Being literals, they outlive the page the entry came from.
const char *severityColumn(const json &entry)
{
    const std::string s = entry.value("Severity", "");
    for (const char *name : {"Critical", "Warning", "OK"})
        if (s == name)
            return name;
    return "Unspecified";
}

// The zone's offset and abbreviation at t.
std::pair<long, std::string> zoneAt(time_t t)
{
    tm local{};
    if (!localtime_r(&t, &local))
        return {0, "UTC"};
    return {local.tm_gmtoff, local.tm_zone ? local.tm_zone : ""};
}

// TZ as set (without the ':' of a file name), else the zone /etc/localtime links to.
std::string zoneName()
{
    if (const char *tz = std::getenv("TZ"); tz && *tz)
        return tz[0] == ':' ? tz + 1 : tz;
    char link[512];
    const ssize_t n = readlink("/etc/localtime", link, sizeof link - 1);
    if (n > 0) {
        // readlink() does not end the text with a null character, so the length must come from n.
        const std::string path(link, static_cast<size_t>(n));
        // "/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin"; 9 is the length of
        // "zoneinfo/".
        if (const size_t at = path.find("zoneinfo/"); at != std::string::npos)
            return path.substr(at + 9);
    }
    return zoneAt(std::time(nullptr)).second;
}

json workOutZone()
{
    // Steps of six hours find every change (zones change at most a few times a year); a change
    // is then found to the second.
    constexpr time_t kFirst = 0, kLast = 4102444800, kStep = 6 * 3600; // 1970 to 2100
    json offsets = json::array();
    auto add = [&](time_t since, const std::pair<long, std::string> &z) {
        offsets.push_back({{"Since", static_cast<int64_t>(since)},
                           {"OffsetSeconds", z.first},
                           {"Abbreviation", z.second}});
    };
    auto now = zoneAt(kFirst);
    add(kFirst, now);
    for (time_t t = kFirst; t < kLast; t += kStep) {
        // Compares offset and abbreviation together, so a new abbreviation at the same offset also
        // counts as a change.
        if (zoneAt(t + kStep) == now)
            continue;
        time_t lo = t, hi = t + kStep; // lo has the zone before, hi the one after
        // lo stays on the old zone and hi off it, so when they are one second apart hi is the
        // first second of the new zone. Six hours take at most 15 halvings.
        while (hi - lo > 1) {
            const time_t mid = lo + (hi - lo) / 2;
            (zoneAt(mid) == now ? lo : hi) = mid;
        }
        now = zoneAt(hi);
        add(hi, now);
    }
    return {{"Name", zoneName()}, {"Offsets", std::move(offsets)}};
}

} // namespace

// The search makes about 190,000 steps, so it runs on the first call only, and a later change of
// TZ is not seen. Initialization of a local static is thread-safe.
const json &serverZone()
{
    static const json zone = workOutZone();
    return zone;
}

std::string_view favicon()
{
    return kFavicon;
}

std::optional<ExportFormat> exportFormat(std::string_view name)
{
    if (name == "csv")
        return ExportFormat::Csv;
    if (name == "jsonl")
        return ExportFormat::JsonLines;
    return std::nullopt;
}

const char *exportContentType(ExportFormat f)
{
    return f == ExportFormat::Csv ? "text/csv; charset=utf-8" : "application/jsonl; charset=utf-8";
}

const char *exportExtension(ExportFormat f)
{
    return f == ExportFormat::Csv ? "csv" : "jsonl";
}

ExportWalk::Step ExportWalk::next(std::string &out, Failure &failure)
{
    // Done before the first page is read, so an export of an empty view still has its heading
    // line.
    if (!started_) {
        started_ = true;
        if (format_ == ExportFormat::Csv) {
            for (const char *c : kColumns)
                out += (c == kColumns[0] ? "" : ",") + std::string(c);
            out += "\r\n";
        }
    }
    // The size is tested between entries, so an entry is never split and a part can exceed
    // kPartBytes by the rest of one line. Text already in out counts too.
    while (out.size() < kPartBytes) {
        if (page_ && at_ == page_->members.size()) {
            if (!page_->more || page_->members.empty())
                return Step::Last;
            // Advances by the entries actually received, then drops the page so that only one is
            // held.
            skip_ += page_->members.size();
            page_.reset();
        }
        if (!page_) {
            page_ = pages_(skip_, kPageSize, failure);
            at_ = 0;
            if (!page_)
                return Step::Failed;
            // Goes back to the checks above, which also end the walk if the new page is empty.
            continue;
        }
        const json &m = page_->members[at_++];
        if (format_ == ExportFormat::Csv)
            out += csvLine(m);
        else
            out += m.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        ++written_;
    }
    // The part is full; it is the last when nothing is left.
    if (at_ == page_->members.size() && (!page_->more || page_->members.empty()))
        return Step::Last;
    // The page and at_ are kept for the next call. If that call finds only an empty page, it adds
    // no entry and returns Last.
    return Step::More;
}

std::optional<json> timeline(const PageSource &pages, std::optional<int64_t> from,
                             std::optional<int64_t> to, unsigned buckets, Failure &failure)
{
    // A request for 0 buckets becomes 1, which also keeps the division below valid.
    buckets = std::clamp(buckets, 1u, kMaxBuckets);
    struct Point {
        int64_t t;
        const char *severity;
    };
    // Points are collected first because a missing bound is known only after the last entry.
    // Entries whose Created cannot be parsed are left out of Total as well.
    std::vector<Point> points;
    const bool ok = eachEntry(
        pages,
        [&](const json &m) {
            const auto t = parseIsoTime(m.value("Created", ""));
            if (t && (!from || *t >= *from) && (!to || *t <= *to))
                points.push_back({*t, severityColumn(m)});
        },
        failure);
    if (!ok)
        return std::nullopt;
    int64_t lo = from.value_or(0), hi = to.value_or(0);
    // A missing bound comes from the oldest or newest point. Without points it takes the value of
    // the other bound, or 0 if neither was given.
    if (!from || !to) {
        auto [mn, mx] = std::minmax_element(points.begin(), points.end(),
                                            [](auto &a, auto &b) { return a.t < b.t; });
        if (!from)
            lo = points.empty() ? hi : mn->t;
        if (!to)
            hi = points.empty() ? lo : mx->t;
    }
    if (hi < lo)
        std::swap(lo, hi);
    // Whole seconds per bucket, enough that the last bucket ends at or after hi.
    const int64_t span = hi - lo + 1;
    const int64_t width = std::max<int64_t>(1, (span + buckets - 1) / buckets);
    // For lo 0, hi 99 and 30 buckets, span is 100, width 129 / 30 = 4 and n 103 / 4 = 25, fewer
    // than asked. span is at least 1, so n is too and n - 1 below cannot wrap.
    const auto n = static_cast<size_t>(std::min<int64_t>(buckets, (span + width - 1) / width));
    json list = json::array();
    for (size_t i = 0; i < n; ++i)
        list.push_back({{"Start", isoTime(lo + static_cast<int64_t>(i) * width)},
                        {"Critical", 0},
                        {"Warning", 0},
                        {"OK", 0},
                        {"Unspecified", 0}});
    for (const Point &p : points) {
        const auto i = std::min(static_cast<size_t>((p.t - lo) / width), n - 1);
        list[i][p.severity] = list[i][p.severity].get<uint64_t>() + 1;
    }
    return json{{"From", isoTime(lo)},
                {"To", isoTime(hi)},
                {"BucketSeconds", width},
                {"Total", points.size()},
                {"Buckets", std::move(list)}};
}

// Changes the entry in place, using the bare message ID of the Oem block for the lookup. Without a
// string there, or without an explanation, the entry stays as it was.
void addExplanation(json &entry)
{
    auto oem = entry.find("Oem");
    if (oem == entry.end() || !oem->contains("Jrlctl"))
        return;
    json &j = (*oem)["Jrlctl"];
    if (!j.contains("MessageId") || !j["MessageId"].is_string())
        return;
    if (auto help = lookupMessage(j["MessageId"].get<std::string>());
        help && !help->explanation.empty())
        j["Explanation"] = help->explanation;
}

bool addComment(uint32_t seq, const std::string &user, const std::string &text, Failure &failure)
{
    // The library call takes the text before the user, the reverse of this function's parameters.
    const int32_t st = ZTJRLWRAPInsertCommentToEvent(seq, text.c_str(), user.c_str());
    if (st != SM_STATUS_SUCCESS) {
        failure = {500, fmt::format("cannot comment on event {}: the library answered 0x{:X}", seq,
                                    static_cast<uint32_t>(st))};
        return false;
    }
    return true;
}

} // namespace jrlctl::serve::web
