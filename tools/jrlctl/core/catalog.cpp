#include "core/catalog.hpp"

#include "ztsim.h"

#include <algorithm>

namespace jrlctl
{
namespace
{

constexpr MessageDef kMessages[] = {
#define ZT_MESSAGE(id, agent, category, severity, weight, device, text, arguments, explanation,    \
                   action)                                                                         \
    {id, agent, category, severity, weight, device, text, arguments, explanation, action},
#include "core/messages.def"
#undef ZT_MESSAGE
};

bool sameId(std::string_view a, std::string_view b)
{
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

std::vector<std::string> split(std::string_view s, char sep)
{
    std::vector<std::string> out;
    for (size_t start = 0;;) {
        const size_t end = s.find(sep, start);
        out.emplace_back(s.substr(start, end - start));
        if (end == std::string_view::npos)
            return out;
        start = end + 1;
    }
}

} // namespace

std::span<const MessageDef> messageCatalog()
{
    return kMessages;
}

const MessageDef *findMessage(std::string_view id)
{
    for (const MessageDef &m : kMessages)
        if (sameId(m.id, id))
            return &m;
    return nullptr;
}

std::string_view messageExplanation(std::string_view id)
{
    const MessageDef *m = findMessage(id);
    return m ? m->explanation : "";
}

std::string_view messageAction(std::string_view id)
{
    const MessageDef *m = findMessage(id);
    return m ? m->action : "";
}

std::vector<std::vector<std::string>> argumentChoices(const MessageDef &m)
{
    std::vector<std::vector<std::string>> out;
    if (*m.arguments == '\0')
        return out;
    for (const std::string &argument : split(m.arguments, ';'))
        out.push_back(split(argument, '|'));
    return out;
}

std::string expandMessage(const char *text, const std::vector<std::string> &args)
{
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9' &&
            static_cast<size_t>(p[1] - '1') < args.size()) {
            out += args[static_cast<size_t>(p[1] - '1')];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string testArguments(const MessageDef &m)
{
    std::string out;
    const auto choices = argumentChoices(m);
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i)
            out += ';';
        out += choices[i].front();
    }
    return out;
}

void loadTestArguments()
{
    for (const MessageDef &m : kMessages)
        ztsim_registry_set_test_args(m.id, testArguments(m).c_str());
}

} // namespace jrlctl
