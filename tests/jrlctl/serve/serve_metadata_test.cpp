// What the service says about itself, checked as a client reads it: $metadata and our OEM
// CSDL parsed by libxml2 (every reference, namespace and property type resolvable), the OEM
// JSON Schema against the CSDL it is made beside, and the registries against the message
// catalogue and the error bodies the service sends.
#include "core/catalog.hpp"
#include "output/redfish_entry.hpp"
#include "serve/serve_metadata.hpp"
#include "serve/serve_registries.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace jrlctl::serve;
using json = nlohmann::ordered_json;

namespace
{

// A parsed XML document with the edmx and edm prefixes bound for XPath.
class Xml
{
  public:
    // A malformed document raises no error and prints nothing, because libxml2's own messages are
    // switched off here. It shows only as a null doc_, which wellFormed() reports. XML_PARSE_NONET
    // keeps the parser from fetching anything over the network.
    explicit Xml(const std::string &text)
        : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               xmlFreeDoc)
    {
        // Without a document ctx_ stays empty, and nodes() uses ctx_ unchecked. Each test
        // therefore asserts wellFormed() before it asks for nodes or attributes.
        if (doc_) {
            ctx_.reset(xmlXPathNewContext(doc_.get()));
            // An unprefixed name in XPath 1.0 matches only elements in no namespace, so the paths
            // need these bound prefixes even where the document itself uses a default namespace.
            xmlXPathRegisterNs(ctx_.get(), BAD_CAST "edmx",
                               BAD_CAST "http://docs.oasis-open.org/odata/ns/edmx");
            xmlXPathRegisterNs(ctx_.get(), BAD_CAST "edm",
                               BAD_CAST "http://docs.oasis-open.org/odata/ns/edm");
        }
    }
    bool wellFormed() const { return doc_ != nullptr; }

    // The values of an attribute on every node the path selects.
    std::vector<std::string> attributes(const char *path, const char *attribute) const
    {
        std::vector<std::string> out;
        for (xmlNodePtr n : nodes(path))
            out.push_back(attribute_(n, attribute));
        return out;
    }

    // A relative path such as edm:Property starts at the given node, or at the root element when
    // none is given. The returned pointers belong to doc_ and must not outlive this Xml.
    std::vector<xmlNodePtr> nodes(const char *path, xmlNodePtr at = nullptr) const
    {
        std::vector<xmlNodePtr> out;
        // The context node is shared state that even this const method changes. Nested loops over
        // nodes() still work because each call sets it again and copies its result out before
        // returning.
        ctx_->node = at ? at : xmlDocGetRootElement(doc_.get());
        // Freeing the result object at return releases the node set but not the elements in it,
        // which stay with the document.
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> r(
            xmlXPathEvalExpression(BAD_CAST path, ctx_.get()), xmlXPathFreeObject);
        // An expression that fails to evaluate and one that selects nothing both give an empty
        // vector, so a mistyped path makes a loop over it run zero times without failing.
        if (r && r->nodesetval)
            for (int i = 0; i < r->nodesetval->nodeNr; ++i)
                out.push_back(r->nodesetval->nodeTab[i]);
        return out;
    }

    static std::string attribute_(xmlNodePtr n, const char *name)
    {
        // xmlGetProp hands back an allocated copy, or null when the attribute is absent. The copy
        // is freed once it is in the string, and an absent attribute reads the same as an empty
        // one.
        xmlChar *v = xmlGetProp(n, BAD_CAST name);
        std::string s = v ? reinterpret_cast<const char *>(v) : "";
        xmlFree(v);
        return s;
    }

  private:
    // A deleter with its own type lets ctx_ start out empty and be filled in the constructor body.
    // A function pointer deleter, as doc_ has, must be supplied on construction.
    struct CtxFree {
        void operator()(xmlXPathContextPtr c) const { xmlXPathFreeContext(c); }
    };
    // Declared before ctx_ so that it is destroyed after it: the XPath context points into this
    // document.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
    std::unique_ptr<xmlXPathContext, CtxFree> ctx_;
};

// Namespace -> the Uri of the Reference that includes it.
std::map<std::string, std::string> includedNamespaces(const Xml &x)
{
    // The inner path is relative to its Reference, which pairs each Include with the right Uri.
    // Should a namespace be included twice, the later Uri replaces the earlier one.
    std::map<std::string, std::string> out;
    for (xmlNodePtr ref : x.nodes("/edmx:Edmx/edmx:Reference"))
        for (xmlNodePtr inc : x.nodes("edmx:Include", ref))
            out[Xml::attribute_(inc, "Namespace")] = Xml::attribute_(ref, "Uri");
    return out;
}

TEST(Metadata, ReferencesEveryServedTypeByItsPublishedUri)
{
    const Xml x(metadataDocument());
    ASSERT_TRUE(x.wellFormed());
    const auto included = includedNamespaces(x);
    // regex_match needs the whole Uri to fit, and the group admits letters only, so m[1] is the
    // bare schema name: /redfish/v1/Schemas/JrlctlSession_v1.xml gives JrlctlSession.
    const std::regex dmtf(R"(http://redfish\.dmtf\.org/schemas/v1/([A-Za-z]+)_v1\.xml)");
    const std::regex ours(R"(/redfish/v1/Schemas/([A-Za-z]+)_v1\.xml)");
    for (const auto &[ns, uri] : included) {
        SCOPED_TRACE(ns);
        std::smatch m;
        if (std::regex_match(uri, m, dmtf)) {
            // A namespace lives in the file named for it: LogEntry.v1_9_0 in LogEntry_v1.xml.
            EXPECT_EQ(ns.substr(0, ns.find('.')), m[1].str());
        } else {
            // A Uri that is not DMTF's must be one of ours, and anything else ends the test here.
            // This second match also refills m, which the lines below read.
            ASSERT_TRUE(std::regex_match(uri, m, ours)) << uri;
            // A namespace without a version has no dot. find() then gives npos and substr() keeps
            // the whole name, so ManagerCollection is compared as it stands.
            EXPECT_EQ(ns.substr(0, ns.find('.')), m[1].str());
            // A reference to our own schema is a promise that the service can deliver the file, so
            // the name built from the Uri must be known to schemaFile().
            EXPECT_TRUE(schemaFile(m[1].str() + "_v1.xml")) << "not served: " << uri;
        }
    }
    // The types the service's resources name, the OEM ones included.
    for (const char *type :
         {"ServiceRoot.v1_6_0", "Manager.v1_10_0", "ManagerCollection", "LogService.v1_1_3",
          "LogServiceCollection", "LogEntry.v1_9_0", "LogEntryCollection", "SessionService.v1_1_8",
          "Session.v1_3_0", "SessionCollection", "Message.v1_1_1", "MessageRegistry.v1_5_0",
          "MessageRegistryFile.v1_1_3", "MessageRegistryFileCollection", "JsonSchemaFile.v1_1_4",
          "JsonSchemaFileCollection", "JrlctlLogEntry.v1_0_0", "JrlctlSession.v1_0_0"})
        EXPECT_TRUE(included.count(type)) << type;
    // Extends names a container by namespace and name. Cutting at the last dot leaves the
    // namespace, which must be among the included ones. The size check first makes sure there is
    // an element to read.
    const auto containers = x.attributes("//edm:EntityContainer", "Extends");
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_TRUE(included.count(containers[0].substr(0, containers[0].rfind('.'))));
}

// Every OEM schema as a client resolves it: the CSDL parses, each property's type is an Edm
// type or a complex type of the document, base types resolve through the references, and the
// JSON Schema has the same properties as the CSDL, type by type.
TEST(Metadata, OemSchemasResolveAndAgree)
{
    for (const std::string schema : {"JrlctlLogEntry", "JrlctlSession"}) {
        SCOPED_TRACE(schema);
        const auto csdl = schemaFile(schema + "_v1.xml");
        ASSERT_TRUE(csdl);
        EXPECT_STREQ(csdl->contentType, "application/xml");
        const Xml x(csdl->body);
        ASSERT_TRUE(x.wellFormed());
        const auto included = includedNamespaces(x);

        // Qualified names are gathered from all Schema elements before any is looked up, since a
        // type may refer to one declared further down the document.
        std::set<std::string> defined;
        for (xmlNodePtr s : x.nodes("//edm:Schema"))
            for (xmlNodePtr t : x.nodes("edm:ComplexType", s))
                defined.insert(Xml::attribute_(s, "Namespace") + "." + Xml::attribute_(t, "Name"));
        // substr(6) drops the leading "Jrlctl": for JrlctlLogEntry the expected type is
        // JrlctlLogEntry.v1_0_0.LogEntry.
        EXPECT_TRUE(defined.count(schema + ".v1_0_0." + schema.substr(6)));

        const auto js = oemJsonSchema(schema);
        ASSERT_TRUE(js);
        // Only complex types of the versioned namespace are compared with the JSON Schema. Those
        // in another Schema element count for resolving names but are not walked here.
        const std::string types =
            "//edm:Schema[@Namespace='" + schema + ".v1_0_0']/edm:ComplexType";
        for (xmlNodePtr t : x.nodes(types.c_str())) {
            const std::string name = Xml::attribute_(t, "Name");
            SCOPED_TRACE(name);
            const std::string base = Xml::attribute_(t, "BaseType");
            // A base type is either defined in this document or lies in a referenced namespace,
            // found by cutting the name at its last dot. A type with no BaseType yields an empty
            // string, which matches neither and fails, so each type walked here must have one.
            EXPECT_TRUE(defined.count(base) || included.count(base.substr(0, base.rfind('.'))))
                << base;
            std::set<std::string> csdlNames, jsonNames;
            for (xmlNodePtr p : x.nodes("edm:Property", t)) {
                const std::string type = Xml::attribute_(p, "Type");
                // rfind with position 0 is a starts-with test. A type written as Collection(...)
                // satisfies neither side, so adding such a property means extending this check.
                EXPECT_TRUE(type.rfind("Edm.", 0) == 0 || defined.count(type)) << type;
                csdlNames.insert(Xml::attribute_(p, "Name"));
            }
            const auto &def = (*js)["definitions"][name];
            ASSERT_TRUE(def.is_object());
            // The definition is closed, so a validating client rejects a property it does not
            // list. That is why the two name sets below have to match exactly.
            EXPECT_EQ(def["additionalProperties"], false);
            for (const auto &[key, value] : def["properties"].items()) {
                // The JSON Schema may list this annotation, but it is no edm:Property in the CSDL.
                // Counting it would make the sets differ.
                if (key == "@odata.type")
                    continue;
                jsonNames.insert(key);
                if (value.contains("$ref")) {
                    // The 14 characters dropped are "#/definitions/", which leaves the name of the
                    // definition: "#/definitions/LogEntry" becomes "LogEntry".
                    EXPECT_TRUE(
                        (*js)["definitions"].contains(value["$ref"].get<std::string>().substr(14)))
                        << value;
                }
            }
            EXPECT_EQ(csdlNames, jsonNames);
        }
        const auto file = schemaFile(schema + ".v1_0_0.json");
        ASSERT_TRUE(file);
        // ordered_json keeps its members in a sequence, so this comparison also needs the same
        // order of keys in the served file and the generated schema.
        EXPECT_EQ(json::parse(file->body), *js);
    }
    // Lookup takes exact file names. A wrong version, a missing .json, an extra ending or a path
    // leading elsewhere finds nothing.
    for (const char *unknown : {"", "Jrlctl_v1.xml", "JrlctlLogEntry_v2.xml", "../etc/passwd",
                                "JrlctlLogEntry.v1_0_0", "JrlctlLogEntry_v1.xml.bak"})
        EXPECT_FALSE(schemaFile(unknown)) << unknown;
}

TEST(Metadata, OemTypesOfServedObjectsAreDescribed)
{
    // The @odata.type a served Oem.Jrlctl object carries names a type the JSON Schema defines.
    for (const std::string type : {kLogEntryOemType, kSessionOemType}) {
        SCOPED_TRACE(type);
        // For "#JrlctlLogEntry.v1_0_0.LogEntry" the ".v" is at index 15, so 14 characters are
        // taken from index 1, skipping the "#": JrlctlLogEntry.
        const std::string ns = type.substr(1, type.find(".v") - 1);
        const auto schema = oemJsonSchema(ns);
        ASSERT_TRUE(schema);
        // The title keeps the "#" and loses only the last part, as in "#JrlctlLogEntry.v1_0_0".
        // That last part is the key looked up in definitions.
        EXPECT_EQ((*schema)["title"], type.substr(0, type.rfind('.')));
        EXPECT_TRUE((*schema)["definitions"].contains(type.substr(type.rfind('.') + 1)));
    }
}

TEST(Metadata, JsonSchemaFilesLocateServedSchemas)
{
    const json c = jsonSchemaCollection();
    ASSERT_EQ(c["Members@odata.count"], c["Members"].size());
    ASSERT_EQ(c["Members"].size(), 3u); // LogEntry, Session, EventService
    for (const auto &member : c["Members"]) {
        const std::string id = member["@odata.id"];
        SCOPED_TRACE(id);
        // The last segment of a member's path is the id that jsonSchemaFile() takes, so this
        // follows the links as a client would.
        const auto file = jsonSchemaFile(id.substr(id.rfind('/') + 1));
        ASSERT_TRUE(file);
        EXPECT_EQ((*file)["@odata.id"], id);
        const std::string uri = (*file)["Location"][0]["Uri"];
        // The Uri must lie below kSchemaFiles before its front is cut off. The extra 1 in the
        // substr below skips the slash, leaving the bare file name for schemaFile().
        ASSERT_EQ(uri.rfind(std::string(kSchemaFiles) + "/", 0), 0u) << uri;
        EXPECT_TRUE(schemaFile(uri.substr(std::string(kSchemaFiles).size() + 1)));
    }
    // An id needs its version. A DMTF type is refused too, although $metadata refers to it,
    // because its schema is not served from here.
    EXPECT_FALSE(jsonSchemaFile("JrlctlLogEntry"));
    EXPECT_FALSE(jsonSchemaFile("LogEntry.v1_9_0"));
}

TEST(Metadata, OdataDocumentListsTopLevelResources)
{
    const json d = odataDocument();
    EXPECT_EQ(d["@odata.context"], "/redfish/v1/$metadata");
    std::set<std::string> urls;
    for (const auto &v : d["value"]) {
        EXPECT_EQ(v["kind"], "Singleton");
        urls.insert(v["url"].get<std::string>());
    }
    // These must be present, but further entries do not fail the test. The comparison is by exact
    // string, including the trailing slash of the service root.
    for (const char *u : {"/redfish/v1/", "/redfish/v1/Registries", "/redfish/v1/JsonSchemas",
                          "/redfish/v1/SessionService/Sessions"})
        EXPECT_TRUE(urls.count(u)) << u;
}

TEST(Metadata, ProtocolFeaturesTellWhatIsSupported)
{
    const json none = protocolFeatures({});
    const json some = protocolFeatures({.filter = true, .select = true, .topSkip = true});
    for (const char *key : {"FilterQuery", "SelectQuery", "TopSkipQuery"}) {
        EXPECT_EQ(none[key], false) << key;
        EXPECT_EQ(some[key], true) << key;
    }
    // These stay false even with all three switches on, since nothing in the argument turns them
    // on.
    EXPECT_EQ(some["OnlyMemberQuery"], false);
    EXPECT_EQ(some["ExcerptQuery"], false);
    EXPECT_EQ(some["ExpandQuery"]["ExpandAll"], false);
}

// ---- registries ---------------------------------------------------------------------------

TEST(Registries, ArgumentCount)
{
    // The count is the highest N among the %N, not how many there are: arguments are filled by
    // position, so "only %3" needs three while "%1 and %1" needs one. Numbering starts at 1, so %0
    // does not count.
    struct Case {
        const char *text;
        unsigned n;
    } const cases[] = {{"", 0},          {"No arguments.", 0}, {"100% done", 0},
                       {"%1 and %1", 1}, {"%2 then %1", 2},    {"only %3", 3},
                       {"%", 0},         {"ends in %1", 1},    {"%0 is not one", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(argumentCount(c.text), c.n) << c.text;
}

// Every message of the catalogue is in JrlEvents as a LogEntry of it reads it: text, severity,
// resolution, and as many arguments as the catalogue gives the message.
TEST(Registries, EventRegistryHoldsTheCatalogue)
{
    const auto r = messageRegistry("JrlEvents.1.0.0");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["RegistryPrefix"], "JrlEvents");
    // MessageIds carry only major and minor, so the first three characters of the version are
    // used: 1.0.0 gives JrlEvents.1.0. A two-digit version part would need another cut.
    EXPECT_EQ(fmt::format("{}.{}", (*r)["RegistryPrefix"].get<std::string>(),
                          (*r)["RegistryVersion"].get<std::string>().substr(0, 3)),
              jrlctl::kEventRegistry);
    const json &messages = (*r)["Messages"];
    // Equal sizes, together with the lookup of each id below, show that the registry lacks nothing
    // and adds nothing.
    EXPECT_EQ(messages.size(), jrlctl::messageCatalog().size());
    for (const jrlctl::MessageDef &m : jrlctl::messageCatalog()) {
        SCOPED_TRACE(m.id);
        ASSERT_TRUE(messages.contains(m.id));
        const json &e = messages[m.id];
        EXPECT_EQ(e["Message"], m.text);
        EXPECT_EQ(e["Description"], m.explanation);
        EXPECT_EQ(e["Resolution"], m.action);
        EXPECT_EQ(e["Severity"], jrlctl::redfishSeverity(m.severity));
        EXPECT_EQ(e["MessageSeverity"], e["Severity"]);
        // The number comes from the argument choices and not from the text, so the two are checked
        // against each other: with two arguments, a %3 in the text has nothing to fill it.
        const size_t args = jrlctl::argumentChoices(m).size();
        EXPECT_EQ(e["NumberOfArgs"], args);
        EXPECT_EQ(e["ParamTypes"].size(), args);
        // Each %N of the text is one the arguments fill.
        const auto filled = jrlctl::expandMessage(m.text, std::vector<std::string>(args, "x"));
        EXPECT_EQ(filled.find("%"), filled.npos) << filled;
    }
}

TEST(Registries, ErrorsResolveAgainstJrlServe)
{
    const auto r = messageRegistry("JrlServe.1.0.0");
    ASSERT_TRUE(r);
    const json &messages = (*r)["Messages"];
    // Messages are keyed by name, so two of the same name would collapse into one entry and make
    // the registry smaller than the list.
    EXPECT_EQ(messages.size(), serviceMessages().size()) << "two messages of one name";
    for (const ServiceMessage &m : serviceMessages()) {
        SCOPED_TRACE(m.name);
        if (m.status == 0) // the message of an event, not an error
            continue;
        EXPECT_GE(m.status, 400);
        EXPECT_LT(m.status, 600);
        const json body = errorBody(m, "the detail");
        const json &info = body["error"]["@Message.ExtendedInfo"][0];
        const std::string id = info["MessageId"];
        ASSERT_EQ(id.rfind(std::string(kServiceRegistry) + ".", 0), 0u) << id;
        EXPECT_EQ(body["error"]["code"], id);
        // What follows the registry prefix and its dot is the key into Messages, the same lookup a
        // client does to resolve a MessageId.
        const json &entry = messages[id.substr(std::string(kServiceRegistry).size() + 1)];
        ASSERT_TRUE(entry.is_object()) << id;
        EXPECT_EQ(info["MessageArgs"].size(), entry["NumberOfArgs"]);
        // Filling the registry's text with the arguments sent must reproduce the message sent, so
        // a client can rebuild it from the registry alone.
        EXPECT_EQ(info["Message"],
                  jrlctl::expandMessage(entry["Message"].get<std::string>().c_str(),
                                        info["MessageArgs"].get<std::vector<std::string>>()));
        EXPECT_EQ(info["Severity"], entry["Severity"]);
        EXPECT_EQ(body["error"]["message"], info["Message"]);
        // The caller's detail has to survive into the text, so a new error message needs a
        // placeholder that takes it.
        EXPECT_NE(info["Message"].get<std::string>().find("the detail"), std::string::npos);
    }
    // A resolution given with the error wins over the registry's.
    EXPECT_EQ(errorBody(serviceMessage(Msg::NoSuchEntry), "x",
                        "Look elsewhere.")["error"]["@Message.ExtendedInfo"][0]["Resolution"],
              "Look elsewhere.");
}

TEST(Registries, FilesLocateTheirRegistries)
{
    const json c = registryCollection();
    ASSERT_EQ(c["Members"].size(), 2u);
    EXPECT_EQ(c["Members@odata.count"], 2u);
    for (const auto &member : c["Members"]) {
        const std::string path = member["@odata.id"];
        const std::string id = path.substr(path.rfind('/') + 1);
        SCOPED_TRACE(id);
        const auto file = registryFile(id);
        ASSERT_TRUE(file);
        EXPECT_EQ((*file)["@odata.id"], path);
        const std::string uri = (*file)["Location"][0]["Uri"];
        // The id appears twice in the Uri: the path ending in JrlServe.1.0.0 is the file resource,
        // and the registry itself lies one level below under the same name.
        EXPECT_EQ(uri, path + "/" + id);
        const auto reg = messageRegistry(id);
        ASSERT_TRUE(reg);
        EXPECT_EQ((*reg)["@odata.id"], uri);
        // Registry is Prefix.Major.Minor, as MessageIds name it.
        EXPECT_EQ((*file)["Registry"], (*reg)["RegistryPrefix"].get<std::string>() + ".1.0");
    }
    // The full three-part version is required, and DMTF's Base registry is not held here. The
    // check fails if either function knows the name.
    for (const char *unknown : {"JrlEvents", "JrlEvents.1.0", "JrlEvents.2.0.0", "Base.1.0.0", ""})
        EXPECT_FALSE(registryFile(unknown) || messageRegistry(unknown)) << unknown;
}

} // namespace
