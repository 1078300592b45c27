#include "BrivelCore/Business/Customer.hpp"

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

void Customer::validate() const {
    if (Text::trimmed(name).empty()) throw ClientError("请填写客户名称。");
    for (const auto& amount : {received, acquisition, delivery}) {
        if (amount && *amount < Decimal()) throw ClientError("金额不能为负。");
    }
}

void Customer::record(std::string_view text, Date date) {
    std::string trimmed = Text::trimmed(text);
    if (trimmed.empty()) return;
    notes.push_back(Note{UUID(), date, std::move(trimmed)});
}

bool Customer::due(Date now, const Calendar& calendar) const {
    return followUp && calendar.startOfDay(*followUp) <= calendar.startOfDay(now);
}

bool Customer::paid() const { return received && *received > Decimal(); }

std::optional<Decimal> Customer::margin() const {
    if (!received || !acquisition || !delivery) return std::nullopt;
    return *received - *acquisition - *delivery;
}

Json toJson(const Customer::Stage& stage) { return Customer::stageTexts.encode(stage); }

void fromJson(const Json& json, Customer::Stage& stage) { Customer::stageTexts.decode(json, stage); }

Json toJson(const Customer::Note& note) {
    return JsonObjectEncoder().field("id", note.id).field("date", note.date).field("text", note.text).take();
}

void fromJson(const Json& json, Customer::Note& note) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", note.id);
    decoder.required("date", note.date);
    decoder.required("text", note.text);
}

Json toJson(const Customer& customer) {
    return JsonObjectEncoder()
        .field("id", customer.id)
        .field("created", customer.created)
        .field("name", customer.name)
        .field("stage", customer.stage)
        .field("source", customer.source)
        .field("need", customer.need)
        .field("link", customer.link)
        .field("next", customer.next)
        .field("followUp", customer.followUp)
        .field("project", customer.project)
        .field("studioRelease", customer.studioRelease)
        .field("received", customer.received)
        .field("acquisition", customer.acquisition)
        .field("delivery", customer.delivery)
        .field("accepted", customer.accepted)
        .field("notes", customer.notes)
        .take();
}

void fromJson(const Json& json, Customer& customer) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", customer.id);
    decoder.required("created", customer.created);
    decoder.required("name", customer.name);
    decoder.required("stage", customer.stage);
    decoder.required("source", customer.source);
    decoder.required("need", customer.need);
    decoder.optional("link", customer.link);
    decoder.required("next", customer.next);
    decoder.optional("followUp", customer.followUp);
    decoder.optional("project", customer.project);
    decoder.optional("studioRelease", customer.studioRelease);
    decoder.optional("received", customer.received);
    decoder.optional("acquisition", customer.acquisition);
    decoder.optional("delivery", customer.delivery);
    decoder.required("accepted", customer.accepted);
    decoder.required("notes", customer.notes);
}

}  // namespace brivel
