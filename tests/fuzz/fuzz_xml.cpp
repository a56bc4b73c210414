// fuzz_xml.cpp - XML submission from memory and from a file, with the service taking the
// document or not (which sends it to the spool file). Runs in a private namespace: the spool
// file is removed after every input so that it does not grow over a run.
#include "fuzz_input.hpp"

#include "ztjrlwrap.h"
#include "ztsim.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zzfuzz::Input in(data, size);
    const bool serviceDown = in.flag();
    const bool fromFile = in.flag();
    const uint8_t kind = in.take<uint8_t>();
    const std::string doc = in.rest();
    ztsim_fault("JRL::SubmitJRLogXml", serviceDown ? ZTSIM_FAULT_RETURN : ZTSIM_FAULT_NONE, 1,
                nullptr, 0);
    int32_t rc;
    if (fromFile) {
        char path[] = "/tmp/zzfuzz-xml-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0)
            return 0;
        if (::write(fd, doc.data(), doc.size()) != static_cast<ssize_t>(doc.size())) {
            ::close(fd);
            ::unlink(path);
            return 0;
        }
        ::close(fd);
        rc = ZTJRLWRAPSubmitEventXML(path, kind);
        ::unlink(path);
    } else {
        rc = ZTJRLWRAPSubmitEventXMLMem(doc.empty() ? nullptr : doc.data(),
                                        static_cast<uint32_t>(doc.size()));
    }
    if (rc != 0 && rc != -1 && rc != SM_STATUS_INVALID_PARAMETER)
        std::abort(); // the documented results only
    ::unlink(JRL_SPOOL_DIRECTORY JRL_SPOOL_FILE_NAME);
    return 0;
}
