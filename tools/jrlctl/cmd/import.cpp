// import.cpp - `jrlctl import`: events from jrlctl's own `-o json` lines back into a log.
//
// Each line is one event as `list -o json` or `show -o json` prints it. The events are submitted
// oldest first through the library's submission call, the way any caller submits them, so the
// log numbers them anew from its end. The service stamps an event with the time it took it; the
// time stamps of the lines are given back afterwards, a batch of events in one step. A comment
// is attached again with its user and text (it gets the time of the import). Attributes the
// library writes itself or cannot take as text (tags without a name) are left out. Texts that
// are not UTF-8 come from the line's "base64" twin, byte for byte, and an empty argument list
// comes back as one. Blank lines are skipped; a line that is not such an event stops the import
// before anything is submitted.
#include "cmd/command.hpp"
#include "cmd/commands.hpp"
#include "core/library.hpp"
#include "core/record_view.hpp"
#include "core/text.hpp"
#include "ztjrlwrap.h"
#include "ztsim/demo.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>

namespace jrlctl
{
namespace
{

using json = nlohmann::ordered_json;

// Time stamps are given back this many events at a time.
constexpr size_t kBatch = 1000;
constexpr uint32_t kMsgArgsBufferSize = 16384;

struct ImportedEvent {
    uint64_t seq = 0;
    int64_t time = 0;
    uint16_t agent = 0, category = 0, severity = 0;
    std::string messageId;
    std::optional<std::string> message, fqdd;
    std::vector<std::pair<uint16_t, std::string>> texts; // tag, text (without the NUL)
    std::vector<std::string> args;
    bool hasArgs = false; // a MessageArguments attribute, empty or not
    std::vector<std::pair<std::string, std::string>> comments; // user, text
};

// j with the texts of its "base64" twin (same shape: objects with the keys that hold one,
// arrays of the same length with null where the text is as printed) decoded into place.
void applyBase64Twin(json &j, const json &twin)
{
    if (twin.is_string()) {
        std::optional<std::string> bytes = fromBase64(twin.get<std::string>());
        if (!bytes || !j.is_string())
            throw std::invalid_argument("a base64 text that does not match the event");
        j = std::move(*bytes);
        return;
    }
    if (twin.is_object() && j.is_object()) {
        for (auto it = twin.begin(); it != twin.end(); ++it)
            applyBase64Twin(j.at(it.key()), it.value());
        return;
    }
    if (twin.is_array() && j.is_array() && twin.size() == j.size()) {
        for (size_t i = 0; i < twin.size(); ++i)
            if (!twin[i].is_null())
                applyBase64Twin(j[i], twin[i]);
        return;
    }
    throw std::invalid_argument("a base64 twin that does not match the event");
}

// Tag numbers of the attribute names jrlctl prints.
const std::map<std::string, uint16_t> &tagsByName()
{
    static const std::map<std::string, uint16_t> tags = [] {
        std::map<std::string, uint16_t> m;
        for (uint16_t t = 0; t < 256; ++t) {
            const std::string name = tagName(t);
            if (name.rfind("Tag", 0) != 0)
                m.emplace(name, t);
        }
        return m;
    }();
    return tags;
}

template <typename T> T number(const json &j, const char *key)
{
    const json &v = j.at(key);
    if (!v.is_number_integer())
        throw std::invalid_argument(std::string(key) + " is not a whole number");
    return v.get<T>();
}

void addAttribute(ImportedEvent &e, const std::string &name, const json &v)
{
    if (v.is_array() && name != "MessageArguments") { // a tag that occurs more than once
        for (const json &one : v)
            addAttribute(e, name, one);
        return;
    }
    if (name == "MessageArguments") {
        e.hasArgs = true;
        for (const json &a : v)
            e.args.push_back(a.get<std::string>());
        return;
    }
    if (name == "Comment") {
        if (v.is_object())
            e.comments.emplace_back(v.at("user").get<std::string>(),
                                    v.at("text").get<std::string>());
        return;
    }
    if (!v.is_string())
        return;
    const std::string text = v.get<std::string>();
    if (name == "Message") {
        e.message = text;
        return;
    }
    if (name == "FQDD") {
        e.fqdd = text;
        return;
    }
    auto tag = tagsByName().find(name);
    if (tag == tagsByName().end() || tag->second == TLV_TAG_JRL_RawEventData ||
        tag->second == TLV_TAG_JRL_PreviousSequenceOfLogs)
        return;
    e.texts.emplace_back(tag->second, text);
}

ImportedEvent parseLine(const std::string &line)
{
    json j = json::parse(line);
    if (j.contains("base64"))
        applyBase64Twin(j, j.at("base64"));
    ImportedEvent e;
    e.seq = number<uint64_t>(j, "seq");
    e.time = number<int64_t>(j, "time");
    e.agent = number<uint16_t>(j, "agent");
    e.category = number<uint16_t>(j, "category");
    e.severity = number<uint16_t>(j, "severity");
    e.messageId = j.at("message_id").get<std::string>();
    if (j.contains("attributes"))
        for (const auto &[name, value] : j.at("attributes").items())
            addAttribute(e, name, value);
    return e;
}

int submit(const ImportedEvent &e)
{
    TLVList *raw = nullptr;
    if (int32_t st = ZTJRLWRAPCreateTLVList(&raw); st != SM_STATUS_SUCCESS)
        return fail("cannot create the attribute list", st);
    TLVListHolder list(raw);
    if (e.hasArgs && e.args.empty()) {
        // No argument at all: the list's terminating NUL alone, as the log keeps it.
        if (int32_t st = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, 1, "", list.get());
            st != SM_STATUS_SUCCESS)
            return fail(fmt::format("event {}: cannot add the message arguments", e.seq), st);
    }
    if (!e.args.empty()) {
        std::vector<char> buf(kMsgArgsBufferSize);
        uint32_t size = kMsgArgsBufferSize;
        std::vector<const char *> ptrs = cStrings(e.args);
        int32_t st = ZTJRLWRAPBuildMsgArgsBuffer(ptrs.data(), static_cast<int32_t>(ptrs.size()),
                                                 buf.data(), &size);
        if (st == SM_STATUS_SUCCESS && size <= UINT16_MAX)
            st = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(size),
                                       buf.data(), list.get());
        if (st != SM_STATUS_SUCCESS)
            return fail(fmt::format("event {}: cannot add the message arguments", e.seq), st);
    }
    for (const auto &[tag, text] : e.texts) {
        if (text.size() + 1 > UINT16_MAX)
            return failText(fmt::format("event {}: attribute {} too long", e.seq, tagName(tag)));
        if (int32_t st = ZTJRLWRAPAddTLVToList(tag, static_cast<uint16_t>(text.size() + 1),
                                               text.c_str(), list.get());
            st != SM_STATUS_SUCCESS)
            return fail(fmt::format("event {}: cannot add attribute {}", e.seq, tagName(tag)), st);
    }
    const int32_t st = ZTJRLWRAPSubmitEvent(e.agent, e.category, e.severity, e.messageId.c_str(),
                                            e.message ? e.message->c_str() : nullptr,
                                            e.fqdd ? e.fqdd->c_str() : nullptr,
                                            list->count ? list.get() : nullptr);
    if (st != SM_STATUS_SUCCESS)
        return fail(fmt::format("cannot submit event {} ({})", e.seq, e.messageId), st);
    return kExitOk;
}

// Gives the batch just submitted, which the log numbered from first on, its time stamps, and
// attaches its comments.
int finishBatch(const std::vector<ImportedEvent> &events, size_t from, size_t to, uint32_t first)
{
    std::vector<int64_t> times;
    for (size_t i = from; i < to; ++i)
        times.push_back(events[i].time);
    if (ztsim_jrl_set_timestamps(first, static_cast<uint32_t>(times.size()), times.data()) < 0)
        return failText("cannot give the imported events their time stamps");
    for (size_t i = from; i < to; ++i)
        for (const auto &[user, text] : events[i].comments) {
            const uint32_t seq = first + static_cast<uint32_t>(i - from);
            if (int32_t st = ZTJRLWRAPInsertCommentToEvent(seq, text.c_str(), user.c_str());
                st != SM_STATUS_SUCCESS)
                return fail(fmt::format("cannot attach the comment of event {}", events[i].seq),
                            st);
        }
    return kExitOk;
}

int cmdImport(const std::string &file)
{
    std::ifstream opened;
    if (file != "-") {
        opened.open(file);
        if (!opened)
            return failText("cannot read " + file);
    }
    std::istream &in = file == "-" ? std::cin : opened;
    std::vector<ImportedEvent> events;
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        try {
            events.push_back(parseLine(line));
        } catch (const std::exception &e) {
            return failText(
                fmt::format("line {}: not an event of jrlctl -o json: {}", number, e.what()));
        }
    }
    // Listings print newest first; the log takes them oldest first.
    std::stable_sort(events.begin(), events.end(),
                     [](const ImportedEvent &a, const ImportedEvent &b) { return a.seq < b.seq; });

    uint32_t first = 0, last = 0;
    for (size_t from = 0; from < events.size(); from += kBatch) {
        const size_t to = std::min(events.size(), from + kBatch);
        const uint32_t before = logRange(first, last) ? last : 0;
        for (size_t i = from; i < to; ++i)
            if (int rc = submit(events[i]); rc != kExitOk)
                return rc;
        if (!logRange(first, last) || last - before != to - from)
            return failText("another writer added events during the import; the time stamps "
                            "of the imported events were left as submitted");
        if (int rc = finishBatch(events, from, to, before + 1); rc != kExitOk)
            return rc;
    }
    if (events.empty())
        fmt::print("imported no events\n");
    else
        fmt::print("imported {} event{}; the log now ends at sequence number {}\n", events.size(),
                   events.size() == 1 ? "" : "s", last);
    return kExitOk;
}

} // namespace

namespace
{
std::string gFile;
} // namespace

void importOptions(CLI::App &cmd, Invocation &)
{
    cmd.add_option("file", gFile, "File of JSON lines, - for standard input")->required();
}

int importRun(const Invocation &)
{
    return cmdImport(gFile);
}

} // namespace jrlctl
