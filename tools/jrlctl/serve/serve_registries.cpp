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

// Builds the JSON of the registry resources and of error replies out of constant tables. A Msg is
// an index into kServiceMessages; errorBody() turns such a row into a reply, and messagesOf()
// publishes the same rows, so what a client receives and what it can look up share one source. The
// resources form a chain: registryCollection() links to the URIs of registryFile(), whose Location
// leads to messageRegistry(). Both of the latter find their registry through findRegistry(), so
// they accept the same ids.
constexpr const char kRegistries[] = "/redfish/v1/Registries";
constexpr const char kOwner[] = "jrlctl";
// Part of each registry's id, so a change here moves the URIs and the ids findRegistry() accepts.
// It needs three parts, because registryFile() drops the last one to get Prefix.Major.Minor. The
// major and minor numbers are repeated in kServiceRegistry, which has to be changed along with it.
constexpr const char kVersion[] = "1.0.0";

// A row's position must equal the value of its Msg, since serviceMessage() indexes the table
// directly. The order is therefore not by status: EventIdUnknown (400) follows EventStreamsFull
// (503). A new message needs its enumerator and its row at the same place, before SelRecordAdded,
// which has to stay last. The second field is what clients see at the end of a MessageId and as
// the key in the published registry, so renaming it changes both. Each text takes its detail as
// %1.
constexpr ServiceMessage kServiceMessages[] = {
    {Msg::MalformedRequest, "MalformedRequest", 400, "The request is malformed: %1.",
     "The request is not well-formed HTTP/1.1.", "Send a well-formed HTTP/1.1 request."},
    {Msg::QueryValueInvalid, "QueryValueInvalid", 400,
     "A query parameter has a value that is not valid: %1.",
     "A query parameter the resource takes was given a value out of its range.",
     "Give $top a whole number above 0, $skip a whole number, $select property names."},
    {Msg::FilterInvalid, "FilterInvalid", 400, "The $filter expression cannot be used: %1.",
     "The $filter expression is malformed or names a property that cannot be filtered on.",
     "Use Severity, Created, MessageId, EntryType, Id, Agent, Category or Message with eq ne gt "
     "ge lt le, and, or, not, and parentheses; on the event stream, EventFormatType, MessageId, "
     "RegistryPrefix, ResourceType, OriginResource or SubordinateResources with eq or ne."},
    {Msg::QueryNotSupportedHere, "QueryNotSupportedHere", 400,
     "The resource does not take this query parameter: %1.",
     "The query parameter is supported, but not on this resource or with this method.",
     "Page and filter only the Entries collections; select properties only on GET."},
    {Msg::LoginMalformed, "LoginMalformed", 400, "The login request is malformed: %1.",
     "A login takes a JSON object with the strings UserName and Password.",
     "Send {\"UserName\": ..., \"Password\": ...} as application/json."},
    {Msg::ActionBodyMalformed, "ActionBodyMalformed", 400, "The action's body is not valid: %1.",
     "An action takes a JSON object as its body, which may be empty ({}).",
     "Send {} as application/json."},
    {Msg::CredentialsNeeded, "CredentialsNeeded", 401, "The request needs credentials: %1.",
     "The resource is readable only with an account, and the request gave no credentials.",
     "Log in with an account made by jrlctl serve --add-user."},
    {Msg::CredentialsWrong, "CredentialsWrong", 401, "The credentials are not valid: %1.",
     "The user name or the password is wrong.", "Check the user name and the password."},
    {Msg::SessionInvalid, "SessionInvalid", 401, "The session is not valid: %1.",
     "The X-Auth-Token names no open session: it expired, was logged out or its account changed.",
     "Log in again."},
    {Msg::RoleTooLow, "RoleTooLow", 403, "The account's role does not allow the request: %1.",
     "The request needs a role the account does not have.",
     "Use an account with the Administrator role."},
    {Msg::NoSuchResource, "NoSuchResource", 404, "The resource does not exist: %1.",
     "There is no resource at the request's URI.", "Follow the links from the service root."},
    {Msg::NoSuchEntry, "NoSuchEntry", 404, "The log entry does not exist: %1.",
     "The log holds no entry of that Id; it may have been cleared.",
     "List the log's Entries collection for the Ids it holds."},
    {Msg::NoSuchSession, "NoSuchSession", 404, "The session does not exist: %1.",
     "No open session the account may see has that Id.",
     "List the Sessions collection for the sessions the account may see."},
    {Msg::MethodNotAllowed, "MethodNotAllowed", 405, "The method is not allowed here: %1.",
     "The resource does not take the request's HTTP method.",
     "Use one of the methods the Allow header lists."},
    {Msg::RequestTimedOut, "RequestTimedOut", 408, "The request did not arrive in time: %1.",
     "The request's head or body came too slowly.", "Send the whole request at once."},
    {Msg::ODataVersionUnsupported, "ODataVersionUnsupported", 412,
     "The OData version asked for is not supported: %1.",
     "The request's OData-Version header names a version other than 4.0.",
     "Send OData-Version: 4.0, or no OData-Version header."},
    {Msg::ETagMismatch, "ETagMismatch", 412, "The resource has changed: %1.",
     "The ETag of If-Match is not the resource's current one.",
     "Read the resource again and send its new ETag with If-Match."},
    {Msg::BodyTooLarge, "BodyTooLarge", 413, "The request body is too large: %1.",
     "The body is larger than the resource takes.", "Send a smaller body."},
    {Msg::TargetTooLong, "TargetTooLong", 414, "The request's URI is too long: %1.",
     "The request target is longer than the service takes.", "Send a shorter URI."},
    {Msg::BodyTypeUnsupported, "BodyTypeUnsupported", 415,
     "The body's media type is not one the resource takes: %1.",
     "The resource takes a body of type application/json only.",
     "Send the body with Content-Type: application/json."},
    {Msg::LoginsBraked, "LoginsBraked", 429, "Too many failed logins: %1.",
     "Logins from the client's address failed too often in a row; it must wait.",
     "Wait for the time the Retry-After header gives, then log in with the right password."},
    {Msg::HeadTooLarge, "HeadTooLarge", 431, "The request's header fields are too large: %1.",
     "The request has more header fields, or longer ones, than the service takes.",
     "Send fewer or shorter header fields."},
    {Msg::LibraryFailed, "LibraryFailed", 500, "The log library failed: %1.",
     "The library under the service could not do what the request asked.",
     "Try again; if it keeps failing, see the service's standard error."},
    {Msg::MethodUnknown, "MethodUnknown", 501, "The service does not implement the method: %1.",
     "The request's HTTP method is not one the service knows.",
     "Use GET, HEAD, POST, PATCH, PUT, DELETE or OPTIONS."},
    {Msg::QueryNotSupported, "QueryNotSupported", 501,
     "The service does not support the query parameter: %1.",
     "The query parameter is not one the service implements.",
     "See ProtocolFeaturesSupported in the service root for the ones it does."},
    {Msg::ServiceBusy, "ServiceBusy", 503, "The service cannot take the request now: %1.",
     "The service is at one of its limits.", "Try again later."},
    {Msg::SessionsFull, "SessionsFull", 503, "No more sessions can be opened: %1.",
     "The service holds as many sessions as it can.", "Log out unused sessions."},
    {Msg::EventStreamsFull, "EventStreamsFull", 503, "No more event streams can be opened: %1.",
     "The event service holds as many open streams as its limits allow.",
     "Close a stream that is no longer read, or try again later."},
    {Msg::EventIdUnknown, "EventIdUnknown", 400, "The event ID to resume after is not valid: %1.",
     "Last-Event-ID names an event ID this service did not give.",
     "Resume with the id of the last event received, or open the stream without Last-Event-ID."},
    {Msg::PropertyInvalid, "PropertyInvalid", 400, "The request body cannot be used: %1.",
     "A property of the body is unknown, read-only, of the wrong type or out of its range.",
     "Send only the properties the resource lets you change, with values of their type."},
    {Msg::PasswordRejected, "PasswordRejected", 400, "The password is not accepted: %1.",
     "The password does not meet the AccountService's rules.",
     "Give a password of MinPasswordLength to MaxPasswordLength characters."},
    {Msg::AccountExists, "AccountExists", 409, "The account cannot be created: %1.",
     "An account of that user name exists already.", "Change the existing account instead."},
    {Msg::LastAdministrator, "LastAdministrator", 409, "The change is refused: %1.",
     "The change would leave no enabled Administrator account.",
     "Make another account Administrator first."},
    {Msg::AccountsNotWritten, "AccountsNotWritten", 500, "The accounts could not be saved: %1.",
     "The accounts file could not be read or replaced; nothing was changed.",
     "Check the accounts file and its directory."},
    {Msg::SelRecordAdded, "SelRecordAdded", 0, "A record was added to the SEL: %1.",
     "The IPMI system event log has a new record; the argument is its text.", ""},
};

// Runs at compile time, so a misplaced row stops the build instead of sending the wrong message.
// It compares only the msg field; name, status and texts are not checked against it.
constexpr bool inMsgOrder()
{
    for (size_t i = 0; i < std::size(kServiceMessages); ++i)
        if (kServiceMessages[i].msg != static_cast<Msg>(i))
            return false;
    return true;
}
// Both halves are needed. The order test alone would pass a table that lacks its last rows; the
// size test catches that, using SelRecordAdded as the last enumerator: its value is 34, so 35 rows
// are required.
static_assert(inMsgOrder() && std::size(kServiceMessages) == size_t(Msg::SelRecordAdded) + 1,
              "kServiceMessages holds every Msg, in its order");

// Severity follows from the HTTP status alone: 404 gives Warning, 503 gives Critical. The test for
// 0 comes first, because an event's message would otherwise fall through to Warning.
const char *severityOf(const ServiceMessage &m)
{
    return m.status == 0 ? "OK" : m.status >= 500 ? "Critical" : "Warning";
}

// The reference object Redfish uses to point from one resource to another.
json link(const std::string &id)
{
    return {{"@odata.id", id}};
}

// The prefix does two jobs: with kVersion it forms the registry's id, and in messagesOf() it
// decides where the messages come from.
struct Registry {
    const char *prefix;
    const char *name;
    const char *description;
};

// The collection lists its members in this order. The spelling "JrlServe" is also used in
// messagesOf() and in kServiceRegistry, and the three must agree for a MessageId to resolve.
constexpr Registry kRegistryList[] = {
    {"JrlEvents", "jrlctl Event Message Registry",
     "The messages of the management controller's event log."},
    {"JrlServe", "jrlctl Service Message Registry",
     "The messages of jrlctl serve: the errors it answers with, and its event for a new SEL "
     "record."},
};

// Compares the complete id, case included: "JrlServe.1.0.0" is found, "JrlServe.1.0" is not. The
// pointer leads into the constant table, so it stays valid; null means no such registry.
const Registry *findRegistry(std::string_view id)
{
    for (const Registry &r : kRegistryList)
        if (id == fmt::format("{}.{}", r.prefix, kVersion))
            return &r;
    return nullptr;
}

// One entry of a registry's Messages, in the same shape for both sources. resolution may be empty
// but not null, since its first character is read.
json messageEntry(const char *description, const char *text, const char *severity,
                  const char *resolution)
{
    // Counted from the text, so NumberOfArgs and the length of ParamTypes cannot drift from the
    // placeholders. A text whose highest placeholder is %2 gives 2 and ["string", "string"]; one
    // without placeholders gives 0 and an empty array.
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
    // Starts as an object, so that a registry without messages would be {} and not null.
    json messages = json::object();
    // The string_view makes this a comparison of characters; comparing the bare pointers would
    // compare addresses.
    if (std::string_view(r.prefix) == "JrlServe") {
        for (const ServiceMessage &m : kServiceMessages)
            messages[m.name] = messageEntry(m.description, m.text, severityOf(m), m.resolution);
    } else {
        // Every prefix other than JrlServe ends here, so a further registry in kRegistryList needs
        // a branch of its own. Messages are keyed by id, and a repeated id would overwrite the
        // earlier entry.
        for (const MessageDef &m : messageCatalog())
            messages[m.id] =
                messageEntry(m.explanation, m.text, redfishSeverity(m.severity), m.action);
    }
    return messages;
}

// The id appears twice because the registry sits below its file resource: the first is the
// MessageRegistryFile, the second the registry itself. The Location link and the registry's own
// @odata.id both come from here, so they match.
std::string registryUri(const std::string &id)
{
    return fmt::format("{}/{}/{}", kRegistries, id, id);
}

} // namespace

std::span<const ServiceMessage> serviceMessages()
{
    return kServiceMessages;
}

// There is no range check: m must be one of the enumerators. The static_assert on the table
// guarantees that each of them has its row. The reference is to constant data and stays valid.
const ServiceMessage &serviceMessage(Msg m)
{
    return kServiceMessages[static_cast<size_t>(m)];
}

json errorBody(const ServiceMessage &m, const std::string &detail, const std::string &resolution)
{
    // For NoSuchEntry this gives "JrlServe.1.0.NoSuchEntry": the registry without its patch
    // number, then the message's key.
    const std::string id = fmt::format("{}.{}", kServiceRegistry, m.name);
    // The detail is sent twice: filled into the text here, and alone in MessageArgs, from which a
    // client can rebuild the message with the registry's text.
    const std::string message = expandMessage(m.text, {detail});
    json info = {{"@odata.type", "#Message.v1_1_1.Message"},
                 {"MessageId", id},
                 {"Message", message},
                 {"MessageArgs", {detail}},
                 {"Severity", severityOf(m)},
                 {"MessageSeverity", severityOf(m)}};
    // The caller's resolution wins, then the table's. When both are empty the property is left
    // out, whereas the published registry says "None." in that case.
    if (!resolution.empty())
        info["Resolution"] = resolution;
    else if (*m.resolution)
        info["Resolution"] = m.resolution;
    // The outer code and message repeat those of the single entry in the ExtendedInfo array.
    return {{"error", {{"code", id}, {"message", message}, {"@Message.ExtendedInfo", {info}}}}};
}

// Takes the highest number, not the number of placeholders: "%2 of %1" gives 2, and so does "%2"
// alone. Only one digit is read, so "%12" counts as %1, and "%0" is ignored.
unsigned argumentCount(std::string_view text)
{
    unsigned n = 0;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty text.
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
    // Taken before the list below moves members away; the count is placed after that move and
    // would no longer see the entries.
    const size_t n = members.size();
    return {{"@odata.id", kRegistries},
            {"@odata.type", "#MessageRegistryFileCollection.MessageRegistryFileCollection"},
            {"Name", "Message Registry File Collection"},
            {"Members", std::move(members)},
            {"Members@odata.count", n}};
}

// Describes where the registry is found, not its messages. It is published in one language, so the
// counts of Languages and Location are fixed at 1 and must change with their arrays.
std::optional<json> registryFile(std::string_view id)
{
    const Registry *r = findRegistry(id);
    if (!r)
        return std::nullopt;
    // "Registry" below cuts this at the last dot: "JrlServe.1.0.0" becomes "JrlServe.1.0", the
    // form that MessageIds begin with.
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

// The Messages are built anew on each call, with every entry of the registry in them.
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
