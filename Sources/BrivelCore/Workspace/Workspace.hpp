#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Artifact.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"
#include "BrivelCore/Workspace/BranchHistory.hpp"
#include "BrivelCore/Workspace/Capability.hpp"
#include "BrivelCore/Workspace/ChatAttachment.hpp"
#include "BrivelCore/Workspace/CodexDelta.hpp"
#include "BrivelCore/Workspace/ConversationBranch.hpp"
#include "BrivelCore/Workspace/ConversationReference.hpp"
#include "BrivelCore/Workspace/Decision.hpp"
#include "BrivelCore/Workspace/Delegation.hpp"
#include "BrivelCore/Workspace/Engine.hpp"
#include "BrivelCore/Workspace/GroupEvent.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"
#include "BrivelCore/Workspace/MemoryBrief.hpp"
#include "BrivelCore/Workspace/ModelChoice.hpp"
#include "BrivelCore/Workspace/OriginHistory.hpp"
#include "BrivelCore/Workspace/ProjectMemory.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/RoleState.hpp"
#include "BrivelCore/Workspace/RouteDecision.hpp"
#include "BrivelCore/Workspace/RunRecord.hpp"
#include "BrivelCore/Workspace/SearchHit.hpp"

namespace brivel {

// The whole state of one AI team as a plain value: the live team or the demonstration team.
// It includes the records it holds as data (its own and those of the nested records below) and
// the two whose nested types its members name (Delegation::Item, Initiative::Work); the others its
// members take or give are declared here, and their callers include them.
class SecretaryRouter;
struct AgendaTask;
struct Business;
struct CapabilityRequest;
struct DirectTalk;
class EmployeeForm;
struct Handoff;
struct HistoryThread;
struct MemberTurn;
struct OutsideNote;
struct ProjectSkillPlan;
struct Routine;
struct SavedTurn;
struct SearchQuery;
struct SecretaryTurn;
struct SkillRun;
struct TeamResource;
struct TimelineEntry;
struct ToolSession;
struct ToolTurn;
namespace MemoryNotes {
struct Note;
}

class Workspace {
public:
    // Whether a run is the member's current run or waits in its queue.
    enum class Progress { running, queued };

    // What linking a conversation does when the member's folder and the conversation's differ.
    enum class DirectoryChoice {
        requireMatch,  // refuse
        keepProject,   // keep the member's folder
        useSource,     // move the member to the conversation's folder
    };

    // A message previewed before it is sent: the router's decision after the checks, with a
    // recall in place of the orders when a recipient waits in the cache area.
    struct Preview {
        using Ready = RouteDecision::Dispatch;  // the work orders sending would create
        struct Recall {  // a recipient waits in the cache area and must be called back first
            Role role;
        };
        using Clarify = RouteDecision::Clarify;  // a sentence to show; nothing is sent

        std::variant<Ready, Recall, Clarify> value;
    };

    // The roster; keys are members by identifier.
    std::map<Role, RoleState> roles;
    Role secretary = Role::secretary();
    std::vector<GroupEvent> events;  // the group-chat log, oldest first
    std::vector<Artifact> artifacts;
    std::vector<RunRecord> runs;
    std::vector<ProjectMemory> memories;
    std::vector<Decision> decisions;
    std::vector<Capability> capabilities;

    // A live team starts empty; the demonstration team starts with the sample roster, each member
    // in a fresh state, and the sample artifacts.
    explicit Workspace(bool live);

    bool live() const { return live_; }

    // --- A member's tool, folder and sessions (Workspace/Workspace+Sessions.cpp) ---

    // Changes a member's engine, or with `reset` starts its session over. Ignored for the demo
    // team, an unknown member and a member with a run in progress.
    void configure(const Role& role, Engine engine, bool reset);
    // Binds a member to a folder, or unbinds it with none: parks the old folder's session and
    // revokes write access. False, and nothing changes, for the demo team, an unknown member and a
    // member with a run in progress.
    bool bind(const Role& role, const std::optional<std::string>& directory);
    // Links an outside Codex conversation as the origin of the member's session, so that its next
    // run branches it. False, and nothing changes, when the member cannot be linked.
    bool link(const HistoryThread& conversation, const Role& role, DirectoryChoice directoryChoice);
    // Clears every member's tool sessions, as after moving the team to another machine; with
    // `dropOrigins` the linked origins go too, else parked sessions keep only their origin.
    void reconnect(bool dropOrigins);

    // --- The roster (Workspace/Workspace+Roster.cpp) ---

    // The roster order: by the state's position, else the role's avatar index, ascending.
    std::vector<Role> employees() const;
    std::vector<Role> active() const;  // members outside the cache area, in roster order
    std::vector<Role> cached() const;  // members in the cache area, in roster order
    // Hires the employee the form describes (a form without `original`) or edits it, and returns
    // its role. Throws ClientError and changes nothing when a roster rule refuses the form.
    Role upsert(const EmployeeForm& form);
    // Gives the secretary a new name and picture; throws ClientError and changes nothing when
    // refused.
    void nameSecretary(std::string_view name, std::int64_t avatar);
    // Turns the old fixed-slot roster (members without a position) into the present one: unused
    // slots go, the others take their index as position and wait in the cache area. Where that
    // place is taken, the members after it in roster order move up, so every place is distinct.
    void migrateSlots();

    // --- Views of the log (Workspace/Workspace+Views.cpp) ---

    // A member's earlier exchanges in one project folder, oldest first; from its fresh-start mark
    // for the folder on unless `everything` is asked for.
    std::vector<MemberTurn> turns(const Role& role, std::string_view folder, bool everything) const;
    // The same for several members in one walk of the log: `found[i]` is `turns(members[i], ...)`.
    std::vector<std::vector<MemberTurn>> turns(const std::vector<Role>& members, std::string_view folder,
                                               bool everything) const;
    // The main chat line as one member (the secretary included) sees it, user messages narrowed to
    // what concerned it; the whole team's main line for none.
    std::vector<GroupEvent> groupEvents(const std::optional<Role>& role) const;
    // The active members: those named in `ids` first, in that order, then the others.
    std::vector<Role> activeByConversation(const std::vector<std::string>& ids) const;

    // Leads (Workspace/Workspace+Roster.cpp). The member's lead, when its state names a role of the
    // roster; the members, in roster order, whose lead is `lead`, cached members included; and
    // those of them that can take delegated work now (active, with a project folder; none in the
    // demo team).
    std::optional<Role> lead(const Role& role) const;
    std::vector<Role> team(const Role& lead) const;
    std::vector<Role> hands(const Role& lead) const;
    // A delegated run: the new run's identifier and the runs to start now
    // (Dispatch/Workspace+Leads.cpp, as `outcome`).
    struct Delegated {
        UUID run;
        std::vector<Run> started;
    };
    // Submits one item of the lead's current run to the subordinate, automatic, sent by the lead
    // and under its run. None, and nothing changes, when the item's member is not on the lead's
    // team or `run` is no longer the lead's current run.
    std::optional<Delegated> delegate(const Delegation::Item& item, const Run& run);
    // The full reply of a completed run; none for a stopped or unknown run.
    std::optional<std::string> outcome(const UUID& run) const;
    // The full reply of a run, from the newest event that names it when that is a report
    // (Routines/Workspace+TaskReply.cpp).
    std::optional<std::string> taskReply(const UUID& run) const;

    // --- Daily routines (Routines/Workspace+Routines.cpp, +RoutineHistory.cpp) ---

    // Starts a due routine as an automatic, read-only work order for its member and marks the
    // dispatch event with the routine's occurrence; returns the runs to start. Never throws: a
    // problem goes into the routine's `problem`, and no runs are returned
    // (Dispatch/Workspace+Starts.cpp, with the order of `routineSubmission`).
    std::vector<Run> begin(Routine& routine, Date now);
    // Logs the user's routine request and the confirmation of the saved routine.
    void recordRoutine(std::string_view request, const Routine& routine);
    // Settles the end of a routine's run: saves the visible reply as a result file, or records the
    // failure, schedules a retry (unless the user stopped the run) and, once no retry is pending,
    // raises the failure notice. Nothing happens when no routine of `business` runs `run`.
    void settle(const Run& run, const std::optional<std::string>& reply, const std::optional<std::string>& problem,
                bool stopped, Business& business, Date now);
    // Treats routines whose run no member holds any more as failed.
    void refresh(Business& business, Date now);
    // Whether some member's current run or queue holds the run.
    bool alive(const UUID& run) const;

    // The runs each of `routines` produced on the day `day` (a day key), newest dispatch first,
    // keyed by routine id; a routine without runs that day has no key.
    std::map<UUID, std::vector<AgendaTask>> routineHistory(const std::vector<Routine>& routines,
                                                           std::string_view day, const Business& business) const;
    // The same for one routine on the day of `date` (current calendar).
    std::vector<AgendaTask> routineTasks(const Routine& routine, Date date, const Business& business) const;
    // The results of finished runs, newest report first (Routines/Workspace+Reports.cpp).
    struct ReportEntry;
    std::vector<ReportEntry> reportEntries(const Business& business) const;
    // The folders whose files a reply may name as its documents: the result folders of the
    // routines (and their default shelf) and the members' project folders.
    std::vector<std::string> documentFolders(const Business& business) const;
    // Sends a follow-up question on a finished result to the member who produced it, quoting
    // the task, the result and the last exchanges, and records it in `business`. Throws
    // ClientError when the question cannot be sent; `business` is then left as it was
    // (Dispatch/Workspace+Starts.cpp, with the order of `followUp`).
    std::vector<Run> askAbout(const UUID& result, std::string_view question, Business& business);

    // How a run ended besides its reply, for `finish`; every field defaults to "none".
    struct Ending {
        std::optional<Engine> on;   // the engine that ran it; none: the member's own
        std::optional<UUID> thread;  // the tool session the run ended in
        std::optional<CodexDelta> sync;      // the origin-thread delta the run was given
        std::optional<OriginHistory> origin;  // the origin history a hand-off gave the run
        std::optional<MemoryBrief> memory;   // the memory brief the run was given
        std::optional<Date> started;
        std::optional<std::vector<std::string>> files;  // the changed files
        std::optional<std::string> filed;  // the name the caller archived the reply under
        // The run leaves the member's session state, project memory, hires, capability
        // proposals and roster untouched.
        bool isolated = false;
    };
    // Closes the member's current run with its reply (Dispatch/Workspace+Finish.cpp): hands the
    // reply's blocks to their owners, records the run, reports it, and makes the next queued run
    // current and returns it. Nothing happens, and none is returned, unless `run` is current.
    // Never throws.
    std::optional<Run> finish(const Run& run, std::string_view summary, const Ending& ending);
    // Stopping runs (Dispatch/Workspace+Stopping.cpp). Ends the member's current run without a result:
    // records it as stopped, drops its queue, keeps the work order in `retry` and tells the chat.
    // Nothing happens unless `run` is current.
    void stop(const Run& run, std::string_view reason, std::optional<Engine> engine, std::optional<Date> started,
              std::optional<std::vector<std::string>> files);
    // Stops the current run as `stop` does, but the queue goes on: its first run becomes current
    // and is returned.
    std::optional<Run> halt(const Run& run, std::string_view reason, std::optional<Engine> engine,
                            std::optional<Date> started, std::optional<std::vector<std::string>> files);
    // Takes a queued run back before it starts; false when the member has no such queued run.
    bool withdraw(const UUID& id, const Role& role, std::string_view reason);
    // Whether the run is the member's current run or waits in its queue; none otherwise
    // (Workspace/Workspace+Views.cpp).
    std::optional<Progress> progress(const UUID& id, const Role& role) const;
    // After loading: rebuilds every member's finished topics and stops the runs that were still in
    // progress when the program last quit.
    void recover();

    // Takes the notes that outside agent tools left through the memory tool into the memory
    // (Memory/Workspace+OutsideNotes.cpp): each note not received before becomes an item numbered after
    // the last one, written by "直接对话", hidden when a shown item of the same project already says the
    // same. The demo team takes nothing.
    void receive(const std::vector<OutsideNote>& notes);

    // The project's timeline (Memory/Workspace+Timeline.cpp): the direct turns as given, then every
    // member's turns in the folder (cache area included) in roster order; sorted by date, undated
    // first, ties in that order, and numbered from 1. Reads only; never fails.
    std::vector<TimelineEntry> timeline(std::string_view folder, const std::vector<ToolTurn>& direct) const;
    // The same from turns already gathered: `found[i]` is `turns(roster[i], folder, true)` for the
    // roster `employees()` gives, so a caller that needed them anyway gathers them only once.
    static std::vector<TimelineEntry> timeline(const std::vector<ToolTurn>& direct, const std::vector<Role>& roster,
                                               std::vector<std::vector<MemberTurn>> found);

    // The shared resource notes the member may see, and the resource block of its task prompt
    // (Business/Workspace+Resources.cpp); none without a member state bound to a project folder.
    std::vector<TeamResource> visibleResources(const Role& member, const Business& business) const;
    std::string resourceBackground(const Role& member, const Business& business, std::string_view task) const;

    // The member who keeps the device cards: the first active member whose profile is about
    // compute or networking, preferring a title holding "运维", then one that reports to someone.
    std::optional<Role> deviceKeeper() const;
    // The paragraph of the member's task prompt on the device cards (starting and ending with a
    // line feed), or empty when the member gets none (Devices/Workspace+Devices.cpp).
    std::string deviceBackground(const Role& member, std::string_view task) const;

    // Per member, the topic-word sets of the work it finished, oldest first.
    const std::map<Role, std::vector<std::set<std::string>>>& completed() const { return completed_; }

    // Capabilities (Skills/Workspace+Capabilities.cpp). The duty words a capability may name: the
    // standard seven, then the roster's other duties, each once, in scalar-value order.
    std::vector<std::string> duties() const;
    // Throws ClientError unless the workspace can take the request: a known duty, and no module of
    // its name and duty that may not be replaced.
    void check(const CapabilityRequest& request) const;
    // Marks the decision at `index` answered and announces the result in the group chat.
    void settle(std::size_t index, const std::string& answer);
    // What writing or improving a method needs, keyed "岗位", "能力" and "原文".
    std::map<std::string, std::string> methodFacts(const std::string& request) const;
    // One sentence per trigger of the request that another duty's ready module already uses.
    std::vector<std::string> clashes(const CapabilityRequest& request) const;

    // The modules a work order gets, in prompt order: a project step's methods, else at most two
    // by the fixed flows and the role's triggers (Skills/Workspace+Selection.cpp).
    std::vector<Capability> capabilitiesFor(const Assignment& order, const std::optional<Initiative::Work>& projectWork,
                                            bool canWrite) const;
    // Project skill plans (Skills/ProjectSkillPlan.cpp). A project step's work method module,
    // then at most one further module that matches the task or was distilled from its skill.
    std::vector<Capability> projectMethods(const Assignment& order, const Initiative::Work& work, bool canWrite) const;
    // Per step of the initiative, in step order: who does it, its methods, its last recorded run.
    std::vector<ProjectSkillPlan> projectPlan(const Initiative& initiative, const std::vector<SkillRun>& history) const;
    // The duties whose steps of preparing or running initiatives need methods first, then those at
    // work now; duplicates kept.
    std::vector<std::string> projectReviewDuties(const std::vector<Initiative>& initiatives,
                                                 const std::vector<SkillRun>& history) const;
    // The HR member who runs the skill review: the one the routine names, else the only one.
    std::optional<Role> skillManager(const std::optional<Routine>& watch) const;
    // The instruction of a skill check for a duty, preferring the skill the work refers to.
    std::string skillCheckRequest(const std::string& duty, const std::optional<Initiative::Work>& work) const;
    // The initiative whose build step is the lead's run that the delegated run came from.
    std::optional<Initiative> projectParent(const Run& run, const std::vector<Initiative>& initiatives) const;

    // Chat branches (Dispatch/Workspace+Branches.cpp), read from the log: the branches that have
    // messages, newest dispatch first; one branch's events in log order; the conversation a completed
    // run belongs to as saved turns (branch history first); and how the next order of a branch runs:
    // the order to send and the tool session to resume (none: a new session with the history as
    // context). Throws ClientError when the branch can no longer run.
    std::vector<ConversationBranch> chatBranches() const;
    std::vector<GroupEvent> branchEvents(const UUID& id) const;
    std::vector<SavedTurn> branchTurns(const UUID& run) const;
    std::pair<Assignment, std::optional<UUID>> branchExecution(const Assignment& assignment,
                                                               bool allowArchive = false) const;

    // The member a tool session most likely belongs to, from the session's resource topics and the
    // members' duties (History/Workspace+Owner.cpp): a member whose duty covers the session's first
    // topic it can match, preferring members with a lead, a topic named in the title or keywords and
    // fewer topics; else the first engineer without a lead; none otherwise.
    std::optional<Role> suggestedOwner(const ToolSession& session) const;

    // --- Search (Search/Workspace+Matches.cpp) ---

    // The chat messages and reports, project memories and answered decisions that the query
    // scores, each with its score (plus the item kind's bonus), in log, memory and decision order.
    std::vector<std::pair<int, SearchHit>> matches(const SearchQuery& query) const;

    // --- Project memory (Memory/Workspace+Memory.cpp, +MemoryBrief.cpp, +DirectTalk.cpp) ---

    // A project's items that are not hidden, newest first; retired ones included (`memories` is
    // the field holding them all).
    std::vector<ProjectMemory> memoriesIn(std::string_view project) const;
    // The shown, unretired items of the member's folder that concern it, in workspace order; none
    // without a state bound to a folder. `withheld` counts those of the folder that do not concern it.
    std::vector<ProjectMemory> visibleMemories(const Role& role) const;
    std::int64_t withheld(const Role& role) const;
    // The folders that have items not hidden, sorted.
    std::vector<std::string> memoryProjects() const;
    // The duty words an item is meant for, or just "全员"; the writer's duty word first.
    std::vector<std::string> audience(const ProjectMemory& item) const;
    static std::vector<std::string> audience(const ProjectMemory& item, const std::optional<std::string>& owner);
    // Whether an item concerns the member: written by its team, by itself, or by its lead as a
    // decision or convention, or addressed to everyone or to its duty.
    std::function<bool(const ProjectMemory&)> concerns(const Role& role) const;
    // The user's edits, by item number. Every edit but `forget` (and `retire` setting the flag)
    // delivers the item again to every tool session. `rewrite` throws ClientError for a text
    // that cleaning refuses, and changes nothing then.
    void forget(const ProjectMemory& item);
    void retire(const ProjectMemory& item, bool retired);
    void address(const ProjectMemory& item, const std::vector<std::string>& readers);
    void rewrite(const ProjectMemory& item, std::string_view text);

    // The memory brief of the member's next run on `engine` (its own when none); the items in
    // `skipping` are held back and stay owed. None for the demo team or a member without folder.
    std::optional<MemoryBrief> memoryBrief(const Role& role, std::optional<Engine> engine,
                                           const std::vector<std::int64_t>& skipping, bool includeOpen) const;
    // The excerpt of the user's direct turns (of the member's folder, oldest first) that are newer
    // than the member's last completed run in its session on `engine`.
    std::optional<DirectTalk> directTalk(const Role& role, Engine engine, const std::vector<ToolTurn>& turns) const;

    // The memory side of finishing a run (Dispatch/Workspace+RunMemory.cpp). `markRead` takes the
    // brief given to the run into the seated state: the session has now read up to `through` and
    // is still owed `owed`. `storeNotes` keeps the notes of the reply in the member's project: its
    // memory notes, or for a transfer run or a reply without memory block the fallback progress
    // note of the task and report.
    static void markRead(RoleState& seated, const MemoryBrief& memory);
    void storeNotes(const Run& run, const std::optional<std::vector<MemoryNotes::Note>>& notes, bool transfer,
                    std::string_view report, const RoleState& seated);

    // --- Sending messages as work, and the decisions, transfers, hires and engine moves around it:
    // Dispatch/Workspace+Preview.cpp (the router, recipients and preview), +Submit.cpp (plan and
    // submit), +Questions.cpp (the secretary's questions and answers, searches and the replay),
    // +Decisions.cpp, +Hiring.cpp and +Handoff.cpp; Workspace/Workspace+Transfer.cpp and
    // +Fallback.cpp (the engines to try and the moves between them) ---

    // What `submit` takes besides the message; every field defaults to "none".
    struct Submission {
        std::vector<ChatAttachment> attachments;
        std::optional<Role> to;  // a direct recipient; none: the whole team, routed
        std::vector<SearchHit> material;
        std::optional<std::string> context;
        bool automatic = false;  // the system submits on its own
        std::optional<bool> web;  // present: read-only, with web research when true
        std::map<std::string, std::vector<std::int64_t>> skipping;  // per role id
        std::optional<std::string> by;
        std::optional<UUID> parent;
        std::vector<ConversationReference> references;
        std::optional<ModelChoice> choice;
        std::optional<ConversationBranch> branch;
        std::optional<BranchHistory> history;
    };
    // One user message of the log: the recipients it had then and the routing it gets now.
    struct Replayed {
        std::string message;
        std::vector<Role> then;
        RouteDecision now;
    };

    // The orders that a routine, a follow-up question and an initiative step submit, as their
    // areas prepare them; `begin` and `askAbout` send them. A routine's marks it begun and is
    // none, with its `problem` set, when its member cannot take it
    // (Routines/Workspace+Routines.cpp). The follow-up is the message and its order; it throws
    // ClientError when the question cannot be sent (Routines/Workspace+RoutineHistory.cpp). The
    // step's names the step it takes over from (Initiatives/Workspace+Initiatives.cpp).
    std::optional<Submission> routineSubmission(Routine& routine, Date now);
    std::pair<std::string, Submission> followUp(const UUID& result, std::string_view question,
                                                const Business& business) const;
    Submission workSubmission(const Initiative::Work& work, const Initiative& initiative, const Role& member) const;

    // The router over the present state, built anew on every call.
    SecretaryRouter router() const;
    // The work orders of a message before the preview's own checks.
    RouteDecision recipients(std::string_view message, const std::optional<Role>& to) const;
    // What sending the message would do; reads only.
    Preview preview(std::string_view message, const std::vector<ChatAttachment>& attachments,
                    const std::optional<Role>& to, const std::optional<ModelChoice>& choice) const;
    std::vector<Role> routingCandidates(std::string_view message) const;
    std::optional<Role> talkingTo() const;  // the member the group chat is talking to
    std::vector<std::string> recentRecipients() const;  // role ids, most recent first
    // What sending makes of a preview: its work orders, or the sentence that refuses the message
    // (a recipient in the cache area is told to be called back first).
    static RouteDecision plan(Preview preview);
    // Logs the message and its dispatch, gives each recipient its run, and returns the runs that
    // can start now: the message's preview, its plan, the orders completed with the submission,
    // their runs. A refusal is logged only for messages to the whole team. Never throws.
    std::vector<Run> submit(std::string_view message, const Submission& submission);

    std::optional<Decision> waitingQuestion() const;
    std::optional<Decision> questionAnswered(std::string_view message) const;
    std::optional<std::string> question(const GroupEvent& before) const;
    void postGroupQuestion(std::string_view message, const SecretaryTurn& turn);
    // Logs the secretary's answer under the turn's id; an answer to the same turn again gets an
    // id of its own and names the turn in `secretaryReplyID`, so that event ids stay unique.
    void recordGroupAnswer(const SecretaryTurn& turn, std::string_view answer);
    void recordSearch(std::string_view message, std::string_view answer, const std::vector<SearchHit>& hits,
                      Date sentAt);
    std::vector<Replayed> replay() const;

    std::vector<Decision> openDecisions() const;  // Workspace/Workspace+Views.cpp
    void dismiss(const Decision& decision);
    // Sends the answer to the asking member; throws ClientError and changes nothing when refused.
    std::vector<Run> answer(const Decision& decision, std::string_view text, const std::vector<SearchHit>& material,
                            const std::optional<std::string>& context, const std::optional<ModelChoice>& choice);

    // Applies a "brivel-transfer" body for the finished HR run, all orders or none; returns the
    // report sentence. Throws ClientError and changes nothing when refused.
    std::string transfer(const Run& run, std::string_view body);
    // Hires the confirmed proposal and closes its decision. Throws ClientError when refused.
    Role hire(const EmployeeForm& form, const Decision& decision);
    std::string rosterText() const;

    // The hand-off context for a member's run on `engine` (its own when none): its exchanges in
    // its folder since the fresh start, less those its resumed session already holds. None for
    // the demo team, a member without folder, or nothing to hand over
    // (Dispatch/Workspace+Handoff.cpp).
    std::optional<Handoff> handoff(const Role& role, std::optional<Engine> engine, const std::optional<Assignment>& order,
                                   const std::optional<OriginHistory>& origin) const;
    // The origin Codex conversation to read for a run on an engine that cannot read it itself,
    // with the newest turn already passed on.
    struct OriginSource {
        UUID source;
        std::optional<std::string> checkpoint;

        bool operator==(const OriginSource&) const = default;
    };
    std::optional<OriginSource> origin(const Role& role, Engine engine) const;

    // The engines to try for a work order, first one first.
    std::vector<Engine> lineup(const Assignment& order) const;
    // Records that the member's current run leaves `from` for `to`; the run itself stays current.
    void handOver(const Run& run, Engine from, Engine to, std::string_view reason, std::optional<Date> started,
                  std::optional<std::vector<std::string>> files);
    // The approved skill-review module when the order is the HR member's skill review
    // (Skills/Workspace+ReviewMethod.cpp).
    std::optional<Capability> reviewMethod(const Assignment& order) const;

    // --- Initiative steps as employee runs (Initiatives/Workspace+Initiatives.cpp, +Phases.cpp) ---

    // The member who does the work: the phase job's member, the owner for product work, the
    // trial's lead for build, the operations member, else the best-ranked member of the duty
    // (Workspace/Workspace+ProjectMember.cpp: a read of the team, which Skills' plans make too).
    std::optional<Role> projectMember(const Initiative::Work& work, const Initiative* initiative,
                                      const std::optional<std::string>& owner) const;
    // Submits the step's work order to the member and marks the step running, or failed when the
    // order was refused. Returns the runs to start now (Dispatch/Workspace+Starts.cpp, with the
    // order of `workSubmission`).
    std::vector<Run> begin(const Initiative::Work& work, Initiative& initiative, const Role& member);
    // Applies a finished run's report to its step; the initiative whose step finished, if any.
    std::optional<UUID> settle(const Run& run, std::vector<Initiative>& initiatives) const;
    // Fails running and asking steps whose run or question is gone.
    void refresh(std::vector<Initiative>& initiatives) const;
    // The member's newest run: its last queued one, else its current one.
    std::optional<UUID> latestRun(const std::string& member) const;
    // The trial round the build member would lead in `directory`; throws ClientError.
    ProjectTrial trial(const Initiative& initiative, const std::string& directory, std::string_view objective) const;
    // The next-phase plan to offer now, read from the product reviewer's reports.
    std::optional<PhasePlan> nextPhase(const Initiative& initiative) const;
    // A copy of the initiative with the approved plan as its next execution round; throws
    // ClientError when the plan or the team changed.
    Initiative approvedPhase(const PhasePlan& plan, const Initiative& initiative, bool urgentOnly) const;
    // Starts every ready step, round after round; the runs created, in order
    // (Projects/ProjectWorkflow.cpp).
    std::vector<Run> beginReadyWork(Initiative& initiative);

private:
    // The role's modules that apply to the order's instruction, with the hire module while a hire
    // of the role is being revised.
    std::vector<Capability> wanted(const Assignment& order, bool revising) const;
    // Owes the item again to every tool session of every member, current and parked.
    void renew(std::int64_t seq);
    // Turns a finished run's notes into items of the seated state's folder, retiring what they replace.
    void store(const std::vector<MemoryNotes::Note>& notes, const Run& run, const RoleState& state);

    // Per message of the branch, oldest first: the first run and the first order of its dispatch.
    std::vector<std::pair<UUID, Assignment>> branchTasks(const UUID& id) const;

    friend FieldAccess;
    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("roles", self.roles);
        field("events", self.events);
        field("artifacts", self.artifacts);
        field("live", self.live_);
    }

    // Finished topics (Workspace/Workspace+Topics.cpp). Rebuilds the finished topics of one member (of
    // every member for none) from the report files and the report events; clearing the old sets is the
    // caller's work. Only in the live team.
    void restoreTopics(const std::optional<Role>& role);
    // One event's part of that rebuild; `counted` holds the report files already taken.
    void restoreTopics(const GroupEvent& event, const std::optional<Role>& role, std::set<std::string>& counted);
    // Adds the task topics of an old-style run report to its member's finished topics.
    void remember(const Artifact& artifact);
    // Appends one set of topic words to the member's finished topics (at most 40 are kept).
    void remember(const Role& role, const std::set<std::string>& topics);

    // Per member, the topic-word sets of work it has finished; rebuilt after loading, never stored.
    std::map<Role, std::vector<std::set<std::string>>> completed_;
    bool live_;
};

void fromJson(const Json& json, Workspace& workspace);

}  // namespace brivel
