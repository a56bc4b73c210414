// web_routes.hpp - what the web page asks of the server beyond the Redfish resources: its icon,
// the current view exported as CSV or JSON lines, counts of the view over time for the timeline,
// and a comment added to an event.
#pragma once

#include "serve/serve_logs.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace jrlctl::serve::web
{

// The page's icon (SVG), answered for /favicon.ico to anyone: browsers ask for it without
// credentials.
inline constexpr const char kFaviconType[] = "image/svg+xml";
std::string_view favicon();

enum class ExportFormat { Csv, JsonLines };

// "csv" or "jsonl"; nullopt for anything else.
std::optional<ExportFormat> exportFormat(std::string_view name);
const char *exportContentType(ExportFormat f);
const char *exportExtension(ExportFormat f);

// Hands out pages of the view, newest first: the entries [skip, skip + top), or nullopt with
// the failure set. The walks below ask for pages until one comes back short.
using PageSource =
    std::function<std::optional<Page>(uint64_t skip, uint64_t top, Failure &failure)>;

// Every entry of the view, one line each: CSV (a header line, then fixed columns, quoted where
// needed) or JSON lines (each LogEntry as the collection gives it), written a part at a time:
// each next() appends at least one line or ends, and stops once the part holds kPartBytes, so
// the export holds one page of entries and one part of text at a time.
class ExportWalk
{
  public:
    static constexpr size_t kPartBytes = 64 * 1024;

    ExportWalk(ExportFormat f, PageSource pages) : format_(f), pages_(std::move(pages)) {}
    enum class Step { More, Last, Failed };
    // Appends the next part to out; Failed with the failure set when a page could not be read.
    Step next(std::string &out, Failure &failure);
    // Entries written so far.
    uint64_t written() const { return written_; }

  private:
    ExportFormat format_;
    PageSource pages_;
    std::optional<Page> page_;
    size_t at_ = 0;     // the next entry of page_
    uint64_t skip_ = 0; // the view's index of page_'s first entry
    uint64_t written_ = 0;
    bool started_ = false;
};

// Counts of the view per time bucket and severity: {"From", "To", "BucketSeconds", "Total",
// "Buckets": [{"Start", "Critical", "Warning", "OK", "Unspecified"}]}. The window is [from, to]
// when given, else the span of the matching entries; buckets is clamped to 1..500. The
// buckets' counts add up to Total, the number of matching entries inside the window.
std::optional<nlohmann::ordered_json> timeline(const PageSource &pages, std::optional<int64_t> from,
                                               std::optional<int64_t> to, unsigned buckets,
                                               Failure &failure);

// The server's time zone for the page's From/To and times: {"Name", "Offsets": [{"Since" (Unix
// seconds), "OffsetSeconds" (east of UTC), "Abbreviation"}]}, the offsets in effect from 1970 to
// 2100 as this process's C library has them (TZ, else /etc/localtime), each from its Since on.
// Worked out once, on the first call.
const nlohmann::ordered_json &serverZone();

// Adds the registry's explanation of the entry's message, when it has one, as
// Oem/Jrlctl/Explanation (its recommended action is the entry's Resolution already).
void addExplanation(nlohmann::ordered_json &entry);

// Adds (or replaces) the comment of event seq as user; the caller has checked that the event
// exists. False with the failure set when the library refuses.
bool addComment(uint32_t seq, const std::string &user, const std::string &text, Failure &failure);

} // namespace jrlctl::serve::web
