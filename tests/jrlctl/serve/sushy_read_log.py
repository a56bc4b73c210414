#!/usr/bin/python3
"""Reads a Redfish log service and its entries with sushy, the OpenStack Redfish client library.

Usage: sushy_read_log.py BASE_URL USER PASSWORD SERVICE_PATH
Prints the service's Id and ServiceEnabled, the collection's member count, then one line per
entry: Id, Severity, MessageId, Message.
"""
import sys

import sushy
from sushy.resources import base


class LogEntry(base.ResourceBase):
    identity = base.Field("Id", required=True)
    severity = base.Field("Severity")
    message = base.Field("Message")
    message_id = base.Field("MessageId")
    created = base.Field("Created")


class LogEntryCollection(base.ResourceCollectionBase):
    @property
    def _resource_type(self):
        return LogEntry


class LogService(base.ResourceBase):
    identity = base.Field("Id", required=True)
    service_enabled = base.Field("ServiceEnabled")
    max_records = base.Field("MaxNumberOfRecords")
    _entries_path = base.Field(["Entries", "@odata.id"], required=True)

    @property
    def entries(self):
        return LogEntryCollection(self._conn, self._entries_path,
                                  redfish_version=self.redfish_version)


def main():
    url, user, password, path = sys.argv[1:5]
    root = sushy.Sushy(url, verify=False,
                       auth=sushy.auth.BasicAuth(username=user, password=password))
    managers = root.get_manager_collection()
    print("managers", len(managers.members_identities))
    service = LogService(root._conn, path, redfish_version=root.redfish_version)
    print("service", service.identity, service.service_enabled, service.max_records)
    entries = service.entries
    print("members", len(entries.members_identities))
    for entry in entries.get_members():
        print("entry", entry.identity, entry.severity, entry.message_id, entry.message)


if __name__ == "__main__":
    main()
