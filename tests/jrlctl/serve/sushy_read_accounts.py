#!/usr/bin/python3
"""Reads the account service and the registries of a Redfish service with
sushy, the OpenStack Redfish client library (which has no AccountService classes of its own:
they are declared here the way sushy declares its resources).

Usage: sushy_read_accounts.py BASE_URL USER PASSWORD
Prints "accountservice MIN THRESHOLD", one "account NAME ROLE ENABLED" and one "role ID
PRIVILEGE,..." per member, and one "registry PREFIX VERSION MESSAGES" per registry file.
"""
import sys

import sushy
from sushy.resources import base


class ManagerAccount(base.ResourceBase):
    identity = base.Field("Id", required=True)
    user_name = base.Field("UserName")
    role_id = base.Field("RoleId")
    enabled = base.Field("Enabled")


class Role(base.ResourceBase):
    identity = base.Field("Id", required=True)
    privileges = base.Field("AssignedPrivileges")


class AccountCollection(base.ResourceCollectionBase):
    @property
    def _resource_type(self):
        return ManagerAccount


class RoleCollection(base.ResourceCollectionBase):
    @property
    def _resource_type(self):
        return Role


class AccountService(base.ResourceBase):
    identity = base.Field("Id", required=True)
    min_password_length = base.Field("MinPasswordLength")
    lockout_threshold = base.Field("AccountLockoutThreshold")
    _accounts_path = base.Field(["Accounts", "@odata.id"], required=True)
    _roles_path = base.Field(["Roles", "@odata.id"], required=True)

    @property
    def accounts(self):
        return AccountCollection(self._conn, self._accounts_path,
                                 redfish_version=self.redfish_version)

    @property
    def roles(self):
        return RoleCollection(self._conn, self._roles_path, redfish_version=self.redfish_version)


def main():
    url, user, password = sys.argv[1:4]
    root = sushy.Sushy(url, verify=False,
                       auth=sushy.auth.BasicAuth(username=user, password=password))
    path = root.json["AccountService"]["@odata.id"]
    service = AccountService(root._conn, path, redfish_version=root.redfish_version)
    print("accountservice", service.min_password_length, service.lockout_threshold)
    for a in service.accounts.get_members():
        print("account", a.user_name, a.role_id, a.enabled)
    for r in service.roles.get_members():
        print("role", r.identity, ",".join(r.privileges))
    # The service's own registry files: root.registries would add sushy's bundled DMTF ones,
    # which Debian's package leaves out.
    for f in root._get_registry_collection().get_members():
        r = f.get_message_registry("en", None)
        print("registry", r.registry_prefix, r.registry_version, len(r.messages))


if __name__ == "__main__":
    main()
