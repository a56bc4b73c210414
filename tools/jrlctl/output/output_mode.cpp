#include "output/output_mode.hpp"

namespace jrlctl
{

const OutputModeInfo &modeInfo(OutputMode m)
{
    for (const OutputModeInfo &i : kOutputModes)
        if (i.mode == m)
            return i;
    return kOutputModes[0];
}

std::optional<OutputMode> outputModeNamed(std::string_view name)
{
    for (const OutputModeInfo &i : kOutputModes)
        if (i.name == name)
            return i.mode;
    return std::nullopt;
}

std::vector<std::string> outputModeNames()
{
    std::vector<std::string> out;
    for (const OutputModeInfo &i : kOutputModes)
        out.emplace_back(i.name);
    return out;
}

} // namespace jrlctl
