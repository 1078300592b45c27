#include "BrivelCore/Business/Purchase.hpp"

namespace brivel {

std::optional<bool> Purchase::onTime(Date now, const Calendar& calendar) const {
    const Date dueDay = calendar.startOfDay(due);
    if (arrived) return calendar.startOfDay(*arrived) <= dueDay;
    if (calendar.startOfDay(now) > dueDay) return false;
    return std::nullopt;
}

Json toJson(const Purchase& purchase) {
    return JsonObjectEncoder()
        .field("id", purchase.id)
        .field("item", purchase.item)
        .field("supplier", purchase.supplier)
        .field("amount", purchase.amount)
        .field("budget", purchase.budget)
        .field("due", purchase.due)
        .field("arrived", purchase.arrived)
        .take();
}

void fromJson(const Json& json, Purchase& purchase) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", purchase.id);
    decoder.required("item", purchase.item);
    decoder.required("supplier", purchase.supplier);
    decoder.optional("amount", purchase.amount);
    decoder.optional("budget", purchase.budget);
    decoder.required("due", purchase.due);
    decoder.optional("arrived", purchase.arrived);
}

}  // namespace brivel
