// mgmt.cpp - flat entries of the log, SEL and job-log operations. They forward
// to the D-Bus layer; the export entries fix the option and the legacy XML flag on the way.
#include "ztjrlwrap/mgmt.h"

namespace
{

// Option and flag of the entries that carry no option of their own.
constexpr int16_t kDefaultExportOption = 1;
constexpr int16_t kLegacyXmlOff = 0;
// Handed over as the last argument by the two LegacyXML entries. Those entries take no option from
// their caller, so this flag travels together with kDefaultExportOption.
constexpr int16_t kLegacyXmlOn = 1;

} // namespace

extern "C" {

int32_t ZTJRLWRAPClearLog(void)
{
    return ZTJRLWRAPIntfClearLogDBus();
}

int32_t ZTJRLWRAPExportLog(char **ppLogFileName, int16_t option)
{
    // The caller's option goes through unchecked and only the flag is fixed here, so an option of
    // 3 reaches the D-Bus layer as (3, 0).
    return ZTJRLWRAPIntfExportLogDBus(ppLogFileName, option, kLegacyXmlOff);
}

int32_t ZTJRLWRAPExportLogLegacyXML(char **ppLogFileName)
{
    // With no option parameter to pass on, the call is fixed at option 1 and flag 1. The file
    // variant below fixes the same pair, so a change to either constant affects both.
    return ZTJRLWRAPIntfExportLogDBus(ppLogFileName, kDefaultExportOption, kLegacyXmlOn);
}

int32_t ZTJRLWRAPExportLogToFile(const char *pDestPath, int16_t option)
{
    return ZTJRLWRAPIntfExportLogToFileDBus(pDestPath, option, kLegacyXmlOff);
}

int32_t ZTJRLWRAPExportLogToFileLegacyXML(const char *pDestPath)
{
    return ZTJRLWRAPIntfExportLogToFileDBus(pDestPath, kDefaultExportOption, kLegacyXmlOn);
}

int32_t ZTJRLWRAPExportSize(uint32_t *pLogSize)
{
    return ZTJRLWRAPIntfExportSizeDbus(pLogSize);
}

int32_t ZTJRLWRAPExportdebugLogToFile(const char *pDestPath, int16_t selector)
{
    // The selector is passed as given, and no legacy XML flag is added as it is in the log
    // exports.
    return ZTJRLWRAPIntfExportdebugLogToFile(pDestPath, selector);
}

int32_t ZTJRLWRAPExportLogJobBased(void)
{
    return SM_STATUS_FAILURE;
}

int32_t ZTJRLWRAPGetSELCount(uint32_t *pCount)
{
    // The SEL entries take two steps, from the flat name to the Intf twin and from there to the
    // D-Bus call. Work added in the twin therefore reaches callers of both names, while work added
    // here is missed by direct callers of the twin.
    return ZTJRLWRAPIntfGetSELCount(pCount);
}
int32_t ZTJRLWRAPIntfGetSELCount(uint32_t *pCount)
{
    return ZTJRLDbusGetSELCount(pCount);
}

int32_t ZTJRLWRAPGetSEL(uint32_t recordNum, ESMEventLogRecord **ppRecord)
{
    return ZTJRLWRAPIntfGetSEL(recordNum, ppRecord);
}
int32_t ZTJRLWRAPIntfGetSEL(uint32_t recordNum, ESMEventLogRecord **ppRecord)
{
    return ZTJRLDbusGetSEL(recordNum, ppRecord);
}

int32_t ZTJRLWRAPGetSELRange(uint32_t startIdx, uint32_t endIdx,
                             ESMEventLogRecord ***pESMEventLogRecords, uint32_t *pRecordCount)
{
    // Indexes and output pointers are not checked at this level or in the twin, so the status for
    // a bad range or a null pointer is whatever ZTJRLDbusGetSELRange returns.
    return ZTJRLWRAPIntfGetSELRange(startIdx, endIdx, pESMEventLogRecords, pRecordCount);
}
int32_t ZTJRLWRAPIntfGetSELRange(uint32_t startIdx, uint32_t endIdx,
                                 ESMEventLogRecord ***pESMEventLogRecords, uint32_t *pRecordCount)
{
    return ZTJRLDbusGetSELRange(startIdx, endIdx, pESMEventLogRecords, pRecordCount);
}

int32_t ZTJRLWRAPClearSEL(void)
{
    return ZTJRLWRAPIntfClearSEL();
}
int32_t ZTJRLWRAPIntfClearSEL(void)
{
    return ZTJRLDbusClearSEL();
}

int32_t ZTJRLWRAPGetQMJRLFromJobID(const char *pJID, _JRLogQMJRLResponse **ppBuf)
{
    return ZTJRLWRAPIntfGetQMJRLFromJobIDDbus(pJID, ppBuf);
}

} // extern "C"
