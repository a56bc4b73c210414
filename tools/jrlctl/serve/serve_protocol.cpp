// serve_protocol.cpp - the protocol rules every resource follows.
#include "serve/serve_protocol.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace jrlctl::serve
{
namespace
{

using json = nlohmann::ordered_json;

// Answers protocol questions from header and body text alone: which methods a resource lists,
// whether a version or a tag matches, which properties a reply keeps. split() and trimmed() cut up
// the comma lists that allowHeader(), tagListed() and parseSelect() read. The paths parseSelect()
// returns go to selectProperties(), which filters the resource, and each member of a collection,
// through selectOne() and the recursive selectInto(). entityTag() makes the quoted form that
// tagListed() compares. The one shared value, kMethods, is constant.
constexpr std::array<std::string_view, 7> kMethods = {"GET",   "HEAD",   "POST",   "PUT",
                                                      "PATCH", "DELETE", "OPTIONS"};

// Gives at least one piece and keeps empty ones: "" gives one empty piece, "a,,b" gives three.
// parseSelect() relies on this to refuse empty names. The pieces are views into s, so its text
// must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> out;
    for (;;) {
        const size_t end = s.find(sep);
        out.push_back(s.substr(0, end));
        if (end == std::string_view::npos)
            return out;
        s.remove_prefix(end + 1);
    }
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool isAnnotation(const std::string &key)
{
    return key.rfind("@odata.", 0) == 0;
}

// Copies from `from` into `to` what the paths select below this level.
void selectInto(const json &from, json &to, const std::vector<std::vector<std::string>> &paths,
                size_t depth)
{
    for (const auto &path : paths) {
        if (path.size() <= depth)
            continue;
        const std::string &key = path[depth];
        // An unknown property is skipped without an error. The const operator[] below also needs a
        // key that exists.
        if (!from.contains(key))
            continue;
        const json &value = from[key];
        // A path that goes on into a string or an array cannot be followed, so the whole value is
        // kept.
        if (path.size() == depth + 1 || !value.is_object()) {
            to[key] = value;
            continue;
        }
        // Keeps an object that an earlier path filled, so selecting both A and A/B leaves all of
        // A, in either order.
        if (!to.contains(key) || !to[key].is_object())
            to[key] = json::object();
        std::vector<std::vector<std::string>> below;
        for (const auto &p : paths)
            if (p.size() > depth + 1 && p[depth] == key)
                below.push_back(p);
        selectInto(value, to[key], below, depth + 1);
    }
}

json selectOne(const json &resource, const std::vector<std::vector<std::string>> &select)
{
    if (!resource.is_object())
        return resource;
    json out = json::object();
    for (const auto &[key, value] : resource.items())
        if (isAnnotation(key))
            out[key] = value;
    selectInto(resource, out, select, 0);
    return out;
}

} // namespace

bool knownMethod(std::string_view method)
{
    return std::find(kMethods.begin(), kMethods.end(), method) != kMethods.end();
}

// Rows {"GET", "PATCH, DELETE"} give "GET, HEAD, PATCH, DELETE, OPTIONS". A name outside kMethods
// is dropped, and no rows at all give "OPTIONS".
std::string allowHeader(const std::vector<std::string> &rowMethods)
{
    std::vector<std::string_view> listed;
    for (const std::string &row : rowMethods)
        for (std::string_view m : split(row, ','))
            listed.push_back(trimmed(m));
    if (std::find(listed.begin(), listed.end(), "GET") != listed.end())
        listed.push_back("HEAD");
    listed.push_back("OPTIONS");
    std::string out;
    // In the order of kMethods, each once.
    for (std::string_view m : kMethods)
        if (std::find(listed.begin(), listed.end(), m) != listed.end())
            out += fmt::format("{}{}", out.empty() ? "" : ", ", m);
    return out;
}

bool odataVersionAccepted(std::string_view header)
{
    header = trimmed(header);
    return header.empty() || header == "4.0";
}

std::optional<std::string> describedBy(const json &body)
{
    if (!body.is_object() || !body.contains("@odata.type") || !body["@odata.type"].is_string())
        return std::nullopt;
    const std::string type = body["@odata.type"];
    // "#Namespace[.vX_Y_Z].Type": the published schema is named for the namespace.
    const size_t last = type.rfind('.');
    // Refuses a type without '#', without a dot or with an empty namespace, as in "#.Type", where
    // last is 1.
    if (type.size() < 2 || type[0] != '#' || last == std::string::npos || last < 2)
        return std::nullopt;
    // In "#LogEntry.v1_9_0.LogEntry" last is 16, so the 15 characters from index 1 give
    // "LogEntry.v1_9_0".
    const std::string ns = type.substr(1, last - 1);
    if (ns.rfind("Jrlctl", 0) == 0)
        return std::nullopt;
    return fmt::format("<http://redfish.dmtf.org/schemas/v1/{}.json>; rel=describedby", ns);
}

std::string entityTag(std::string_view body)
{
    // Unsigned arithmetic wraps at 64 bits, which the 16 hex digits below hold in full. The quotes
    // are part of the tag.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : body)
        h = (h ^ c) * 1099511628211ull;
    return fmt::format("\"{:016x}\"", h);
}

bool tagListed(std::string_view header, std::string_view tag)
{
    for (std::string_view t : split(header, ',')) {
        t = trimmed(t);
        if (t == "*")
            return true;
        if (t.rfind("W/", 0) == 0)
            t.remove_prefix(2);
        // An empty header splits into one empty item, which must not match even an empty tag.
        if (!t.empty() && t == tag)
            return true;
    }
    return false;
}

std::optional<std::vector<std::vector<std::string>>> parseSelect(std::string_view value)
{
    std::vector<std::vector<std::string>> out;
    for (std::string_view item : split(value, ',')) {
        std::vector<std::string> path;
        for (std::string_view segment : split(trimmed(item), '/')) {
            if (segment.empty() || !std::all_of(segment.begin(), segment.end(), [](char c) {
                    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '@' || c == '.';
                }))
                return std::nullopt;
            // Copies the segment, so the returned paths do not depend on the text behind value.
            path.emplace_back(segment);
        }
        out.push_back(std::move(path));
    }
    return out;
}

json selectProperties(const json &resource, const std::vector<std::vector<std::string>> &select)
{
    json out = selectOne(resource, select);
    if (resource.is_object() && resource.contains("Members") && resource["Members"].is_array()) {
        for (const auto &[key, value] : resource.items())
            if (key.rfind("Members@odata.", 0) == 0)
                out[key] = value;
        json members = json::array();
        for (const json &m : resource["Members"])
            members.push_back(selectOne(m, select));
        // Replaces Members even when a path selected it whole, so each member is still filtered.
        out["Members"] = std::move(members);
    }
    return out;
}

// The order of the checks matters: an empty body passes whatever its Content-Type, then the type
// is tested, and only then is the body parsed.
std::optional<BodyProblem> actionBodyProblem(std::string_view contentType, std::string_view body)
{
    // JSON's white space alone is no body.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::nullopt;
    // Parameters are cut off here and case is ignored below, so "Application/JSON; charset=utf-8"
    // passes. Without a ';' find() gives npos and substr() takes the whole value.
    std::string_view type = trimmed(contentType.substr(0, contentType.find(';')));
    std::string lower(type);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower != "application/json")
        return BodyProblem{true, fmt::format("the body is sent as '{}', not application/json",
                                             type.substr(0, 64))};
    // With exceptions turned off, a syntax error comes back as a discarded value instead of being
    // thrown.
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return BodyProblem{false, "the body is not JSON"};
    if (!parsed.is_object())
        return BodyProblem{false, "the body is JSON, but not an object"};
    return std::nullopt;
}

} // namespace jrlctl::serve
