// record.cpp - the exported TLV, list, reader and message-argument entries and
// their interface-layer twins, which hand their arguments to the record toolkit unchanged; and
// the interface layer's message-argument builder for packed strings.
#include "ztjrlwrap.h"
#include "common/dlog.hpp"
#include "record/toolkit_internal.hpp"

namespace
{

// The entries are matched to the fields of MsgArgsTexts by position, so their order must follow
// that type. The two adjacent literals of the ASCII check join into one string, which makes eight
// entries out of nine literals. The texts are printf formats filled in by the shared builder, so
// the number, order and type of the conversions must stay as they are when the wording changes.
constexpr ztjrl::record::MsgArgsTexts kIntfTexts = {
    "JRLWRAP: BuildMsgArgsBuffer: Enter\n",
    "JRLWRAP: BuildMsgArgsBuffer: ERROR: count = %d is less than 0\n",
    "JRLWRAP: BuildMsgArgsBuffer: ERROR: argument %d exceeds max length of %d characters\n",
    "JRLWRAP: BuildMsgArgsBuffer:  tmp =  %s \n",
    "JRLWRAP: BuildMsgArgsBuffer: ERROR: SMXGEscapeXMLUTF8Str() returned NULL for string %s \n",
    "JRLWRAP: BuildMsgArgsBuffer: ERROR: JRLOGSUPTValidateAsciiString() returned %d for string "
    "%s \n",
    "JRLWRAP: BuildMsgArgsBuffer: pMsgArgsBuf not big enough to hold all the arguments\n",
    "JRLWRAP: BuildMsgArgsBuffer: ERROR: pStrings, pMsgArgsBuf or size is NULL\n",
};

} // namespace

extern "C" {

int32_t BuildMsgArgsBuffer(const char *pStrings, int32_t count, char *pMsgArgsBuf, uint32_t *pSize)
{
    // The null first argument leaves pStrings as the only source of the arguments. Checking,
    // copying and the size update all happen in the shared builder, and kIntfTexts makes its log
    // lines carry this function's name.
    return ztjrl::record::buildMsgArgs(nullptr, pStrings, count, pMsgArgsBuf, pSize, kIntfTexts);
}

int32_t ZTJRLWRAPIntfCreateTLV(uint16_t tag, uint16_t length, const void *pValue, TLV **ppTLV)
{
    return JRLOGSUPTCreateTLV(tag, length, pValue, ppTLV);
}

int32_t ZTJRLWRAPCreateTLV(uint16_t tag, uint16_t length, const void *pValue, TLV **ppTLV)
{
    // Calls the twin instead of the toolkit, as the other flat entries here do, so that both
    // exported names keep the same behaviour when the twin changes.
    return ZTJRLWRAPIntfCreateTLV(tag, length, pValue, ppTLV);
}

void ZTJRLWRAPIntfFreeTLV(TLV *pTLV)
{
    // Release goes back to the toolkit that created the TLV, which keeps creation and release in
    // the same library. The list functions below are paired in the same way.
    JRLOGSUPTFreeTLV(pTLV);
}

void ZTJRLWRAPFreeTLV(TLV *pTLV)
{
    ZTJRLWRAPIntfFreeTLV(pTLV);
}

int32_t ZTJRLWRAPIntfCreateTLVList(TLVList **ppTLVList)
{
    return JRLOGSUPTCreateTLVList(ppTLVList);
}

int32_t ZTJRLWRAPCreateTLVList(TLVList **ppTLVList)
{
    return ZTJRLWRAPIntfCreateTLVList(ppTLVList);
}

void ZTJRLWRAPIntfFreeTLVList(TLVList *pTLVList)
{
    JRLOGSUPTFreeTLVList(pTLVList);
}

void ZTJRLWRAPFreeTLVList(TLVList *pTLVList)
{
    ZTJRLWRAPIntfFreeTLVList(pTLVList);
}

int32_t ZTJRLWRAPIntfAddTLVToList(uint16_t tag, uint16_t length, const void *pValue,
                                  TLVList *pTLVList)
{
    // The toolkit takes the list as its last argument, after the value, and its status is returned
    // unchanged. A caller building a list has to look at the status of each call, because nothing
    // here remembers an earlier failure.
    return JRLOGSUPTAddTLVToList(tag, length, pValue, pTLVList);
}

int32_t ZTJRLWRAPAddTLVToList(uint16_t tag, uint16_t length, const void *pValue, TLVList *pTLVList)
{
    return ZTJRLWRAPIntfAddTLVToList(tag, length, pValue, pTLVList);
}

int32_t ZTJRLWRAPIntfGetValueFromTag(const JRLogEventHeader *pLEH, uint16_t tag, void **ppValue,
                                     uint32_t *pSize)
{
    // Neither the output pointers nor the tag is looked at here, so what they hold after a failed
    // lookup is decided by the toolkit.
    return JRLOGSUPTGetValueFromTag(pLEH, tag, ppValue, pSize);
}

int32_t ZTJRLWRAPGetValueFromTag(const JRLogEventHeader *pLEH, uint16_t tag, void **ppValue,
                                 uint32_t *pSize)
{
    return ZTJRLWRAPIntfGetValueFromTag(pLEH, tag, ppValue, pSize);
}

int32_t ZTJRLWRAPIntfGetValuesFromCommentTLV(const TLV *pTLV, int64_t *pTimestamp,
                                             const char **ppUserInfo, const char **ppComment)
{
    return JRLOGSUPTGetValuesFromCommentTLV(pTLV, pTimestamp, ppUserInfo, ppComment);
}

int32_t ZTJRLWRAPGetValuesFromCommentTLV(const TLV *pTLV, int64_t *pTimestamp,
                                         const char **ppUserInfo, const char **ppComment)
{
    return ZTJRLWRAPIntfGetValuesFromCommentTLV(pTLV, pTimestamp, ppUserInfo, ppComment);
}

void ZTJRLWRAPIntfFreeValue(void *pValue)
{
    JRLOGSUPTFreeValue(pValue);
}

void ZTJRLWRAPFreeValue(void *pValue)
{
    ZTJRLWRAPIntfFreeValue(pValue);
}

int32_t ZTJRLWRAPIntfBuildMsgArgsBuffer(const char *const *ppArgs, int32_t count, char *pMsgArgsBuf,
                                        uint32_t *pSize)
{
    // Takes an array of string pointers, whereas BuildMsgArgsBuffer above takes one block of
    // strings stored back to back. The two parameter types differ only in the levels of pointer,
    // so a call cannot be moved from one to the other without rebuilding its arguments.
    return JRLOGSUPTBuildMsgArgsBuffer(ppArgs, count, pMsgArgsBuf, pSize);
}

int32_t ZTJRLWRAPBuildMsgArgsBuffer(const char *const *ppArgs, int32_t count, char *pMsgArgsBuf,
                                    uint32_t *pSize)
{
    return ZTJRLWRAPIntfBuildMsgArgsBuffer(ppArgs, count, pMsgArgsBuf, pSize);
}

} // extern "C"
