// serve_metadata.hpp - what the service says about itself: the CSDL service document
// ($metadata), the OData service document, our OEM schemas (CSDL and JSON Schema, both made
// from one description of the fields under Oem.Jrlctl), the JsonSchemas collection and the
// service root's ProtocolFeaturesSupported. Pure functions: no I/O, no state.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace jrlctl::serve
{

// The @odata.type of the Oem.Jrlctl objects of the resources that carry one.
inline constexpr const char kLogEntryOemType[] = "#JrlctlLogEntry.v1_0_0.LogEntry";
inline constexpr const char kSessionOemType[] = "#JrlctlSession.v1_0_0.Session";
inline constexpr const char kEventServiceOemType[] = "#JrlctlEventService.v1_0_0.EventService";

// Where our own schema files live; they are readable without credentials, as $metadata is.
inline constexpr const char kSchemaFiles[] = "/redfish/v1/Schemas";

// A DMTF schema the service's resources use: the published file, its namespace and the
// versioned namespace the service's @odata.type names (empty for collections and for
// schemas whose unversioned namespace alone is used).
struct SchemaReference {
    const char *file; // e.g. "LogEntry_v1.xml", under http://redfish.dmtf.org/schemas/v1/
    const char *ns;
    const char *version; // e.g. "v1_9_0"; empty: none
};

// Every DMTF schema $metadata refers to.
std::span<const SchemaReference> dmtfSchemas();

// /redfish/v1/$metadata: application/xml.
std::string metadataDocument();

// /redfish/v1/odata: the OData service document, one entry per top-level resource.
nlohmann::ordered_json odataDocument();

// A file under kSchemaFiles: its content type and body; nullopt for an unknown name. Holds
// JrlctlLogEntry_v1.xml / JrlctlSession_v1.xml (CSDL) and JrlctlLogEntry.v1_0_0.json /
// JrlctlSession.v1_0_0.json (JSON Schema).
struct SchemaFile {
    const char *contentType;
    std::string body;
};
std::optional<SchemaFile> schemaFile(std::string_view name);

// The JSON Schema of one OEM type ("JrlctlLogEntry" or "JrlctlSession"); nullopt otherwise.
std::optional<nlohmann::ordered_json> oemJsonSchema(std::string_view schema);

// /redfish/v1/JsonSchemas and its members (/redfish/v1/JsonSchemas/<schema>.v1_0_0).
nlohmann::ordered_json jsonSchemaCollection();
std::optional<nlohmann::ordered_json> jsonSchemaFile(std::string_view id);

// What the service root tells of the query parameters it takes.
struct QueryFeatures {
    bool filter = false;
    bool select = false;
    bool topSkip = false;
    bool only = false;
    bool excerpt = false;
};
nlohmann::ordered_json protocolFeatures(const QueryFeatures &f);

} // namespace jrlctl::serve
