/*
 * Names entries for the user and writes the prompt paragraph that teaches their format. The field
 * names that `label` looks up also stand in the templates of `instruction`, so both must change
 * together.
 */
#include "BrivelCore/Business/RecordRequest.hpp"

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

std::string RecordRequest::label() const {
    const bool customer = data == DataSet::customers;
    const auto found = fields.find(customer ? "名称" : "内容");
    if (found == fields.end()) return "";
    if (customer) return Text::characterPrefix(found->second, nameLength);
    constexpr std::size_t shown = 20;
    // A text of 20 characters is shown whole; one of 21 is cut to its first 20 and gets an
    // ellipsis.
    if (Text::characterCount(found->second) <= shown) return "反馈「" + found->second + "」";
    return "反馈「" + Text::characterPrefix(found->second, shown) + "…」";
}

std::optional<std::string> RecordRequest::instruction(const Business& business, std::string_view duty) {
    // Only the write level counts; any other leaves that data set's template out.
    const bool customers = business.level(DataSet::customers, duty) == DataSet::Level::write;
    const bool feedback = business.level(DataSet::issues, duty) == DataSet::Level::write;
    if (!customers && !feedback) return std::nullopt;
    std::string text =
        "只有本次任务得到了新的业务信息时才附上这个代码块，Brivel 会直接写入对应系统，其他岗位从那里取用。"
        "一个代码块可以连写多条，每条以「登记」开头。不知道的字段不写，不编造。金额、成交阶段由用户填写。"
        "系统里已有的客户，用完全相同的名称，只写新进展。\n```brivel-record";
    if (customers)
        text += "\n登记：客户\n名称：客户或公开账号名\n来源：具体平台\n链接：原文网址\n需求：对方要解决的问题"
                "\n下一步：建议怎么跟进\n进展：新发生的事";
    if (feedback) text += "\n登记：反馈\n类型：售后问题、Bug、产品需求 三选一\n客户：名称\n内容：遇到的问题或想要的功能";
    // Closes the code fence opened in the introduction, whichever templates came between.
    text += "\n```";
    return text;
}

}  // namespace brivel
