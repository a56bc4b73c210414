// The collector formats of jrlctl forward and export --format journal, byte for byte: RFC 5424
// messages with their structured data, octet-counting framing, the Journal Export Format, the
// decoding of the library's stored XML entities, and the destinations forward accepts.
#include "core/text.hpp"
#include "forward/forward_net.hpp"
#include "forward/syslog_append.hpp"
#include "forward/syslog_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace jrlctl;
using namespace std::string_literals;

namespace
{

// Scope guard for the process-wide TZ variable. The expected stamps below depend on the local
// offset, so a test holds one of these while it formats; leaving the scope puts the earlier zone
// back for the tests that follow.
class TimeZone
{
  public:
    explicit TimeZone(const char *tz)
    {
        // Copied into a string at once, because the pointer from getenv may no longer hold the old
        // value after the setenv below.
        if (const char *old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        // The C library keeps its own parsed copy of the zone; without tzset, localtime_r need not
        // notice the new TZ.
        tzset();
    }
    ~TimeZone()
    {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

  private:
    // Value of TZ before the guard; empty means there was none to put back, so the destructor
    // unsets the variable.
    std::string old_;
};

// An event with its optional fields filled and with characters that the output formats treat
// specially. Several tests compare whole outputs built from it, so a changed value here must be
// changed in each of those expected texts too.
ForwardEvent fullEvent()
{
    ForwardEvent e;
    e.seq = 42;
    e.time = 1793606400; // 2026-11-02 08:00:00 UTC
    e.agent = 14;
    e.category = 1;
    e.severity = 2;
    e.messageId = "ZTX0001";
    e.message = "Probe \"A\" [rear] reads 5\\6 & more";
    e.fqdd = "chassis/fan/rear-3";
    // The arguments cover each character that needs a backslash in a parameter value, and an empty
    // one, which must still appear as arg2="" so that later arguments would keep their index.
    e.args = {"a]b", "c\"d\\e", ""};
    e.user = "op1";
    e.address = "192.0.2.7";
    e.job = "JID_001";
    e.component = "tool";
    // Comment time is 3600 s after the event time, so the two stamps differ: 08:00 for the event
    // and 09:00 for the comment in UTC.
    e.comment = Comment{1793610000, "oncall", "seen ] here"};
    return e;
}

} // namespace

TEST(SyslogFormat, EscapesParamValuesAsRfc5424Requires)
{
    // A quote, a backslash and a closing bracket each gain a backslash; an opening bracket does
    // not. In the last row the three characters \"] become six, which shows that an inserted
    // backslash is not itself escaped again.
    const struct {
        const char *in, *out;
    } kCases[] = {{"plain", "plain"},      {"a\"b", "a\\\"b"},   {"a\\b", "a\\\\b"},
                  {"a]b", "a\\]b"},        {"[x=y]", "[x=y\\]"}, {"", ""},
                  {"\\\"]", "\\\\\\\"\\]"}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(escapeParamValue(c.in), c.out);
    }
}

TEST(SyslogFormat, DecodesTheStoredXmlEntities)
{
    // References that name no usable character stay as written: unknown names, a missing
    // semicolon, code point 0, surrogates and values above U+10FFFF. Numeric references take
    // decimal or hexadecimal with either case of x, and come out as UTF-8, so &#233; gives two
    // bytes and &#x1F600; four.
    const struct {
        const char *in, *out;
    } kCases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;x&gt; &quot;q&quot; &apos;s&apos;", "<x> \"q\" 's'"},
        {"&amp;lt;", "&lt;"}, // decoded once only
        {"&#38;&#x26;&#X41;", "&&A"},
        {"&#233;", "\xC3\xA9"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"AT&T; R&D", "AT&T; R&D"}, // not entities
        {"&#0; &#xD800; &#x110000;", "&#0; &#xD800; &#x110000;"},
        {"trailing &", "trailing &"},
        {"&amp", "&amp"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(decodeEntities(c.in), c.out);
    }
}

TEST(SyslogFormat, SeverityToSyslogSeverity)
{
    // Stored 1, 2 and 3 map to syslog critical, warning and informational. Values outside that
    // range, here 0 and 9, fall back to notice (5).
    EXPECT_EQ(syslogSeverity(1), 2);
    EXPECT_EQ(syslogSeverity(2), 4);
    EXPECT_EQ(syslogSeverity(3), 6);
    EXPECT_EQ(syslogSeverity(0), 5);
    EXPECT_EQ(syslogSeverity(9), 5);
}

TEST(SyslogFormat, TimeStampCarriesTheLocalOffset)
{
    {
        // POSIX zone strings count hours west of Greenwich, so CET-1 means +01:00. The rule runs
        // summer time from the last Sunday of March to the last Sunday of October, which puts the
        // November second at +01:00 and the July one at +02:00.
        TimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(rfc3339(1793606400), "2026-11-02T09:00:00+01:00");
        EXPECT_EQ(rfc3339(1782982800), "2026-07-02T11:00:00+02:00");
    }
    {
        // A zone west of Greenwich with a half-hour offset: the sign must apply to hours and
        // minutes together, 08:00 less 3:30 being 04:30.
        TimeZone tz("NST+3:30");
        EXPECT_EQ(rfc3339(1793606400), "2026-11-02T04:30:00-03:30");
    }
    TimeZone tz("UTC0");
    EXPECT_EQ(rfc3339(1793606400), "2026-11-02T08:00:00+00:00");
}

// Every second with a four-digit year in the offset shown gets a stamp of that form; offsets
// with seconds are rounded to the minute and the time moved with them, so the instant stays.
TEST(SyslogFormat, TimeStampForEveryRepresentableSecond)
{
    // The rows sit on both sides of each limit. Rounding worked out: +00:53:31 becomes +00:54 and
    // second 0 shows as 00:54:00, 29 s later than the local clock, yet it is still midnight UTC.
    // Where the local year would leave 0000 to 9999 but the UTC year does not, the stamp is given
    // in UTC; where neither fits, the result is "-".
    const struct {
        const char *tz;
        int64_t t;
        const char *want;
    } kCases[] = {
        {"UTC0", -1, "1969-12-31T23:59:59+00:00"},
        {"UTC0", -62135596800, "0001-01-01T00:00:00+00:00"},
        {"UTC0", -62167219200, "0000-01-01T00:00:00+00:00"},
        {"UTC0", -62167219201, "-"},
        {"UTC0", -30610224000, "1000-01-01T00:00:00+00:00"},
        {"UTC0", -30610224001, "0999-12-31T23:59:59+00:00"},
        {"UTC0", 253402300799, "9999-12-31T23:59:59+00:00"},
        {"UTC0", 253402300800, "-"},
        {"UTC0", INT64_MIN, "-"},
        {"UTC0", INT64_MAX, "-"},
        // A local mean time of +00:53:28: shown at +00:53, 28 s earlier on the clock.
        {"LMT-0:53:28", -62135596800, "0001-01-01T00:53:00+00:53"},
        {"LMT-0:53:31", 0, "1970-01-01T00:54:00+00:54"},
        {"LMT+0:53:28", 0, "1969-12-31T23:07:00-00:53"},
        // Past the last four-digit year locally but not in UTC: UTC.
        {"EST+5", -62167219200, "0000-01-01T00:00:00+00:00"},
        {"JST-9", 253402300799, "9999-12-31T23:59:59+00:00"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.t));
        TimeZone tz(c.tz);
        EXPECT_EQ(rfc3339(c.t), c.want);
    }
}

// Values and messages that are not UTF-8 go out as UTF-8 (U+FFFD), with their bytes in a
// base64 parameter beside them; UTF-8 ones go out as they are.
TEST(SyslogFormat, NonUtf8BytesAreMadeValidAndKept)
{
    TimeZone tz("UTC0");
    SyslogOptions o;
    o.facility = 3;
    o.hostname = "h";
    o.appName = "jrl";
    o.enterprise = "32473";
    ForwardEvent e;
    e.seq = 1;
    e.time = 0;
    e.messageId = "ZTX0001";
    e.message = "caf\xC3\xA9 \xFF\xFE end";
    // The literal is split because a hex escape takes as many hex digits as follow, and b is one.
    e.user = "a\xFF"
             "b";
    // An overlong form, an encoded surrogate, a sequence above U+10FFFF, and a valid euro sign.
    // The first three have plausible lead bytes but are still invalid, so a check of byte patterns
    // alone would let them through.
    e.args = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok \xE2\x82\xAC"};
    const std::string m = rfc5424Message(e, o);
    // Each offending byte yields its own U+FFFD, hence two, three and four of them for arg0 to
    // arg2. The -b64 parameter holds the whole original value, not just the bad bytes, and is
    // written only where a value was invalid: arg3 has none. The priority 29 is facility 3 times 8
    // plus severity 5.
    EXPECT_EQ(m, "<29>1 1970-01-01T00:00:00+00:00 h jrl - ZTX0001 [jrl@32473 seq=\"1\" "
                 "msg-b64=\"Y2Fmw6kg//4gZW5k\" agent=\"0\" category=\"0\" severity=\"0\" "
                 "arg0=\"\xEF\xBF\xBD\xEF\xBF\xBD\" arg0-b64=\"wK8=\" "
                 "arg1=\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\" arg1-b64=\"7aCA\" "
                 "arg2=\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\" arg2-b64=\"9JCAgA==\" "
                 "arg3=\"ok \xE2\x82\xAC\" user=\"a\xEF\xBF\xBD"
                 "b\" user-b64=\"Yf9i\"] "
                 "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD end");
    EXPECT_TRUE(validUtf8(m));
}

// The header's TIMESTAMP is one rsyslog parses (years up to 2099); a later time goes as the
// NILVALUE there and in full in the "time" parameter.
TEST(SyslogFormat, HeaderTimeRsyslogCannotTakeGoesToAParameter)
{
    TimeZone tz("UTC0");
    SyslogOptions o;
    o.facility = 3;
    o.hostname = "h";
    o.appName = "jrl";
    o.enterprise = "32473";
    // The first two rows are the last second of 2099 and the one after it. When no four-digit year
    // fits at all, the parameter carries the bare count of seconds, so the time is not lost.
    const struct {
        int64_t t;
        const char *head;
    } kCases[] = {
        {4102444799, "<29>1 2099-12-31T23:59:59+00:00 h jrl - ZTX0001 [jrl@32473 seq=\"1\" agent"},
        {4102444800, "<29>1 - h jrl - ZTX0001 [jrl@32473 seq=\"1\" "
                     "time=\"2100-01-01T00:00:00+00:00\" agent"},
        {253402300800, "<29>1 - h jrl - ZTX0001 [jrl@32473 seq=\"1\" time=\"253402300800\" agent"},
        {-62135596800,
         "<29>1 0001-01-01T00:00:00+00:00 h jrl - ZTX0001 [jrl@32473 seq=\"1\" agent"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.t);
        ForwardEvent e;
        e.seq = 1;
        e.time = c.t;
        e.messageId = "ZTX0001";
        // rfind with position 0 tests for a prefix. Since each prefix runs on to "agent", it also
        // proves whether a time parameter stands between seq and agent.
        EXPECT_EQ(rfc5424Message(e, o).rfind(c.head, 0), 0u) << rfc5424Message(e, o);
    }
}

TEST(SyslogFormat, Base64BothWays)
{
    const struct {
        const char *raw, *text;
    } kCases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xFF\x00\x01", "/wAB"}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        // The last row holds a NUL byte, where strlen would stop after one byte, so its length is
        // given as 3. The comparison still finds that row because both sides are cut at the same
        // NUL.
        const std::string raw(c.raw, c.raw == std::string("\xFF\x00\x01") ? 3 : std::strlen(c.raw));
        EXPECT_EQ(base64(raw), c.text);
        EXPECT_EQ(fromBase64(c.text), raw);
    }
    // Refused are a length that is no multiple of four, three padding signs, padding followed by
    // data, a character outside the alphabet, leading padding, and two padded texts joined
    // together.
    for (const char *bad : {"Zg=", "Z===", "Zg=a", "Zm9*", "=Zm9", "Zg==Zg=="})
        EXPECT_FALSE(fromBase64(bad)) << bad;
}

TEST(SyslogFormat, Rfc5424MessageOfAFullEvent)
{
    TimeZone tz("UTC0");
    SyslogOptions o;
    o.facility = 3;
    o.hostname = "bmc-07.example.net";
    o.appName = "jrl";
    o.enterprise = "32473";
    // Priority 28 is 3 times 8 plus 4. Escaping applies inside the structured data only: the
    // quotes, brackets and backslash of the message text after it go out unchanged.
    EXPECT_EQ(rfc5424Message(fullEvent(), o),
              "<28>1 2026-11-02T08:00:00+00:00 bmc-07.example.net jrl - ZTX0001 [jrl@32473 "
              "seq=\"42\" agent=\"14\" category=\"1\" severity=\"2\" fqdd=\"chassis/fan/rear-3\" "
              "arg0=\"a\\]b\" arg1=\"c\\\"d\\\\e\" arg2=\"\" user=\"op1\" address=\"192.0.2.7\" "
              "job=\"JID_001\" component=\"tool\" comment=\"seen \\] here\" "
              "commentUser=\"oncall\" commentTime=\"2026-11-02T09:00:00+00:00\"] "
              "Probe \"A\" [rear] reads 5\\6 & more");
}

TEST(SyslogFormat, Rfc5424MessageOfABareEvent)
{
    TimeZone tz("UTC0");
    ForwardEvent e;
    e.seq = 1;
    e.time = 1793606400;
    e.severity = 0;
    SyslogOptions o; // local0, no host name
    // Priority 133 is local0, facility 16, times 8 plus 5. Missing header fields become "-", empty
    // optional parameters are left out, and with no message the text ends at the bracket without a
    // trailing space.
    EXPECT_EQ(rfc5424Message(e, o), "<133>1 2026-11-02T08:00:00+00:00 - jrl - - [jrl@32473 "
                                    "seq=\"1\" agent=\"0\" category=\"0\" severity=\"0\"]");
}

TEST(SyslogFormat, OctetCountingCountsBytes)
{
    std::string out;
    appendOctetCounted(out, "abc");
    // The second text is 11 characters but 12 bytes, as the accented letter takes two. Frames
    // follow each other with no separator, so a wrong count would make a receiver misread
    // everything after it.
    appendOctetCounted(out, "line\nnext \xC3\xA9");
    EXPECT_EQ(out, "3 abc12 line\nnext \xC3\xA9");
}

TEST(JournalExport, TextAndBinaryFields)
{
    std::string out;
    appendJournalField(out, "MESSAGE", "one line");
    appendJournalField(out, "JRL_COMMENT", "two\nlines");
    // A value with a newline takes the binary form: name, newline, length as a 64-bit
    // little-endian number (9 here), the bytes, newline. The s suffix keeps the zero bytes that a
    // plain literal comparison would stop at.
    EXPECT_EQ(out, "MESSAGE=one line\nJRL_COMMENT\n\x09\0\0\0\0\0\0\0two\nlines\n"s);
}

// Times journald does not take (before 1970 and its first microsecond, from about the year
// 3111) are left out of the entry's time stamps and kept in JRL_TIME.
TEST(JournalExport, TimesJournaldRefusesGoToJrlTime)
{
    // journald takes real times above 0 and below 2^55 microseconds. 36028797018 s is the last
    // whole second under that limit.
    const struct {
        int64_t t;
        bool stamped;
    } kCases[] = {{1, true},
                  {36028797018, true},
                  {0, false},
                  {-1, false},
                  {-62135596800, false},
                  {36028797019, false},
                  {253402300799, false},
                  {INT64_MIN, false}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.t);
        ForwardEvent e;
        e.seq = 3;
        e.time = c.t;
        e.messageId = "ZTX0003";
        JournalOptions o;
        o.identifier = "jrl";
        std::string out;
        appendJournalEntry(out, e, o);
        // Built by appending zeros to the text, since multiplying INT64_MIN by a million would
        // overflow.
        const std::string usec = std::to_string(c.t) + "000000";
        // The two leading underscores matter: the _SOURCE_ field has just one before REALTIME, so
        // it cannot satisfy this search.
        EXPECT_EQ(out.find("__REALTIME_TIMESTAMP=" + usec + "\n") != std::string::npos, c.stamped);
        EXPECT_EQ(out.find("_SOURCE_REALTIME_TIMESTAMP=") != std::string::npos, c.stamped);
        EXPECT_EQ(out.find("JRL_TIME=" + std::to_string(c.t) + "\n") != std::string::npos,
                  !c.stamped);
    }
}

TEST(JournalExport, EntryOfAFullEvent)
{
    TimeZone tz("UTC0");
    std::string out;
    ForwardEvent e = fullEvent();
    e.args.resize(1);
    e.comment.reset();
    // Values are written raw, with no escaping of the bracket in the argument, and the closing
    // empty line is what ends the entry.
    appendJournalEntry(out, e, JournalOptions{});
    EXPECT_EQ(out, "__REALTIME_TIMESTAMP=1793606400000000\n"
                   "_SOURCE_REALTIME_TIMESTAMP=1793606400000000\n"
                   "MESSAGE=Probe \"A\" [rear] reads 5\\6 & more\n"
                   "PRIORITY=4\n"
                   "SYSLOG_IDENTIFIER=jrl\n"
                   "JRL_SEQ=42\n"
                   "JRL_MESSAGE_ID=ZTX0001\n"
                   "JRL_AGENT=14\n"
                   "JRL_CATEGORY=1\n"
                   "JRL_SEVERITY=2\n"
                   "JRL_FQDD=chassis/fan/rear-3\n"
                   "JRL_ARG0=a]b\n"
                   "JRL_USER=op1\n"
                   "JRL_ADDRESS=192.0.2.7\n"
                   "JRL_JOB_ID=JID_001\n"
                   "JRL_COMPONENT=tool\n"
                   "\n");
}

TEST(ForwardDestination, Parses)
{
    // The default port depends on the scheme: 514 for syslog+tcp, 6514 for syslog+tls. Brackets
    // around an IPv6 address are stripped from the host. Host and port of a refused row are not
    // compared.
    const struct {
        const char *text;
        bool ok, tls;
        const char *host, *port;
    } kCases[] = {
        {"syslog+tcp://collector.example.net:5514", true, false, "collector.example.net", "5514"},
        {"syslog+tcp://192.0.2.10", true, false, "192.0.2.10", "514"},
        {"syslog+tls://192.0.2.10", true, true, "192.0.2.10", "6514"},
        {"syslog+tls://[2001:db8::1]:7000/", true, true, "2001:db8::1", "7000"},
        {"syslog+tls://[2001:db8::1]", true, true, "2001:db8::1", "6514"},
        {"syslog://192.0.2.10:514", false, false, "", ""},
        {"syslog+tcp://:514", false, false, "", ""},
        {"syslog+tcp://host:0", false, false, "", ""},
        {"syslog+tcp://host:70000", false, false, "", ""},
        {"syslog+tcp://host:5x", false, false, "", ""},
        {"syslog+tls://[2001:db8::1", false, false, "", ""},
        {"syslog+tcp://user@host:514", false, false, "", ""},
        {"relp://127.0.0.1:2514", true, false, "127.0.0.1", "2514"},
        {"relp://[::1]:2514", true, false, "::1", "2514"},
        {"relp://collector.example.net", false, false, "", ""}, // no usual port to fall back on
        {"relp+tls://collector.example.net:2515", true, true, "collector.example.net", "2515"},
        {"relp+tls://collector.example.net", false, false, "", ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        std::string why;
        auto d = parseDestination(c.text, &why);
        // A fatal check, so that d is never dereferenced below when parsing failed against
        // expectation.
        ASSERT_EQ(d.has_value(), c.ok) << why;
        if (!d) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(d->tls, c.tls);
        EXPECT_EQ(d->relp, std::string(c.text).rfind("relp", 0) == 0);
        EXPECT_EQ(d->host, c.host);
        EXPECT_EQ(d->port, c.port);
    }
}

// The framed in-place formatter used on the wire against each message formatted alone
// (rfc5424Message(), a fresh stamp cache) and appendOctetCounted(): the same bytes, one event
// after another in one buffer, across the lengths where the frame's length prefix gains a digit
// and the time stamps a cached second reuses.
TEST(SyslogAppend, SameBytesAsTheReferenceFormatter)
{
    TimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    ForwardEvent bare;
    bare.seq = 1;
    bare.time = 1793606400;
    ForwardEvent longId = bare;
    // RFC 5424 allows a MSGID at most 32 printable characters without spaces; this one breaks both
    // rules, so both formatters must adapt it the same way.
    longId.messageId = std::string(40, 'Z') + " \x01";
    ForwardEvent manyArgs = fullEvent();
    // Brings the arguments to 15, so parameter names reach two digits (arg10 to arg14).
    for (int i = 0; i < 12; ++i)
        manyArgs.args.push_back("a]\\\"" + std::to_string(i));
    ForwardEvent sameSecond = fullEvent();
    sameSecond.seq = 99;
    ForwardEvent nextSecond = sameSecond;
    nextSecond.time += 1;
    ForwardEvent notUtf8 = fullEvent();
    notUtf8.message = "caf\xFF";
    notUtf8.user = "a\xFE"
                   "b";
    notUtf8.args = {"ok", "\xC0\xAF"};
    ForwardEvent year2100 = bare;
    year2100.time = 4102444800;
    ForwardEvent noStamp = bare;
    noStamp.time = INT64_MAX;
    std::vector<std::pair<const char *, ForwardEvent>> cases{
        {"full", fullEvent()},       {"bare", bare},
        {"long msgid", longId},      {"12 args", manyArgs},
        {"same second", sameSecond}, {"next second", nextSecond},
        {"not UTF-8", notUtf8},      {"year 2100", year2100},
        {"no stamp", noStamp}};
    // A bare event takes 103 bytes before its message here, so lengths 1, 1000 and 9999 give
    // frames of 104, 1103 and 10102 bytes, with prefixes of three, four and five digits.
    for (size_t len : {1u, 8u, 9u, 90u, 99u, 100u, 1000u, 9999u, 10000u}) {
        ForwardEvent e = bare;
        e.message = std::string(len, 'm');
        cases.emplace_back("message length", e);
    }
    SyslogOptions o;
    o.hostname = "bmc-07";
    o.facility = 3;
    // Shared by all cases on purpose: a stamp wrongly kept from an earlier event would show up as
    // a difference. The zone stays fixed for as long as the cache is in use.
    StampCache stamps;
    std::string framed, plain, want;
    for (const auto &[name, e] : cases) {
        SCOPED_TRACE(name);
        const std::string msg = rfc5424Message(e, o);
        std::string one;
        appendOctetCounted(one, msg);
        want += one;
        const size_t before = framed.size();
        appendRfc5424Framed(framed, e, o, stamps);
        EXPECT_EQ(framed.substr(before), one);
        std::string single;
        // The unframed variant is run with the same cache straight after the framed one, so it
        // meets times that were just formatted.
        appendRfc5424(single, e, o, stamps);
        EXPECT_EQ(single, msg);
    }
    // Compares the whole buffer once more, which also catches a later append that disturbed frames
    // already checked.
    EXPECT_EQ(framed, want);
}
