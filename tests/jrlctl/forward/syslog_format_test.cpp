// The collector formats of jrlctl forward and export --format journal, byte for byte: RFC 5424
// messages with their structured data, octet-counting framing, the Journal Export Format, the
// decoding of the library's stored XML entities, and the destinations forward accepts.
#include "core/text.hpp"
#include "forward/forward_net.hpp"
#include "forward/syslog_append.hpp"
#include "forward/syslog_format.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace jrlctl;
using namespace std::string_literals;

namespace
{

class TimeZone
{
  public:
    explicit TimeZone(const char *tz)
    {
        if (const char *old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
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
    std::string old_;
};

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
    e.args = {"a]b", "c\"d\\e", ""};
    e.user = "op1";
    e.address = "192.0.2.7";
    e.job = "JID_001";
    e.component = "tool";
    e.comment = Comment{1793610000, "oncall", "seen ] here"};
    return e;
}

} // namespace

TEST(SyslogFormat, EscapesParamValuesAsRfc5424Requires)
{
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
    EXPECT_EQ(syslogSeverity(1), 2);
    EXPECT_EQ(syslogSeverity(2), 4);
    EXPECT_EQ(syslogSeverity(3), 6);
    EXPECT_EQ(syslogSeverity(0), 5);
    EXPECT_EQ(syslogSeverity(9), 5);
}

TEST(SyslogFormat, TimeStampCarriesTheLocalOffset)
{
    {
        TimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(rfc3339(1793606400), "2026-11-02T09:00:00+01:00");
        EXPECT_EQ(rfc3339(1782982800), "2026-07-02T11:00:00+02:00");
    }
    {
        TimeZone tz("NST+3:30");
        EXPECT_EQ(rfc3339(1793606400), "2026-11-02T04:30:00-03:30");
    }
    TimeZone tz("UTC0");
    EXPECT_EQ(rfc3339(1793606400), "2026-11-02T08:00:00+00:00");
}

TEST(SyslogFormat, Rfc5424MessageOfAFullEvent)
{
    TimeZone tz("UTC0");
    SyslogOptions o;
    o.facility = 3;
    o.hostname = "bmc-07.example.net";
    o.appName = "jrl";
    o.enterprise = "32473";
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
    EXPECT_EQ(rfc5424Message(e, o), "<133>1 2026-11-02T08:00:00+00:00 - jrl - - [jrl@32473 "
                                    "seq=\"1\" agent=\"0\" category=\"0\" severity=\"0\"]");
}

TEST(SyslogFormat, OctetCountingCountsBytes)
{
    std::string out;
    appendOctetCounted(out, "abc");
    appendOctetCounted(out, "line\nnext \xC3\xA9");
    EXPECT_EQ(out, "3 abc12 line\nnext \xC3\xA9");
}

TEST(JournalExport, TextAndBinaryFields)
{
    std::string out;
    appendJournalField(out, "MESSAGE", "one line");
    appendJournalField(out, "JRL_COMMENT", "two\nlines");
    EXPECT_EQ(out, "MESSAGE=one line\nJRL_COMMENT\n\x09\0\0\0\0\0\0\0two\nlines\n"s);
}

TEST(JournalExport, EntryOfAFullEvent)
{
    TimeZone tz("UTC0");
    std::string out;
    ForwardEvent e = fullEvent();
    e.args.resize(1);
    e.comment.reset();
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
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        std::string why;
        auto d = parseDestination(c.text, &why);
        ASSERT_EQ(d.has_value(), c.ok) << why;
        if (!d) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(d->tls, c.tls);
        EXPECT_EQ(d->relp, std::string(c.text).rfind("relp://", 0) == 0);
        EXPECT_EQ(d->host, c.host);
        EXPECT_EQ(d->port, c.port);
    }
}

// The in-place formatter used on the wire against rfc5424Message() and appendOctetCounted() as
// the reference: the same bytes, one event after another in one buffer, across the lengths
// where the frame's length prefix gains a digit and the time stamps a cached second reuses.
TEST(SyslogAppend, SameBytesAsTheReferenceFormatter)
{
    TimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    ForwardEvent bare;
    bare.seq = 1;
    bare.time = 1793606400;
    ForwardEvent longId = bare;
    longId.messageId = std::string(40, 'Z') + " \x01";
    ForwardEvent manyArgs = fullEvent();
    for (int i = 0; i < 12; ++i)
        manyArgs.args.push_back("a]\\\"" + std::to_string(i));
    ForwardEvent sameSecond = fullEvent();
    sameSecond.seq = 99;
    ForwardEvent nextSecond = sameSecond;
    nextSecond.time += 1;
    std::vector<std::pair<const char *, ForwardEvent>> cases{
        {"full", fullEvent()},       {"bare", bare},
        {"long msgid", longId},      {"12 args", manyArgs},
        {"same second", sameSecond}, {"next second", nextSecond}};
    for (size_t len : {1u, 8u, 9u, 90u, 99u, 100u, 1000u, 9999u, 10000u}) {
        ForwardEvent e = bare;
        e.message = std::string(len, 'm');
        cases.emplace_back("message length", e);
    }
    SyslogOptions o;
    o.hostname = "bmc-07";
    o.facility = 3;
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
        appendRfc5424(single, e, o, stamps);
        EXPECT_EQ(single, msg);
    }
    EXPECT_EQ(framed, want);
}
