#!/usr/bin/env python3
"""The web page of `jrlctl serve` in headless Chromium, driven over the DevTools protocol.

usage: web_page_test.py JRLCTL ARTEFACT_DIR

Starts a server on a demo store, then checks what people do with the page: log in (and fail
to), read new rows, type times in another zone, use a phone, open an entry, share a view's
address, read the timeline, export. Screenshots are left in ARTEFACT_DIR. Each check reports
on its own; the exit code is 1 when any failed.
"""
import base64
import calendar
import csv
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
import urllib.request

import websocket  # Debian's python3-websocket

# Time bounds and waits are those of a plain build, stretched in a sanitizer build (set by ctest).
TIME_SCALE = float(os.environ.get("WEB_TEST_TIME_SCALE", "1"))
ADMIN_PW = "admin-pass-5512"
READER_PW = "reader-pass-9034"
TAIL_PW = "tail-pass-7781"  # an account of its own for the live tail checks, so that the
                            # streams of other pages do not count against its limit
SERVICES = "/redfish/v1/Managers/BMC/LogServices/"


class Failed(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failed(what)


# ---- the server ---------------------------------------------------------------------------

class Server:
    # tz: the server's TZ (else the test's); times: Unix times of events added after the demo's.
    def __init__(self, jrlctl, scratch, tz=None, times=()):
        self.jrlctl, self.scratch = jrlctl, scratch
        self.store = os.path.join(scratch, "log.db")
        self.tool("demo", "--events", "300", "--seed", "29")
        if times:
            one = json.loads(subprocess.run([jrlctl, "--store", self.store, "-o", "json", "list", "-n", "1"],
                                            check=True, capture_output=True, text=True, cwd=scratch).stdout)
            lines = os.path.join(scratch, "timed.jsonl")
            with open(lines, "w") as f:
                for t in times:
                    e = {k: v for k, v in one.items() if k not in ("time_iso", "time_local")}
                    e["time"] = t
                    f.write(json.dumps(e) + "\n")
            self.tool("import", lines)
        self.tool("submit", "TSV0001", "Temp > 90 & rising <b>", "--severity", "2", "--user",
                  "o'neil", "--ip", "192.0.2.10")
        for name, role, pw in (("admin", "Administrator", ADMIN_PW), ("reader", "ReadOnly", READER_PW),
                               ("tail", "ReadOnly", TAIL_PW)):
            pw_file = os.path.join(scratch, "pw." + name)
            with open(pw_file, "w") as f:
                f.write(pw + "\n")
            self.tool("serve", "--add-user", name, "--role", role, "--password-file", pw_file)
        port_file = os.path.join(scratch, "port")
        self.err = open(os.path.join(scratch, "serve.err"), "w")
        env = dict(os.environ, **({"TZ": tz} if tz else {}))
        self.proc = subprocess.Popen([jrlctl, "--store", self.store, "serve", "--port", "0",
                                      "--port-file", port_file], stderr=self.err, env=env)
        for _ in range(400):
            if os.path.exists(port_file):
                break
            time.sleep(0.025)
        with open(port_file) as f:
            self.base = "http://127.0.0.1:%d" % int(f.read())

    def tool(self, *args):
        subprocess.run([self.jrlctl, "--store", self.store] + list(args), check=True,
                       stdout=subprocess.DEVNULL, cwd=self.scratch)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)

    def request(self, path, user="reader", pw=READER_PW, body=None):
        req = urllib.request.Request(self.base + path, data=body)
        if user:
            req.add_header("Authorization", "Basic " + base64.b64encode(
                ("%s:%s" % (user, pw)).encode()).decode())
        if body is not None:
            req.add_header("Content-Type", "application/json")
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.headers, r.read()

    def token(self, user="reader", pw=READER_PW):
        body = json.dumps({"UserName": user, "Password": pw}).encode()
        headers, _ = self.request("/redfish/v1/SessionService/Sessions", None, None, body)
        return headers["X-Auth-Token"]

    def entries(self):
        """Every entry of the event log, from the server's JSON lines export."""
        _, body = self.request(SERVICES + "EventLog/Oem/Jrlctl/Export?format=jsonl")
        return [json.loads(line) for line in body.decode().splitlines()]


class Proxy:
    """A TCP relay in front of the server whose connections the test can cut, as a network
    that drops would, and whose door it can hold shut for a while."""

    def __init__(self, base):
        host, port = base.rsplit("//", 1)[1].split(":")
        self.target = (host, int(port))
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.base = "http://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.open = []
        self.refusing = False
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            if self.refusing:
                client.close()
                continue
            server = socket.create_connection(self.target)
            with self.lock:
                self.open += [client, server]
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self.pump, args=(a, b), daemon=True).start()

    @staticmethod
    def pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self):
        with self.lock:
            conns, self.open = self.open, []
        for s in conns:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def stop(self):
        self.listener.close()
        self.cut()


# ---- the browser --------------------------------------------------------------------------

class Browser:
    def __init__(self, scratch):
        exe = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
        check(exe, "no chromium on PATH (set CHROMIUM)")
        args = [exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + os.path.join(scratch, "chromium"),
                "--remote-debugging-port=0", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to start as root otherwise
        self.proc = subprocess.Popen(args, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        deadline = time.time() + 30
        self.http = None
        while time.time() < deadline:
            line = self.proc.stderr.readline()
            m = re.search(r"DevTools listening on ws://([^/]+)/", line)
            if m:
                self.http = "http://" + m.group(1)
                break
            if not line and self.proc.poll() is not None:
                break
        check(self.http, "chromium did not open its DevTools port")
        self.targets = []

    def close_pages(self):
        """Closes the pages a check opened: each holds an event stream, and the browser gives
        a server only a few connections at once."""
        for t in self.targets:
            try:
                urllib.request.urlopen(self.http + "/json/close/" + t, timeout=10).read()
            except OSError:
                pass
        self.targets = []

    def new_page(self, width=1400, height=900, mobile=False):
        req = urllib.request.Request(self.http + "/json/new?about:blank", method="PUT")
        with urllib.request.urlopen(req, timeout=10) as r:
            target = json.loads(r.read())
        page = Page(target["webSocketDebuggerUrl"])
        self.targets.append(target["id"])
        page.send("Page.enable")
        page.send("Runtime.enable")
        page.send("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=1, mobile=mobile)
        return page

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Page:
    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=30, suppress_origin=True)
        self.next_id = 0
        self.errors = []

    def send(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("method") == "Runtime.exceptionThrown":
                self.errors.append(msg["params"]["exceptionDetails"].get("text", "?"))
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise Failed("%s: %s" % (method, msg["error"]))
                return msg["result"]

    def eval(self, expr):
        r = self.send("Runtime.evaluate", expression=expr, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in r:
            raise Failed("script failed: %s\n%s" % (expr, r["exceptionDetails"]))
        return r["result"].get("value")

    def wait(self, expr, what, timeout=5.0):
        timeout *= TIME_SCALE
        deadline = time.time() + timeout
        while True:
            value = self.eval(expr)
            if value:
                return value
            if time.time() > deadline:
                raise Failed("waited %.1f s for %s (%s)" % (timeout, what, expr))
            time.sleep(0.05)

    def goto(self, url):
        self.send("Page.navigate", url=url)
        time.sleep(0.05)
        self.wait("document.readyState === 'complete' && !!document.querySelector('#log')", "the page")

    def rows_loaded(self):
        return self.wait("!document.querySelector('#log').hidden && "
                         "/matching|No entries/.test(document.querySelector('#status').textContent)",
                         "the table", 10)

    def total(self):
        text = self.eval("document.querySelector('#status').textContent")
        m = re.match(r"(\d+) matching", text)
        return int(m.group(1)) if m else 0

    def click(self, selector, timeout=10.0):
        """A real mouse click at the middle of the element, once the element is where the
        click lands (a part of the page still loading may move it)."""
        where = ("(() => { const el = document.querySelector(%s); if (!el) return null;"
                 " el.scrollIntoView({block: 'center'}); const r = el.getBoundingClientRect();"
                 " const x = r.x + r.width / 2, y = r.y + r.height / 2;"
                 " const hit = document.elementFromPoint(x, y);"
                 " return hit && (el === hit || el.contains(hit)) ? [x, y] : null; })()" % json.dumps(selector))
        box = self.wait(where, "%s under the pointer" % selector, timeout)
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)

    def key(self, key, code=None, text=None):
        params = {"key": key, "code": code or key}
        if text:
            params["text"] = text
        self.send("Input.dispatchKeyEvent", type="keyDown", **params)
        self.send("Input.dispatchKeyEvent", type="keyUp", **params)

    def type_into(self, selector, value):
        self.eval("(() => { const el = document.querySelector(%s); el.value = %s;"
                  " el.dispatchEvent(new Event('input', {bubbles: true})); })()"
                  % (json.dumps(selector), json.dumps(value)))

    def screenshot(self, path, selector=None):
        params = {"format": "png"}
        if selector:
            r = self.eval("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                          " return [r.x, r.y + scrollY, r.width, r.height]; })()" % json.dumps(selector))
            params["clip"] = {"x": r[0], "y": r[1], "width": r[2], "height": r[3], "scale": 1}
        data = self.send("Page.captureScreenshot", **params)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        check(os.path.getsize(path) > 2000, "screenshot %s is empty" % path)

    def close(self):
        self.ws.close()


# ---- the checks ---------------------------------------------------------------------------

def row_ids(page):
    return page.eval("Array.from(document.querySelectorAll('#entries tbody tr')).map(r => r.dataset.id)")


def test_login_errors_and_names(ctx):
    page = ctx.browser.new_page()
    page.goto(ctx.server.base + "/")
    page.wait("!document.querySelector('#login').hidden", "the login form")
    page.type_into("#login [name=user]", "reader")
    page.type_into("#login [name=password]", "wrong")
    started = time.time()
    page.eval("document.querySelector('#login').requestSubmit()")
    page.wait("document.querySelector('#login-error').textContent.length > 0", "the page's own error", 1.0)
    check(time.time() - started < 1.0 * TIME_SCALE, "the error took %.2f s" % (time.time() - started))
    check("wrong" in page.eval("document.querySelector('#login-error').textContent"),
          "the error does not say the password is wrong")
    page.type_into("#login [name=password]", READER_PW)
    page.eval("document.querySelector('#login').requestSubmit()")
    page.rows_loaded()
    check("reader (ReadOnly)" in page.eval("document.querySelector('#who').textContent"), "no name after a login")
    # A token in the address names its user too.
    other = ctx.browser.new_page()
    other.goto(ctx.server.base + "/#token=" + ctx.server.token("admin", ADMIN_PW))
    other.rows_loaded()
    other.wait("document.querySelector('#who').textContent.includes('admin (Administrator)')", "the name after a token login")
    check("token" not in other.eval("location.href"), "the token stays in the address")
    icons = other.eval("fetch('/favicon.ico').then(r => r.status + ' ' + r.headers.get('Content-Type'))")
    check(icons == "200 image/svg+xml", "favicon: " + str(icons))
    page.screenshot(os.path.join(ctx.artefacts, "web_desktop.png"))


def contrast(page, selector):
    """The contrast ratio of the element's text against the background it is drawn on."""
    return page.eval("""(() => {
      const el = document.querySelector(%s);
      const rgba = (s) => { const m = s.match(/[\\d.]+/g).map(Number); return [m[0], m[1], m[2], m.length > 3 ? m[3] : 1]; };
      let bg = null;
      for (let n = el; n && !bg; n = n.parentElement) {
        const c = rgba(getComputedStyle(n).backgroundColor);
        if (c[3] > 0) bg = c;
      }
      bg = bg || [255, 255, 255, 1];
      const fg = rgba(getComputedStyle(el).color);
      const lum = (c) => { const v = c.slice(0, 3).map(x => { x /= 255; return x <= 0.03928 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4); });
        return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2]; };
      const a = lum(fg), b = lum(bg);
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    })()""" % json.dumps(selector))


def test_badge_readable_during_highlight(ctx):
    page = ctx.browser.new_page()
    page.goto(ctx.server.base + "/#token=" + ctx.server.token())
    page.rows_loaded()
    for severity in ("1", "2", "3"):
        ctx.server.tool("submit", "TSV0001", "fresh row %s" % severity, "--severity", severity)
        page.wait("!!document.querySelector('#entries tbody tr.new')", "the highlighted new row", 6)
        # The highlight at its strongest: its animation held at the start.
        page.eval("document.getAnimations().forEach(a => { a.pause(); a.currentTime = 0; })")
        sel = "#entries tbody tr.new td.sev .badge, #entries tbody tr.new td.sev"
        ratio = contrast(page, sel)
        check(ratio >= 4.5, "badge contrast %.2f:1 during the highlight (severity %s)" % (ratio, severity))
        page.eval("document.getAnimations().forEach(a => a.finish())")
        page.eval("document.querySelectorAll('#entries tbody tr.new').forEach(r => r.classList.remove('new'))")


def wall(t):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t))


def iso_seconds(text):
    m = re.match(r"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)([+-])(\d\d):(\d\d)$", text)
    import calendar
    t = calendar.timegm(tuple(int(x) for x in m.group(1, 2, 3, 4, 5, 6)) + (0, 0, 0))
    off = (int(m.group(8)) * 60 + int(m.group(9))) * 60
    return t - off if m.group(7) == "+" else t + off


def test_times_in_another_zone(ctx):
    page = ctx.browser.new_page()
    page.send("Emulation.setTimezoneOverride", timezoneId="America/New_York")
    page.goto(ctx.server.base + "/#token=" + ctx.server.token())
    page.rows_loaded()
    check(page.eval("document.querySelector('#zone').textContent") == "server: UTC0 (UTC, UTC+00:00 now)",
          "zone beside the inputs: " + page.eval("document.querySelector('#zone').textContent"))
    times = sorted(iso_seconds(e["Created"]) for e in ctx.entries)
    lo, hi = times[len(times) // 4], times[len(times) // 2]
    for zone, shift in (("server", 0), ("browser", None)):
        page.eval("(() => { const f = document.querySelector('#filters'); f.tz.value = %s;"
                  " f.tz.dispatchEvent(new Event('change')); })()" % json.dumps(zone))
        if shift is None:  # New York's offset at those times, as the browser reads it
            shift = page.eval("-new Date(%d * 1000).getTimezoneOffset() * 60" % lo)
            check("America/New_York" in page.eval("document.querySelector('#zone').textContent"), "browser zone not shown")
        page.type_into("#filters [name=since]", wall(lo + shift))
        page.type_into("#filters [name=until]", wall(hi + shift))
        page.eval("document.querySelector('#filters').requestSubmit()")
        want = sum(1 for t in times if lo <= t <= hi)
        page.wait("/^%d matching/.test(document.querySelector('#status').textContent)" % want,
                  "%d entries from %s to %s typed in the %s zone" % (want, wall(lo), wall(hi), zone))
        newest = wall(max(t for t in times if lo <= t <= hi) + shift).replace("T", " ")
        page.wait("document.querySelector('#entries tbody td.time').textContent === %s" % json.dumps(newest),
                  "the newest entry shown as %s in the %s zone" % (newest, zone))


# The server's clocks go forward on 9 March 2031 at 02:00 (EST to EDT); the browser is in Tokyo.
DST_ZONE = "EST5EDT,M3.2.0,M11.1.0"
DST_TIMES = [calendar.timegm((2031, 3, 9, h, 30, 0)) for h in (5, 6, 7, 8)]  # 00:30 01:30 03:30 04:30


def test_server_zone_across_a_change(ctx):
    scratch = os.path.join(ctx.scratch, "dst")
    os.makedirs(scratch)
    server = Server(ctx.server.jrlctl, scratch, tz=DST_ZONE, times=DST_TIMES)
    try:
        page = ctx.browser.new_page()
        page.send("Emulation.setTimezoneOverride", timezoneId="Asia/Tokyo")
        page.goto(server.base + "/#token=" + server.token())
        page.rows_loaded()
        zone = page.eval("document.querySelector('#zone').textContent")
        check(zone.startswith("server: " + DST_ZONE + " ("), "zone beside the inputs: " + zone)
        # 01:00 to 03:45 server time is 06:00Z to 07:45Z: the entries of 01:30 EST and 03:30 EDT,
        # one on each side of the change. One offset for both ends takes in a third entry.
        page.type_into("#filters [name=since]", "2031-03-09T01:00:00")
        page.type_into("#filters [name=until]", "2031-03-09T03:45:00")
        page.eval("document.querySelector('#filters').requestSubmit()")
        page.wait("/^2 matching/.test(document.querySelector('#status').textContent)",
                  "the 2 entries from 01:00 to 03:45 in the server's zone")
        shown = page.eval("Array.from(document.querySelectorAll('#entries tbody td.time')).map(td => td.textContent)")
        check(shown == ["2031-03-09 03:30:00", "2031-03-09 01:30:00"], "shown as %s" % shown)
        # The same instants written in the browser's zone (Tokyo, UTC+9), and back.
        page.eval("(() => { const f = document.querySelector('#filters'); f.tz.value = 'browser';"
                  " f.tz.dispatchEvent(new Event('change')); })()")
        page.wait("document.querySelector('#filters [name=since]').value.startsWith('2031-03-09T15:00')",
                  "From in Tokyo's time")
        check(page.eval("document.querySelector('#filters [name=until]').value").startswith("2031-03-09T16:45"),
              "To in Tokyo's time: " + page.eval("document.querySelector('#filters [name=until]').value"))
        page.wait("/^2 matching/.test(document.querySelector('#status').textContent)",
                  "the same 2 entries in the browser's zone")
        page.screenshot(os.path.join(ctx.artefacts, "web_server_zone.png"))
    finally:
        server.stop()


def test_phone_layout(ctx):
    page = ctx.browser.new_page(390, 844, mobile=True)
    page.goto(ctx.server.base + "/#token=" + ctx.server.token())
    page.rows_loaded()
    width = page.eval("document.documentElement.scrollWidth")
    check(width <= 390, "the page is %d px wide on a 390 px phone" % width)
    boxes = page.eval("Array.from(document.querySelectorAll('#entries tbody td.message')).slice(0, 10)"
                      ".map(td => { const r = td.getBoundingClientRect(); return [r.left, r.right]; })")
    check(boxes, "no messages")
    for left, right in boxes:
        check(left >= 0 and right <= 390 and right - left > 200,
              "a message spans %d..%d px on a 390 px screen" % (left, right))
    page.screenshot(os.path.join(ctx.artefacts, "web_phone.png"))


def test_entry_details_and_keys(ctx):
    page = ctx.browser.new_page()
    page.goto(ctx.server.base + "/?q=rising#token=" + ctx.server.token("admin", ADMIN_PW))
    page.rows_loaded()
    check(page.eval("document.querySelector('#entries tbody mark').textContent") == "rising", "keyword not highlighted")
    check(page.eval("document.querySelector('#entries tbody td.message').textContent") == "Temp > 90 & rising <b>",
          "message text changed on the way")
    page.click("#entries tbody tr")
    page.wait("!document.querySelector('#details').hidden && document.querySelectorAll('#attributes dt').length > 5", "the details")
    pairs = dict(page.eval("Array.from(document.querySelectorAll('#attributes dt')).map(dt => [dt.textContent, dt.nextElementSibling.textContent])"))
    for name, value in (("UserName", "o'neil"), ("IPAddress", "192.0.2.10"), ("Message", "Temp > 90 & rising <b>"),
                        ("Severity", "Warning"), ("MessageId", "TSV0001")):
        check(pairs.get(name) == value, "details: %s is %r, not %r" % (name, pairs.get(name), value))
    check(len(page.eval("document.querySelector('#explanation').textContent")) > 10, "no explanation")
    check("entry=" in page.eval("location.search"), "the open entry is not in the address")
    # An Administrator comments.
    page.type_into("#comment-form textarea", "checked the fan <i>")
    page.eval("document.querySelector('#comment-form').requestSubmit()")
    page.wait("document.querySelector('#comment').textContent.startsWith('checked the fan <i> — admin')", "the new comment")
    page.screenshot(os.path.join(ctx.artefacts, "web_details.png"))
    link = page.eval("document.querySelector('#permalink').href")
    # Esc closes; j moves, Enter opens; / goes to the search.
    page.key("Escape")
    page.wait("document.querySelector('#details').hidden", "Esc to close")
    page.goto(ctx.server.base + "/")
    page.rows_loaded()
    ids = row_ids(page)
    page.eval("document.activeElement.blur()")
    page.key("j", "KeyJ", "j")
    page.key("j", "KeyJ", "j")
    page.key("k", "KeyK", "k")
    page.key("j", "KeyJ", "j")
    page.key("Enter", "Enter", "\r")
    page.wait("document.querySelector('#details-title').textContent === 'Entry %s'" % ids[1], "j, k and Enter to open the second row")
    page.key("Escape")
    page.key("/", "Slash", "/")
    check(page.eval("document.activeElement.name") == "keyword", "/ does not go to the search")
    # The permanent link opens the entry.
    page.goto(link)
    page.wait("!document.querySelector('#details').hidden && document.querySelector('#comment').textContent.startsWith('checked')",
              "the entry from its permanent link")


def test_address_holds_the_view(ctx):
    ctx.entries = ctx.server.entries()
    agent = ctx.entries[5]["Oem"]["Jrlctl"]["Agent"]
    page = ctx.browser.new_page()
    page.goto(ctx.server.base + "/?agent=%d&severity=Critical&top=25#token=%s" % (agent, ctx.server.token()))
    page.rows_loaded()
    want = [e["Id"] for e in ctx.entries if e["Oem"]["Jrlctl"]["Agent"] == agent and e.get("Severity") == "Critical"]
    check(page.total() == len(want), "agent %d, Critical: %d entries, not %d" % (agent, page.total(), len(want)))
    check(row_ids(page) == want[:25], "rows of the view from the address")
    check(page.eval("document.querySelector('#filters').agent.value") == str(agent), "the agent input")
    # Every filter and the page go into the address; back and forward walk the views.
    page.goto(ctx.server.base + "/?category=%d" % ctx.entries[0]["Oem"]["Jrlctl"]["Category"])
    page.rows_loaded()
    cat_total = page.total()
    check(cat_total == sum(1 for e in ctx.entries if e["Oem"]["Jrlctl"]["Category"] == ctx.entries[0]["Oem"]["Jrlctl"]["Category"]),
          "category filter")
    page.eval("(() => { const f = document.querySelector('#filters'); f.category.value = ''; f.severity.value = 'Warning'; f.top.value = '25'; f.requestSubmit(); })()")
    page.wait("location.search === '?severity=Warning&top=25'", "the address after Apply")
    page.wait("!document.querySelector('#next').disabled", "the Warning view's first page")
    page.click("#next")
    page.wait("location.search.includes('page=2') && document.querySelector('#page').textContent.startsWith('page 2')", "page 2")
    second = row_ids(page)
    page.eval("history.back()")
    page.wait("!location.search.includes('page=2') && document.querySelector('#page').textContent.startsWith('page 1')", "back to page 1")
    page.eval("history.back()")
    page.wait("location.search.startsWith('?category=') && document.querySelector('#filters').severity.value === ''", "back to the category view")
    page.wait("document.querySelector('#status').textContent.startsWith('%d matching')" % cat_total, "the category view again")
    page.eval("history.forward(); history.forward()")
    page.wait("location.search.includes('page=2') && document.querySelector('#filters').severity.value === 'Warning'", "forward to page 2")
    page.wait("JSON.stringify(Array.from(document.querySelectorAll('#entries tbody tr')).map(r => r.dataset.id)) === %s"
              % json.dumps(json.dumps(second, separators=(",", ":"))), "page 2's rows again")


def bar_sum(page):
    return page.eval("Array.from(document.querySelectorAll('#timeline rect.bar')).reduce((n, r) => n + Number(r.dataset.count), 0)")


def test_timeline(ctx):
    page = ctx.browser.new_page()
    page.goto(ctx.server.base + "/#token=" + ctx.server.token())
    page.rows_loaded()
    for address in ("/", "/?severity=Warning", "/?q=fan"):
        page.goto(ctx.server.base + address)
        page.rows_loaded()
        total = page.total()
        page.wait("document.querySelectorAll('#timeline g.bucket').length > 0", "the timeline")
        page.wait("%s === %d" % ("Array.from(document.querySelectorAll('#timeline rect.bar')).reduce((n, r) => n + Number(r.dataset.count), 0)", total),
                  "bars adding up to %d for %s (they add up to %d)" % (total, address, bar_sum(page)))
    page.goto(ctx.server.base + "/")
    page.rows_loaded()
    page.wait("document.querySelectorAll('#timeline g.bucket').length > 0", "the timeline")
    page.screenshot(os.path.join(ctx.artefacts, "web_timeline.png"), "#timeline-box")
    # The timeline's caption comes after the table: the rows must not move when it does.
    tops = page.eval("""(() => { const c = document.querySelector('#timeline-caption'), text = c.textContent;
      const top = () => document.querySelector('#entries').getBoundingClientRect().top;
      c.textContent = ''; const before = top(); c.textContent = text; return [before, top()]; })()""")
    check(tops[0] == tops[1], "the table moves from %s to %s px when the timeline's caption arrives" % tuple(tops))
    # A click on the tallest bar narrows the window to it.
    tallest = page.eval("""(() => { let best = null, most = -1;
      document.querySelectorAll('#timeline g.bucket').forEach((g, i) => {
        const n = Array.from(g.querySelectorAll('rect.bar')).reduce((s, r) => s + Number(r.dataset.count), 0);
        if (n > most) { most = n; best = i; } });
      return [best, most]; })()""")
    page.click("#timeline g.bucket:nth-of-type(%d)" % (tallest[0] + 1))
    page.wait("location.search.includes('from=') && location.search.includes('to=')", "the window in the address")
    page.wait("document.querySelector('#status').textContent.startsWith('%d matching')" % tallest[1],
              "%d entries in the narrowed window" % tallest[1])


def test_export_everything(ctx):
    page = ctx.browser.new_page()
    downloads = os.path.join(ctx.scratch, "downloads")
    os.makedirs(downloads, exist_ok=True)
    page.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
    page.goto(ctx.server.base + "/?severity=Warning&top=25#token=" + ctx.server.token())
    page.rows_loaded()
    want = [e["Id"] for e in ctx.server.entries() if e.get("Severity") == "Warning"]
    check(page.total() == len(want) and len(want) > 25, "the view holds more than a page")
    for fmt in ("jsonl", "csv"):
        path = os.path.join(downloads, "EventLog." + fmt)
        page.click("#export-" + fmt)
        deadline = time.time() + 10
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.05)
        check(os.path.exists(path), "no %s download" % fmt)
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
        if fmt == "jsonl":
            got = [json.loads(line)["Id"] for line in text.splitlines()]
        else:
            got = [row["Id"] for row in csv.DictReader(io.StringIO(text))]
        check(got == want, "%s export: %d entries, %d wanted" % (fmt, len(got), len(want)))


def test_dark_mode(ctx):
    page = ctx.browser.new_page()
    page.send("Emulation.setEmulatedMedia", features=[{"name": "prefers-color-scheme", "value": "dark"}])
    page.goto(ctx.server.base + "/#token=" + ctx.server.token())
    page.rows_loaded()
    bright = "(() => { const m = getComputedStyle(document.body).backgroundColor.match(/\\d+/g).map(Number);" \
             " return (m[0] + m[1] + m[2]) / 3; })()"
    check(page.eval(bright) < 60, "not dark under prefers-color-scheme: dark")
    page.screenshot(os.path.join(ctx.artefacts, "web_dark.png"))
    names = []
    for _ in range(3):
        page.click("#theme")
        names.append((page.eval("document.querySelector('#theme').textContent"), page.eval(bright)))
    check([n for n, _ in names] == ["Theme: dark", "Theme: light", "Theme: auto"], "switch: %s" % names)
    check(names[0][1] < 60 and names[1][1] > 200 and names[2][1] < 60, "switch colours: %s" % names)


# ---- live tail ----------------------------------------------------------------------------

def table_gets(page):
    """Counts the page's requests for the table from here on."""
    page.eval("""(() => { window.tableGets = 0; if (window.fetchCounted) return;
      window.fetchCounted = true; const f = window.fetch;
      window.fetch = (u, o) => { if (/\\/Entries\\?/.test(String(u))) window.tableGets++; return f(u, o); }; })()""")


def live_state(page):
    return page.eval("document.querySelector('#live-state').dataset.state")


def wait_live(page, timeout=5):
    page.wait("document.querySelector('#live-state').dataset.state === 'live'", "the live state", timeout)


def submit_and_time(ctx, page, text):
    """Submits an event and returns how long until its row is on the page."""
    ctx.server.tool("submit", "TSV0001", text, "--severity", "1")
    started = time.time()
    page.wait("Array.from(document.querySelectorAll('#entries tbody td.message')).some(td => td.textContent === %s)"
              % json.dumps(text), "the row of %r" % text, 5)
    return time.time() - started


def test_live_tail(ctx):
    page = ctx.browser.new_page()
    page.goto(ctx.server.base + "/?top=25#token=" + ctx.server.token("tail", TAIL_PW))
    page.rows_loaded()
    wait_live(page)
    table_gets(page)
    # Nothing new: no request for the table, not even after more than the old poll's period.
    time.sleep(3.5)
    check(page.eval("window.tableGets") == 0, "%d table requests while idle and live" % page.eval("window.tableGets"))
    took = submit_and_time(ctx, page, "live tail one")
    check(took < 1.0 * TIME_SCALE, "the new row took %.2f s" % took)
    check(page.eval("document.querySelector('#entries tbody tr').classList.contains('new')"), "the new row is not marked")
    check(page.eval("window.tableGets") == 1, "%d table requests for one event" % page.eval("window.tableGets"))
    total = page.total()
    # On page 2 new events are counted, not shown.
    page.click("#next")
    page.wait("document.querySelector('#page').textContent.startsWith('page 2')", "page 2")
    second = row_ids(page)
    for i in range(3):
        ctx.server.tool("submit", "TSV0001", "while on page 2 #%d" % i, "--severity", "3")
    page.wait("!document.querySelector('#live-new').hidden && "
              "document.querySelector('#live-new-text').textContent === '3 new'", "the '3 new' notice", 3)
    check(row_ids(page) == second, "page 2's rows changed under the reader")
    page.screenshot(os.path.join(ctx.artefacts, "web_live_new.png"))
    page.click("#live-show")
    page.wait("document.querySelector('#page').textContent.startsWith('page 1') && "
              "document.querySelector('#entries tbody td.message').textContent === 'while on page 2 #2'", "page 1 after show")
    check(page.total() == total + 3, "total %d after show, %d wanted" % (page.total(), total + 3))
    check(page.eval("document.querySelector('#live-new').hidden"), "the notice stays after show")
    # Paused, nothing comes in; resumed, what came meanwhile is there (the stream resumes
    # after the last event it gave).
    page.click("#live-toggle")
    check(live_state(page) == "paused", "state after Pause: " + live_state(page))
    ctx.server.tool("submit", "TSV0001", "while paused", "--severity", "1")
    time.sleep(1.0)
    check(page.eval("document.querySelector('#entries tbody td.message').textContent") != "while paused",
          "a row came in while paused")
    page.click("#live-toggle")
    page.wait("document.querySelector('#entries tbody td.message').textContent === 'while paused'", "the row after Resume", 3)
    wait_live(page)


def test_live_tail_reconnects(ctx):
    proxy = Proxy(ctx.server.base)
    try:
        page = ctx.browser.new_page()
        page.goto(proxy.base + "/#token=" + ctx.server.token("tail", TAIL_PW))
        page.rows_loaded()
        wait_live(page)
        # The connection drops and the server cannot be reached for a while.
        proxy.refusing = True
        proxy.cut()
        page.wait("document.querySelector('#live-state').dataset.state === 'reconnecting'", "the reconnecting state", 3)
        page.screenshot(os.path.join(ctx.artefacts, "web_reconnecting.png"), "#live")
        ctx.server.tool("submit", "TSV0001", "while away", "--severity", "2")
        time.sleep(1.5)
        check(live_state(page) == "reconnecting", "state while away: " + live_state(page))
        proxy.refusing = False
        wait_live(page, 10)
        # The event of the break comes with the resumed stream.
        page.wait("document.querySelector('#entries tbody td.message').textContent === 'while away'", "the row of the break", 3)
        check(submit_and_time(ctx, page, "after the break") < 1.0 * TIME_SCALE, "slow after the break")
        # Now that the page has an event's ID, a second break resumes the stream after it: the
        # request says where, and the event of the break comes over the stream.
        page.eval("""(() => { window.resumedAfter = []; const f = window.fetch;
          window.fetch = (u, o) => { if (String(u).includes('/EventService/SSE'))
            window.resumedAfter.push((o && o.headers && o.headers['Last-Event-ID']) || null); return f(u, o); }; })()""")
        proxy.refusing = True
        proxy.cut()
        page.wait("document.querySelector('#live-state').dataset.state === 'reconnecting'", "the second break", 3)
        ctx.server.tool("submit", "TSV0001", "second break", "--severity", "2")
        proxy.refusing = False
        wait_live(page, 10)
        page.wait("document.querySelector('#entries tbody td.message').textContent === 'second break'", "the row of the second break", 3)
        resumed = page.eval("window.resumedAfter")
        check(resumed and all(r and re.match(r"^\d+\.\d+$", r) for r in resumed),
              "reconnected with Last-Event-ID %s" % resumed)
    finally:
        proxy.stop()


def test_live_tail_refused(ctx):
    """With the account's streams all taken the page polls, and says so."""
    token = ctx.server.token("tail", TAIL_PW)
    held = []
    try:
        while True:
            req = urllib.request.Request(ctx.server.base + "/redfish/v1/EventService/SSE",
                                         headers={"X-Auth-Token": token})
            try:
                held.append(urllib.request.urlopen(req, timeout=10))
            except urllib.error.HTTPError as e:
                check(e.code == 503, "stream refused with %d" % e.code)
                break
            check(len(held) < 50, "streams never refused")
        page = ctx.browser.new_page()
        page.goto(ctx.server.base + "/#token=" + token)
        page.rows_loaded()
        page.wait("document.querySelector('#live-state').dataset.state === 'polling'", "the polling state")
        check(submit_and_time(ctx, page, "seen by polling") < 4.5 * TIME_SCALE, "polling too slow")
    finally:
        for r in held:
            r.close()


TESTS = [test_login_errors_and_names, test_badge_readable_during_highlight, test_times_in_another_zone,
         test_server_zone_across_a_change,
         test_phone_layout, test_entry_details_and_keys, test_address_holds_the_view, test_timeline,
         test_export_everything, test_dark_mode, test_live_tail, test_live_tail_reconnects,
         test_live_tail_refused]


class Context:
    pass


def main():
    jrlctl, artefacts = sys.argv[1], sys.argv[2]
    os.makedirs(artefacts, exist_ok=True)
    only = sys.argv[3:]
    ctx = Context()
    ctx.artefacts = artefacts
    ctx.scratch = tempfile.mkdtemp(prefix="jrl-web-")
    failures = 0
    try:
        ctx.server = Server(jrlctl, ctx.scratch)
        ctx.browser = Browser(ctx.scratch)
        ctx.entries = ctx.server.entries()
        for test in TESTS:
            if only and test.__name__ not in only:
                continue
            started = time.time()
            try:
                test(ctx)
                print("ok    %s (%.1f s)" % (test.__name__, time.time() - started), flush=True)
            except Exception:
                failures += 1
                print("FAIL  %s (%.1f s)\n%s" % (test.__name__, time.time() - started, traceback.format_exc()), flush=True)
            ctx.browser.close_pages()
    finally:
        if hasattr(ctx, "browser"):
            ctx.browser.stop()
        if hasattr(ctx, "server"):
            ctx.server.stop()
            with open(os.path.join(ctx.scratch, "serve.err")) as f:
                if failures:
                    print("server said:\n" + f.read()[-3000:])
        shutil.rmtree(ctx.scratch, ignore_errors=True)
    print("screenshots in " + artefacts)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
