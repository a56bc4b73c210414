// msgargs.cpp - the MessageArguments value: escaped arguments, each with its NUL, then one more
// NUL, written into a caller's buffer.
#include "common/dlog.hpp"
#include "common/heap.hpp"
#include "record/toolkit_internal.hpp"

#include <cstring>

namespace ztjrl::record
{

namespace
{

// dlog_printf with one of the builder's formats; the format sets come from MsgArgsTexts.
template <typename... Args> void logText(const char *fmt, Args... args)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // A null format switches its line off, so the caller need not test for it.
    if (fmt)
        dlog_printf(kLogLevel, kDlogModule, fmt, args...);
#pragma GCC diagnostic pop
}

} // namespace

// On entry *pSize is the buffer's capacity. On success it becomes the bytes written, closing NUL
// included; a failure inside the loop stores the bytes still free instead, and the two checks
// ahead of the loop leave it alone. Arguments "ab" and "c", unchanged by escaping, take 3 + 2
// bytes plus the closing NUL, so *pSize ends as 6.
int32_t buildMsgArgs(const char *const *ppArgs, const char *pPacked, int32_t count,
                     char *pMsgArgsBuf, uint32_t *pSize, const MsgArgsTexts &texts)
{
    logText(texts.enter);
    // Zero is refused as well, so the loop below runs at least once.
    if (count < 1) {
        logText(texts.countTooLow, count);
        return SM_STATUS_INVALID_COUNT;
    }
    if ((!ppArgs && !pPacked) || !pMsgArgsBuf || !pSize) {
        logText(texts.nullArgument);
        return SM_STATUS_INVALID_PARAMETER;
    }
    uint32_t remaining = *pSize;
    uint32_t written = 0;
    const char *next = pPacked;
    for (int32_t i = 0; i < count; ++i) {
        const char *arg = ppArgs ? ppArgs[i] : next;
        const int32_t len = JRLOGSUPTStrlen(arg, kMaxTextLength);
        if (len < 0) {
            logText(texts.argTooLong, i, kMaxTextLength);
            *pSize = remaining;
            return JRL_STATUS_INVALID_STRING;
        }
        logText(texts.eachArg, arg);
        // Only the packed form reads this; it relies on len being the full, uncut length of the
        // argument.
        next = arg + len + 1;

        // The escaper takes the length with the NUL and hands back the escaped length without it,
        // hence the + 1 when n is computed.
        uint32_t escapedLen = static_cast<uint32_t>(len) + 1;
        EscapedText escaped(SMXGEscapeXMLUTF8Str(arg, &escapedLen, 1));
        if (!escaped) {
            logText(texts.escapeFailed, arg);
            *pSize = remaining;
            return SM_STATUS_FAILURE;
        }
        // Checked after escaping, so an argument that passed the raw length limit can still fail
        // here once escapes have lengthened it.
        const int32_t ascii = JRLOGSUPTValidateAsciiString(escaped.get());
        if (ascii != SM_STATUS_SUCCESS) {
            logText(texts.asciiFailed, ascii, escaped.get());
            *pSize = remaining;
            return ascii;
        }
        // The ASCII check bounds the escaped text to 255 characters.
        const uint32_t n = escapedLen + 1;
        // One byte always stays free for the closing NUL.
        if (remaining <= n) {
            logText(texts.noRoom);
            *pSize = remaining;
            return JRL_STATUS_MSGARGS_TOO_LARGE;
        }
        std::memcpy(pMsgArgsBuf + written, escaped.get(), n);
        written += n;
        remaining -= n;
    }
    // Each pass left at least one byte free, so this write stays inside the buffer.
    pMsgArgsBuf[written] = '\0';
    *pSize = written + 1;
    return SM_STATUS_SUCCESS;
}

} // namespace ztjrl::record

namespace
{

// Positional, in the field order of MsgArgsTexts; the two nullptr entries are enter and eachArg.
constexpr ztjrl::record::MsgArgsTexts kToolkitTexts = {
    nullptr,
    "JRLOGSUPTBuildMsgArgsBuffer: ERROR: count = %d is less than 0\n",
    "JRLOGSUPTBuildMsgArgsBuffer: ERROR: argument %d exceeds max length of %d characters\n",
    nullptr,
    "JRLOGSUPTBuildMsgArgsBuffer: ERROR: SMXGEscapeXMLUTF8Str() returned NULL for string %s \n",
    "JRLOGSUPTBuildMsgArgsBuffer: ERROR: JRLOGSUPTValidateAsciiString() returned %d for string "
    "%s \n",
    "JRLOGSUPTBuildMsgArgsBuffer: pMsgArgsBuf not big enough to hold all the arguments\n",
    "JRLOGSUPTBuildMsgArgsBuffer: ERROR: ppArgs, pMsgArgsBuf or size is NULL\n",
};

} // namespace

extern "C" int32_t JRLOGSUPTBuildMsgArgsBuffer(const char *const *ppArgs, int32_t count,
                                               char *pMsgArgsBuf, uint32_t *pSize)
{
    // With no packed source, a NULL ppArgs is reported as an invalid parameter.
    return ztjrl::record::buildMsgArgs(ppArgs, nullptr, count, pMsgArgsBuf, pSize, kToolkitTexts);
}
