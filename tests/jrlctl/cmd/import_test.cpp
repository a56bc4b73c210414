// jrlctl import: the -o json lines of one store, imported into another, list the same events
// (numbers, times, fields and attributes; a comment keeps its user and text), and a line that
// is not such an event stops the import before anything is submitted.
#include "run_tool.hpp"

#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using jrltest::runTool;
using jrltest::TempDir;

namespace
{

std::vector<std::string> run(const TempDir &dir, const std::string &store,
                             std::vector<std::string> args)
{
    args.insert(args.begin(), {"--store", dir.file(store)});
    const jrltest::Output o = runTool(args, dir.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    return jrltest::lines(o.out);
}

// The events of a listing without the comment's time, which the import cannot keep.
std::vector<nlohmann::json> comparable(const std::vector<std::string> &listing)
{
    std::vector<nlohmann::json> out;
    for (const std::string &line : listing) {
        nlohmann::json j = nlohmann::json::parse(line);
        if (j["attributes"].contains("Comment")) {
            j["attributes"]["Comment"].erase("time");
            j["attributes"]["Comment"].erase("time_local");
        }
        out.push_back(j);
    }
    return out;
}

TEST(JrlctlImport, ImportedLogListsTheSameEvents)
{
    TempDir dir;
    run(dir, "a.db",
        {"submit", "--agent", "14", "--category", "1", "--severity", "2", "ZTC0101",
         "Cooling fan r3 turns below its warning speed...", "--fqdd", "chassis/fan/r3", "--arg",
         "3", "-q"});
    run(dir, "a.db",
        {"submit", "--agent", "69", "ZTA0101", "Logged in as ops from 198.51.100.7.", "--arg",
         "ops", "--arg", "198.51.100.7", "--user", "ops", "--ip", "198.51.100.7", "--job",
         "JID_812", "--config-results", "<JobID>JID_812</JobID>", "-q"});
    run(dir, "a.db", {"submit", "ZTP0301", "-q"});
    run(dir, "a.db", {"comment", "1", "--user", "oncall", "Fan swapped"});
    const std::vector<std::string> original = run(dir, "a.db", {"-o", "json", "list"});
    ASSERT_EQ(original.size(), 3u);
    {
        std::ofstream lines(dir.file("log.jsonl"));
        for (const std::string &l : original)
            lines << l << "\n\n"; // blank lines are passed over
    }
    const std::vector<std::string> said = run(dir, "b.db", {"import", dir.file("log.jsonl")});
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "imported 3 events; the log now ends at sequence number 3");
    EXPECT_EQ(comparable(run(dir, "b.db", {"-o", "json", "list"})), comparable(original));
    const std::vector<std::string> comment = run(dir, "b.db", {"-o", "json", "show", "1"});
    ASSERT_EQ(comment.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(comment[0])["attributes"]["Comment"]["user"], "oncall");
}

TEST(JrlctlImport, BadLineStopsBeforeAnythingIsSubmitted)
{
    TempDir dir;
    run(dir, "a.db", {"submit", "ZTP0301", "-q"});
    const std::vector<std::string> good = run(dir, "a.db", {"-o", "json", "list"});
    ASSERT_EQ(good.size(), 1u);
    std::ofstream(dir.file("bad.jsonl")) << good[0] << "\n{\"seq\": \"seven\"}\n";
    const jrltest::Output o =
        runTool({"--store", dir.file("b.db"), "import", dir.file("bad.jsonl")}, dir.path());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("line 2: not an event of jrlctl -o json"), std::string::npos) << o.err;
    // Nothing was submitted, so no store was made either.
    EXPECT_NE(access(dir.file("b.db").c_str(), F_OK), 0);
}

// The records of a store, by sequence number, as the library reads them.
std::map<uint32_t, std::string> records(const std::string &store)
{
    setenv("ZTJRL_STORE", store.c_str(), 1);
    ztsim_store_reopen();
    std::map<uint32_t, std::string> out;
    uint32_t first = 0, last = 0;
    if (ZTJRLWRAPGetEventRange(&first, &last) != SM_STATUS_SUCCESS)
        return out;
    for (uint32_t seq = first; seq <= last; ++seq) {
        JRLogEventHeader *r = nullptr;
        if (ZTJRLWRAPGetEventBySeqNumber(seq, &r) != SM_STATUS_SUCCESS)
            continue;
        uint16_t size = 0;
        std::memcpy(&size, r, sizeof size);
        out[seq] = std::string(reinterpret_cast<const char *>(r), size);
        ZTJRLWRAPFreeGeneric(r);
    }
    unsetenv("ZTJRL_STORE");
    ztsim_store_reopen();
    return out;
}

// A log of events the library takes, with texts of any bytes where it takes them (the
// attributes of the list, which are not UTF-8 at times), empty and full argument lists and the
// characters the store escapes: exported, imported into a new store and exported again, every
// record comes back byte for byte, and so does the export.
TEST(JrlctlImport, ExportImportExportKeepsEveryRecordsBytes)
{
    TempDir dir;
    const std::string a = dir.file("fuzzed.db"), b = dir.file("again.db");
    std::mt19937 rng(20270102);
    auto text = [&](size_t n, bool anyByte) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += static_cast<char>(anyByte ? 1 + rng() % 255 : 0x20 + rng() % 0x5F);
        return s;
    };
    setenv("ZTJRL_STORE", a.c_str(), 1);
    ztsim_reset();
    const uint16_t kTags[] = {TLV_TAG_JRL_UserName, TLV_TAG_JRL_Ipaddress, TLV_TAG_JRL_Component,
                              TLV_TAG_JRL_JobID, TLV_TAG_JRL_ConfigResults};
    int stored = 0;
    for (int i = 0; i < 300; ++i) {
        TLVList *list = nullptr;
        ASSERT_EQ(JRLOGSUPTCreateTLVList(&list), SM_STATUS_SUCCESS);
        const int shape = static_cast<int>(rng() % 4);
        if (shape == 0) {
            ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_MessageArguments, 1, "", list), 0);
        } else if (shape == 1) {
            std::vector<std::string> args;
            for (unsigned k = 0, n = 1 + rng() % 3; k < n; ++k)
                args.push_back(text(1 + rng() % 10, false));
            std::vector<const char *> p;
            for (const std::string &s : args)
                p.push_back(s.c_str());
            char buf[256];
            uint32_t size = sizeof buf;
            if (JRLOGSUPTBuildMsgArgsBuffer(p.data(), static_cast<int32_t>(p.size()), buf, &size) ==
                SM_STATUS_SUCCESS)
                JRLOGSUPTAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(size),
                                      buf, list);
        }
        for (uint16_t tag : kTags)
            if (rng() % 3 == 0) {
                const std::string v = text(1 + rng() % 16, true);
                JRLOGSUPTAddTLVToList(tag, static_cast<uint16_t>(v.size() + 1), v.c_str(), list);
            }
        const std::string message = text(rng() % 40, false), fqdd = text(rng() % 12, false);
        stored +=
            ZTJRLWRAPSubmitEvent(static_cast<uint16_t>(1 + rng() % 77),
                                 static_cast<uint16_t>(rng() % 7), static_cast<uint16_t>(rng() % 4),
                                 "ZTX0100", message.empty() ? nullptr : message.c_str(),
                                 fqdd.empty() ? nullptr : fqdd.c_str(),
                                 list->count ? list : nullptr) == SM_STATUS_SUCCESS;
        JRLOGSUPTFreeTLVList(list);
    }
    unsetenv("ZTJRL_STORE");
    ztsim_reset();
    ASSERT_GT(stored, 250);

    const std::vector<std::string> first = run(dir, "fuzzed.db", {"-o", "json", "list"});
    ASSERT_EQ(first.size(), static_cast<size_t>(stored));
    {
        std::ofstream out(dir.file("fuzzed.jsonl"));
        for (const std::string &l : first)
            out << l << "\n";
    }
    run(dir, "again.db", {"import", dir.file("fuzzed.jsonl")});
    const std::map<uint32_t, std::string> before = records(a), after = records(b);
    ASSERT_EQ(before.size(), static_cast<size_t>(stored));
    ASSERT_EQ(after.size(), before.size());
    size_t notUtf8 = 0;
    for (const auto &[seq, bytes] : before) {
        SCOPED_TRACE(seq);
        ASSERT_TRUE(after.count(seq));
        // The header's time stamp is given back; the record is the same to the byte.
        EXPECT_EQ(after.at(seq), bytes);
    }
    for (const std::string &l : first)
        notUtf8 += l.find("\"base64\":") != std::string::npos;
    EXPECT_GT(notUtf8, 20u) << "the case has few texts that are not UTF-8";
    EXPECT_EQ(run(dir, "again.db", {"-o", "json", "list"}), first);
}

} // namespace
