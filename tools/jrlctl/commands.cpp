// commands.cpp - the jrlctl subcommands, each a thin caller of the public C interface.
#include "commands.hpp"

#include "status.hpp"

#include "ztjrlwrap.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <ctime>
#include <memory>

namespace jrlctl {
namespace {

// Owns a block the library handed out.
struct LibFree {
    void operator()(void *p) const { ZTJRLWRAPFreeGeneric(p); }
};
// One deleter taking void * serves blocks of each type. unique_ptr skips the deleter for a null
// pointer, so wrapping a pointer that a failed call left null is harmless.
template <typename T>
using LibBlock = std::unique_ptr<T, LibFree>;

// A TLVList goes back through its own library call, so it must not be held in a LibBlock, which
// uses the generic one.
struct ListFree {
    void operator()(TLVList *p) const { ZTJRLWRAPFreeTLVList(p); }
};
using ListHolder = std::unique_ptr<TLVList, ListFree>;

// Adds a text attribute with its NUL.
int32_t addText(TLVList *list, uint16_t tag, const std::string &s)
{
    // The length field is 16 bits and counts the NUL: 65534 characters give 65535 and pass, while
    // 65535 would give 65536, which the cast below would turn into 0.
    if (s.size() + 1 > UINT16_MAX)
        return JRL_STATUS_TLVLIST_FULL;
    return ZTJRLWRAPAddTLVToList(tag, static_cast<uint16_t>(s.size() + 1), s.c_str(), list);
}

// The pointers borrow from v, so v must outlive the result and stay unchanged while it is in use.
// An empty v gives an empty vector, which callers pass along with a count of 0.
std::vector<const char *> cStrings(const std::vector<std::string> &v)
{
    std::vector<const char *> out;
    out.reserve(v.size());
    for (const std::string &s : v)
        out.push_back(s.c_str());
    return out;
}

// The size of a _JRLogList block is not recorded in it; the walk is bounded by the records'
// own size fields, which the library wrote.
std::vector<EventView> eventsOf(const void *list)
{
    return decodeList(static_cast<const uint8_t *>(list), SIZE_MAX / 2);
}

} // namespace

// Prints to stderr, so that stdout holds only a command's results, and returns the failure code so
// that callers can write "return fail(...)".
int fail(const std::string &what, int32_t status)
{
    fmt::print(stderr, "jrlctl: {}: {}\n", what, statusText(status));
    return kExitFailed;
}

// Reads the text first as a whole decimal number of seconds, then as one of four date forms taken
// in local time. No value means that nothing matched.
std::optional<int64_t> parseTime(const std::string &text)
{
    // Without this check strtoll would stop at once on the terminating NUL, and empty text would
    // pass as 0 seconds.
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    long long secs = std::strtoll(text.c_str(), &end, 10);
    // The number must use up the whole text: "2024-01-02" stops at the first dash and goes on to
    // the date forms, while a bare "2024" is taken as 2024 seconds.
    if (errno == 0 && end && *end == '\0')
        return secs;
    static const char *const kForms[] = {"%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S",
                                         "%Y-%m-%d %H:%M", "%Y-%m-%d"};
    for (const char *form : kForms) {
        // Starts from zero for each form, so a form that failed half-way leaves nothing behind and
        // a date without a time means midnight.
        struct tm tm {};
        const char *rest = strptime(text.c_str(), form, &tm);
        // A form counts only if it consumes all of the text. "2024-01-02 10:30" fails the first
        // two forms, for want of seconds and of a T, and matches the third.
        if (rest && *rest == '\0') {
            // A negative value makes mktime work out whether daylight saving time applies on that
            // date; the zero from the initialiser would claim that it does not.
            tm.tm_isdst = -1;
            time_t t = mktime(&tm);
            if (t != static_cast<time_t>(-1))
                return static_cast<int64_t>(t);
        }
    }
    return std::nullopt;
}

// Gathers the optional attributes in a list, message arguments first, and submits them with the
// event. Any attribute that cannot be added ends the command before the submission, so no event
// goes out with part of its attributes.
int cmdSubmit(const SubmitArgs &a)
{
    TLVList *raw = nullptr;
    if (int32_t st = ZTJRLWRAPCreateTLVList(&raw); st != SM_STATUS_SUCCESS)
        return fail("cannot create the attribute list", st);
    // From here on the holder frees the list on each return path, after the submission too.
    ListHolder list(raw);
    if (!a.args.empty()) {
        char buf[4096];
        // Passed in as the capacity of buf and used afterwards as the length of the attribute; a
        // length within 4096 fits the 16-bit cast.
        uint32_t size = sizeof buf;
        std::vector<const char *> ptrs = cStrings(a.args);
        int32_t st = ZTJRLWRAPBuildMsgArgsBuffer(ptrs.data(), static_cast<int32_t>(ptrs.size()),
                                                 buf, &size);
        if (st != SM_STATUS_SUCCESS)
            return fail("invalid message arguments", st);
        st = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(size), buf,
                                   list.get());
        if (st != SM_STATUS_SUCCESS)
            return fail("cannot add the message arguments", st);
    }
    // Points at the optionals in a rather than copying the strings.
    const std::pair<uint16_t, const std::optional<std::string> *> texts[] = {
        {TLV_TAG_JRL_UserName, &a.user},   {TLV_TAG_JRL_Ipaddress, &a.ip},
        {TLV_TAG_JRL_JobID, &a.job},       {TLV_TAG_JRL_Component, &a.component},
        {TLV_TAG_JRL_ConfigResults, &a.configResults}};
    for (const auto &[tag, value] : texts) {
        // An option not given adds no attribute, but one given as an empty string adds an
        // attribute holding just the NUL.
        if (!*value)
            continue;
        if (int32_t st = addText(list.get(), tag, **value); st != SM_STATUS_SUCCESS)
            return fail("cannot add attribute " + tagName(tag), st);
    }
    int32_t st = ZTJRLWRAPSubmitEvent(a.agent, a.category, a.severity, a.messageId.c_str(),
                                      a.message ? a.message->c_str() : nullptr,
                                      a.fqdd ? a.fqdd->c_str() : nullptr, list.get());
    if (st != SM_STATUS_SUCCESS)
        return fail("submit failed", st);
    // The event is already submitted, so a failure to read the range only shortens the message and
    // the command still succeeds. The number is the end of the log, which another writer may have
    // moved on.
    uint32_t first = 0, last = 0;
    if (ZTJRLWRAPGetEventRange(&first, &last) == SM_STATUS_SUCCESS)
        fmt::print("submitted; the log now ends at sequence {}\n", last);
    else
        fmt::print("submitted\n");
    return kExitOk;
}

// The library call takes the text before the user, the reverse of the order here; both are
// strings, so the compiler would not notice a swap.
int cmdComment(uint32_t seq, const std::string &user, const std::string &text)
{
    int32_t st = ZTJRLWRAPInsertCommentToEvent(seq, text.c_str(), user.c_str());
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("comment on {} failed", seq), st);
    fmt::print("comment added to {}\n", seq);
    return kExitOk;
}

// With a skip count the filtered call that also reports the total is used, and a.start plays no
// part. Otherwise a.start and a.count choose the records, through the filtering call only if some
// filter is set.
int cmdList(const ListArgs &a, Format f)
{
    std::vector<const char *> prefixes = cStrings(a.filter.prefixes);
    const char *keyword = a.filter.keyword ? a.filter.keyword->c_str() : nullptr;
    const auto ncat = static_cast<uint32_t>(a.filter.categories.size());
    const auto nsev = static_cast<uint32_t>(a.filter.severities.size());
    const auto npre = static_cast<uint32_t>(prefixes.size());
    if (a.skip) {
        _JRLogFilteredCountList *raw = nullptr;
        uint32_t total = 0;
        int32_t st = ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(
            a.filter.agent, a.filter.categories.data(), ncat, prefixes.data(), npre,
            a.filter.severities.data(), nsev, keyword, a.filter.since, a.filter.until, *a.skip,
            a.count, &total, &raw);
        LibBlock<_JRLogFilteredCountList> block(raw);
        if (st != SM_STATUS_SUCCESS)
            return fail("list failed", st);
        // The records follow the two counters; rebuild a count-prefixed view for the decoder.
        const uint8_t *base = reinterpret_cast<const uint8_t *>(raw);
        std::vector<EventView> events;
        // Records lie back to back after the fixed header, each found through the size of the one
        // before: sizes 120 and 80 put the second record 120 bytes and the third 200 bytes past
        // the first.
        size_t off = sizeof(_JRLogFilteredCountList);
        for (uint32_t i = 0; i < raw->numEvents; ++i) {
            auto e = decodeRecord(base + off, SIZE_MAX / 2);
            // Without a readable size the next record cannot be located, so the walk ends and the
            // events decoded so far are shown.
            if (!e)
                break;
            off += e->size;
            events.push_back(std::move(*e));
        }
        printEvents(stdout, events, f);
        // The summary line is kept to the table form, so the other formats carry nothing but the
        // events.
        if (f == Format::Table)
            fmt::print("{} matching events in all, {} skipped, {} shown\n", total, *a.skip,
                       events.size());
        return kExitOk;
    }
    _JRLogList *raw = nullptr;
    int32_t st;
    if (a.filter.any())
        st = ZTJRLWRAPGetEventsWithMultipleFilter(
            a.filter.agent, a.filter.categories.data(), ncat, prefixes.data(), npre,
            a.filter.severities.data(), nsev, keyword, a.filter.since, a.filter.until, a.start,
            a.count, &raw);
    else
        st = ZTJRLWRAPGetEvents(a.start, a.count, &raw);
    LibBlock<_JRLogList> block(raw);
    if (st != SM_STATUS_SUCCESS)
        return fail("list failed", st);
    printEvents(stdout, eventsOf(raw), f);
    return kExitOk;
}

int cmdPages(const FilterArgs &flt, uint32_t start, uint32_t perPage, Format f)
{
    std::vector<const char *> prefixes = cStrings(flt.prefixes);
    _JRLogPageData *raw = nullptr;
    int32_t st = ZTJRLWRAPGetPageData(
        flt.agent, flt.categories.data(), static_cast<uint32_t>(flt.categories.size()),
        prefixes.data(), static_cast<uint32_t>(prefixes.size()), flt.severities.data(),
        static_cast<uint32_t>(flt.severities.size()), flt.keyword ? flt.keyword->c_str() : nullptr,
        flt.since, flt.until, start, perPage, &raw);
    LibBlock<_JRLogPageData> block(raw);
    if (st != SM_STATUS_SUCCESS)
        return fail("page data failed", st);
    // pageStartSeq has a fixed capacity, while pageCount may exceed it. Only the stored entries
    // are read, but the full page count is still printed, so it can be larger than the number of
    // rows.
    uint32_t shown = raw->pageCount < JRL_PAGE_DATA_MAX_PAGES ? raw->pageCount
                                                               : JRL_PAGE_DATA_MAX_PAGES;
    if (f == Format::Json) {
        nlohmann::json j = {{"total_events", raw->totalEvents},
                            {"page_count", raw->pageCount},
                            {"page_start_seq", std::vector<uint32_t>(raw->pageStartSeq,
                                                                     raw->pageStartSeq + shown)}};
        fmt::print("{}\n", j.dump());
        return kExitOk;
    }
    fmt::print("{} matching events, {} pages of {}\n", raw->totalEvents, raw->pageCount, perPage);
    fmt::print("{:>5} {:>10}\n", "PAGE", "FIRST SEQ");
    for (uint32_t i = 0; i < shown; ++i)
        fmt::print("{:>5} {:>10}\n", i + 1, raw->pageStartSeq[i]);
    return kExitOk;
}

int cmdShow(uint32_t seq, bool hex, Format f)
{
    JRLogEventHeader *raw = nullptr;
    int32_t st = ZTJRLWRAPGetEventBySeqNumber(seq, &raw);
    LibBlock<JRLogEventHeader> block(raw);
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("event {}", seq), st);
    // The record begins with its own 16-bit size, which then bounds the decoding.
    uint16_t size;
    std::memcpy(&size, raw, sizeof size);
    auto e = decodeRecord(reinterpret_cast<const uint8_t *>(raw), size);
    if (!e) {
        fmt::print(stderr, "jrlctl: event {} is not a readable record\n", seq);
        return kExitFailed;
    }
    // hex affects the table form alone; the other formats print the event as a list of one.
    if (f == Format::Table)
        printDetail(stdout, *e, hex);
    else
        printEvents(stdout, {*e}, f);
    return kExitOk;
}

int cmdRange(Format f)
{
    uint32_t first = 0, last = 0;
    int32_t st = ZTJRLWRAPGetEventRange(&first, &last);
    if (st != SM_STATUS_SUCCESS)
        return fail("the log has no valid range", st);
    if (f == Format::Json)
        fmt::print("{}\n", nlohmann::json{{"first", first}, {"last", last}}.dump());
    else
        fmt::print("first {} last {}\n", first, last);
    return kExitOk;
}

int cmdConfigResults(uint32_t seq)
{
    char *text = nullptr;
    uint32_t size = 0;
    int32_t st = ZTJRLWRAPGetConfigResultsFromSeqNumber(seq, &text, &size);
    LibBlock<char> block(text);
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("configuration results of {}", seq), st);
    // Stops at the first NUL within the reported size, so a terminator counted in the size is not
    // printed. A reported size of 0 is replaced by a limit of 32768.
    fmt::print("{}\n", std::string(text, strnlen(text, size ? size : 32768)));
    return kExitOk;
}

int cmdJob(const std::string &jobId, Format f)
{
    _JRLogConfigResultsList *raw = nullptr;
    int32_t st = ZTJRLWRAPGetConfigResultsInstancesFromJobID(jobId.c_str(), &raw);
    LibBlock<_JRLogConfigResultsList> block(raw);
    if (st != SM_STATUS_SUCCESS)
        return fail("job " + jobId, st);
    // Bounds the copy by the array's capacity. The count printed below is this bounded one, unlike
    // in cmdPages.
    uint32_t n = raw->count < JRL_CONFIG_RESULTS_MAX_SEQ ? raw->count : JRL_CONFIG_RESULTS_MAX_SEQ;
    std::vector<uint32_t> seqs(raw->seqNumbers, raw->seqNumbers + n);
    if (f == Format::Json) {
        fmt::print("{}\n", nlohmann::json{{"job", jobId}, {"seq", seqs}}.dump());
        return kExitOk;
    }
    fmt::print("{} configuration results for {}:", n, jobId);
    for (uint32_t s : seqs)
        fmt::print(" {}", s);
    fmt::print("\n");
    return kExitOk;
}

// Given a file, the library writes the export there; otherwise it hands back a string, which is
// printed and then freed by its holder. option has no effect when legacy is set.
int cmdExport(const std::optional<std::string> &file, int16_t option, bool legacy)
{
    if (file) {
        int32_t st = legacy ? ZTJRLWRAPExportLogToFileLegacyXML(file->c_str())
                            : ZTJRLWRAPExportLogToFile(file->c_str(), option);
        if (st != SM_STATUS_SUCCESS)
            return fail("export to " + *file, st);
        fmt::print("exported to {}\n", *file);
        return kExitOk;
    }
    char *name = nullptr;
    int32_t st = legacy ? ZTJRLWRAPExportLogLegacyXML(&name) : ZTJRLWRAPExportLog(&name, option);
    LibBlock<char> block(name);
    if (st != SM_STATUS_SUCCESS)
        return fail("export", st);
    fmt::print("{}\n", name ? name : "");
    return kExitOk;
}

int cmdSize()
{
    uint32_t size = 0;
    int32_t st = ZTJRLWRAPExportSize(&size);
    if (st != SM_STATUS_SUCCESS)
        return fail("export size", st);
    fmt::print("{}\n", size);
    return kExitOk;
}

// Clears at once without asking, so any confirmation has to come before this call.
int cmdClear()
{
    int32_t st = ZTJRLWRAPClearLog();
    if (st != SM_STATUS_SUCCESS)
        return fail("clear", st);
    fmt::print("log cleared\n");
    return kExitOk;
}

} // namespace jrlctl
