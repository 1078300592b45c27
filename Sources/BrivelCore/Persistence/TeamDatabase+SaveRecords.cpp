// Run records, decisions, memories, the business documents, capabilities, brief choices, the
// group-chat log with the files it sends, and report artifacts. The logs only grow at their end:
// the item at position i is stored with `seq` i, and items below the prior count are stored.

#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/ColumnText.hpp"
#include "BrivelCore/Persistence/StoredTables.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"

namespace brivel {

namespace {

std::string seqText(std::size_t position) { return ColumnText::integer(static_cast<std::int64_t>(position)); }

// The files a new event sends: those of all work orders of a dispatch, else the secretary's.
std::vector<ChatAttachment> attachments(const GroupEvent& event) {
    std::vector<ChatAttachment> sent;
    if (const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event.kind.value)) {
        for (const Assignment& order : dispatch->orders) {
            if (order.attachments) sent.insert(sent.end(), order.attachments->begin(), order.attachments->end());
        }
    } else if (event.secretaryFiles) {
        sent = *event.secretaryFiles;
    }
    return sent;
}

// The files the user sent with one secretary exchange. The business document still carries
// secretary turns as their JSON, so the one field read here is decoded on its own.
std::vector<ChatAttachment> attachments(const Json& secretaryTurn) {
    std::optional<std::vector<ChatAttachment>> sent;
    JsonObjectDecoder(secretaryTurn).optional("attachments", sent);
    return sent.value_or(std::vector<ChatAttachment>());
}

// Hands `each` the entries of a map stored one row per key that are new or changed since the
// prior state; a key gone from the map keeps its row.
template <class Map, class Each>
void forChangedEntries(const std::optional<Map>& now, const std::optional<Map>& before, Each&& each) {
    if (!now) return;
    for (const auto& [key, value] : *now) {
        if (before) {
            const auto stored = before->find(key);
            if (stored != before->end() && stored->second == value) continue;
        }
        each(key, value);
    }
}

}  // namespace

void TeamDatabase::markSent(const ChatAttachment& attachment) {
    file(attachment);  // the bytes must be there and match the reference
    connection_.sql("UPDATE chat_files SET sent=1 WHERE id=?", {attachment.id.text()});
}

void TeamDatabase::writeRuns(const Workspace& projects) {
    for (std::size_t i = prior_.runs; i < projects.runs.size(); ++i) {
        connection_.sql(StoredTables::runs().insert(),
                        StoredTables::runs().values(projects.runs[i], static_cast<std::int64_t>(i)));
    }
}

void TeamDatabase::writeDecisions(const Workspace& projects) {
    for (std::size_t i = 0; i < projects.decisions.size(); ++i) {
        const Decision& decision = projects.decisions[i];
        if (i < prior_.decisions.size()) {
            // Only the answer changes once a decision is stored.
            if (decision != prior_.decisions[i])
                connection_.sql("UPDATE member_decisions SET status=?,answer=? WHERE id=?",
                                {std::string(rawValue(decision.status)), decision.answer, decision.id.text()});
        } else {
            connection_.sql(StoredTables::decisions().insert(),
                            StoredTables::decisions().values(decision, static_cast<std::int64_t>(i)));
        }
    }
}

void TeamDatabase::writeMemories(const Workspace& projects) {
    for (std::size_t i = 0; i < projects.memories.size(); ++i) {
        const ProjectMemory& memory = projects.memories[i];
        const ProjectMemory* before = i < prior_.memories.size() ? &prior_.memories[i] : nullptr;
        const std::string seq = ColumnText::integer(memory.seq);
        const std::string hidden = ColumnText::flag(memory.hidden);
        if (before) {
            if (memory.hidden != before->hidden || memory.text != before->text)
                connection_.sql(std::string("UPDATE ") + (memory.outside ? "outside_memories" : "project_memories") +
                                    " SET hidden=?,body=? WHERE seq=?",
                                {hidden, memory.text, seq});
        } else if (!memory.outside) {
            connection_.sql(StoredTables::memories().insert(), StoredTables::memories().values(memory));
        } else {
            // The note takes the memory's number, unless it is gone or was already taken in under
            // another number (a note received twice): then the memory gets a note row of its own,
            // so that no memory the team holds is lost at the next load.
            connection_.sql("UPDATE outside_memories SET seq=?1,hidden=?2 WHERE id=?3 AND (seq IS NULL OR seq=?1)",
                            {seq, hidden, ColumnText::integer(*memory.outside)});
            if (connection_.first("SELECT changes()") == "0")
                connection_.sql(StoredTables::outsideNotes().insert(),
                                StoredTables::outsideNotes().values({0, memory.project, memory.kind, memory.text,
                                                                     memory.engine, memory.created, memory.seq,
                                                                     memory.hidden}));
        }

        const bool marksChanged = before ? memory.readers != before->readers || memory.retired != before->retired
                                         : !memory.readers.empty() || memory.retired;
        if (marksChanged)
            connection_.sql(StoredTables::marks().replace(),
                            StoredTables::marks().values(
                                {memory.seq, memory.readers, memory.retired, memory.outside.has_value()}));
    }
}

void TeamDatabase::writeOperations(const Archive& archive) {
    forChangedEntries(archive.operations, prior_.operations, [&](const std::string& period,
                                                                 const OperatingMonth& month) {
        month.validate();
        connection_.sql(StoredTables::operatingMonths().replace(), StoredTables::operatingMonths().values({period, month}));
    });
}

void TeamDatabase::writeCustomers(const Archive& archive) {
    const auto customers = archive.customers.value_or(std::vector<Customer>());
    const auto before = prior_.customers.value_or(std::vector<Customer>());
    if (customers == before) return;
    for (const Customer& customer : customers) customer.validate();
    for (const Customer& gone : before) {
        const bool kept = std::any_of(customers.begin(), customers.end(),
                                      [&](const Customer& customer) { return customer.id == gone.id; });
        if (!kept) connection_.sql("DELETE FROM customers WHERE id=?", {gone.id.text()});
    }
    // Every row is rewritten, so the positions always follow the list.
    for (std::size_t i = 0; i < customers.size(); ++i) {
        connection_.sql(StoredTables::customers().replace(),
                        StoredTables::customers().values(customers[i], static_cast<std::int64_t>(i)));
    }
}

void TeamDatabase::writeBusiness(const Archive& archive) {
    // An absent document leaves the stored one alone.
    if (!archive.business || archive.business == prior_.business) return;
    const Business& business = *archive.business;
    business.validate();

    // The turns only grow at their end: those past the prior count are new, and their files are
    // now sent.
    const std::size_t known =
        prior_.business && prior_.business->secretaryTurns ? prior_.business->secretaryTurns->size() : 0;
    if (business.secretaryTurns) {
        for (std::size_t i = known; i < business.secretaryTurns->size(); ++i) {
            const auto sent = attachments((*business.secretaryTurns)[i]);
            ChatAttachment::validate(sent);
            for (const ChatAttachment& attachment : sent) markSent(attachment);
        }
    }
    connection_.sql(StoredTables::business().replace(), StoredTables::business().values(archive.business));
}

void TeamDatabase::writeShelf(const Archive& archive) {
    if (!archive.shelf || archive.shelf == prior_.shelf) return;
    const CapabilityShelf& shelf = *archive.shelf;
    const std::size_t known = prior_.shelf ? prior_.shelf->versions.size() : 0;
    if (shelf.versions.size() < known) throw ClientError("检测到能力记录缺失，拒绝覆盖。");
    for (std::size_t i = known; i < shelf.versions.size(); ++i) {
        connection_.sql(StoredTables::capabilityVersions().insert(),
                        StoredTables::capabilityVersions().values(shelf.versions[i]));
    }
    connection_.sql("DELETE FROM active_capabilities");
    for (const auto& [module, number] : shelf.active) {
        connection_.sql(StoredTables::activeCapabilities().insert(),
                        StoredTables::activeCapabilities().values({module, number}));
    }
}

void TeamDatabase::writeBriefChoices(const Archive& archive) {
    forChangedEntries(archive.briefChoices, prior_.briefChoices, [&](const std::string& item,
                                                                     const std::string& choice) {
        connection_.sql(StoredTables::briefChoices().replace(), StoredTables::briefChoices().values({item, choice}));
    });
}

void TeamDatabase::writeEvents(const Workspace& projects) {
    // A stored event is written again only when a field filled in after its first save changed;
    // files it names by then are marked sent like those of a new event.
    for (std::size_t i = 0; i < prior_.events; ++i) {
        const GroupEvent& event = projects.events[i];
        const auto late = Prior::Late::of(event);
        const auto stored = prior_.late.find(i);
        if (stored == prior_.late.end() ? !late : late == stored->second) continue;
        if (event.secretaryFiles) {
            for (const ChatAttachment& attachment : *event.secretaryFiles) markSent(attachment);
        }
        connection_.sql("UPDATE group_events SET body=? WHERE seq=?", {json(event), seqText(i)});
    }
    for (std::size_t i = prior_.events; i < projects.events.size(); ++i) {
        const GroupEvent& event = projects.events[i];
        for (const ChatAttachment& attachment : attachments(event)) markSent(attachment);
        connection_.sql(StoredTables::groupEvents().insert(),
                        StoredTables::groupEvents().values(event, static_cast<std::int64_t>(i)));
    }
}

void TeamDatabase::dropUnsentFiles(const Archive& archive) {
    if (!prior_.projectAttachments) return;
    const auto draft = archive.projectAttachments.value_or(std::vector<ChatAttachment>());
    for (const ChatAttachment& attachment : *prior_.projectAttachments) {
        // Files that an event or a secretary turn of this save sent are already marked and stay.
        if (std::find(draft.begin(), draft.end(), attachment) == draft.end())
            connection_.sql("DELETE FROM chat_files WHERE id=? AND sent=0", {attachment.id.text()});
    }
}

void TeamDatabase::writeArtifacts(const Workspace& projects) {
    for (std::size_t i = prior_.artifacts; i < projects.artifacts.size(); ++i) {
        connection_.sql(StoredTables::artifacts().insert(),
                        StoredTables::artifacts().values(projects.artifacts[i], static_cast<std::int64_t>(i)));
    }
}

}  // namespace brivel
