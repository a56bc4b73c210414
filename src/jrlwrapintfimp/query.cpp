// query.cpp - flat entries and interface twins of the plain reads: the log's
// range, listings counted back from a sequence number or by position, and one event.
#include "ztjrlwrap/query.h"
#include "common/bytes.hpp"
#include "common/dlog.hpp"
#include "common/guard.hpp"
#include "common/heap.hpp"
#include "query/cache.hpp"
#include "ztjrlwrap/toolkit.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace
{

using ztjrl::SMHolder;

// Records handed out singly must lie within these bounds: the record type with the head of a
// first attribute, and the largest record a caller buffer is sized for.
constexpr uint32_t kSingleRecordMinSize = sizeof(JRLogEventHeader);
constexpr uint32_t kSingleRecordMaxSize = 32768;

// A zero-filled request record, or nullptr.
SMHolder<_JRLogPassThruOpts> newRequest()
{
    SMHolder<_JRLogPassThruOpts> request(
        static_cast<_JRLogPassThruOpts *>(SMAllocMem(sizeof(_JRLogPassThruOpts))));
    if (request)
        std::memset(request.get(), 0, sizeof(_JRLogPassThruOpts));
    return request;
}

// Reads the log's range for an interface function named func. A standard exception from the
// data-access library counts as a failed read: its text is logged at level 1 and -1 returned.
int32_t readRange(const char *func, uint32_t *pFirst, uint32_t *pLast)
{
    try {
        return ztjrl::query::readSequenceRange(pFirst, pLast);
    } catch (const std::exception &e) {
        dlog_printf(1, ztjrl::kDlogModule,
                    "JRLWRAP: %s: exception while reading the sequence range: %s\n", func,
                    e.what());
        return SM_STATUS_FAILURE;
    }
}

// Positions counted from the oldest event, turned into the request the walk needs: index 1 is
// the first sequence number; the window runs forward count events (0 = up to the newest) and
// the walk starts at its newest end.
struct IndexWindow {
    uint32_t lo;
    uint32_t hi;
    uint32_t n;
};

IndexWindow windowFor(uint32_t index, uint32_t count, uint32_t first, uint32_t last)
{
    IndexWindow w{};
    w.lo = first - 1 + index;
    w.n = last + 1 - w.lo;
    if (count != 0)
        w.n = std::min(w.n, count);
    w.hi = w.lo + w.n - 1;
    return w;
}

} // namespace

extern "C" {

ZTJRL_API int32_t ZTJRLWRAPIntfGetEvents(uint32_t startSeq, uint32_t count, _JRLogList **ppList)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        ZT_LOG1(9, "ZTJRLWRAPIntfGetEvents", "entry\n");
        if (ppList == nullptr) {
            ZT_LOG1(8, "ZTJRLWRAPIntfGetEvents", "NULL list pointer, refused\n");
            return SM_STATUS_FAILURE;
        }
        *ppList = nullptr;
        SMHolder<_JRLogPassThruOpts> request = newRequest();
        if (!request) {
            ZT_LOG1(8, "ZTJRLWRAPIntfGetEvents", "cannot allocate JRLogPassThruOpts\n");
            return SM_STATUS_NO_MEMORY;
        }
        request->startSeq = startSeq;
        request->reqCount = count;
        _JRLogList *list = nullptr;
        const int32_t status = ZTJRLWRAPGetEventsDatacache(request.get(), &list);
        if (status != 0) {
            ZT_LOG1(8, "ZTJRLWRAPIntfGetEvents",
                    "call to ZTJRLWRAPGetEventsDatacache() failed with %d\n", status);
            if (list != nullptr)
                ZTJRLWRAPFreeGeneric(list);
        } else {
            *ppList = list;
        }
        request.reset();
        ZT_LOG1(9, "ZTJRLWRAPIntfGetEvents", "exit, returning %d\n", status);
        return status;
    });
}

ZTJRL_API int32_t ZTJRLWRAPGetEvents(uint32_t startSeq, uint32_t count, _JRLogList **ppList)
{
    return ZTJRLWRAPIntfGetEvents(startSeq, count, ppList);
}

#define INDEX_LOG(level, fmt, ...)                                                                 \
    ZT_LOG1(level, "ZTJRLWRAPIntfGetEventsFromCurrentStartSequence", fmt __VA_OPT__(, ) __VA_ARGS__)

ZTJRL_API int32_t ZTJRLWRAPIntfGetEventsFromCurrentStartSequence(uint32_t index, uint32_t count,
                                                                 _JRLogList **ppList)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        INDEX_LOG(9, "entry, index=%u count=%u\n", index, count);
        if (ppList == nullptr) {
            INDEX_LOG(8, "NULL list pointer, refused\n");
            return SM_STATUS_FAILURE;
        }
        *ppList = nullptr;
        uint32_t first = 0;
        uint32_t last = 0;
        const int32_t rangeStatus =
            readRange("ZTJRLWRAPIntfGetEventsFromCurrentStartSequence", &first, &last);
        // Positions are counted from a first sequence number of at least 1.
        if (rangeStatus != 0 || first == 0) {
            INDEX_LOG(8, "GetEventRange failed, status=%d\n", rangeStatus);
            return SM_STATUS_FAILURE;
        }
        if (index == 0) {
            INDEX_LOG(8, "index 0 is not valid\n");
            return SM_STATUS_BAD_ARGUMENT;
        }
        const uint32_t total = last + 1 - first;
        if (index > total) {
            INDEX_LOG(8, "index %u exceeds event count %u (range %u-%u)\n", index, total, first,
                      last);
            return SM_STATUS_BAD_ARGUMENT;
        }
        SMHolder<_JRLogPassThruOpts> request = newRequest();
        if (!request) {
            INDEX_LOG(8, "cannot allocate JRLogPassThruOpts\n");
            return SM_STATUS_NO_MEMORY;
        }
        const IndexWindow w = windowFor(index, count, first, last);
        request->startSeq = w.hi;
        request->reqCount = w.n;
        INDEX_LOG(9, "index=%u -> forward range [%u..%u] (%u events, startSeq=%u endSeq=%u)\n",
                  index, w.lo, w.hi, w.n, first, last);
        _JRLogList *list = nullptr;
        const int32_t status =
            ZTJRWRAPGetEventsFromCurrentStartSequenceDatacache(request.get(), &list);
        if (status != 0) {
            INDEX_LOG(8, "call to ZTJRWRAPGetEventsFromCurrentStartSequence() failed with %d\n",
                      status);
            if (list != nullptr)
                ZTJRLWRAPFreeGeneric(list);
        } else {
            *ppList = list;
        }
        request.reset();
        INDEX_LOG(9, "exit, returning %d\n", status);
        return status;
    });
}

#undef INDEX_LOG

ZTJRL_API int32_t ZTJRLWRAPGetEventsFromCurrentStartSequence(uint32_t index, uint32_t count,
                                                             _JRLogList **ppList)
{
    return ZTJRLWRAPIntfGetEventsFromCurrentStartSequence(index, count, ppList);
}

ZTJRL_API int32_t ZTJRLWRAPIntfGetEventRange(uint32_t *pStartSeq, uint32_t *pEndSeq)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        ZT_LOG1(9, "ZTJRLWRAPIntfGetEventRange", "entry\n");
        if (pStartSeq == nullptr || pEndSeq == nullptr) {
            ZT_LOG1(8, "ZTJRLWRAPIntfGetEventRange", "NULL range pointer, refused\n");
            return SM_STATUS_FAILURE;
        }
        uint32_t first = 0;
        uint32_t last = 0;
        const int32_t status = readRange("ZTJRLWRAPIntfGetEventRange", &first, &last);
        if (status == 0) {
            *pStartSeq = first;
            *pEndSeq = last;
            ZT_LOG1(9, "ZTJRLWRAPIntfGetEventRange", "StartSeqNum=%u, EndSeqNum=%u\n", first, last);
        }
        ZT_LOG1(9, "ZTJRLWRAPIntfGetEventRange", "exit, returning %d\n", status);
        return status;
    });
}

ZTJRL_API int32_t ZTJRLWRAPGetEventRange(uint32_t *pStartSeq, uint32_t *pEndSeq)
{
    return ZTJRLWRAPIntfGetEventRange(pStartSeq, pEndSeq);
}

ZTJRL_API int32_t ZTJRLWRAPGetEventBySeqNumber(uint32_t seqNum, JRLogEventHeader **ppRecord)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        if (ppRecord == nullptr) {
            ZT_LOG1(8, "ZTJRLWRAPGetEventBySeqNumber", "NULL record pointer, refused\n");
            return SM_STATUS_FAILURE;
        }
        _JRLogList *list = nullptr;
        const int32_t status = ZTJRLWRAPIntfGetEvents(seqNum, 1, &list);
        if (status != 0)
            return status;
        // The list always holds the size field of a first record: an empty list keeps its
        // first block, and a trimmed one holds at least one whole record.
        struct ListRelease {
            _JRLogList *list;
            ~ListRelease() { ZTJRLWRAPFreeGeneric(list); }
        } release{list};
        const uint8_t *record = JRL_LIST_EVENTS(list);
        const uint16_t size = ztjrl::load<uint16_t>(record, 0);
        if (size < kSingleRecordMinSize || size > kSingleRecordMaxSize) {
            ZT_LOG1(8, "ZTJRLWRAPGetEventBySeqNumber", "Invalid size %d, rejecting\n",
                    static_cast<int>(size));
            return SM_STATUS_INVALID_PARAMETER;
        }
        auto *copy = static_cast<JRLogEventHeader *>(SMAllocMem(size));
        if (copy == nullptr) {
            ZT_LOG1(8, "ZTJRLWRAPGetEventBySeqNumber", "failed to allocate JRLogEventHeader\n");
            return SM_STATUS_NO_MEMORY;
        }
        std::memcpy(copy, record, size);
        *ppRecord = copy;
        return SM_STATUS_SUCCESS;
    });
}

} // extern "C"
