/*
 * Cuts short notes about working resources out of conversations. extract() passes each reply and
 * question through the secret filter as a whole, splits what is left into pieces and keeps those
 * in which matches() finds a topic. One keyword table serves matches() and field(), so a topic's
 * words and its working field are kept together. shareable() applies the filter again to the
 * finished note, whose members are public and may have changed since, and delivery() tells where
 * the note goes.
 */
#include "BrivelCore/Business/TeamResource.hpp"

#include <set>
#include <utility>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// The word items have no word boundaries, so "tokenizer" is flagged through "token".
bool TeamResource::SensitiveText::contains(std::string_view text) const {
    // Every credential that the conversation masks find, then what only this filter flags. Only
    // whether a text holds one counts, so an item that must not follow some character takes that
    // character into its match.
    static const Regex pattern(
        // model-hub tokens of any length, as the API-key item has always flagged them
        R"((?i)\bhf[-_][A-Za-z0-9_-]{12}[A-Za-z0-9_-]*)"
        // words that speak of secrets
        R"(|密码|密钥|私钥|口令|凭证|授权码|验证码|令牌|password|passwd|secret|token|api[ _-]?key)"
        R"(|bearer|authorization|cookie|credential|private.key|sshpass|ssh-[a-z]+|(?:^|[^\w-])[\w-]*\.(?:pem|env)\b|id_rsa)"
        // a link with user information
        R"(|://[^\s/]+@)"
        // an e-mail-like form
        R"(|(?:^|[^A-Za-z0-9_.-])[A-Za-z0-9_.-]+@[A-Za-z0-9_.-]+)"
        // a query parameter
        R"(|[?&][\w-]+=)"
        // a long key-like run
        R"(|[A-Za-z0-9_+/=-]{32}[A-Za-z0-9_+/=-]*)");
    return CredentialForms::holds(text) || pattern.contains(text);
}

const TeamResource::SensitiveText& TeamResource::unsafe() {
    static const SensitiveText filter;
    return filter;
}

namespace {

struct TopicWords {
    TeamResource::Topic topic;
    std::vector<std::string_view> keywords;  // matched in lower-cased text
    TeamResource::Field field;
};

const std::vector<TopicWords>& topicWords() {
    using Topic = TeamResource::Topic;
    using Field = TeamResource::Field;
    // matches() reports topics in row order, so the rows must follow the order of Topic. Latin
    // keywords must be in lower case: "GPU" here would never be found in lower-cased text.
    static const std::vector<TopicWords> table = {
        {Topic::training,
         {"训练", "微调", "权重", "检查点", "学习率", "训练集", "推理模型", "checkpoint", "epoch", "batch_size",
          "finetune", "lora", "pytorch", "deepspeed", "torchrun", "train.py"},
         Field::model},
        {Topic::data,
         {"数据集", "数据处理", "数据清洗", "数据标注", "数据采集", "预处理", "数据转换", "数据回放", "样本", "dataset",
          "parquet", "jsonl", "rosbag", "hdf5"},
         Field::data},
        {Topic::compute,
         {"算力", "显存", "显卡", "服务器", "算力节点", "集群", "gpu", "cuda", "a100", "a800", "h100", "h800", "4090",
          "5090", "slurm", "nvidia"},
         Field::operations},
        {Topic::device,
         {"设备", "机器人", "相机", "传感器", "机械臂", "工控机", "控制器", "关节", "固件", "串口", "realsense", "jetson",
          "usb"},
         Field::device},
        {Topic::network,
         {"网络", "网关", "网段", "网卡", "端口", "路由器", "内网", "主机地址", "交换机", "vpn", "wireguard", "ssh",
          "ethernet", "dns", "局域网"},
         Field::operations},
    };
    return table;
}

// The pieces of a text between line breaks, "。" and "；", empty ones dropped.
std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> found;
    for (const std::string_view line : Text::lines(text, Text::EmptyLines::omit)) {
        std::string piece;
        // Both separators take several bytes in UTF-8, so the line is walked by code points.
        // "甲。乙；丙" gives three pieces, the last one added after the loop.
        for (const char32_t c : Text::codePoints(line)) {
            if (c == U'。' || c == U'；') {
                if (!piece.empty()) found.push_back(std::move(piece));
                // A moved-from string has unspecified content, so it is cleared before it collects
                // the next piece.
                piece.clear();
            } else {
                piece += Text::utf8(c);
            }
        }
        if (!piece.empty()) found.push_back(std::move(piece));
    }
    return found;
}

}  // namespace

TeamResource::Field TeamResource::field(Topic topic) {
    for (const auto& row : topicWords()) {
        if (row.topic == topic) return row.field;
    }
    // Each of the five topics has a row, so this is reached only by a topic added to the enum
    // without one.
    return Field::code;
}

std::vector<TeamResource::Topic> TeamResource::matches(std::string_view text) {
    const std::string lowered = Text::lowercased(text);
    std::vector<Topic> found;
    for (const auto& row : topicWords()) {
        for (const auto keyword : row.keywords) {
            // Plain substring search: "14090" counts as a hit for "4090", and "ssh" is found
            // inside longer words.
            if (lowered.find(keyword) != std::string::npos) {
                found.push_back(row.topic);
                // One keyword is enough; going on could list the same topic twice.
                break;
            }
        }
    }
    return found;
}

std::vector<TeamResource> TeamResource::extract(const std::vector<TimelineEntry>& entries, const std::string& project,
                                                const std::string& duty) {
    std::vector<TeamResource> notes;
    // Shared by all entries, so a sentence that was repeated yields one note, dated by its newest
    // entry.
    std::set<std::string> taken;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const std::pair<const std::string*, std::string_view> parts[] = {{&entry->reply, "回复"}, {&entry->user, "提问"}};
        for (const auto& [text, label] : parts) {
            // Tested before splitting, so that a secret in one sentence also holds back its
            // neighbours. Only this part is skipped: a flagged reply leaves the question of the
            // same entry in play.
            if (unsafe().contains(*text)) continue;
            const std::string source = entry->member.value_or(std::string(directTalkName)) + " · " +
                                       (entry->engine ? std::string(rawValue(*entry->engine)) : std::string("未知工具")) +
                                       " · " + std::string(label);
            // The source carries the member's name, and shareable() would refuse a note whose
            // source is flagged.
            if (unsafe().contains(source)) continue;
            for (const std::string& piece : pieces(*text)) {
                std::string trimmed = Text::trimmed(piece);
                const std::size_t length = Text::characterCount(trimmed);
                // Counted in characters after trimming, so 4 and 360 are both accepted; blank
                // pieces fall out here too.
                if (length < 4 || length > 360 || trimmed.find("```") != std::string::npos) continue;
                std::vector<Topic> topics = matches(trimmed);
                // The topic test comes first, so only pieces that become notes enter `taken`. The
                // insert copies the text, which is moved into the note further down.
                if (topics.empty() || !taken.insert(trimmed).second) continue;
                TeamResource note;
                note.project = project;
                note.source = source;
                note.date = entry->date;
                note.topics = std::move(topics);
                note.text = std::move(trimmed);
                note.duty = duty;
                // `leadID` and `sessionID` stay absent, so delivery() addresses a fresh note to
                // its whole duty.
                note.direct = !entry->member.has_value();
                notes.push_back(std::move(note));
            }
        }
    }
    return notes;
}

TeamResource::Delivery TeamResource::delivery() const {
    // With a lead the duty is left out, so notes alike in project, text, lead and session compare
    // equal even when their duties differ.
    return {key(), leadID, sessionID, leadID ? std::nullopt : std::optional<std::string>(duty)};
}

bool TeamResource::shareable() const {
    // The length is that of the untrimmed text, and there is no minimum of 4 as in extract(): a
    // two-character note can pass.
    return !Text::trimmed(text).empty() && Text::characterCount(text) <= 360 && !unsafe().contains(text) &&
           !unsafe().contains(source) && !topics.empty() && !project.empty() && !duty.empty();
}

}  // namespace brivel
