// serve_accounts.hpp - the AccountService's resources and the changes its requests ask for:
// roles and their privileges, accounts as ManagerAccount resources, the service's settings,
// and the checks of request bodies. Pure functions: the file is changed by serve.cpp through
// Accounts::edit.
#pragma once

#include "serve/serve_auth.hpp"
#include "serve/serve_registries.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace jrlctl::serve
{

inline constexpr const char kAccountService[] = "/redfish/v1/AccountService";
inline constexpr const char kAccounts[] = "/redfish/v1/AccountService/Accounts";
inline constexpr const char kRoles[] = "/redfish/v1/AccountService/Roles";

struct RoleDef {
    Role role;
    std::span<const char *const> privileges;
    const char *description;
};
std::span<const RoleDef> roleDefs();

nlohmann::ordered_json roleJson(const RoleDef &r);
nlohmann::ordered_json roleCollection();
nlohmann::ordered_json accountJson(const Account &a);
nlohmann::ordered_json accountServiceJson(const LoginPolicy &p);

// What went wrong with a request body: the message and its detail (never the password).
struct BodyFault {
    Msg msg;
    std::string detail;
};

// A new account's body: UserName, Password, RoleId (ReadOnly when absent), Enabled.
struct NewAccount {
    std::string name, password;
    Role role = Role::ReadOnly;
    bool enabled = true;
};
std::optional<NewAccount> parseNewAccount(std::string_view body, const LoginPolicy &p,
                                          BodyFault &fault);

// A change of an account: any of Password, RoleId, Enabled.
struct AccountChange {
    std::optional<std::string> password;
    std::optional<Role> role;
    std::optional<bool> enabled;
};
std::optional<AccountChange> parseAccountChange(std::string_view body, const LoginPolicy &p,
                                                BodyFault &fault);

// A change of the settings: MinPasswordLength, AccountLockoutThreshold, AccountLockoutDuration,
// AccountLockoutCounterResetAfter; the policy as it would be after it.
std::optional<LoginPolicy> parsePolicyChange(std::string_view body, LoginPolicy p,
                                             BodyFault &fault);

// Whether accounts hold an enabled Administrator.
bool hasAdministrator(const std::map<std::string, Account> &accounts);

} // namespace jrlctl::serve
