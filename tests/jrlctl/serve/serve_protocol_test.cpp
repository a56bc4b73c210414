// The protocol helpers on their edge cases: the Allow header from route rows, entity-tag
// lists, $select's syntax and what it keeps, the Link to a type's schema, and an action's body.
#include "serve/serve_protocol.hpp"

#include <gtest/gtest.h>

using namespace jrlctl::serve;
using json = nlohmann::ordered_json;

namespace
{

TEST(Protocol, AllowListsEachMethodOnceWithHeadAndOptions)
{
    // A row may hold one method or several joined by a comma. The result has a fixed order
    // whatever the order of the rows: POST before GET still lists GET first.
    struct Case {
        const char *name;
        std::vector<std::string> rows;
        const char *allow;
    } const cases[] = {
        {"GET only", {"GET"}, "GET, HEAD, OPTIONS"},
        {"two rows", {"POST", "GET"}, "GET, HEAD, POST, OPTIONS"},
        {"a row of two", {"GET, DELETE"}, "GET, HEAD, DELETE, OPTIONS"},
        {"repeated across rows",
         {"POST", "POST", "GET, DELETE"},
         "GET, HEAD, POST, DELETE, OPTIONS"},
        {"no GET: no HEAD", {"POST"}, "POST, OPTIONS"},
    };
    // HEAD appears only where GET does, while OPTIONS closes each list, even that of a route with
    // nothing but POST.
    for (const Case &c : cases)
        EXPECT_EQ(allowHeader(c.rows), c.allow) << c.name;
    for (const char *m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
        EXPECT_TRUE(knownMethod(m)) << m;
    // The match is exact, so lower case and a trailing blank are both refused, as are real HTTP
    // methods the service does not handle.
    for (const char *m : {"", "get", "TRACE", "CONNECT", "FAKEMETHODFORTEST", "GET "})
        EXPECT_FALSE(knownMethod(m)) << m;
}

TEST(Protocol, ODataVersion)
{
    // An empty string is accepted like 4.0, so a request without a version is not turned away.
    // Surrounding blanks are ignored.
    for (const char *ok : {"", "4.0", " 4.0 "})
        EXPECT_TRUE(odataVersionAccepted(ok)) << ok;
    // The value must be 4.0 itself: neither the shorter "4" nor a list that contains 4.0 passes.
    for (const char *no : {"4.1", "4.01", "3.0", "4", "4.0, 4.01", "abc"})
        EXPECT_FALSE(odataVersionAccepted(no)) << no;
}

TEST(Protocol, EntityTagsAndTheirLists)
{
    // The tag follows from the content alone: the same text gives the same tag again, and a change
    // of one digit gives another. The quotes are part of the tag.
    const std::string tag = entityTag("{\"a\":1}");
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(tag.back(), '"');
    EXPECT_NE(tag, entityTag("{\"a\":2}"));
    EXPECT_EQ(tag, entityTag("{\"a\":1}"));
    // A weak W/ prefix is disregarded in the comparison and "*" matches any tag. Otherwise a list
    // element must equal the whole quoted tag, so a missing quote or a trailing x is no match.
    struct Case {
        std::string header;
        bool listed;
    } const cases[] = {
        {tag, true},
        {"*", true},
        {"W/" + tag, true},
        {"\"x\", " + tag, true},
        {" " + tag + " ", true},
        {"", false},
        {"\"x\"", false},
        {tag.substr(1, tag.size() - 2), false}, // unquoted
        {tag + "x", false},
        {",", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tagListed(c.header, tag), c.listed) << c.header;
}

TEST(Protocol, SelectSyntax)
{
    // Commas separate properties and slashes separate levels, with blanks around an element
    // dropped, so "Status/Health" becomes a path of two names.
    const auto ok = parseSelect("Id, Status/Health,Oem/Jrlctl/Role");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (std::vector<std::vector<std::string>>{
                       {"Id"}, {"Status", "Health"}, {"Oem", "Jrlctl", "Role"}}));
    // One faulty element spoils the whole list: "Id,,Name" gives nothing at all, not Id and Name.
    for (const char *bad : {"", ",", "Id,", "Id,,Name", "/Id", "Id/", "Status//Health", "Id;x",
                            "I d", "*", "Name eq 'x'"})
        EXPECT_FALSE(parseSelect(bad)) << bad;
}

TEST(Protocol, SelectKeepsWhatItNamesAndTheAnnotations)
{
    // ordered_json compares members in order, so the expected values below also fix the order in
    // which properties come out.
    const json resource = {{"@odata.id", "/r"},
                           {"@odata.type", "#T.v1_0_0.T"},
                           {"Id", "r"},
                           {"Name", "R"},
                           {"Status", {{"State", "Enabled"}, {"Health", "OK"}}},
                           {"Oem", {{"Jrlctl", {{"@odata.type", "#X"}, {"Role", "ReadOnly"}}}}}};
    // Selecting a whole property wins over selecting a part of it: "Status,Status/Health" keeps
    // State too. A name the resource lacks is passed over and leaves just the annotations.
    // Annotations are kept at the top level only, so Oem/Jrlctl/Role drops the nested @odata.type.
    struct Case {
        const char *select;
        json kept; // besides the annotations
    } const cases[] = {
        {"Id", {{"Id", "r"}}},
        {"Status/Health", {{"Status", {{"Health", "OK"}}}}},
        {"Status/Health,Status/State", {{"Status", {{"Health", "OK"}, {"State", "Enabled"}}}}},
        {"Status,Status/Health", {{"Status", {{"State", "Enabled"}, {"Health", "OK"}}}}},
        {"Oem/Jrlctl/Role", {{"Oem", {{"Jrlctl", {{"Role", "ReadOnly"}}}}}}},
        {"Nothing", json::object()},
        {"Id/Deeper", {{"Id", "r"}}}, // a value that is no object is kept whole
    };
    for (const Case &c : cases) {
        // The annotations come first because update() appends the kept properties after them,
        // matching their order in the resource.
        json want = {{"@odata.id", "/r"}, {"@odata.type", "#T.v1_0_0.T"}};
        want.update(c.kept);
        EXPECT_EQ(selectProperties(resource, *parseSelect(c.select)), want) << c.select;
    }
    // In a collection: its annotations and Members stay, and each member is selected.
    const json collection = {{"@odata.id", "/c"},
                             {"Name", "C"},
                             {"Members@odata.count", 2},
                             {"Members", {resource, {{"@odata.id", "/s"}, {"Name", "S"}}}},
                             {"Members@odata.nextLink", "/c?$skip=2"}};
    // Name exists on both the collection and its members, so one selection shows it applied at
    // both levels. The count and nextLink must survive, or a client could not go on to the next
    // page.
    const json got = selectProperties(collection, *parseSelect("Name"));
    EXPECT_EQ(got["Name"], "C");
    EXPECT_EQ(got["Members@odata.count"], 2);
    EXPECT_EQ(got["Members@odata.nextLink"], "/c?$skip=2");
    EXPECT_EQ(got["Members"][0],
              json({{"@odata.id", "/r"}, {"@odata.type", "#T.v1_0_0.T"}, {"Name", "R"}}));
    // The second member has no @odata.type, and none is made up for it.
    EXPECT_EQ(got["Members"][1], json({{"@odata.id", "/s"}, {"Name", "S"}}));
}

TEST(Protocol, DescribedByNamesThePublishedSchema)
{
    // The link drops the "#" and the last part of the type: "#LogEntry.v1_9_0.LogEntry" leads to
    // LogEntry.v1_9_0.json. Our own Jrlctl types get no link, nor does a body whose type is
    // absent, malformed or not a string, or one that is an array.
    struct Case {
        json body;
        const char *link; // nullptr: none
    } const cases[] = {
        {{{"@odata.type", "#LogEntry.v1_9_0.LogEntry"}},
         "<http://redfish.dmtf.org/schemas/v1/LogEntry.v1_9_0.json>; rel=describedby"},
        {{{"@odata.type", "#ManagerCollection.ManagerCollection"}},
         "<http://redfish.dmtf.org/schemas/v1/ManagerCollection.json>; rel=describedby"},
        {{{"@odata.type", "#JrlctlLogEntry.v1_0_0.LogEntry"}}, nullptr},
        {{{"@odata.type", "LogEntry"}}, nullptr},
        {{{"@odata.type", "#"}}, nullptr},
        {{{"@odata.type", 3}}, nullptr},
        {{{"error", {}}}, nullptr},
        {json::array(), nullptr},
    };
    for (const Case &c : cases) {
        const auto link = describedBy(c.body);
        if (c.link) {
            // value_or turns a missing link into a plain mismatch, where dereferencing an empty
            // optional would be undefined.
            EXPECT_EQ(link.value_or("(none)"), c.link) << c.body;
        } else {
            // The streamed part is evaluated only when the expectation fails, which means there is
            // a link to dereference.
            EXPECT_FALSE(link) << c.body << " -> " << *link;
        }
    }
}

TEST(Protocol, ActionBodies)
{
    // An empty or blank body passes whatever its type. Otherwise the type is judged first, so a
    // form body that is not JSON gives 1 and not 2. Letter case and parameters such as charset do
    // not matter, but "application/jsonx" is no match. The text must then be exactly one object,
    // so "{}{}" is refused.
    struct Case {
        const char *name;
        const char *contentType;
        const char *body;
        int problem; // 0 none, 1 wrong type, 2 not a JSON object
    } const cases[] = {
        {"empty", "", "", 0},
        {"empty with a form type", "application/x-www-form-urlencoded", "", 0},
        {"blank", "application/json", "  \r\n", 0},
        {"object", "application/json", "{}", 0},
        {"object with charset", "Application/JSON; charset=utf-8", "{\"a\":1}", 0},
        {"form", "application/x-www-form-urlencoded", "this is not JSON", 1},
        {"no type", "", "{}", 1},
        {"text", "text/plain", "{}", 1},
        {"json-ish type", "application/jsonx", "{}", 1},
        {"not JSON", "application/json", "this is not JSON", 2},
        {"array", "application/json", "[]", 2},
        {"string", "application/json", "\"x\"", 2},
        {"cut short", "application/json", "{\"a\":", 2},
        {"two objects", "application/json", "{}{}", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = actionBodyProblem(c.contentType, c.body);
        // Folds the optional and its flag into the table's code: no problem is 0, a wrong type is
        // 1, and a body that is no JSON object is 2.
        EXPECT_EQ(p ? (p->wrongType ? 1 : 2) : 0, c.problem);
        if (p) {
            EXPECT_FALSE(p->detail.empty());
        }
    }
}

} // namespace
