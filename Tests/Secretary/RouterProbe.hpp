/*
 * Gives the router tests a way into single routing steps, a team to route for and short strings to
 * compare results with. A test fills a RouterTeam using the member and module builders, then asks
 * it for a router. It can pass that router to SecretaryRouterProbe to check one step alone, or
 * turn a whole decision into a line of text with describe. The probe methods only forward, so what
 * they return is the router's own answer, with parts turning ranges into text.
 */
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Secretary/SecretaryRouter.hpp"
#include "BrivelCore/Workspace/RouteDecision.hpp"

namespace brivel {

// The router's private steps, for tests that pin one of them down.
class SecretaryRouterProbe {
public:
    static bool contains(std::string_view text, std::string_view keyword) { return SecretaryRouter::contains(text, keyword); }

    // The ranges are cut out of the same text they were computed from, and each piece is copied
    // into a string, so the result outlives the text passed in.
    static std::vector<std::string> parts(std::string_view text) {
        std::vector<std::string> pieces;
        for (const auto& range : SecretaryRouter::parts(text)) pieces.emplace_back(text.substr(range.start, range.length()));
        return pieces;
    }

    static std::optional<Role> addressed(const SecretaryRouter& router, std::string_view text) { return router.addressed(text); }
    static std::vector<Role> evidence(const SecretaryRouter& router, std::string_view text) { return router.evidence(text); }
    static std::optional<std::string> vacancy(const SecretaryRouter& router, std::string_view text) {
        return router.vacancy(text);
    }
    static std::vector<Role> present(const SecretaryRouter& router, const std::vector<Role>& roles) { return router.present(roles); }
};

// A team for the router: fill what a case needs, then ask for the router.
struct RouterTeam {
    // Every field starts empty, so a case sets only what it depends on.
    std::vector<Role> roster;
    std::optional<Role> previous;
    std::set<Role> cached;
    std::map<Role, std::vector<std::set<std::string>>> completed;
    std::vector<Capability> capabilities;
    std::map<Role, Role> leads;
    std::optional<SecretaryRouter::Asking> asking;
    std::set<std::string> recent;

    SecretaryRouter router() const {
        // The secretary is fixed here and is not a field, so no case can vary it.
        return SecretaryRouter(roster, previous, cached, completed, capabilities, leads, asking, recent, Role::secretary());
    }
};

// "title: instruction" per order, joined with " | "; a clarifying sentence as "? sentence".
inline std::string describe(const RouteDecision& decision) {
    // Anything that is not a Clarify must be a Dispatch, or std::get throws. A Dispatch without
    // orders gives an empty string.
    if (const auto* clarify = std::get_if<RouteDecision::Clarify>(&decision.value)) return "? " + clarify->text;
    std::string text;
    for (const Assignment& order : std::get<RouteDecision::Dispatch>(decision.value).orders) {
        if (!text.empty()) text += " | ";
        text += order.role.title + ": " + order.instruction;
    }
    return text;
}

inline std::string titles(const std::vector<Role>& roles) {
    std::string text;
    for (const Role& role : roles) text += (text.empty() ? "" : ",") + role.title;
    return text;
}

// No role gives "-", while an empty list in the overload above gives an empty string.
inline std::string titles(const std::optional<Role>& role) { return role ? role->title : "-"; }

inline Role member(std::string id, std::string title, std::string responsibility, std::vector<std::string> keywords,
                   std::optional<Department> unit) {
    // The counter is shared by every file that includes this header and never resets, so the
    // number a role gets depends on how many were made before it. Only the rising order within a
    // case can be relied on.
    static std::int64_t index = 0;
    return Role{std::move(id), std::move(title), std::move(responsibility), std::move(keywords), ++index, unit};
}

inline Capability module(std::string id, std::string name, std::string duty, std::vector<std::string> triggers,
                         Capability::Stage stage = Capability::Stage::ready) {
    Capability capability;
    capability.id = std::move(id);
    capability.name = std::move(name);
    capability.duty = std::move(duty);
    capability.triggers = std::move(triggers);
    capability.stage = stage;
    return capability;
}

}  // namespace brivel
