#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Capability.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/RouteDecision.hpp"

namespace brivel {

// The group chat's rule-based router: from the team's state and fixed word tables alone it picks
// the employees who get a user's message, or the one sentence to show instead. An immutable value,
// built afresh for every message; every operation is a pure function of it and the text.
class SecretaryRouter {
public:
    // The question the group chat waits on.
    struct Asking {
        Role role;  // the asking employee
        std::string question;
        std::vector<std::string> options;
    };

    // A leading @-mention: the name as the roster or the call names write it, and the text after it.
    struct Mention {
        std::string name;
        std::string body;
        bool operator==(const Mention&) const = default;
    };

    // `secretary` is not kept: only the names it answers to are.
    SecretaryRouter(std::vector<Role> roster, std::optional<Role> previous, std::set<Role> cached,
                    std::map<Role, std::vector<std::set<std::string>>> completed, std::vector<Capability> capabilities,
                    std::map<Role, Role> leads, std::optional<Asking> asking, std::set<std::string> recent,
                    const Role& secretary);

    const std::vector<Role>& roster() const { return roster_; }
    const std::optional<Role>& previous() const { return previous_; }
    const std::set<Role>& cached() const { return cached_; }
    const std::map<Role, std::vector<std::set<std::string>>>& completed() const { return completed_; }
    const std::vector<Capability>& capabilities() const { return capabilities_; }
    const std::map<Role, Role>& leads() const { return leads_; }
    const std::optional<Asking>& asking() const { return asking_; }
    const std::set<std::string>& recent() const { return recent_; }
    const std::vector<std::string>& callNames() const { return callNames_; }

    // The work orders for a group-chat message (role and instruction only), or one clarifying
    // sentence. Never fails.
    RouteDecision route(std::string_view message) const;
    // Whether the message reads as the user's answer to the waiting question.
    bool answers(std::string_view message) const;
    // The employees to offer when the router cannot decide a one-task message alone; empty when
    // it needs no help or the message is not one plain task.
    std::vector<Role> suggestions(std::string_view message) const;

    // The mention that opens the text ("@" or "＠", then a title, call name or unique short name
    // followed by nothing, white space or a separator), longest name first; none otherwise.
    std::optional<Mention> mention(std::string_view text) const;
    // The byte offsets of every "@" or "＠" that starts the text or follows white space or a
    // mention-start mark; an "@" inside an e-mail address starts nothing.
    static std::vector<std::size_t> mentionStarts(std::string_view text);

    // The text addressed to `role` ("@title body"), or with its leading mention removed for none.
    std::string replacingRecipient(std::string_view text, const std::optional<Role>& role) const;

private:
    friend class SecretaryRouterProbe;  // the tests' view of the private steps

    // The result for one task.
    struct Finding {
        struct One {
            Role role;
        };
        struct Unclear {
            std::string sentence;
        };
        struct Choose {
            std::vector<Role> roles;
        };
        std::variant<One, Unclear, Choose> value;
    };

    // --- Text analysis ---

    // Whether the keyword occurs in the text ignoring case; an ASCII keyword only as a whole word.
    static bool contains(std::string_view text, std::string_view keyword);
    // The clauses of a message, untrimmed, cut at connectives, semicolons and line breaks.
    static std::vector<Text::Range> parts(std::string_view text);

    // --- Routing a message ---

    // One task of a message: its range, and the member a clause before it named as the one to
    // do it ("小李再查一下日志": 小李, then 查一下日志).
    struct Task {
        Text::Range range;
        std::optional<Role> addressee;
    };

    RouteDecision directed(std::string_view text, const std::vector<std::size_t>& starts) const;
    std::optional<RouteDecision> answering(std::string_view text, bool strict) const;
    std::vector<Task> taskParts(std::string_view text) const;
    // The comma pieces of a clause of `text` when each has its own single owner, else the clause.
    std::vector<Task> splitOwners(std::string_view text, Text::Range part) const;
    // A piece that only leads in the next one is no task: it joins the piece after it, and the
    // member it names alone becomes that task's addressee. A lead-in at the end stays a piece.
    std::vector<Task> joinLeadIns(std::string_view text, const std::vector<Task>& pieces) const;
    // Whether the piece only leads in the next: an addressee alone (a member's name, 你 or 你们,
    // after 请, 让 and the like) or an acknowledgement such as 好的 or 对了. Gives the member it
    // names, if it names one.
    std::optional<std::optional<Role>> leadIn(std::string_view piece) const;
    std::vector<Role> topOwners(std::string_view text) const;
    // The one HR member outside the cache area, or none.
    std::optional<Role> soleHR() const;

    // --- Candidate evidence ---

    std::optional<Role> addressed(std::string_view text) const;
    // The one member whose name the text opens with, after an addressing prefix such as 请 or 让:
    // followed by a word the member is to do (or, `alone`, by nothing).
    std::optional<Role> addressedBy(std::string_view text, bool alone) const;
    // Whether the text calls the roster member at `place` by one of its names, as a word.
    bool calls(std::size_t place, std::string_view text) const;
    // Whether the text names, as one of `owners` (its evidence), a member that is neither
    // `member` nor its lead: a signal only the evidence sees (an everyday word) names nobody.
    bool namesOther(std::string_view text, const std::vector<Role>& owners, const Role& member) const;
    // Whether `owners` holds `member` or its lead.
    bool holds(const std::vector<Role>& owners, const Role& member) const;
    std::vector<Role> explicitRoles(std::string_view text) const;
    std::vector<Role> evidence(std::string_view text) const;
    std::optional<std::string> vacancy(std::string_view text) const;
    std::vector<Role> chain(const std::vector<Role>& roles) const;
    std::vector<Role> present(const std::vector<Role>& roles) const;
    std::vector<Role> family(const std::vector<Role>& roles) const;
    // `leads[member]`, else the member.
    const Role& owner(const Role& member) const;

    // --- Recipient of one task ---

    Finding recipient(std::string_view text) const;
    static std::vector<Role> byResponsibility(const std::vector<Role>& members, const std::set<std::string>& request);
    std::vector<Role> experienced(const std::vector<Role>& members, const std::set<std::string>& request) const;
    static std::string choice(const std::vector<Role>& roles);
    // `previous` when it is set and not parked in the cache area.
    std::optional<Role> available() const;

    // What the routing steps read of a roster member, worked out once per router.
    struct Profile {
        std::string duty;
        std::string shortName;
        Department department;
        std::string described;  // title, responsibility and keywords joined with single spaces
        std::vector<std::string> addressNames;  // the names it is called by (routing::calledBy)
        std::vector<std::string> names;  // what else names it in a text, by the keyword rule
    };

    // The profile of the roster member at the same place.
    const Profile& profile(std::size_t place) const { return profiles_[place]; }
    std::optional<std::string> vacancy(std::string_view text, const std::vector<Role>& evidence) const;

    std::vector<Role> roster_;
    std::vector<Profile> profiles_;
    std::optional<Role> previous_;
    std::set<Role> cached_;
    std::map<Role, std::vector<std::set<std::string>>> completed_;
    std::vector<Capability> capabilities_;
    std::map<Role, Role> leads_;
    std::optional<Asking> asking_;
    std::set<std::string> recent_;
    std::vector<std::string> callNames_;
};

}  // namespace brivel
