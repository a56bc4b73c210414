// joblog.cpp - every event of one job, asked from the log-manager service and
// packed into one flat buffer of fixed 300-byte entries that callers walk without parsing.
#include "ztjrlwrapapidbus/mgmt.hpp"

#include "common/bytes.hpp"
#include "common/dlog.hpp"
#include "ztjrlwrapapidbus/service_call.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

namespace ztjrl::mgmt
{
namespace
{

// A time-out of the bus call shows as this error name in the exception's text.
constexpr char kDbusTimeoutError[] = "org.freedesktop.DBus.Error.Timeout";

// Copies text into a field of fieldSize bytes, cut so that it always ends in a NUL.
void putField(char *field, size_t fieldSize, const std::string &text)
{
    // One byte is kept for the NUL: a text of 10 bytes in a field of 8 gives n = 7, with the NUL
    // at index 7. fieldSize must be at least 1, or the subtraction wraps. The cut counts bytes, so
    // it can split a multi-byte character.
    const size_t n = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace

// Takes and returns 64 bits so that any 32-bit event count can be multiplied without wrapping; the
// caller compares the result with the 32-bit limit before it allocates.
uint64_t jobBufferSize(uint64_t count)
{
    const uint64_t size = offsetof(_JRLogQMJRLResponse, events) + JRL_QMJRL_EVENT_SIZE * count;
    // With few or no events the sum can be smaller than the declared structure, so the result
    // never drops below its full size and a caller may access the whole _JRLogQMJRLResponse even
    // for count 0.
    return std::max<uint64_t>(size, sizeof(_JRLogQMJRLResponse));
}

// Expects an entry that is already zeroed: putField writes only the text and one NUL, and the rest
// of each field keeps what was there.
void fillJobEvent(_JRLogQMJRLEvent &entry, const DataAbstraction::QMJRLogEvent &ev)
{
    // The fields are unaligned in the packed entry.
    store<uint32_t>(&entry, offsetof(_JRLogQMJRLEvent, timestamp),
                    static_cast<uint32_t>(ev.timestamp));
    // As with the timestamp, the cast keeps only the low 32 bits of a wider value.
    store<uint32_t>(&entry, offsetof(_JRLogQMJRLEvent, sequencenumber),
                    static_cast<uint32_t>(ev.sequencenumber));
    putField(entry.JobId, sizeof entry.JobId, ev.JobId);
    putField(entry.messageID, sizeof entry.messageID, ev.messageID);
    putField(entry.Description, sizeof entry.Description, ev.Description);
}

// An id longer than JRL_QMJRL_JOB_ID_MAX_LENGTH is shortened without an error. strnlen also stops
// reading at that length, so pJID needs no NUL within it.
std::string cutJobId(const char *pJID)
{
    return std::string(pJID, ::strnlen(pJID, JRL_QMJRL_JOB_ID_MAX_LENGTH));
}

} // namespace ztjrl::mgmt

using namespace ztjrl::mgmt;
using ztjrl::kDbusFile;
using ztjrl::service::exitWith;

extern "C" {

// On success *ppBuf receives a block from SMAllocMem that then belongs to the caller. On every
// failure after the first check it is null, because it is cleared before anything else can fail.
int32_t ZTJRLWRAPIntfGetQMJRLFromJobIDDbus(const char *pJID, _JRLogQMJRLResponse **ppBuf)
{
    ZT_LOG1(9, "ZTJRLWRAPIntfGetQMJRLFromJobID", "entry\n");
    if (!ppBuf) {
        ZT_LOG1(8, "ZTJRLWRAPIntfGetQMJRLFromJobID", "ppBuf is NULL\n");
        return SM_STATUS_FAILURE;
    }
    *ppBuf = nullptr;
    if (!pJID) {
        ZT_LOG1(8, "ZTJRLWRAPIntfGetQMJRLFromJobID", "pJID is NULL\n");
        return SM_STATUS_FAILURE;
    }
    // Taken outside the lambdas, where __func__ would name their call operator instead of this
    // entry.
    const char *const func = __func__;
    return ztjrl::service::run(
        [&] {
            const std::string jobId = cutJobId(pJID);
            dlog_printf(8, ztjrl::kDlogModule,
                        "JRLWRAP: Calling DataAbstraction::JRL::GetQMJRLFromJobId\n");
            const DataAbstraction::QMJRLResponse answer =
                DataAbstraction::JRL::GetQMJRLFromJobId(kJrlService, kJrlObjectPath, jobId);
            ZT_LOG2_AT(4, kDbusFile, func, "[%s],[%d]: Status =%d\n", func, __LINE__,
                       answer.status);
            // The service's own status appears only in the log; the caller gets SM_STATUS_FAILURE
            // for each nonzero value.
            if (answer.status != 0) {
                ZT_LOG2_AT(4, kDbusFile, func, "[%s]: failed error=%d", func, answer.status);
                return int32_t{SM_STATUS_FAILURE};
            }
            const uint32_t reported = answer.NoOfQMJRLogEvent;
            ZT_LOG2_AT(4, kDbusFile, func, "[%s],[%d]: NoOfQMJRLogEvent =%d\n", func, __LINE__,
                       static_cast<int>(reported));
            ZT_LOG2_AT(4, kDbusFile, func, "[%s],[%d]: Response is ready", func, __LINE__);
            ZT_LOG1(9, "ZTJRLWRAPIntfGetQMJRLFromJobID", "Allocating buffer\n");

            const uint64_t requested = jobBufferSize(reported);
            // SMAllocMem is given a 32-bit size, so a larger value would be truncated to a small
            // block that the loop below overruns. With 300-byte entries, 14,316,558 events already
            // exceed 4,294,967,295 bytes. The check uses the reported count, so an oversized
            // report is refused even if fewer events were sent.
            if (requested > std::numeric_limits<uint32_t>::max()) {
                ZT_LOG1(8, "ZTJRLWRAPIntfGetQMJRLFromJobID",
                        "requested buffer too large (%zu bytes)\n", static_cast<size_t>(requested));
                return int32_t{SM_STATUS_NO_MEMORY};
            }
            // Never read past the list, and never announce entries that carry no event.
            uint32_t count = reported;
            // If 5 events are reported and 3 sent, count becomes 3. If more are sent than
            // reported, the surplus is ignored.
            if (answer.events.size() < reported) {
                count = static_cast<uint32_t>(answer.events.size());
                ZT_LOG1(8, "ZTJRLWRAPIntfGetQMJRLFromJobID",
                        "service reported %u events but sent %u\n", reported, count);
            }
            const uint64_t size = jobBufferSize(count);
            // The holder owns the block until release() at the end, so leaving early or by an
            // exception does not leak it.
            ztjrl::SMHolder<_JRLogQMJRLResponse> buf(
                static_cast<_JRLogQMJRLResponse *>(SMAllocMem(static_cast<uint32_t>(size))));
            if (!buf) {
                ZT_LOG1(8, "ZTJRLWRAPIntfGetQMJRLFromJobID", "cannot allocate response buffer\n");
                return int32_t{SM_STATUS_NO_MEMORY};
            }
            auto *base = reinterpret_cast<uint8_t *>(buf.get());
            // Clears the whole block first, so unused field tails and any padding reach the caller
            // as zeros and not as old heap content. It has to precede the count and the entries.
            std::memset(base, 0, size);
            ztjrl::store<uint32_t>(base, offsetof(_JRLogQMJRLResponse, NoOfQMJRLogEvent), count);
            for (uint32_t i = 0; i < count; ++i) {
                // Entries lie back to back after the header: with 300-byte entries, number 2
                // starts 600 bytes after events. The step is JRL_QMJRL_EVENT_SIZE, the same one
                // jobBufferSize uses, and the two must stay equal.
                auto *entry = reinterpret_cast<_JRLogQMJRLEvent *>(
                    base + offsetof(_JRLogQMJRLResponse, events) +
                    uint64_t{JRL_QMJRL_EVENT_SIZE} * i);
                fillJobEvent(*entry, answer.events[i]);
                const DataAbstraction::QMJRLogEvent &ev = answer.events[i];
                ZT_LOG2_AT(4, kDbusFile, func, "[%s],[%d]: timestamp =%d\n", func, __LINE__,
                           static_cast<int>(static_cast<uint32_t>(ev.timestamp)));
                ZT_LOG2_AT(4, kDbusFile, func, "[%s],[%d]: sequencenumber =%d\n", func, __LINE__,
                           static_cast<int>(static_cast<uint32_t>(ev.sequencenumber)));
                // The texts are logged from the packed entry, so the log shows them as the caller
                // will see them, cut to their fields.
                ZT_LOG2_AT(4, kDbusFile, func, "[%s],[%d]: JobId =%s\n", func, __LINE__,
                           entry->JobId);
                ZT_LOG2_AT(4, kDbusFile, func, "[%s],[%d]: messageID =%s\n", func, __LINE__,
                           entry->messageID);
                ZT_LOG2_AT(4, kDbusFile, func, "[%s],[%d]: Description =%s\n", func, __LINE__,
                           entry->Description);
            }
            dlog_printf(9, ztjrl::kDlogModule,
                        "JRLWRAP: ZTJRLGetQMJRLFromJobID passed Job ID = %s\n", jobId.c_str());
            *ppBuf = buf.release();
            return exitWith("ZTJRLWRAPIntfGetQMJRLFromJobID", SM_STATUS_SUCCESS);
        },
        [&](ztjrl::service::Thrown thrown) {
            // Reached when the service call or the packing throws; *ppBuf is still null, as it is
            // set only after the last entry is filled. A time-out adds a line of its own but
            // returns the same status as other failures.
            ZT_LOG2_AT(4, kDbusFile, func, "[%s]:failed error=%s", func, thrown.text());
            if (thrown.what != nullptr && std::strstr(thrown.what, kDbusTimeoutError))
                ZT_LOG2_AT(4, kDbusFile, func, "[%s]: Method call timed out", func);
            return int32_t{SM_STATUS_FAILURE};
        });
}

} // extern "C"
