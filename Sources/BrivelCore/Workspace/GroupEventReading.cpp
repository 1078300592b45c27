#include "BrivelCore/Workspace/GroupEventReading.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace brivel::GroupEventReading {

namespace {

namespace ondemand = simdjson::ondemand;

// Larger bodies (none the workbench writes) take the general path, so no thread keeps big buffers.
constexpr std::size_t usualSizeLimit = 1 << 16;

// Each reader below makes the same parser calls as the general JSON reader does for a value, so
// a text is accepted or refused alike, and gives up (false) on anything it does not read itself:
// null, an unexpected type or key, a key given twice, a value that would not decode. Every value
// of an accepted text is visited, as the general reader visits them all. The records are read by
// their own `fields` descriptions, so both readers know the same keys; a member of a type read
// here by no reader (search hits, attachments, a report's artifact, …) leaves its body to the
// general path.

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

// The members of an object, each handed to `member` with the position of its key in `keys`.
// Gives up on a key outside the list or given twice, and when a key whose bit is set in
// `required` is missing.
template <class Member>
bool readMembers(ondemand::object& object, std::span<const std::string_view> keys, std::uint32_t required,
                 Member member) {
    std::uint32_t seen = 0;
    std::size_t next = 0;  // where the search starts: keys mostly come in the order they are listed
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;
        ondemand::value item;
        if (field.value().get(item)) return false;
        std::size_t index = keys.size();
        for (std::size_t tried = 0; tried < keys.size(); ++tried) {
            const std::size_t place = (next + tried) % keys.size();
            const std::string_view known = keys[place];
            if (known.size() == key.size() && std::memcmp(known.data(), key.data(), key.size()) == 0) {
                index = place;
                break;
            }
        }
        if (index == keys.size() || (seen & (1u << index)) != 0) return false;
        next = index + 1;
        seen |= 1u << index;
        if (!member(index, item)) return false;
    }
    return (seen & required) == required;
}

template <class Member>
bool readObject(ondemand::value value, std::span<const std::string_view> keys, std::uint32_t required,
                Member member) {
    ondemand::object object;
    if (!typed(value, ondemand::json_type::object) || value.get_object().get(object)) return false;
    return readMembers(object, keys, required, member);
}

// The records read here by their descriptions; members of any other record leave the body to the
// general path.
template <class T, class... Records>
inline constexpr bool isOneOf = (std::is_same_v<T, Records> || ...);
template <class T>
inline constexpr bool isDescribed =
    isOneOf<T, GroupEvent, GroupEvent::Routing, GroupEvent::Kind::User, GroupEvent::Kind::Dispatch,
            GroupEvent::Kind::Clarify, GroupEvent::Kind::Report, Assignment, Role>;

// What a reading for turns never looks at, by record: checked and dropped, not kept. Texts are not
// copied, other values go into scratch values that are reused from event to event, so it costs no
// memory of its own. An optional member is read as its value would be (null is refused either
// way), so the scratch values are plain ones, whose storage is kept from one use to the next.
template <class T>
inline constexpr auto droppedForTurns = std::tuple<>{};
template <>
inline constexpr auto droppedForTurns<Role> =
    std::tuple{&Role::title, &Role::responsibility, &Role::keywords, &Role::unit};
template <>
inline constexpr auto droppedForTurns<Assignment> = std::tuple{&Assignment::context, &Assignment::skipped};
template <>
inline constexpr auto droppedForTurns<GroupEvent::Routing> = std::tuple{&GroupEvent::Routing::topics};
template <>
inline constexpr auto droppedForTurns<GroupEvent::Kind::User> = std::tuple{&GroupEvent::Kind::User::text};
template <>
inline constexpr auto droppedForTurns<GroupEvent::Kind::Clarify> = std::tuple{&GroupEvent::Kind::Clarify::text};
template <>
inline constexpr auto droppedForTurns<GroupEvent> =
    std::tuple{&GroupEvent::secretaryActivity, &GroupEvent::runs, &GroupEvent::decisionIDs};

// Whether `member` of `record` is one of the record's members that turns drop.
template <class Record, class M>
bool dropped(const Record& record, const M& member) {
    return std::apply(
        [&](auto... pointers) {
            [[maybe_unused]] const auto same = [&](auto pointer) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(record.*pointer)>, M>) {
                    return &(record.*pointer) == &member;
                } else {
                    return false;
                }
            };
            return (same(pointers) || ...);
        },
        droppedForTurns<Record>);
}

template <class T>
inline constexpr bool isVector = false;
template <class T>
inline constexpr bool isVector<std::vector<T>> = true;

// Whether a value of type T is read here; any other leaves its body to the general path.
template <class T>
constexpr bool readable() {
    if constexpr (detail::isOptional<T> || isVector<T>) {
        return readable<typename T::value_type>();
    } else {
        return isDescribed<T> || isOneOf<T, GroupEvent::Kind, std::string, bool, UUID, std::int64_t, Date, Department,
                                         std::set<std::string>>;
    }
}

template <Detail level, class T>
bool readValue(ondemand::value value, T& out);

// A record by its description: its keys, and which of them are required (those neither optional
// nor defaulted), taken once.
struct Description {
    std::vector<std::string_view> keys;
    std::uint32_t required = 0;
};

template <class Record>
const Description& description() {
    static const Description described = [] {
        Description made;
        Record record = blankValue<Record>();
        FieldAccess::visit(record, [&]<class M>(std::string_view key, M&&) {
            using Member = std::remove_cvref_t<M>;
            if (!detail::isOptional<Member> && !detail::isDefaulted<Member>) made.required |= 1u << made.keys.size();
            made.keys.push_back(key);
        });
        if (made.keys.size() > 32) throw std::logic_error("a record read directly has more than 32 keys");
        return made;
    }();
    return described;
}

// A member as its record holds it: a defaulted one is read like a plain one (null is refused).
template <class M>
auto& held(M& member) {
    if constexpr (detail::isDefaulted<std::remove_const_t<M>>) {
        return member.value;
    } else {
        return member;
    }
}

// A member of type T that turns drop, read into a scratch value.
template <class T>
bool readDropped(ondemand::value value) {
    if constexpr (detail::isOptional<T>) {
        return readDropped<typename T::value_type>(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        DroppedText text;
        return read(value, text);
    } else if constexpr (isOneOf<T, std::vector<std::string>, std::set<std::string>>) {
        // A set of texts is accepted or refused as a list of them is.
        DroppedTexts texts;
        return read(value, texts);
    } else {
        thread_local T scratch = blankValue<T>();
        return readValue<Detail::turns>(value, scratch);
    }
}

template <Detail level, class Record>
bool readRecord(ondemand::object& object, Record& record) {
    const Description& described = description<Record>();
    return readMembers(object, described.keys, described.required, [&](std::size_t key, ondemand::value item) {
        std::size_t index = 0;
        bool done = false;
        FieldAccess::visit(record, [&]<class M>(std::string_view, M&& field) {
            if (index++ != key) return;
            auto& member = held(field);
            using Member = std::remove_cvref_t<decltype(member)>;
            if constexpr (!readable<Member>()) {
                static_cast<void>(member);
            } else if (level == Detail::turns && dropped(record, member)) {
                done = readDropped<Member>(item);
            } else {
                done = readValue<level>(item, member);
            }
        });
        return done;
    });
}

// {"case": {"_0": …}} with the case alone in its object.
template <Detail level>
bool readKind(ondemand::value value, GroupEvent::Kind& kind) {
    using Kind = GroupEvent::Kind;
    static constexpr std::string_view cases[] = {"user", "dispatch", "clarify", "report"};
    int given = 0;
    const bool complete = readObject(value, cases, 0, [&](std::size_t key, ondemand::value payload) {
        if (++given > 1) return false;
        switch (key) {
        case 0: return readValue<level>(payload, kind.value.emplace<Kind::User>());
        case 1: return readValue<level>(payload, kind.value.emplace<Kind::Dispatch>());
        case 2: return readValue<level>(payload, kind.value.emplace<Kind::Clarify>());
        default: return readValue<level>(payload, kind.value.emplace<Kind::Report>());
        }
    });
    return complete && given == 1;
}

template <Detail level, class T>
bool readValue(ondemand::value value, T& out) {
    if constexpr (detail::isOptional<T>) {
        return readValue<level>(value, out.emplace(blankValue<typename T::value_type>()));
    } else if constexpr (isVector<T> || std::is_same_v<T, std::set<std::string>>) {
        // Each element is read in place at the back of `out`.
        using Element = typename T::value_type;
        out.clear();
        ondemand::array array;
        if (!typed(value, ondemand::json_type::array) || value.get_array().get(array)) return false;
        for (auto element : array) {
            ondemand::value item;
            if (element.get(item)) return false;
            if constexpr (isVector<T>) {
                if (!readValue<level>(item, out.emplace_back(blankValue<Element>()))) return false;
            } else {
                Element decoded = blankValue<Element>();
                if (!readValue<level>(item, decoded)) return false;
                out.insert(std::move(decoded));
            }
        }
        return true;
    } else if constexpr (std::is_same_v<T, GroupEvent::Kind>) {
        return readKind<level>(value, out);
    } else if constexpr (isDescribed<T>) {
        ondemand::object object;
        if (!typed(value, ondemand::json_type::object) || value.get_object().get(object)) return false;
        return readRecord<level>(object, out);
    } else {
        return read(value, out);
    }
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
    const bool accepted =
        detail == Detail::turns ? readRecord<Detail::turns>(object, event) : readRecord<Detail::full>(object, event);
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
