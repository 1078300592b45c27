#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Business/Product.hpp"
#include "BrivelCore/Business/ProductFile.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

struct Business;
struct Customer;
struct OperatingMonth;
class Workspace;

// The day's brief: focus cards, the most pressing first, then proposals for the team's set-up.
// A value computed on request and never stored; building one reads the clock and the current
// calendar and changes nothing. Its code reads the catalogued conversations with the memory
// tool's discovery rules, so it stands in Memory/: DailyBrief.cpp, DailyBrief+Projects.cpp and
// DailyBrief+ProjectActivity.cpp.
struct DailyBrief {
    // What a card's button starts; the payload names its target.
    struct Action {
        struct Assign {  // hand a complete work order to that member
            Role member;  // compared by identifier
            std::string text;
            bool operator==(const Assign&) const = default;
        };
        struct Project {  // open an initiative at the part named by `label` ("看立项书", ...)
            UUID initiative;
            std::string label;
            bool operator==(const Project&) const = default;
        };
        struct Preview {  // a product file whose team plan can be previewed
            UUID file;
            bool operator==(const Preview&) const = default;
        };
        struct Issue {  // a customer feedback item
            UUID issue;
            bool operator==(const Issue&) const = default;
        };
        struct Accounts {  // this month's accounts
            bool operator==(const Accounts&) const = default;
        };
        struct Hire {  // add a member to the team
            bool operator==(const Hire&) const = default;
        };

        std::variant<Assign, Project, Preview, Issue, Accounts, Hire> value;

        static Action assign(Role member, std::string text) { return {Assign{std::move(member), std::move(text)}}; }
        static Action project(const UUID& initiative, std::string label) { return {Project{initiative, std::move(label)}}; }
        static Action preview(const UUID& file) { return {Preview{file}}; }
        static Action issue(const UUID& issue) { return {Issue{issue}}; }
        static Action accounts() { return {Accounts{}}; }
        static Action hire() { return {Hire{}}; }

        bool operator==(const Action&) const = default;
    };

    // One focus card: what to push, why now, who does what next, and the action that starts it.
    struct Focus {
        // The key the interface layer knows the card by: a kind word, a hyphen and the identifiers
        // of what it concerns ("customer-<UUID>-线索"), or a bare kind word ("accounts").
        std::string id;
        std::string title;
        std::string why;
        std::string how;
        Action action;
        std::optional<std::string> project;  // the initiative's or product file's title
        bool canPrioritize = false;           // the secretary's pick may choose it

        Focus(std::string id, std::string title, std::string why, std::string how, Action action)
            : id(std::move(id)), title(std::move(title)), why(std::move(why)), how(std::move(how)),
              action(std::move(action)) {}

        bool operator==(const Focus&) const = default;
    };

    // A proposal for the team's set-up. One case: give a backup engine (a second agent tool to
    // move their work to) to the members listed, in the caller's order.
    struct Proposal {
        struct SetBackup {
            std::vector<Role> members;

            bool operator==(const SetBackup&) const = default;  // roles by identifier, in order
        };

        std::variant<SetBackup> value;

        static Proposal setBackup(std::vector<Role> members) { return {SetBackup{std::move(members)}}; }

        // "set-backup", whatever the list holds.
        std::string id() const { return "set-backup"; }

        bool operator==(const Proposal&) const = default;
    };

    // The secretary's pick among cards: the chosen card, why it comes first and the next step,
    // both as the secretary wrote them (SecretaryAgent::prioritize).
    struct Advice {
        Focus chosen;
        std::string reason;
        std::string next;

        bool operator==(const Advice&) const = default;
    };

    // The catalogued conversations by project key and, for those the user filed under no
    // project, by working folder; each list in the order given. Only conversations that may be
    // discovered at all are indexed.
    class ProjectActivity {
    public:
        struct Latest {
            Date date;
            std::string detail;  // "2025-03-07 · Codex 讨论过「title」"

            bool operator==(const Latest&) const = default;
        };

        ProjectActivity() = default;
        explicit ProjectActivity(const std::vector<CatalogEntry>& entries);

        // The newest conversation about the file that the secretary may find, as one line; none
        // when there is none or its title is empty or may hold something private.
        std::optional<Latest> latest(const ProductFile& file, const Business& business) const;

    private:
        std::map<std::string, std::vector<CatalogEntry>> byKey;
        std::map<std::string, std::vector<CatalogEntry>> byFolder;
    };

    DailyBrief() = default;
    DailyBrief(std::vector<Focus> focuses, std::vector<Proposal> proposals)
        : focuses_(std::move(focuses)), proposals_(std::move(proposals)) {}

    // The day's brief: due customer follow-ups, the project cards up to the first that may be
    // reordered, the other follow-ups, the remaining project cards, and the accounts card when a
    // figure of the month is missing. `active` is in the caller's order; `workspace` may be null.
    // Never fails.
    DailyBrief(const OperatingMonth& month, const std::vector<Role>& active, const std::vector<Role>& withoutBackup,
               const std::vector<Customer>& customers, const Business& business, const Workspace* workspace,
               const ProjectActivity& activity);

    // No proposal for an empty list, else one `setBackup` with the members unchanged.
    static std::vector<Proposal> proposals(const std::vector<Role>& withoutBackup) {
        if (withoutBackup.empty()) return {};
        return {Proposal::setBackup(withoutBackup)};
    }

    // The project cards: initiatives that wait for the user, in creation order; feedback on the
    // products of product files; cost cards, most missing parts first; preview cards, newest
    // conversation first. `workspace` may be null; it only reaches the cost cards.
    static std::vector<Focus> projectAgenda(const Business& business, const std::vector<Role>& active,
                                            const Workspace* workspace, const ProjectActivity& activity);

    // The card for a product whose parts lack a quantity or a price (`incomplete`, in part order):
    // a check card when a member already handed the research back, none when it is under way,
    // else a cost card for a free purchasing or finance member, or for the user.
    static std::optional<Focus> costFocus(const ProductFile& file, const Product& product,
                                          const std::vector<Product::Part>& incomplete, const Business& business,
                                          const std::vector<Role>& active, const Workspace* workspace);

    // The cards in the order shown, the most pressing first; the proposals, empty or one.
    const std::vector<Focus>& focuses() const { return focuses_; }
    const std::vector<Proposal>& proposals() const { return proposals_; }

    bool operator==(const DailyBrief&) const = default;

private:
    std::vector<Focus> focuses_;
    std::vector<Proposal> proposals_;
};

}  // namespace brivel
