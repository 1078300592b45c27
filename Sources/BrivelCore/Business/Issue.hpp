#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// A piece of customer feedback: an after-sales problem, a bug report or a product demand.
struct Issue {
    // The text values are the JSON form and what people see.
    enum class Kind { service, bug, demand };
    static constexpr RawValues<Kind, 3> kindTexts{"Kind",
                                              {{Kind::service, "售后问题"}, {Kind::bug, "Bug"}, {Kind::demand, "产品需求"}}};
    friend constexpr const auto& rawValues(Kind) { return kindTexts; }

    UUID id;
    Date created;
    std::string text;
    std::string customer;  // the name as written, not a link to a customer record
    std::optional<UUID> product;
    Kind kind = Kind::service;
    std::string reply;
    std::optional<Date> closed;  // absent while the issue is open

    Issue() = default;
    explicit Issue(Date created) : created(created) {}

    bool operator==(const Issue&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("created", self.created);
        field("text", self.text);
        field("customer", self.customer);
        field("product", self.product);
        field("kind", self.kind);
        field("reply", self.reply);
        field("closed", self.closed);
    }
};

}  // namespace brivel
