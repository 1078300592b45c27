// The group-chat log projected into `messages` and `message_tasks`, so that who said what to whom,
// and which work was handed to whom, can be read with plain SQL. Derived data, only appended to.

#include <charconv>
#include <set>

#include "BrivelCore/Persistence/ColumnText.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"

namespace brivel {

namespace {

using Column = std::optional<std::string>;

struct Task {
    std::string id;
    std::string message;  // the message that handed it out
};

// Turns the one-column answer of a MAX query into an index for the event list. Missing text, a
// negative number, overflow or trailing characters give 0, which means start at the first event:
// "12" gives 12, "12x" gives 0.
std::size_t nextPosition(const Column& text) {
    std::int64_t value = 0;
    if (!text) return 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // from_chars stops at the first character that is no digit and still reports success, so only
    // the comparison with the end of the text proves that all of it was read.
    if (error != std::errc() || end != text->data() + text->size() || value < 0) return 0;
    return static_cast<std::size_t>(value);
}

// Writes one `messages` row per event, plus `message_tasks` rows for a dispatch. Events must be
// fed in ascending order, because reports and follow-up dispatches look up tasks that earlier
// dispatches inserted. It borrows the connection and the event list and must not outlive either.
class Indexer {
public:
    Indexer(SQLiteConnection& connection, const std::vector<GroupEvent>& events, const Workspace& workspace)
        : connection_(connection), events_(events) {
        // The roster is the one at the time of indexing, not at the time of the event, so a member
        // removed in between counts as gone even for older events.
        for (const auto& [role, state] : workspace.roles) roster_.insert(role.rawValue);
    }

    void index(std::size_t i) {
        const GroupEvent& event = events_[i];
        // Only the event directly in front counts: in user, question, dispatch the question gets
        // the user's id, while the dispatch gets none because a question precedes it.
        const Column precedingUser = i > 0 && std::holds_alternative<GroupEvent::Kind::User>(events_[i - 1].kind.value)
                                         ? Column(events_[i - 1].id.text())
                                         : std::nullopt;
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, GroupEvent::Kind::User>) {
                    insertMessage(event, i, "request", "user", std::nullopt, std::nullopt, std::nullopt, kind.text);
                } else if constexpr (std::is_same_v<Kind, GroupEvent::Kind::Clarify>) {
                    insertMessage(event, i, "question", "secretary", std::nullopt, precedingUser, std::nullopt,
                                  kind.text);
                } else if constexpr (std::is_same_v<Kind, GroupEvent::Kind::Report>) {
                    indexReport(event, i, kind);
                } else {
                    // The last branch takes what is left, which has to be a dispatch: another kind
                    // that does not convert to one would fail to compile here.
                    indexDispatch(event, i, kind, precedingUser);
                }
            },
            event.kind.value);
    }

private:
    bool onRoster(const std::string& id) const { return roster_.contains(id); }

    void indexReport(const GroupEvent& event, std::size_t i, const GroupEvent::Kind::Report& report) {
        if (report.role.rawValue == Role::secretary().rawValue) {
            // The secretary answers the nearest earlier message that names this reply as its own.
            Column answered;
            // Counts down from i-1 to 0 and does not run at all for i = 0, so the unsigned index
            // is never used after wrapping. Without a match the reply is stored with no answered
            // message.
            for (std::size_t j = i; j-- > 0;) {
                if (events_[j].secretaryReplyID == event.id) {
                    answered = events_[j].id.text();
                    break;
                }
            }
            insertMessage(event, i, "reply", "secretary", std::nullopt, answered, std::nullopt, report.text);
            return;
        }
        const std::optional<Task> task = reportedTask(event);
        // Task and answered message come from the same row, so both are set or both are null.
        const Column taskID = task ? Column(task->id) : std::nullopt;
        const Column replyTo = task ? Column(task->message) : std::nullopt;
        // Rows name only members on the roster; a report by someone who left is the secretary's.
        if (onRoster(report.role.rawValue)) {
            insertMessage(event, i, "reply", "member", report.role.rawValue, replyTo, taskID, report.text);
        } else {
            insertMessage(event, i, "reply", "secretary", std::nullopt, replyTo, taskID, report.text);
        }
    }

    // The task a member's report answers: the run's own task, else the newest task with the run's
    // member and instruction.
    std::optional<Task> reportedTask(const GroupEvent& event) {
        if (!event.run) return std::nullopt;
        const std::string run = event.run->text();
        std::optional<Task> task;
        const auto keep = [&](SQLiteConnection::Row&& row) {
            if (row[0] && row[1]) task = Task{std::move(*row[0]), std::move(*row[1])};
        };
        // A dispatch that knew its runs stored the run id as the task id, so this direct lookup is
        // tried first.
        connection_.sql("SELECT id,message_id FROM message_tasks WHERE id=?", {run}, keep);
        if (task) return task;
        // Reached when no task bears the run's id, as with tasks named by event and position. It
        // needs the run's row in `agent_runs`, which is why a save writes runs before it indexes.
        connection_.sql(
            "SELECT t.id,t.message_id FROM agent_runs r JOIN message_tasks t ON t.employee_id=r.employee_id AND "
            "t.instruction=r.instruction JOIN messages m ON m.id=t.message_id WHERE r.id=? ORDER BY m.seq DESC LIMIT 1",
            {run}, keep);
        return task;
    }

    void indexDispatch(const GroupEvent& event, std::size_t i, const GroupEvent::Kind::Dispatch& dispatch,
                       const Column& precedingUser) {
        std::optional<Task> parent;
        if (event.parent) {
            connection_.sql("SELECT id,message_id FROM message_tasks WHERE id=?", {event.parent->text()},
                            [&](SQLiteConnection::Row&& row) {
                                if (row[0] && row[1]) parent = Task{std::move(*row[0]), std::move(*row[1])};
                            });
        }
        // An automatic dispatch answers the message that handed out its parent task, or nothing if
        // that task is not found. Any other, including one with the flag unset, answers the user
        // message directly in front.
        const Column replyTo =
            event.automatic == true ? (parent ? Column(parent->message) : std::nullopt) : precedingUser;

        std::string body;
        // The body has one line per order, those for members off the roster included, so it can
        // list more orders than there are task rows.
        for (const Assignment& order : dispatch.orders) {
            if (!body.empty()) body += '\n';
            body += order.role.title + "：" + order.instruction;
        }
        const std::string id = event.id.text();
        // A sender no longer on the roster falls through to the other branch, where the direct
        // flag alone decides between user and secretary.
        if (event.by && onRoster(*event.by)) {
            insertMessage(event, i, "assignment", "member", *event.by, replyTo, std::nullopt, body);
        } else {
            insertMessage(event, i, "assignment", event.direct == true ? "user" : "secretary", std::nullopt, replyTo,
                          std::nullopt, body);
        }

        // Orders for members off the roster get no task; the positions of the others stay.
        for (std::size_t p = 0; p < dispatch.orders.size(); ++p) {
            const Assignment& order = dispatch.orders[p];
            if (!onRoster(order.role.rawValue)) continue;
            // Runs pair with orders by position. With two orders and one run, order 0 takes the
            // run's id and order 1 becomes the event id followed by "/1".
            const std::string task =
                event.runs && event.runs->size() > p ? (*event.runs)[p].text() : id + "/" + std::to_string(p);
            connection_.sql("INSERT INTO message_tasks VALUES(?,?,?,?,?,?)",
                            {task, id, ColumnText::integer(static_cast<std::int64_t>(p)), order.role.rawValue,
                             parent ? Column(parent->id) : std::nullopt, order.instruction});
        }
    }

    // The event's index is stored as `seq`, and each event produces exactly one message, so the
    // highest `seq` plus one is the next event to index. Values are bound by position and must
    // follow the table's column order.
    void insertMessage(const GroupEvent& event, std::size_t i, const char* kind, const char* sender,
                       const Column& senderID, const Column& replyTo, const Column& task, const std::string& body) {
        connection_.sql("INSERT INTO messages VALUES(?,?,?,?,?,?,?,?)",
                        {event.id.text(), ColumnText::integer(static_cast<std::int64_t>(i)), std::string(kind),
                         std::string(sender), senderID, replyTo, task, body});
    }

    SQLiteConnection& connection_;
    const std::vector<GroupEvent>& events_;
    std::set<std::string> roster_;
};

}  // namespace

// Continues where the stored rows end: with `seq` 0 to 4 stored and seven events, it indexes 5 and
// 6. An empty table yields -1+1 = 0. Events already indexed are not revisited, so later changes to
// them do not reach these tables.
void TeamDatabase::index(const std::vector<GroupEvent>& events, const Workspace& workspace) {
    const std::size_t next = nextPosition(connection_.first("SELECT COALESCE(MAX(seq),-1)+1 FROM messages"));
    if (next >= events.size()) return;
    Indexer indexer(connection_, events, workspace);
    for (std::size_t i = next; i < events.size(); ++i) indexer.index(i);
}

}  // namespace brivel
