// serve_protocol.hpp - the rules of the Redfish protocol (DSP0266) every resource follows,
// as pure helpers the request handling applies around the route's handler: methods and the
// Allow header, OData-Version, the Link to a resource's schema, ETags and their preconditions,
// $select, and the body an action takes.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jrlctl::serve
{

// GET, HEAD, POST, PUT, PATCH, DELETE and OPTIONS; any other method is answered 501.
bool knownMethod(std::string_view method);

// The Allow header for a resource whose rows list these methods (", "-separated lists, one per
// row): each method once, HEAD beside GET, and OPTIONS.
std::string allowHeader(const std::vector<std::string> &rowMethods);

// Whether an OData-Version header asks for a version we speak: absent (empty) or 4.0.
bool odataVersionAccepted(std::string_view header);

// The Link header pointing at the published JSON schema of a resource's @odata.type
// ("#LogEntry.v1_9_0.LogEntry" -> <http://redfish.dmtf.org/schemas/v1/LogEntry.v1_9_0.json>;
// rel=describedby); nullopt for a body without one, or with a type of our own schemas.
std::optional<std::string> describedBy(const nlohmann::ordered_json &body);

// A strong entity tag of a representation: a quoted hash of its bytes.
std::string entityTag(std::string_view body);

// Whether an If-Match or If-None-Match header names the tag: "*", or one of its
// comma-separated tags (W/ prefixes ignored, as If-None-Match compares weakly).
bool tagListed(std::string_view header, std::string_view tag);

// The properties of $select=A,B/C: each one split at '/'; nullopt when malformed (empty, an
// empty segment, a character no property name has).
std::optional<std::vector<std::vector<std::string>>> parseSelect(std::string_view value);

// A resource with only the selected properties and its @odata annotations; in a collection,
// the same is done to each member (Members is kept).
nlohmann::ordered_json selectProperties(const nlohmann::ordered_json &resource,
                                        const std::vector<std::vector<std::string>> &select);

// What is wrong with an action's body, or nullopt when it is an object of JSON sent as
// application/json (or nothing at all: an action without parameters may be sent empty).
struct BodyProblem {
    bool wrongType; // true: the Content-Type is not JSON; false: the body is not a JSON object
    std::string detail;
};
std::optional<BodyProblem> actionBodyProblem(std::string_view contentType, std::string_view body);

} // namespace jrlctl::serve
