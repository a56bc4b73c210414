// The simulated export of the event log and the size of the last export.
#include "sim_test_util.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

using namespace simtest;
namespace fs = std::filesystem;

namespace
{

// Runs each test with $TMPDIR pointing at a fresh directory, removed afterwards.
class SimExport : public ::testing::Test
{
  protected:
    // The old TMPDIR is copied before setenv replaces it, because the pointer from getenv may not
    // survive that call. mkdtemp overwrites the X characters in place, so it needs a writable
    // string, and the result is the real directory name.
    void SetUp() override
    {
        ztsim_reset();
        const char *old = std::getenv("TMPDIR");
        if (old)
            oldTmp_ = old;
        hadTmp_ = old != nullptr;
        std::string templ = (fs::temp_directory_path() / "sim-export-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        tmp_ = templ;
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    // The reset comes first because it deletes export files, which live under the directory
    // removed last. hadTmp_ separates a variable that was unset from one that was set but empty.
    // The error_code overload keeps a failed removal from throwing.
    void TearDown() override
    {
        ztsim_reset();
        if (hadTmp_)
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }

    // A file that cannot be opened gives no lines, and a newline at the end of the file adds no
    // empty last line.
    static std::vector<std::string> readLines(const std::string &path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static std::string exportLog(uint16_t option, bool legacy)
    {
        return DA::JRL::ExportJRLog(kJrlService, kJrlPath, option, legacy);
    }

    fs::path tmp_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

// Name and value alternate, and a null ends the array. The second value holds angle brackets, an
// ampersand, quotes and a newline, so both export formats have to escape it.
const char *const kAttrs[] = {"FQDD", "nic-1", "Message", "a <b> & \"c\"\nnext", nullptr};

TEST_F(SimExport, JsonExportHasOneObjectPerEntry)
{
    ztsim_jrl_put(1, 2, 3, 4, 1700000000, "ZTN1101", kAttrs);
    ztsim_jrl_put(2, 1, 1, 1, 1700000001, "ZTX1", nullptr);
    // The size belongs to the last export, not to the log: two entries are stored, but nothing has
    // been exported yet.
    EXPECT_EQ(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), 0u);

    std::string path = exportLog(5, false);
    // Exports go into a subdirectory of TMPDIR, so the temporary directory is two levels above the
    // file.
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), tmp_);
    EXPECT_EQ(fs::path(path).extension(), ".json");
    std::vector<std::string> lines = readLines(path);
    // Two lines for two entries also shows that the newline inside the first message was escaped
    // and did not split its object.
    ASSERT_EQ(lines.size(), 2u);
    auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["SequenceNumber"], 1);
    EXPECT_EQ(first["Category"], 2);
    EXPECT_EQ(first["Severity"], 3);
    EXPECT_EQ(first["AgentID"], 4);
    EXPECT_EQ(first["Timestamp"], 1700000000);
    EXPECT_EQ(first["MessageID"], "ZTN1101");
    EXPECT_EQ(first["Attributes"]["Message"], "a <b> & \"c\"\nnext");
    EXPECT_EQ(first["Attributes"]["FQDD"], "nic-1");
    // An entry without attributes exports an empty object, so a reader finds the key in either
    // case.
    EXPECT_EQ(nlohmann::json::parse(lines[1])["Attributes"], nlohmann::json::object());

    EXPECT_EQ(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), fs::file_size(path));
    uint16_t option = 0;
    // Starting at -1 proves that the call wrote the 0 expected below.
    int legacy = -1;
    EXPECT_EQ(ztsim_jrl_last_export(&option, &legacy), 1u);
    EXPECT_EQ(option, 5);
    EXPECT_EQ(legacy, 0);
}

TEST_F(SimExport, LegacyExportIsXmlWithOneEventPerLine)
{
    ztsim_jrl_put(1, 2, 3, 4, 1700000000, "ZTN1101", kAttrs);
    ztsim_jrl_put(7, 1, 1, 1, 5, "A&B", nullptr);
    // 65535 is the largest value the 16-bit option can hold, and it must arrive in the record
    // unchanged.
    std::string path = exportLog(65535, true);
    EXPECT_EQ(fs::path(path).extension(), ".xml");
    std::vector<std::string> lines = readLines(path);
    // The five lines are the XML declaration, the opening tag, two events and the closing tag.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(lines[1], "<Events>");
    // The newline becomes a character reference, which keeps the event on one line, and the
    // attributes follow the order of the array.
    EXPECT_EQ(lines[2], "<Event SequenceNumber=\"1\" Category=\"2\" Severity=\"3\" AgentID=\"4\" "
                        "Timestamp=\"1700000000\" MessageID=\"ZTN1101\">"
                        "<Attribute Name=\"FQDD\">nic-1</Attribute>"
                        "<Attribute Name=\"Message\">a &lt;b&gt; &amp; &quot;c&quot;&#xA;next"
                        "</Attribute></Event>");
    // Escaping covers the message ID as well. Without attributes the element keeps separate
    // opening and closing tags.
    EXPECT_EQ(lines[3], "<Event SequenceNumber=\"7\" Category=\"1\" Severity=\"1\" AgentID=\"1\" "
                        "Timestamp=\"5\" MessageID=\"A&amp;B\"></Event>");
    EXPECT_EQ(lines[4], "</Events>");
    uint16_t option = 0;
    int legacy = 0;
    ztsim_jrl_last_export(&option, &legacy);
    EXPECT_EQ(option, 65535);
    EXPECT_EQ(legacy, 1);
}

TEST_F(SimExport, EachExportIsANewFileAndSizeFollowsTheLast)
{
    ztsim_jrl_put(1, 2, 3, 4, 1700000000, "ZTN1101", kAttrs);
    std::string a = exportLog(1, false);
    std::string b = exportLog(1, true);
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::exists(a));
    // The first file remains on disk, but the reported size is that of the second export.
    EXPECT_EQ(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), fs::file_size(b));

    DA::JRL::ClearJRLog(kJrlService, kJrlPath);
    std::string empty = exportLog(1, false);
    // JSON output has no wrapper around the entries, so exporting a cleared log gives a file of 0
    // bytes, and the reported size drops to 0 with it.
    EXPECT_EQ(fs::file_size(empty), 0u);
    EXPECT_EQ(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), 0u);
}

TEST_F(SimExport, ResetRemovesExportFiles)
{
    std::string path = exportLog(1, false);
    ASSERT_TRUE(fs::exists(path));
    ztsim_reset();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), 0u);
    EXPECT_EQ(ztsim_jrl_last_export(nullptr, nullptr), 0u);
}

TEST_F(SimExport, ExportDirectoryIsRemadeWhenRemoved)
{
    std::string first = exportLog(1, false);
    // Deletes the directory the first export used. The next export has to create it again, not
    // rely on having made it once.
    fs::remove_all(fs::path(first).parent_path());
    std::string second = exportLog(1, false);
    EXPECT_TRUE(fs::exists(second));
}

TEST_F(SimExport, UnwritableTemporaryDirectoryFailsTheCall)
{
    // Two missing levels lie between the existing directory and the target, and the export reports
    // this by throwing, not by returning an empty path.
    setenv("TMPDIR", (tmp_ / "missing" / "deeper").c_str(), 1);
    EXPECT_THROW(exportLog(1, false), std::runtime_error);
}

TEST_F(SimExport, FaultsReplaceTheAnswer)
{
    ztsim_jrl_put(1, 2, 3, 4, 1700000000, "ZTN1101", kAttrs);
    exportLog(1, false);
    const uint32_t size = DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath);

    // The forced return gives an empty path and leaves the stored size at that of the first
    // export, but the call is still recorded: the count reaches 2 and the option reads 3.
    ztsim_fault("JRL::ExportJRLog", ZTSIM_FAULT_RETURN, 0, nullptr, 0);
    EXPECT_EQ(exportLog(3, true), "");
    EXPECT_EQ(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), size);
    uint16_t option = 0;
    EXPECT_EQ(ztsim_jrl_last_export(&option, nullptr), 2u);
    EXPECT_EQ(option, 3);

    // The forced number replaces the answer whatever the real size is.
    ztsim_fault("JRL::GetJRLogFileSize", ZTSIM_FAULT_RETURN, 0x12345678, nullptr, 0);
    EXPECT_EQ(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), 0x12345678u);
    ztsim_fault("JRL::ExportJRLog", ZTSIM_FAULT_THROW, 0, "no service", 0);
    EXPECT_THROW(exportLog(1, false), std::runtime_error);
    EXPECT_THROW(DA::JRL::ExportJRLog(kJrlService, "/x", 1, false), std::runtime_error);
}

} // namespace
