// serve_accounts.cpp - roles, ManagerAccount resources and the checks of account requests.
#include "serve/serve_accounts.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace jrlctl::serve
{
namespace
{

using json = nlohmann::ordered_json;

// Turns accounts, roles and the login policy into Redfish JSON, and request bodies into checked
// values that a caller can apply. The three parse functions share one path: objectOf accepts the
// body, a loop checks its properties one by one, and a last check looks at the result as a whole.
// The first problem ends the parse with nullopt and fills the caller's BodyFault, so a body is
// taken whole or not at all. Nothing here keeps state or touches the accounts file.
constexpr const char *kAdministratorPrivileges[] = {"Login", "ConfigureManager", "ConfigureUsers",
                                                    "ConfigureComponents", "ConfigureSelf"};
constexpr const char *kOperatorPrivileges[] = {"Login", "ConfigureComponents", "ConfigureSelf"};
constexpr const char *kReadOnlyPrivileges[] = {"Login", "ConfigureSelf"};

// The order of the rows is the order of Members in roleCollection. The privileges are spans over
// the arrays above, which have static storage, so a copied RoleDef stays valid.
constexpr RoleDef kRoleDefs[] = {
    {Role::Administrator, kAdministratorPrivileges,
     "Reads everything, clears logs, comments on events and manages accounts."},
    {Role::Operator, kOperatorPrivileges,
     "Reads the logs and the service and changes its own password."},
    {Role::ReadOnly, kReadOnlyPrivileges,
     "Reads the logs and the service and changes its own password."},
};

// A Redfish reference: an object whose single property is @odata.id.
json link(const std::string &id)
{
    return {{"@odata.id", id}};
}

// The body as a JSON object; nullopt with fault set when it is not one.
std::optional<json> objectOf(std::string_view body, BodyFault &fault)
{
    // The third argument turns exceptions off. Malformed text then gives a discarded value, which
    // is no object either, so broken JSON, an empty body and a plain array all end in the branch
    // below.
    json j = json::parse(body, nullptr, false);
    if (!j.is_object()) {
        fault = {Msg::PropertyInvalid, "the body is not a JSON object"};
        return std::nullopt;
    }
    return j;
}

// Checks type, then length, then content, and leaves fault untouched on success. The details name
// the limit or rule and never quote the password.
bool passwordFits(const json &v, const LoginPolicy &p, BodyFault &fault)
{
    if (!v.is_string()) {
        fault = {Msg::PropertyInvalid, "Password is a string"};
        return false;
    }
    const std::string &pw = v.get_ref<const std::string &>();
    // Both limits are inclusive, and size() counts bytes: a letter that takes two bytes in UTF-8
    // counts twice.
    if (pw.size() < p.minPasswordLength || pw.size() > p.maxPasswordLength) {
        fault = {Msg::PasswordRejected, fmt::format("a password has {} to {} characters",
                                                    p.minPasswordLength, p.maxPasswordLength)};
        return false;
    }
    // JSON can carry a NUL as an escape, while crypt(3) stops reading there: a password "secret",
    // NUL, "tail" would be hashed as "secret" alone.
    if (pw.find('\0') != std::string::npos) {
        fault = {Msg::PasswordRejected, "a password holds no NUL character"};
        return false;
    }
    return true;
}

std::optional<Role> roleOf(const json &v, BodyFault &fault)
{
    // The type is tested first because get<std::string> throws on a number or null. A wrong type
    // and an unknown name end in the same fault.
    std::optional<Role> r = v.is_string() ? roleFromName(v.get<std::string>()) : std::nullopt;
    if (!r)
        fault = {Msg::PropertyInvalid, "RoleId is Administrator, Operator or ReadOnly"};
    return r;
}

} // namespace

std::span<const RoleDef> roleDefs()
{
    return kRoleDefs;
}

json roleJson(const RoleDef &r)
{
    // One string serves as Id, RoleId and the end of the URI, and roleCollection links to the same
    // name, so they cannot drift apart.
    const std::string id = roleName(r.role);
    json privileges = json::array();
    for (const char *p : r.privileges)
        privileges.push_back(p);
    return {{"@odata.id", fmt::format("{}/{}", kRoles, id)},
            {"@odata.type", "#Role.v1_2_1.Role"},
            {"Id", id},
            {"Name", id + " Role"},
            {"Description", r.description},
            {"RoleId", id},
            {"IsPredefined", true},
            {"AssignedPrivileges", std::move(privileges)},
            {"OemPrivileges", json::array()}};
}

json roleCollection()
{
    json members = json::array();
    for (const RoleDef &r : kRoleDefs)
        members.push_back(link(fmt::format("{}/{}", kRoles, roleName(r.role))));
    // Taken before the list is built: Members is moved from there, and a size read after that move
    // would no longer be the count.
    const size_t n = members.size();
    return {{"@odata.id", kRoles},
            {"@odata.type", "#RoleCollection.RoleCollection"},
            {"Name", "Roles"},
            {"Members", std::move(members)},
            {"Members@odata.count", n}};
}

// The name goes into the URI unescaped, which works because user names are limited to letters,
// digits, '.', '_' and '-'. The hash is left out, and Password is null, as Redfish wants for a
// property that is written but not read.
json accountJson(const Account &a)
{
    return {{"@odata.id", fmt::format("{}/{}", kAccounts, a.name)},
            {"@odata.type", "#ManagerAccount.v1_4_0.ManagerAccount"},
            {"Id", a.name},
            {"Name", "User Account"},
            {"UserName", a.name},
            {"RoleId", roleName(a.role)},
            {"Enabled", a.enabled},
            {"Locked", false}, // the login brake holds back addresses, not accounts
            {"Password", nullptr},
            {"AccountTypes", json::array({"Redfish", "WebUI"})},
            {"Links", {{"Role", link(fmt::format("{}/{}", kRoles, roleName(a.role)))}}}};
}

// The names of the settings must match kSettings in parsePolicyChange, so that a client can change
// what it read here. MaxPasswordLength has no row there, so a request to change it is refused.
json accountServiceJson(const LoginPolicy &p)
{
    return {{"@odata.id", kAccountService},
            {"@odata.type", "#AccountService.v1_5_0.AccountService"},
            {"Id", "AccountService"},
            {"Name", "Account Service"},
            {"Description", "The accounts of the service, in the accounts file --add-user also "
                            "writes. The lockout holds back the client address that failed, "
                            "for a wait that doubles up to AccountLockoutDuration."},
            {"ServiceEnabled", true},
            {"LocalAccountAuth", "Enabled"},
            {"MinPasswordLength", p.minPasswordLength},
            {"MaxPasswordLength", p.maxPasswordLength},
            {"AccountLockoutThreshold", p.threshold},
            {"AccountLockoutDuration", p.longestWait.count()},
            {"AccountLockoutCounterResetAfter", p.forgetAfter.count()},
            {"Accounts", link(kAccounts)},
            {"Roles", link(kRoles)},
            {"Status", {{"State", "Enabled"}, {"Health", "OK"}}}};
}

std::optional<NewAccount> parseNewAccount(std::string_view body, const LoginPolicy &p,
                                          BodyFault &fault)
{
    auto j = objectOf(body, fault);
    if (!j)
        return std::nullopt;
    // Starts with the defaults of NewAccount, so a body with only UserName and Password gives an
    // enabled ReadOnly account.
    NewAccount out;
    for (const auto &[key, v] : j->items()) {
        if (key == "UserName") {
            if (!v.is_string() || !validUserName(v.get<std::string>())) {
                fault = {Msg::PropertyInvalid,
                         "UserName is 1 to 64 letters, digits, '.', '_' or '-'"};
                return std::nullopt;
            }
            out.name = v.get<std::string>();
        } else if (key == "Password") {
            if (!passwordFits(v, p, fault))
                return std::nullopt;
            out.password = v.get<std::string>();
        } else if (key == "RoleId") {
            auto r = roleOf(v, fault);
            if (!r)
                return std::nullopt;
            out.role = *r;
        } else if (key == "Enabled") {
            if (!v.is_boolean()) {
                fault = {Msg::PropertyInvalid, "Enabled is true or false"};
                return std::nullopt;
            }
            // AccountTypes is passed over whatever its value, and so are annotations such as
            // "@odata.type". Any other name is refused rather than dropped, so the client learns
            // that it would have had no effect.
            out.enabled = v.get<bool>();
        } else if (key != "AccountTypes" && key.find('@') == std::string::npos) {
            // The name comes from the client, so at most 64 bytes of it go into the message.
            fault = {Msg::PropertyInvalid,
                     fmt::format("{} cannot be given to a new account", key.substr(0, 64))};
            return std::nullopt;
        }
    }
    // Both strings start empty, so this catches a body that left one out: {"UserName": "ann"}
    // passes the loop and ends here.
    if (out.name.empty() || out.password.empty()) {
        fault = {Msg::PropertyInvalid, "a new account needs UserName and Password"};
        return std::nullopt;
    }
    return out;
}

// Stricter than parseNewAccount: UserName, AccountTypes and names with '@' are refused here. A
// property the body does not name stays nullopt, which tells the caller to leave that part of the
// account alone.
std::optional<AccountChange> parseAccountChange(std::string_view body, const LoginPolicy &p,
                                                BodyFault &fault)
{
    auto j = objectOf(body, fault);
    if (!j)
        return std::nullopt;
    AccountChange out;
    for (const auto &[key, v] : j->items()) {
        if (key == "Password") {
            if (!passwordFits(v, p, fault))
                return std::nullopt;
            out.password = v.get<std::string>();
        } else if (key == "RoleId") {
            out.role = roleOf(v, fault);
            if (!out.role)
                return std::nullopt;
        } else if (key == "Enabled") {
            if (!v.is_boolean()) {
                fault = {Msg::PropertyInvalid, "Enabled is true or false"};
                return std::nullopt;
            }
            out.enabled = v.get<bool>();
        } else {
            fault = {Msg::PropertyInvalid,
                     fmt::format("{} cannot be changed; Password, RoleId and Enabled can",
                                 key.substr(0, 64))};
            return std::nullopt;
        }
    }
    // This tests whether the optionals are set, not their values: {"Enabled": false} is a change
    // and passes, while {} is refused.
    if (!out.password && !out.role && !out.enabled) {
        fault = {Msg::PropertyInvalid, "the body changes nothing"};
        return std::nullopt;
    }
    return out;
}

// p arrives by value as the policy in force and serves as the working copy. A fault drops it, so a
// body with one good and one bad setting changes nothing.
std::optional<LoginPolicy> parsePolicyChange(std::string_view body, LoginPolicy p, BodyFault &fault)
{
    auto j = objectOf(body, fault);
    if (!j)
        return std::nullopt;
    struct Setting {
        const char *name;
        unsigned low, high;
    };
    // Both bounds are inclusive. A new row also needs its own branch in the assignment below,
    // whose last else takes whatever the earlier branches did not.
    constexpr Setting kSettings[] = {{"MinPasswordLength", 1, 128},
                                     {"AccountLockoutThreshold", 1, 1000},
                                     {"AccountLockoutDuration", 1, 86400},
                                     {"AccountLockoutCounterResetAfter", 1, 86400}};
    // Without this check an empty object would skip the loop and return the old policy as a
    // successful change.
    if (j->empty()) {
        fault = {Msg::PropertyInvalid, "the body changes nothing"};
        return std::nullopt;
    }
    for (const auto &[key, v] : j->items()) {
        const Setting *s = std::find_if(std::begin(kSettings), std::end(kSettings),
                                        [&](const Setting &x) { return key == x.name; });
        if (s == std::end(kSettings)) {
            fault = {Msg::PropertyInvalid,
                     fmt::format("{} cannot be changed; MinPasswordLength and the "
                                 "AccountLockout settings can",
                                 key.substr(0, 64))};
            return std::nullopt;
        }
        // Negative numbers, fractions and strings fail the first test. The range is compared in 64
        // bits before the value is narrowed: 4294967297 would become 1 in a 32-bit unsigned and
        // pass.
        if (!v.is_number_unsigned() || v.get<uint64_t>() < s->low || v.get<uint64_t>() > s->high) {
            fault = {Msg::PropertyInvalid,
                     fmt::format("{} is a whole number from {} to {}", s->name, s->low, s->high)};
            return std::nullopt;
        }
        const auto n = static_cast<unsigned>(v.get<uint64_t>());
        if (key == "MinPasswordLength")
            p.minPasswordLength = n;
        else if (key == "AccountLockoutThreshold")
            p.threshold = n;
        else if (key == "AccountLockoutDuration")
            p.longestWait = std::chrono::seconds(n);
        else
            p.forgetAfter = std::chrono::seconds(n);
    }
    // Checked after the loop because the two settings may come in either order, and one may come
    // alone. With a stored duration of 60, a body that sets the reset to 600 and then the duration
    // to 900 is valid only as a whole; lowering the duration alone below the stored reset fails.
    if (p.forgetAfter > p.longestWait) {
        fault = {Msg::PropertyInvalid,
                 "AccountLockoutCounterResetAfter is at most AccountLockoutDuration"};
        return std::nullopt;
    }
    return p;
}

// A disabled Administrator does not count, and an empty map gives false.
bool hasAdministrator(const std::map<std::string, Account> &accounts)
{
    return std::any_of(accounts.begin(), accounts.end(), [](const auto &a) {
        return a.second.role == Role::Administrator && a.second.enabled;
    });
}

} // namespace jrlctl::serve
