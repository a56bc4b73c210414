// serve_registries.hpp - the message registries the service publishes under
// /redfish/v1/Registries: JrlEvents (the messages of the controller's log, from the project's
// message registry) and JrlServe (the service's own errors), and the Redfish error bodies made
// from JrlServe's messages, so that every MessageId the service gives resolves against them.
// Pure functions: no I/O, no state.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace jrlctl::serve
{

// The registry of the service's errors, as its MessageIds name it: Prefix.Major.Minor.
inline constexpr const char kServiceRegistry[] = "JrlServe.1.0";

// The service's own error messages, one for each way a request can fail.
enum class Msg {
    MalformedRequest,
    QueryValueInvalid,
    FilterInvalid,
    QueryNotSupportedHere,
    LoginMalformed,
    ActionBodyMalformed,
    CredentialsNeeded,
    CredentialsWrong,
    SessionInvalid,
    RoleTooLow,
    NoSuchResource,
    NoSuchEntry,
    NoSuchSession,
    MethodNotAllowed,
    RequestTimedOut,
    ODataVersionUnsupported,
    ETagMismatch,
    BodyTooLarge,
    TargetTooLong,
    BodyTypeUnsupported,
    LoginsBraked,
    HeadTooLarge,
    LibraryFailed,
    MethodUnknown,
    QueryNotSupported,
    ServiceBusy,
    SessionsFull,
    EventStreamsFull,
    EventIdUnknown,
    PropertyInvalid,
    PasswordRejected,
    AccountExists,
    LastAdministrator,
    AccountsNotWritten,
    SelRecordAdded, // not an error: the message of an event for a new SEL record
};

// One message of JrlServe. Its text has one argument, %1: what exactly went wrong with this
// request.
struct ServiceMessage {
    Msg msg;
    const char *name; // the MessageId's last part
    int status;       // the HTTP status it is sent with; 0: an event's message, not an error
    const char *text;
    const char *description;
    const char *resolution; // empty: none
};

// Every message of JrlServe, in the order of Msg.
std::span<const ServiceMessage> serviceMessages();
const ServiceMessage &serviceMessage(Msg m);

// A Redfish error body ({"error": {...}}) for the message with detail as its argument;
// resolution, when not empty, replaces the registry's.
nlohmann::ordered_json errorBody(const ServiceMessage &m, const std::string &detail,
                                 const std::string &resolution = "");

// The highest %N in a message text: the number of arguments it takes.
unsigned argumentCount(std::string_view text);

// /redfish/v1/Registries, a MessageRegistryFile (id "JrlEvents.1.0.0" or "JrlServe.1.0.0")
// and the registry it locates (/redfish/v1/Registries/<id>/<id>); nullopt for an unknown id.
nlohmann::ordered_json registryCollection();
std::optional<nlohmann::ordered_json> registryFile(std::string_view id);
std::optional<nlohmann::ordered_json> messageRegistry(std::string_view id);

} // namespace jrlctl::serve
