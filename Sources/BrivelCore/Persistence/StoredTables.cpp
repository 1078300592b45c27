#include "BrivelCore/Persistence/StoredTables.hpp"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "BrivelCore/Persistence/ColumnText.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"

namespace brivel::StoredTables {

namespace {

using namespace ColumnReading;

// A value as column text, by its type.
Column write(const std::string& value) { return value; }
Column write(const std::optional<std::string>& value) { return value; }
Column write(const UUID& value) { return value.text(); }
Column write(const std::optional<UUID>& value) { return ColumnText::uuid(value); }
Column write(Date value) { return ColumnText::date(value); }
Column write(const std::optional<Date>& value) { return ColumnText::date(value); }
Column write(std::int64_t value) { return ColumnText::integer(value); }
Column write(const std::optional<std::int64_t>& value) {
    return value ? Column(ColumnText::integer(*value)) : std::nullopt;
}
Column write(bool value) { return ColumnText::flag(value); }
template <class E>
    requires std::is_enum_v<E>
Column write(E value) {
    return std::string(rawValue(value));
}

// The stored texts of each enumeration a column holds.
const auto& rawValuesOf(Engine*) { return engineRawValues; }
const auto& rawValuesOf(RunRecord::Outcome*) { return runOutcomeRawValues; }
const auto& rawValuesOf(Decision::Status*) { return decisionStatusRawValues; }
const auto& rawValuesOf(ProjectMemory::Kind*) { return projectMemoryKindRawValues; }

// A column text as a value, by its type: absent for NULL or text that does not parse.
std::optional<std::string> parse(Column& text, std::string*) { return std::move(text); }
std::optional<UUID> parse(Column& text, UUID*) { return uuid(text); }
std::optional<Date> parse(Column& text, Date*) { return time(text); }
std::optional<std::int64_t> parse(Column& text, std::int64_t*) { return integer(text); }
template <class E>
    requires std::is_enum_v<E>
std::optional<E> parse(Column& text, E*) {
    return raw(rawValuesOf(static_cast<E*>(nullptr)), text);
}

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

template <class Member, class Record>
Record recordOf(Member Record::*);

// A column for a member of the record: a plain member must have a value in every row (a NULL or
// a text that does not parse is CorruptFileError), an optional one reads NULL as absent; a flag
// is true for "1" alone. `Required` makes an optional member required on reading.
template <auto member, bool Required = false>
auto column(std::string_view name, std::string_view declaration) {
    using Record = decltype(recordOf(member));
    using Member = std::remove_cvref_t<decltype(std::declval<Record&>().*member)>;
    return typename StoredTable<Record>::Field{
        name, declaration, [](const Record& record, std::int64_t) { return write(record.*member); },
        [](Column& text, Record& record) {
            if constexpr (std::is_same_v<Member, bool>) {
                record.*member = flag(text);
            } else if constexpr (isOptional<Member> && Required) {
                record.*member = required(parse(text, static_cast<typename Member::value_type*>(nullptr)));
            } else if constexpr (isOptional<Member>) {
                record.*member = parse(text, static_cast<typename Member::value_type*>(nullptr));
            } else {
                record.*member = required(parse(text, static_cast<Member*>(nullptr)));
            }
        }};
}

// A member kept as its JSON text; an absent optional is NULL and NULL reads as absent.
template <class T>
Column writeJson(const T& value) {
    if constexpr (isOptional<T>) {
        return value ? Column(TeamDatabase::json(*value)) : std::nullopt;
    } else {
        return TeamDatabase::json(value);
    }
}

template <class T>
void readJson(const Column& text, T& value) {
    if constexpr (isOptional<T>) {
        if (text) value = TeamDatabase::decode<typename T::value_type>(text);
    } else {
        value = TeamDatabase::decode<T>(text);
    }
}

template <auto member>
auto jsonColumn(std::string_view name, std::string_view declaration) {
    using Record = decltype(recordOf(member));
    return typename StoredTable<Record>::Field{
        name, declaration, [](const Record& record, std::int64_t) { return writeJson(record.*member); },
        [](Column& text, Record& record) { readJson(text, record.*member); }, true};
}

// A log's `seq`: the record's place in its list, not read back.
template <class Record>
typename StoredTable<Record>::Field position(std::string_view name = "seq",
                                             std::string_view declaration = "INTEGER PRIMARY KEY") {
    return {name, declaration, [](const Record&, std::int64_t place) { return write(place); }};
}

// The key of a table of one row.
template <class Record>
typename StoredTable<Record>::Field onlyRow() {
    return {"id", "INTEGER PRIMARY KEY CHECK(id=1)", [](const Record&, std::int64_t) { return write(std::int64_t{1}); }};
}

// A column that holds the whole record as its text; NULL reads as absent.
template <class Record>
typename StoredTable<Record>::Field whole(std::string_view name, std::string_view declaration) {
    return {name, declaration, [](const Record& record, std::int64_t) { return write(record); },
            [](Column& text, Record& record) { record = std::move(text); }};
}

// A column that holds the whole record as its JSON text.
template <class Record>
typename StoredTable<Record>::Field document(std::string_view name, std::string_view declaration) {
    return {name, declaration, [](const Record& record, std::int64_t) { return Column(TeamDatabase::json(record)); },
            [](Column& text, Record& record) { record = TeamDatabase::decode<Record>(text); }, true};
}

}  // namespace

const StoredTable<RunRecord>& runs() {
    using R = RunRecord;
    static const StoredTable<RunRecord> table("agent_runs", {
        position<R>(),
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
    static const StoredTable<Decision> table("member_decisions", {
        position<D>(),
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
    static const StoredTable<ProjectMemory> table("project_memories", {
        column<&M::seq>("seq", "INTEGER PRIMARY KEY"),
        column<&M::project>("project", "TEXT NOT NULL"),
        column<&M::kind>("kind", "TEXT NOT NULL"),
        column<&M::text>("body", "TEXT NOT NULL"),
        column<&M::employeeID>("employee_id", "TEXT NOT NULL REFERENCES employees(id)"),
        column<&M::employee>("employee", "TEXT NOT NULL"),
        column<&M::engine>("tool", "TEXT NOT NULL"),
        column<&M::thread>("thread", "TEXT"),
        column<&M::run, true>("run_id", "TEXT NOT NULL REFERENCES agent_runs(id)"),
        column<&M::created>("created", "REAL NOT NULL"),
        column<&M::hidden>("hidden", "INTEGER NOT NULL CHECK(hidden IN (0,1))"),
    });
    return table;
}

const StoredTable<Artifact>& artifacts() {
    using A = Artifact;
    static const StoredTable<Artifact> table("artifacts", {
        position<A>(),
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
    static const StoredTable<CapabilityVersion> table("capability_versions", {
        column<&V::module>("id", "TEXT NOT NULL"),
        column<&V::number>("version", "INTEGER NOT NULL CHECK(version > 0)"),
        column<&V::text>("body", "TEXT NOT NULL"),
        column<&V::authorID>("author_id", "TEXT REFERENCES employees(id)"),
        column<&V::created>("created", "REAL NOT NULL"),
    }, ", PRIMARY KEY(id,version)");
    return table;
}

const StoredTable<TextEntry>& briefChoices() {
    static const StoredTable<TextEntry> table("brief_choices", {
        column<&TextEntry::first>("item", "TEXT PRIMARY KEY NOT NULL"),
        column<&TextEntry::second>("choice", "TEXT NOT NULL"),
    });
    return table;
}

const StoredTable<TextEntry>& handbooks() {
    static const StoredTable<TextEntry> table("employee_handbooks", {
        column<&TextEntry::first>("employee_id", "TEXT PRIMARY KEY NOT NULL REFERENCES employees(id)"),
        column<&TextEntry::second>("body", "TEXT NOT NULL"),
    });
    return table;
}

const StoredTable<TextEntry>& leads() {
    static const StoredTable<TextEntry> table("employee_leads", {
        column<&TextEntry::first>("employee_id", "TEXT PRIMARY KEY NOT NULL REFERENCES employees(id)"),
        column<&TextEntry::second>("lead_id", "TEXT NOT NULL REFERENCES employees(id) DEFERRABLE INITIALLY DEFERRED"),
    });
    return table;
}

const StoredTable<TextEntry>& history() {
    static const StoredTable<TextEntry> table("employee_history", {
        column<&TextEntry::first>("employee_id", "TEXT NOT NULL REFERENCES employees(id)"),
        position<TextEntry>("seq", "INTEGER NOT NULL"),
        column<&TextEntry::second>("message", "TEXT NOT NULL"),
    }, ", PRIMARY KEY(employee_id,seq)");
    return table;
}

const StoredTable<StoredBackup>& backups() {
    using B = StoredBackup;
    static const StoredTable<StoredBackup> table("employee_backups", {
        column<&B::employeeID>("employee_id", "TEXT NOT NULL REFERENCES employees(id)"),
        position<B>("position", "INTEGER NOT NULL"),
        column<&B::engine>("tool", "TEXT NOT NULL"),
        column<&B::project>("project", "TEXT"),
        column<&B::writes>("writes", "INTEGER NOT NULL CHECK(writes IN (0,1))"),
    }, ", PRIMARY KEY(employee_id,position)");
    return table;
}

const StoredTable<Customer>& customers() {
    static const StoredTable<Customer> table("customers", {
        {"id", "TEXT PRIMARY KEY NOT NULL", [](const Customer& customer, std::int64_t) { return write(customer.id); }},
        position<Customer>("position", "INTEGER NOT NULL"),
        document<Customer>("data", "TEXT NOT NULL"),
    });
    return table;
}

const StoredTable<MonthEntry>& operatingMonths() {
    static const StoredTable<MonthEntry> table("operating_months", {
        column<&MonthEntry::first>("period", "TEXT PRIMARY KEY NOT NULL"),
        {"data", "TEXT NOT NULL",
         [](const MonthEntry& entry, std::int64_t) { return Column(TeamDatabase::json(entry.second)); },
         [](Column& text, MonthEntry& entry) { entry.second = TeamDatabase::decode<std::optional<OperatingMonth>>(text); },
         true},
    });
    return table;
}

const StoredTable<std::optional<std::string>>& chatRecipient() {
    using R = std::optional<std::string>;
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

}  // namespace brivel::StoredTables
