// serve_registries.cpp - JrlEvents and JrlServe as MessageRegistry resources.
#include "serve/serve_registries.hpp"

#include "core/catalog.hpp"
#include "output/redfish_entry.hpp"

#include <fmt/format.h>

namespace jrlctl::serve
{
namespace
{

using json = nlohmann::ordered_json;

constexpr const char kRegistries[] = "/redfish/v1/Registries";
constexpr const char kOwner[] = "jrlctl";
constexpr const char kVersion[] = "1.0.0";

constexpr ServiceMessage kServiceMessages[] = {
    {"InvalidRequest", 400, "The request is not valid: %1.",
     "The request was malformed or one of its values is out of range.", ""},
    {"NoValidCredentials", 401, "The request carries no valid credentials: %1.",
     "The request needs an account and gave no credentials, wrong ones or an expired session.",
     "Log in with an account made by jrlctl serve --add-user."},
    {"InsufficientPrivilege", 403, "The account's role does not allow the request: %1.",
     "The request needs a role the account does not have.",
     "Use an account with the Administrator role."},
    {"ResourceNotFound", 404, "The resource was not found: %1.",
     "There is no resource at the request's URI.", "Follow the links from the service root."},
    {"MethodNotAllowed", 405, "The method is not allowed here: %1.",
     "The resource does not take the request's HTTP method.",
     "Use one of the methods the Allow header lists."},
    {"TooManyLoginFailures", 429, "Too many failed logins: %1.",
     "Logins from the client's address failed too often in a row; it must wait.",
     "Wait for the time the Retry-After header gives, then log in with the right password."},
    {"InternalError", 500, "The service could not complete the request: %1.",
     "The log library or the service itself failed.",
     "Try again; if it keeps failing, see the service's standard error."},
    {"NotImplemented", 501, "The service does not implement the request: %1.",
     "The request asks for a feature the service does not have.", ""},
    {"ServiceBusy", 503, "The service cannot take the request now: %1.",
     "The service is at one of its limits.", "Try again later."},
};

const char *severityOf(const ServiceMessage &m)
{
    return m.status >= 500 ? "Critical" : "Warning";
}

json link(const std::string &id)
{
    return {{"@odata.id", id}};
}

struct Registry {
    const char *prefix;
    const char *name;
    const char *description;
};

constexpr Registry kRegistryList[] = {
    {"JrlEvents", "jrlctl Event Message Registry",
     "The messages of the management controller's event log."},
    {"JrlServe", "jrlctl Service Message Registry",
     "The messages of the errors jrlctl serve answers with."},
};

const Registry *findRegistry(std::string_view id)
{
    for (const Registry &r : kRegistryList)
        if (id == fmt::format("{}.{}", r.prefix, kVersion))
            return &r;
    return nullptr;
}

json messageEntry(const char *description, const char *text, const char *severity,
                  const char *resolution)
{
    const unsigned n = argumentCount(text);
    return {{"Description", description},
            {"Message", text},
            {"Severity", severity},
            {"MessageSeverity", severity},
            {"NumberOfArgs", n},
            {"ParamTypes", json(std::vector<std::string>(n, "string"))},
            {"Resolution", *resolution ? resolution : "None."}};
}

json messagesOf(const Registry &r)
{
    json messages = json::object();
    if (std::string_view(r.prefix) == "JrlServe") {
        for (const ServiceMessage &m : kServiceMessages)
            messages[m.name] = messageEntry(m.description, m.text, severityOf(m), m.resolution);
    } else {
        for (const MessageDef &m : messageCatalog())
            messages[m.id] =
                messageEntry(m.explanation, m.text, redfishSeverity(m.severity), m.action);
    }
    return messages;
}

std::string registryUri(const std::string &id)
{
    return fmt::format("{}/{}/{}", kRegistries, id, id);
}

} // namespace

std::span<const ServiceMessage> serviceMessages()
{
    return kServiceMessages;
}

const ServiceMessage &serviceMessageFor(int status)
{
    const ServiceMessage *internal = nullptr;
    for (const ServiceMessage &m : kServiceMessages) {
        if (m.status == status)
            return m;
        if (m.status == 500)
            internal = &m;
    }
    return *internal;
}

json errorBody(const ServiceMessage &m, const std::string &detail, const std::string &resolution)
{
    const std::string id = fmt::format("{}.{}", kServiceRegistry, m.name);
    const std::string message = expandMessage(m.text, {detail});
    json info = {{"@odata.type", "#Message.v1_1_1.Message"},
                 {"MessageId", id},
                 {"Message", message},
                 {"MessageArgs", {detail}},
                 {"Severity", severityOf(m)},
                 {"MessageSeverity", severityOf(m)}};
    if (!resolution.empty())
        info["Resolution"] = resolution;
    else if (*m.resolution)
        info["Resolution"] = m.resolution;
    return {{"error", {{"code", id}, {"message", message}, {"@Message.ExtendedInfo", {info}}}}};
}

unsigned argumentCount(std::string_view text)
{
    unsigned n = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
            n = std::max(n, static_cast<unsigned>(text[i + 1] - '0'));
    return n;
}

json registryCollection()
{
    json members = json::array();
    for (const Registry &r : kRegistryList)
        members.push_back(link(fmt::format("{}/{}.{}", kRegistries, r.prefix, kVersion)));
    const size_t n = members.size();
    return {{"@odata.id", kRegistries},
            {"@odata.type", "#MessageRegistryFileCollection.MessageRegistryFileCollection"},
            {"Name", "Message Registry File Collection"},
            {"Members", std::move(members)},
            {"Members@odata.count", n}};
}

std::optional<json> registryFile(std::string_view id)
{
    const Registry *r = findRegistry(id);
    if (!r)
        return std::nullopt;
    const std::string ids(id);
    return json{{"@odata.id", fmt::format("{}/{}", kRegistries, ids)},
                {"@odata.type", "#MessageRegistryFile.v1_1_3.MessageRegistryFile"},
                {"Id", ids},
                {"Name", fmt::format("{} File", r->name)},
                {"Description", r->description},
                {"Languages", {"en"}},
                {"Languages@odata.count", 1},
                {"Registry", ids.substr(0, ids.rfind('.'))},
                {"Location", {{{"Language", "en"}, {"Uri", registryUri(ids)}}}},
                {"Location@odata.count", 1}};
}

std::optional<json> messageRegistry(std::string_view id)
{
    const Registry *r = findRegistry(id);
    if (!r)
        return std::nullopt;
    const std::string ids(id);
    return json{{"@odata.id", registryUri(ids)},
                {"@odata.type", "#MessageRegistry.v1_5_0.MessageRegistry"},
                {"Id", ids},
                {"Name", r->name},
                {"Description", r->description},
                {"Language", "en"},
                {"RegistryPrefix", r->prefix},
                {"RegistryVersion", kVersion},
                {"OwningEntity", kOwner},
                {"Messages", messagesOf(*r)}};
}

} // namespace jrlctl::serve
