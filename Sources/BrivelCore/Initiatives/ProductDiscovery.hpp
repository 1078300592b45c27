#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/ProductFinding.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/SavedTurn.hpp"

namespace brivel {

struct Business;
struct CatalogEntry;
struct GroupEvent;

// Product names found in what the user has already said: the user's questions in the stored
// tool sessions, the secretary chat (only when local names are given) and the group chat. A plain
// value; a run stores nothing.
struct ProductDiscovery {
    std::int64_t sessions = 0;  // catalogue entries read
    std::int64_t turns = 0;     // stored turns read for them
    std::int64_t messages = 0;  // secretary turns (with local names) and the user's own group messages
    // Newest first signal first; equal dates by name, descending. Each finding's signals: direct
    // ones before those attributed through their session's folder, newest first within each.
    std::vector<ProductFinding> findings;

    // How a message is tested against the known names: in one pass over the message for all
    // names at once, or name by name with the mention rule (the reference the one pass must equal;
    // its cost grows with messages times names).
    enum class Matching { onePass, eachKey };

    // Where a run reads the stored turns of one tool session: the user's questions, with the
    // replies when `hints` (the team database's `projectQuestions`). Made from any store with
    // `projectQuestions(session, hints)`, which must outlive the run.
    struct StoredQuestions {
        std::function<std::vector<SavedTurn>(const std::string& session, bool hints)> read;

        template <class Store>
            requires requires(Store& store, const std::string& session, bool hints) {
                { store.projectQuestions(session, hints) } -> std::convertible_to<std::vector<SavedTurn>>;
            }
        StoredQuestions(Store& store)
            : read([&store](const std::string& session, bool hints) { return store.projectQuestions(session, hints); }) {}
    };

    ProductDiscovery() = default;

    // One run. Reads stored turns only through `questions.read(_, hints)`, one session
    // at a time in `catalog` order; of `business` only initiatives, project files, products and
    // secretary turns. `localNames` (the clue names of local project folders, or empty) switch on
    // the reply hints, the secretary messages and the generic work words. Throws
    // CancellationError when `cancellation` is requested (checked before each catalogue entry and
    // each classification) and the database's errors; nothing is returned then.
    ProductDiscovery(const StoredQuestions& questions, const std::vector<CatalogEntry>& catalog,
                     const std::vector<GroupEvent>& events, const Business& business,
                     const std::set<std::string>& localNames, const Cancellation& cancellation = {},
                     Matching matching = Matching::onePass);

    // The findings, in order, whose name's key is not filed yet: not the key of a product file's
    // name, not among a file's keys, not the key of an initiative's title, and not an entry of
    // `ignoredProjects` (compared as stored).
    std::vector<ProductFinding> pending(const Business& in) const;

    // The signals of the findings whose name's key is in `keys`, in signal order, each signal id
    // once (the first stays).
    std::vector<ProductSignal> evidence(const std::vector<std::string>& keys) const;

    // The product names that a cleaned message names, by the six name patterns and then the
    // short-name pattern, each in text order; only valid names, duplicates kept.
    static std::vector<std::string> names(std::string_view text);

    bool operator==(const ProductDiscovery&) const = default;
};

}  // namespace brivel
