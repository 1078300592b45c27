/*
 * Describes how records of the team's state map to SQLite rows, one column list per table. Helpers
 * turn a path of member pointers into a column's write and read functions, and StoredTable makes
 * the schema, INSERT and SELECT from the list. Each table function builds its description once, in
 * a function-local static, and returns that same object on later calls. The order of a list is the
 * order of the row's parameters and of the columns read back. JSON columns are decoded after the
 * plain ones, whatever their place in the list.
 */
#include "BrivelCore/Persistence/StoredTables.hpp"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "BrivelCore/Persistence/ColumnText.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Workspace/EmployeeAvatar.hpp"
#include "BrivelCore/Workspace/GroupEventReading.hpp"

namespace brivel::StoredTables {

namespace {

using namespace ColumnReading;

// A value as column text, by its type.
Column write(const std::string& value) { return value; }
// An absent string becomes NULL, while an empty one stays an empty text, so the two remain
// distinct in the row.
Column write(const std::optional<std::string>& value) { return value; }
Column write(const UUID& value) { return value.text(); }
Column write(const std::optional<UUID>& value) { return ColumnText::uuid(value); }
Column write(Date value) { return ColumnText::date(value); }
Column write(const std::optional<Date>& value) { return ColumnText::date(value); }
Column write(std::int64_t value) { return ColumnText::integer(value); }
Column write(const std::optional<std::int64_t>& value) {
    // The conversion to Column gives both branches one type; a text and std::nullopt share none by
    // themselves.
    return value ? Column(ColumnText::integer(*value)) : std::nullopt;
}
// An exact match for bool, so a flag is not taken by the std::int64_t overload through a
// conversion.
Column write(bool value) { return ColumnText::flag(value); }
template <class E>
    requires std::is_enum_v<E>
Column write(E value) {
    // An enumeration is stored by its raw text, not its number, so reordering the enumerators
    // leaves stored rows valid while renaming a raw value does not.
    return std::string(rawValue(value));
}
template <class E>
    requires std::is_enum_v<E>
Column write(const std::optional<E>& value) {
    return value ? write(*value) : std::nullopt;
}

// The stored texts of each enumeration a column holds.
const auto& rawValuesOf(Engine*) { return engineRawValues; }
const auto& rawValuesOf(RunRecord::Outcome*) { return runOutcomeRawValues; }
const auto& rawValuesOf(Decision::Status*) { return decisionStatusRawValues; }
const auto& rawValuesOf(ProjectMemory::Kind*) { return projectMemoryKindRawValues; }
const auto& rawValuesOf(Department*) { return departmentRawValues; }

// A column text as a value, by its type: absent for NULL or text that does not parse.
std::optional<std::string> parse(Column& text, std::string*) { return std::move(text); }
std::optional<UUID> parse(Column& text, UUID*) { return uuid(text); }
std::optional<Date> parse(Column& text, Date*) { return time(text); }
std::optional<std::int64_t> parse(Column& text, std::int64_t*) { return integer(text); }
template <class E>
    requires std::is_enum_v<E>
std::optional<E> parse(Column& text, E*) {
    // The null pointer only picks the overload of rawValuesOf by its type and is not dereferenced.
    // An enumeration without such an overload fails to compile as soon as a column reads it.
    return raw(rawValuesOf(static_cast<E*>(nullptr)), text);
}

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

// Declared without a body because it is only named inside decltype: it recovers the record type
// from a member pointer. For an inherited member that is the class declaring it, not the derived
// one.
template <class Member, class Record>
Record recordOf(Member Record::*);

// The member that a path of member pointers leads to: `at<&S::session, &ParkedSession::thread>`.
template <auto member, auto... rest, class T>
auto& at(T& value) {
    if constexpr (sizeof...(rest) == 0) {
        return value.*member;
    } else {
        // Follows the path one member at a time: for <&S::session, &P::thread> it steps to
        // value.session, then returns that session's thread. T is deduced as const for a const
        // record, so the same function serves writing and reading.
        return at<rest...>(value.*member);
    }
}

// The first pointer of a path belongs to the record itself and the later ones to its parts, so the
// record type has to be taken from this one.
template <auto first, auto...>
inline constexpr auto head = first;

// A column for a member of the record, or for a member of one of its members: a plain member
// must have a value in every row (a NULL or a text that does not parse is CorruptFileError), an
// optional one reads NULL as absent; a flag is true for "1" alone. `Required` makes an optional
// member required on reading.
template <bool Required, auto... path>
auto columnOf(std::string_view name, std::string_view declaration) {
    using Record = decltype(recordOf(head<path...>));
    using Member = std::remove_cvref_t<decltype(at<path...>(std::declval<Record&>()))>;
    // Field holds plain function pointers, so the lambdas may capture nothing. They can still
    // reach the member because the path is a template argument rather than a runtime value.
    return typename StoredTable<Record>::Field{
        name, declaration, [](const Record& record, std::int64_t) { return write(at<path...>(record)); },
        [](Column& text, Record& record) {
            Member& value = at<path...>(record);
            // There is no parse() for bool, so a flag gets its own branch and does not pass
            // through required().
            if constexpr (std::is_same_v<Member, bool>) {
                value = flag(text);
            } else if constexpr (isOptional<Member> && Required) {
                // The null pointer has the type inside the optional, which selects the parse()
                // overload for the value. required() then refuses the absence that the member
                // itself could hold.
                value = required(parse(text, static_cast<typename Member::value_type*>(nullptr)));
            } else if constexpr (isOptional<Member>) {
                // parse() gives the same absent result for NULL and for text it cannot read, so
                // neither stops the load here.
                value = parse(text, static_cast<typename Member::value_type*>(nullptr));
            } else {
                value = required(parse(text, static_cast<Member*>(nullptr)));
            }
        }};
}

template <auto... path>
auto column(std::string_view name, std::string_view declaration) {
    return columnOf<false, path...>(name, declaration);
}

// For a column such as `run_id`, where a row without a value is damaged even if the record's
// member is able to be absent. Writing is the same as with column().
template <auto... path>
auto requiredColumn(std::string_view name, std::string_view declaration) {
    return columnOf<true, path...>(name, declaration);
}

// A member kept as its JSON text; an absent optional is NULL and NULL reads as absent.
template <class T>
Column writeJson(const T& value) {
    if constexpr (isOptional<T>) {
        // The value inside the optional is encoded, not the optional, so absence is an SQL NULL. A
        // column declared NOT NULL therefore refuses an absent optional.
        return value ? Column(TeamDatabase::json(*value)) : std::nullopt;
    } else {
        return TeamDatabase::json(value);
    }
}

template <class T>
void readJson(const Column& text, T& value) {
    if constexpr (isOptional<T>) {
        // On NULL the member is left as it was. It reads as absent only because the caller passes
        // a record whose optional is still empty, so a record must not be reused from row to row.
        if (text) value = TeamDatabase::decode<typename T::value_type>(text);
    } else {
        value = TeamDatabase::decode<T>(text);
    }
}

template <auto... path>
auto jsonColumn(std::string_view name, std::string_view declaration) {
    using Record = decltype(recordOf(head<path...>));
    // The closing `true` sets `decoded`, which moves this column to the second pass of
    // StoredTable::read().
    return typename StoredTable<Record>::Field{
        name, declaration, [](const Record& record, std::int64_t) { return writeJson(at<path...>(record)); },
        [](Column& text, Record& record) { readJson(text, at<path...>(record)); }, true};
}

// A column as part of the row's key.
template <class Field>
Field key(Field field) {
    // Where the declaration already says PRIMARY KEY, the flag does not add a second key clause;
    // it then only tells upsert() which column is the conflict and must not be updated.
    field.key = true;
    return field;
}

// The key of a table of one row per member.
template <auto member>
auto memberKey() {
    // NOT NULL is spelled out because SQLite otherwise lets a primary key that is not INTEGER hold
    // NULL. With foreign keys enforced, the member's row in `employees` has to be written before a
    // row with this key.
    return key(column<member>("employee_id", "TEXT PRIMARY KEY NOT NULL REFERENCES employees(id)"));
}

// A column that SQLite fills in for a new row, left out of the INSERT.
template <class Field>
Field numberedBySQLite(Field field) {
    // Without a write function the column drops out of both the INSERT's names and values(), which
    // keeps the two in step. The read function stays, so the number SQLite chose is still loaded.
    field.write = nullptr;
    return field;
}

// A log's `seq`: the record's place in its list, not read back.
template <class Record>
typename StoredTable<Record>::Field position(std::string_view name = "seq",
                                             std::string_view declaration = "INTEGER PRIMARY KEY") {
    // The number is whatever the caller passes to values(), so it must be unique within the key.
    // As select() leaves the column out, a load that needs the list's order has to ask for it in
    // `rest`, with an ORDER BY.
    return {name, declaration, [](const Record&, std::int64_t place) { return write(place); }};
}

// The key of a table of one row.
template <class Record, class Source = Record>
typename StoredTable<Record, Source>::Field onlyRow() {
    // The explicit std::int64_t is needed: a plain int 1 converts equally well to bool and to
    // std::int64_t, and the call would be ambiguous. The CHECK keeps the table to one row, which
    // replace() or upsert() then overwrites.
    return {"id", "INTEGER PRIMARY KEY CHECK(id=1)", [](const Source&, std::int64_t) { return write(std::int64_t{1}); },
            nullptr, false, true};
}

// A column that holds the whole record as its text; NULL reads as absent.
template <class Record>
typename StoredTable<Record>::Field whole(std::string_view name, std::string_view declaration) {
    // The record must itself be assignable from a column's text, as an optional string is. The
    // text is moved out, so the row's column is not to be read again.
    return {name, declaration, [](const Record& record, std::int64_t) { return write(record); },
            [](Column& text, Record& record) { record = std::move(text); }};
}

// A column that holds the whole record as its JSON text.
template <class Record>
typename StoredTable<Record>::Field document(std::string_view name, std::string_view declaration) {
    // Unlike jsonColumn(), an optional record is handed whole to TeamDatabase::json() and
    // decode(), so absence is encoded inside the text and not turned into NULL by this column.
    // That suits tables whose column is NOT NULL.
    return {name, declaration, [](const Record& record, std::int64_t) { return Column(TeamDatabase::json(record)); },
            [](Column& text, Record& record) { record = TeamDatabase::decode<Record>(text); }, true};
}

}  // namespace

const StoredTable<RunRecord>& runs() {
    using R = RunRecord;
    // All twelve columns are written, so the INSERT names none and its parameters land by
    // position. Moving or inserting a line here would put values into the wrong columns of a
    // database file created with the earlier order.
    static const StoredTable<RunRecord> table("agent_runs", {
        key(position<R>()),
        column<&R::id>("id", "TEXT NOT NULL UNIQUE"),
        column<&R::employeeID>("employee_id", "TEXT NOT NULL REFERENCES employees(id)"),
        column<&R::employee>("employee", "TEXT NOT NULL"),
        column<&R::engine>("tool", "TEXT NOT NULL"),
        column<&R::directory>("project", "TEXT NOT NULL"),
        column<&R::thread>("thread", "TEXT"),
        column<&R::started>("started", "REAL"),
        column<&R::finished>("finished", "REAL NOT NULL"),
        column<&R::outcome>("outcome", "TEXT NOT NULL"),
        column<&R::instruction>("instruction", "TEXT NOT NULL"),
        jsonColumn<&R::files>("files", "TEXT"),
    });
    return table;
}

const StoredTable<Decision>& decisions() {
    using D = Decision;
    // `seq` is not read, so a selected row starts with `id` at 0 and `options` is at 5. The first
    // pass of the read skips index 5 but still counts it, so `created` is found at 6; `options` is
    // decoded in the second pass.
    static const StoredTable<Decision> table("member_decisions", {
        key(position<D>()),
        column<&D::id>("id", "TEXT NOT NULL UNIQUE"),
        column<&D::employeeID>("employee_id", "TEXT NOT NULL REFERENCES employees(id)"),
        column<&D::employee>("employee", "TEXT NOT NULL"),
        column<&D::project>("project", "TEXT NOT NULL"),
        column<&D::question>("question", "TEXT NOT NULL"),
        jsonColumn<&D::options>("options", "TEXT NOT NULL"),
        column<&D::created>("created", "REAL NOT NULL"),
        column<&D::status>("status", "TEXT NOT NULL"),
        column<&D::answer>("answer", "TEXT"),
    });
    return table;
}

const StoredTable<ProjectMemory>& memories() {
    using M = ProjectMemory;
    // Here `seq` is the memory's own number, written from the record and read back, not its place
    // in a list, so removing a memory does not renumber the others. With foreign keys enforced,
    // the run named by `run_id` must be stored first.
    static const StoredTable<ProjectMemory> table("project_memories", {
        key(column<&M::seq>("seq", "INTEGER PRIMARY KEY")),
        column<&M::project>("project", "TEXT NOT NULL"),
        column<&M::kind>("kind", "TEXT NOT NULL"),
        column<&M::text>("body", "TEXT NOT NULL"),
        column<&M::employeeID>("employee_id", "TEXT NOT NULL REFERENCES employees(id)"),
        column<&M::employee>("employee", "TEXT NOT NULL"),
        column<&M::engine>("tool", "TEXT NOT NULL"),
        column<&M::thread>("thread", "TEXT"),
        requiredColumn<&M::run>("run_id", "TEXT NOT NULL REFERENCES agent_runs(id)"),
        column<&M::created>("created", "REAL NOT NULL"),
        column<&M::hidden>("hidden", "INTEGER NOT NULL CHECK(hidden IN (0,1))"),
    });
    return table;
}

const StoredTable<Artifact>& artifacts() {
    using A = Artifact;
    // Reading restores only the raw value of the artifact's role; the role's other details are not
    // in this table. A NULL there is refused by required().
    static const StoredTable<Artifact> table("artifacts", {
        key(position<A>()),
        column<&A::id>("id", "TEXT NOT NULL UNIQUE"),
        {"employee_id", "TEXT NOT NULL REFERENCES employees(id)",
         [](const A& artifact, std::int64_t) { return write(artifact.role.rawValue); },
         [](Column& text, A& artifact) { artifact.role.rawValue = required(std::move(text)); }},
        column<&A::filename>("filename", "TEXT NOT NULL"),
        column<&A::title>("title", "TEXT NOT NULL"),
        column<&A::body>("body", "TEXT NOT NULL"),
    });
    return table;
}

const StoredTable<CapabilityVersion>& capabilityVersions() {
    using V = CapabilityVersion;
    // Neither key column says PRIMARY KEY, so the schema gets PRIMARY KEY(id,version) after the
    // columns. Versions 1 and 2 of one capability are two rows, and upsert() touches a row only
    // when both values match.
    static const StoredTable<CapabilityVersion> table("capability_versions", {
        key(column<&V::module>("id", "TEXT NOT NULL")),
        key(column<&V::number>("version", "INTEGER NOT NULL CHECK(version > 0)")),
        column<&V::text>("body", "TEXT NOT NULL"),
        column<&V::authorID>("author_id", "TEXT REFERENCES employees(id)"),
        column<&V::created>("created", "REAL NOT NULL"),
    });
    return table;
}

const StoredTable<TextEntry>& briefChoices() {
    // The upsert made from this pair is INSERT INTO brief_choices VALUES(?,?) ON CONFLICT(item) DO
    // UPDATE SET choice=excluded.choice, so choosing again for an item changes its row in place.
    static const StoredTable<TextEntry> table("brief_choices", {
        key(column<&TextEntry::first>("item", "TEXT PRIMARY KEY NOT NULL")),
        column<&TextEntry::second>("choice", "TEXT NOT NULL"),
    });
    return table;
}

const StoredTable<TextEntry>& handbooks() {
    static const StoredTable<TextEntry> table("employee_handbooks", {
        memberKey<&TextEntry::first>(),
        column<&TextEntry::second>("body", "TEXT NOT NULL"),
    });
    return table;
}

const StoredTable<TextEntry>& leads() {
    // The reference to the lead is checked only at commit, so within one transaction a row may
    // name a lead whose own `employees` row comes later. The reference of `employee_id` is not
    // deferred.
    static const StoredTable<TextEntry> table("employee_leads", {
        memberKey<&TextEntry::first>(),
        column<&TextEntry::second>("lead_id", "TEXT NOT NULL REFERENCES employees(id) DEFERRABLE INITIALLY DEFERRED"),
    });
    return table;
}

const StoredTable<TextEntry>& history() {
    // The key is the member together with the message's place, so numbering may restart at 0 for
    // each member. Since `seq` is not read back, the messages' order has to come from the query.
    static const StoredTable<TextEntry> table("employee_history", {
        key(column<&TextEntry::first>("employee_id", "TEXT NOT NULL REFERENCES employees(id)")),
        key(position<TextEntry>("seq", "INTEGER NOT NULL")),
        column<&TextEntry::second>("message", "TEXT NOT NULL"),
    });
    return table;
}

const StoredTable<StoredBackup>& backups() {
    using B = StoredBackup;
    // The place in the list is part of the key, so one member can have several backups, even with
    // the same tool and project. `project` may be NULL.
    static const StoredTable<StoredBackup> table("employee_backups", {
        key(column<&B::employeeID>("employee_id", "TEXT NOT NULL REFERENCES employees(id)")),
        key(position<B>("position", "INTEGER NOT NULL")),
        column<&B::engine>("tool", "TEXT NOT NULL"),
        column<&B::project>("project", "TEXT"),
        column<&B::writes>("writes", "INTEGER NOT NULL CHECK(writes IN (0,1))"),
    });
    return table;
}

const StoredTable<Customer>& customers() {
    // Only `data` is read: the SELECT is SELECT data FROM customers, and the customer's id comes
    // back from the JSON. The `id` column exists for the key, `position` for ordering.
    static const StoredTable<Customer> table("customers", {
        {"id", "TEXT PRIMARY KEY NOT NULL", [](const Customer& customer, std::int64_t) { return write(customer.id); },
         nullptr, false, true},
        position<Customer>("position", "INTEGER NOT NULL"),
        document<Customer>("data", "TEXT NOT NULL"),
    });
    return table;
}

const StoredTable<MonthEntry>& operatingMonths() {
    // The month is encoded as a whole optional. jsonColumn() would write an absent month as NULL,
    // which `data` does not accept.
    static const StoredTable<MonthEntry> table("operating_months", {
        key(column<&MonthEntry::first>("period", "TEXT PRIMARY KEY NOT NULL")),
        {"data", "TEXT NOT NULL",
         [](const MonthEntry& entry, std::int64_t) { return Column(TeamDatabase::json(entry.second)); },
         [](Column& text, MonthEntry& entry) { entry.second = TeamDatabase::decode<std::optional<OperatingMonth>>(text); },
         true},
    });
    return table;
}

const StoredTable<std::optional<std::string>>& chatRecipient() {
    using R = std::optional<std::string>;
    // `member` is NOT NULL and an absent recipient is written as NULL, so having no recipient has
    // to be stored as having no row.
    static const StoredTable<R> table("chat_recipient", {onlyRow<R>(), whole<R>("member", "TEXT NOT NULL")});
    return table;
}

const StoredTable<StoredSecretary>& secretary() {
    using S = StoredSecretary;
    static const StoredTable<S> table("secretary_profile", {
        onlyRow<S>(),
        column<&S::name>("name", "TEXT NOT NULL"),
        column<&S::avatar>("avatar", "INTEGER NOT NULL"),
    });
    return table;
}

const StoredTable<std::optional<std::vector<ChatAttachment>>>& chatDraft() {
    using R = std::optional<std::vector<ChatAttachment>>;
    static const StoredTable<R> table("chat_draft", {onlyRow<R>(), document<R>("refs", "TEXT NOT NULL")});
    return table;
}

const StoredTable<std::optional<std::vector<ConversationReference>>>& conversationDraft() {
    using R = std::optional<std::vector<ConversationReference>>;
    static const StoredTable<R> table("conversation_draft", {onlyRow<R>(), document<R>("refs", "TEXT NOT NULL")});
    return table;
}

const StoredTable<std::optional<Business>>& business() {
    using R = std::optional<Business>;
    static const StoredTable<R> table("business_records", {onlyRow<R>(), document<R>("data", "TEXT NOT NULL")});
    return table;
}

const StoredTable<GroupEvent>& groupEvents() {
    // `id` is written so that UNIQUE can refuse a second event with the same id, but it has no
    // read function: a loaded event is filled from `body` alone, which is column 0 of the SELECT.
    static const StoredTable<GroupEvent> table("group_events", {
        key(position<GroupEvent>()),
        {"id", "TEXT NOT NULL UNIQUE", [](const GroupEvent& event, std::int64_t) { return write(event.id); }},
        {"body", "TEXT NOT NULL", [](const GroupEvent& event, std::int64_t) { return writeJson(event); },
         [](Column& text, GroupEvent& event) {
             // A NULL reaches the decoder as an empty text, because dereferencing an absent Column
             // would be undefined.
             GroupEventReading::decode(text ? std::string_view(*text) : std::string_view(), event);
         },
         true},
    });
    return table;
}

const StoredTable<SettingsOf<Archive>, SettingsOf<const Archive>>& settings() {
    using R = SettingsOf<Archive>;
    using S = SettingsOf<const Archive>;
    // Rows are written from const parts of the state and read into mutable ones, so Record and
    // Source differ. The column() helpers make fields for a table where both are the same type,
    // which is why these are spelled out. A NULL draft reads as an empty string, while a bad
    // revision or demo stops the load.
    static const StoredTable<R, S> table("settings", {
        onlyRow<R, S>(),
        {"revision", "INTEGER NOT NULL", [](const S& row, std::int64_t) { return write(row.revision); },
         [](Column& text, R& row) {
             const auto stored = integer(text);
             // A revision of 0 is accepted; -1, NULL or text that is no integer is a damaged file.
             if (!stored || *stored < 0) throw CorruptFileError();
             row.revision = *stored;
         }},
        {"live", "INTEGER NOT NULL", [](const S& row, std::int64_t) { return write(row.archive.live); },
         [](Column& text, R& row) { row.archive.live = flag(text); }},
        {"draft", "TEXT NOT NULL", [](const S& row, std::int64_t) { return write(row.archive.projectDraft); },
         [](Column& text, R& row) { row.archive.projectDraft = std::move(text).value_or(std::string()); }},
        {"demo_draft", "TEXT NOT NULL", [](const S& row, std::int64_t) { return write(row.archive.demoDraft); },
         [](Column& text, R& row) { row.archive.demoDraft = std::move(text).value_or(std::string()); }},
        {"selected_history", "TEXT", [](const S& row, std::int64_t) { return write(row.archive.selectedHistory); },
         [](Column& text, R& row) { row.archive.selectedHistory = uuid(text); }},
        {"demo", "TEXT NOT NULL", [](const S& row, std::int64_t) { return writeJson(row.archive.demo); },
         [](Column& text, R& row) {
             // The JSON is read into a separate workspace first, so a text that fails to parse or
             // is no demonstration leaves the archive's `demo` as it was.
             Workspace demo(false);
             fromJson(Json::parse(text ? std::string_view(*text) : std::string_view()), demo);
             if (!Archive::isDemonstration(demo)) throw CorruptFileError();
             row.archive.demo = std::move(demo);
         },
         true},
    });
    return table;
}

const StoredTable<MemberOf<Role, RoleState>, MemberOf<const Role, const RoleState>>& members() {
    using R = MemberOf<Role, RoleState>;
    using S = MemberOf<const Role, const RoleState>;
    // `name_key` is never read back; it is there so that UNIQUE refuses two members whose names
    // give the same key. SQLite checks UNIQUE as each row is written, so two members cannot trade
    // `position` or `name_key` by updating one row after the other. The CHECK on `engine` lists
    // the accepted texts, so a new engine needs a changed schema as well as a new raw value.
    static const StoredTable<R, S> table("employees", {
        {"id", "TEXT PRIMARY KEY NOT NULL", [](const S& row, std::int64_t) { return write(row.role.rawValue); },
         [](Column& text, R& row) { row.role.rawValue = required(std::move(text)); }, false, true},
        {"name", "TEXT NOT NULL", [](const S& row, std::int64_t) { return write(row.role.title); },
         [](Column& text, R& row) { row.role.title = required(std::move(text)); }},
        {"name_key", "TEXT NOT NULL UNIQUE",
         [](const S& row, std::int64_t) { return write(ColumnText::nameKey(row.role)); }},
        {"job", "TEXT NOT NULL", [](const S& row, std::int64_t) { return write(row.role.responsibility); },
         [](Column& text, R& row) { row.role.responsibility = required(std::move(text)); }},
        {"keywords", "TEXT NOT NULL", [](const S& row, std::int64_t) { return writeJson(row.role.keywords); },
         [](Column& text, R& row) { readJson(text, row.role.keywords); }, true},
        {"avatar", "INTEGER NOT NULL CHECK(avatar BETWEEN 0 AND 11)",
         [](const S& row, std::int64_t) {
             // The CHECK admits only 0 to 11, so an index outside the robots is written as 0
             // instead of failing the whole row.
             return write(EmployeeAvatar::robots.contains(row.role.index) ? row.role.index : std::int64_t{0});
         },
         [](Column& text, R& row) { row.role.index = required(integer(text)); }},
        {"position", "INTEGER NOT NULL UNIQUE",
         [](const S& row, std::int64_t) { return write(ColumnText::position(row.role, row.state)); },
         [](Column& text, R& row) { row.state.position = required(integer(text)); }},
        {"cached", "INTEGER NOT NULL CHECK(cached IN (0,1))",
         [](const S& row, std::int64_t) { return write(row.state.isCached()); },
         [](Column& text, R& row) { row.state.cached = flag(text); }},
        {"engine", "TEXT NOT NULL CHECK(engine IN ('Codex','Cursor','Claude Code'))",
         [](const S& row, std::int64_t) { return write(row.state.engine); },
         [](Column& text, R& row) { row.state.engine = required(engine(text)); }},
        {"directory", "TEXT", [](const S& row, std::int64_t) { return write(row.state.directory); },
         [](Column& text, R& row) { row.state.directory = std::move(text); }},
        // The session setters clear the marks of an old session; the queue's marks come after.
        {"thread", "TEXT", [](const S& row, std::int64_t) { return write(row.state.thread()); },
         [](Column& text, R& row) { row.state.setThread(uuid(text)); }},
        {"source", "TEXT", [](const S& row, std::int64_t) { return write(row.state.linkedSource()); },
         [](Column& text, R& row) { row.state.setLinkedSource(uuid(text)); }},
        {"queue", "TEXT NOT NULL",
         [](const S& row, std::int64_t) { return writeJson(TeamDatabase::Queue(row.state)); },
         [](Column& text, R& row) { TeamDatabase::decode<TeamDatabase::Queue>(text).apply(row.state); }, true},
    });
    return table;
}

const StoredTable<NumberEntry>& avatars() {
    // Takes the avatars that `employees` cannot hold: 12 and up here, 0 to 11 there. A member with
    // a row here reads as 0 from `employees`, so this value has to be applied after that one.
    static const StoredTable<NumberEntry> table("employee_avatars", {
        memberKey<&NumberEntry::first>(),
        column<&NumberEntry::second>("avatar_id", "INTEGER NOT NULL CHECK(avatar_id >= 12)"),
    });
    return table;
}

const StoredTable<UnitEntry>& units() {
    static const StoredTable<UnitEntry> table("employee_units", {
        memberKey<&UnitEntry::first>(),
        column<&UnitEntry::second>("unit", "TEXT NOT NULL"),
    });
    return table;
}

const StoredTable<StoredWriteAccess>& writeAccess() {
    using W = StoredWriteAccess;
    // The key is the member alone, so a member has at most one row, for one project and one tool;
    // an upsert for another project replaces the former one.
    static const StoredTable<W> table("employee_write_access", {
        memberKey<&W::employeeID>(),
        column<&W::project>("project", "TEXT NOT NULL"),
        column<&W::engine>("tool", "TEXT NOT NULL"),
    });
    return table;
}

namespace {

// The columns of a table keyed by a member's session, then the table's own.
std::vector<StoredTable<StoredSession>::Field> keyedBySession(
    std::initializer_list<StoredTable<StoredSession>::Field> rest) {
    using S = StoredSession;
    using P = ParkedSession;
    // Together these form PRIMARY KEY(employee_id,tool,project), so one member may have a row for
    // each pair of tool and project. The tables built on this share the key, which lets their rows
    // be matched.
    std::vector<StoredTable<StoredSession>::Field> fields = {
        key(column<&S::employeeID>("employee_id", "TEXT NOT NULL REFERENCES employees(id)")),
        key(column<&S::session, &P::engine>("tool", "TEXT NOT NULL")),
        key(column<&S::session, &P::directory>("project", "TEXT NOT NULL")),
    };
    // The table's own columns follow the three key columns, so in a selected row they start at
    // index 3.
    fields.insert(fields.end(), rest);
    return fields;
}

}  // namespace

const StoredTable<StoredSession>& sessions() {
    using S = StoredSession;
    using P = ParkedSession;
    // `thread` is at index 3 and `read_memory` at 6. An upsert rewrites these four and leaves the
    // key alone.
    static const StoredTable<S> table("employee_sessions", keyedBySession({
        column<&S::session, &P::thread>("thread", "TEXT"),
        column<&S::session, &P::source>("source", "TEXT"),
        column<&S::session, &P::syncedTurn>("synced_turn", "TEXT"),
        column<&S::session, &P::readMemory>("read_memory", "INTEGER"),
    }));
    return table;
}

const StoredTable<StoredSession>& owedMemories() {
    // A row read from here fills only the key and the owed memories of its StoredSession; the
    // thread and the other session values keep what the record had, so the two tables have to be
    // joined by the key.
    static const StoredTable<StoredSession> table("owed_memories", keyedBySession({
        jsonColumn<&StoredSession::session, &ParkedSession::owedMemory>("seqs", "TEXT NOT NULL"),
    }));
    return table;
}

const StoredTable<StoredNote>& outsideNotes() {
    using N = StoredNote;
    // `id` is left to SQLite, so the INSERT names the other seven columns. AUTOINCREMENT keeps the
    // number of a deleted note from being given out again. Many notes may have a NULL `seq`,
    // because UNIQUE in SQLite does not compare NULLs as equal.
    static const StoredTable<N> table("outside_memories", {
        key(numberedBySQLite(column<&N::id>("id", "INTEGER PRIMARY KEY AUTOINCREMENT"))),
        column<&N::project>("project", "TEXT NOT NULL"),
        column<&N::kind>("kind", "TEXT NOT NULL"),
        column<&N::text>("body", "TEXT NOT NULL"),
        column<&N::engine>("tool", "TEXT NOT NULL"),
        column<&N::created>("created", "REAL NOT NULL"),
        column<&N::seq>("seq", "INTEGER UNIQUE"),
        column<&N::hidden>("hidden", "INTEGER NOT NULL DEFAULT 0 CHECK(hidden IN (0,1))"),
    });
    return table;
}

const StoredTable<StoredMark>& marks() {
    using K = StoredMark;
    // The key is (seq, outside), although the two columns are not adjacent: mark 5 with `outside`
    // 0 and mark 5 with `outside` 1 are separate rows, and an upsert changes just `readers` and
    // `retired`.
    static const StoredTable<K> table("memory_marks", {
        key(column<&K::seq>("seq", "INTEGER NOT NULL")),
        jsonColumn<&K::readers>("readers", "TEXT NOT NULL"),
        column<&K::retired>("retired", "INTEGER NOT NULL CHECK(retired IN (0,1))"),
        key(column<&K::outside>("outside", "INTEGER NOT NULL DEFAULT 0 CHECK(outside IN (0,1))")),
    });
    return table;
}

const StoredTable<NumberEntry>& activeCapabilities() {
    // With `id` alone as the key, a capability has at most one active version. The constraint text
    // starts with a comma because columns() appends it directly after the columns. With foreign
    // keys enforced, the pair must already be in `capability_versions`, and that row cannot be
    // deleted while it is active.
    static const StoredTable<NumberEntry> table("active_capabilities", {
        key(column<&NumberEntry::first>("id", "TEXT PRIMARY KEY NOT NULL")),
        column<&NumberEntry::second>("version", "INTEGER NOT NULL"),
    }, ", FOREIGN KEY(id,version) REFERENCES capability_versions(id,version)");
    return table;
}

}  // namespace brivel::StoredTables
