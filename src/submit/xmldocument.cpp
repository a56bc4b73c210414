// xmldocument.cpp - reading and checking XML documents before they go to the log service.
#include "submit/xmldocument.hpp"

#include "common/file.hpp"
#include "submit/submitlog.hpp"

#include "ztjrlwrap/submit.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ztjrl::submit
{

// Drops at most one NUL, so the 3 bytes "a", NUL, NUL give a text of 2 bytes whose remaining NUL
// holdsNul still finds. The view borrows pBuf and is valid only as long as that memory is.
std::string_view xmlTextOf(const char *pBuf, size_t size)
{
    std::string_view text(pBuf, size);
    // back() on an empty view is undefined, so a size of 0 must be ruled out first.
    if (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    return text;
}

bool holdsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

int32_t readXmlFile(const char *path, std::string &text)
{
    // Opened without blocking, so a FIFO or a device at the path cannot hold the caller; only a
    // regular file is read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    File file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
    if (!file) {
        // fdopen takes over the descriptor only when it succeeds; if it failed, the descriptor is
        // still open and has to be closed here.
        if (fd >= 0)
            ::close(fd);
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: Failed to open %s\n", path);
        return SM_STATUS_FAILURE;
    }
    struct stat info {
    };
    // Asks the open descriptor, not the path, so the type and size checked belong to the file that
    // is read even if the path is replaced meanwhile.
    if (fstat(fd, &info) != 0) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: Failed to stat %s\n", path);
        return SM_STATUS_FAILURE;
    }
    if (!S_ISREG(info.st_mode)) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: Failed to open %s\n", path);
        return SM_STATUS_FAILURE;
    }
    // Must come before the cast below, which would turn a negative size into a huge one.
    if (info.st_size < 0) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: Negative file size reported for %s\n", path);
        return SM_STATUS_FAILURE;
    }
    const auto fileSize = static_cast<size_t>(info.st_size);
    // Counts one byte more for a closing NUL, so the largest accepted file has
    // JRL_XML_FILE_MAX_SIZE - 1 bytes.
    if (fileSize + 1 > JRL_XML_FILE_MAX_SIZE) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: XML size %zu exceeds max %zu\n", fileSize,
                size_t{JRL_XML_FILE_MAX_SIZE});
        return SM_STATUS_FAILURE;
    }

    text.resize(fileSize);
    const size_t readCount = std::fread(text.data(), 1, fileSize, file.get());
    // A file that shrank after fstat ends up here; text then keeps its resized content and is not
    // to be used.
    if (readCount != fileSize) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: Failed to read %s\n", path);
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: readCount = %zu, fileSize = %zu\n", readCount,
                fileSize);
        return SM_STATUS_FAILURE;
    }
    text.resize(xmlTextOf(text.data(), text.size()).size());
    ZT_LOGJ(9, "ZTJRLWRAPIntfSubmitDBusXML: fileInfo.st_size =%zu\n", fileSize);
    ZT_LOGJ(9, "ZTJRLWRAPIntfSubmitDBusXML: xml.size() =%zu\n", text.size());
    return SM_STATUS_SUCCESS;
}

} // namespace ztjrl::submit
