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
// BM_FormatEvent times the formatting alone (record decoded, entities decoded, RFC 5424 text,
// framing), in this process: the CPU cost per event that is ours.
//
// Run: build/bench/forward_bench (a Release build: -DCMAKE_BUILD_TYPE=Release). Needs
// rsyslogd (Debian rsyslog, rsyslog-openssl) and openssl.
#include "common/loopback.hpp"
#include "core/record_view.hpp"
#include "forward/syslog_format.hpp"
#include "run_tool.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <benchmark/benchmark.h>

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
    int tcpPort = 0, tlsPort = 0;
    pid_t rsyslog = -1;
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
          << "*.* action(type=\"omfile\" file=\"" << out
          << "\" template=\"RSYSLOG_SyslogProtocol23Format\")\n";
        c.close();
        rsyslog = spawn(
            {"/usr/sbin/rsyslogd", "-f", dir + "/rsyslog.conf", "-i", dir + "/rsyslogd.pid", "-n"},
            dir + "/rsyslogd.log");
        for (int i = 0; i < 500 && !(listening(tcpPort) && listening(tlsPort)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ok = listening(tcpPort) && listening(tlsPort);
    }
    ~Fixture()
    {
        if (rsyslog > 0) {
            kill(rsyslog, SIGTERM);
            waitFor(rsyslog);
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

void forwardRun(benchmark::State &state, bool tls)
{
    Fixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("rsyslogd or openssl did not start");
        return;
    }
    const std::string batch = std::to_string(state.range(0));
    const std::string url = std::string(tls ? "syslog+tls" : "syslog+tcp") +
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
        if (waitFor(spawn(args, f.dir + "/jrlctl.log")) != 0) {
            state.SkipWithError("jrlctl forward failed");
            return;
        }
    }
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(kEvents) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    // The inverted rate of events / 1e6: microseconds of wall time per event.
    state.counters["us_per_event"] = benchmark::Counter(
        static_cast<double>(kEvents) * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ForwardTcp(benchmark::State &state)
{
    forwardRun(state, false);
}
BENCHMARK(BM_ForwardTcp)
    ->Arg(50)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ForwardTls(benchmark::State &state)
{
    forwardRun(state, true);
}
BENCHMARK(BM_ForwardTls)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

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
