/*
 * Checks one day's figures and maps them to and from JSON. Both JSON functions use the same six
 * keys, so a key changed in one must change in the other. Neither runs validate(), so a caller
 * that needs the bounds checked calls it separately.
 */
#include "BrivelCore/Studio/StudioDay.hpp"

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

void StudioDay::validate() const {
    constexpr std::int64_t largest = 999'999'999'999;
    for (const auto& count : {views, interactions, leads, qualified}) {
        if (count && (*count < 0 || *count > largest)) throw ClientError("请输入非负数字。");
    }
    if (cost && *cost < Decimal()) throw ClientError("请输入非负数字。");
    // With qualified at 3, leads of 3 pass; leads of 2 or no leads at all throw.
    if (qualified && (!leads || *leads < *qualified)) throw ClientError("有效线索不能超过当日新增线索，请同时填新增数。");
}

Json toJson(const StudioDay& day) {
    return JsonObjectEncoder()
        .field("views", day.views)
        .field("interactions", day.interactions)
        .field("leads", day.leads)
        .field("qualified", day.qualified)
        .field("cost", day.cost)
        .field("memo", day.memo)
        .take();
}

void fromJson(const Json& json, StudioDay& day) {
    const JsonObjectDecoder decoder(json);
    decoder.optional("views", day.views);
    decoder.optional("interactions", day.interactions);
    decoder.optional("leads", day.leads);
    decoder.optional("qualified", day.qualified);
    decoder.optional("cost", day.cost);
    decoder.required("memo", day.memo);
}

}  // namespace brivel
