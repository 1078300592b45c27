/*
 * Checks device cards, Markdown files in a project's 设备运维 folder whose head holds "- name：value"
 * lines above a notes heading. The first tests parse and edit card text in memory, without
 * touching the disk. The middle ones work in temporary folders: load reads the cards back, and
 * create writes one for each device that known hosts or saved credentials mention and no card
 * covers yet. Since create compares against the existing cards, a second run has to add nothing.
 * The last test matches credentials to cards by connection name, address, port or key path.
 */
#include <gtest/gtest.h>

#include <set>

#include "BrivelCore/Devices/DeviceCard.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The default path serves tests that look at the text alone; matching tests pass distinct paths.
DeviceCard card(std::string text, std::string file = "/p/设备运维/card.md") { return DeviceCard{std::move(file), std::move(text)}; }

// Lists hidden entries too, so .gitignore shows up in the comparisons. A set is used because
// directory iteration has no defined order.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder)) result.insert(entry.path().filename().string());
    return result;
}

KnownHost host(Strings names, std::string address, std::string port = "22", std::string user = "", Strings keys = {}) {
    return KnownHost{std::move(names), std::move(address), std::move(port), std::move(user), std::move(keys)};
}

// Leaves kind at its default; tests that need a key credential set kind afterwards.
Credential password(std::string host, std::string port, std::string user,
                    Credential::State state = Credential::State::found) {
    Credential credential;
    credential.host = std::move(host);
    credential.port = std::move(port);
    credential.user = std::move(user);
    credential.state = state;
    return credential;
}

TEST(DeviceCardTest, NamesComeFromTheTitleLineElseTheFileName) {
    // A "##" heading is not a title, so the name falls back to the file name without its
    // extension.
    EXPECT_EQ((DeviceCard{"/p/设备运维/gpu-01.md", "- 地址：10.0.0.5\n## 运维记录\n"}).name(), "gpu-01");
    // The first "# " line wins even below a "##" heading, and blanks and tabs around the title are
    // cut.
    EXPECT_EQ((DeviceCard{"/p/设备运维/a.md", "\n## 记录\n#  训练机 A \t\n# 第二个"}).name(), "训练机 A");
    // A lone carriage return ends a line too, so the title after it is found.
    EXPECT_EQ((DeviceCard{"/p/设备运维/a.md", "x\r# 跟在回车后\n"}).name(), "跟在回车后");
    EXPECT_EQ((DeviceCard{"/p/设备运维/gpu-01.md", ""}).id(), "gpu-01.md");
    EXPECT_FALSE((DeviceCard{"/p/a.md", "# 训练机\n- 登录名：root"}).exposed());
    EXPECT_TRUE((DeviceCard{"/p/a.md", "# 训练机\n密码: Abc12345"}).exposed());
}

TEST(DeviceCardTest, ReadsFieldsListsAndNotesFromTheHead) {
    const DeviceCard gpu = card(
        "# GPU 节点\n"
        "- 用途：\u3000训练 \t\n"
        "- 地址：10.0.0.5:22、Node-B:2222，10.0.0.7, ,\n"
        "- 连接名：GPU-A、gpu-b\n"
        "- 钥匙：~/.ssh/ID_gpu，/keys/b\n"
        "- 状态: 在线：良好\n"
        "- 没有冒号的一行\n"
        "- 空值：\n"
        "- 用途：第二个用途\n"
        "\n"
        "## 运维记录\n"
        "- 钥匙：/below/notes\n"
        "2025-03-01 换了硬盘\n\n");
    // Fields stay in file order with duplicates and empty values kept. The bullet without a colon
    // is left out, and so is the key line below the notes heading. Trimming covers the ideographic
    // space U+3000 before 训练 as well as the blank and tab behind it.
    EXPECT_EQ(gpu.fields(), (std::vector<DeviceCard::Field>{{"用途", "训练"},
                                                            {"地址", "10.0.0.5:22、Node-B:2222，10.0.0.7, ,"},
                                                            {"连接名", "GPU-A、gpu-b"},
                                                            {"钥匙", "~/.ssh/ID_gpu，/keys/b"},
                                                            {"状态", "在线：良好"},
                                                            {"空值", ""},
                                                            {"用途", "第二个用途"}}));
    // With two 用途 lines, lookup by name gives the first; a name that is absent gives an empty
    // string.
    EXPECT_EQ(gpu["用途"], "训练");
    EXPECT_EQ(gpu["状态"], "在线：良好");  // the ASCII colon came first
    EXPECT_EQ(gpu["负责人"], "");
    EXPECT_EQ(gpu.places(), (Strings{"10.0.0.5", "node-b:2222", "10.0.0.7"}));
    EXPECT_EQ(gpu.names(), (Strings{"gpu-a", "gpu-b"}));
    // Unlike places and connection names, key paths keep their case.
    EXPECT_EQ(gpu.keys(), (Strings{"~/.ssh/ID_gpu", "/keys/b"}));
    EXPECT_EQ(gpu.notes(), "## 运维记录\n- 钥匙：/below/notes\n2025-03-01 换了硬盘");

    const DeviceCard bare = card("- 地址: a:2200\n");
    EXPECT_EQ(bare.places(), (Strings{"a:2200"}));
    EXPECT_EQ(bare.notes(), "");
    EXPECT_TRUE(card("").fields().empty());
    EXPECT_TRUE(card("# x\n").keys().empty());
}

TEST(DeviceCardTest, SettingAFieldRewritesOrInsertsOneHeadLine) {
    const DeviceCard gpu = card("# GPU\n\n- 用途：\n- 地址：10.0.0.5\n备注行\n\n## 运维记录\n- 状态：旧\n");
    // Each case starts from the same card, because setting returns the new text and leaves the
    // card as it was. Line breaks inside a value collapse to one blank, which keeps the field on a
    // single line. An existing field can be emptied, but a blank value for a missing field adds no
    // line.
    struct Case {
        std::string name;
        std::string value;
        std::string expected;
    } cases[] = {
        {"用途", "训练\r\n\n推理\t", "# GPU\n\n- 用途：训练 推理\n- 地址：10.0.0.5\n备注行\n\n## 运维记录\n- 状态：旧\n"},
        {"地址", "", "# GPU\n\n- 用途：\n- 地址：\n备注行\n\n## 运维记录\n- 状态：旧\n"},
        // The line below the notes heading is no field: the new one goes after the head's last.
        {"状态", "在线", "# GPU\n\n- 用途：\n- 地址：10.0.0.5\n- 状态：在线\n备注行\n\n## 运维记录\n- 状态：旧\n"},
        {"状态", " \n", gpu.text},
    };
    for (const Case& c : cases) EXPECT_EQ(gpu.setting(c.name, c.value), c.expected) << c.name;

    // The line is rewritten whole, so an ASCII colon becomes the full-width one.
    EXPECT_EQ(card("- 地址:10.0.0.5").setting("地址", "10.0.0.6"), "- 地址：10.0.0.6");
    // With no field in the head, the new line goes straight below the title.
    EXPECT_EQ(card("# GPU\n说明\n").setting("用途", "训练"), "# GPU\n- 用途：训练\n说明\n");
    // Empty text counts as one empty line, and the field goes after it; hence the leading line
    // break.
    EXPECT_EQ(card("").setting("用途", "训练"), "\n- 用途：训练");
    // A name written with a blank before its colon is a field, but not the line `setting` finds.
    const DeviceCard spaced = card("# GPU\n- 状态 ：旧\n");
    EXPECT_EQ(spaced["状态"], "旧");
    // The old line stays and a second one is added behind it, so a lookup would still return the
    // first value.
    EXPECT_EQ(spaced.setting("状态", "新"), "# GPU\n- 状态 ：旧\n- 状态：新\n");
}

TEST(DeviceCardTest, LoadsTheProjectsCardsInFileBrowserOrder) {
    const TemporaryFolder project("brivel-test-");
    const fs::path cards = project.path() / "设备运维";
    fs::create_directory(cards);
    const auto write = [&](const std::string& name, const std::string& text) {
        Files::writeFileAtomically(cards / name, text);
    };
    write("b.md", "# node10\n");
    write("a.md", "# node9\n");
    write("i.md", "# Node9\n");
    // The title line takes 6 bytes, as 大 is three in UTF-8, and 6 + 199,993 is 199,999. This card
    // loads, while d.md with 200,000 bytes does not.
    write("c.md", std::string("# 大\n") + std::string(199'993, 'x'));  // 199,999 bytes
    write("d.md", std::string(200'000, 'x'));
    write("说明.md", "# 说明\n");
    write(".hidden.md", "# 隐藏\n");
    // The upper-case extension keeps this one out. The entries after it fail for their extension,
    // for bytes that are not UTF-8, and for being a folder.
    write("e.MD", "# 大写\n");
    write("f.txt", "# 文本\n");
    write("g.md", "\xff\xfe not text");
    fs::create_directory(cards / "h.md");

    std::vector<std::string> names;
    for (const DeviceCard& card : DeviceCard::load(project.path())) names.push_back(card.name());
    // What remains is a.md, b.md, c.md and i.md; the guide 说明.md and the hidden file are not
    // cards.
    ASSERT_EQ(names.size(), 4u);
    // node9 and Node9 differ in case alone, so their order is left open. Both must come before
    // node10, which plain text order would put ahead of node9.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2), (std::set<std::string>{"node9", "Node9"}));
    EXPECT_EQ(Strings(names.begin() + 2, names.end()), (Strings{"node10", "大"}));
    EXPECT_TRUE(DeviceCard::load(project.path() / "missing").empty());
    // A file given as the project yields an empty list, just like a missing folder, and no
    // exception.
    EXPECT_TRUE(DeviceCard::load(cards / "a.md").empty());
}

TEST(DeviceCardTest, LoadingFollowsNoLink) {
    const TemporaryFolder project("brivel-test-");
    const fs::path cards = project.path() / "设备运维";
    fs::create_directory(cards);
    Files::writeFileAtomically(cards / "a.md", "# node\n");
    Files::writeFileAtomically(project.path() / "elsewhere.md", "# 别处\n");
    fs::create_symlink("/etc/passwd", cards / "passwd.md");
    // This link points to a valid card in the same folder and is still skipped, so the rule is
    // about links and not about where they lead.
    fs::create_symlink("a.md", cards / "same.md");
    fs::create_symlink(project.path() / "elsewhere.md", cards / "elsewhere.md");
    const std::vector<DeviceCard> loaded = DeviceCard::load(project.path());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id(), "a.md");

    // A card folder that is a link is not listed either.
    const TemporaryFolder linked("brivel-test-");
    fs::create_symlink(cards, linked.path() / "设备运维");
    EXPECT_TRUE(DeviceCard::load(linked.path()).empty());
}

TEST(DeviceCardTest, CreatesTheFolderGuideAndOneCardPerMissingDevice) {
    const TemporaryFolder project("brivel-test-");
    const fs::path cards = project.path() / "设备运维";
    const std::vector<KnownHost> hosts{
        host({"gpu-a"}, "10.0.0.5", "22", "root", {"~/.ssh/gpu"}),
        host({"GPU-B", "gpu-a"}, "10.0.0.5", "22", "ubuntu", {"~/.ssh/gpu", "~/.ssh/b"}),
        host({"gpu-c"}, "10.0.0.5", "2222", "root"),
        host({"jump"}, "192.168.1.10", "2200", "ops"),
        host({"10.0.0.9"}, "10.0.0.9"),
    };
    const std::vector<Credential> items{
        password("192.168.1.10", "", "admin"),       // joins the card of that address, any port
        password("192.168.1.10", "2200", "ops"),     // already listed there
        password("192.168.1.10", "2201", "admin"),   // a device of its own
        password("10.0.0.9", "", "root"),            // a connection name already: skipped
        password("gpu.example.com", "", "root"),     // not a dotted address
        password("10.0.0.8", "", "root", Credential::State::ignored),
        password("10.0.0.12", "", ""),
    };
    Credential key = password("10.0.0.13", "", "root");
    key.kind = Credential::Kind::key;

    std::vector<Credential> withKey = items;
    withKey.push_back(key);
    EXPECT_EQ(DeviceCard::create(project.path(), hosts, withKey), 6);
    EXPECT_EQ(names(cards), (std::set<std::string>{".gitignore", "说明.md", "gpu-a.md", "gpu-c.md", "jump.md",
                                                   "10.0.0.9.md", "192.168.1.10-2201.md", "10.0.0.12.md"}));
    EXPECT_EQ(Files::readFile(cards / ".gitignore"), "*\n");
    EXPECT_EQ(Files::readFile(cards / "说明.md"),
              "# 设备运维\n\n每台设备一个文件，由平台运维负责人维护，Brivel 的「公司信息 → 设备运维」直接显示这些文件。\n\n"
              "- 固定项写成「- 名称：内容」：用途、状态、地址、登录名、连接名、钥匙。可以再加配置、负责人、所在位置等。\n"
              "- 地址的端口不是 22 时写成「地址:端口」，多个用「、」隔开。\n"
              "- 「运维记录」按日期写变更、故障和处理结果，分清已核实和听说的。\n"
              "- 不要写密码、私钥或令牌。它们加密存在 Brivel 里，面板会按地址自动配到这张卡片上。\n");
    // Logins and keys from both hosts are merged without repeats: root and ubuntu, and ~/.ssh/gpu
    // once. Connection names are listed host by host, with repeats kept.
    EXPECT_EQ(Files::readFile(cards / "gpu-a.md"),
              "# gpu-a\n\n- 用途：\n- 状态：待确认\n- 地址：10.0.0.5\n- 登录名：root、ubuntu\n"
              "- 连接名：gpu-a、GPU-B、gpu-a\n- 钥匙：~/.ssh/gpu、~/.ssh/b\n\n## 运维记录\n");
    EXPECT_EQ(Files::readFile(cards / "gpu-c.md"),
              "# gpu-c\n\n- 用途：\n- 状态：待确认\n- 地址：10.0.0.5:2222\n- 登录名：root\n- 连接名：gpu-c\n- 钥匙：\n\n## 运维记录\n");
    EXPECT_EQ(Files::readFile(cards / "192.168.1.10-2201.md"),
              "# 192.168.1.10:2201\n\n- 用途：\n- 状态：待确认\n- 地址：192.168.1.10:2201\n- 登录名：admin\n- 连接名：\n- 钥匙：\n\n## 运维记录\n");
    EXPECT_EQ(Files::readFile(cards / "10.0.0.12.md"),
              "# 10.0.0.12\n\n- 用途：\n- 状态：待确认\n- 地址：10.0.0.12\n- 登录名：\n- 连接名：\n- 钥匙：\n\n## 运维记录\n");
    const std::vector<DeviceCard> loaded = DeviceCard::load(project.path());
    const auto jump = std::find_if(loaded.begin(), loaded.end(), [](const DeviceCard& c) { return c.name() == "jump"; });
    ASSERT_NE(jump, loaded.end());
    // The host supplies ops. The credential without a port adds admin, and the one for ops adds
    // nothing new.
    EXPECT_EQ((*jump)["登录名"], "ops、admin");
    EXPECT_EQ(Files::mode(cards / "jump.md"), Files::privateFileMode);

    // The cards just written cover all these devices, so no file is added.
    EXPECT_EQ(DeviceCard::create(project.path(), hosts, items), 0);
    EXPECT_EQ(names(cards).size(), 8u);
}

TEST(DeviceCardTest, WritesNothingWhenEveryDeviceHasACard) {
    const TemporaryFolder project("brivel-test-");
    const fs::path cards = project.path() / "设备运维";
    fs::create_directory(cards);
    Files::writeFileAtomically(cards / "mine.md", "# 我的\n- 地址：Node-B:2222、10.0.0.5:22\n");
    EXPECT_EQ(DeviceCard::create(project.path(), {host({"b"}, "node-b", "2222"), host({"a"}, "10.0.0.5")}, {}), 0);
    EXPECT_EQ(names(cards), (std::set<std::string>{"mine.md"}));
    EXPECT_EQ(DeviceCard::create(project.path() / "empty", {}, {}), 0);
    // With no devices, not even the project folder is made.
    EXPECT_FALSE(fs::exists(project.path() / "empty"));
}

TEST(DeviceCardTest, CardFileNamesAreFreeVisibleAndReadBack) {
    const TemporaryFolder project("brivel-test-");
    const fs::path cards = project.path() / "设备运维";
    fs::create_directory(cards);
    Files::writeFileAtomically(cards / ".gitignore", "kept\n");
    Files::writeFileAtomically(cards / "a-b-c-d.md", "# 别的\n- 地址：10.9.9.9\n");
    // The link's target does not exist, so a check that follows links would take this name for
    // free. The card must go on to the number 3.
    fs::create_symlink(cards / "nowhere", cards / "a-b-c-d 2.md");
    const std::vector<KnownHost> hosts{host({"a/b:c\\d"}, "10.0.0.1"), host({".box"}, "10.0.0.2")};

    EXPECT_EQ(DeviceCard::create(project.path(), hosts, {}), 2);
    // Characters that do not suit a file name become "-", while the title keeps the alias as
    // written. That title is how the card reads back under its real name.
    EXPECT_EQ(Files::readFile(cards / "a-b-c-d 3.md").substr(0, 12), "# a/b:c\\d\n\n-");
    // A card named after an alias starting with "." is not hidden, so the next create finds it.
    EXPECT_EQ(Files::readFile(cards / "-box.md").substr(0, 8), "# .box\n\n");
    EXPECT_EQ(DeviceCard::create(project.path(), hosts, {}), 0);
    // The existing card and the two new ones; the guide and the dangling link do not count.
    EXPECT_EQ(DeviceCard::load(project.path()).size(), 3u);
    EXPECT_EQ(Files::readFile(cards / ".gitignore"), "kept\n");
    EXPECT_TRUE(fs::exists(cards / "说明.md"));
}

TEST(DeviceCardTest, CreateFailsWithTheFileError) {
    const TemporaryFolder project("brivel-test-");
    // A plain file sits where the folder belongs, so create cannot make it and the error reaches
    // the caller.
    Files::writeFileAtomically(project.path() / "设备运维", "not a folder");
    EXPECT_THROW(DeviceCard::create(project.path(), {host({"a"}, "10.0.0.1")}, {}), fs::filesystem_error);
}

TEST(DeviceCardTest, MatchesACredentialToItsCards) {
    // A and B share an address on different ports, C has A's connection name as its address, and
    // D's address begins with A's, which would expose a match by prefix.
    const std::vector<DeviceCard> cards{
        card("# A\n- 地址：10.0.0.5\n- 连接名：Lab\n- 钥匙：~/.ssh/Lab_key\n", "/p/a.md"),
        card("# B\n- 地址：10.0.0.5:2222\n", "/p/b.md"),
        card("# C\n- 地址：lab:22\n", "/p/c.md"),
        card("# D\n- 地址：10.0.0.50\n", "/p/d.md"),
    };
    const auto found = [&](const Credential& credential) {
        Strings names;
        for (const DeviceCard& c : DeviceCard::matches(credential, cards)) names.push_back(c.name());
        return names;
    };
    Credential key = password("~/.ssh/Lab_key", "", "");
    key.kind = Credential::Kind::key;
    EXPECT_EQ(found(key), (Strings{"A"}));
    // Key paths compare with case, so this spelling finds no card.
    key.host = "~/.ssh/lab_key";
    EXPECT_EQ(found(key), Strings{});
    key.host = "10.0.0.5";  // a key file is never matched by address
    EXPECT_EQ(found(key), Strings{});

    struct Case {
        std::string host;
        std::string port;
        Strings expected;
    } cases[] = {
        {"LAB", "", {"A"}},  // by connection name, although card C lists the address "lab"
        {"10.0.0.5", "", {"A", "B"}},
        {"10.0.0.5", "22", {"A"}},
        {"10.0.0.5", "2222", {"B"}},
        {"10.0.0.5", "3333", {}},  // narrowed to nothing
        {"10.0.0.50", "3333", {"D"}},  // one card: nothing to narrow
        {"", "22", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(password(c.host, c.port, "root")), c.expected) << c.host << ":" << c.port;
}

}  // namespace
}  // namespace brivel
