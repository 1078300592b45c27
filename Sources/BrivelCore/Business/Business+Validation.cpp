/*
 * Checks the stored records before they are saved and stops at the first broken rule. Channel
 * figures and routines check themselves through their own validate(), while the other rules are
 * written out here. Required texts, times and counts come first and the signs of amounts last, so
 * a batch without a name is reported before a product with a negative price.
 */
#include "BrivelCore/Business/Business.hpp"

#include "BrivelCore/Business/StudioDay.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

template <class T>
const std::vector<T>& listOrEmpty(const std::optional<std::vector<T>>& list) {
    // Returning a reference avoids copying the list, so the optional passed in must outlive the
    // result; an absent list yields one shared empty vector per element type.
    static const std::vector<T> empty;
    return list ? *list : empty;
}

bool blank(const std::string& text) { return Text::trimmed(text).empty(); }

// The daily channel figures of every release.
void validateChannelFigures(const std::vector<Campaign>& campaigns) {
    for (const Campaign& campaign : campaigns) {
        for (const ReleaseRecord& release : campaign.releases) {
            if (!release.daily) continue;
            for (const auto& [key, day] : *release.daily) day.validate();
        }
    }
}

}  // namespace

void Business::validate() const {
    validateChannelFigures(listOrEmpty(campaigns));

    for (const TeamResource& resource : listOrEmpty(resources)) {
        if (!resource.shareable()) throw ClientError("共享资源包含无效或敏感内容。");
    }

    for (const Product& product : products) {
        if (blank(product.name)) throw ClientError("请填写产品名称。");
        for (const Product::Part& part : product.parts) {
            if (blank(part.name)) throw ClientError("请填写物料名称。");
        }
    }

    for (const Knowledge& entry : listOrEmpty(knowledge)) {
        if (blank(entry.text)) throw ClientError("请填写公共知识内容。");
    }
    // A total exactly at the limit still passes.
    if (knowledgeSize() > Knowledge::limit)
        throw ClientError("公共知识合计最多 " + std::to_string(Knowledge::limit) +
                          " 字，每位成员每次都会读。请先精简或删除旧内容。");

    for (const Routine& routine : listOrEmpty(routines)) routine.validate();

    for (const Todo& todo : listOrEmpty(todos)) {
        if (blank(todo.text)) throw ClientError("请填写待办内容。");
        // Minutes count from 0, so 1439 is the last one of a day, 23:59.
        if (todo.minute && (*todo.minute < 0 || *todo.minute > 1439)) throw ClientError("日程时间无效。");
        // A duration needs a start: 30 minutes without `minute` is refused, as is a duration of 0.
        if (todo.durationMinutes && (!todo.minute || *todo.durationMinutes < 1 || *todo.durationMinutes > 1439))
            throw ClientError("日程时段无效。");
    }

    for (const Issue& issue : issues) {
        if (blank(issue.text)) throw ClientError("请填写问题内容。");
    }

    for (const Purchase& purchase : purchases) {
        if (blank(purchase.item)) throw ClientError("请填写采购物料。");
        if (blank(purchase.supplier)) throw ClientError("请填写供应商。");
    }

    for (const Batch& batch : batches) {
        if (blank(batch.name)) throw ClientError("请填写生产批次。");
        // A good count needs a made count: 5 good with none made recorded is refused, 5 of 5
        // passes, and 6 of 5 is refused.
        if (batch.good && (!batch.made || *batch.made < *batch.good)) throw ClientError("良品数不能超过完成数。");
    }

    // Only the sign is tested; an absent amount counts as zero.
    const auto negative = [](const std::optional<Decimal>& amount) { return amount && *amount < Decimal(); };
    const char* amountRule = "金额和数量请填非负数字，最多两位小数，不带单位。";
    // Products, purchases and batches are walked a second time so that the sign rule applies only
    // once their texts and counts have passed.
    for (const Product& product : products) {
        if (negative(product.price) || negative(product.revenue) || negative(product.spent)) throw ClientError(amountRule);
        for (const Product::Part& part : product.parts) {
            if (negative(part.quantity) || negative(part.price)) throw ClientError(amountRule);
        }
    }
    for (const Purchase& purchase : purchases) {
        if (negative(purchase.amount) || negative(purchase.budget)) throw ClientError(amountRule);
    }
    for (const Batch& batch : batches) {
        if (negative(batch.planned) || negative(batch.made) || negative(batch.good)) throw ClientError(amountRule);
    }
}

}  // namespace brivel
