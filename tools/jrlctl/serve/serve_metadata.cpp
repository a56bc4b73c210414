// serve_metadata.cpp - $metadata, the OData service document and our OEM schemas.
//
// The OEM fields are described once (kLogEntryFields, kSessionFields); the CSDL and the JSON
// Schema of each OEM type are both written from that description, so they cannot disagree.
#include "serve/serve_metadata.hpp"

#include <fmt/format.h>

#include <array>

namespace jrlctl::serve
{
namespace
{

using json = nlohmann::ordered_json;

// Ends in a slash because callers append the bare file name: with "LogEntry_v1.xml" it gives the
// full reference URI.
constexpr const char kDmtfSchemas[] = "http://redfish.dmtf.org/schemas/v1/";
constexpr const char kOemVersion[] = "v1_0_0";
constexpr const char kOwner[] = "jrlctl";

// $metadata lists its references in this order. A schema without a version has an empty string,
// not a null pointer, since metadataDocument reads the first character. Two versions are repeated
// as literals further down: ServiceRoot's in the EntityContainer and JsonSchemaFile's in
// jsonSchemaFile.
constexpr SchemaReference kDmtf[] = {
    {"ServiceRoot_v1.xml", "ServiceRoot", "v1_6_0"},
    {"ManagerCollection_v1.xml", "ManagerCollection", ""},
    {"Manager_v1.xml", "Manager", "v1_10_0"},
    {"LogServiceCollection_v1.xml", "LogServiceCollection", ""},
    {"LogService_v1.xml", "LogService", "v1_1_3"},
    {"LogEntryCollection_v1.xml", "LogEntryCollection", ""},
    {"LogEntry_v1.xml", "LogEntry", "v1_9_0"},
    {"SessionService_v1.xml", "SessionService", "v1_1_8"},
    {"SessionCollection_v1.xml", "SessionCollection", ""},
    {"Session_v1.xml", "Session", "v1_3_0"},
    {"EventService_v1.xml", "EventService", "v1_5_0"},
    {"AccountService_v1.xml", "AccountService", "v1_5_0"},
    {"ManagerAccountCollection_v1.xml", "ManagerAccountCollection", ""},
    {"ManagerAccount_v1.xml", "ManagerAccount", "v1_4_0"},
    {"RoleCollection_v1.xml", "RoleCollection", ""},
    {"Role_v1.xml", "Role", "v1_2_1"},
    {"Event_v1.xml", "Event", "v1_4_0"},
    {"Message_v1.xml", "Message", "v1_1_1"},
    {"MessageRegistryFileCollection_v1.xml", "MessageRegistryFileCollection", ""},
    {"MessageRegistryFile_v1.xml", "MessageRegistryFile", "v1_1_3"},
    {"MessageRegistry_v1.xml", "MessageRegistry", "v1_5_0"},
    {"JsonSchemaFileCollection_v1.xml", "JsonSchemaFileCollection", ""},
    {"JsonSchemaFile_v1.xml", "JsonSchemaFile", "v1_1_4"},
    {"Resource_v1.xml", "Resource", "v1_0_0"},
};

// ---- the OEM fields -------------------------------------------------------------------------

enum class Kind { String, Integer, DateTime, Object };

// One property, from which csdlProperties and jsonProperties each write their form. objectType and
// members are read only for Kind::Object. The generators define the objects found directly in a
// type's fields and go no deeper, so members should hold plain fields only. The pointers and the
// span own nothing and refer to static data.
struct OemField {
    const char *name;
    Kind kind;
    const char *description;
    const char *objectType = ""; // Kind::Object: the complex type's name
    std::span<const OemField> members = {};
};

// type names two complex types in the CSDL: an abstract one in the namespace schema, and the one
// with the fields, derived from it, in schema plus kOemVersion.
struct OemType {
    const char *schema;      // namespace, e.g. "JrlctlLogEntry"
    const char *type;        // complex type, the DMTF resource it extends
    const char *description; // of the whole object
    std::span<const OemField> fields;
};

// Stands before kLogEntryFields because the Comment entry there takes a span over this array.
constexpr OemField kCommentFields[] = {
    {"Created", Kind::DateTime, "When the comment was written."},
    {"UserName", Kind::String, "Who wrote the comment."},
    {"Text", Kind::String, "The comment itself."},
};

// The order here is the order of the properties in both the CSDL and the JSON Schema, as
// ordered_json keeps insertion order. Names must be unique: jsonProperties uses them as keys, so a
// second one would overwrite the first.
constexpr OemField kLogEntryFields[] = {
    {"SequenceNumber", Kind::Integer, "The event's sequence number in the controller's log."},
    {"MessageId", Kind::String, "The message ID as the controller logged it, without registry."},
    {"Agent", Kind::Integer, "The agent ID the event was logged under."},
    {"Category", Kind::Integer,
     "The event's category: 1 health, 2 storage, 3 configuration, 4 audit, 5 updates."},
    {"EventSeverity", Kind::Integer,
     "The controller's own severity: 1 critical, 2 warning, 3 informational, 0 unspecified."},
    {"FQDD", Kind::String, "The device the event is about."},
    {"JobId", Kind::String, "The job the event belongs to."},
    {"ConfigResults", Kind::String, "The results of the configuration job."},
    {"UserName", Kind::String, "The user who caused the event."},
    {"IPAddress", Kind::String, "The address the user came from."},
    {"Component", Kind::String, "The component that logged the event."},
    {"Comment", Kind::Object, "A comment added to the event.", "Comment", kCommentFields},
    {"SensorType", Kind::Integer, "The IPMI sensor type of a SEL record."},
    {"Raw", Kind::String, "The SEL record's bytes in hexadecimal."},
    {"SecondaryText", Kind::String, "The SEL record's secondary description."},
};

constexpr OemField kSessionFields[] = {
    {"Role", Kind::String,
     "The role of the session's account: ReadOnly, Operator or Administrator."},
};

constexpr OemField kEventServiceFields[] = {
    {"MaxStreams", Kind::Integer, "The most event streams the service holds open at once."},
    {"MaxStreamsPerAccount", Kind::Integer,
     "The most event streams one account may hold open at once."},
    {"KeepAliveSeconds", Kind::Integer,
     "Seconds between the keep-alive comments sent on an event stream."},
    {"EventIdFormat", Kind::String,
     "How event IDs are made: the event log's sequence number and the SEL's record ID of the "
     "newest entry of each log the stream has passed, joined by a dot."},
};

// The $metadata references, the schema files and the JsonSchemas collection are all made by
// walking this table, so a new row shows up in each of them. The matching @odata.type constant in
// the header has to be added by hand.
constexpr OemType kOemTypes[] = {
    {"JrlctlLogEntry", "LogEntry", "The fields of a log entry that the controller's log adds.",
     kLogEntryFields},
    {"JrlctlSession", "Session", "The fields of a session that jrlctl serve adds.", kSessionFields},
    {"JrlctlEventService", "EventService", "The limits of the event service's streams.",
     kEventServiceFields},
};

// The match is exact and case-sensitive. The pointer refers to the static table, so it stays
// valid; an unknown name gives nullptr.
const OemType *findOem(std::string_view schema)
{
    for (const OemType &t : kOemTypes)
        if (schema == t.schema)
            return &t;
    return nullptr;
}

// Works in one pass over the input, so the ampersands it writes are not escaped again: a<b&c
// becomes a&lt;b&amp;c. Apostrophes pass unchanged, which is enough because the attributes here
// are written in double quotes.
std::string xmlEscaped(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Leaves the Edmx element open; oemCsdl and metadataDocument each close it in their last appended
// string.
constexpr const char kXmlHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<edmx:Edmx xmlns:edmx=\"http://docs.oasis-open.org/odata/ns/edmx\" Version=\"4.0\">\n";
// Used as a format string whose one placeholder takes the namespace, so any literal brace added
// here would have to be doubled.
constexpr const char kSchemaOpen[] =
    "    <Schema xmlns=\"http://docs.oasis-open.org/odata/ns/edm\" Namespace=\"{}\">\n";

// Each include is a namespace, or a namespace and its alias separated by one space. Only the URI
// is escaped; the namespaces are written as given and must hold no XML special characters.
std::string reference(const std::string &uri, std::initializer_list<std::string> includes)
{
    std::string out = fmt::format("  <edmx:Reference Uri=\"{}\">\n", xmlEscaped(uri));
    for (const std::string &ns : includes) {
        // For "Org.OData.Core.V1 OData" the space is at index 17: the first 17 characters are the
        // namespace and the text from index 18, "OData", is the alias.
        const size_t space = ns.find(' ');
        if (space == std::string::npos)
            out += fmt::format("    <edmx:Include Namespace=\"{}\"/>\n", ns);
        else
            out += fmt::format("    <edmx:Include Namespace=\"{}\" Alias=\"{}\"/>\n",
                               ns.substr(0, space), ns.substr(space + 1));
    }
    return out + "  </edmx:Reference>\n";
}

// Escapes the text itself, so callers pass it raw. The term uses the alias OData, which resolves
// only in a document that includes the Core vocabulary under that alias, as oemCsdl does.
std::string description(const char *text, const char *indent)
{
    return fmt::format("{}<Annotation Term=\"OData.Description\" String=\"{}\"/>\n", indent,
                       xmlEscaped(text));
}

// t matters only for objects, whose type lives in the schema's own versioned namespace: the
// Comment field of JrlctlLogEntry gets "JrlctlLogEntry.v1_0_0.Comment". The switch has no default,
// so a compiler can warn when a new Kind is not handled.
std::string edmType(const OemType &t, const OemField &f)
{
    switch (f.kind) {
    case Kind::String:
        return "Edm.String";
    case Kind::Integer:
        return "Edm.Int64";
    case Kind::DateTime:
        return "Edm.DateTimeOffset";
    case Kind::Object:
        break;
    }
    return fmt::format("{}.{}.{}", t.schema, kOemVersion, f.objectType);
}

std::string csdlProperties(const OemType &t, std::span<const OemField> fields)
{
    std::string out;
    for (const OemField &f : fields) {
        out += fmt::format("        <Property Name=\"{}\" Type=\"{}\">\n", f.name, edmType(t, f));
        // An object property gets no permission of its own; its members are marked read-only one
        // by one when their complex type is written. jsonProperties makes the same distinction
        // with readonly.
        if (f.kind != Kind::Object)
            out += "          <Annotation Term=\"OData.Permissions\" "
                   "EnumMember=\"OData.Permission/Read\"/>\n";
        out += description(f.description, "          ");
        out += "        </Property>\n";
    }
    return out;
}

// t supplies the namespace for object-typed properties, while name, base and fields describe the
// type being written. That lets oemCsdl use it both for the main type and for the nested ones.
std::string complexType(const OemType &t, const char *name, const std::string &base,
                        const char *text, std::span<const OemField> fields)
{
    std::string out = fmt::format("      <ComplexType Name=\"{}\" BaseType=\"{}\">\n", name, base);
    out += "        <Annotation Term=\"OData.AdditionalProperties\" Bool=\"false\"/>\n";
    out += description(text, "        ");
    out += csdlProperties(t, fields);
    return out + "      </ComplexType>\n";
}

// One OEM schema as CSDL: the unversioned namespace holds the abstract type, the versioned one
// its fields.
std::string oemCsdl(const OemType &t)
{
    const std::string versioned = fmt::format("{}.{}", t.schema, kOemVersion);
    std::string out = kXmlHead;
    // These references make the names used below resolvable: the aliases OData and Redfish in the
    // annotations, and Resource.OemObject as a base type.
    out += reference("http://docs.oasis-open.org/odata/odata/v4.0/errata03/csd01/complete/"
                     "vocabularies/Org.OData.Core.V1.xml",
                     {"Org.OData.Core.V1 OData"});
    out += reference(std::string(kDmtfSchemas) + "Resource_v1.xml", {"Resource"});
    out += reference(std::string(kDmtfSchemas) + "RedfishExtensions_v1.xml",
                     {"RedfishExtensions.v1_0_0 Redfish"});
    out += "  <edmx:DataServices>\n";
    out += fmt::format(kSchemaOpen, t.schema);
    out += fmt::format("      <Annotation Term=\"Redfish.OwningEntity\" String=\"{}\"/>\n", kOwner);
    out += fmt::format("      <ComplexType Name=\"{}\" BaseType=\"Resource.OemObject\" "
                       "Abstract=\"true\">\n",
                       t.type);
    out += description(t.description, "        ");
    out += "      </ComplexType>\n    </Schema>\n";
    out += fmt::format(kSchemaOpen, versioned);
    out += "      <Annotation Term=\"Redfish.Release\" String=\"1.0\"/>\n";
    // Derives the type with fields from the abstract one above: JrlctlLogEntry.v1_0_0.LogEntry has
    // the base JrlctlLogEntry.LogEntry.
    out += complexType(t, t.type, fmt::format("{}.{}", t.schema, t.type), t.description, t.fields);
    // The nested types must go into this versioned Schema element, because edmType names them
    // there. For JrlctlLogEntry this adds Comment; JrlctlSession has no object fields and adds
    // nothing.
    for (const OemField &f : t.fields)
        if (f.kind == Kind::Object)
            out += complexType(t, f.objectType, "Resource.OemObject", f.description, f.members);
    out += "    </Schema>\n  </edmx:DataServices>\n</edmx:Edmx>\n";
    return out;
}

// An object field becomes only a reference into the document's definitions. The caller has to
// supply a definition under the same objectType, as oemJsonSchema does.
json jsonProperties(std::span<const OemField> fields)
{
    json props = json::object();
    for (const OemField &f : fields) {
        // Starts as null and turns into an object at the first assignment by key.
        json p;
        switch (f.kind) {
        case Kind::String:
            p["type"] = "string";
            break;
        case Kind::Integer:
            p["type"] = "integer";
            break;
        case Kind::DateTime:
            p["type"] = "string";
            p["format"] = "date-time";
            break;
        case Kind::Object:
            p["$ref"] = fmt::format("#/definitions/{}", f.objectType);
            break;
        }
        p["description"] = f.description;
        if (f.kind != Kind::Object)
            p["readonly"] = true;
        props[f.name] = std::move(p);
    }
    return props;
}

json jsonDefinition(const char *text, std::span<const OemField> fields, bool withType)
{
    json props = json::object();
    if (withType)
        props["@odata.type"] = {
            {"$ref", "http://redfish.dmtf.org/schemas/v1/odata-v4.json#/definitions/type"}};
    // Adds to what is already there, so @odata.type stays the first property.
    props.update(jsonProperties(fields));
    return {{"type", "object"},
            {"additionalProperties", false},
            {"patternProperties",
             {{"^([a-zA-Z_][a-zA-Z0-9_]*)?@(odata|Redfish|Message)\\.[a-zA-Z_][a-zA-Z0-9_]*$",
               {{"type", json::array({"array", "boolean", "integer", "number", "null", "object",
                                      "string"})},
                {"description", "This property shall specify a valid odata or Redfish "
                                "property."}}}}},
            {"properties", std::move(props)},
            {"description", text}};
}

// Used both to publish the name ($id and the Location Uri) and to recognise it in schemaFile, so
// the links lead to a name that is served.
std::string jsonFileName(const OemType &t)
{
    return fmt::format("{}.{}.json", t.schema, kOemVersion);
}

// The Id of a JsonSchemas member, such as "JrlctlLogEntry.v1_0_0". The collection builds its links
// from it and jsonSchemaFile compares against it.
std::string schemaFileId(const OemType &t)
{
    return fmt::format("{}.{}", t.schema, kOemVersion);
}

// Both pairs of braces are needed: with the inner pair alone nlohmann::json would build an array
// of two strings instead of an object.
json link(const std::string &id)
{
    return {{"@odata.id", id}};
}

constexpr const char kJsonSchemas[] = "/redfish/v1/JsonSchemas";

} // namespace

// A view of the static table, not a copy; it stays valid for the whole run.
std::span<const SchemaReference> dmtfSchemas()
{
    return kDmtf;
}

std::string metadataDocument()
{
    std::string out = kXmlHead;
    for (const SchemaReference &r : kDmtf) {
        const std::string uri = std::string(kDmtfSchemas) + r.file;
        // A versioned schema includes both namespaces, for example LogEntry and LogEntry.v1_9_0; a
        // collection includes only its own, such as ManagerCollection.
        if (*r.version)
            out += reference(uri, {r.ns, fmt::format("{}.{}", r.ns, r.version)});
        else
            out += reference(uri, {r.ns});
    }
    // These URIs are paths on this service, and the "_v1.xml" ending must stay the same as the one
    // schemaFile compares with, or the references would lead nowhere.
    for (const OemType &t : kOemTypes)
        out += reference(fmt::format("{}/{}_v1.xml", kSchemaFiles, t.schema),
                         {t.schema, fmt::format("{}.{}", t.schema, kOemVersion)});
    out += "  <edmx:DataServices>\n";
    out += fmt::format(kSchemaOpen, "Service");
    // The version must agree with the ServiceRoot row of kDmtf, since that row is what brings the
    // namespace into this document.
    out += "      <EntityContainer Name=\"Service\" "
           "Extends=\"ServiceRoot.v1_6_0.ServiceContainer\"/>\n";
    out += "    </Schema>\n  </edmx:DataServices>\n</edmx:Edmx>\n";
    return out;
}

json odataDocument()
{
    // The size must equal the number of rows: one too many does not compile, while one too few
    // leaves null pointers in the last pair.
    static constexpr std::array<std::pair<const char *, const char *>, 8> kTop = {{
        {"Service", "/redfish/v1/"},
        {"Managers", "/redfish/v1/Managers"},
        {"SessionService", "/redfish/v1/SessionService"},
        {"Sessions", "/redfish/v1/SessionService/Sessions"},
        {"EventService", "/redfish/v1/EventService"},
        {"AccountService", "/redfish/v1/AccountService"},
        {"Registries", "/redfish/v1/Registries"},
        {"JsonSchemas", "/redfish/v1/JsonSchemas"},
    }};
    json value = json::array();
    for (const auto &[name, url] : kTop)
        value.push_back({{"name", name}, {"kind", "Singleton"}, {"url", url}});
    return {{"@odata.context", "/redfish/v1/$metadata"}, {"value", std::move(value)}};
}

// The root of the schema is just a reference to the main type's definition. definitions holds that
// type and one entry for each object field: LogEntry and Comment for JrlctlLogEntry, only Session
// for JrlctlSession.
std::optional<json> oemJsonSchema(std::string_view schema)
{
    const OemType *t = findOem(schema);
    if (!t)
        return std::nullopt;
    json definitions = json::object();
    definitions[t->type] = jsonDefinition(t->description, t->fields, true);
    for (const OemField &f : t->fields)
        if (f.kind == Kind::Object)
            definitions[f.objectType] = jsonDefinition(f.description, f.members, false);
    return json{{"$id", fmt::format("{}/{}", kSchemaFiles, jsonFileName(*t))},
                {"$ref", fmt::format("#/definitions/{}", t->type)},
                {"$schema", "http://redfish.dmtf.org/schemas/v1/redfish-schema-v1.json"},
                {"copyright", "jrlctl"},
                {"definitions", std::move(definitions)},
                {"owningEntity", kOwner},
                {"release", "1.0"},
                {"title", fmt::format("#{}.{}", t->schema, kOemVersion)}};
}

// The name is only compared with names made from kOemTypes, and a body is generated anew on each
// call, after its name has matched.
std::optional<SchemaFile> schemaFile(std::string_view name)
{
    for (const OemType &t : kOemTypes) {
        if (name == fmt::format("{}_v1.xml", t.schema))
            return SchemaFile{"application/xml", oemCsdl(t)};
        // The optional holds a value here, because t.schema comes from the same table that
        // oemJsonSchema searches.
        if (name == jsonFileName(t))
            return SchemaFile{"application/json", oemJsonSchema(t.schema)->dump(2)};
    }
    return std::nullopt;
}

json jsonSchemaCollection()
{
    json members = json::array();
    for (const OemType &t : kOemTypes)
        members.push_back(link(fmt::format("{}/{}", kJsonSchemas, schemaFileId(t))));
    // Taken before members is moved into the result; the initializers are evaluated in order, so
    // by the time the count is written the array has already been moved from.
    const size_t n = members.size();
    return {{"@odata.id", kJsonSchemas},
            {"@odata.type", "#JsonSchemaFileCollection.JsonSchemaFileCollection"},
            {"Name", "JSON Schema File Collection"},
            {"Members", std::move(members)},
            {"Members@odata.count", n}};
}

std::optional<json> jsonSchemaFile(std::string_view id)
{
    for (const OemType &t : kOemTypes) {
        if (id != schemaFileId(t))
            continue;
        // In these nested braces a list of name and value pairs becomes an object and other lists
        // become arrays, so Languages is an array of one string and Location an array of one
        // object. Both counts are written by hand and must follow any change to their arrays.
        return json{
            {"@odata.id", fmt::format("{}/{}", kJsonSchemas, id)},
            {"@odata.type", "#JsonSchemaFile.v1_1_4.JsonSchemaFile"},
            {"Id", id},
            {"Name", fmt::format("{} Schema File", t.schema)},
            {"Description", t.description},
            {"Schema", fmt::format("#{}.{}", t.schema, kOemVersion)},
            {"Languages", {"en"}},
            {"Languages@odata.count", 1},
            {"Location",
             {{{"Language", "en"}, {"Uri", fmt::format("{}/{}", kSchemaFiles, jsonFileName(t))}}}},
            {"Location@odata.count", 1}};
    }
    return std::nullopt;
}

// The flags of ExpandQuery are fixed at false, as QueryFeatures has no field for expansion; the
// other values are passed through from f.
json protocolFeatures(const QueryFeatures &f)
{
    return {{"ExcerptQuery", f.excerpt},
            {"ExpandQuery",
             {{"ExpandAll", false}, {"Levels", false}, {"Links", false}, {"NoLinks", false}}},
            {"FilterQuery", f.filter},
            {"OnlyMemberQuery", f.only},
            {"SelectQuery", f.select},
            {"TopSkipQuery", f.topSkip}};
}

} // namespace jrlctl::serve
