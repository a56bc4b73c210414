// sim_export.cpp - the simulated service's export of the event log to a file and the size of
// the last export.
//
// Each export is a new file (mkstemps) in a directory the process makes once with mkdtemp under
// $TMPDIR (or /tmp), so concurrent exports never share a file. The files belong to whoever
// received their path; ztsim_reset removes those that are still there.
#include "sim_internal.hpp"
#include "sim_jrl.hpp"
#include "sim_store.hpp"
#include "ztsim/jrl.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace ztsim
{
namespace
{

using DataAbstraction::JRLEntry_gen;

constexpr const char *kJsonSuffix = ".json";
constexpr const char *kXmlSuffix = ".xml";

struct ExportState {
    std::mutex mu;
    unsigned long calls = 0;
    uint16_t lastOption = 0;
    bool lastLegacy = false;
    std::string dir;  // this process's export directory, made on first use
    std::string base; // the temporary directory it was made under
    std::vector<std::string> files;

    // Leaves no empty directory behind when the process ends; files a caller kept stay.
    ~ExportState()
    {
        if (!dir.empty())
            ::rmdir(dir.c_str());
    }
};

ExportState &export_state()
{
    static ExportState s;
    return s;
}

void reset_exports()
{
    ExportState &s = export_state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.calls = 0;
    s.lastOption = 0;
    s.lastLegacy = false;
    for (const std::string &f : s.files)
        std::remove(f.c_str());
    s.files.clear();
}

ResetHook g_resetExports(reset_exports);

void record_export(uint16_t option, bool legacy)
{
    ExportState &s = export_state();
    std::lock_guard<std::mutex> lock(s.mu);
    ++s.calls;
    s.lastOption = option;
    s.lastLegacy = legacy;
}

std::string temp_base()
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Makes the export directory (again when $TMPDIR changed or it was removed). Caller holds s.mu.
void make_export_dir(ExportState &s)
{
    s.base = temp_base();
    std::string templ = s.base + "/ztsim-export-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("export failed: cannot create a directory under " + s.base + ": " +
                                 std::strerror(errno));
    s.dir = templ;
}

// Creates a new empty export file and returns its path and open descriptor.
std::pair<std::string, int> create_export_file(const char *suffix)
{
    ExportState &s = export_state();
    std::lock_guard<std::mutex> lock(s.mu);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (s.dir.empty() || s.base != temp_base() || attempt > 0)
            make_export_dir(s);
        std::string path = s.dir + "/jrl-export-XXXXXX" + suffix;
        int fd = mkstemps(path.data(), static_cast<int>(std::strlen(suffix)));
        if (fd >= 0) {
            s.files.push_back(path);
            return {path, fd};
        }
    }
    throw std::runtime_error("export failed: cannot create a file in " + s.dir + ": " +
                             std::strerror(errno));
}

void write_all(int fd, const std::string &text, const std::string &path)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("export failed: cannot write " + path + ": " +
                                     std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

std::string json_line(const JRLEntry_gen &e)
{
    nlohmann::ordered_json j;
    j["SequenceNumber"] = e.seqNumber();
    j["Category"] = e.category();
    j["Severity"] = e.severity();
    j["AgentID"] = e.agentID();
    j["Timestamp"] = e.timestamp();
    j["MessageID"] = e.messageID();
    j["Attributes"] = nlohmann::ordered_json::object();
    for (const auto &[name, value] : e.additionalDataRef())
        j["Attributes"][name] = value;
    // Texts that are not valid UTF-8 are written with replacement characters, not rejected.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Escapes text for an XML attribute or element. Line breaks and tabs become character
// references so that each event stays on one line; other control characters cannot appear in
// XML 1.0 at all and are replaced by U+FFFD.
void append_xml_escaped(std::string &out, const std::string &text)
{
    for (unsigned char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\t':
            out += "&#x9;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        default:
            if (c < 0x20)
                out += "&#xFFFD;";
            else
                out += static_cast<char>(c);
        }
    }
}

std::string xml_line(const JRLEntry_gen &e)
{
    std::string out = "<Event SequenceNumber=\"" + std::to_string(e.seqNumber()) +
                      "\" Category=\"" + std::to_string(e.category()) + "\" Severity=\"" +
                      std::to_string(e.severity()) + "\" AgentID=\"" + std::to_string(e.agentID()) +
                      "\" Timestamp=\"" + std::to_string(e.timestamp()) + "\" MessageID=\"";
    append_xml_escaped(out, e.messageID());
    out += "\">";
    for (const auto &[name, value] : e.additionalDataRef()) {
        out += "<Attribute Name=\"";
        append_xml_escaped(out, name);
        out += "\">";
        append_xml_escaped(out, value);
        out += "</Attribute>";
    }
    out += "</Event>\n";
    return out;
}

constexpr const char *kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Events>\n";
constexpr const char *kXmlTail = "</Events>\n";

// Writes the whole log to a new export file; returns its path and records its size.
std::string export_log(bool legacy)
{
    // The copy is read in one read transaction, so writers go on meanwhile; only the size is
    // written, in a short write transaction of its own.
    std::string text = legacy ? kXmlHead : "";
    {
        Txn t(Txn::Read);
        t->forEachEntry(0, kNoValidSeq, [&](const JRLEntry_gen &e) {
            text += legacy ? xml_line(e) : json_line(e);
        });
        t.commit();
    }
    if (legacy)
        text += kXmlTail;

    auto [path, fd] = create_export_file(legacy ? kXmlSuffix : kJsonSuffix);
    try {
        write_all(fd, text, path);
        if (::close(fd) != 0) {
            fd = -1;
            throw std::runtime_error("export failed: cannot write " + path + ": " +
                                     std::strerror(errno));
        }
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        std::remove(path.c_str()); // no half-written export is left behind
        throw;
    }
    const uint64_t size = text.size();
    try {
        Txn t(Txn::Write);
        t->setExportSize(
            static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max())));
        t.commit();
    } catch (...) {
        std::remove(path.c_str()); // an export whose size could not be kept is not handed out
        throw;
    }
    return path;
}

} // namespace
} // namespace ztsim

namespace DataAbstraction
{

std::string JRL::ExportJRLog(const std::string &service, const std::string &path, uint16_t option,
                             bool legacy, Timeout)
{
    long v = 0;
    bool faulted = false;
    try {
        faulted = ztsim::fault_hit("JRL::ExportJRLog", &v);
    } catch (...) {
        ztsim::record_export(option, legacy);
        throw;
    }
    ztsim::record_export(option, legacy);
    if (faulted)
        return std::string();
    ztsim::require_endpoint(service, path, ztsim::kJrlService, ztsim::kJrlPath);
    return ztsim::export_log(legacy);
}

uint32_t JRL::GetJRLogFileSize(const std::string &service, const std::string &path, Timeout)
{
    long v = 0;
    if (ztsim::fault_hit("JRL::GetJRLogFileSize", &v))
        return static_cast<uint32_t>(v);
    ztsim::require_endpoint(service, path, ztsim::kJrlService, ztsim::kJrlPath);
    ztsim::Txn t(ztsim::Txn::Read);
    uint32_t size = t->exportSize();
    t.commit();
    return size;
}

} // namespace DataAbstraction

extern "C" unsigned long ztsim_jrl_last_export(uint16_t *option, int *legacy)
{
    ztsim::ExportState &s = ztsim::export_state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.calls) {
        if (option)
            *option = s.lastOption;
        if (legacy)
            *legacy = s.lastLegacy ? 1 : 0;
    }
    return s.calls;
}
