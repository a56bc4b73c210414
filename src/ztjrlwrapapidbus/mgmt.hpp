// mgmt.hpp - fixed paths and the block builders of the log, SEL and job-log operations,
// shared by their D-Bus-layer sources and white-box tests.
#pragma once

#include "common/endpoints.hpp"
#include "common/heap.hpp"
#include "dataabstraction.hpp"
#include "ztjrlwrap/mgmt.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ztjrl::mgmt
{

using endpoints::kJrlObjectPath;
using endpoints::kJrlService;
using endpoints::kSelObjectPath;
using endpoints::kSelService;

inline constexpr char kDebugLogFile1[] = "/mnt/persistent_data/mmc1/mas024/debuglog-1.json";
inline constexpr char kDebugLogFile2[] = "/mnt/persistent_data/mmc1/mas024/debuglog-2.json";

// SMFileCopy's third argument: overwrite the destination.
inline constexpr int32_t kFileCopyOverwrite = 1;

// True when both paths name one existing file (same device and inode, links followed).
bool sameExistingFile(const char *a, const char *b);
// True when path names one of the persistent debug-log files, which the library only reads.
bool isDebugLogFile(const char *path);

// ---- SEL record blocks ----------------------------------------------------------------------

// A block is this many bytes plus the lengths of its two service texts and its event data:
// room for the 48-byte head, the 35-character hexadecimal text and the three NULs.
inline constexpr uint64_t kSelBlockBaseSize = 180;
// Type code and output buffer of the hexadecimal rendering of the raw record.
inline constexpr uint32_t kSelHexType = SMXLT_TYPE_BINARY_HEX;
inline constexpr uint32_t kSelHexBufferSize = 128;

// Bytes of the block for rec: 180 + message + secondary text + event data elements, in 64 bits.
uint64_t selBlockSize(const DataAbstraction::SELRecord &rec);
// ESM_SEL_SEVERITY_CRITICAL for 2, _WARNING for 1, _NORMAL for everything else.
uint8_t selSeverity(int32_t serviceSeverity);
// The 16 raw bytes of rec in IPMI layout; missing event data elements are zero.
void packIpmiRecord(const DataAbstraction::SELRecord &rec, uint8_t out[ESM_IPMI_SEL_RECORD_SIZE]);

// Outcome of building one block.
struct SelBlock {
    SMHolder<ESMEventLogRecord> block; // null when the allocation failed
    uint64_t size = 0;                 // bytes asked for
    bool converted = false;            // false: the hexadecimal text is empty
    int32_t convertResult = 0;         // the converter's result
};

// Builds the zero-filled block of rec with selEntryCount = count. The block is null when it
// cannot be allocated (also when its size exceeds 32 bits); the caller logs either outcome.
SelBlock buildSelBlock(const DataAbstraction::SELRecord &rec, uint32_t count);

// ---- Job-log buffer -------------------------------------------------------------------------

// 4 + 300 * count bytes, at least sizeof(_JRLogQMJRLResponse); in 64 bits.
uint64_t jobBufferSize(uint64_t count);
// Fills entry from ev: numbers cut to 32 bits, texts cut to their fields and NUL-terminated.
// entry must be zero-filled.
void fillJobEvent(_JRLogQMJRLEvent &entry, const DataAbstraction::QMJRLogEvent &ev);
// The caller's job identifier as the service gets it: its first 30 characters.
std::string cutJobId(const char *pJID);

} // namespace ztjrl::mgmt
