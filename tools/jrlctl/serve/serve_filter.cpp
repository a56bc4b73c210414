// serve_filter.cpp - parsing and evaluating Redfish $filter expressions.
#include "serve/serve_filter.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fmt/format.h>
#include <set>

namespace jrlctl::serve
{

enum class Prop { Id, Created, Severity, MessageId, EntryType, Message, Agent, Category };
enum class Op { Eq, Ne, Gt, Ge, Lt, Le };
enum class Kind { And, Or, Not, Compare, Contains, StartsWith };

// And and Or own both children, Not has a alone, the other kinds are leaves. text serves the
// calls, MessageId and EntryType; number serves Id, Agent, Category, Created and Severity.
struct Filter::Node {
    Kind kind = Kind::Compare;
    std::unique_ptr<Node> a, b;
    Prop prop = Prop::Id;
    Op op = Op::Eq;
    std::string text;   // string literal
    int64_t number = 0; // Id, Created (seconds) or Severity rank
};

namespace
{

using Node = Filter::Node;

// ASCII letters only, whatever the locale; the bytes of UTF-8 text beyond ASCII pass unchanged.
char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), fold);
    return s;
}

// ---- tokens ----------------------------------------------------------------------------

enum class Tok { End, Word, String, Number, LParen, RParen, Comma };

struct Token {
    Tok type = Tok::End;
    std::string text;
    size_t pos = 0;
};

// The list is closed by one End token, even for an empty text. The parser counts on it: it looks
// at the current token without a bounds test.
std::optional<std::vector<Token>> tokenize(const std::string &s, std::string &error)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        Token t;
        t.pos = i;
        if (c == '(' || c == ')' || c == ',') {
            t.type = c == '(' ? Tok::LParen : c == ')' ? Tok::RParen : Tok::Comma;
            ++i;
        } else if (c == '\'') {
            t.type = Tok::String;
            ++i;
            for (;;) {
                if (i >= s.size()) {
                    error = fmt::format("unterminated string starting at {}", t.pos + 1);
                    return std::nullopt;
                }
                if (s[i] == '\'') {
                    // A doubled quote stands for one quote in the string: 'it''s' gives it's. A
                    // single one ends the string, and the quotes around it are not part of text.
                    if (i + 1 < s.size() && s[i + 1] == '\'') {
                        t.text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.text += s[i++];
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            // Taken loosely: "-" and "1.2.3" pass as numbers here and are refused by parseCompare,
            // where strtoll does not reach their end.
            t.type = Tok::Number;
            size_t j = i + 1;
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                ++j;
            t.text = s.substr(i, j - i);
            i = j;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '@' || c == '_') {
            t.type = Tok::Word;
            size_t j = i + 1;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' ||
                                    s[j] == '/' || s[j] == '.'))
                ++j;
            t.text = s.substr(i, j - i);
            i = j;
        } else {
            error = fmt::format("unexpected character '{}' at {}", c, i + 1);
            return std::nullopt;
        }
        out.push_back(std::move(t));
    }
    Token end;
    end.pos = s.size();
    out.push_back(end);
    return out;
}

// ---- parser ----------------------------------------------------------------------------

std::optional<int> severityRank(const std::string &name)
{
    // Ranks rise with the severity, which is what makes gt and lt work: "Severity ge 'Warning'"
    // tests for 1 or more. The names are case-sensitive.
    if (name == "OK")
        return 0;
    if (name == "Warning")
        return 1;
    if (name == "Critical")
        return 2;
    return std::nullopt;
}

// Recursive descent over the tokens: parseOr, parseAnd, parseUnary, then a call or a comparison. A
// null node means failure and is handed straight up; the message is in error_, the caller's
// string, which must be empty at the start because failAt keeps the first message.
class Parser
{
  public:
    Parser(std::vector<Token> toks, std::string &error) : toks_(std::move(toks)), error_(error) {}

    std::unique_ptr<Node> parseAll()
    {
        auto n = parseOr();
        // Whatever follows a complete expression is refused: "Id eq 1 Id eq 2" gives an error at
        // 9, positions being counted from 1.
        if (n && peek().type != Tok::End)
            return failAt(peek(), "expected 'and', 'or' or the end");
        return n;
    }

  private:
    const Token &peek() const { return toks_[i_]; }
    // Stays on the End token once there, so reading on gives End again and the callers need no
    // test of their own. The references stay valid because toks_ is not changed after
    // construction.
    const Token &next() { return toks_[i_ < toks_.size() - 1 ? i_++ : i_]; }
    bool peekWord(const char *w) const { return peek().type == Tok::Word && peek().text == w; }

    // Takes the next token when it is of type want; else reports what at it.
    bool expect(Tok want, const std::string &what)
    {
        if (peek().type != want) {
            failAt(peek(), what);
            return false;
        }
        next();
        return true;
    }

    std::unique_ptr<Node> failAt(const Token &t, const std::string &what)
    {
        if (error_.empty())
            error_ = t.type == Tok::End ? what + " at the end"
                                        : fmt::format("{} at {}", what, t.pos + 1);
        return nullptr;
    }

    std::unique_ptr<Node> join(Kind k, std::unique_ptr<Node> a, std::unique_ptr<Node> b)
    {
        auto n = std::make_unique<Node>();
        n->kind = k;
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    std::unique_ptr<Node> parseOr()
    {
        auto left = parseAnd();
        // An operand of or is a whole parseAnd, so "A or B and C" means A or (B and C). Repeated
        // ors group from the left.
        while (left && peekWord("or")) {
            next();
            auto right = parseAnd();
            if (!right)
                return nullptr;
            left = join(Kind::Or, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseUnary();
        while (left && peekWord("and")) {
            next();
            auto right = parseUnary();
            if (!right)
                return nullptr;
            left = join(Kind::And, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Node> parseUnary()
    {
        // Counts the calls of parseUnary nested in one another, through not and parentheses, to
        // bound the recursion. Terms side by side do not add up, as the count drops again below.
        // With kMaxDepth at 64, 63 nots before a comparison pass and 64 are refused.
        if (++depth_ > kMaxDepth)
            return failAt(peek(), "expression nested too deeply");
        std::unique_ptr<Node> n;
        if (peekWord("not")) {
            next();
            auto inner = parseUnary();
            n = inner ? join(Kind::Not, std::move(inner), nullptr) : nullptr;
        } else if (peek().type == Tok::LParen) {
            next();
            n = parseOr();
            if (n && !expect(Tok::RParen, "expected ')'"))
                n = nullptr;
        } else if (peekWord("contains") || peekWord("startswith")) {
            n = parseCall();
        } else {
            n = parseCompare();
        }
        --depth_;
        return n;
    }

    std::optional<Prop> property(const Token &t)
    {
        static const std::pair<const char *, Prop> kProps[] = {{"Id", Prop::Id},
                                                               {"Created", Prop::Created},
                                                               {"Severity", Prop::Severity},
                                                               {"MessageId", Prop::MessageId},
                                                               {"EntryType", Prop::EntryType},
                                                               {"Message", Prop::Message},
                                                               {"Agent", Prop::Agent},
                                                               {"Category", Prop::Category}};
        if (t.type == Tok::Word)
            for (const auto &[name, p] : kProps)
                if (t.text == name)
                    return p;
        if (t.type == Tok::Word)
            failAt(t, fmt::format("unknown property '{}'", t.text));
        else
            failAt(t, "expected a property name");
        return std::nullopt;
    }

    std::unique_ptr<Node> parseCall()
    {
        const Token fn = next();
        if (!expect(Tok::LParen, "expected '(' after " + fn.text))
            return nullptr;
        const Token &pt = next();
        auto p = property(pt);
        if (!p)
            return nullptr;
        if (*p != Prop::Message && *p != Prop::MessageId)
            return failAt(pt, fn.text + " takes Message or MessageId");
        if (!expect(Tok::Comma, "expected ','"))
            return nullptr;
        const Token &lit = next();
        if (lit.type != Tok::String)
            return failAt(lit, "expected a string in quotes");
        if (!expect(Tok::RParen, "expected ')'"))
            return nullptr;
        auto n = std::make_unique<Node>();
        n->kind = fn.text == "contains" ? Kind::Contains : Kind::StartsWith;
        n->prop = *p;
        n->text = lit.text;
        return n;
    }

    std::unique_ptr<Node> parseCompare()
    {
        const Token &pt = next();
        auto p = property(pt);
        if (!p)
            return nullptr;
        static const std::pair<const char *, Op> kOps[] = {{"eq", Op::Eq}, {"ne", Op::Ne},
                                                           {"gt", Op::Gt}, {"ge", Op::Ge},
                                                           {"lt", Op::Lt}, {"le", Op::Le}};
        const Token &ot = next();
        std::optional<Op> op;
        for (const auto &[name, o] : kOps)
            if (ot.type == Tok::Word && ot.text == name)
                op = o;
        if (!op)
            return failAt(ot, "expected eq, ne, gt, ge, lt or le");
        const Token &lit = next();
        auto n = std::make_unique<Node>();
        n->kind = Kind::Compare;
        n->prop = *p;
        n->op = *op;
        const bool ordered = *op != Op::Eq && *op != Op::Ne;
        switch (*p) {
        case Prop::Id:
        case Prop::Agent:
        case Prop::Category: {
            if (lit.type != Tok::Number && lit.type != Tok::String)
                return failAt(lit, pt.text + " takes a number");
            char *end = nullptr;
            // strtoll sets errno on overflow but does not reset it, so it is cleared first. A stop
            // before the end of the text refuses "1.5"; a quoted number, as in Id eq '12', is read
            // like a bare one.
            errno = 0;
            const long long v = std::strtoll(lit.text.c_str(), &end, 10);
            if (lit.text.empty() || *end != '\0' || errno != 0)
                return failAt(lit, pt.text + " takes a whole number");
            n->number = v;
            break;
        }
        case Prop::Created: {
            auto t = lit.type == Tok::String ? parseIsoTime(lit.text) : std::nullopt;
            if (!t)
                return failAt(lit, "Created takes a date-time in quotes that the calendar "
                                   "has, e.g. '2026-12-01T10:00:00Z', not '" +
                                       lit.text + "'");
            n->number = *t;
            break;
        }
        case Prop::Severity: {
            auto r = lit.type == Tok::String ? severityRank(lit.text) : std::nullopt;
            if (!r)
                return failAt(lit, "Severity takes 'OK', 'Warning' or 'Critical'");
            n->number = *r;
            break;
        }
        case Prop::MessageId:
        case Prop::EntryType:
            if (lit.type != Tok::String)
                return failAt(lit, "expected a string in quotes");
            if (ordered)
                return failAt(ot, "this property takes eq or ne only");
            n->text = lit.text;
            break;
        case Prop::Message:
            return failAt(pt, "Message is matched with contains() or startswith()");
        }
        return n;
    }

    static constexpr int kMaxDepth = 64;
    std::vector<Token> toks_;
    size_t i_ = 0;
    int depth_ = 0;
    std::string &error_;
};

// ---- evaluation ------------------------------------------------------------------------

template <typename T> bool compare(Op op, const T &a, const T &b)
{
    switch (op) {
    case Op::Eq:
        return a == b;
    case Op::Ne:
        return a != b;
    case Op::Gt:
        return a > b;
    case Op::Ge:
        return a >= b;
    case Op::Lt:
        return a < b;
    case Op::Le:
        return a <= b;
    }
    return false;
}

// A literal with a dot names a message in the registry form; one without names the bare ID.
const std::string &messageIdFor(const EntryFields &e, const std::string &literal)
{
    return literal.find('.') != std::string::npos ? e.registryMessageId : e.messageId;
}

bool evaluate(const Node &n, const EntryFields &e)
{
    switch (n.kind) {
    case Kind::And:
        return evaluate(*n.a, e) && evaluate(*n.b, e);
    case Kind::Or:
        return evaluate(*n.a, e) || evaluate(*n.b, e);
    case Kind::Not:
        return !evaluate(*n.a, e);
    case Kind::Contains:
    case Kind::StartsWith: {
        // Both sides are folded, so contains and startswith ignore ASCII case while eq and ne do
        // not. An entry with no message ID gives an empty hay, in which a needle with text is not
        // found. A hay shorter than the needle simply differs from it.
        const std::string hay =
            folded(n.prop == Prop::Message ? e.message : messageIdFor(e, n.text));
        const std::string needle = folded(n.text);
        return n.kind == Kind::Contains ? hay.find(needle) != std::string::npos
                                        : hay.compare(0, needle.size(), needle) == 0;
    }
    case Kind::Compare:
        break;
    }
    switch (n.prop) {
    case Prop::Id:
        return compare<int64_t>(n.op, e.id, n.number);
    case Prop::Created:
        return compare<int64_t>(n.op, e.created, n.number);
    case Prop::Agent:
    case Prop::Category: {
        const int64_t v = n.prop == Prop::Agent ? e.agent : e.category;
        // A negative value stands for no value. Without this test "Agent lt 5" would hold for a
        // SEL record.
        if (v < 0) // SEL records have neither: only "ne" holds
            return n.op == Op::Ne;
        return compare<int64_t>(n.op, v, n.number);
    }
    case Prop::Severity:
        return compare<int64_t>(n.op, e.severityRank, n.number);
    case Prop::MessageId:
        if (e.messageId.empty()) // SEL records have none: only "ne" holds
            return n.op == Op::Ne;
        return compare(n.op, messageIdFor(e, n.text), n.text);
    case Prop::EntryType:
        return compare(n.op, e.entryType, n.text);
    // The parser refuses Message in a comparison, so a parsed filter does not get here.
    case Prop::Message:
        break;
    }
    return false;
}

// ---- the library's part ----------------------------------------------------------------

using RankSet = std::set<int>;

// The severity ranks a node admits when it tests nothing but the severity.
std::optional<RankSet> severityRanks(const Node &n)
{
    // Solves the node by trying the four ranks, -1 being an unspecified severity: "Severity ne
    // 'OK'" gives -1, 1 and 2. nullopt says that something other than the severity is tested,
    // which differs from an empty set, where no severity can satisfy the node.
    const RankSet all{-1, 0, 1, 2};
    switch (n.kind) {
    case Kind::Compare: {
        if (n.prop != Prop::Severity)
            return std::nullopt;
        RankSet s;
        for (int r : all)
            if (compare<int64_t>(n.op, r, n.number))
                s.insert(r);
        return s;
    }
    case Kind::Not: {
        auto inner = severityRanks(*n.a);
        if (!inner)
            return std::nullopt;
        RankSet s;
        for (int r : all)
            if (!inner->count(r))
                s.insert(r);
        return s;
    }
    case Kind::And:
    case Kind::Or: {
        auto a = severityRanks(*n.a), b = severityRanks(*n.b);
        // One side that tests anything else spoils the whole: "Severity eq 'OK' or Id eq 5" cannot
        // be told by severity alone.
        if (!a || !b)
            return std::nullopt;
        RankSet s;
        for (int r : all)
            if (n.kind == Kind::And ? a->count(r) && b->count(r) : a->count(r) || b->count(r))
                s.insert(r);
        return s;
    }
    default:
        return std::nullopt;
    }
}

// The prefixes of an "or" of startswith(MessageId, 'P') tests with bare prefixes the library
// takes (1 to 4 printable characters).
bool collectPrefixes(const Node &n, std::vector<std::string> &out)
{
    // On false, out may already hold prefixes from the left side, so the caller must not use it
    // then.
    if (n.kind == Kind::Or)
        return collectPrefixes(*n.a, out) && collectPrefixes(*n.b, out);
    // A dot is refused because messageIdFor then tests the registry form and not the bare ID.
    if (n.kind != Kind::StartsWith || n.prop != Prop::MessageId || n.text.empty() ||
        n.text.size() > 4 || n.text.find('.') != std::string::npos)
        return false;
    for (char c : n.text)
        if (c < 0x21 || c > 0x7e)
            return false;
    out.push_back(n.text);
    return true;
}

void flattenAnd(const Node &n, std::vector<const Node *> &out)
{
    // Splits nested ands into terms that must hold together: A and (B and C) gives A, B, C. An or
    // or a not stays one term. The pointers belong to the tree and are valid as long as it is.
    if (n.kind == Kind::And) {
        flattenAnd(*n.a, out);
        flattenAnd(*n.b, out);
    } else {
        out.push_back(&n);
    }
}

// Library severities of the ranks 0 (OK), 1 and 2: 3 informational, 2 warning, 1 critical. Rank
// -1 (unspecified, severity 0) has none: the library's filters take 0 as "any".
constexpr uint16_t kLibrarySeverity[] = {3, 2, 1};

// Narrows the selection by one term. As the terms are joined by and, one that cannot be expressed
// may be left out: the selection is then wider than that term asks, and exact is cleared to say
// so.
void applyTerm(const Node &t, LibrarySelection &sel, RankSet &ranks)
{
    if (auto r = severityRanks(t)) {
        RankSet both;
        // Both sets are sorted, as set_intersection needs. "Severity ge 'Warning'" gives 1 and 2,
        // "Severity ne 'Critical'" gives -1, 0 and 1, so together they leave rank 1.
        std::set_intersection(ranks.begin(), ranks.end(), r->begin(), r->end(),
                              std::inserter(both, both.begin()));
        ranks = both;
        return;
    }
    std::vector<std::string> prefixes;
    if (collectPrefixes(t, prefixes)) {
        if (sel.prefixes.empty())
            sel.prefixes = prefixes;
        else
            sel.exact = false; // two sets of prefixes: the library takes one
        return;
    }
    if (t.kind == Kind::Compare && t.prop == Prop::Created && t.op != Op::Ne) {
        // The extremes mean no bound on that side. The bounds include their own second, so gt 100
        // becomes since 101 and lt 100 becomes until 99. An ne would leave two ranges and falls
        // through to the end of the function.
        int64_t lo = INT64_MIN, hi = INT64_MAX;
        switch (t.op) {
        case Op::Eq:
            lo = hi = t.number;
            break;
        case Op::Gt:
            lo = t.number + 1;
            break;
        case Op::Ge:
            lo = t.number;
            break;
        case Op::Lt:
            hi = t.number - 1;
            break;
        case Op::Le:
            hi = t.number;
            break;
        case Op::Ne:
            break;
        }
        // The library's bounds are positive seconds; anything else is tested here.
        if (lo != INT64_MIN) {
            if (lo > 0)
                sel.since = std::max(sel.since, lo);
            else
                sel.exact = false;
        }
        if (hi != INT64_MAX) {
            // until is 0 while unset, so min must not see it then, or 0 would win over a real
            // bound. With le 500 and lt 400 the result is 399.
            if (hi > 0)
                sel.until = sel.until ? std::min(sel.until, hi) : hi;
            else
                sel.exact = false;
        }
        return;
    }
    if (t.kind == Kind::Compare && t.prop == Prop::EntryType) {
        // Entries selected here count as type "Event": eq with another text or ne 'Event' leaves
        // none, while eq 'Event' and ne with another text hold for them and need no narrowing.
        if ((t.text == "Event") != (t.op == Op::Eq))
            sel.none = true;
        return;
    }
    // Here end tests of Id, Agent or Category, a contains, a MessageId comparison, Created with
    // ne, and an or of mixed tests.
    sel.exact = false;
}

} // namespace

Filter::Filter(std::unique_ptr<Node> root) : root_(std::move(root))
{
}
// Defined here, where Node is complete, as unique_ptr needs in order to delete it. A filter that
// was moved from has no root, so matches and librarySelection must not be called on it.
Filter::~Filter() = default;
Filter::Filter(Filter &&) noexcept = default;
Filter &Filter::operator=(Filter &&) noexcept = default;

std::optional<Filter> Filter::parse(const std::string &text, std::string &error)
{
    // Parser keeps a message that is already there, so a leftover one would hide the new error.
    error.clear();
    auto toks = tokenize(text, error);
    if (!toks)
        return std::nullopt;
    if (toks->size() == 1) {
        error = "empty filter";
        return std::nullopt;
    }
    Parser p(std::move(*toks), error);
    auto root = p.parseAll();
    if (!root)
        return std::nullopt;
    return Filter(std::move(root));
}

bool Filter::matches(const EntryFields &e) const
{
    return evaluate(*root_, e);
}

LibrarySelection Filter::librarySelection() const
{
    LibrarySelection sel;
    std::vector<const Node *> terms;
    flattenAnd(*root_, terms);
    // Starts with the four ranks, and severity terms take some away. Four left means no
    // restriction; none left is a contradiction such as eq 'OK' and eq 'Warning'.
    RankSet ranks{-1, 0, 1, 2};
    for (const Node *t : terms)
        applyTerm(*t, sel, ranks);
    if (ranks.empty())
        sel.none = true;
    else if (ranks.size() < 4) {
        // With -1 among them no severities are set and the selection stays open in this respect.
        // Otherwise the rank is the index into kLibrarySeverity: ranks 1 and 2 become 2 and 1.
        if (ranks.count(-1))
            sel.exact = false; // unspecified (severity 0), which the library cannot select
        else
            for (int r : ranks)
                sel.severities.push_back(kLibrarySeverity[r]);
    }
    // 0 means unbounded, so the two are compared when both are set: since 200 with until 100
    // admits nothing.
    if (sel.since && sel.until && sel.since > sel.until)
        sel.none = true;
    return sel;
}

} // namespace jrlctl::serve
