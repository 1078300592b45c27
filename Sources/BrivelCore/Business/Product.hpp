#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// One of the company's products with its price, money figures and bill of materials.
struct Product {
    // The text values are the JSON form and what people see.
    enum class Stage { idea, building, selling, retired };
    static constexpr RawValues<Stage, 4> stageTexts{"Stage",
                                                {{Stage::idea, "构想"},
                                                 {Stage::building, "研发中"},
                                                 {Stage::selling, "在售"},
                                                 {Stage::retired, "停售"}}};
    friend constexpr const auto& rawValues(Stage) { return stageTexts; }

    // One line of the bill of materials: what one unit of the product needs.
    struct Part {
        UUID id;
        std::string name;
        std::optional<Decimal> quantity;  // counted in `unit`
        std::optional<Decimal> price;     // of one `unit`
        std::string supplier;
        std::optional<std::string> specification;
        std::optional<std::string> unit;

        // quantity × price; absent unless both are known.
        std::optional<Decimal> cost() const;

        bool operator==(const Part&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("id", self.id);
            field("name", self.name);
            field("quantity", self.quantity);
            field("price", self.price);
            field("supplier", self.supplier);
            field("specification", self.specification);
            field("unit", self.unit);
        }
    };

    UUID id;
    std::string name;
    Stage stage = Stage::idea;
    std::optional<Date> launched;
    std::optional<Decimal> price;
    std::optional<Decimal> revenue;
    std::optional<Decimal> spent;
    std::vector<Part> parts;
    std::optional<UUID> fileID;  // the product file this product belongs to
    std::optional<std::string> materialSource;

    // Material cost of one unit; absent for an empty bill or when any line lacks a quantity or price.
    std::optional<Decimal> unitCost() const;
    // (price − unitCost) ÷ price × 100; absent without a positive price or a unit cost.
    std::optional<Decimal> unitMargin() const;
    // (revenue − spent) ÷ spent × 100; absent without revenue or a positive amount spent.
    std::optional<Decimal> returnRate() const;

    bool operator==(const Product&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("name", self.name);
        field("stage", self.stage);
        field("launched", self.launched);
        field("price", self.price);
        field("revenue", self.revenue);
        field("spent", self.spent);
        field("parts", self.parts);
        field("fileID", self.fileID);
        field("materialSource", self.materialSource);
    }
};

}  // namespace brivel
