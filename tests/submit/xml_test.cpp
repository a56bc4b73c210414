// XML submission from memory and from files, against the simulated service; what the service
// does not take ends in the spool file. Runs in a private mount namespace.
#include "ztjrlwrap.h"

#include "common/dlog_capture.hpp"
#include "spool_reader.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace
{

using zttest::Bytes;

// Must stay the directory part of zttest::kSpoolPath. MemorySpoolProblemsStillFail removes it to
// make the spool write fail, and the fixture puts it back.
constexpr const char kSpoolDir[] = "/var/run/jrlpop";
// Documents live on the private /run tmpfs, next to the spool directory.
constexpr const char kDocDir[] = "/var/run/xmltest";

class Xml : public ::testing::Test
{
  protected:
    // Both mkdir results are ignored, as the directories may be there from an earlier test.
    // Documents are not cleared away between tests, so a test must write the ones it reads.
    void SetUp() override
    {
        ::mkdir(kSpoolDir, 0755);
        ::mkdir(kDocDir, 0755);
        std::remove(zttest::kSpoolPath);
    }
    void TearDown() override
    {
        std::remove(zttest::kSpoolPath);
        ::mkdir(kSpoolDir, 0755);
    }
    // Builds the path without touching the file, so it also serves for names that must not exist
    // yet, such as the missing document and the FIFO.
    static std::string docPath(const char *name) { return std::string(kDocDir) + "/" + name; }
    static std::string writeDoc(const char *name, const std::string &content)
    {
        const std::string path = docPath(name);
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file before the path is handed out. Truncating lets a loop reuse one name, and the
        // std::string keeps embedded NULs.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }
    // A file of size bytes that holds no data blocks: reading it would give NULs.
    static std::string sparseDoc(const char *name, off_t size)
    {
        const std::string path = docPath(name);
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns
        // a value.
        EXPECT_GE(fd, 0);
        // Extending an empty file this way creates a hole, so even a size of one TiB takes up no
        // data blocks.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }
    // Tests whether the file opens, so a spool file without entries would also count as existing.
    static bool spoolExists() { return zttest::readFileBytes(zttest::kSpoolPath).has_value(); }
    static std::string lastXml(uint16_t *kind = nullptr)
    {
        const char *x = ztsim_xml_last(kind);
        return x ? x : "<none>";
    }
    // Checks that the spool holds one entry with this document. A failed ASSERT leaves the helper
    // but not the calling test.
    static void expectOneSpooledDocument(const std::string &text, uint32_t kind)
    {
        const auto entries = zttest::readSpool();
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), 1u);
        const zttest::SpoolEntry &e = entries->front();
        // 4 bytes of kind in front and one NUL behind the text: a document of 100 bytes gives an
        // entry of 105. The NUL is added by the spooling and is part of the stored length.
        EXPECT_EQ(e.length, text.size() + 5);
        EXPECT_EQ(e.kind(), kind);
        Bytes body(text.begin(), text.end());
        body.push_back(0);
        EXPECT_EQ(e.body(), body);
    }
    zttest::DlogCapture cap;
};

// ---- From memory ------------------------------------------------------------------------

TEST_F(Xml, MemoryRefusalsComeBeforeTheService)
{
    // Really has the 32769 bytes it claims, so the size given to the call is true and the refusal
    // comes from the limit.
    const std::string big(32769, 'x');
    // One NUL at the very end is allowed, any other is refused. "NUL first of ten" counts the
    // literal's own terminator as its tenth byte, so the fault lies in the first; with two
    // trailing NULs one is dropped and the other is still inside.
    struct Case {
        const char *name;
        const char *buf;
        uint32_t size;
        const char *line;
    } const cases[] = {
        {"NULL buffer", nullptr, 5, "JRLWRAP: ZTJRLWRAPIntfSubmitDbusXMLMem: buffer is NULL\n"},
        {"size 0", "<a/>", 0, "JRLWRAP: ZTJRLWRAPIntfSubmitDbusXMLMem: Invalid bufsize\n"},
        {"size 32769", big.data(), 32769,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDbusXMLMem: Invalid bufsize\n"},
        {"NUL inside", "<a>\0</a>", 8,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDbusXMLMem: XML contains embedded NULL\n"},
        {"NUL first of ten", "\0<a>12345", 10,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDbusXMLMem: XML contains embedded NULL\n"},
        {"two trailing NULs", "<a/>\0\0", 6,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDbusXMLMem: XML contains embedded NULL\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        EXPECT_EQ(ZTJRLWRAPSubmitEventXMLMem(c.buf, c.size), SM_STATUS_INVALID_PARAMETER);
        // These refusal lines spell the function "SubmitDbusXMLMem", while the lines of the later
        // steps have "SubmitDBusXMLMem". The match depends on the spelling, so the two must not be
        // made alike here alone.
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDbusXMLMem: entry\n", 9));
    }
    EXPECT_EQ(ztsim_xml_count(), 0u);
    EXPECT_FALSE(spoolExists());
}

TEST_F(Xml, MemoryDocumentsReachTheService)
{
    const std::string full(32768, 'y');
    // The size given includes the closing NUL if there is one, and the service gets the text
    // without it: 10 bytes become 9. A lone NUL is thus a valid empty document here, whereas a
    // file with the same content is refused as empty.
    struct Case {
        const char *name;
        std::string buf;
        std::string submitted;
    } const cases[] = {
        {"ten bytes, last NUL dropped", std::string("<a>12345/\0", 10), "<a>12345/"},
        {"only a NUL: empty document", std::string(1, '\0'), ""},
        {"no NUL at all", "<e/>", "<e/>"},
        {"32768 bytes", full, full},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        EXPECT_EQ(ZTJRLWRAPSubmitEventXMLMem(c.buf.data(), static_cast<uint32_t>(c.buf.size())),
                  SM_STATUS_SUCCESS);
        // Preset to a value the call does not use, so a kind that was not filled in would be
        // noticed. Memory documents go out with kind 1, as the caller has no way to choose
        // another.
        uint16_t kind = 99;
        EXPECT_EQ(lastXml(&kind), c.submitted);
        EXPECT_EQ(kind, 1);
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXMLMem: exit, returning 0\n", 9));
    }
    EXPECT_FALSE(spoolExists());
}

TEST_F(Xml, MemoryDocumentNotTakenIsSpooled)
{
    // Unlike a binary event, an XML document is spooled after a non-zero answer as well as after
    // an exception. The plain non-zero answer has no line of its own, so its row holds nullptr and
    // an unused level.
    struct Case {
        const char *name;
        int how;
        const char *line; // the path's line for the failure, or nullptr
        int level;
    } const cases[] = {
        {"non-zero answer", ZTSIM_FAULT_RETURN, nullptr, 0},
        {"standard exception", ZTSIM_FAULT_THROW, "JRLWRAP: Failed to call method: boom", 2},
        {"foreign exception", ZTSIM_FAULT_THROW_OTHER,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXMLMem: Unknown exception\n", 2},
    };
    const std::string doc(100, 'd');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        // Entries are appended, and expectOneSpooledDocument accepts one entry only.
        std::remove(zttest::kSpoolPath);
        // One call serves all three cases: the 7 matters for the returned answer, the text for the
        // standard exception.
        ztsim_fault("JRL::SubmitJRLogXml", c.how, 7, "boom", 0);
        EXPECT_EQ(ZTJRLWRAPSubmitEventXMLMem(doc.data(), 100), SM_STATUS_FAILURE);
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line, c.level)) << cap.dump();
        }
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXMLMem: D-Bus submission failed, "
                            "serializing XML to file\n",
                            8));
        EXPECT_TRUE(cap.has(
            "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXMLMem: Successfully serialized XML to file\n", 9));
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXMLMem: exit, returning -1\n", 9));
        expectOneSpooledDocument(doc, 1);
    }
}

TEST_F(Xml, MemorySpoolProblemsStillFail)
{
    // Set once for both submissions below: the fault stays in force, so each of them reaches the
    // spooling step.
    ztsim_fault("JRL::SubmitJRLogXml", ZTSIM_FAULT_RETURN, 1, nullptr, 0);
    const std::string doc = "<e/>";

    // Fails the allocation of the payload that would join kind, text and NUL. It is not armed for
    // the second call, which therefore gets as far as the file.
    ztsim_fail_alloc(1);
    EXPECT_EQ(ZTJRLWRAPSubmitEventXMLMem(doc.data(), 4), SM_STATUS_FAILURE);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXMLMem: Failed to allocate memory for XML "
                        "serialization\n",
                        8))
        << cap.dump();
    EXPECT_FALSE(spoolExists());

    // The failed allocation left no file behind, so the directory is empty and can be removed.
    ASSERT_EQ(::rmdir(kSpoolDir), 0);
    EXPECT_EQ(ZTJRLWRAPSubmitEventXMLMem(doc.data(), 4), SM_STATUS_FAILURE);
    EXPECT_TRUE(
        cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXMLMem: Failed to serialize XML to file\n", 8));
}

TEST_F(Xml, MemoryDocumentTooLargeToSpool)
{
    // 32764 bytes of text make a 32769-byte payload, one more than an entry holds.
    ztsim_fault("JRL::SubmitJRLogXml", ZTSIM_FAULT_RETURN, 1, nullptr, 0);
    // The text itself is within the 32768 bytes a submission may have, so the service is asked
    // first. The 4-byte kind and the NUL then push the payload over the limit; 32763 bytes would
    // be the most that can still be spooled.
    const std::string doc(32764, 'z');
    EXPECT_EQ(ZTJRLWRAPSubmitEventXMLMem(doc.data(), 32764), SM_STATUS_FAILURE);
    EXPECT_TRUE(cap.has("JRLWRAP: SerializeJRservicedown: Invalid size parameter: 32769\n", 8));
    EXPECT_TRUE(
        cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXMLMem: Failed to serialize XML to file\n", 8));
    EXPECT_FALSE(spoolExists());
}

// ---- From a file ------------------------------------------------------------------------

TEST_F(Xml, FileRefusals)
{
    const std::string withNul = writeDoc("nul.xml", std::string("<a>\0</a>", 8));
    const std::string empty = writeDoc("empty.xml", "");
    const std::string onlyNul = writeDoc("onlynul.xml", std::string(1, '\0'));
    const std::string missing = docPath("missing.xml");
    // The size limit is exclusive: 1048576 bytes are refused here, while
    // FileDocumentsReachTheService gets 1048575 through.
    const std::string atLimit = sparseDoc("limit.xml", 1048576);
    const std::string huge = sparseDoc("huge.xml", off_t{1} << 40);
    const std::string fifo = docPath("doc.fifo");
    // No process opens the other end, so a plain blocking open for reading would hang the test
    // instead of failing it. mkfifo also fails if the name exists, so no other test may leave a
    // doc.fifo.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The path pointers refer to the strings above, which must outlive the table. A missing file
    // and one that is not regular share the "Failed to open" line and SM_STATUS_FAILURE; bad
    // content gives SM_STATUS_INVALID_PARAMETER.
    struct Case {
        const char *name;
        const char *path;
        int32_t status;
        std::string line;
    } const cases[] = {
        {"NULL name", nullptr, SM_STATUS_INVALID_PARAMETER,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: pXMLFileName is NULL\n"},
        {"missing file", missing.c_str(), SM_STATUS_FAILURE,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: Failed to open " + missing + "\n"},
        {"empty file", empty.c_str(), SM_STATUS_INVALID_PARAMETER,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: XML file is empty\n"},
        {"only a NUL", onlyNul.c_str(), SM_STATUS_INVALID_PARAMETER,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: XML file is empty\n"},
        {"NUL inside", withNul.c_str(), SM_STATUS_INVALID_PARAMETER,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: XML file contains NUL\n"},
        // Read, these would be refused for their NULs; they are refused for their size.
        {"1048576 bytes", atLimit.c_str(), SM_STATUS_FAILURE,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: XML size 1048576 exceeds max 1048576\n"},
        {"one TiB", huge.c_str(), SM_STATUS_FAILURE,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: XML size 1099511627776 exceeds max 1048576\n"},
        // Only regular files are read: a directory, a FIFO (which would block) or a device.
        {"a directory", kDocDir, SM_STATUS_FAILURE,
         std::string("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: Failed to open ") + kDocDir + "\n"},
        {"a FIFO", fifo.c_str(), SM_STATUS_FAILURE,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: Failed to open " + fifo + "\n"},
        {"a device", "/dev/zero", SM_STATUS_FAILURE,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: Failed to open /dev/zero\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        EXPECT_EQ(ZTJRLWRAPSubmitEventXML(c.path, 3), c.status);
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: entry\n", 9));
    }
    // Checked once after the loop, so it covers all cases together: no refused file reached the
    // service or the spool.
    EXPECT_EQ(ztsim_xml_count(), 0u);
    EXPECT_FALSE(spoolExists());
}

TEST_F(Xml, FileDocumentsReachTheService)
{
    // One byte below the size that is refused.
    const std::string largest(1048575, 'q');
    struct Case {
        const char *name;
        std::string content;
        std::string submitted;
        // The caller's kind is passed on unchanged. The values include 0 and 200, which would come
        // out differently if the byte were treated as signed.
        uint8_t kind;
    } const cases[] = {
        {"plain document", "<Event id=\"1\"/>\n", "<Event id=\"1\"/>\n", 3},
        {"trailing NUL dropped", std::string("<e/>\0", 5), "<e/>", 200},
        {"1048575 bytes", largest, largest, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        const std::string path = writeDoc("doc.xml", c.content);
        EXPECT_EQ(ZTJRLWRAPSubmitEventXML(path.c_str(), c.kind), SM_STATUS_SUCCESS) << cap.dump();
        // Preset to a number that does not fit the 8-bit kind, so it cannot be mistaken for a
        // result.
        uint16_t kind = 999;
        EXPECT_EQ(lastXml(&kind), c.submitted);
        EXPECT_EQ(kind, c.kind);
        // Two sizes are logged: the file's own and that of the text after a closing NUL is
        // dropped. For the second case they are 5 and 4.
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: fileInfo.st_size =" +
                                std::to_string(c.content.size()) + "\n",
                            9));
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: xml.size() =" +
                                std::to_string(c.submitted.size()) + "\n",
                            9));
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: exit, returning 0\n", 9));
    }
    EXPECT_FALSE(spoolExists());
}

TEST_F(Xml, FileDocumentNotTakenIsSpooledWithTheCallersKind)
{
    // As for documents from memory, a non-zero answer is spooled like an exception. Here each of
    // the three ways to fail has its own line, and the answer's line carries the code 7.
    struct Case {
        const char *name;
        int how;
        const char *line;
        int level;
    } const cases[] = {
        {"non-zero answer", ZTSIM_FAULT_RETURN,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: DBus call failed rc=7\n", 8},
        {"standard exception", ZTSIM_FAULT_THROW,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: Exception: boom\n", 2},
        {"foreign exception", ZTSIM_FAULT_THROW_OTHER,
         "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: Unknown exception\n", 2},
    };
    const std::string doc(100, 'd');
    // Written once and read again for each case, since submitting leaves the document in place.
    const std::string path = writeDoc("spooled.xml", doc);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        std::remove(zttest::kSpoolPath);
        ztsim_fault("JRL::SubmitJRLogXml", c.how, 7, "boom", 0);
        // 42 differs from the fixed kind 1 of the memory path, so the spooled entry shows that the
        // caller's kind was kept.
        EXPECT_EQ(ZTJRLWRAPSubmitEventXML(path.c_str(), 42), SM_STATUS_FAILURE);
        EXPECT_TRUE(cap.has(c.line, c.level)) << cap.dump();
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: D-Bus submission failed, "
                            "serializing XML to file\n",
                            8));
        EXPECT_TRUE(cap.has(
            "JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: Successfully serialized XML to file\n", 9));
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: exit, returning -1\n", 9));
        expectOneSpooledDocument(doc, 42);
    }
}

TEST_F(Xml, FileDocumentTooLargeToSpool)
{
    ztsim_fault("JRL::SubmitJRLogXml", ZTSIM_FAULT_RETURN, 1, nullptr, 0);
    // Well within the limit for files but above that of a spool entry, with a payload of 40000 + 5
    // bytes. Such a document can be submitted but not kept when the service does not take it.
    const std::string path = writeDoc("big.xml", std::string(40000, 'b'));
    EXPECT_EQ(ZTJRLWRAPSubmitEventXML(path.c_str(), 1), SM_STATUS_FAILURE);
    EXPECT_TRUE(
        cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: Failed to serialize XML to file\n", 8))
        << cap.dump();
    EXPECT_FALSE(spoolExists());
}

TEST_F(Xml, FileSpoolAllocationFailure)
{
    ztsim_fault("JRL::SubmitJRLogXml", ZTSIM_FAULT_RETURN, 1, nullptr, 0);
    const std::string path = writeDoc("small.xml", "<e/>");
    // Armed after the document is written, right before the call, so that the failure falls on the
    // spooling and not on the preparation.
    ztsim_fail_alloc(1);
    EXPECT_EQ(ZTJRLWRAPSubmitEventXML(path.c_str(), 1), SM_STATUS_FAILURE);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBusXML: Failed to allocate memory for XML "
                        "serialization\n",
                        8))
        << cap.dump();
    // The payload is built before the spool file is opened, so a failed allocation leaves no empty
    // file.
    EXPECT_FALSE(spoolExists());
}

} // namespace
