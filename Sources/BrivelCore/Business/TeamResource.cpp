#include "BrivelCore/Business/TeamResource.hpp"

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

const Regex& TeamResource::unsafe() {
    static const Regex pattern(
        // the opening line of a PEM key or certificate block
        R"(-----BEGIN)"
        // API keys of AI services, code-hosting tokens (personal, OAuth, fine-grained) and
        // team-chat tokens
        R"(|\b(?:sk|xai|gsk|pplx|hf|ghp|gho|github_pat|xox[abprs])[-_][A-Za-z0-9_-]{12,})"
        // a cloud access-key identifier
        R"(|\bAKIA[A-Z0-9]{16}\b)"
        // the encoded header that begins every JSON Web Token
        R"(|\beyJ[A-Za-z0-9_-]{20,})"
        // a secret written as an assignment
        R"(|(?:password|passwd|secret|token|api[-_]?key|密码|口令|密钥)\s*[=:：]\s*\S{4,})"
        // words that speak of secrets
        R"(|密码|密钥|私钥|口令|凭证|授权码|验证码|令牌|password|passwd|secret|token|api[ _-]?key)"
        R"(|bearer|authorization|cookie|credential|private.key|sshpass|ssh-[a-z]+|[\w-]*\.(?:pem|env)\b|id_rsa)"
        // a link with user information
        R"(|://[^\s/]+@)"
        // an e-mail-like form
        R"(|[A-Za-z0-9_.-]+@[A-Za-z0-9_.-]+)"
        // a query parameter
        R"(|[?&][\w-]+=)"
        // a long key-like run
        R"(|[A-Za-z0-9_+/=-]{32,})",
        RegexOptions{.caseInsensitive = true});
    return pattern;
}

std::vector<TeamResource::Topic> TeamResource::matches(std::string_view text) {
    using Keywords = std::vector<std::string_view>;  // matched in lower-cased text
    static const std::vector<std::pair<Topic, Keywords>> table = {
        {Topic::training,
         {"训练", "微调", "权重", "检查点", "学习率", "训练集", "推理模型", "checkpoint", "epoch", "batch_size",
          "finetune", "lora", "pytorch", "deepspeed", "torchrun", "train.py"}},
        {Topic::data,
         {"数据集", "数据处理", "数据清洗", "数据标注", "数据采集", "预处理", "数据转换", "数据回放", "样本", "dataset",
          "parquet", "jsonl", "rosbag", "hdf5"}},
        {Topic::compute,
         {"算力", "显存", "显卡", "服务器", "算力节点", "集群", "gpu", "cuda", "a100", "a800", "h100", "h800", "4090",
          "5090", "slurm", "nvidia"}},
        {Topic::device,
         {"设备", "机器人", "相机", "传感器", "机械臂", "工控机", "控制器", "关节", "固件", "串口", "realsense", "jetson",
          "usb"}},
        {Topic::network,
         {"网络", "网关", "网段", "网卡", "端口", "路由器", "内网", "主机地址", "交换机", "vpn", "wireguard", "ssh",
          "ethernet", "dns", "局域网"}},
    };
    const std::string lowered = Text::lowercased(text);
    std::vector<Topic> found;
    for (const auto& [topic, keywords] : table) {
        for (const auto keyword : keywords) {
            if (lowered.find(keyword) != std::string::npos) {
                found.push_back(topic);
                break;
            }
        }
    }
    return found;
}

bool TeamResource::shareable() const {
    return !Text::trimmed(text).empty() && Text::characterCount(text) <= 360 && !unsafe().contains(text) &&
           !unsafe().contains(source) && !topics.empty() && !project.empty() && !duty.empty();
}

Json toJson(const TeamResource::Topic& topic) { return TeamResource::topicTexts.encode(topic); }

void fromJson(const Json& json, TeamResource::Topic& topic) { TeamResource::topicTexts.decode(json, topic); }

Json toJson(const TeamResource& resource) {
    return JsonObjectEncoder()
        .field("id", resource.id)
        .field("project", resource.project)
        .field("source", resource.source)
        .field("date", resource.date)
        .field("topics", resource.topics)
        .field("text", resource.text)
        .field("duty", resource.duty)
        .field("leadID", resource.leadID)
        .field("direct", resource.direct)
        .field("sessionID", resource.sessionID)
        .field("archived", resource.archived)
        .take();
}

void fromJson(const Json& json, TeamResource& resource) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", resource.id);
    decoder.required("project", resource.project);
    decoder.required("source", resource.source);
    decoder.optional("date", resource.date);
    decoder.required("topics", resource.topics);
    decoder.required("text", resource.text);
    decoder.required("duty", resource.duty);
    decoder.optional("leadID", resource.leadID);
    decoder.required("direct", resource.direct);
    decoder.optional("sessionID", resource.sessionID);
    decoder.optional("archived", resource.archived);
}

}  // namespace brivel
