// output_mode.hpp - the outputs -o chooses, with their names: one enum, one name table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jrlctl
{

// How events are shown (formats.hpp prints them, one printer per mode).
enum class OutputMode { Table, ShortIso, Cat, Json, JsonPretty, JsonSeq, Redfish, Raw };

// How a command that prints something other than events follows the mode: a table or lines of
// text, one JSON document, or the packed records.
enum class Format { Table, Json, Raw };

struct OutputModeInfo {
    OutputMode mode;
    std::string_view name; // as -o takes it
    Format family;
};

// Every mode, in the order --help lists them.
inline constexpr OutputModeInfo kOutputModes[] = {
    {OutputMode::Table, "table", Format::Table},
    {OutputMode::ShortIso, "short-iso", Format::Table},
    {OutputMode::Cat, "cat", Format::Table},
    {OutputMode::Json, "json", Format::Json},
    {OutputMode::JsonPretty, "json-pretty", Format::Json},
    {OutputMode::JsonSeq, "json-seq", Format::Json},
    {OutputMode::Redfish, "redfish", Format::Json},
    {OutputMode::Raw, "raw", Format::Raw},
};

const OutputModeInfo &modeInfo(OutputMode m);
std::optional<OutputMode> outputModeNamed(std::string_view name);
// The names, for the command line's check of -o.
std::vector<std::string> outputModeNames();

inline Format familyOf(OutputMode m)
{
    return modeInfo(m).family;
}

} // namespace jrlctl
