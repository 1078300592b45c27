/*
 * Checks a customer's entries, finds customers by name, keeps their log and answers simple
 * questions about follow-up and money. Amounts are optional throughout, and an absent amount is
 * treated as unknown rather than as zero.
 */
#include "BrivelCore/Business/Customer.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

void Customer::validate() const {
    if (Text::trimmed(name).empty()) throw ClientError("请填写客户名称。");
    for (const auto& amount : {received, acquisition, delivery}) {
        if (amount && *amount < Decimal()) throw ClientError("金额不能为负。");
    }
}

// Only the stored name is trimmed, so pass a name without surrounding white space. The iterator
// points into the caller's vector and is invalidated when that reallocates.
std::vector<Customer>::iterator Customer::named(std::vector<Customer>& customers, std::string_view name) {
    return std::find_if(customers.begin(), customers.end(), [&](const Customer& customer) {
        return Text::equalsIgnoringCase(Text::trimmedOfWhitespace(customer.name), name);
    });
}

void Customer::record(std::string_view text, Date date) {
    std::string trimmed = Text::trimmed(text);
    if (trimmed.empty()) return;
    notes.push_back(Note{UUID(), date, std::move(trimmed)});
}

// A follow-up at 23:00 today is already due at 09:00.
bool Customer::due(Date now, const Calendar& calendar) const {
    return followUp && calendar.startOfDay(*followUp) <= calendar.startOfDay(now);
}

bool Customer::paid() const { return received && *received > Decimal(); }

std::optional<Decimal> Customer::margin() const {
    if (!received || !acquisition || !delivery) return std::nullopt;
    // The result may be negative: 100 - 70 - 50 = -20.
    return *received - *acquisition - *delivery;
}

}  // namespace brivel
