// spool.cpp - the writer of the offline spool file. Nothing in the library reads it back; the
// log-manager service picks it up when it runs again.
#include "submit/spool.hpp"

#include "common/bytes.hpp"
#include "common/file.hpp"
#include "common/guard.hpp"
#include "submit/submitlog.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/file.h>

namespace ztjrl::submit
{

namespace
{

// Waits for the exclusive lock; a signal does not end the wait.
bool lockExclusive(FILE *f)
{
    int rc;
    do {
        rc = flock(fileno(f), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Length and payload, written while the caller holds the lock. The stream is unbuffered, so
// every byte has been handed to the file when this returns and nothing is left to be written
// after the lock is released.
int32_t writeEntry(FILE *f, const void *pPayload, uint32_t size)
{
    uint8_t length[sizeof(uint32_t)];
    store<uint32_t>(length, 0, size);
    if (std::fwrite(length, 1, sizeof length, f) != sizeof length) {
        ZT_LOGJ(8, "SerializeJRservicedown: Error!! Could not write size to the event log file!\n");
        return SM_STATUS_FAILURE;
    }
    if (std::fwrite(pPayload, 1, size, f) != size || std::fflush(f) != 0) {
        ZT_LOGJ(8, "SerializeJRservicedown: Error!! Could not write event data to the event log "
                   "file!\n");
        return SM_STATUS_FAILURE;
    }
    return SM_STATUS_SUCCESS;
}

int32_t appendSpoolEntry(const void *pPayload, uint32_t size)
{
    ZT_LOGJ(9, "SerializeJRservicedown: Entry!!\n");
    if (pPayload == nullptr) {
        ZT_LOGJ(8, "SerializeJRservicedown: eventData is NULL!!\n");
        return SM_STATUS_FAILURE;
    }
    if (size == 0 || size > JRL_SPOOL_MAX_PAYLOAD) {
        ZT_LOGJ(8, "SerializeJRservicedown: Invalid size parameter: %u\n", size);
        return SM_STATUS_FAILURE;
    }

    char path[kSpoolPathBufferSize];
    std::snprintf(path, sizeof path, "%s%s", JRL_SPOOL_DIRECTORY, JRL_SPOOL_FILE_NAME);
    // Append mode puts every write at the current end of the file, whoever wrote last.
    File file(std::fopen(path, "abe"));
    if (!file || std::setvbuf(file.get(), nullptr, _IONBF, 0) != 0) {
        ZT_LOGJ(8, "SerializeJRservicedown: Could not open the DMDownLog file!!\n");
        return SM_STATUS_FAILURE;
    }
    if (!lockExclusive(file.get())) {
        ZT_LOGJ(8, "SerializeJRservicedown: flock(LOCK_EX) failed\n");
        return SM_STATUS_FAILURE;
    }
    const int32_t result = writeEntry(file.get(), pPayload, size);
    flock(fileno(file.get()), LOCK_UN);
    file.reset();
    ZT_LOGJ(9, "SerializeJRservicedown: Exit!!\n");
    return result;
}

} // namespace

void fillSpoolPayload(uint8_t *out, uint32_t kind, std::span<const uint8_t> body, bool terminated)
{
    store<uint32_t>(out, 0, kind);
    if (!body.empty())
        std::memcpy(out + kSpoolKindSize, body.data(), body.size());
    if (terminated)
        out[kSpoolKindSize + body.size()] = 0;
}

} // namespace ztjrl::submit

extern "C" int32_t SerializeJRservicedown(const void *pEventData, uint32_t size)
{
    return ZT_GUARD(SM_STATUS_FAILURE,
                    { return ztjrl::submit::appendSpoolEntry(pEventData, size); });
}
