#include "BrivelCore/Business/Product.hpp"

namespace brivel {

std::optional<Decimal> Product::Part::cost() const {
    if (!quantity || !price) return std::nullopt;
    return *quantity * *price;
}

std::optional<Decimal> Product::unitCost() const {
    if (parts.empty()) return std::nullopt;
    Decimal sum;
    for (const Part& part : parts) {
        const auto cost = part.cost();
        if (!cost) return std::nullopt;
        sum += *cost;
    }
    return sum;
}

std::optional<Decimal> Product::unitMargin() const {
    const auto cost = unitCost();
    if (!price || *price <= Decimal() || !cost) return std::nullopt;
    return (*price - *cost) / *price * Decimal(100);
}

std::optional<Decimal> Product::returnRate() const {
    if (!revenue || !spent || *spent <= Decimal()) return std::nullopt;
    return (*revenue - *spent) / *spent * Decimal(100);
}

Json toJson(const Product::Stage& stage) { return Product::stageTexts.encode(stage); }

void fromJson(const Json& json, Product::Stage& stage) { Product::stageTexts.decode(json, stage); }

Json toJson(const Product::Part& part) {
    return JsonObjectEncoder()
        .field("id", part.id)
        .field("name", part.name)
        .field("quantity", part.quantity)
        .field("price", part.price)
        .field("supplier", part.supplier)
        .field("specification", part.specification)
        .field("unit", part.unit)
        .take();
}

void fromJson(const Json& json, Product::Part& part) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", part.id);
    decoder.required("name", part.name);
    decoder.optional("quantity", part.quantity);
    decoder.optional("price", part.price);
    decoder.required("supplier", part.supplier);
    decoder.optional("specification", part.specification);
    decoder.optional("unit", part.unit);
}

Json toJson(const Product& product) {
    return JsonObjectEncoder()
        .field("id", product.id)
        .field("name", product.name)
        .field("stage", product.stage)
        .field("launched", product.launched)
        .field("price", product.price)
        .field("revenue", product.revenue)
        .field("spent", product.spent)
        .field("parts", product.parts)
        .field("fileID", product.fileID)
        .field("materialSource", product.materialSource)
        .take();
}

void fromJson(const Json& json, Product& product) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", product.id);
    decoder.required("name", product.name);
    decoder.required("stage", product.stage);
    decoder.optional("launched", product.launched);
    decoder.optional("price", product.price);
    decoder.optional("revenue", product.revenue);
    decoder.optional("spent", product.spent);
    decoder.required("parts", product.parts);
    decoder.optional("fileID", product.fileID);
    decoder.optional("materialSource", product.materialSource);
}

}  // namespace brivel
