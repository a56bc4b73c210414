// serve_events.cpp - the watcher, the streams' places and the $filter of server-sent events.
#include "serve/serve_events.hpp"

#include "serve/serve_registries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

namespace jrlctl::serve
{

using json = nlohmann::ordered_json;

// ---- event IDs ----------------------------------------------------------------------------

std::string eventIdText(const EventPlace &p)
{
    return fmt::format("{}.{}", p.event, p.sel);
}

std::optional<EventPlace> parseEventId(std::string_view text)
{
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size())
        return std::nullopt;
    EventPlace p;
    const char *end = text.data() + text.size();
    auto [e1, r1] = std::from_chars(text.data(), text.data() + dot, p.event);
    auto [e2, r2] = std::from_chars(text.data() + dot + 1, end, p.sel);
    // from_chars stops quietly at the first character that is no digit, so both halves must have
    // been read to their end: "12a.3" and "1.2.3" fail there. A number too big for its field gives
    // an error, so "1.70000" is refused, sel having 16 bits.
    if (r1 != std::errc() || e1 != text.data() + dot || r2 != std::errc() || e2 != end)
        return std::nullopt;
    return p;
}

// ---- the $filter --------------------------------------------------------------------------

struct EventFilter::Node {
    // And and Or use both children, Not has left alone, and a Compare has neither and uses
    // property, value and equal. Children are const once linked, so copies of a filter can share
    // one tree.
    enum Kind { And, Or, Not, Compare } kind = Compare;
    std::shared_ptr<const Node> left, right;
    std::string property, value;
    bool equal = true;
};

namespace
{

// Recursive descent straight over the text: orExpr calls andExpr, that calls unary, and unary ends
// in comparison or starts over at a parenthesis. So or binds loosest and not tightest. A null
// result means failure and comes with error_ set.
class FilterParser
{
  public:
    explicit FilterParser(std::string_view s) : s_(s) {}

    std::shared_ptr<const EventFilter::Node> parse(std::string &error)
    {
        auto n = orExpr();
        skipSpace();
        if (n && at_ != s_.size())
            fail(fmt::format("unexpected '{}'", s_.substr(at_, 20)));
        if (!error_.empty()) {
            error = error_;
            return nullptr;
        }
        return n;
    }
    // Set by comparison for the whole filter, wherever the term stands in it; the last such term
    // read decides. "ne false" switches it on just like "eq true".
    bool subordinates = false;

  private:
    using Ptr = std::shared_ptr<const EventFilter::Node>;

    void skipSpace()
    {
        while (at_ < s_.size() && s_[at_] == ' ')
            ++at_;
    }
    void fail(std::string why)
    {
        if (error_.empty())
            error_ = std::move(why);
    }
    // A word (property, operator or bare value): up to a space or a parenthesis.
    std::string word()
    {
        skipSpace();
        const size_t start = at_;
        while (at_ < s_.size() && s_[at_] != ' ' && s_[at_] != '(' && s_[at_] != ')')
            ++at_;
        return std::string(s_.substr(start, at_ - start));
    }
    bool keyword(std::string_view k)
    {
        skipSpace();
        // A whole word is read before comparing, so "order" is not taken for "or". On a mismatch
        // the place is put back, because the word may still be another keyword or the property of
        // a comparison.
        const size_t save = at_;
        if (word() == k)
            return true;
        at_ = save;
        return false;
    }
    Ptr join(EventFilter::Node::Kind kind, Ptr l, Ptr r)
    {
        // Not has no right child. Any other null child comes from an operand that failed to parse,
        // and such a node never reaches a filter: error_ is set by then, and orExpr, andExpr and
        // parse return null on it.
        auto n = std::make_shared<EventFilter::Node>();
        n->kind = kind;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }
    Ptr orExpr()
    {
        Ptr l = andExpr();
        while (l && keyword("or"))
            l = join(EventFilter::Node::Or, l, andExpr());
        return error_.empty() ? l : nullptr;
    }
    Ptr andExpr()
    {
        Ptr l = unary();
        while (l && keyword("and"))
            l = join(EventFilter::Node::And, l, unary());
        return error_.empty() ? l : nullptr;
    }
    Ptr unary()
    {
        // not takes the next unary alone: "not A and B" is (not A) and B. Since word stops at a
        // parenthesis, "not(A)" is understood without a space.
        if (keyword("not"))
            return join(EventFilter::Node::Not, unary(), nullptr);
        skipSpace();
        if (at_ < s_.size() && s_[at_] == '(') {
            ++at_;
            Ptr inner = orExpr();
            skipSpace();
            if (at_ >= s_.size() || s_[at_] != ')') {
                fail("a '(' is not closed");
                return nullptr;
            }
            ++at_;
            return inner;
        }
        return comparison();
    }
    Ptr comparison()
    {
        auto n = std::make_shared<EventFilter::Node>();
        n->property = word();
        if (n->property.empty()) {
            fail("a comparison is missing");
            return nullptr;
        }
        // Names must match the list exactly, case included. holds relies on this check: its last
        // branch takes whatever property is left as SubordinateResources.
        if (std::find_if(std::begin(kSseFilterProperties), std::end(kSseFilterProperties),
                         [&](const char *p) { return n->property == p; }) ==
            std::end(kSseFilterProperties)) {
            fail(fmt::format("{} is not a property events can be filtered by",
                             n->property.substr(0, 60)));
            return nullptr;
        }
        const std::string op = word();
        if (op != "eq" && op != "ne") {
            fail(fmt::format("{} takes eq or ne", n->property));
            return nullptr;
        }
        n->equal = op == "eq";
        skipSpace();
        if (at_ < s_.size() && s_[at_] == '\'') {
            // A quoted value runs to the next quote, with no way to write a quote inside it.
            // Quotes let a value contain a space or a parenthesis, at which a bare one ends.
            const size_t close = s_.find('\'', at_ + 1);
            if (close == std::string_view::npos) {
                fail("a quoted value is not closed");
                return nullptr;
            }
            n->value = std::string(s_.substr(at_ + 1, close - at_ - 1));
            at_ = close + 1;
        } else {
            n->value = word();
        }
        if (n->value.empty()) {
            fail(fmt::format("{} {} needs a value", n->property, op));
            return nullptr;
        }
        if (n->property == "SubordinateResources") {
            if (n->value != "true" && n->value != "false") {
                fail("SubordinateResources takes true or false");
                return nullptr;
            }
            subordinates = (n->value == "true") == n->equal;
        }
        return n;
    }

    std::string_view s_;
    size_t at_ = 0;
    std::string error_;
};

// "Prefix.Major.Minor.Key" -> "Prefix", "Key".
std::pair<std::string_view, std::string_view> idParts(std::string_view id)
{
    const size_t first = id.find('.');
    const size_t last = id.rfind('.');
    if (first == std::string_view::npos)
        return {id, id};
    return {id.substr(0, first), id.substr(last + 1)};
}

bool holds(const EventFilter::Node &n, const EventFacts &e, bool subordinates)
{
    switch (n.kind) {
    case EventFilter::Node::And:
        return holds(*n.left, e, subordinates) && holds(*n.right, e, subordinates);
    case EventFilter::Node::Or:
        return holds(*n.left, e, subordinates) || holds(*n.right, e, subordinates);
    case EventFilter::Node::Not:
        return !holds(*n.left, e, subordinates);
    case EventFilter::Node::Compare:
        break;
    }
    bool same = false;
    const auto [prefix, key] = idParts(e.messageId);
    if (n.property == "MessageId") {
        // The whole ID, or its registry and key without the version.
        const auto [wantPrefix, wantKey] = idParts(n.value);
        // The short form counts when the value has at most one dot: "Base.Success" matches
        // "Base.1.0.Success", while "Base.2.0.Success" has to equal the ID in full and does not.
        same = n.value == e.messageId ||
               (wantPrefix == prefix && wantKey == key && n.value.find('.') == n.value.rfind('.'));
    } else if (n.property == "RegistryPrefix") {
        same = n.value == prefix;
    } else if (n.property == "ResourceType") {
        same = n.value == e.resourceType || n.value == "#" + e.resourceType;
    } else if (n.property == "OriginResource") {
        std::string_view want = n.value;
        while (want.size() > 1 && want.back() == '/')
            want.remove_suffix(1);
        // Beneath means that the origin goes on with a slash after the wanted path: "/a/b" covers
        // "/a/b/c" but not "/a/bc", which a bare comparison of the start would let in.
        same = e.origin == want ||
               (subordinates && e.origin.size() > want.size() &&
                e.origin.compare(0, want.size(), want) == 0 && e.origin[want.size()] == '/');
    } else if (n.property == "EventFormatType") {
        same = n.value == "Event";
    } else { // SubordinateResources: it changes OriginResource, it selects nothing itself
        // True whatever the operator says, so it leaves the other side of an and to decide.
        return true;
    }
    return same == n.equal;
}

} // namespace

std::optional<EventFilter> EventFilter::parse(std::string_view text, std::string &error)
{
    FilterParser p(text);
    auto root = p.parse(error);
    if (!root)
        return std::nullopt;
    EventFilter f;
    f.root_ = std::move(root);
    f.subordinates_ = p.subordinates;
    return f;
}

bool EventFilter::admits(const EventFacts &e) const
{
    return !root_ || holds(*root_, e, subordinates_);
}

// ---- events -------------------------------------------------------------------------------

json eventFor(LogKind kind, const json &entry, const std::string &id, EventFacts &facts)
{
    const std::string origin = entry.value("@odata.id", "");
    json record = {{"MemberId", "0"}, {"EventType", "Alert"}, {"EventId", entry.value("Id", "")}};
    record["EventTimestamp"] = entry.value("Created", "");
    if (entry.contains("Severity")) // none for an event of no severity
        record["Severity"] = entry["Severity"];
    record["Message"] = entry.value("Message", "");
    if (kind == LogKind::Event) {
        record["MessageId"] = entry.value("MessageId", "");
        record["MessageArgs"] =
            entry.contains("MessageArgs") ? entry["MessageArgs"] : json::array();
    } else {
        // A SEL record has no message of the event registry: ours says a record was added.
        const ServiceMessage &m = serviceMessage(Msg::SelRecordAdded);
        record["MessageId"] = fmt::format("{}.{}", kServiceRegistry, m.name);
        record["MessageArgs"] = json::array({entry.value("Message", "")});
    }
    record["OriginOfCondition"] = {{"@odata.id", origin}};
    // Taken from the finished record, so the filter tests the same MessageId the client is sent.
    // It has to come before the return, which moves the record away.
    facts.messageId = record["MessageId"].get<std::string>();
    facts.origin = origin;
    return {{"@odata.type", "#Event.v1_4_0.Event"},
            {"Id", id},
            {"Name", kind == LogKind::Sel ? "SEL record" : "Event log entry"},
            {"Context", ""},
            {"Events", json::array({std::move(record)})}};
}

// ---- the hub ------------------------------------------------------------------------------

class EventHub::Stream
{
  public:
    Stream(EventHub &hub, Owner owner, std::optional<EventFilter> filter, EventPlace at,
           Epochs epochs)
        : hub_(hub), owner_(std::move(owner)), filter_(std::move(filter)), at_(at), epochs_(epochs)
    {
    }
    ~Stream()
    {
        // release locks the hub's mutex, so the last pointer to a stream must be dropped while
        // that mutex is not held, or the thread would block on itself. The hub must also outlive
        // its streams. A stream never attached has no sink to close.
        if (sink_)
            sink_->close();
        hub_.release(owner_.account);
    }

    EventHub &hub_;
    const Owner owner_;
    const std::optional<EventFilter> filter_;
    EventPlace at_;                    // the watcher's alone once attached
    Epochs epochs_;                    // the clears of each log the place knows of
    std::shared_ptr<http::Sink> sink_; // set once, by attach
};

EventHub::EventHub(Logs &logs, Limits limits) : logs_(logs), limits_(limits)
{
}

EventHub::~EventHub()
{
    stop();
}

void EventHub::stop()
{
    // The streams are moved out under the lock but let go at the end, since their destructors lock
    // mutex_ again. The join also runs without the lock, which watch must take before it can see
    // stopping_. A second call finds no streams and no thread, so the destructor may follow an
    // explicit stop.
    std::vector<std::shared_ptr<Stream>> ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        ending.swap(streams_);
    }
    wake_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
    ending.clear();
}

size_t EventHub::openStreams() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reserved_;
}

std::shared_ptr<EventHub::Stream> EventHub::reserve(const Owner &owner,
                                                    std::optional<EventFilter> filter,
                                                    std::optional<EventPlace> from, Refusal &why)
{
    // The epochs are copied before the ends are read. If a log is cleared in between and the
    // watcher notices, the stream holds the older epoch and round moves its place. The other way
    // round it would carry a place from the cleared log with an epoch that looks current.
    const Epochs epochs = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return epochs_;
    }();
    EventPlace at;
    if (from) {
        at = *from;
    } else {
        Failure failure;
        auto ends = logs_.ends(failure);
        if (!ends) {
            why = Refusal::LogFailed;
            return nullptr;
        }
        at = {ends->eventLast, ends->selLast};
    }
    const std::string &account = owner.account;
    // Both limits are tested and the counts raised under one lock, so two requests at once cannot
    // both take the last place. From the return on, the Stream's destructor undoes the counts
    // through release, attached or not.
    std::lock_guard<std::mutex> lock(mutex_);
    auto mine = std::find_if(perAccount_.begin(), perAccount_.end(),
                             [&](const auto &p) { return p.first == account; });
    if (stopping_ || reserved_ >= limits_.streams) {
        why = Refusal::Full;
        return nullptr;
    }
    if (mine != perAccount_.end() && mine->second >= limits_.streamsPerAccount) {
        why = Refusal::AccountFull;
        return nullptr;
    }
    if (mine == perAccount_.end())
        perAccount_.emplace_back(account, 1);
    else
        ++mine->second;
    ++reserved_;
    why = Refusal::None;
    return std::make_shared<Stream>(*this, owner, std::move(filter), at, epochs);
}

void EventHub::release(const std::string &account)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto mine = std::find_if(perAccount_.begin(), perAccount_.end(),
                             [&](const auto &p) { return p.first == account; });
    if (mine != perAccount_.end() && --mine->second == 0)
        perAccount_.erase(mine);
    --reserved_;
}

void EventHub::attach(const std::shared_ptr<Stream> &stream, std::shared_ptr<http::Sink> sink)
{
    // Tells the client its stream is open, and how soon to come back after a break.
    sink->write(": jrlctl event stream\nretry: 1000\n\n");
    std::lock_guard<std::mutex> lock(mutex_);
    // The greeting was queued before the watcher can see the stream, so it precedes the events.
    // sink_ must be set before the stream is listed, because round uses it without a null test.
    // When the hub is stopping, the stream stays unlisted and its sink closes with the last
    // pointer.
    stream->sink_ = std::move(sink);
    if (stopping_)
        return;
    streams_.push_back(stream);
    // Started with the first stream, on a thread that has the server's signals blocked.
    if (!watcher_.joinable()) {
        lastKeepAlive_ = std::chrono::steady_clock::now();
        watcher_ = std::thread([this] { watch(); });
    }
    wake_.notify_all();
}

void EventHub::watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // A timeout, a notify or a spurious wake all lead to a round, which sends just the entries
        // past a stream's place. The lock is released meanwhile, because round locks mutex_
        // itself.
        wake_.wait_for(lock, kTick);
        if (stopping_)
            break;
        lock.unlock();
        round(std::chrono::steady_clock::now());
        lock.lock();
    }
}

namespace
{

// An entry made into the text of one stream's event.
std::string eventText(LogKind kind, const json &entry, const EventPlace &at,
                      const std::optional<EventFilter> &filter)
{
    EventFacts facts;
    const std::string id = eventIdText(at);
    json event = eventFor(kind, entry, id, facts);
    if (filter && !filter->admits(facts))
        return {};
    // An indent of -1 puts the JSON on one line, and line breaks inside strings are escaped, so
    // one data: line is enough; the blank line ends the event. Invalid UTF-8 is replaced, where
    // dump would otherwise throw.
    return fmt::format("id: {}\ndata: {}\n\n", id,
                       event.dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace

void EventHub::round(std::chrono::steady_clock::time_point now)
{
    std::vector<std::shared_ptr<Stream>> active, ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Closed streams are moved to ended and not destroyed by the erase, since their
        // destructors need the mutex held here. The copy in active keeps the others alive for the
        // round while attach may change streams_.
        auto gone = std::stable_partition(streams_.begin(), streams_.end(),
                                          [](const auto &s) { return s->sink_->open(); });
        ended.assign(std::make_move_iterator(gone), std::make_move_iterator(streams_.end()));
        streams_.erase(gone, streams_.end());
        active = streams_;
    }
    ended.clear(); // gives their places back, outside the lock
    if (active.empty())
        return;

    if (ownerValid_ && now - lastOwnerCheck_ >= std::chrono::seconds(1)) {
        lastOwnerCheck_ = now;
        std::erase_if(active, [this](const auto &s) {
            if (ownerValid_(s->owner_))
                return false;
            s->sink_->close(); // dropped from the hub on the next round
            return true;
        });
    }
    if (now - lastKeepAlive_ >= limits_.keepAlive) {
        lastKeepAlive_ = now;
        for (const auto &s : active)
            s->sink_->write(": keep-alive\n\n");
    }
    Failure failure;
    const auto ends = logs_.ends(failure);
    if (!ends) {
        std::fprintf(stderr, "jrlctl serve: events: %s\n", failure.message.c_str());
        return;
    }
    // A log whose end went back was cleared: places taken before are in a log that is gone.
    if (seen_) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Either end going back is enough: after a clear the newest number may drop from 500 to 3,
        // or, if many entries arrived meanwhile, the oldest from 200 to 1. The lock is for
        // reserve; the watcher alone writes epochs_ and so reads it below without one.
        if (ends->eventLast < seen_->eventLast || ends->eventFirst < seen_->eventFirst)
            ++epochs_.event;
        if (ends->selCount < seen_->selCount)
            ++epochs_.sel;
    }
    seen_ = ends;
    for (const auto &s : active) {
        // Done before the slow streams are left out, so they too restart at the oldest entry. The
        // place is the number before it: with eventFirst 201 it becomes 200. The test against 0
        // keeps the unsigned subtraction from wrapping.
        if (s->epochs_.event != epochs_.event)
            s->at_.event = ends->eventFirst > 0 ? ends->eventFirst - 1 : 0;
        if (s->epochs_.sel != epochs_.sel)
            s->at_.sel = 0;
        s->epochs_ = epochs_;
    }
    // Streams the client has not caught up with wait for a later round.
    std::erase_if(active, [](const auto &s) { return s->sink_->backlog() > kBacklog; });

    // The event log: one read for all the streams that stand at the same place.
    struct Window {
        uint32_t upTo = 0;
        std::vector<LoggedEntry> entries;
    };
    std::map<uint32_t, Window> newer;
    for (const auto &s : active) {
        uint32_t &at = s->at_.event;
        // Nothing lies before the oldest entry; a place past the newest was cleared since.
        if (ends->eventLast == 0 || at > ends->eventLast || at + 1 < ends->eventFirst)
            at = ends->eventFirst > 0 ? ends->eventFirst - 1 : 0;
        if (at >= ends->eventLast || newer.count(at))
            continue;
        // The window is at most kBatch numbers: from 100 with the newest at 5000 it ends at 2100,
        // and a later round goes on from there. The subtraction cannot wrap, as places at or past
        // the newest were skipped above.
        const uint32_t upTo = at + std::min(kBatch, ends->eventLast - at);
        auto got = logs_.eventsAfter(at, upTo, failure);
        if (!got) {
            std::fprintf(stderr, "jrlctl serve: events: %s\n", failure.message.c_str());
            return;
        }
        newer.emplace(at, Window{upTo, std::move(*got)});
    }
    for (const auto &s : active) {
        auto it = newer.find(s->at_.event);
        if (it == newer.end())
            continue;
        std::string text;
        for (const LoggedEntry &e : it->second.entries) {
            // The place moves before the text is made, so the ID names this entry. It moves for
            // entries the filter refuses too, which are then not read again.
            s->at_.event = e.position;
            text += eventText(LogKind::Event, e.entry, s->at_, s->filter_);
        }
        // Numbers of the window without a readable entry are passed too.
        s->at_.event = it->second.upTo;
        if (!text.empty())
            s->sink_->write(std::move(text));
    }

    // The SEL: read whole, only when some stream is not at its newest record.
    const bool selBehind = std::any_of(active.begin(), active.end(),
                                       [&](const auto &s) { return s->at_.sel != ends->selLast; });
    if (!selBehind)
        return;
    auto sel = logs_.selOldestFirst(failure);
    if (!sel) {
        std::fprintf(stderr, "jrlctl serve: events: %s\n", failure.message.c_str());
        return;
    }
    for (const auto &s : active) {
        if (s->at_.sel == ends->selLast)
            continue;
        // After the record the stream passed last; all of them when it is gone (cleared).
        auto from = std::find_if(sel->rbegin(), sel->rend(),
                                 [&](const LoggedEntry &e) { return e.position == s->at_.sel; });
        // base() of a reverse iterator points one past the element found: with records 5, 6, 7 and
        // the place at 6 it is record 7. At the newest record it is the end, and nothing is sent.
        auto next = from == sel->rend() ? sel->begin() : from.base();
        std::string text;
        for (; next != sel->end(); ++next) {
            s->at_.sel = static_cast<uint16_t>(next->position);
            text += eventText(LogKind::Sel, next->entry, s->at_, s->filter_);
        }
        if (sel->empty())
            s->at_.sel = 0;
        if (!text.empty())
            s->sink_->write(std::move(text));
    }
}

} // namespace jrlctl::serve
