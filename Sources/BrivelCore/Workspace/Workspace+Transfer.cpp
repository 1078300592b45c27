/*
 * Turns the JSON cards in an HR run's reply into roster edits. The orders come from the HR
 * member's assignment, and each is paired with a roster member and with the card that carries that
 * member's title. Order and card together fill an EmployeeForm that goes through `upsert`.
 * Refusals leave as ClientError, with one text for missing orders or cards and another for data
 * that does not fit the team.
 */
#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/EmployeeForm.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

// Every field is required, so an incomplete card is refused instead of being filled with defaults.
void fromJson(const Json& json, Transfer::Card& card) {
    const JsonObjectDecoder decoder(json);
    decoder.required("original", card.original);
    decoder.required("unit", card.unit);
    decoder.required("job", card.job);
    decoder.required("keywords", card.keywords);
    decoder.required("handbook", card.handbook);
}

std::string Workspace::transfer(const Run& run, std::string_view body) {
    const std::string missing = "缺少明确的调岗指令或完整档案。";
    const std::string unclear = "请检查原员工、项目和新岗位配置。";

    const auto hr = roles.find(run.assignment.role);
    if (hr == roles.end() || hr->first.duty() != "HR" || !hr->second.directory || !hr->second.current ||
        !hr->second.current->assignment.transfers) {
        throw ClientError(missing);
    }
    const Role& lead = hr->first;
    // Read from the member's current run, so this has to be called before that run is closed.
    const std::vector<Transfer> orders = *hr->second.current->assignment.transfers;

    std::vector<Transfer::Card> cards;
    try {
        fromJson(Json::parse(body), cards);
    } catch (const DecodingError&) {
        throw ClientError(missing);
    }
    // An extra card is refused here, a missing one below: orders for A and B with two cards for A
    // pass this count, but B then finds no card.
    if (cards.size() != orders.size()) throw ClientError(missing);

    // Every lookup reads the team as it was; only the saving goes to the copy, which replaces the
    // team once every order has gone through.
    Workspace working = *this;
    const std::vector<Role> roster = employees();
    std::vector<std::string> lines;
    for (const auto& order : orders) {
        const auto member = std::find_if(roster.begin(), roster.end(), [&](const Role& r) {
            // Identifier and title must both match, so a member renamed since the order was given
            // is refused.
            return r.rawValue == order.id && r.title == order.original;
        });
        if (member == roster.end() || *member == lead) throw ClientError(unclear);
        const auto state = roles.find(*member);
        if (state == roles.end() || state->second.directory != hr->second.directory) throw ClientError(unclear);
        const auto card = std::find_if(cards.begin(), cards.end(),
                                       [&](const Transfer::Card& c) { return c.original == member->title; });
        if (card == cards.end() || card->keywords.empty() || Text::trimmed(card->handbook).empty()) {
            throw ClientError(unclear);
        }

        // The form starts from the member's present state, and only the fields set below change.
        // The new title comes from the order, not from the card.
        EmployeeForm form(*member, state->second);
        form.name = order.title;
        form.unit = card->unit;
        form.job = card->job;
        form.words = ReplyBlocks::listValue(card->keywords, "、");
        form.handbook = card->handbook;
        const Role saved = working.upsert(form);
        // A non-empty keyword list in the card does not prove that the saved role has keywords, so
        // the result itself is checked.
        if (saved.keywords.empty()) throw ClientError("缺少新岗位关键词。");

        std::string line = member->title + " → " + saved.title;
        working.roles.at(saved).history.push_back("调岗：" + line);
        lines.push_back(std::move(line));
    }

    *this = std::move(working);
    // Uses only `lines`: `hr` and `lead` referred to the roster that has just been replaced.
    return "已调岗：" + ReplyBlocks::listValue(lines, "，") + "。原会话和记忆已保留。";
}

}  // namespace brivel
