/*
 * Turns the library's status codes into text for error messages and finds the simulator's own
 * reason for an unusable store in its captured debug log. The two status lookups keep no state:
 * one asks the library for a code's name, the other searches a table here. The store report
 * depends on the order of calls: the capture is switched on first, library calls then leave lines
 * in it, and the last function searches and empties it. A report once found is kept for the rest
 * of the process.
 */
#include "core/status.hpp"

#include "ztjrlwrap.h"
#include "ztsim.h"

#include <fmt/format.h>

#include <cstring>

namespace jrlctl
{
namespace
{

// What each code means to someone running the tool; the names come from the public header.
struct StatusMeaning {
    int32_t value;
    const char *meaning;
};

// Searched from the top and the first match wins, so a second entry for the same value would never
// be reached. The limits quoted in the texts are copies, so a limit changed elsewhere must be
// changed here by hand.
constexpr StatusMeaning kMeanings[] = {
    {SM_STATUS_SUCCESS, "success"},
    {SM_STATUS_FAILURE, "the log service failed, refused the request or could not be reached"},
    {SM_STATUS_BAD_ARGUMENT, "an index or range is outside the log"},
    {SM_STATUS_REQUEST_FAILED, "the SEL request failed"},
    {SM_STATUS_ALLOCATION_FAILED, "out of memory for a SEL record"},
    {SM_STATUS_BUFFER_TOO_SMALL, "the record has no room for another attribute"},
    {SM_STATUS_NOT_AVAILABLE, "a bus call or configuration object is not available"},
    {SM_STATUS_INVALID_PARAMETER,
     "a text holds a non-printable character, or a value is out of bounds"},
    {SM_STATUS_NO_MEMORY, "out of memory, or an empty attribute value"},
    {SM_STATUS_KEY_NOT_FOUND, "the message registry does not know the message ID"},
    {SM_STATUS_DATA_OUT_OF_RANGE, "agent ID outside 1..77, text longer than 255 characters or "
                                  "message-ID prefix longer than 4 characters"},
    {SM_STATUS_INVALID_COUNT, "fewer than one message argument"},
    {JRL_STATUS_TLVLIST_FULL, "the attributes do not fit the attribute list"},
    {JRL_STATUS_TAG_NOT_FOUND, "the record has no such attribute"},
    {JRL_STATUS_INVALID_STRING,
     "a comment, user name or message argument is too long or not printable ASCII"},
    {JRL_STATUS_TOO_MANY_FILTER_VALUES,
     "more than 6 categories, 3 severities or 512 bytes of message-ID prefixes"},
    {JRL_STATUS_FILE_COPY_FAILED, "the file could not be copied to its destination"},
    {JRL_STATUS_MSGARGS_TOO_LARGE, "the message arguments do not fit their buffer"},
    {JRL_STATUS_INVALID_CATEGORY, "category outside 0..6"},
    {JRL_STATUS_INVALID_SEVERITY, "severity outside 0..3"},
    {JRL_STATUS_INVALID_MESSAGE_ID_LENGTH, "message ID longer than 8 characters"},
    {JRL_STATUS_INVALID_MESSAGE_ID, "message ID is not 1-4 letters followed by 0-4 digits"},
    {JRL_STATUS_KEYWORD_TOO_LONG, "keyword longer than 80 characters"},
    {JRL_STATUS_INVALID_PAGE_COUNT, "events per page must be at least 1"},
    {JRL_STATUS_INVALID_SEQUENCE, "sequence number 0 is not valid"},
    {JRL_STATUS_INVALID_TLV_COUNT, "the record announces more than 32 attributes"},
    {JRL_STATUS_INVALID_TIME_RANGE, "the start time lies after the end time"},
};

// The simulator's line for an unusable store begins with this text.
constexpr const char kStoreProblemPrefix[] = "ztsim: log store ";

} // namespace

std::string statusText(int32_t status)
{
    // Unsigned, so that a negative status prints as its 32-bit pattern: -1 gives 0xFFFFFFFF.
    const auto u = static_cast<uint32_t>(status);
    if (const char *name = ztjrl_status_name(status))
        return fmt::format("{} (0x{:X})", name, u);
    return fmt::format("status 0x{:X}", u);
}

std::string statusMeaning(int32_t status)
{
    for (const StatusMeaning &m : kMeanings)
        if (m.value == status)
            return m.meaning;
    return "";
}

void watchStore()
{
    ztsim_dlog_capture(1);
}

std::optional<std::string> storeProblem()
{
    // The simulator reports an unusable store once per process, so the report is kept.
    static std::optional<std::string> found;
    // A null line ends the capture. With a report already kept, the loop is skipped and the call
    // only empties the capture.
    for (size_t i = 0; !found && ztsim_dlog_text(i); ++i) {
        const char *line = ztsim_dlog_text(i);
        // The -1 leaves the array's terminating NUL out of the comparison, which makes it a prefix
        // test.
        if (std::strncmp(line, kStoreProblemPrefix, sizeof kStoreProblemPrefix - 1) == 0) {
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            // Skips the 7 characters of the tag, so the kept text starts at "log store".
            found = text.substr(std::strlen("ztsim: "));
        }
    }
    ztsim_dlog_clear();
    return found;
}

} // namespace jrlctl
