// The drafts of the live chat, the bytes of newly attached files, the secretary and every member
// with the rows that hang off its `employees` row.

#include <algorithm>

#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/ColumnText.hpp"
#include "BrivelCore/Persistence/StoredTables.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Workspace/EmployeeAvatar.hpp"

namespace brivel {

namespace {

bool contains(const std::vector<ChatAttachment>& list, const ChatAttachment& attachment) {
    return std::find(list.begin(), list.end(), attachment) != list.end();
}

// Avatar numbers 0 to 11 have a column of their own; the others live in `employee_avatars`.
bool isRobotAvatar(std::int64_t index) { return EmployeeAvatar::robots.contains(index); }

}  // namespace

void TeamDatabase::writeDrafts(const Archive& archive, const std::vector<ChatFile>& adding) {
    if (archive.projectReferences != prior_.projectReferences) {
        connection_.sql(StoredTables::conversationDraft().replace(),
                        StoredTables::conversationDraft().values(
                            archive.projectReferences.value_or(std::vector<ConversationReference>())));
    }
    if (archive.projectRecipientID != prior_.projectRecipientID) {
        if (archive.projectRecipientID) {
            connection_.sql(StoredTables::chatRecipient().replace(),
                            StoredTables::chatRecipient().values(archive.projectRecipientID));
        } else {
            connection_.sql("DELETE FROM chat_recipient WHERE id=1");
        }
    }

    const auto draft = archive.projectAttachments.value_or(std::vector<ChatAttachment>());
    const auto before = prior_.projectAttachments.value_or(std::vector<ChatAttachment>());
    if (adding.empty() && draft == before) return;
    ChatAttachment::validate(draft);
    for (const ChatFile& added : adding) {
        // Bytes of a file that left the draft again before this save are not kept.
        if (contains(draft, added.ref))
            connection_.sql("INSERT INTO chat_files VALUES(?,?,0)", {added.ref.id.text(), base64Encoded(added.bytes)});
    }
    for (const ChatAttachment& attachment : draft) {
        if (!contains(before, attachment)) file(attachment);  // only proves the right bytes are stored
    }
    connection_.sql(StoredTables::chatDraft().replace(), StoredTables::chatDraft().values(draft));
}

void TeamDatabase::writeSecretary(const Workspace& projects) {
    const Role& secretary = projects.secretary;
    if (secretary.title == prior_.secretary.title && secretary.index == prior_.secretary.index) return;
    connection_.sql(StoredTables::secretary().replace(), StoredTables::secretary().values({secretary.title, secretary.index}));
}

void TeamDatabase::writeMembers(const Workspace& projects) {
    // Names and positions are unique among the stored rows, so members that swap them would meet
    // each other's old row: every member whose name or position changes first moves to a free
    // place. A line feed never starts a real name key (names are trimmed), and the positions
    // below the smallest stored one are free.
    std::vector<std::string> moving;
    for (const auto& [role, state] : projects.roles) {
        const Prior::Member* before = prior_.member(role);
        if (before != nullptr &&
            (before->nameKey != ColumnText::nameKey(role) || before->position != ColumnText::position(role, state)))
            moving.push_back(role.rawValue);
    }
    if (!moving.empty()) {
        connection_.sql(
            "UPDATE employees SET name_key=char(10)||id,position=(SELECT MIN(position) FROM employees)-rowid "
            "WHERE id IN (SELECT value FROM json_each(?))",
            {json(moving)});
    }

    for (const auto& [role, state] : projects.roles) writeMember(role, state, prior_.member(role));
}

void TeamDatabase::writeMember(const Role& role, const RoleState& state, const Prior::Member* before) {
    if (!EmployeeAvatar::supports(role.index)) throw ClientError("无法保存未知头像。");
    const std::string& id = role.rawValue;

    connection_.sql(StoredTables::members().upsert(), StoredTables::members().values({role, state}));

    const std::optional<std::string> handbookBefore = before ? before->handbook : std::nullopt;
    if (state.handbook != handbookBefore) {
        if (state.handbook) {
            connection_.sql(StoredTables::handbooks().replace(), StoredTables::handbooks().values({id, *state.handbook}));
        } else {
            connection_.sql("DELETE FROM employee_handbooks WHERE employee_id=?", {id});
        }
    }

    const std::vector<ParkedSession> sessions = state.sessions();
    if (sessions != (before ? before->sessions : std::vector<ParkedSession>())) {
        connection_.sql("DELETE FROM employee_sessions WHERE employee_id=?", {id});
        connection_.sql("DELETE FROM owed_memories WHERE employee_id=?", {id});
        for (const ParkedSession& session : sessions) {
            const StoredTables::StoredSession stored{id, session};
            connection_.sql(StoredTables::sessions().insert(), StoredTables::sessions().values(stored));
            if (session.owedMemory)
                connection_.sql(StoredTables::owedMemories().insert(), StoredTables::owedMemories().values(stored));
        }
    }

    // A backup's folder is the member's folder, so a move rewrites the rows too.
    const std::vector<BackupEngine> backups = state.backups();
    const std::optional<std::string> directoryBefore = before ? before->directory : std::nullopt;
    if (backups != (before ? before->backups : std::vector<BackupEngine>()) || state.directory != directoryBefore) {
        connection_.sql("DELETE FROM employee_backups WHERE employee_id=?", {id});
        for (std::size_t position = 0; position < backups.size(); ++position) {
            const StoredTables::StoredBackup backup{id, backups[position].engine, state.directory,
                                                    backups[position].write};
            connection_.sql(StoredTables::backups().insert(),
                            StoredTables::backups().values(backup, static_cast<std::int64_t>(position)));
        }
    }

    if (role.unit) {
        connection_.sql(StoredTables::units().replace(), StoredTables::units().values({id, role.unit}));
    } else {
        connection_.sql("DELETE FROM employee_units WHERE employee_id=?", {id});
    }

    if (state.access() == EmployeeAccess::workspaceWrite && state.directory) {
        connection_.sql(StoredTables::writeAccess().upsert(),
                        StoredTables::writeAccess().values({id, *state.directory, state.engine}));
    } else {
        connection_.sql("DELETE FROM employee_write_access WHERE employee_id=?", {id});
    }

    if (isRobotAvatar(role.index)) {
        connection_.sql("DELETE FROM employee_avatars WHERE employee_id=?", {id});
    } else {
        connection_.sql(StoredTables::avatars().upsert(), StoredTables::avatars().values({id, role.index}));
    }

    const std::size_t stored = before ? before->history : 0;
    if (state.history.size() < stored) throw ClientError("检测到个人历史缺失，拒绝覆盖。");
    for (std::size_t seq = stored; seq < state.history.size(); ++seq) {
        connection_.sql(StoredTables::history().insert(),
                        StoredTables::history().values({id, state.history[seq]}, static_cast<std::int64_t>(seq)));
    }
}

void TeamDatabase::writeLeads(const Workspace& projects) {
    std::vector<std::pair<const std::string*, const std::optional<std::string>*>> changed;
    for (const auto& [role, state] : projects.roles) {
        const Prior::Member* before = prior_.member(role);
        if (state.lead != (before ? before->lead : std::nullopt)) changed.emplace_back(&role.rawValue, &state.lead);
    }
    // Every old link goes before any new one comes, so moving members between leads never meets
    // the one-level triggers with a link that is about to go.
    for (const auto& [id, lead] : changed) connection_.sql("DELETE FROM employee_leads WHERE employee_id=?", {*id});
    for (const auto& [id, lead] : changed) {
        if (*lead) connection_.sql(StoredTables::leads().insert(), StoredTables::leads().values({*id, **lead}));
    }
}

}  // namespace brivel
