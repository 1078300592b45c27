/*
 * Decides which tool conversations a role may find and what a listing shows of them. The small
 * functions judge one session: whether it needs technical access, and which title, project label
 * and guide stand for it. canDiscover joins them with the access settings, the owner and the
 * exclusions. authorized first confirms against the database that the scope still describes a real
 * member, then applies canDiscover to the stored sessions, with all reads on one snapshot.
 */
#include <sqlite3.h>

#include "BrivelCore/Business/DataSet.hpp"
#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Memory/ConversationScope.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"

namespace brivel {

namespace {

bool sensitive(std::string_view text) { return TeamResource::unsafe().contains(text); }

// Only an explicit level of none bars a duty. Missing settings, a missing data set or a duty
// without an entry leave it open.
bool barred(const Business& business, const std::string& duty) {
    if (!business.access) return false;
    // The data set of the user's own tool conversations decides.
    const auto set = business.access->find(std::string(DataSet(DataSet::talks).rawValue()));
    if (set == business.access->end()) return false;
    const auto level = set->second.find(duty);
    return level != set->second.end() && level->second == DataSet::Level::none;
}

// A NULL column leaves the field unset, which the checks above and below read as "no such
// setting".
template <class T>
void decodeColumn(const std::optional<std::string>& column, std::optional<T>& field) {
    if (column) field = decodeJson<T>(*column);
}

}  // namespace

const ConversationScope& ConversationScope::secretary() {
    static const ConversationScope scope(Role::secretary().rawValue, Role::secretary().duty(), "");
    return scope;
}

// A telling title is enough, even when the session is not marked secret.
bool needsTechnicalAccess(const ToolSession& session) { return session.secret || sensitive(session.title); }

std::string discoveryTitle(const ToolSession& session) {
    return sensitive(session.title) ? std::string(hiddenTitle) : session.title;
}

// Stricter than canDiscover, which still admits engineering staff to sessions that need technical
// access.
bool discoverable(const ToolSession& session) {
    return eligibleForDiscovery(session) && !session.secret && !sensitive(session.title);
}

std::string contentGuide(const ToolSession& session) {
    if (!session.upToDate()) return "需人工核对，已排除自动检索";
    std::vector<std::string> clean;
    for (const auto& line : session.glimpse) {
        // Lines that repeat the title add nothing to a listing, and sensitive ones must not reach
        // it.
        if (!line.empty() && line != session.title && !sensitive(line)) clean.push_back(line);
    }
    std::vector<std::string> parts;
    if (!session.topics.empty()) {
        std::string labels;
        for (const auto topic : session.topics) {
            if (!labels.empty()) labels += "、";
            labels += TeamResource::topicTexts.rawValue(topic);
        }
        parts.push_back(std::move(labels));
    }
    if (!clean.empty()) {
        // Only the first and last remaining lines are quoted, as start and later course of the
        // talk. With a single line both are the same, and it is quoted once.
        parts.push_back("讨论「" + clean.front() + "」");
        if (clean.back() != clean.front()) parts.push_back("后续「" + clean.back() + "」");
    }
    if (parts.empty()) return "仅有标题线索，结论请查原文";
    std::string guide;
    for (const auto& part : parts) guide += (guide.empty() ? "" : " · ") + part;
    return guide;
}

std::string discoveryProject(const CatalogEntry& entry) {
    // The assigned project goes first, then the guessed one, then the session's place.
    const std::string label = entry.project ? *entry.project : entry.guess ? *entry.guess : entry.session.place();
    // The whole label is tested before it is cut to 90 characters; testing the cut text could miss
    // a match that the cut had split.
    return sensitive(label) ? "其他项目" : Text::characterPrefix(label, 90);
}

// A note written for the session replaces the derived guide, even for a session that is not up to
// date.
std::string guide(const Business& business, const ToolSession& session) {
    if (business.conversationGuides) {
        const auto note = business.conversationGuides->find(session.id());
        if (note != business.conversationGuides->end()) return "人工说明 · " + note->second;
    }
    return contentGuide(session);
}

bool canDiscover(const Business& business, const CatalogEntry& entry, const Role& role) {
    if (barred(business, role.duty())) return false;
    if (!eligibleForDiscovery(entry.session)) return false;
    // Sessions needing technical access are for the engineering department, and the secretary is
    // refused whatever its department.
    if (needsTechnicalAccess(entry.session) &&
        (role.rawValue == Role::secretary().rawValue || role.department() != Department::engineering))
        return false;
    // A session without an owner is open to every role that passes the other checks.
    if (entry.owner && *entry.owner != role.rawValue) return false;
    if (business.excludedSessions && business.excludedSessions->contains(entry.session.id())) return false;
    return true;
}

template <class Store>
std::vector<ConversationScope::Readable> ConversationScope::authorized(Store& store, const std::string& session) const {
    // Every later read of this call sees one snapshot; the transaction ends with the store. A
    // store already inside one (a second call on it) keeps the snapshot it has.
    if (sqlite3_get_autocommit(store.connection())) store.read("BEGIN");
    std::optional<Role> role;
    const Role& secretary = Role::secretary();
    // The secretary is recognised by the scope's own values and not looked up among the employees.
    if (employee == secretary.rawValue && duty == secretary.duty() && directory.empty()) {
        role = secretary;
    } else {
        // Matching the folder as well as the identifier makes a scope useless once the employee
        // has moved to another project. The left join keeps employees without a unit.
        store.read("SELECT name,job,keywords,unit FROM employees LEFT JOIN employee_units ON employee_id=employees.id\n"
                   "WHERE id=? AND directory=? AND cached=0",
                   {employee, directory}, [&](MemoryInterface::Store::Row&& row) {
                       if (role) return;
                       Role found;
                       found.rawValue = employee;
                       found.title = row[0].value_or("");
                       found.responsibility = row[1].value_or("");
                       found.keywords = decodeJson<std::vector<std::string>>(row[2].value_or("[]"));
                       found.index = 0;
                       if (row[3]) found.unit = departmentRawValues.value(*row[3]);
                       role = std::move(found);
                   });
    }
    // The duty worked out from the current record must equal the one in the scope, so a scope made
    // before a change of job is refused.
    if (!role || role->duty() != duty) throw ClientError("员工或项目已变更。");

    Business business;
    // json_extract returns objects and arrays as JSON text and a missing key as NULL, which is
    // what decodeColumn expects.
    store.read("SELECT json_extract(data,'$.access'),json_extract(data,'$.excludedSessions'),"
               "json_extract(data,'$.conversationGuides') FROM business_records WHERE id=1",
               {}, [&](MemoryInterface::Store::Row&& row) {
                   decodeColumn(row[0], business.access);
                   decodeColumn(row[1], business.excludedSessions);
                   decodeColumn(row[2], business.conversationGuides);
               });
    // Checked before any session is read, so a barred duty gets an error and not an empty list.
    if (barred(business, duty)) throw ClientError("岗位无直接对话读取权限。");

    std::vector<Readable> readable;
    // ?1 and ?2 are the employee and the session; an empty session argument selects all of them.
    // Sessions without a stored turn are left out, as there would be nothing to read.
    store.read("SELECT id,data,owner,project,guess FROM tool_sessions\n"
               "WHERE (owner IS NULL OR owner=?1) AND (?2='' OR id=?2)\n"
               "AND EXISTS (SELECT 1 FROM tool_turns WHERE session=tool_sessions.id)",
               {employee, session}, [&](MemoryInterface::Store::Row&& row) {
                   if (!row[0] || !row[1]) return;
                   CatalogEntry entry;
                   try {
                       entry.session = decodeJson<ToolSession>(*row[1]);
                   } catch (const std::exception&) {
                       return;  // a record this release cannot read is simply not offered
                   }
                   // The key column and the identifier inside the data must agree, since
                   // exclusions and notes are looked up by the latter.
                   if (*row[0] != entry.session.id()) return;
                   entry.owner = row[2];
                   entry.project = row[3];
                   entry.guess = row[4];
                   entry.kept = 1;
                   // The query has already narrowed by owner; this adds the rules that need the
                   // settings and the role.
                   if (!canDiscover(business, entry, *role)) return;
                   readable.push_back({entry.session, discoveryProject(entry), guide(business, entry.session)});
               });
    return readable;
}

// The template's body is in this file, so other files can link only against the store type
// instantiated here.
template std::vector<ConversationScope::Readable> ConversationScope::authorized(MemoryInterface::Store&,
                                                                               const std::string&) const;

}  // namespace brivel
