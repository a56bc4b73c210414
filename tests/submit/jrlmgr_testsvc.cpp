// jrlmgr_testsvc - a stand-in for the log-manager service on a private bus.
//
// Owns "com.kest.varon.jrlmanager" on the system bus named by DBUS_SYSTEM_BUS_ADDRESS and serves
// SubmitJRLog on /com/kest/varon/jrlmanager/JRL. Every call is recorded with its signature and
// arguments; the test reads the records and sets the next answer through a second interface on
// the same object:
//
//   com.kest.varon.jrlmanager.Test.SetReply(s how, i value)
//       how = "value": SubmitJRLog replies with the i value (the default, value 0)
//             "error": it replies with the D-Bus error org.freedesktop.DBus.Error.AccessDenied
//             "wrongtype": it replies with a string instead of an i
//   com.kest.varon.jrlmanager.Test.TakeCalls() -> s
//       the recorded calls as a JSON array (oldest first), then forgets them
//
// Prints "ready" on stdout once the name is owned; exits cleanly on SIGTERM or SIGINT.
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr const char kServiceName[] = "com.kest.varon.jrlmanager";
constexpr const char kObjectPath[] = "/com/kest/varon/jrlmanager/JRL";
constexpr const char kInterface[] = "com.kest.varon.jrlmanager.JRL";
constexpr const char kTestInterface[] = "com.kest.varon.jrlmanager.Test";

struct ServiceState {
    std::string replyHow = "value";
    int32_t replyValue = 0;
    nlohmann::json calls = nlohmann::json::array();
};

// Reads the a{ss} argument, keeping every entry in order (keys may repeat).
int readEntries(sd_bus_message *m, nlohmann::json &entries)
{
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{ss}");
    if (r < 0)
        return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "ss")) > 0) {
        const char *key = nullptr;
        const char *value = nullptr;
        r = sd_bus_message_read(m, "ss", &key, &value);
        if (r < 0)
            return r;
        entries.push_back(nlohmann::json::array({key, value}));
        r = sd_bus_message_exit_container(m);
        if (r < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(m);
}

int onSubmit(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    auto *state = static_cast<ServiceState *>(userdata);
    uint16_t kind = 0, size = 0, category = 0, agent = 0, severity = 0, tlvCount = 0;
    uint32_t seq = 0;
    uint64_t timestamp = 0;
    const char *messageId = nullptr;
    nlohmann::json call;
    call["signature"] = sd_bus_message_get_signature(m, 1);
    call["interface"] = sd_bus_message_get_interface(m);
    int r = sd_bus_message_read(m, "qqquqqtsq", &kind, &size, &category, &seq, &agent, &severity,
                                &timestamp, &messageId, &tlvCount);
    if (r < 0)
        return r;
    call["kind"] = kind;
    call["size"] = size;
    call["category"] = category;
    call["seq"] = seq;
    call["agent"] = agent;
    call["severity"] = severity;
    call["timestamp"] = timestamp;
    call["messageID"] = messageId;
    call["tlvCount"] = tlvCount;
    nlohmann::json entries = nlohmann::json::array();
    r = readEntries(m, entries);
    if (r < 0)
        return r;
    call["entries"] = std::move(entries);
    state->calls.push_back(std::move(call));

    if (state->replyHow == "error")
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "refused by the test");
    if (state->replyHow == "wrongtype")
        r = sd_bus_reply_method_return(m, "s", "not a number");
    else
        r = sd_bus_reply_method_return(m, "i", state->replyValue);
    // A handled call returns a positive value so that no other handler sees it.
    return r < 0 ? r : 1;
}

int onSetReply(sd_bus_message *m, void *userdata, sd_bus_error *)
{
    auto *state = static_cast<ServiceState *>(userdata);
    const char *how = nullptr;
    int32_t value = 0;
    int r = sd_bus_message_read(m, "si", &how, &value);
    if (r < 0)
        return r;
    state->replyHow = how;
    state->replyValue = value;
    return sd_bus_reply_method_return(m, "");
}

int onTakeCalls(sd_bus_message *m, void *userdata, sd_bus_error *)
{
    auto *state = static_cast<ServiceState *>(userdata);
    std::string text = state->calls.dump();
    state->calls = nlohmann::json::array();
    return sd_bus_reply_method_return(m, "s", text.c_str());
}

// SubmitJRLog is served by a plain object callback rather than a vtable: a vtable would check
// the reply against its declared result and refuse the wrong-type answer the tests ask for.
int onJrlObject(sd_bus_message *m, void *userdata, sd_bus_error *error)
{
    if (!sd_bus_message_is_method_call(m, kInterface, "SubmitJRLog"))
        return 0;
    if (!sd_bus_message_has_signature(m, "qqquqqtsqa{ss}"))
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "unexpected signature %s",
                                 sd_bus_message_get_signature(m, 1));
    return onSubmit(m, userdata, error);
}

const sd_bus_vtable kTestVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetReply", "si", "", onSetReply, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("TakeCalls", "", "s", onTakeCalls, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int fail(const char *what, int r)
{
    std::fprintf(stderr, "jrlmgr_testsvc: %s: %s\n", what, std::strerror(-r));
    return 1;
}

} // namespace

int main()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);

    ServiceState state;
    sd_event *event = nullptr;
    sd_bus *bus = nullptr;
    int rc = 1;
    int r = sd_event_default(&event);
    if (r < 0)
        return fail("sd_event_default", r);
    // A NULL handler makes the signal end the event loop.
    if ((r = sd_event_add_signal(event, nullptr, SIGTERM, nullptr, nullptr)) < 0 ||
        (r = sd_event_add_signal(event, nullptr, SIGINT, nullptr, nullptr)) < 0) {
        rc = fail("sd_event_add_signal", r);
    } else if ((r = sd_bus_open_system(&bus)) < 0) {
        rc = fail("sd_bus_open_system", r);
    } else if ((r = sd_bus_add_object(bus, nullptr, kObjectPath, onJrlObject, &state)) < 0 ||
               (r = sd_bus_add_object_vtable(bus, nullptr, kObjectPath, kTestInterface, kTestVtable,
                                             &state)) < 0) {
        rc = fail("sd_bus_add_object_vtable", r);
    } else if ((r = sd_bus_request_name(bus, kServiceName, 0)) < 0) {
        rc = fail("sd_bus_request_name", r);
    } else if ((r = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL)) < 0) {
        rc = fail("sd_bus_attach_event", r);
    } else {
        std::printf("ready\n");
        std::fflush(stdout);
        r = sd_event_loop(event);
        rc = r < 0 ? fail("sd_event_loop", r) : 0;
    }
    if (bus)
        sd_bus_flush_close_unref(bus);
    sd_event_unref(event);
    return rc;
}
