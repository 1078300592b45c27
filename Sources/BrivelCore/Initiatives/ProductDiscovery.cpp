/*
 * Turns the user's past messages into findings, each a product name with the signals that speak
 * for it. A run first registers the names already on record, then takes in messages as candidates,
 * which may register further names, and only then assigns each candidate to product keys and
 * builds the sorted findings. Assignment has to wait for the last message, since a name first
 * given late may also be mentioned earlier. The working state lives in one object for the length
 * of the run; later queries read only the finished findings.
 */
#include "BrivelCore/Initiatives/ProductDiscovery.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <variant>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Business/ProductFile.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Initiatives/KeyMatcher.hpp"
#include "BrivelCore/Workspace/GroupEvent.hpp"

namespace brivel {

namespace {

struct ActionWords {
    std::string_view action;
    std::vector<std::string_view> words;
};

// Searched row by row, each row's words in order, in the lowercased message.
const std::vector<ActionWords>& actionTable() {
    // The first row with a hit decides, so the row order is a ranking: a message with both "测试"
    // and "开发" counts as "开发", and one with "打样" and "立项" as "立项". Latin words here must be
    // lowercase, or they could not be found in the lowercased text.
    static const std::vector<ActionWords> table{
        {"命名", {"简称叫", "简称为", "简称：", "简称:"}},
        {"立项", {"立项", "启动项目", "项目叫", "项目名", "产品名", "项目用来做", "算一个项目", "转为团队项目"}},
        {"打样", {"打样", "打印文件", "试制", "样机"}},
        {"交付", {"验收", "交付", "上架", "上线", "提交版本", "发版", "部署"}},
        {"开发",
         {"开发", "修复", "实现", "重构", "写代码", "代码架构", "迭代", "适配", "新增功能", "版本管理", "打包", "继续做",
          "做一款", "制作"}},
        {"验证", {"回归测试", "实机测试", "测试用例", "试点", "用户访谈", "复测", "测试", "验证"}},
        {"设计", {"产品设计", "设计方案", "产品需求", "设计", "原型", "demo", "mvp"}},
    };
    return table;
}

// Generic work words count as work ("推进") only when local project names are given.
constexpr std::array<std::string_view, 12> workWords{"优化", "评测", "训练", "核验", "数据处理", "做处理",
                                                      "打包", "改版", "重做", "打印", "调试", "评估"};
// These give the action "维护" only when no other action was found. That action is in neither list
// of convincing actions below.
constexpr std::array<std::string_view, 6> maintenanceWords{"打不开", "软著", "版本更新", "更新版本", "操作手册", "整理代码"};
// Plans given up, hypotheticals and questions.
constexpr std::array<std::string_view, 28> stopPhrases{
    "暂不", "别做",  "不做", "先不",     "不用做",       "暂停", "停止", "取消", "放弃", "只讨论",
    "假设", "举例",  "如果", "可以做什么", "这个项目叫啥", "简历", "竞品", "调研一下", "不立项", "不要做",
    "不要立项", "是否", "如何", "能否", "怎么", "吗", "?", "？"};
// Material and prompts the system itself puts into conversations, tags and headings.
constexpr std::array<std::string_view, 5> skippedOpenings{"## Referenced", "<", "# ", "你是 Brivel", "你之前提出的问题"};
// One signal with such an action is enough to report a product that is neither local nor on file.
constexpr std::array<std::string_view, 5> strongActions{"命名", "立项", "打样", "开发", "交付"};
// These need company: the product must have at least two signals, one of them with such an action.
// A single "设计" message reports nothing, while "设计" plus "推进" does.
constexpr std::array<std::string_view, 2> designActions{"验证", "设计"};

template <std::size_t N>
bool anyIn(std::string_view text, const std::array<std::string_view, N>& words) {
    // A plain substring search, so a word also counts inside a longer one: "打印" is found in "打印机".
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.find(word) != text.npos; });
}
template <std::size_t N>
bool oneOf(std::string_view value, const std::array<std::string_view, N>& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The message without "-", "_", blanks and tabs, as the mention rule states it.
std::string normalizedByRule(std::string_view text) {
    // Used only when keys are tested name by name; the one-pass matcher works from the message
    // itself.
    static const Regex separators("[-_ \t]+");
    return separators.replacingAll(text, "");
}

// Signals without a date thus sort as the oldest.
Date dateOrPast(const std::optional<Date>& date) { return date.value_or(Date::distantPast()); }

// Direct signals before folder-attributed ones, newest first within each; stable.
void sortSignals(std::vector<ProductSignal>& signals) {
    // Stability matters to the callers: signals of equal rank keep the order in which they came
    // in.
    std::stable_sort(signals.begin(), signals.end(), [](const ProductSignal& a, const ProductSignal& b) {
        if (a.byFolder != b.byFolder) return !a.byFolder;
        return dateOrPast(a.date) > dateOrPast(b.date);
    });
}

// The members a product file is recognised by. The files are still held as their JSON values;
// only these two are read, so a file of another build still counts by its name and keys.
struct FileNames {
    std::optional<std::string> name;
    std::vector<std::string> keys;
};

// Members of the wrong type are passed over rather than refused: a file that is not an object
// gives no name and no keys, and a number among the keys is skipped while its neighbours stay.
FileNames fileNames(const Json& file) {
    FileNames result;
    if (!file.isObject()) return result;
    if (const Json* name = file.objectValue().find("name"); name && name->isString()) result.name = name->stringValue();
    if (const Json* keys = file.objectValue().find("keys"); keys && keys->isArray())
        for (const Json& key : keys->arrayValue())
            if (key.isString()) result.keys.push_back(key.stringValue());
    return result;
}

// The three fields of a secretary turn that discovery reads. A turn without them is still
// counted but gives no candidate: its text cannot be told apart from nothing.
struct SecretaryMessage {
    std::string id;
    std::optional<Date> created;
    std::string message;
};

std::optional<SecretaryMessage> secretaryMessage(const Json& turn) {
    if (!turn.isObject()) return std::nullopt;
    const Json* id = turn.objectValue().find("id");
    const Json* message = turn.objectValue().find("message");
    if (!id || !id->isString() || !message || !message->isString()) return std::nullopt;
    const std::optional<UUID> uuid = UUID::parse(id->stringValue());
    if (!uuid) return std::nullopt;
    // The id is written back from the parsed UUID, not copied from the JSON. A missing or
    // non-numeric creation time leaves the date empty and the message still counts.
    SecretaryMessage result{uuid->text(), std::nullopt, message->stringValue()};
    if (const Json* created = turn.objectValue().find("created"); created && created->isNumber()) {
        Date date;
        fromJson(*created, date);
        result.created = date;
    }
    return result;
}

// What is kept of a message between intake and classification. The names are held as written;
// their keys are worked out when the candidate is classified.
struct Candidate {
    std::string lowered;  // the cleaned text, lowercased
    std::optional<std::string> filed;  // the project its session is filed under
    std::vector<std::string> names;
    ProductSignal signal;
};

// The working state of one run.
class DiscoveryRun {
public:
    // Only the keys of the local names are taken here. Their display names are registered
    // separately through enroll, which refuses invalid ones, so a key can be local without being
    // known.
    DiscoveryRun(const std::set<std::string>& localNames, ProductDiscovery::Matching matching)
        : local_(!localNames.empty()), matching_(matching) {
        for (const std::string& name : localNames) localKeys_.insert(ProductFinding::key(name));
    }

    void enroll(std::string_view name) {
        if (!ProductFinding::valid(name)) return;
        // try_emplace leaves an existing entry alone, so the first spelling registered under a key
        // stays its display name and the order of the enroll calls is an order of preference.
        known_.try_emplace(ProductFinding::key(name), name);
    }
    void addFileKeys(const std::vector<std::string>& keys) { fileKeys_.insert(fileKeys_.end(), keys.begin(), keys.end()); }

    // The intake of one message; true when it gave a candidate.
    bool collect(std::string_view message, const CatalogEntry* entry, std::string key, std::optional<Date> date) {
        // The cut comes before the trimming, so leading blanks use up part of the 600 characters.
        const std::string trimmed = Text::trimmed(Text::characterPrefix(message, 600));
        for (std::string_view opening : skippedOpenings)
            if (trimmed.starts_with(opening)) return false;
        // Only the first paragraph is examined. Without an empty line the position is npos, and
        // substr then takes the whole text.
        const std::size_t paragraph = trimmed.find("\n\n");
        static const Regex blankEntity("&#x20;", RegexOptions{.ignoreMetacharacters = true});
        const std::string cleaned =
            blankEntity.replacingAll(std::string_view(trimmed).substr(0, paragraph), " ");
        // Action words and key mentions are looked up in the lowercased copy. Name patterns need
        // the cleaned text with its case kept, since some of them look for capitals.
        std::string lowered = Text::lowercased(cleaned);

        std::optional<std::string_view> action;
        for (const ActionWords& row : actionTable()) {
            if (std::any_of(row.words.begin(), row.words.end(),
                            [&](std::string_view word) { return lowered.find(word) != lowered.npos; })) {
                action = row.action;
                break;
            }
        }
        if (!action && local_ && anyIn(lowered, workWords)) action = "推进";
        // An action already found is kept even if a maintenance word is present too. A message
        // with neither ends here.
        if (anyIn(lowered, maintenanceWords)) {
            if (!action) action = "维护";
        } else if (!action) {
            return false;
        }
        // One stop phrase anywhere in the paragraph discards it: "上线了吗" has the action word "上线"
        // but also "吗". This stands before the names are registered, so a discarded message adds
        // no known name.
        if (anyIn(cleaned, stopPhrases) || ProductFinding::unsafe(cleaned)) return false;

        std::vector<std::string> names = ProductDiscovery::names(cleaned);
        for (const std::string& name : names) enroll(name);

        ProductSignal signal;
        if (entry) {
            signal.session = entry->session.id();
            signal.tool = std::string(rawValue(entry->session.engine));
        } else {
            signal.tool = "Brivel";
        }
        signal.key = std::move(key);
        signal.date = date;
        signal.action = std::string(*action);
        signal.excerpt = Text::characterPrefix(cleaned, 160);
        candidates_.push_back(
            {std::move(lowered), entry ? entry->filed() : std::nullopt, std::move(names), std::move(signal)});
        return true;
    }

    // Belongs to the candidate added last, so it may be called only right after a collect that
    // returned true; with no candidate, back() would be undefined.
    void hint(std::string_view reply) {
        std::string hint = Text::lowercased(Text::characterPrefix(reply, 240));
        if (!ProductFinding::unsafe(hint)) hints_[candidates_.back().signal.id()] = std::move(hint);
    }

    // The matchers are built once from the names known at this moment. A name enrolled afterwards
    // would not be found by them.
    void classifyAll(const Cancellation& cancellation) {
        prepareMatching();
        for (const Candidate& candidate : candidates_) {
            checkCancellation(cancellation);
            classify(candidate);
        }
    }

    std::vector<ProductFinding> findings() const {
        const std::set<std::string> fileKeys(fileKeys_.begin(), fileKeys_.end());
        std::vector<ProductFinding> findings;
        for (const auto& [key, signals] : groups_) {
            ProductFinding finding;
            if (const auto known = known_.find(key); known != known_.end()) {
                finding.name = known->second;
            } else if (fileKeys.contains(key)) {
                finding.name = key;
            } else {
                // A group can lack a name when a reply named a local project whose name enroll
                // refused as invalid. Without a file key to stand in for the name, it is dropped.
                continue;
            }
            // Local projects and products on file are reported on any signal; the others must show
            // convincing work.
            if (!localKeys_.contains(key) && !fileKeys.contains(key)) {
                const bool strong = std::any_of(signals.begin(), signals.end(), [](const ProductSignal& signal) {
                    return oneOf(signal.action, strongActions);
                });
                const bool designed =
                    signals.size() >= 2 && std::any_of(signals.begin(), signals.end(), [](const ProductSignal& signal) {
                        return oneOf(signal.action, designActions);
                    });
                if (!strong && !designed) continue;
            }
            finding.signals = signals;
            sortSignals(finding.signals);
            findings.push_back(std::move(finding));
        }
        // front() is valid because a group comes into being only with its first signal. As direct
        // signals sort first, a finding is ranked by its newest direct signal even when a
        // folder-attributed one is newer.
        std::stable_sort(findings.begin(), findings.end(), [](const ProductFinding& a, const ProductFinding& b) {
            const Date first = dateOrPast(a.signals.front().date);
            const Date second = dateOrPast(b.signals.front().date);
            if (first != second) return first > second;
            return a.name > b.name;
        });
        return findings;
    }

private:
    void prepareMatching() {
        // In the name-by-name mode the matchers stay empty, and the lookups below choose their
        // path by that.
        if (matching_ != ProductDiscovery::Matching::onePass) return;
        // Every key that a message may be found to name, each once: the known names' and the files'.
        std::set<std::string> keys;
        for (const auto& [key, name] : known_) keys.insert(key);
        keys.insert(fileKeys_.begin(), fileKeys_.end());
        knownKeys_.assign(keys.begin(), keys.end());
        knownMatcher_.emplace(knownKeys_);
        localList_.assign(localKeys_.begin(), localKeys_.end());
        localMatcher_.emplace(localList_);
    }

    // The known-name and file keys that the lowercased text names.
    void addMentioned(const std::string& text, std::set<std::string>& keys) const {
        // The matcher answers with indices into the very list it was built from, so that list must
        // not change afterwards.
        if (knownMatcher_) {
            for (std::size_t index : knownMatcher_->mentioned(text)) keys.insert(knownKeys_[index]);
            return;
        }
        const std::string normalized = normalizedByRule(text);
        for (const auto& [key, name] : known_)
            if (KeyMatcher::mentions(text, normalized, key)) keys.insert(key);
        for (const std::string& key : fileKeys_)
            if (KeyMatcher::mentions(text, normalized, key)) keys.insert(key);
    }

    // The local keys that the lowercased reply hint names.
    std::vector<std::string> localMentioned(const std::string& hint) const {
        // Both ways give the keys in ascending order, because the list is a copy of a sorted set.
        std::vector<std::string> found;
        if (localMatcher_) {
            for (std::size_t index : localMatcher_->mentioned(hint)) found.push_back(localList_[index]);
            return found;
        }
        const std::string normalized = normalizedByRule(hint);
        for (const std::string& key : localKeys_)
            if (KeyMatcher::mentions(hint, normalized, key)) found.push_back(key);
        return found;
    }

    // Tries the sources from strongest to weakest: names and keys in the message itself, then a
    // single local project named in the reply, then the session's folder. A later source is used
    // only if the earlier ones gave no key.
    void classify(const Candidate& candidate) {
        std::set<std::string> keys;
        for (const std::string& name : candidate.names) keys.insert(ProductFinding::key(name));
        // Without local names, a name captured by the patterns settles the matter and mentions are
        // searched only if there was none. With local names, mentions are always added, so one
        // message can count for several products.
        if (keys.empty() || local_) addMentioned(candidate.lowered, keys);

        ProductSignal signal = candidate.signal;
        if (keys.empty()) {
            if (const auto hint = hints_.find(signal.id()); hint != hints_.end()) {
                const std::vector<std::string> found = localMentioned(hint->second);
                // A local name inside another one found there ("星图" in "星图助手") gives way to it.
                std::vector<std::string> kept;
                for (const std::string& key : found) {
                    const bool inner = std::any_of(found.begin(), found.end(), [&](const std::string& other) {
                        return other != key && other.find(key) != std::string::npos;
                    });
                    if (!inner) kept.push_back(key);
                }
                // The reply must point to exactly one project. If it names "星图", "星图助手" and "画板",
                // the first gives way to the second, two remain, and the reply decides nothing.
                if (kept.size() == 1) {
                    signal.byReply = true;
                    groups_[kept.front()].push_back(std::move(signal));
                    return;
                }
            }
            // Naming and maintenance messages are not credited to a project merely because of the
            // folder they were written in.
            if (signal.action == "命名" || signal.action == "维护") return;
            if (candidate.filed) {
                const std::string filedKey = ProductFinding::key(*candidate.filed);
                if (known_.contains(filedKey)) {
                    signal.byFolder = true;
                    keys.insert(filedKey);
                }
            }
        }
        // Each named product gets its own copy of the signal, so the same signal id can appear in
        // several findings.
        for (const std::string& key : keys) groups_[key].push_back(signal);
    }

    bool local_;
    ProductDiscovery::Matching matching_;
    std::map<std::string, std::string> known_;  // key → the display name first registered under it
    std::vector<std::string> fileKeys_;         // every product file's keys, in file order
    std::set<std::string> localKeys_;
    std::vector<Candidate> candidates_;
    std::map<std::string, std::string> hints_;  // signal id → the reply's start, lowercased
    // Product key → its signals in classification order; they are sorted only when the findings
    // are built.
    std::map<std::string, std::vector<ProductSignal>> groups_;

    std::vector<std::string> knownKeys_;
    std::optional<KeyMatcher> knownMatcher_;
    std::vector<std::string> localList_;
    std::optional<KeyMatcher> localMatcher_;
};

}  // namespace

ProductDiscovery::ProductDiscovery(const StoredQuestions& questions, const std::vector<CatalogEntry>& catalog,
                                   const std::vector<GroupEvent>& events, const Business& business,
                                   const std::set<std::string>& localNames, const Cancellation& cancellation,
                                   Matching matching) {
    const bool local = !localNames.empty();
    DiscoveryRun run(localNames, matching);
    // Names on record are registered before any message is read, and initiative titles first of
    // all. If two spellings share a key, the recorded one is therefore shown, not the one from a
    // message.
    for (const Initiative& initiative : business.initiatives.value_or(std::vector<Initiative>())) run.enroll(initiative.title());
    std::vector<FileNames> files;
    for (const Json& file : business.projectFiles.value_or(std::vector<Json>())) files.push_back(fileNames(file));
    for (const FileNames& file : files)
        if (file.name) run.enroll(*file.name);
    for (const Product& product : business.products) run.enroll(product.name);
    for (const CatalogEntry& entry : catalog)
        if (entry.filed()) run.enroll(*entry.filed());
    for (const std::string& name : localNames) run.enroll(name);
    for (const FileNames& file : files) run.addFileKeys(file.keys);

    ProductDiscovery result;
    for (const CatalogEntry& entry : catalog) {
        checkCancellation(cancellation);
        // Replies are asked for only with local names, as a reply can be matched only against
        // local keys.
        const std::vector<SavedTurn> stored = questions.read(entry.session.id(), local);
        result.turns += static_cast<std::int64_t>(stored.size());
        for (const SavedTurn& turn : stored) {
            // The order of the tests matters: the hint attaches to the newest candidate, so
            // collect must have accepted this very turn.
            if (run.collect(turn.user, &entry, turn.key, turn.date) && !turn.reply.empty()) run.hint(turn.reply);
        }
    }
    result.sessions = static_cast<std::int64_t>(catalog.size());

    if (local) {
        for (const Json& turn : business.secretaryTurns.value_or(std::vector<Json>())) {
            ++result.messages;
            // With no catalogue entry there is no folder to fall back on, so such a message counts
            // only through the names and keys in its own text.
            if (const auto message = secretaryMessage(turn))
                run.collect(message->message, nullptr, message->id, message->created);
        }
    }
    for (const GroupEvent& event : events) {
        // Automatic events are left out of the message count as well; an event without the flag is
        // taken as written by hand.
        if (event.automatic.value_or(false)) continue;
        const auto* user = std::get_if<GroupEvent::Kind::User>(&event.kind.value);
        if (!user) continue;
        ++result.messages;
        run.collect(user->text, nullptr, event.id.text(), event.sentAt);
    }

    run.classifyAll(cancellation);
    result.findings = run.findings();
    *this = std::move(result);
}

std::vector<ProductFinding> ProductDiscovery::pending(const Business& in) const {
    // Holds computed keys and stored ones side by side. The test runs against the `in` given, so
    // one discovery can be asked again after the business has changed without reading any
    // messages.
    std::set<std::string> filed;
    for (const Json& stored : in.projectFiles.value_or(std::vector<Json>())) {
        const FileNames file = fileNames(stored);
        if (file.name) filed.insert(ProductFinding::key(*file.name));
        filed.insert(file.keys.begin(), file.keys.end());
    }
    for (const Initiative& initiative : in.initiatives.value_or(std::vector<Initiative>()))
        filed.insert(ProductFinding::key(initiative.title()));
    // Dismissed keys are compared as the user's action stored them.
    for (const std::string& ignored : in.ignoredProjects.value_or(std::vector<std::string>())) filed.insert(ignored);
    std::vector<ProductFinding> result;
    for (const ProductFinding& finding : findings)
        if (!filed.contains(finding.id())) result.push_back(finding);
    return result;
}

std::vector<ProductSignal> ProductDiscovery::evidence(const std::vector<std::string>& keys) const {
    const std::set<std::string> wanted(keys.begin(), keys.end());
    std::vector<ProductSignal> signals;
    for (const ProductFinding& finding : findings)
        if (wanted.contains(finding.id())) signals.insert(signals.end(), finding.signals.begin(), finding.signals.end());
    // Sorting must come before the removal below, which keeps the first signal of each id. A
    // message that names two wanted products arrives here twice and leaves once.
    sortSignals(signals);
    std::set<std::string> taken;
    std::erase_if(signals, [&](const ProductSignal& signal) { return !taken.insert(signal.id()).second; });
    return signals;
}

}  // namespace brivel
