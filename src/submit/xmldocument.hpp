// xmldocument.hpp - XML documents as the submit paths take them: sizes checked, one trailing
// NUL dropped, never parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ztjrl::submit
{

// The text of a document given as size bytes: all of them, less a final NUL.
std::string_view xmlTextOf(const char *pBuf, size_t size);

// True when the text holds a NUL byte.
bool holdsNul(std::string_view text);

// Reads the XML file at path into text (a final NUL dropped) and logs its sizes; the file is
// closed before this returns. A file of JRL_XML_FILE_MAX_SIZE bytes or more is refused from
// its size, without being read. Returns 0, or -1 after its line when the file cannot be
// opened, sized or fully read or is too large. path must not be NULL.
int32_t readXmlFile(const char *path, std::string &text);

} // namespace ztjrl::submit
