// forward_bench.cpp - events per second through `jrlctl forward` to a local rsyslog.
//
// A store of kEvents events (the shapes of a controller's log: message text, FQDD, arguments)
// is forwarded from an empty cursor by the real jrlctl binary to rsyslogd (imtcp on a free
// loopback port, a direct main queue, omfile to a file) started here with a private
// configuration. Each iteration is one whole `forward --once` run: the library's reads, the
// formatting, one TCP (or TLS) session per batch with its closing handshake, and the cursor
// file written (synced) after every batch. Counters:
//   events_per_s    events delivered per second of wall time
//   us_per_event    wall time per event
// BM_ForwardRelp does the same over RELP (imrelp on the same collector), one session per run,
// the cursor written every --save-every events. BM_RsyslogRelay is rsyslog's own relay of the
// same events for comparison: a second rsyslogd reads them with imfile from a file (one RFC 5424
// line per event, as forward would send them) and sends them on with omfwd over TCP to the
// same collector; an iteration appends the lines and ends when the collector has written them
// all. Every run, ours too, ends only when the collector's file holds every event.
// BM_FormatEvent times the formatting alone (record decoded, entities decoded, RFC 5424 text,
// framing), in this process: the CPU cost per event that is ours.
//
// Run: build/bench/forward_bench (a Release build: -DCMAKE_BUILD_TYPE=Release). Needs
// rsyslogd (Debian rsyslog, rsyslog-openssl) and openssl.
#include "common/loopback.hpp"
#include "core/record_view.hpp"
#include "core/walk.hpp"
#include "forward/syslog_format.hpp"
#include "run_tool.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint32_t kEvents = 20000;

using jrltest::freePort;
using jrltest::listening;

// Starts args with stdout and stderr appended to log.
pid_t spawn(const std::vector<std::string> &args, const std::string &log)
{
    jrltest::Streams streams;
    streams.out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (streams.out < 0)
        return -1;
    streams.err = dup(streams.out);
    return jrltest::startProgram(args, streams);
}

int waitFor(pid_t pid)
{
    return jrltest::waitProgram(pid).code;
}

// The store, the certificates and the two collectors (TCP and TLS), set up once.
struct Fixture {
    std::string dir, store, out;
    int tcpPort = 0, tlsPort = 0, relpPort = 0;
    pid_t rsyslog = -1, relay = -1;
    std::string relayIn;
    bool ok = false;

    Fixture()
    {
        char tmpl[] = "/tmp/forward-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        store = dir + "/store.db";
        out = dir + "/out.log";
        setenv("ZTJRL_STORE", store.c_str(), 1);
        ztsim_reset();
        const char *const attrs[] = {"Message",
                                     "The power supply 2 input voltage is within range &amp; "
                                     "the redundancy is restored.",
                                     "FQDD",
                                     "PSU.Slot.2",
                                     "MessageArguments",
                                     "[\"2\",\"PSU.Slot.2\"]",
                                     nullptr};
        if (ztsim_jrl_seed(1, kEvents, 2, 3, 20, 1793606400, "ZTX0300", attrs) != 0)
            return;
        const std::string mk =
            "(cd '" + dir +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 "
            "-subj /CN=bench-ca && openssl req -newkey rsa:2048 -nodes -keyout server.key -out "
            "server.csr -subj /CN=localhost && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf "
            "&& openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
            "server.pem -days 1 -extfile ext.cnf) >/dev/null 2>&1";
        if (std::system(mk.c_str()) != 0)
            return;
        tcpPort = freePort();
        tlsPort = freePort();
        relpPort = freePort();
        std::ofstream c(dir + "/rsyslog.conf");
        c << "global(workDirectory=\"" << dir << "\" maxMessageSize=\"64k\""
          << " defaultNetstreamDriverCAFile=\"" << dir << "/ca.pem\""
          << " defaultNetstreamDriverCertFile=\"" << dir << "/server.pem\""
          << " defaultNetstreamDriverKeyFile=\"" << dir << "/server.key\")\n"
          << "main_queue(queue.type=\"Direct\")\n"
          << "module(load=\"imtcp\")\n"
          << "input(type=\"imtcp\" port=\"" << tcpPort << "\" address=\"127.0.0.1\")\n"
          << "input(type=\"imtcp\" port=\"" << tlsPort << "\" address=\"127.0.0.1\""
          << " streamDriver.name=\"ossl\" streamDriver.mode=\"1\" streamDriver.authMode=\"anon\")\n"
          << "module(load=\"imrelp\")\n"
          << "input(type=\"imrelp\" port=\"" << relpPort << "\" address=\"127.0.0.1\")\n"
          << "*.* action(type=\"omfile\" file=\"" << out
          << "\" template=\"RSYSLOG_SyslogProtocol23Format\")\n";
        c.close();
        rsyslog = spawn(
            {"/usr/sbin/rsyslogd", "-f", dir + "/rsyslog.conf", "-i", dir + "/rsyslogd.pid", "-n"},
            dir + "/rsyslogd.log");
        for (int i = 0; i < 500 && !(listening(tcpPort) && listening(tlsPort)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ok = listening(tcpPort) && listening(tlsPort) && listening(relpPort) && startRelay();
    }

    // rsyslog's own relay: imfile on relay/in.log, omfwd over TCP to the collector.
    bool startRelay()
    {
        const std::string rd = dir + "/relay";
        std::filesystem::create_directories(rd);
        relayIn = rd + "/in.log";
        std::ofstream(relayIn).close();
        std::ofstream c(rd + "/rsyslog.conf");
        c << "global(workDirectory=\"" << rd << "\" maxMessageSize=\"64k\")\n"
          << "module(load=\"imfile\")\n"
          << "input(type=\"imfile\" file=\"" << relayIn << "\" tag=\"jrl\")\n"
          << "*.* action(type=\"omfwd\" target=\"127.0.0.1\" port=\"" << tcpPort
          << "\" protocol=\"tcp\" template=\"RSYSLOG_SyslogProtocol23Format\")\n";
        c.close();
        relay = spawn({"/usr/sbin/rsyslogd", "-f", rd + "/rsyslog.conf", "-i", rd + "/pid", "-n"},
                      rd + "/rsyslogd.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return relay > 0 && waitpid(relay, nullptr, WNOHANG) == 0;
    }
    ~Fixture()
    {
        for (pid_t p : {relay, rsyslog})
            if (p > 0) {
                kill(p, SIGTERM);
                waitFor(p);
            }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Waits until file holds n lines (at most 60 s); false when it did not.
bool waitLines(const std::string &file, size_t n)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t lines = 0;
    std::vector<char> buf(1 << 16);
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    while (lines < n && std::chrono::steady_clock::now() < deadline) {
        if (fd < 0) {
            fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const ssize_t got = read(fd, buf.data(), buf.size());
        if (got <= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        lines += static_cast<size_t>(std::count(buf.data(), buf.data() + got, '\n'));
    }
    if (fd >= 0)
        close(fd);
    return lines >= n;
}

void rateCounters(benchmark::State &state)
{
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(kEvents) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["us_per_event"] = benchmark::Counter(
        static_cast<double>(kEvents) * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

enum class Via { Tcp, Tls, Relp };

void forwardRun(benchmark::State &state, Via via)
{
    const bool tls = via == Via::Tls;
    Fixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("rsyslogd or openssl did not start");
        return;
    }
    const std::string batch = std::to_string(state.range(0));
    const std::string url = via == Via::Relp
                                ? "relp://127.0.0.1:" + std::to_string(f.relpPort)
                                : std::string(tls ? "syslog+tls" : "syslog+tcp") +
                                      "://127.0.0.1:" + std::to_string(tls ? f.tlsPort : f.tcpPort);
    const std::string cursor = f.dir + "/cursor";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(cursor.c_str());
        truncate(f.out.c_str(), 0);
        state.ResumeTiming();
        std::vector<std::string> args{JRLCTL_BIN, "--store", f.store, "forward", "--to", url,
                                      "--once",   "--batch", batch,   "--state", cursor};
        if (tls) {
            args.push_back("--ca");
            args.push_back(f.dir + "/ca.pem");
        }
        if (waitFor(spawn(args, f.dir + "/jrlctl.log")) != 0 || !waitLines(f.out, kEvents)) {
            state.SkipWithError("jrlctl forward failed");
            return;
        }
    }
    rateCounters(state);
}

void BM_ForwardTcp(benchmark::State &state)
{
    forwardRun(state, Via::Tcp);
}
BENCHMARK(BM_ForwardTcp)
    ->Arg(50)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ForwardTls(benchmark::State &state)
{
    forwardRun(state, Via::Tls);
}
BENCHMARK(BM_ForwardTls)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForwardRelp(benchmark::State &state)
{
    forwardRun(state, Via::Relp);
}
BENCHMARK(BM_ForwardRelp)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same events as RFC 5424 lines, as forward formats them.
std::string relayLines()
{
    std::string lines;
    jrlctl::SyslogOptions o;
    o.hostname = "bmc-0001.example.net";
    jrlctl::readWindow(1, kEvents, [&](const jrlctl::EventView &v) {
        lines += jrlctl::rfc5424Message(jrlctl::forwardEvent(v), o);
        lines += '\n';
    });
    return lines;
}

void BM_RsyslogRelay(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("rsyslogd or openssl did not start");
        return;
    }
    static const std::string lines = relayLines();
    for (auto _ : state) {
        state.PauseTiming();
        truncate(f.out.c_str(), 0);
        state.ResumeTiming();
        {
            std::ofstream in(f.relayIn, std::ios::app | std::ios::binary);
            in.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        }
        if (!waitLines(f.out, kEvents)) {
            state.SkipWithError("the relay did not deliver every event");
            return;
        }
    }
    rateCounters(state);
}
BENCHMARK(BM_RsyslogRelay)->Unit(benchmark::kMillisecond)->UseRealTime();

// One stored event of the usual shape, as the listing hands it out, formatted and framed.
void BM_FormatEvent(benchmark::State &state)
{
    std::vector<uint8_t> rec(36);
    auto add = [&](uint16_t tag, const std::string &v, bool nul) {
        const uint16_t len = static_cast<uint16_t>(v.size() + (nul ? 1 : 0));
        uint8_t head[4];
        std::memcpy(head, &tag, 2);
        std::memcpy(head + 2, &len, 2);
        rec.insert(rec.end(), head, head + 4);
        rec.insert(rec.end(), v.begin(), v.end());
        if (nul)
            rec.push_back(0);
    };
    add(TLV_TAG_JRL_FQDD, "PSU.Slot.2", true);
    add(TLV_TAG_JRL_Message,
        "The power supply 2 input voltage is within range &amp; the redundancy is restored.", true);
    add(TLV_TAG_JRL_MessageArguments, std::string("2\0PSU.Slot.2\0", 13), true);
    const uint16_t size = static_cast<uint16_t>(rec.size());
    const uint16_t cat = 2, sev = 3, agent = 20;
    const uint32_t seq = 12345, count = 3;
    const int64_t t = 1793606400;
    std::memcpy(&rec[0], &size, 2);
    std::memcpy(&rec[2], &cat, 2);
    std::memcpy(&rec[4], &seq, 4);
    std::memcpy(&rec[8], &agent, 2);
    std::memcpy(&rec[10], &sev, 2);
    std::memcpy(&rec[12], &t, 8);
    std::memcpy(&rec[20], "ZTX0300", 8);
    std::memcpy(&rec[32], &count, 4);
    jrlctl::SyslogOptions o;
    o.hostname = "bmc-0001.example.net";
    std::string out;
    for (auto _ : state) {
        out.clear();
        auto v = jrlctl::decodeRecord(rec.data(), rec.size());
        jrlctl::appendOctetCounted(out, jrlctl::rfc5424Message(jrlctl::forwardEvent(*v), o));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_event"] = static_cast<double>(out.size());
}
BENCHMARK(BM_FormatEvent);

} // namespace

BENCHMARK_MAIN();
