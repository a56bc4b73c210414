// The event log page: logs in with a Redfish session, lists the entries of a log service with
// the filters applied by the server (so the total is the true number of matches), and polls
// for new entries.
"use strict";

const SERVICES = "/redfish/v1/Managers/BMC/LogServices/";
const POLL_MS = 3000;

const state = { token: null, user: null, skip: 0, total: 0, newest: null, timer: null };

const $ = (sel) => document.querySelector(sel);

function quote(text) {
  return "'" + text.replace(/'/g, "''") + "'";
}

// The $filter of the filter form.
function filterText(form) {
  const parts = [];
  const sev = form.severity.value;
  if (sev) parts.push("Severity eq " + quote(sev));
  if (form.since.value) parts.push("Created ge " + quote(new Date(form.since.value).toISOString()));
  if (form.until.value) parts.push("Created le " + quote(new Date(form.until.value).toISOString()));
  const prefix = form.prefix.value.trim();
  if (prefix) parts.push("startswith(MessageId," + quote(prefix) + ")");
  const word = form.keyword.value.trim();
  if (word) parts.push("(contains(Message," + quote(word) + ") or contains(MessageId," + quote(word) + "))");
  return parts.join(" and ");
}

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
  clearInterval(state.timer);
  $("#log").hidden = true;
  $("#logout").hidden = true;
  $("#who").textContent = "";
  $("#login").hidden = false;
  $("#login-error").textContent = message || "";
}

function showLog() {
  $("#login").hidden = true;
  $("#log").hidden = false;
  $("#logout").hidden = false;
  $("#who").textContent = state.user ? "Logged in as " + state.user : "";
  load();
  clearInterval(state.timer);
  state.timer = setInterval(() => load(true), POLL_MS);
}

function cell(row, text, cls) {
  const td = row.insertCell();
  td.textContent = text;
  if (cls) td.className = cls;
  return td;
}

function shortTime(iso) {
  return iso ? iso.replace("T", " ").replace(/([+-]\d\d:\d\d|Z)$/, " $1") : "";
}

function render(data, poll) {
  const body = $("#entries tbody");
  const members = data.Members || [];
  const firstId = members.length ? members[0].Id : null;
  const fresh = poll && state.skip === 0 && state.newest !== null && firstId !== state.newest;
  body.textContent = "";
  for (const e of members) {
    const row = body.insertRow();
    row.dataset.id = e.Id;
    if (fresh && Number(e.Id) > Number(state.newest)) row.className = "new";
    cell(row, shortTime(e.Created), "time");
    cell(row, e.Severity, "sev sev-" + (e.Severity || "").toLowerCase());
    const oem = (e.Oem && e.Oem.Jrlctl) || {};
    cell(row, oem.MessageId || e.MessageId || "", "msgid");
    cell(row, e.Message || "", "message");
    cell(row, oem.Agent !== undefined ? String(oem.Agent) : "", "agent");
  }
  if (state.skip === 0) state.newest = firstId;
  state.total = data["Members@odata.count"] || 0;
  const top = Number($("#filters").top.value);
  const pages = Math.max(1, Math.ceil(state.total / top));
  const page = Math.floor(state.skip / top) + 1;
  $("#status").textContent = state.total === 0 ? "-- No entries --"
    : state.total + " matching entr" + (state.total === 1 ? "y" : "ies");
  $("#page").textContent = "page " + page + " of " + pages;
  $("#prev").disabled = state.skip === 0;
  $("#next").disabled = !data["Members@odata.nextLink"];
}

async function load(poll) {
  const form = $("#filters");
  const top = Number(form.top.value);
  const params = new URLSearchParams({ $skip: String(state.skip), $top: String(top) });
  const filter = filterText(form);
  if (filter) params.set("$filter", filter);
  const { res, data } = await call("GET", SERVICES + form.log.value + "/Entries?" + params.toString());
  if (res.status === 401) return showLogin("The session ended; log in again.");
  if (!res.ok) {
    $("#status").textContent = errorText(data, res);
    return;
  }
  render(data, poll);
}

async function login(event) {
  event.preventDefault();
  const form = event.target;
  const { res, data } = await call("POST", "/redfish/v1/SessionService/Sessions",
    { UserName: form.user.value, Password: form.password.value });
  if (res.status !== 201) {
    $("#login-error").textContent = errorText(data, res);
    return;
  }
  state.token = res.headers.get("X-Auth-Token");
  state.user = data.UserName;
  state.session = res.headers.get("Location");
  sessionStorage.setItem("jrlToken", state.token);
  sessionStorage.setItem("jrlUser", state.user);
  sessionStorage.setItem("jrlSession", state.session || "");
  form.password.value = "";
  showLog();
}

async function logout() {
  const where = sessionStorage.getItem("jrlSession");
  if (where) await call("DELETE", where);
  showLogin("Logged out.");
}

function start() {
  $("#login").addEventListener("submit", login);
  $("#logout").addEventListener("click", logout);
  $("#filters").addEventListener("submit", (e) => { e.preventDefault(); state.skip = 0; load(); });
  $("#filters").log.addEventListener("change", () => { state.skip = 0; load(); });
  $("#prev").addEventListener("click", () => {
    state.skip = Math.max(0, state.skip - Number($("#filters").top.value));
    load();
  });
  $("#next").addEventListener("click", () => { state.skip += Number($("#filters").top.value); load(); });

  // A session token can come in the address's fragment (never sent to the server), for
  // scripted use; it is taken out of the address at once.
  const m = location.hash.match(/token=([0-9a-f]+)/);
  if (m) {
    sessionStorage.setItem("jrlToken", m[1]);
    history.replaceState(null, "", location.pathname);
  }
  state.token = sessionStorage.getItem("jrlToken");
  state.user = sessionStorage.getItem("jrlUser");
  if (state.token) showLog(); else showLogin();
}

start();
