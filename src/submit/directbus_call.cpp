// directbus_call.cpp - the SubmitJRLog method call over sd-bus, and its entry table.
#include "submit/directbus_call.hpp"

#include "common/dlog.hpp"
#include "submit/directbus_faults.hpp"
#include "ztjrlwrap/status.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

// The bus call's lines carry neither the library prefix nor a function name.
#define ZT_LOG_BUS(level, fmt, ...)                                                                \
    dlog_printf((level), ::ztjrl::kDlogModule, fmt __VA_OPT__(, ) __VA_ARGS__)

namespace ztjrl::directbus
{
namespace
{

constexpr int kBusLogLevel = 4;
// sd-bus wants the element type with its braces when the array is opened, but only the contents,
// without braces, when a dict entry is opened.
constexpr const char kEntrySignature[] = "{ss}";
constexpr const char kEntryContents[] = "ss";
// One letter for each argument, in order: kind, size and category (q, 16 bits), sequence number
// (u, 32 bits), agent ID and severity (q), timestamp (t, 64 bits), message ID (s) and TLV count
// (q).
constexpr const char kFixedArgs[] = "qqquqqtsq";
constexpr const char kReplyType[] = "i";
// sd_bus_call's default time-out.
constexpr uint64_t kDefaultTimeout = 0;

// One slot for each step; static storage starts them at 0, which means no fault.
std::atomic<int> gFaults[static_cast<int>(BusStep::Count)];

// Runs an sd-bus step unless a failure is injected for it.
template <typename F> int runStep(BusStep step, F &&call)
{
    // An injected value replaces the step's result and the real call is not made. It stays in
    // force until it is changed or cleared, so a fault on AppendKey already hits the first entry.
    int injected = injectedBusFault(step);
    return injected != 0 ? injected : call();
}

// The system's text for a negative sd-bus result.
std::string errorText(int r)
{
    char buf[256];
    // The GNU strerror_r may return a fixed text instead of filling buf, so its return value is
    // what gets copied into the string. sd-bus reports -errno, hence the sign change.
    return strerror_r(-r, buf, sizeof buf);
}

struct BusUnref {
    void operator()(sd_bus *bus) const noexcept { sd_bus_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message *m) const noexcept { sd_bus_message_unref(m); }
};
using BusRef = std::unique_ptr<sd_bus, BusUnref>;
using MessageRef = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error released on every path.
class BusError
{
  public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    // A copy would share the error's strings and both destructors would free them.
    BusError(const BusError &) = delete;
    BusError &operator=(const BusError &) = delete;
    sd_bus_error *get() { return &error_; }

  private:
    // The destructor frees the error even when no call has filled it, so it must start out in the
    // empty state.
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// Appends the table as the a{ss} argument; logs the failing step. Returns 0 or -1.
int32_t appendEntries(sd_bus_message *m, const EntryTable &entries)
{
    // The containers nest: the array is opened, then for each pair a dict entry that receives key
    // and value and is closed again. A failure leaves the message half built, and the caller then
    // drops it unsent. An empty table still yields a valid empty array.
    int r = runStep(BusStep::OpenArray, [&] {
        return sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, kEntrySignature);
    });
    if (r < 0) {
        ZT_LOG_BUS(kBusLogLevel, "Failed to open a{ss} container: %s\n", errorText(r).c_str());
        return SM_STATUS_FAILURE;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        r = runStep(BusStep::OpenEntry, [&] {
            return sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, kEntryContents);
        });
        if (r < 0) {
            ZT_LOG_BUS(kBusLogLevel, "Failed to open dict entry: %s\n", errorText(r).c_str());
            return SM_STATUS_FAILURE;
        }
        r = runStep(BusStep::AppendKey, [&] {
            return sd_bus_message_append_basic(m, SD_BUS_TYPE_STRING, entries.key(i));
        });
        if (r < 0) {
            ZT_LOG_BUS(kBusLogLevel, "Failed to append dict key: %s\n", errorText(r).c_str());
            return SM_STATUS_FAILURE;
        }
        r = runStep(BusStep::AppendValue, [&] {
            return sd_bus_message_append_basic(m, SD_BUS_TYPE_STRING, entries.value(i));
        });
        if (r < 0) {
            ZT_LOG_BUS(kBusLogLevel, "Failed to append dict value: %s\n", errorText(r).c_str());
            return SM_STATUS_FAILURE;
        }
        r = runStep(BusStep::CloseEntry, [&] { return sd_bus_message_close_container(m); });
        if (r < 0) {
            ZT_LOG_BUS(kBusLogLevel, "Failed to close dict entry: %s\n", errorText(r).c_str());
            return SM_STATUS_FAILURE;
        }
    }
    // The call is the same as for an entry, since it closes whichever container is innermost. With
    // every entry closed, that is the array.
    r = runStep(BusStep::CloseArray, [&] { return sd_bus_message_close_container(m); });
    if (r < 0) {
        ZT_LOG_BUS(kBusLogLevel, "Failed to close a{ss} container: %s\n", errorText(r).c_str());
        return SM_STATUS_FAILURE;
    }
    return SM_STATUS_SUCCESS;
}

} // namespace

// negErrno should be a negative errno, as sd-bus itself returns; storing 0 turns the fault off.
void injectBusFault(BusStep step, int negErrno)
{
    gFaults[static_cast<int>(step)].store(negErrno);
}

void clearBusFaults()
{
    for (auto &f : gFaults)
        f.store(0);
}

int injectedBusFault(BusStep step)
{
    return gFaults[static_cast<int>(step)].load();
}

EntryTable::AddResult EntryTable::add(const char *key, std::string_view value)
{
    // adopt repeats this test, but making it here first avoids allocating a copy that would be
    // thrown away.
    if (count_ == kMaxEntries)
        return AddResult::Full;
    // The extra byte holds the NUL, so an empty value still gets a block of one byte. A NUL inside
    // value is copied too, but the bus call reads the result as a C string and would end there.
    SMHolder<char> copy(static_cast<char *>(SMAllocMem(static_cast<uint32_t>(value.size() + 1))));
    if (!copy)
        return AddResult::NoMemory;
    std::memcpy(copy.get(), value.data(), value.size());
    copy.get()[value.size()] = '\0';
    return adopt(key, std::move(copy));
}

EntryTable::AddResult EntryTable::adopt(const char *key, SMHolder<char> value)
{
    // Needed here as well because argument JSON is adopted directly, without passing through add.
    if (count_ == kMaxEntries)
        return AddResult::Full;
    entries_[count_].key = key;
    entries_[count_].value = std::move(value);
    ++count_;
    return AddResult::Added;
}

int32_t callSubmitJRLog(const SubmitHeader &header, const EntryTable &entries)
{
    sd_bus *rawBus = nullptr;
    int r = sd_bus_default_system(&rawBus);
    if (r < 0) {
        ZT_LOG_BUS(kBusLogLevel, "Failed to connect to system bus: %s\n", errorText(r).c_str());
        return SM_STATUS_FAILURE;
    }
    // Only our reference is dropped: the default connection may be shared with the caller's
    // own code on this thread, so it is never closed here.
    BusRef bus(rawBus);

    sd_bus_message *rawCall = nullptr;
    r = runStep(BusStep::NewMethodCall, [&] {
        return sd_bus_message_new_method_call(bus.get(), &rawCall, endpoints::kJrlService,
                                              endpoints::kJrlObjectPath, endpoints::kJrlInterface,
                                              kMethod);
    });
    // Ownership is taken before r is tested, so a message is released on the failure path too.
    // After an injected fault rawCall is still null and the holder is simply empty.
    MessageRef call(rawCall);
    if (r < 0) {
        ZT_LOG_BUS(kBusLogLevel, "sd_bus_message_new_method_call failed\n");
        return SM_STATUS_NOT_AVAILABLE;
    }

    r = runStep(BusStep::AppendFixed, [&] {
        // These are variadic arguments, so the compiler does not check them against kFixedArgs:
        // changing a field's type or position means changing the signature with it. The 16-bit
        // fields are promoted to int, which is how sd-bus reads a q.
        return sd_bus_message_append(call.get(), kFixedArgs, kKindNewEvent, header.size,
                                     header.category, header.seqNum, header.agentID,
                                     header.severity, header.timestamp, header.messageID.c_str(),
                                     header.tlvCount);
    });
    if (r < 0) {
        ZT_LOG_BUS(kBusLogLevel, "Failed to append fixed args: %s\n", errorText(r).c_str());
        return SM_STATUS_FAILURE;
    }
    // Arguments are positional on the bus, so the array must follow the nine fixed ones.
    if (appendEntries(call.get(), entries) != SM_STATUS_SUCCESS)
        return SM_STATUS_FAILURE;

    BusError error;
    sd_bus_message *rawReply = nullptr;
    // Blocks the calling thread until the reply arrives or the time-out expires. An error reply
    // from the service also comes back as a negative result.
    r = sd_bus_call(bus.get(), call.get(), kDefaultTimeout, error.get(), &rawReply);
    MessageRef reply(rawReply);
    if (r < 0) {
        ZT_LOG_BUS(kBusLogLevel, "Failed to call method: %s\n", errorText(r).c_str());
        return SM_STATUS_FAILURE;
    }

    int32_t answer = 0;
    // The variable must be exactly 32 bits wide, because sd-bus writes an i through the pointer. A
    // positive result means that answer was filled.
    r = sd_bus_message_read(reply.get(), kReplyType, &answer);
    // A reply without any argument reads nothing and is as unusable as one of the wrong type.
    if (r == 0)
        r = -ENXIO;
    if (r < 0) {
        ZT_LOG_BUS(kBusLogLevel, "Failed to parse response: %s\n", errorText(r).c_str());
        return SM_STATUS_FAILURE;
    }
    return answer == 0 ? SM_STATUS_SUCCESS : SM_STATUS_FAILURE;
}

} // namespace ztjrl::directbus
