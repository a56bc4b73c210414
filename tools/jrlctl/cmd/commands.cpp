// commands.cpp - the event subcommands: submit, comment, list, pages, show, range and the
// configuration results. Each is a thin caller of the public C interface.
#include "cmd/commands.hpp"

#include "cmd/spool.hpp"
#include "core/destination.hpp"
#include "core/event_text.hpp"
#include "core/library.hpp"
#include "core/names.hpp"
#include "core/status.hpp"
#include "core/text.hpp"
#include "output/sink.hpp"
#include "output/terminal.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <sys/stat.h>

namespace jrlctl
{
namespace
{

// Room for the packed message arguments: each argument is at most 255 characters, which XML
// escaping can make up to six times longer.
constexpr uint32_t kMsgArgsBufferSize = 16384;

// Adds a text attribute with its NUL.
int32_t addText(TLVList *list, uint16_t tag, const std::string &s)
{
    // The length field has 16 bits and counts the NUL, so 65534 characters still fit. One more
    // would make the size 65536, which the cast below would turn into 0.
    if (s.size() + 1 > UINT16_MAX)
        return JRL_STATUS_TLVLIST_FULL;
    return ZTJRLWRAPAddTLVToList(tag, static_cast<uint16_t>(s.size() + 1), s.c_str(), list);
}

// Builds the attribute list of a submission; on failure prints why and returns the exit code.
int buildAttributes(const SubmitArgs &a, TLVList *list)
{
    // Without arguments no MessageArguments attribute is added at all, rather than an empty one.
    if (!a.args.empty()) {
        std::vector<char> buf(kMsgArgsBufferSize);
        // Goes in as the room in buf and comes back as the packed length, which is what the
        // attribute gets below.
        uint32_t size = kMsgArgsBufferSize;
        std::vector<const char *> ptrs = cStrings(a.args);
        int32_t st = ZTJRLWRAPBuildMsgArgsBuffer(ptrs.data(), static_cast<int32_t>(ptrs.size()),
                                                 buf.data(), &size);
        if (st != SM_STATUS_SUCCESS)
            return fail("invalid message arguments", st);
        // Keeps the 16-bit cast below lossless. It matters once kMsgArgsBufferSize is raised above
        // 65535.
        if (size > UINT16_MAX)
            return fail("message arguments too long", JRL_STATUS_MSGARGS_TOO_LARGE);
        st = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(size),
                                   buf.data(), list);
        if (st != SM_STATUS_SUCCESS)
            return fail("cannot add the message arguments", st);
    }
    // The table points at the optionals themselves, so an option not given is skipped, while one
    // given as an empty text is still added, as a lone NUL. The attributes are added in this
    // order, after the message arguments.
    const std::pair<uint16_t, const std::optional<std::string> *> texts[] = {
        {TLV_TAG_JRL_UserName, &a.user},
        {TLV_TAG_JRL_Ipaddress, &a.ip},
        {TLV_TAG_JRL_JobID, &a.job},
        {TLV_TAG_JRL_Component, &a.component},
        {TLV_TAG_JRL_ConfigResults, &a.configResults}};
    for (const auto &[tag, value] : texts) {
        if (!*value)
            continue;
        // The first star follows the table's pointer, the second opens the optional, which the
        // test above has found filled. The first failure ends the building; what was added before
        // stays in the list, which the caller owns and drops.
        if (int32_t st = addText(list, tag, **value); st != SM_STATUS_SUCCESS)
            return fail("cannot add attribute " + tagName(tag), st);
    }
    return kExitOk;
}

// Zero takes the plural too: "0 matching events", "1 matching event".
const char *plural(size_t n)
{
    return n == 1 ? "" : "s";
}

// The two macros are string literals that the compiler joins, so the directory macro has to end
// with its own separator.
constexpr const char kSpoolPath[] = JRL_SPOOL_DIRECTORY JRL_SPOOL_FILE_NAME;

// Size of the spool file, -1 when there is none.
long long spoolSize()
{
    // Any failure of stat counts as no file, not only a missing one. -1 stays distinct from 0, the
    // size of an empty spool file.
    struct stat st {
    };
    return stat(kSpoolPath, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Says so when a failed submission went to the spool file (a whole entry was added since
// sizeBefore).
void reportSpooled(long long sizeBefore)
{
    // The caller has to measure sizeBefore right before the library call and come here only after
    // it failed; an older size would credit this call with entries that others added.
    if (spoolGainedWholeEntry(sizeBefore))
        fmt::print(stderr, "jrlctl: the library kept it in the spool file {}\n", kSpoolPath);
}

// A listing of an empty log fails in the library (it has no valid range); jrlctl shows it as an
// empty listing. True when the log is empty and the store is fine.
bool logIsEmpty()
{
    // logRange gives false both for an empty log and for a store it can't read; only storeProblem
    // tells the two apart. The numbers themselves are not used here.
    uint32_t first = 0, last = 0;
    return !logRange(first, last) && !storeProblem();
}

// Checks that seq names an event of the log; prints why not and returns false otherwise.
bool checkInLog(uint32_t seq, int &rc)
{
    // This compares with the two ends only. A number missing in the middle passes, and the callers
    // that need the exact event compare the sequence number they read afterwards. Callers also
    // keep 0, which stands for the newest event, away from here.
    uint32_t first = 0, last = 0;
    if (!logRange(first, last)) {
        rc = storeProblem() ? fail("cannot read the log's range", SM_STATUS_FAILURE)
                            : failText(fmt::format("no event {}: the log is empty", seq));
        return false;
    }
    // Both ends belong to the log: with 5..9 stored, 5 and 9 pass, 4 and 10 are refused.
    if (seq < first || seq > last) {
        rc = failText(fmt::format("no event {}: the log holds {}..{}", seq, first, last));
        return false;
    }
    return true;
}

// Reads the newest readable event at or below seq (0 = the newest) into holder and e; on
// failure prints why, sets rc and returns false. The single-event reader refuses records
// without attributes (36 bytes), so those are read as a one-event listing instead.
bool readEvent(uint32_t seq, LibBlock<void> &holder, EventView &e, int &rc)
{
    JRLogEventHeader *record = nullptr;
    int32_t st = ZTJRLWRAPGetEventBySeqNumber(seq, &record);
    if (st == SM_STATUS_SUCCESS) {
        // The block belongs to holder from here on, so it outlives this function and is freed with
        // the caller's holder, also when the record turns out unreadable.
        holder.reset(record);
        uint16_t size = 0;
        // A record begins with its own size in 16 bits. Copying the bytes makes no assumption
        // about the record's alignment, and the size tells decodeRecord where the record ends.
        std::memcpy(&size, record, sizeof size);
        if (auto v = decodeRecord(reinterpret_cast<const uint8_t *>(record), size)) {
            e = std::move(*v);
            return true;
        }
        rc = failText(fmt::format("event {} is not a readable record", seq));
        return false;
    }
    // Only this status leads to the listing; any other failure goes straight to the message at the
    // end. If the listing fails or holds no event, the message carries the single-event reader's
    // status, not the listing's.
    if (st == SM_STATUS_INVALID_PARAMETER) {
        _JRLogList *list = nullptr;
        if (ZTJRLWRAPGetEvents(seq, 1, &list) == SM_STATUS_SUCCESS) {
            // holder is untyped so that it can own either kind of block, a single record or a
            // list.
            holder.reset(list);
            std::vector<EventView> events = eventsOf(list);
            if (!events.empty()) {
                e = std::move(events.front());
                return true;
            }
        }
    }
    rc = fail(fmt::format("cannot read event {}", seq), st);
    return false;
}

// Checks that event seq is stored (not only inside the range) and reads it into holder and e;
// prints why not otherwise.
bool checkExists(uint32_t seq, LibBlock<void> &holder, EventView &e, int &rc)
{
    if (!checkInLog(seq, rc))
        return false;
    if (!readEvent(seq, holder, e, rc))
        return false;
    // The reader falls back to an older event when seq itself is missing. With 5, 6, 8 and 9
    // stored, 7 passes the range check, 6 is read, and the difference is caught here.
    if (e.seq != seq) {
        rc = failText(fmt::format("no event {}: the nearest older event is {}", seq, e.seq));
        return false;
    }
    return true;
}

// The comment an event has, as "TIME by USER: TEXT".
std::optional<std::string> commentOf(const EventView &e)
{
    // No comment and an unreadable one are kept apart: the latter still gives a text, so
    // cmdComment treats the event as commented and wants --replace.
    const Attribute *a = findAttribute(e, TLV_TAG_JRL_Comment);
    if (!a)
        return std::nullopt;
    auto c = comment(*a);
    if (!c)
        return "(unreadable) " + hexBytes(a->value, a->length);
    return fmt::format("{} by {}: {}", zonedTime(c->time, display().utc), c->user, c->text);
}

// Lists from start down (0 = the newest) one block after the other until left events (0 = all)
// are out or the log's oldest event is passed. One block is held at a time.
int streamListing(const FilterArgs &flt, uint32_t start, uint32_t left, ListingOutput &out,
                  uint32_t after = 0)
{
    // The walk keeps the position between blocks; this function only counts down what is still
    // wanted.
    LogWalk walk(flt, start, after);
    std::vector<EventView> events;
    while (walk.next(events, left)) {
        out.add(events);
        // This return has to come before the subtraction. With left at 0 the loop would take it as
        // "all" and list the rest of the log, and a block larger than left would make the unsigned
        // value wrap.
        if (left != 0 && events.size() >= left)
            return kExitOk;
        // With 500 wanted and blocks of 200, left goes 500, 300, 100, and the third block
        // satisfies it.
        if (left != 0)
            left -= static_cast<uint32_t>(events.size());
    }
    // next gives false both at the end of the log and on a failure, so the status decides which it
    // was. Events already handed to out stay printed.
    if (walk.status() != SM_STATUS_SUCCESS)
        return fail("cannot list the log", walk.status());
    return kExitOk;
}

// Skips by number of matches: the library counts all matches and returns the first block after the
// skipped ones, then streamListing continues below it. Only the filter, the skip and the count are
// used here, not a.start or a.after.
int listWithSkip(const ListArgs &a, Format f)
{
    // Declared before events, so that the block is freed after the events read from it are gone.
    LibBlock<_JRLogFilteredCountList> block;
    uint32_t total = 0;
    int32_t st = listSkipped(a.filter, *a.skip, a.count, total, block);
    if (st != SM_STATUS_SUCCESS && !logIsEmpty()) // the log got its first event meanwhile
        st = listSkipped(a.filter, *a.skip, a.count, total, block);
    // Stays empty when the log is empty, and the listing then ends with zero matches instead of an
    // error.
    std::vector<EventView> events;
    if (st == SM_STATUS_SUCCESS)
        events = eventsOf(block.get());
    else if (!logIsEmpty())
        return fail("cannot list the log", st);
    ListingOutput out(stdout, f);
    out.add(events);
    // The skip-counted call returns at most 1 MiB of records too; the rest follows from the
    // oldest one it returned.
    if (!events.empty() && (a.count == 0 || events.size() < a.count)) {
        // With a count of 10 and 4 events returned, 6 are left. A count of 0 stays 0, which
        // streamListing reads as "all".
        const uint32_t left = a.count == 0 ? 0 : a.count - static_cast<uint32_t>(events.size());
        // Events come newest first, so the last one is the oldest. Its number has to be copied out
        // before the vector is cleared.
        const uint32_t oldest = events.back().seq;
        // The events go before their block, and both go before the next block is fetched, so that
        // two blocks are never held together.
        events.clear();
        block.reset();
        // Nothing is older than event 1, and continuing at 0 would mean starting again from the
        // newest event and listing everything twice.
        if (int rc = oldest > 1 ? streamListing(a.filter, oldest - 1, left, out) : kExitOk;
            rc != kExitOk)
            return rc;
    }
    out.end();
    // A skip beyond the matches is reported as what was really passed over: a skip of 50 with 20
    // matches gives 20.
    const uint32_t skipped = *a.skip < total ? *a.skip : total;
    const std::string summary = fmt::format("{} matching event{}, {} skipped, {} shown", total,
                                            plural(total), skipped, out.count());
    // For the other formats the summary goes to stderr, so that stdout holds nothing but the
    // listing.
    fmt::print(f == Format::Table ? stdout : stderr, "{}\n", summary);
    return kExitOk;
}

} // namespace

// Builds the attribute list once and submits it a.repeat times. The first failure ends the run
// with its exit code; the submissions before it stay in the log.
int cmdSubmit(const SubmitArgs &a)
{
    TLVList *raw = nullptr;
    if (int32_t st = ZTJRLWRAPCreateTLVList(&raw); st != SM_STATUS_SUCCESS)
        return fail("cannot create the attribute list", st);
    // Owns the list from here, so each return below frees it.
    TLVListHolder list(raw);
    if (int rc = buildAttributes(a, list.get()); rc != kExitOk)
        return rc;
    // An empty list is passed as no list at all.
    const TLVList *attrs = list->count ? list.get() : nullptr;
    for (uint32_t i = 0; i < a.repeat; ++i) {
        // Measured anew before each submission, so that a growth of the spool file is put down to
        // the one that failed.
        const long long spooled = spoolSize();
        int32_t st = ZTJRLWRAPSubmitEvent(a.agent, a.category, a.severity, a.messageId.c_str(),
                                          a.message ? a.message->c_str() : nullptr,
                                          a.fqdd ? a.fqdd->c_str() : nullptr, attrs);
        if (st != SM_STATUS_SUCCESS) {
            int rc = fail(a.repeat > 1 ? fmt::format("submission {} of {} failed", i + 1, a.repeat)
                                       : "cannot submit " + a.messageId,
                          st);
            reportSpooled(spooled);
            return rc;
        }
    }
    // Quiet drops only the success message; failures have been printed above.
    if (a.quiet)
        return kExitOk;
    uint32_t first = 0, last = 0;
    const std::string what = a.repeat == 1
                                 ? fmt::format("submitted {}", a.messageId)
                                 : fmt::format("submitted {} x {}", a.repeat, a.messageId);
    // The number is the end of the log, not necessarily this event, since another program may have
    // written meanwhile. If the range can't be read, the submission still counts as done.
    if (logRange(first, last))
        fmt::print("{}; the log now ends at sequence number {}\n", what, last);
    else
        fmt::print("{}\n", what);
    return kExitOk;
}

int cmdComment(uint32_t seq, const std::string &user, const std::string &text, bool replace)
{
    // The service refuses a comment on a missing event, and the library would then spool it;
    // checking first gives the plain reason and keeps the spool file clean. An event holds one
    // comment: a new one replaces it, which is done only when asked for.
    int rc = kExitOk;
    LibBlock<void> holder;
    EventView e;
    if (!checkExists(seq, holder, e, rc))
        return rc;
    // Turned into text before the insertion, because the message after a replacement shows the
    // comment that is then gone.
    const std::optional<std::string> old = commentOf(e);
    if (old && !replace)
        return failText(
            fmt::format("event {} already has a comment ({}); --replace replaces it", seq, *old));
    const long long spooled = spoolSize();
    int32_t st = ZTJRLWRAPInsertCommentToEvent(seq, text.c_str(), user.c_str());
    if (st != SM_STATUS_SUCCESS) {
        rc = fail(fmt::format("cannot comment on event {}", seq), st);
        reportSpooled(spooled);
        return rc;
    }
    if (old)
        fmt::print("comment on event {} replaced; it was: {}\n", seq, *old);
    else
        fmt::print("comment added to event {}\n", seq);
    return kExitOk;
}

int cmdList(const ListArgs &a, Format f)
{
    if (a.skip)
        return listWithSkip(a, f);
    int rc = kExitOk;
    // A start of 0 means the newest event and needs no check, which also lets an empty log through
    // to an empty listing.
    if (a.start != 0 && !checkInLog(a.start, rc))
        return rc;
    ListingOutput out(stdout, f);
    if (rc = streamListing(a.filter, a.start, a.count, out, a.after); rc != kExitOk)
        return rc;
    out.end();
    return kExitOk;
}

// perPage has to be at least 1: the pattern branch divides by it and steps through the matches
// with it. Both branches fill total, pages and starts, and the output below serves either.
int cmdPages(const FilterArgs &flt, const std::vector<GrepPattern> &patterns, uint32_t start,
             uint32_t perPage, Format f)
{
    int rc = kExitOk;
    if (start != 0 && !checkInLog(start, rc))
        return rc;
    LibBlock<_JRLogPageData> block;
    uint32_t total = 0, pages = 0;
    std::vector<uint32_t> starts;
    int32_t st = SM_STATUS_SUCCESS;
    if (!patterns.empty()) {
        // The library cannot apply a pattern: the pages of the matches, counted here as the
        // page table counts them.
        Selection sel;
        AttrFilter af;
        af.grep = patterns;
        if (st = selectEvents(flt, af, start, 0, 0, sel); st != SM_STATUS_SUCCESS)
            return fail("cannot divide the log into pages", st);
        total = static_cast<uint32_t>(sel.events.size());
        // Rounds up, so that a partly filled last page counts: 101 matches at 50 a page give 2 + 1
        // = 3 pages, which start at matches 0, 50 and 100.
        pages = total / perPage + (total % perPage != 0);
        for (size_t i = 0; i < sel.events.size() && starts.size() < JRL_PAGE_DATA_MAX_PAGES;
             i += perPage)
            starts.push_back(sel.events[i].seq);
    } else if (st = listPages(flt, start, perPage, block); st == SM_STATUS_SUCCESS) {
        const _JRLogPageData *raw = block.get();
        total = raw->totalEvents;
        pages = raw->pageCount;
        // pageCount may be larger than the number of starts the table has room for. The cap keeps
        // the copy inside the table, while pages still reports the full count.
        const uint32_t shown = pages < JRL_PAGE_DATA_MAX_PAGES ? pages : JRL_PAGE_DATA_MAX_PAGES;
        starts.resize(shown);
        if (shown)
            std::memcpy(starts.data(),
                        reinterpret_cast<const uint8_t *>(raw) +
                            offsetof(_JRLogPageData, pageStartSeq),
                        shown * sizeof(uint32_t));
    } else if (st == JRL_STATUS_INVALID_PAGE_COUNT || !logIsEmpty()) {
        // An invalid page size is an error even when the log is empty. Any other failure on an
        // empty log falls through and prints zero pages.
        return fail("cannot divide the log into pages", st);
    }
    if (f == Format::Json) {
        fmt::print("{}\n", jsonText(nlohmann::ordered_json{{"total_events", total},
                                                           {"per_page", perPage},
                                                           {"page_count", pages},
                                                           {"page_start_seq", starts}}));
        return kExitOk;
    }
    fmt::print("{} matching event{}, {} page{} of {}\n", total, plural(total), pages, plural(pages),
               perPage);
    if (starts.empty())
        return kExitOk;
    fmt::print("{:>5}  {:>10}\n", "PAGE", "FIRST SEQ");
    for (size_t i = 0; i < starts.size(); ++i)
        fmt::print("{:>5}  {:>10}\n", i + 1, starts[i]);
    return kExitOk;
}

int cmdShow(uint32_t seq, bool hex, Format f)
{
    int rc = kExitOk;
    if (seq != 0 && !checkInLog(seq, rc))
        return rc;
    // Asked before reading, because seq 0 has passed no range check and the reader would give only
    // a status for an empty log.
    if (seq == 0 && logIsEmpty())
        return failText("no newest event: the log is empty");
    LibBlock<void> holder;
    EventView e;
    if (!readEvent(seq, holder, e, rc))
        return rc;
    // For seq 0 whichever event was read is the newest, so there is no number to compare.
    if (seq != 0 && e.seq != seq)
        return failText(fmt::format("no event {}: the nearest older event is {}", seq, e.seq));
    // hex has an effect on the table form only.
    if (f == Format::Table)
        printDetail(stdout, e, hex);
    else
        printEvents(stdout, {e}, f);
    return kExitOk;
}

int cmdRange(Format f)
{
    uint32_t first = 0, last = 0;
    if (!logRange(first, last)) {
        // An empty log is a valid answer with exit code 0, null ends in JSON; only a store problem
        // makes the command fail.
        if (storeProblem())
            return fail("cannot read the log's range", SM_STATUS_FAILURE);
        if (f == Format::Json)
            fmt::print("{}\n",
                       jsonText(nlohmann::ordered_json{{"first", nullptr}, {"last", nullptr}}));
        else
            fmt::print("the log is empty\n");
        return kExitOk;
    }
    if (f == Format::Json)
        fmt::print("{}\n", jsonText(nlohmann::ordered_json{{"first", first}, {"last", last}}));
    else
        fmt::print("first {} last {}\n", first, last);
    return kExitOk;
}

int cmdConfigResults(uint32_t seq)
{
    int rc = kExitOk;
    if (seq != 0 && !checkInLog(seq, rc))
        return rc;
    char *text = nullptr;
    uint32_t size = 0;
    int32_t st = ZTJRLWRAPGetConfigResultsFromSeqNumber(seq, &text, &size);
    // Takes the text before the status is looked at, so that each return below frees it.
    LibBlock<char> block(text);
    // The library answers SM_STATUS_FAILURE also for an event without configuration results.
    if (st == SM_STATUS_FAILURE && !storeProblem())
        return failText(fmt::format("event {} has no configuration results", seq));
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("cannot read the configuration results of event {}", seq), st);
    // The length is bounded by the text's full size, so printing does not depend on a closing NUL.
    fmt::print("{}\n", std::string(text, strnlen(text, JRL_CONFIG_RESULTS_TEXT_SIZE)));
    return kExitOk;
}

int cmdJob(const std::string &jobId, Format f)
{
    _JRLogConfigResultsList *raw = nullptr;
    int32_t st = ZTJRLWRAPGetConfigResultsInstancesFromJobID(jobId.c_str(), &raw);
    LibBlock<_JRLogConfigResultsList> block(raw);
    std::vector<uint32_t> seqs;
    if (st == SM_STATUS_SUCCESS) {
        // The count is capped at the numbers the list has room for, which keeps the copy below
        // inside the block.
        uint32_t n =
            raw->count < JRL_CONFIG_RESULTS_MAX_SEQ ? raw->count : JRL_CONFIG_RESULTS_MAX_SEQ;
        seqs.resize(n);
        if (n)
            std::memcpy(seqs.data(),
                        reinterpret_cast<const uint8_t *>(raw) +
                            offsetof(_JRLogConfigResultsList, seqNumbers),
                        n * sizeof(uint32_t));
    } else if (st != SM_STATUS_FAILURE || storeProblem()) {
        return fail("cannot find the configuration results of job " + jobId, st);
    }
    // SM_STATUS_FAILURE with a usable store means that no event names the job.
    if (f == Format::Json) {
        fmt::print("{}\n", jsonText(nlohmann::ordered_json{{"job", jobId}, {"seq", seqs}}));
        return kExitOk;
    }
    fmt::print("job {}: {} configuration result{}{}", jobId, seqs.size(), plural(seqs.size()),
               seqs.empty() ? "" : ":");
    for (uint32_t s : seqs)
        fmt::print(" {}", s);
    fmt::print("\n");
    return kExitOk;
}

int cmdSize()
{
    uint32_t size = 0;
    int32_t st = ZTJRLWRAPExportSize(&size);
    if (st != SM_STATUS_SUCCESS)
        return fail("cannot read the export size", st);
    fmt::print("{}\n", size);
    return kExitOk;
}

int cmdClear()
{
    int32_t st = ZTJRLWRAPClearLog();
    if (st != SM_STATUS_SUCCESS)
        return fail("cannot clear the log", st);
    fmt::print("log cleared\n");
    return kExitOk;
}

int cmdListAttributes(const ListArgs &a, const AttrFilter &af, Format f)
{
    Selection sel;
    // With a skip every match has to be selected, since the total is printed and the cut is made
    // here. Without one the selection can stop at a.count.
    const uint32_t limit = a.skip ? 0 : a.count;
    if (int32_t st = selectEvents(a.filter, af, a.start, a.after, limit, sel);
        st != SM_STATUS_SUCCESS)
        return fail("cannot list the log", st);
    if (!a.skip) {
        printEvents(stdout, sel.events, f);
        return kExitOk;
    }
    const size_t total = sel.events.size();
    // Capping from at total keeps both iterators valid. With 10 matches, a skip of 7 and a count
    // of 5, from is 7 and to is min(10, 12) = 10, so 3 are shown; a skip of 20 gives 10 and 10, an
    // empty listing.
    const size_t from = std::min<size_t>(*a.skip, total);
    size_t to = a.count ? std::min(total, from + a.count) : total;
    std::vector<EventView> shown(sel.events.begin() + static_cast<long>(from),
                                 sel.events.begin() + static_cast<long>(to));
    printEvents(stdout, shown, f);
    fmt::print(f == Format::Table ? stdout : stderr, "{} matching event{}, {} skipped, {} shown\n",
               total, total == 1 ? "" : "s", *a.skip, shown.size());
    return kExitOk;
}

namespace
{

// One field whose distinct values can be listed. value is a plain function pointer, so the lambdas
// in the table must not capture anything.
struct FieldValues {
    const char *name;
    bool numeric;                                           // sorted as numbers
    std::optional<std::string> (*value)(const EventView &); // none: the event has no such field
};

// A new row is enough to add a field: fieldValueNames and cmdFieldValues both read this table.
constexpr FieldValues kFieldValues[] = {
    {"agent", true, [](const EventView &e) { return std::optional(std::to_string(e.agent)); }},
    {"msgid", false, [](const EventView &e) { return std::optional(e.messageId); }},
    {"category", false, [](const EventView &e) { return std::optional(categoryName(e.category)); }},
    {"severity", false, [](const EventView &e) { return std::optional(severityName(e.severity)); }},
    {"user", false,
     [](const EventView &e) -> std::optional<std::string> {
         // Looked for first, so that an event without the attribute adds nothing to the values.
         if (!findAttribute(e, TLV_TAG_JRL_UserName))
             return std::nullopt;
         return eventText(e, TLV_TAG_JRL_UserName);
     }},
    {"address", false,
     [](const EventView &e) -> std::optional<std::string> {
         if (!findAttribute(e, TLV_TAG_JRL_Ipaddress))
             return std::nullopt;
         return eventText(e, TLV_TAG_JRL_Ipaddress);
     }},
};

} // namespace

std::vector<std::string> fieldValueNames()
{
    std::vector<std::string> out;
    for (const FieldValues &fv : kFieldValues)
        out.push_back(fv.name);
    return out;
}

// Collects the distinct values of one field over the selected events and prints them sorted, one a
// line or as a JSON array.
int cmdFieldValues(const ListArgs &a, const AttrFilter &af, const std::string &field, Format f)
{
    const FieldValues *fv = nullptr;
    for (const FieldValues &c : kFieldValues)
        if (field == c.name)
            fv = &c;
    if (!fv)
        return failText("unknown field " + field);
    // The sets sort and drop repeats, and only one of them is filled in a run. Numbers need their
    // own: as texts "10" would come before "9".
    std::set<std::string> names;
    std::set<long long> numbers;
    auto take = [&](const EventView &e) {
        if (auto v = fv->value(e)) {
            // stoll throws on a text that is no number, so a row marked numeric must always
            // deliver digits; agent does, through to_string.
            if (fv->numeric)
                numbers.insert(std::stoll(*v));
            else
                names.insert(*v);
        }
    };
    // Attribute filters need selectEvents, which collects the matching events first. Without them
    // the log is walked and each event is dropped once its value is taken.
    if (af.any()) {
        Selection sel;
        if (int32_t st = selectEvents(a.filter, af, a.start, a.after, a.count, sel);
            st != SM_STATUS_SUCCESS)
            return fail("cannot list the log", st);
        for (const EventView &e : sel.events)
            take(e);
    } else {
        uint32_t seen = 0;
        const int32_t st = walkLog(a.filter, a.start, a.after, [&](const EventView &e) {
            take(e);
            // False ends the walk. With a count of 3 the third event is taken and then stops it; 0
            // never stops it and seen is not even counted. The count limits the events looked at,
            // not the distinct values.
            return a.count == 0 || ++seen < a.count;
        });
        if (st != SM_STATUS_SUCCESS)
            return fail("cannot list the log", st);
    }
    std::vector<std::string> values;
    for (long long n : numbers)
        values.push_back(std::to_string(n));
    // One of the two sets is empty, so appending keeps the sorted order.
    values.insert(values.end(), names.begin(), names.end());
    if (f == Format::Json) {
        nlohmann::ordered_json j = nlohmann::ordered_json::array();
        // Numeric values are turned back into numbers, so that JSON shows them without quotes.
        for (const std::string &v : values)
            if (fv->numeric)
                j.push_back(std::stoll(v));
            else
                j.push_back(v);
        fmt::print("{}\n", jsonText(j));
        return kExitOk;
    }
    for (const std::string &v : values)
        fmt::print("{}\n", v);
    return kExitOk;
}

} // namespace jrlctl
