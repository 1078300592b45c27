#include "BrivelCore/Persistence/GroupEventReading.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace brivel::GroupEventReading {

namespace {

namespace ondemand = simdjson::ondemand;

// Larger bodies (none the workbench writes) take the general path, so no thread keeps big buffers.
constexpr std::size_t usualSizeLimit = 1 << 16;

// Each reader below makes the same parser calls as the general JSON reader does for a value, so
// a text is accepted or refused alike, and gives up (false) on anything it does not read itself:
// null, an unexpected type or key, a key given twice, a value that would not decode. Every value
// of an accepted text is visited, as the general reader visits them all.

bool read(ondemand::value value, Role& role);
bool read(ondemand::value value, Assignment& order);
bool read(ondemand::value value, GroupEvent::Routing& routing);
bool read(ondemand::value value, GroupEvent::Kind& kind);

inline bool typed(ondemand::value& value, ondemand::json_type expected) {
    ondemand::json_type type;
    return !value.type().get(type) && type == expected;
}

bool read(ondemand::value value, std::string& out) {
    std::string_view text;
    if (!typed(value, ondemand::json_type::string) || value.get_string().get(text)) return false;
    out.assign(text);
    return true;
}

// A text, or a list of texts, that is checked as above and not kept.
struct DroppedText {};
struct DroppedTexts {};

bool read(ondemand::value value, DroppedText&) {
    std::string_view text;
    return typed(value, ondemand::json_type::string) && !value.get_string().get(text);
}

bool read(ondemand::value value, DroppedTexts&) {
    ondemand::array array;
    if (!typed(value, ondemand::json_type::array) || value.get_array().get(array)) return false;
    DroppedText text;
    for (auto element : array) {
        ondemand::value item;
        if (element.get(item) || !read(item, text)) return false;
    }
    return true;
}

bool read(ondemand::value value, bool& out) {
    return typed(value, ondemand::json_type::boolean) && !value.get_bool().get(out);
}

bool read(ondemand::value value, UUID& out) {
    std::string_view text;
    if (!typed(value, ondemand::json_type::string) || value.get_string().get(text)) return false;
    const auto parsed = UUID::parse(text);
    if (!parsed) return false;
    out = *parsed;
    return true;
}

// A number goes through the general reader's number value and its decoder, so its grammar check
// and its rounding are theirs.
template <class T>
bool readNumber(ondemand::value value, T& out) {
    if (!typed(value, ondemand::json_type::number)) return false;
    std::string_view token = value.raw_json_token();
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    try {
        fromJson(Json::number(std::string(token)), out);
    } catch (...) {
        return false;
    }
    return true;
}

bool read(ondemand::value value, std::int64_t& out) { return readNumber(value, out); }
bool read(ondemand::value value, Date& out) { return readNumber(value, out.timeIntervalSinceReferenceDate); }

bool read(ondemand::value value, Department& out) {
    std::string text;
    if (!read(value, text)) return false;
    const auto found = departmentRawValues.value(text);
    if (!found) return false;
    out = *found;
    return true;
}

// A value to read into: a default identifier would cost a call for random bytes.
template <class T>
T blankValue() {
    if constexpr (std::is_same_v<T, UUID>) {
        return UUID(UUID::Bytes{});
    } else {
        return T{};
    }
}

// Each element is read in place at the back of `out`.
template <class Container>
bool readElements(ondemand::value value, Container& out) {
    using Element = typename Container::value_type;
    out.clear();
    ondemand::array array;
    if (!typed(value, ondemand::json_type::array) || value.get_array().get(array)) return false;
    for (auto element : array) {
        ondemand::value item;
        if (element.get(item)) return false;
        if constexpr (std::is_same_v<Container, std::vector<Element>>) {
            if (!read(item, out.emplace_back(blankValue<Element>()))) return false;
        } else {
            Element decoded = blankValue<Element>();
            if (!read(item, decoded)) return false;
            out.insert(std::move(decoded));
        }
    }
    return true;
}

template <class T>
bool read(ondemand::value value, std::vector<T>& out) {
    return readElements(value, out);
}

bool read(ondemand::value value, std::set<std::string>& out) { return readElements(value, out); }

// The members of an object, each handed to `member` with the position of its key in `keys`.
// Gives up on a key outside the list or given twice, and when a required key (the first
// `required` of the list) is missing.
template <class Member>
bool readMembers(ondemand::object& object, std::initializer_list<std::string_view> keys, std::size_t required,
                 Member member) {
    std::uint32_t seen = 0;
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;
        ondemand::value item;
        if (field.value().get(item)) return false;
        std::size_t index = 0;
        for (const std::string_view known : keys) {
            if (known.size() == key.size() && std::memcmp(known.data(), key.data(), key.size()) == 0) break;
            ++index;
        }
        if (index == keys.size() || (seen & (1u << index)) != 0) return false;
        seen |= 1u << index;
        if (!member(index, item)) return false;
    }
    const std::uint32_t requiredKeys = (1u << required) - 1;
    return (seen & requiredKeys) == requiredKeys;
}

template <class Member>
bool readObject(ondemand::value value, std::initializer_list<std::string_view> keys, std::size_t required,
                Member member) {
    ondemand::object object;
    if (!typed(value, ondemand::json_type::object) || value.get_object().get(object)) return false;
    return readMembers(object, keys, required, member);
}

template <class T>
bool read(ondemand::value value, std::optional<T>& out) {
    return read(value, out.emplace(blankValue<T>()));
}

// The members named `keys` read into `fields`, which come in the same order.
template <class... Fields>
bool readFields(ondemand::object& object, std::initializer_list<std::string_view> keys, std::size_t required,
                Fields&... fields) {
    return readMembers(object, keys, required, [&](std::size_t key, ondemand::value item) {
        std::size_t index = 0;
        bool done = false;
        static_cast<void>(((index++ == key && (done = read(item, fields), true)) || ...));
        return done;
    });
}

template <class... Fields>
bool readFields(ondemand::value value, std::initializer_list<std::string_view> keys, std::size_t required,
                Fields&... fields) {
    ondemand::object object;
    if (!typed(value, ondemand::json_type::object) || value.get_object().get(object)) return false;
    return readFields(object, keys, required, fields...);
}

bool read(ondemand::value value, Role& role) {
    return readFields(value, {"rawValue", "title", "responsibility", "keywords", "index", "unit"}, 5, role.rawValue,
                      role.title, role.responsibility, role.keywords, role.index, role.unit);
}

bool read(ondemand::value value, Assignment& order) {
    return readFields(value, {"role", "instruction", "context", "web", "readOnly", "skipped"}, 2, order.role,
                      order.instruction, order.context, order.web, order.readOnly, order.skipped);
}

bool read(ondemand::value value, GroupEvent::Routing& routing) {
    return readFields(value, {"directory", "topics"}, 2, routing.directory, routing.topics);
}

// {"case": {"_0": …}} with the case alone in its object; a report's artifact takes the general path.
bool read(ondemand::value value, GroupEvent::Kind& kind) {
    using Kind = GroupEvent::Kind;
    int cases = 0;
    const bool complete =
        readObject(value, {"user", "dispatch", "clarify", "report"}, 0, [&](std::size_t key, ondemand::value payload) {
            if (++cases > 1) return false;
            switch (key) {
            case 0: return readFields(payload, {"_0"}, 1, kind.value.emplace<Kind::User>().text);
            case 1: return readFields(payload, {"_0"}, 1, kind.value.emplace<Kind::Dispatch>().orders);
            case 2: return readFields(payload, {"_0"}, 1, kind.value.emplace<Kind::Clarify>().text);
            default: {
                auto& report = kind.value.emplace<Kind::Report>();
                return readFields(payload, {"_0", "_1"}, 2, report.role, report.text);
            }
            }
        });
    return complete && cases == 1;
}

// The event's members but search hits, secretary files and routine occurrences.
bool read(ondemand::object& object, GroupEvent& event) {
    return readFields(object,
                      {"id", "kind", "branchID", "sentAt", "direct", "routing", "run", "secretaryActivity",
                       "secretaryReplyID", "automatic", "runs", "decisionIDs", "by", "parent"},
                      2, event.id, event.kind, event.branchID, event.sentAt, event.direct, event.routing, event.run,
                      event.secretaryActivity, event.secretaryReplyID, event.automatic, event.runs, event.decisionIDs,
                      event.by, event.parent);
}

// Reading for a member's turns: the same parser calls and the same accepted texts as above, but
// what turns never look at is checked and dropped: texts are not copied, other values go into
// scratch values that are reused from event to event, so it costs no memory of its own. Kept: the
// kind's case, report and order roles' identifiers, report texts and artifacts, instructions, and
// the event's identifiers, date, flags and routing folder. An optional member is read as its value
// would be (null is refused either way), so the scratch values are plain ones, whose storage is
// kept from one use to the next.
struct Scratch {
    DroppedText text;
    DroppedTexts texts;
    std::vector<UUID> identifiers;
    std::vector<std::int64_t> numbers;
    Department unit{};
};

Scratch& scratch() {
    thread_local Scratch values;
    return values;
}

struct TurnRole {
    Role& role;
};
struct TurnOrder {
    Assignment& order;
};
struct TurnOrders {
    std::vector<Assignment>& orders;
};
struct TurnRouting {
    std::optional<GroupEvent::Routing>& routing;
};
struct TurnKind {
    GroupEvent::Kind& kind;
};

bool read(ondemand::value value, TurnRole&& out) {
    Scratch& dropped = scratch();
    return readFields(value, {"rawValue", "title", "responsibility", "keywords", "index", "unit"}, 5, out.role.rawValue,
                      dropped.text, dropped.text, dropped.texts, out.role.index, dropped.unit);
}
bool read(ondemand::value value, TurnRole& out) { return read(value, TurnRole{out.role}); }

bool read(ondemand::value value, TurnOrder&& out) {
    Scratch& dropped = scratch();
    TurnRole role{out.order.role};
    return readFields(value, {"role", "instruction", "context", "web", "readOnly", "skipped"}, 2, role,
                      out.order.instruction, dropped.text, out.order.web, out.order.readOnly, dropped.numbers);
}

bool read(ondemand::value value, TurnOrders& out) {
    out.orders.clear();
    ondemand::array array;
    if (!typed(value, ondemand::json_type::array) || value.get_array().get(array)) return false;
    for (auto element : array) {
        ondemand::value item;
        if (element.get(item) || !read(item, TurnOrder{out.orders.emplace_back()})) return false;
    }
    return true;
}

bool read(ondemand::value value, TurnRouting& out) {
    // The topics are a set in the event; as a list they are accepted or refused alike.
    return readFields(value, {"directory", "topics"}, 2, out.routing.emplace().directory, scratch().texts);
}

bool read(ondemand::value value, TurnKind& out) {
    using Kind = GroupEvent::Kind;
    Kind& kind = out.kind;
    Scratch& dropped = scratch();
    int cases = 0;
    const bool complete =
        readObject(value, {"user", "dispatch", "clarify", "report"}, 0, [&](std::size_t key, ondemand::value payload) {
            if (++cases > 1) return false;
            switch (key) {
            case 0: kind.value.emplace<Kind::User>(); return readFields(payload, {"_0"}, 1, dropped.text);
            case 1: {
                TurnOrders orders{kind.value.emplace<Kind::Dispatch>().orders};
                return readFields(payload, {"_0"}, 1, orders);
            }
            case 2: kind.value.emplace<Kind::Clarify>(); return readFields(payload, {"_0"}, 1, dropped.text);
            default: {
                auto& report = kind.value.emplace<Kind::Report>();
                TurnRole role{report.role};
                return readFields(payload, {"_0", "_1"}, 2, role, report.text);
            }
            }
        });
    return complete && cases == 1;
}

bool readForTurns(ondemand::object& object, GroupEvent& event) {
    Scratch& dropped = scratch();
    TurnKind kind{event.kind};
    TurnRouting routing{event.routing};
    return readFields(object,
                      {"id", "kind", "branchID", "sentAt", "direct", "routing", "run", "secretaryActivity",
                       "secretaryReplyID", "automatic", "runs", "decisionIDs", "by", "parent"},
                      2, event.id, kind, event.branchID, event.sentAt, event.direct, routing, event.run,
                      dropped.texts, event.secretaryReplyID, event.automatic, dropped.identifiers,
                      dropped.identifiers, event.by, event.parent);
}

}  // namespace

bool usual(std::string_view body, GroupEvent& event, Detail detail) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (body.starts_with(byteOrderMark)) body.remove_prefix(byteOrderMark.size());
    if (body.size() > usualSizeLimit) return false;
    thread_local ondemand::parser parser;
    thread_local std::string buffer;
    buffer.assign(body);
    buffer.append(simdjson::SIMDJSON_PADDING, ' ');
    ondemand::document document;
    if (parser.iterate(buffer.data(), body.size(), buffer.size()).get(document)) return false;
    ondemand::json_type type;
    ondemand::object object;
    if (document.type().get(type) || type != ondemand::json_type::object || document.get_object().get(object))
        return false;
    // Members the body leaves out stay absent; a default event would cost a call for random bytes.
    static const GroupEvent blank;
    event = blank;
    const bool accepted = detail == Detail::turns ? readForTurns(object, event) : read(object, event);
    return accepted && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

void decode(std::string_view body, GroupEvent& event, Detail detail) {
    if (!usual(body, event, detail)) event = decodeJson<GroupEvent>(body);
}

GroupEvent decode(std::string_view body) {
    static const GroupEvent blank;
    GroupEvent event = blank;
    decode(body, event);
    return event;
}

}  // namespace brivel::GroupEventReading
