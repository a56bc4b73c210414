#!/usr/bin/env python3
"""An SSE client of jrlctl serve's event service, on Python's http.client alone.

Usage: sse_client.py PORT USER PASSWORD JRLCTL STORE

Prints one line per check, "ok ..." or "FAIL ...":
  live      one stream receives 10,000 events submitted at full speed, each once, in order;
  resumed   a second stream, dropped after 4,000 of them, resumes with Last-Event-ID and
            misses and repeats none;
  keepalive a stream that has nothing to say sends a comment now and then;
  filter    MessageId and OriginResource filters admit what they name and nothing else, and a
            SEL record arrives as an event with its own place in the ID;
  limit     an account's streams past its limit are refused with a Redfish error and a
            place given back is open again.
"""
import base64
import http.client
import json
import socket
import subprocess
import sys
import time

PORT, USER, PASSWORD, JRLCTL, STORE = sys.argv[1:6]
AUTH = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
SSE = "/redfish/v1/EventService/SSE"
COUNT = 10_000


class Stream:
    def __init__(self, query="", last_id=None):
        self.conn = http.client.HTTPConnection("127.0.0.1", int(PORT), timeout=30)
        headers = {"Authorization": AUTH, "Accept": "text/event-stream"}
        if last_id:
            headers["Last-Event-ID"] = last_id
        self.conn.request("GET", SSE + query, headers=headers)
        self.sock = self.conn.sock  # the response takes it over from the connection
        self.resp = self.conn.getresponse()
        self.status = self.resp.status
        self.comments = []

    def opened(self):
        """Waits for the stream's opening comment; true when it came."""
        return self.status == 200 and self.next_event(want_comment=True) == "comment"

    def next_event(self, want_comment=False, within=60):
        """The next event as (id, data), or "comment" when want_comment and one came first;
        None when the stream ends or nothing came within that many seconds."""
        event_id, data = None, None
        deadline = time.monotonic() + within
        while time.monotonic() < deadline:
            line = self.resp.fp.readline()
            if not line:
                return None
            line = line.decode().rstrip("\n")
            if line == "":
                if data is not None:
                    return event_id, json.loads(data)
                continue
            if line.startswith(":"):
                self.comments.append(line)
                if want_comment:
                    return "comment"
            elif line.startswith("id: "):
                event_id = line[4:]
            elif line.startswith("data: "):
                data = line[6:]
        return None

    def drop(self):
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()
        self.resp.close()


def seq_of(event):
    return int(event["Events"][0]["EventId"])


def submit(*args):
    subprocess.run([JRLCTL, "--store", STORE, "submit", *args], check=True,
                   stdout=subprocess.DEVNULL)


def check(name, ok, detail):
    print(f"{'ok' if ok else 'FAIL'} {name} {detail}", flush=True)


def live_and_resumed():
    whole, broken = Stream(), Stream()
    if not (whole.opened() and broken.opened()):
        check("live", False, "streams did not open")
        return
    bulk = subprocess.Popen([JRLCTL, "--store", STORE, "submit", "TSV0001", "bulk",
                             "--severity", "3", "--repeat", str(COUNT)],
                            stdout=subprocess.DEVNULL)
    seqs, ids = [], []
    while len(seqs) < COUNT:
        got = whole.next_event()
        if got is None:
            break
        ids.append(got[0])
        seqs.append(seq_of(got[1]))
    bulk.wait()
    in_order = seqs == list(range(seqs[0], seqs[0] + COUNT)) if seqs else False
    ids_match = all(i.split(".")[0] == str(s) for i, s in zip(ids, seqs))
    check("live", len(seqs) == COUNT and in_order and ids_match and len(set(ids)) == COUNT,
          f"{len(seqs)} events, seq {seqs[0] if seqs else '-'}..{seqs[-1] if seqs else '-'}")

    # The broken stream reads 4,000, drops, and comes back after the last ID it saw.
    last_id, before = None, []
    while len(before) < 4000:
        got = broken.next_event()
        if got is None:
            break
        last_id = got[0]
        before.append(seq_of(got[1]))
    broken.drop()
    again = Stream(last_id=last_id)
    after = []
    while again.status == 200 and len(before) + len(after) < COUNT:
        got = again.next_event()
        if got is None:
            break
        after.append(seq_of(got[1]))
    again.drop()
    whole.drop()
    joined = before + after
    check("resumed", joined == seqs and len(joined) == COUNT,
          f"{len(before)} before the break (last id {last_id}), {len(after)} after")


def keepalive():
    s = Stream()
    s.opened()
    s.comments.clear()
    s.sock.settimeout(5)
    got = None
    try:
        got = s.next_event(want_comment=True)
    except TimeoutError:
        pass
    s.drop()
    check("keepalive", got == "comment" and s.comments == [": keep-alive"], repr(s.comments))


def clear_sel():
    conn = http.client.HTTPConnection("127.0.0.1", int(PORT), timeout=10)
    conn.request("POST", "/redfish/v1/Managers/BMC/LogServices/SEL/Actions/LogService.ClearLog",
                 body="{}", headers={"Authorization": AUTH, "Content-Type": "application/json"})
    status = conn.getresponse().status
    conn.close()
    return status


def filtered():
    # The SEL's record IDs start again after a clear: with the SEL empty, the demo's records
    # cannot be taken for ones the stream has passed.
    if clear_sel() != 204:
        check("filter", False, "cannot clear the SEL")
        return
    by_id = Stream("?$filter=" + "MessageId%20eq%20%27JrlEvents.1.0.TSV0002%27")
    sel = Stream("?$filter=" + "OriginResource%20eq%20%2Fredfish%2Fv1%2FManagers%2FBMC%2F"
                 "LogServices%2FSEL%20and%20SubordinateResources%20eq%20true")
    if not (by_id.opened() and sel.opened()):
        check("filter", False, f"streams answered {by_id.status}, {sel.status}")
        return
    submit("TSV0001", "not this one", "--severity", "3")
    submit("TSV0002", "this one", "--severity", "2")
    first = by_id.next_event(within=10)  # read before the clear below takes it away
    messages = [first[1]["Events"][0]["Message"]] if first else []
    ids = {first[1]["Events"][0]["MessageId"]} if first else set()
    # The demo clears both logs and fills them again: the SEL gets records of its own, and the
    # event log, cleared behind the streams' places, is read again from its oldest entry.
    subprocess.run([JRLCTL, "--store", STORE, "demo", "--events", "30", "--force"], check=True,
                   stdout=subprocess.DEVNULL)
    submit("TSV0002", "and this one", "--severity", "2")
    while "and this one" not in messages:
        got = by_id.next_event(within=10)
        if got is None:
            break
        ids.add(got[1]["Events"][0]["MessageId"])
        messages.append(got[1]["Events"][0]["Message"])
    records = []
    while len(records) < 6:  # the demo's SEL
        got = sel.next_event(within=10)
        if got is None:
            break
        records.append(got)
    by_id.drop()
    sel.drop()
    sel_ok = len(records) == 6 and all(
        r["Events"][0]["MessageId"] == "JrlServe.1.0.SelRecordAdded" and
        r["Events"][0]["OriginOfCondition"]["@odata.id"].startswith(
            "/redfish/v1/Managers/BMC/LogServices/SEL/Entries/") and
        i.split(".")[1] == r["Events"][0]["EventId"] for i, r in records)
    check("filter", ids == {"JrlEvents.1.0.TSV0002"} and messages[:1] == ["this one"] and
          messages[-1:] == ["and this one"] and sel_ok,
          f"{messages} by MessageId {sorted(ids)}, {len(records)} SEL records")


def limit():
    held = [Stream() for _ in range(4)]
    opened = all(s.opened() for s in held)
    over = Stream()
    body = json.loads(over.resp.read() or b"{}")
    over.conn.close()
    code = body.get("error", {}).get("code", "")
    held.pop().drop()
    reopened = None
    for _ in range(40):  # the watcher gives the place back on its next round
        s = Stream()
        if s.status == 200:
            reopened = s
            break
        s.conn.close()
        time.sleep(0.05)
    for s in held + ([reopened] if reopened else []):
        s.drop()
    check("limit", opened and over.status == 503 and code == "JrlServe.1.0.EventStreamsFull" and
          over.resp.getheader("Retry-After") is not None and reopened is not None,
          f"fifth stream {over.status} {code}; reopened {reopened is not None}")


live_and_resumed()
keepalive()
filtered()
limit()
