// The event log page: logs in with a Redfish session, lists the entries of a log service with
// the filters applied by the server (so the total is the true number of matches), draws the
// matches over time from the server's counts, opens an entry's details, exports the view, and
// follows the event stream for new entries (polling only while the stream is refused). The view (filters, page, open entry) lives in the address, so it can
// be bookmarked and sent; back and forward walk through views. Everything shown is built with
// textContent: no text from the log is ever parsed as HTML.
"use strict";

const SERVICES = "/redfish/v1/Managers/BMC/LogServices/";
const SESSIONS = "/redfish/v1/SessionService/Sessions";
const STREAM = "/redfish/v1/EventService/SSE";
const ZONE = "/redfish/v1/Managers/BMC/Oem/Jrlctl/TimeZone";
const POLL_MS = 3000;
const RETRY_MS = 1000;      // the first wait before reconnecting; doubled up to RETRY_MAX_MS
const RETRY_MAX_MS = 30000;
const BUCKETS = 60;
const SVG = "http://www.w3.org/2000/svg";

const state = {
  token: null, user: null, role: null, skip: 0, total: 0, newest: null, timer: null,
  // The server's zone: its name and its offsets (minutes east of UTC) from each instant on
  // (ms), oldest first, as GET …/Oem/Jrlctl/TimeZone gives them.
  zone: { name: "UTC", offsets: [{ since: -Infinity, offset: 0, abbr: "UTC" }] },
  entry: null,     // the Id of the open entry
};

// The event stream: where it stands, the last event ID seen (to resume after a break), and
// how long to wait before the next try.
const live = {
  mode: "off",     // off, connecting, live, reconnecting, paused, polling
  lastId: null, abort: null, retryTimer: null, wait: RETRY_MS, fresh: 0, refresh: null,
};

const $ = (sel) => document.querySelector(sel);
const form = () => $("#filters");

// ---- times: one zone for what is shown and what is typed --------------------------------

function offsetText(minutes) {
  const sign = minutes < 0 ? "-" : "+";
  const m = Math.abs(minutes);
  return sign + String(Math.floor(m / 60)).padStart(2, "0") + ":" + String(m % 60).padStart(2, "0");
}

function parseOffset(text) {
  const m = /([+-])(\d\d):(\d\d)$/.exec(text || "");
  return m ? (m[1] === "-" ? -1 : 1) * (Number(m[2]) * 60 + Number(m[3])) : 0;
}

const zoneMode = () => form().tz.value;
const pad = (n) => String(n).padStart(2, "0");

// The server's offset and its abbreviation at an instant (ms).
function zoneAt(ms) {
  const list = state.zone.offsets;
  let lo = 0, hi = list.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (list[mid].since <= ms) lo = mid; else hi = mid - 1;
  }
  return list[lo];
}

// The instant of a wall time in the server's zone (wall: its fields read as UTC, in ms). Of
// two instants with that wall time (the hour repeated when clocks go back) the earlier; a wall
// time the clocks skipped is read with the offset before the change, as mktime does.
function serverInstant(wall) {
  const day = 86400000;
  const offsets = new Set([zoneAt(wall - 2 * day).offset]);
  for (const z of state.zone.offsets)
    if (z.since > wall - 2 * day && z.since < wall + 2 * day) offsets.add(z.offset);
  let best = null;
  for (const o of offsets) {
    const t = wall - o * 60000;
    if (zoneAt(t).offset === o && (best === null || t < best)) best = t;
  }
  return best !== null ? best : wall - zoneAt(wall - day).offset * 60000;
}

// "YYYY-MM-DDTHH:MM:SS" of a Date in the chosen zone.
function wallTime(d) {
  if (zoneMode() === "server") {
    const s = new Date(d.getTime() + zoneAt(d.getTime()).offset * 60000);
    return s.getUTCFullYear() + "-" + pad(s.getUTCMonth() + 1) + "-" + pad(s.getUTCDate()) + "T" +
      pad(s.getUTCHours()) + ":" + pad(s.getUTCMinutes()) + ":" + pad(s.getUTCSeconds());
  }
  return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + "T" +
    pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds());
}

// The instant of a From/To input's value, read in the chosen zone; null when empty.
function inputInstant(value) {
  if (!value) return null;
  const full = value.length === 16 ? value + ":00" : value;
  if (zoneMode() !== "server") {
    const d = new Date(full);
    return isNaN(d.getTime()) ? null : d;
  }
  const wall = new Date(full + "Z").getTime();
  return isNaN(wall) ? null : new Date(serverInstant(wall));
}

// How an entry's Created reads in the chosen zone. In the server's zone its own offset is the
// server's at that time, so the text is shown as it came.
function shownTime(iso) {
  if (!iso) return "";
  const m = /^(\d{4}-\d\d-\d\d)T(\d\d:\d\d:\d\d)/.exec(iso);
  if (zoneMode() === "server" && m) return m[1] + " " + m[2];
  const d = new Date(iso);
  return isNaN(d.getTime()) ? iso : wallTime(d).replace("T", " ");
}

function showZone() {
  let text;
  if (zoneMode() === "server") {
    const z = zoneAt(Date.now());
    text = "server: " + state.zone.name + " (" + z.abbr + ", UTC" + offsetText(z.offset) + " now)";
  } else {
    const name = Intl.DateTimeFormat().resolvedOptions().timeZone || "local";
    text = name + ": UTC" + offsetText(-new Date().getTimezoneOffset());
  }
  $("#zone").textContent = text;
}

const isoZ = (d) => d.toISOString().replace(/\.\d{3}Z$/, "Z");

// ---- the view and the address -----------------------------------------------------------

function quote(text) {
  return "'" + text.replace(/'/g, "''") + "'";
}

// The $filter of the filter form.
function filterText() {
  const f = form();
  const parts = [];
  const sev = f.severity.value;
  if (sev === "Unspecified") parts.push("not (Severity ge 'OK')");
  else if (sev) parts.push("Severity eq " + quote(sev));
  if (f.log.value === "EventLog") {
    if (f.category.value !== "") parts.push("Category eq " + Number(f.category.value));
    if (f.agent.value !== "") parts.push("Agent eq " + Number(f.agent.value));
  }
  const since = inputInstant(f.since.value), until = inputInstant(f.until.value);
  if (since) parts.push("Created ge " + quote(isoZ(since)));
  if (until) parts.push("Created le " + quote(isoZ(until)));
  const prefix = f.prefix.value.trim();
  if (prefix) parts.push("startswith(MessageId," + quote(prefix) + ")");
  const word = f.keyword.value.trim();
  if (word) parts.push("(contains(Message," + quote(word) + ") or contains(MessageId," + quote(word) + "))");
  return parts.join(" and ");
}

// The address of the view: every filter, the page and the open entry.
function viewAddress() {
  const f = form();
  const p = new URLSearchParams();
  if (f.log.value !== "EventLog") p.set("log", f.log.value);
  if (f.severity.value) p.set("severity", f.severity.value);
  if (f.category.value !== "") p.set("category", f.category.value);
  if (f.agent.value !== "") p.set("agent", f.agent.value);
  const since = inputInstant(f.since.value), until = inputInstant(f.until.value);
  if (since) p.set("from", isoZ(since));
  if (until) p.set("to", isoZ(until));
  if (f.tz.value !== "server") p.set("tz", f.tz.value);
  if (f.prefix.value.trim()) p.set("id", f.prefix.value.trim());
  if (f.keyword.value.trim()) p.set("q", f.keyword.value.trim());
  if (f.top.value !== "50") p.set("top", f.top.value);
  const page = Math.floor(state.skip / Number(f.top.value)) + 1;
  if (page > 1) p.set("page", String(page));
  if (state.entry !== null) p.set("entry", state.entry);
  const q = p.toString();
  return location.pathname + (q ? "?" + q : "");
}

function remember(replace) {
  const where = viewAddress();
  if (where === location.pathname + location.search) return;
  if (replace) history.replaceState(null, "", where); else history.pushState(null, "", where);
}

function choose(select, value, fallback) {
  select.value = value;
  if (select.value !== value) select.value = fallback;
}

// Sets the form from the address.
function readAddress() {
  const p = new URLSearchParams(location.search);
  const f = form();
  choose(f.log, p.get("log") || "EventLog", "EventLog");
  choose(f.severity, p.get("severity") || "", "");
  choose(f.tz, p.get("tz") || "server", "server");
  choose(f.top, p.get("top") || "50", "50");
  f.category.value = p.get("category") || "";
  f.agent.value = p.get("agent") || "";
  for (const [name, key] of [["since", "from"], ["until", "to"]]) {
    const d = p.get(key) ? new Date(p.get(key)) : null;
    f[name].value = d && !isNaN(d.getTime()) ? wallTime(d) : "";
  }
  f.prefix.value = p.get("id") || "";
  f.keyword.value = p.get("q") || "";
  const page = Math.max(1, Number(p.get("page")) || 1);
  state.skip = (page - 1) * Number(f.top.value);
  state.entry = p.get("entry");
  showZone();
  fitLog();
}

// Category and agent are the event log's; the SEL has neither.
function fitLog() {
  const sel = form().log.value === "SEL";
  form().category.disabled = sel;
  form().agent.disabled = sel;
}

// ---- talking to the server --------------------------------------------------------------

async function call(method, path, body) {
  const headers = { Accept: "application/json" };
  if (state.token) headers["X-Auth-Token"] = state.token;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const res = await fetch(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  let data = null;
  if (res.status !== 204) {
    try { data = await res.json(); } catch (e) { data = null; }
  }
  return { res, data };
}

function errorText(data, res) {
  return (data && data.error && data.error.message) || res.status + " " + res.statusText;
}

function showLogin(message) {
  state.token = null;
  sessionStorage.removeItem("jrlToken");
  stopLive("off");
  $("#log").hidden = true;
  $("#details").hidden = true;
  $("#logout").hidden = true;
  $("#who").textContent = "";
  $("#login").hidden = false;
  $("#login-error").textContent = message || "";
}

function showWho() {
  $("#who").textContent = state.user
    ? "Logged in as " + state.user + (state.role ? " (" + state.role + ")" : "") : "";
}

async function showLog() {
  $("#login").hidden = true;
  $("#log").hidden = false;
  $("#logout").hidden = false;
  showWho();
  // A token from the address names no one: ask who it belongs to.
  if (!state.user || !state.role) {
    const { res, data } = await call("GET", SESSIONS);
    if (res.status === 401) return showLogin("The session ended; log in again.");
    const me = data && data.Oem && data.Oem.Jrlctl;
    if (me) {
      state.user = me.UserName;
      state.role = me.Role;
      sessionStorage.setItem("jrlUser", state.user);
      sessionStorage.setItem("jrlRole", state.role);
      showWho();
    }
  }
  const { data } = await call("GET", ZONE);
  if (data && Array.isArray(data.Offsets) && data.Offsets.length) {
    state.zone = {
      name: String(data.Name || ""),
      offsets: data.Offsets.map((z, i) => ({
        since: i === 0 ? -Infinity : Number(z.Since) * 1000,
        offset: Math.round(Number(z.OffsetSeconds) / 60),
        abbr: String(z.Abbreviation || ""),
      })),
    };
  } else {
    // An older server: its offset now is all there is.
    const { data: log } = await call("GET", SERVICES + "EventLog");
    const offset = parseOffset(log && log.DateTimeLocalOffset);
    state.zone = { name: "UTC" + offsetText(offset), offsets: [{ since: -Infinity, offset, abbr: "" }] };
  }
  readAddress();
  await load();
  if (state.entry !== null) openEntry(state.entry, false);
  startLive();
}

// ---- live tail --------------------------------------------------------------------------

const CONNECTION_TEXT = {
  connecting: "connecting…", live: "live", reconnecting: "reconnecting…", paused: "paused",
  polling: "polling every 3 s (event stream refused)", off: "",
};

function setConnection(mode, detail) {
  live.mode = mode;
  const el = $("#live-state");
  el.dataset.state = mode;
  el.textContent = CONNECTION_TEXT[mode] + (detail ? " — " + detail : "");
  el.title = detail || "";
  $("#live-toggle").textContent = mode === "paused" ? "Resume" : "Pause";
  if (mode !== "polling") { clearInterval(state.timer); state.timer = null; }
}

function stopLive(mode) {
  clearTimeout(live.retryTimer);
  live.retryTimer = null;
  if (live.abort) { live.abort.abort(); live.abort = null; }
  setConnection(mode);
}

function retryLater(ms) {
  clearTimeout(live.retryTimer);
  live.retryTimer = setTimeout(startLive, ms);
}

async function startLive() {
  if (!state.token || live.mode === "paused") return;
  clearTimeout(live.retryTimer);
  if (live.abort) live.abort.abort();
  const mine = new AbortController();
  live.abort = mine;
  if (live.mode !== "reconnecting" && live.mode !== "polling") setConnection("connecting");
  const headers = { Accept: "text/event-stream", "X-Auth-Token": state.token };
  if (live.lastId) headers["Last-Event-ID"] = live.lastId;
  let res;
  try {
    res = await fetch(STREAM, { headers, signal: mine.signal, cache: "no-store" });
  } catch (e) {
    if (live.abort === mine) dropped();
    return;
  }
  if (live.abort !== mine) return;
  if (res.status === 401) return showLogin("The session ended; log in again.");
  if (!res.ok) {
    // Refused (too many streams, say): poll instead, and ask for the stream again later.
    let data = null;
    try { data = await res.json(); } catch (e) { data = null; }
    if (live.abort !== mine) return;
    live.abort = null;
    const after = Number(res.headers.get("Retry-After")) || 5;
    if (live.mode !== "polling") {
      setConnection("polling", errorText(data, res));
      state.timer = setInterval(() => load(true), POLL_MS);
    }
    retryLater(Math.max(after * 1000, 10000));
    return;
  }
  // After polling, or a break with no event seen yet (so no place to resume from), what came
  // meanwhile is read once.
  const catchUp = live.mode === "polling" || (live.mode === "reconnecting" && !headers["Last-Event-ID"]);
  setConnection("live");
  live.wait = RETRY_MS;
  if (catchUp) caughtUp();
  try {
    await readEvents(res.body.getReader(), mine);
  } catch (e) {
    // a dropped connection; handled below
  }
  if (live.abort === mine) dropped();
}

function caughtUp() {
  if (state.skip === 0) load(true); else countNew();
}

function dropped() {
  live.abort = null;
  setConnection("reconnecting", "next try in " + Math.round(live.wait / 1000) + " s");
  retryLater(live.wait);
  live.wait = Math.min(RETRY_MAX_MS, live.wait * 2);
}

// Reads server-sent events: blocks of lines ended by a blank line; "id:" and "data:" fields,
// comments (":") ignored.
async function readEvents(reader, mine) {
  const decoder = new TextDecoder();
  let buffer = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done || live.abort !== mine) return;
    buffer += decoder.decode(value, { stream: true }).replace(/\r\n?/g, "\n");
    let end;
    while ((end = buffer.indexOf("\n\n")) !== -1) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      let id = null, data = [];
      for (const line of block.split("\n")) {
        if (line === "" || line.startsWith(":")) continue;
        const colon = line.indexOf(":");
        const field = colon === -1 ? line : line.slice(0, colon);
        let text = colon === -1 ? "" : line.slice(colon + 1);
        if (text.startsWith(" ")) text = text.slice(1);
        if (field === "id") id = text;
        else if (field === "data") data.push(text);
        else if (field === "retry" && /^\d+$/.test(text)) live.wait = Math.max(RETRY_MS, Number(text));
      }
      if (id !== null) live.lastId = id;
      if (data.length) onEvent(data.join("\n"));
    }
  }
}

function onEvent(text) {
  let event;
  try { event = JSON.parse(text); } catch (e) { return; }
  const here = SERVICES + form().log.value + "/";
  const mine = (event.Events || []).some((r) =>
    ((r.OriginOfCondition && r.OriginOfCondition["@odata.id"]) || "").startsWith(here));
  if (!mine) return;
  // Many events at once make one request: the table (page 1) or the count (other pages).
  clearTimeout(live.refresh);
  live.refresh = setTimeout(() => (state.skip === 0 ? load(true) : countNew()), 100);
}

// On a page other than the first, how many matching entries came since it was loaded.
async function countNew() {
  const params = viewParams();
  params.set("$top", "1");
  const shownTotal = state.total;
  const { res, data } = await call("GET", SERVICES + form().log.value + "/Entries?" + params.toString());
  if (!res.ok || !data || state.skip === 0 || shownTotal !== state.total) return;
  showFresh((data["Members@odata.count"] || 0) - state.total);
}

function showFresh(n) {
  live.fresh = Math.max(0, n);
  const box = $("#live-new");
  box.hidden = live.fresh === 0;
  $("#live-new-text").textContent = live.fresh + " new";
}

function togglePause() {
  if (live.mode === "paused") {
    setConnection(live.lastId ? "connecting" : "reconnecting");
    startLive(); // resumes after the last event seen, or reads the table again
  } else {
    stopLive("paused");
  }
}

// ---- the table --------------------------------------------------------------------------

const COLUMNS = {
  EventLog: [["Time", "time"], ["Severity", "sev"], ["Message ID", "msgid"], ["Message", "message"], ["Agent", "agent"]],
  SEL: [["Record", "recid"], ["Time", "time"], ["Severity", "sev"], ["Sensor", "sensor"], ["Message", "message"]],
};

function severityOf(e) {
  return e.Severity || "Unspecified";
}

function badge(severity) {
  const span = document.createElement("span");
  span.className = "badge sev-" + severity.toLowerCase();
  span.textContent = severity;
  return span;
}

// text with every case-insensitive occurrence of word in <mark>.
function highlighted(parent, text, word) {
  if (!word) { parent.textContent = text; return; }
  const lower = text.toLowerCase(), w = word.toLowerCase();
  let at = 0;
  for (let i = lower.indexOf(w); i !== -1; i = lower.indexOf(w, at)) {
    if (i > at) parent.append(text.slice(at, i));
    const mark = document.createElement("mark");
    mark.textContent = text.slice(i, i + w.length);
    parent.append(mark);
    at = i + w.length;
  }
  if (at < text.length) parent.append(text.slice(at));
}

function sensorText(e) {
  const oem = (e.Oem && e.Oem.Jrlctl) || {};
  const parts = [];
  if (oem.SensorType !== undefined) parts.push("type " + oem.SensorType);
  if (e.SensorNumber !== undefined) parts.push("#" + e.SensorNumber);
  return parts.join(" ");
}

function fillRow(row, e, log, word) {
  const oem = (e.Oem && e.Oem.Jrlctl) || {};
  for (const [, cls] of COLUMNS[log]) {
    const td = row.insertCell();
    td.className = cls;
    if (cls === "time") td.textContent = shownTime(e.Created);
    else if (cls === "sev") td.append(badge(severityOf(e)));
    else if (cls === "msgid") highlighted(td, oem.MessageId || e.MessageId || "", word);
    else if (cls === "agent") td.textContent = oem.Agent !== undefined ? String(oem.Agent) : "";
    else if (cls === "recid") td.textContent = e.Id;
    else if (cls === "sensor") td.textContent = sensorText(e);
    else if (cls === "message") {
      const text = [e.Message || "", oem.SecondaryText || ""].filter(Boolean).join(" — ");
      highlighted(td, text, word);
    }
  }
}

function render(data, poll) {
  const log = form().log.value;
  const head = $("#columns");
  if (head.dataset.log !== log) {
    head.textContent = "";
    for (const [name] of COLUMNS[log]) {
      const th = document.createElement("th");
      th.textContent = name;
      head.append(th);
    }
    head.dataset.log = log;
  }
  const body = $("#entries tbody");
  const members = data.Members || [];
  const firstId = members.length ? members[0].Id : null;
  const fresh = poll && state.skip === 0 && state.newest !== null && firstId !== state.newest;
  const current = body.querySelector("tr.current");
  const currentId = current ? current.dataset.id : null;
  const focused = document.activeElement && document.activeElement.parentNode === body;
  const word = form().keyword.value.trim();
  body.textContent = "";
  for (const e of members) {
    const row = body.insertRow();
    row.dataset.id = e.Id;
    row.tabIndex = 0;
    if (fresh && Number(e.Id) > Number(state.newest)) row.classList.add("new");
    if (e.Id === currentId) row.classList.add("current");
    fillRow(row, e, log, word);
  }
  if (focused && body.querySelector("tr.current")) body.querySelector("tr.current").focus();
  if (state.skip === 0) state.newest = firstId;
  state.total = data["Members@odata.count"] || 0;
  if (!poll || state.skip === 0) showFresh(0);
  const top = Number(form().top.value);
  const pages = Math.max(1, Math.ceil(state.total / top));
  const page = Math.floor(state.skip / top) + 1;
  $("#status").textContent = state.total === 0 ? "-- No entries --"
    : state.total + " matching entr" + (state.total === 1 ? "y" : "ies");
  $("#page").textContent = "page " + page + " of " + pages;
  $("#prev").disabled = state.skip === 0;
  $("#next").disabled = !data["Members@odata.nextLink"];
}

function viewParams() {
  const params = new URLSearchParams();
  const filter = filterText();
  if (filter) params.set("$filter", filter);
  return params;
}

let loads = 0; // requests of the table sent; an answer to an older one is dropped

async function load(poll) {
  const f = form();
  const mine = ++loads;
  const params = viewParams();
  params.set("$skip", String(state.skip));
  params.set("$top", f.top.value);
  const { res, data } = await call("GET", SERVICES + f.log.value + "/Entries?" + params.toString());
  if (mine !== loads) return;
  if (res.status === 401) return showLogin("The session ended; log in again.");
  if (!res.ok) {
    $("#status").textContent = errorText(data, res);
    return;
  }
  const changed = !poll || state.total !== (data["Members@odata.count"] || 0);
  render(data, poll);
  if (changed) loadTimeline();
}

// ---- the timeline -----------------------------------------------------------------------

const STACK = ["Critical", "Warning", "OK", "Unspecified"];

async function loadTimeline() {
  const f = form();
  const params = viewParams();
  params.set("buckets", String(BUCKETS));
  const since = inputInstant(f.since.value), until = inputInstant(f.until.value);
  if (since) params.set("from", isoZ(since));
  if (until) params.set("to", isoZ(until));
  const { res, data } = await call("GET", SERVICES + f.log.value + "/Oem/Jrlctl/Timeline?" + params.toString());
  if (!res.ok || !data) return;
  drawTimeline(data);
}

function svgElement(name, attrs) {
  const el = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  return el;
}

function drawTimeline(t) {
  const svg = $("#timeline");
  svg.textContent = "";
  const buckets = t.Buckets || [];
  const height = 60, width = Math.max(1, buckets.length) * 10;
  svg.setAttribute("viewBox", "0 0 " + width + " " + height);
  const sums = buckets.map((b) => STACK.reduce((n, s) => n + (b[s] || 0), 0));
  const most = Math.max(1, ...sums);
  buckets.forEach((b, i) => {
    const g = svgElement("g", { class: "bucket", "data-start": b.Start, "data-seconds": t.BucketSeconds });
    g.append(svgElement("rect", { class: "slot", x: i * 10, y: 0, width: 10, height }));
    let y = height;
    for (const s of STACK) {
      const n = b[s] || 0;
      if (!n) continue;
      const h = (n / most) * (height - 2);
      y -= h;
      g.append(svgElement("rect", { class: "bar bar-" + s.toLowerCase(), x: i * 10 + 1, y, width: 8, height: h, "data-count": n }));
    }
    const title = svgElement("title", {});
    const parts = STACK.filter((s) => b[s]).map((s) => b[s] + " " + s);
    title.textContent = shownTime(b.Start) + ": " + (parts.join(", ") || "none") + " (click to narrow)";
    g.append(title);
    g.addEventListener("click", () => narrowTo(b.Start, t.BucketSeconds));
    svg.append(g);
  });
  $("#timeline-caption").textContent = (t.Total || 0) + " events from " + shownTime(t.From) + " to " +
    shownTime(t.To) + ", " + durationText(t.BucketSeconds) + " a bar; click a bar to narrow the window.";
}

function durationText(s) {
  if (s % 86400 === 0) return s / 86400 + " d";
  if (s % 3600 === 0) return s / 3600 + " h";
  if (s % 60 === 0) return s / 60 + " min";
  if (s >= 7200) return (s / 3600).toFixed(1) + " h";
  if (s >= 120) return Math.round(s / 60) + " min";
  return s + " s";
}

function narrowTo(startIso, seconds) {
  const start = new Date(startIso);
  form().since.value = wallTime(start);
  form().until.value = wallTime(new Date(start.getTime() + (seconds - 1) * 1000));
  apply();
}

// ---- an entry's details -----------------------------------------------------------------

function attributeList(e) {
  const out = [];
  const add = (name, value) => {
    if (value === undefined || value === null || value === "") return;
    out.push([name, Array.isArray(value) ? value.join(", ") : typeof value === "object" ? JSON.stringify(value) : String(value)]);
  };
  add("Id", e.Id);
  add("Created", shownTime(e.Created) + " (" + e.Created + ")");
  add("Severity", severityOf(e));
  add("Entry type", e.EntryType);
  add("Message", e.Message);
  add("Message ID", e.MessageId);
  add("Arguments", e.MessageArgs);
  for (const [k, v] of Object.entries(e)) {
    if (k.startsWith("@") || ["Id", "Created", "Severity", "EntryType", "Message", "MessageId", "MessageArgs", "Resolution", "Oem", "Name"].includes(k)) continue;
    add(k, v);
  }
  const oem = (e.Oem && e.Oem.Jrlctl) || {};
  for (const [k, v] of Object.entries(oem)) {
    if (k.startsWith("@") || k === "Comment" || k === "Explanation") continue;
    add(k === "JobId" ? "Job" : k, v);
  }
  return out;
}

function entryAddress(id) {
  const p = new URLSearchParams();
  if (form().log.value !== "EventLog") p.set("log", form().log.value);
  p.set("entry", id);
  return location.pathname + "?" + p.toString();
}

async function openEntry(id, push) {
  state.entry = String(id);
  if (push) remember(false);
  const box = $("#details");
  box.hidden = false;
  $("#details-title").textContent = "Entry " + id;
  $("#details-error").textContent = "";
  $("#attributes").textContent = "";
  $("#permalink").href = entryAddress(id);
  const { res, data } = await call("GET", SERVICES + form().log.value + "/Entries/" + encodeURIComponent(id));
  if (String(id) !== state.entry) return; // another was opened meanwhile
  if (res.status === 401) return showLogin("The session ended; log in again.");
  if (!res.ok) {
    $("#details-error").textContent = errorText(data, res);
    return;
  }
  const dl = $("#attributes");
  for (const [name, value] of attributeList(data)) {
    const dt = document.createElement("dt");
    dt.textContent = name;
    const dd = document.createElement("dd");
    dd.textContent = value;
    dl.append(dt, dd);
  }
  const oem = (data.Oem && data.Oem.Jrlctl) || {};
  $("#explanation").textContent = oem.Explanation || "The registry has no explanation of this message.";
  $("#action").textContent = data.Resolution || "None given.";
  const c = oem.Comment;
  $("#comment").textContent = c ? c.Text + " — " + c.UserName + ", " + shownTime(c.Created) : "No comment.";
  const commentForm = $("#comment-form");
  commentForm.hidden = !(state.role === "Administrator" && data.EntryType === "Event");
  commentForm.dataset.target = data["@odata.id"] + "/Actions/Oem/JrlctlLogEntry.AddComment";
  $("#comment-error").textContent = "";
  $("#close").focus();
}

function closeEntry(push) {
  if ($("#details").hidden) return;
  $("#details").hidden = true;
  const id = state.entry;
  state.entry = null;
  if (push) remember(false);
  const row = id && $("#entries tbody").querySelector('tr[data-id="' + CSS.escape(id) + '"]');
  if (row) row.focus();
}

async function saveComment(event) {
  event.preventDefault();
  const f = event.target;
  const { res, data } = await call("POST", f.dataset.target, { Text: f.text.value });
  if (res.status !== 204) {
    $("#comment-error").textContent = errorText(data, res);
    return;
  }
  f.text.value = "";
  openEntry(state.entry, false);
}

// ---- export -----------------------------------------------------------------------------

async function exportView(format) {
  const params = viewParams();
  params.set("format", format);
  const log = form().log.value;
  const status = $("#export-status");
  status.textContent = "Exporting…";
  const headers = {};
  if (state.token) headers["X-Auth-Token"] = state.token;
  const res = await fetch(SERVICES + log + "/Oem/Jrlctl/Export?" + params.toString(), { headers });
  if (!res.ok) {
    let data = null;
    try { data = await res.json(); } catch (e) { data = null; }
    status.textContent = errorText(data, res);
    return;
  }
  const url = URL.createObjectURL(await res.blob());
  const a = document.createElement("a");
  a.href = url;
  a.download = log + "." + format;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  status.textContent = "Exported " + state.total + " entries as " + a.download + ".";
}

// ---- keys, theme, start -----------------------------------------------------------------

function moveCurrent(step) {
  const rows = Array.from($("#entries tbody").rows);
  if (!rows.length) return;
  const at = rows.findIndex((r) => r.classList.contains("current"));
  const next = rows[Math.min(rows.length - 1, Math.max(0, at === -1 ? 0 : at + step))];
  rows.forEach((r) => r.classList.remove("current"));
  next.classList.add("current");
  next.focus();
}

function onKey(e) {
  if ($("#log").hidden || e.ctrlKey || e.metaKey || e.altKey) return;
  if (e.key === "Escape") { closeEntry(true); return; }
  const typing = /^(INPUT|TEXTAREA|SELECT)$/.test(e.target.tagName);
  if (typing) return;
  if (e.key === "/") { e.preventDefault(); form().keyword.focus(); form().keyword.select(); }
  else if (e.key === "j") moveCurrent(1);
  else if (e.key === "k") moveCurrent(-1);
  else if (e.key === "Enter" && e.target.tagName === "TR") { e.preventDefault(); openEntry(e.target.dataset.id, true); }
}

const THEMES = ["auto", "dark", "light"];

function setTheme(name) {
  if (name === "auto") delete document.documentElement.dataset.theme;
  else document.documentElement.dataset.theme = name;
  $("#theme").textContent = "Theme: " + name;
  localStorage.setItem("jrlTheme", name);
}

function apply() {
  state.skip = 0;
  remember(false);
  load();
}

async function login(event) {
  event.preventDefault();
  const f = event.target;
  $("#login-error").textContent = "";
  const { res, data } = await call("POST", SESSIONS, { UserName: f.user.value, Password: f.password.value });
  if (res.status !== 201) {
    $("#login-error").textContent = errorText(data, res);
    return;
  }
  state.token = res.headers.get("X-Auth-Token");
  state.user = data.UserName;
  state.role = (data.Oem && data.Oem.Jrlctl && data.Oem.Jrlctl.Role) || null;
  sessionStorage.setItem("jrlToken", state.token);
  sessionStorage.setItem("jrlUser", state.user);
  sessionStorage.setItem("jrlRole", state.role || "");
  sessionStorage.setItem("jrlSession", res.headers.get("Location") || "");
  f.password.value = "";
  showLog();
}

async function logout() {
  const where = sessionStorage.getItem("jrlSession");
  if (where) await call("DELETE", where);
  state.user = state.role = null;
  sessionStorage.clear();
  showLogin("Logged out.");
}

function start() {
  setTheme(localStorage.getItem("jrlTheme") || "auto");
  $("#theme").addEventListener("click", () => {
    const now = THEMES.indexOf(document.documentElement.dataset.theme || "auto");
    setTheme(THEMES[(now + 1) % THEMES.length]);
  });
  $("#login").addEventListener("submit", login);
  $("#logout").addEventListener("click", logout);
  const f = form();
  f.addEventListener("submit", (e) => { e.preventDefault(); apply(); });
  f.log.addEventListener("change", () => { fitLog(); closeEntry(false); apply(); });
  f.tz.addEventListener("change", () => {
    // The same instants, written in the other zone.
    const other = f.tz.value === "server" ? "browser" : "server";
    f.tz.value = other;
    const since = inputInstant(f.since.value), until = inputInstant(f.until.value);
    f.tz.value = other === "server" ? "browser" : "server";
    f.since.value = since ? wallTime(since) : "";
    f.until.value = until ? wallTime(until) : "";
    showZone();
    remember(false);
    load();
  });
  $("#prev").addEventListener("click", () => {
    state.skip = Math.max(0, state.skip - Number(f.top.value));
    remember(false);
    load();
  });
  $("#next").addEventListener("click", () => { state.skip += Number(f.top.value); remember(false); load(); });
  $("#entries tbody").addEventListener("click", (e) => {
    const row = e.target.closest("tr");
    if (row) openEntry(row.dataset.id, true);
  });
  $("#close").addEventListener("click", () => closeEntry(true));
  $("#comment-form").addEventListener("submit", saveComment);
  $("#export-csv").addEventListener("click", () => exportView("csv"));
  $("#export-jsonl").addEventListener("click", () => exportView("jsonl"));
  $("#live-toggle").addEventListener("click", togglePause);
  $("#live-show").addEventListener("click", () => { state.skip = 0; remember(false); load(); });
  document.addEventListener("keydown", onKey);
  window.addEventListener("popstate", () => {
    if ($("#log").hidden) return;
    readAddress();
    load();
    if (state.entry !== null) openEntry(state.entry, false); else $("#details").hidden = true;
  });

  // A session token can come in the address's fragment (never sent to the server), for
  // scripted use; it is taken out of the address at once.
  const m = location.hash.match(/token=([0-9a-f]+)/);
  if (m) {
    sessionStorage.setItem("jrlToken", m[1]);
    sessionStorage.removeItem("jrlUser");
    sessionStorage.removeItem("jrlRole");
    history.replaceState(null, "", location.pathname + location.search);
  }
  state.token = sessionStorage.getItem("jrlToken");
  state.user = sessionStorage.getItem("jrlUser");
  state.role = sessionStorage.getItem("jrlRole") || null;
  if (state.token) showLog(); else showLogin();
}

start();
