#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Business/ProductFile.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Projects/LocalProject.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"
#include "Support/Shell.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::runChecked;
using testing::shellQuoted;

constexpr std::time_t day = 86'400;
constexpr std::time_t base = 1'700'000'000;

// A tree of folders and files in a temporary folder (its real path, so no link lies above it).
class Tree {
public:
    Tree() : folder_("brivel-scan-"), root_(fs::canonical(folder_.path())) {}

    const fs::path& root() const { return root_; }
    fs::path at(const std::string& relative) const { return root_ / relative; }

    fs::path folder(const std::string& relative) const {
        fs::create_directories(at(relative));
        return at(relative);
    }
    fs::path file(const std::string& relative, const std::string& content = "", std::optional<std::time_t> time = {}) const {
        fs::create_directories(at(relative).parent_path());
        std::ofstream(at(relative), std::ios::binary) << content;
        if (time) {
            const struct timespec times[2] = {{*time, 0}, {*time, 0}};
            ::utimensat(AT_FDCWD, at(relative).c_str(), times, 0);
        }
        return at(relative);
    }
    void link(const std::string& relative, const fs::path& target) const {
        fs::create_directories(at(relative).parent_path());
        fs::create_symlink(target, at(relative));
    }

    LocalProjectIndex scan(const std::vector<fs::path>& extra = {}, const std::vector<std::string>& working = {},
                           const std::vector<CatalogEntry>& sessions = {}, const Business& business = {}) const {
        return LocalProjectIndex::scan(at("home"), extra, working, sessions, business);
    }

private:
    TemporaryFolder folder_;
    fs::path root_;
};

const LocalProject* find(const LocalProjectIndex& index, const fs::path& folder) {
    for (const LocalProject& item : index.items)
        if (item.id() == folder.string()) return &item;
    return nullptr;
}

using Strings = std::vector<std::string>;

TEST(ProjectFolderRecognition, SortsTheEvidenceOfEachFolder) {
    Tree tree;
    tree.file("home/code/make/Makefile");
    tree.file("home/code/upper/PACKAGE.JSON", R"({"name": "@acme/Widget", "version": "1.4.0"})");
    tree.file("home/code/gitfile/.git", "gitdir: elsewhere");
    tree.file("home/code/gitfile/.vscode/Makefile");
    tree.folder("home/code/bundles/App.xcodeproj");
    tree.file("home/code/bundles/Other.xcodeproj/Makefile");
    tree.file("home/code/onlysource/main.py");
    tree.file("home/code/onlyreadme/README.md");
    tree.file("home/code/withdocs/README.md");
    tree.folder("home/code/withdocs/docs");
    tree.file("home/code/my-tool/README.md");
    tree.file("home/code/my-tool/main.go");
    tree.file("home/code/intro/readme_intro.md");
    tree.folder("home/code/intro/scripts");
    tree.file("home/code/introtext/readme_intro.txt");
    tree.folder("home/code/introtext/scripts");
    tree.file("home/code/papers/产品需求.docx");
    tree.file("home/code/papers/交付说明.pdf");
    tree.file("home/code/papers/notes.pdf");
    tree.file("home/code/papers/~$plan.docx");
    tree.file("home/code/papers/密码交付.docx");
    tree.file("home/code/papers/凭证交付.docx");
    tree.file("home/code/design/App_v1.2设计.md");
    tree.file("home/code/design/App v1.3-beta设计.md");
    tree.file("home/code/beta/App v1.2-beta设计.md");
    tree.file("home/code/app/node_modules/left/Makefile");
    tree.file("home/code/app/Build/Makefile");
    tree.file("home/code/app/客户密码备份/Makefile");
    tree.file("home/code/app/password=hunter22x/Makefile");
    tree.file("home/code/app/Makefile");
    tree.file("home/code/Tool.app/Makefile");
    // A name in humps with numbers inside is a name, not a token.
    tree.file("home/code/XiaoHongShuAutoPublisherV3Final2025/Makefile");

    const LocalProjectIndex index = tree.scan();
    const std::vector<std::tuple<std::string, Strings, Strings>> projects = {
        {"make", {"Makefile"}, {}},
        {"upper", {"PACKAGE.JSON"}, {}},
        {"gitfile", {".git"}, {}},
        {"bundles", {".xcodeproj", ".xcodeproj"}, {}},
        {"withdocs", {"README"}, {}},
        {"my-tool", {"README"}, {}},
        {"intro", {"README"}, {}},
        {"papers", {"项目资料"}, {"交付说明.pdf", "产品需求.docx"}},
        {"design", {"项目资料"}, {"App_v1.2设计.md"}},
        {"app", {"Makefile"}, {}},
        {"XiaoHongShuAutoPublisherV3Final2025", {"Makefile"}, {}},
    };
    for (const auto& [name, markers, materials] : projects) {
        const LocalProject* item = find(index, tree.at("home/code/" + name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->markers, markers) << name;
        EXPECT_EQ(item->materials, materials) << name;
    }
    EXPECT_EQ(index.items.size(), projects.size());
    for (const char* none : {"gitfile/.vscode", "bundles/Other.xcodeproj", "onlysource", "onlyreadme", "introtext", "beta",
                             "app/node_modules/left", "app/Build", "app/客户密码备份", "app/password=hunter22x", "Tool.app"})
        EXPECT_EQ(find(index, tree.at(std::string("home/code/") + none)), nullptr) << none;

    const LocalProject* upper = find(index, tree.at("home/code/upper"));
    EXPECT_EQ(upper->version->label, "1.4.0");
    EXPECT_EQ(upper->aliases, Strings{"Widget"});
    const LocalProject* design = find(index, tree.at("home/code/design"));
    EXPECT_EQ(design->version->label, "v1.2");
    EXPECT_TRUE(design->version->isDocument());
    // node_modules, Build and the secret-named folder; 客户密码备份 is passed over as an entry already.
    EXPECT_EQ(index.excluded, 3);
}

TEST(ProjectFolderRecognition, PrefersTheReadmeNamedReadmeMd) {
    Tree tree;
    tree.file("home/code/a/README.txt", "# Alpha\n");
    tree.file("home/code/a/README.md", "# Bravo\n");
    tree.file("home/code/a/Makefile");
    tree.file("home/code/b/README", "# Charlie\n");
    tree.file("home/code/b/README.rst", "# Delta\n");
    tree.file("home/code/b/Makefile");
    const LocalProjectIndex index = tree.scan();
    EXPECT_EQ(find(index, tree.at("home/code/a"))->aliases, Strings{"Bravo"});
    EXPECT_EQ(find(index, tree.at("home/code/b"))->aliases, Strings{"Charlie"});  // the first listed
}

TEST(ProjectFolderRecognition, NamesProjectsFromManifestsHeadingsAndProductFiles) {
    Tree tree;
    tree.folder("home/shop/frontend/.git");
    tree.file("home/shop/frontend/package.json", R"({"name": "@shop/storefront"})");
    tree.folder("home/shop2/frontend/.git");
    tree.file("home/stars/README.md", "# 星图 Atlas\nmore\n");
    tree.file("home/stars/Makefile");
    tree.file("home/plain/README.md", "# Atlas\n");
    tree.file("home/plain/Makefile");
    tree.file("home/nohash/README.md", "Atlas\n");
    tree.file("home/nohash/Makefile");
    tree.file("home/crlf/README.md", "# Comet\r\nmore\r\n");
    tree.file("home/crlf/Makefile");
    tree.file("home/unsafe/README.md", "# token: abcdefgh\n");
    tree.file("home/unsafe/Makefile");
    tree.file("home/linked/Makefile");

    ProductFile atlas;
    atlas.name = "Atlas";
    atlas.keys = {"atlas", "星图"};
    atlas.localFolders = Strings{tree.at("home/linked/.").string()};
    Business business;
    business.projectFiles = std::vector<Json>{toJson(atlas)};
    const LocalProjectIndex index = tree.scan({}, {}, {}, business);

    const LocalProject* storefront = find(index, tree.at("home/shop/frontend"));
    EXPECT_EQ(storefront->name, "storefront");
    EXPECT_EQ(storefront->aliases, Strings{"storefront"});
    EXPECT_EQ(find(index, tree.at("home/shop2/frontend"))->name, "shop2 frontend");
    EXPECT_EQ(find(index, tree.at("home/stars"))->aliases, (Strings{"星图", "星图 Atlas"}));
    EXPECT_EQ(find(index, tree.at("home/plain"))->aliases, Strings{"Atlas"});
    EXPECT_EQ(find(index, tree.at("home/nohash"))->aliases, Strings{});
    EXPECT_EQ(find(index, tree.at("home/crlf"))->aliases, Strings{"Comet"});
    EXPECT_EQ(find(index, tree.at("home/unsafe"))->aliases, Strings{});

    const LocalProject* linked = find(index, tree.at("home/linked"));
    EXPECT_EQ(linked->name, "Atlas");
    EXPECT_EQ(linked->aliases, (Strings{"atlas", "linked", "星图"}));
    EXPECT_EQ(linked->markers, (Strings{"Makefile", "已关联"}));
}

TEST(ProjectFolderRecognition, TakesVersionsFromManifestPropertyListAndName) {
    Tree tree;
    // Binary property lists, written by an independent writer.
    const auto binaryPlist = [&](const std::string& folder, const std::string& version) {
        const fs::path plist = tree.folder(folder) / "Info.plist";
        runChecked("python3 -c " + shellQuoted("import plistlib,sys; open(sys.argv[1],'wb').write(plistlib.dumps("
                                               "{'CFBundleShortVersionString': sys.argv[2]}, fmt=plistlib.FMT_BINARY))") +
                   " " + shellQuoted(plist.string()) + " " + version);
    };
    tree.file("home/code/both/package.json", R"({"version": "3.1.0"})");
    binaryPlist("home/code/both", "2.0");
    tree.file("home/code/binary v1.0/Makefile");
    binaryPlist("home/code/binary v1.0", "2.4.1");
    tree.file("home/code/tool v1.5/package.json", R"({"name": "tool"})");
    tree.file("home/code/tool v1.5/Support/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleShortVersionString</key><string>2.0</string></dict></plist>\n");
    tree.file("home/code/linkedplist v1.5/Makefile");
    tree.file("home/elsewhere/Info.plist",
              "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>9.0</string></dict></plist>");
    tree.link("home/code/linkedplist v1.5/Info.plist", tree.at("home/elsewhere/Info.plist"));
    tree.file("home/code/badplist v1.6/Makefile");
    tree.file("home/code/badplist v1.6/Info.plist", "<plist><array><string>3.0</string></array></plist>");

    const LocalProjectIndex index = tree.scan();
    EXPECT_EQ(find(index, tree.at("home/code/both"))->version->label, "3.1.0");
    EXPECT_EQ(find(index, tree.at("home/code/binary v1.0"))->version->label, "2.4.1");
    const LocalProject* tool = find(index, tree.at("home/code/tool v1.5"));
    EXPECT_EQ(tool->version->label, "2.0");
    EXPECT_EQ(tool->version->source, tree.at("home/code/tool v1.5/Support/Info.plist"));
    EXPECT_EQ(tool->markers, (Strings{"package.json"}));  // no source and no README: no version folder
    EXPECT_EQ(find(index, tree.at("home/code/linkedplist v1.5"))->version->label, "v1.5");
    EXPECT_EQ(find(index, tree.at("home/code/badplist v1.6"))->version->label, "v1.6");
}

TEST(ProjectFolderScan, JoinsVersionFoldersUnderTheirParent) {
    Tree tree;
    tree.file("home/r/x/v1/main.py", "", base);
    tree.file("home/r/x/v2/main.py", "", base + day);
    tree.file("home/r/x/v2/README.md", "", base);
    tree.file("home/r/single/v1/main.py");
    tree.file("home/r/v1/main.py");
    tree.file("home/r/v2/main.py");
    tree.file("home/r/pkg/package.json", R"({"version": "0.9"})");
    tree.file("home/r/pkg/v2/main.py");
    tree.file("home/r/release/Release 2.0/main.py");
    tree.folder("home/r/dated/.git");
    tree.file("home/r/dated/notes.md", "", base);
    tree.file("home/r/dated/src/main.py", "", base + 3 * day);

    const LocalProjectIndex index = tree.scan();
    const LocalProject* parent = find(index, tree.at("home/r/x"));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->name, "x");
    EXPECT_EQ(parent->markers, Strings{"多版本工程"});
    EXPECT_EQ(parent->version->label, "v2");
    EXPECT_EQ(parent->modified, Date::fromUnix(base + day));
    EXPECT_EQ(find(index, tree.at("home/r/x/v2"))->markers, (Strings{"README", "版本目录"}));
    EXPECT_EQ(find(index, tree.at("home/r/single")), nullptr);
    EXPECT_EQ(find(index, tree.at("home/r")), nullptr);  // a root gets no parent project
    EXPECT_EQ(find(index, tree.at("home/r/pkg"))->version->label, "0.9");
    EXPECT_EQ(find(index, tree.at("home/r/release/Release 2.0"))->markers, Strings{"版本目录"});
    EXPECT_EQ(find(index, tree.at("home/r/release")), nullptr);
    EXPECT_EQ(find(index, tree.at("home/r/dated"))->modified, Date::fromUnix(base + 3 * day));
}

TEST(ProjectFolderScan, JoinsManyVersionGroupsEachUnderItsOwnParent) {
    // Many groups side by side, each parent with its own newest child: a parent must receive its
    // own group's version and date, whether it was a project already (with a manifest) or not.
    Tree tree;
    constexpr int groups = 60;
    for (int g = 0; g < groups; ++g) {
        const std::string parent = "home/r/p" + std::to_string(g);
        tree.file(parent + "/v1/main.py", "", base);
        tree.file(parent + "/v" + std::to_string(g + 2) + "/main.py", "", base + g * day);
        if (g % 3 == 0) tree.file(parent + "/Makefile", "", base);
    }
    const LocalProjectIndex index = tree.scan();
    for (int g = 0; g < groups; ++g) {
        const LocalProject* parent = find(index, tree.at("home/r/p" + std::to_string(g)));
        ASSERT_NE(parent, nullptr) << g;
        EXPECT_EQ(parent->version->label, "v" + std::to_string(g + 2)) << g;
        EXPECT_EQ(parent->modified, Date::fromUnix(base + g * day)) << g;
        EXPECT_EQ(parent->markers == Strings{"多版本工程"}, g % 3 != 0) << g;
    }
}

TEST(ProjectFolderScan, TakesRootsByTheRules) {
    Tree tree;
    for (const char* child : {"Music", "MOVIES", "pictures", "Library", ".config"}) tree.file(std::string("home/") + child + "/Makefile");
    tree.file("home/notes.txt");
    tree.link("home/linked", tree.at("outside"));
    tree.file("outside/Makefile");
    tree.file("extra/a/Makefile");
    tree.file("plainfile");
    tree.file(".hidden/Makefile");
    tree.file("build/Makefile");
    tree.link("through", tree.at("extra"));

    const LocalProjectIndex empty = tree.scan();
    EXPECT_TRUE(empty.items.empty());
    EXPECT_TRUE(empty.roots.empty());
    EXPECT_EQ(empty.visited + empty.unreadable + empty.excluded, 0);

    const LocalProjectIndex index = tree.scan({tree.at("extra/a"), tree.at("extra"), tree.at("extra/"), tree.at("plainfile"),
                                               tree.at("through"), tree.at(".hidden"), tree.at("build"), tree.at("home")});
    ASSERT_EQ(index.items.size(), 1u);
    EXPECT_EQ(index.items[0].id(), tree.at("extra/a").string());
    EXPECT_EQ(index.roots, (std::vector<fs::path>{tree.at(".hidden"), tree.at("build"), tree.at("extra")}));
    EXPECT_EQ(index.unreadable, 2);  // the file and the root behind a link
    EXPECT_EQ(index.excluded, 2);    // the roots named ".hidden" and "build"
    EXPECT_EQ(index.visited, 2);     // extra and extra/a

    EXPECT_THROW(LocalProjectIndex::scan(tree.at("missing"), {}, {}, {}, Business()), fs::filesystem_error);
}

TEST(ProjectFolderScan, CountsLinksAndMarksSessionAndWorkingFolders) {
    Tree tree;
    tree.file("home/code/tool/Makefile");
    tree.link("home/code/tool/shortcut", tree.at("home/code"));
    tree.folder("home/code/work");
    tree.folder("home/code/sessioned");
    CatalogEntry entry;
    entry.session.engine = Engine::codex;
    entry.session.session = "abc";
    entry.session.folder = tree.at("home/code/sessioned").string();
    CatalogEntry remote = entry;
    remote.session.session = "far";
    remote.session.remote = true;

    tree.file("outside/Makefile");
    const LocalProjectIndex index = tree.scan(
        {}, {tree.at("home/code/work/").string(), "relative/work", tree.at("outside").string()}, {entry, remote});
    EXPECT_EQ(index.roots, std::vector<fs::path>{tree.at("home/code")});  // outside is on no mounted volume
    EXPECT_EQ(index.excluded, 1);
    EXPECT_EQ(find(index, tree.at("home/code/work"))->markers, Strings{"员工工作目录"});
    const LocalProject* sessioned = find(index, tree.at("home/code/sessioned"));
    EXPECT_EQ(sessioned->markers, Strings{"本机会话"});
    EXPECT_EQ(sessioned->sessionIDs, std::set<std::string>{"Codex:abc"});
}

TEST(ProjectFolderScan, OrdersByNameAsAFileBrowserAndSharesProductDates) {
    Tree tree;
    tree.file("home/a/Project 10/Makefile");
    tree.file("home/a/Project 9/Makefile");
    tree.file("home/b/Project 9/Makefile");
    tree.file("home/c/one/main.go", "", base);
    tree.file("home/c/one/Makefile", "", base);
    tree.file("home/c/two/Makefile", "", base + day);

    ProductFile file;
    file.name = "Shared";
    file.keys = {"shared"};
    file.localFolders = Strings{tree.at("home/c/one").string(), tree.at("home/c/two").string()};
    Business business;
    business.projectFiles = std::vector<Json>{toJson(file)};
    const LocalProjectIndex index = tree.scan({}, {}, {}, business);

    std::vector<std::string> paths;
    for (const LocalProject& item : index.items) paths.push_back(item.id());
    EXPECT_EQ(paths, (Strings{tree.at("home/a/Project 9"), tree.at("home/b/Project 9"), tree.at("home/a/Project 10"),
                              tree.at("home/c/one"), tree.at("home/c/two")}));
    EXPECT_EQ(index.items[3].modified, Date::fromUnix(base + day));
    EXPECT_EQ(index.items[4].modified, Date::fromUnix(base + day));
}

TEST(ProjectFolderScan, PassesOverProductFilesThatDoNotRead) {
    Tree tree;
    tree.file("home/c/one/Makefile", "", base);
    tree.file("home/c/two/Makefile", "", base + day);
    ProductFile file;
    file.name = "Shared";
    file.keys = {"shared"};
    file.localFolders = Strings{tree.at("home/c/one").string(), tree.at("home/c/two").string()};
    Business business;
    business.projectFiles = std::vector<Json>{
        Json::parse(R"({"name":"Atlas"})"),
        Json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Bad","summary":"","keys":[],"localFolders":")" +
                    tree.at("home/c/one").string() + R"("})"),
        toJson(file)};
    const LocalProjectIndex index = tree.scan({}, {}, {}, business);
    ASSERT_EQ(index.items.size(), 2u);
    // The file that reads still links both folders.
    EXPECT_EQ(index.items[0].modified, Date::fromUnix(base + day));
    EXPECT_EQ(index.items[1].modified, Date::fromUnix(base + day));
}

TEST(ProjectFolderScan, ReadsOnlySmallRegularFiles) {
    Tree tree;
    EXPECT_EQ(LocalProjectIndex::contents(tree.file("small", "bytes")), "bytes");
    EXPECT_EQ(LocalProjectIndex::contents(tree.file("empty")), "");
    EXPECT_EQ(LocalProjectIndex::contents(tree.file("limit", std::string(131071, 'x')))->size(), 131071u);
    EXPECT_EQ(LocalProjectIndex::contents(tree.file("large", std::string(131072, 'x'))), std::nullopt);
    tree.link("link", tree.at("small"));
    EXPECT_EQ(LocalProjectIndex::contents(tree.at("link")), std::nullopt);
    EXPECT_EQ(LocalProjectIndex::contents(tree.folder("folder")), std::nullopt);
    EXPECT_EQ(LocalProjectIndex::contents(tree.at("missing")), std::nullopt);
    ASSERT_EQ(::mkfifo(tree.at("pipe").c_str(), 0600), 0);
    EXPECT_EQ(LocalProjectIndex::contents(tree.at("pipe")), std::nullopt);  // and no wait for a writer
}

TEST(ProjectFolderScan, StopsWhenCancelled) {
    Tree tree;
    tree.file("home/code/a/Makefile");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(LocalProjectIndex::scan(tree.at("home"), {}, {}, {}, Business(), stop.get_token()), CancellationError);
}

TEST(ProjectFolderScan, QuickSecretTestNeverChangesTheAnswer) {
    // The names a scan meets, and names built to match each credential form.
    const Strings names = {"src", "my-app", "token=abcd1234", "password: hunter22", "sk-abcdefghijklmnop",
                           "AKIAABCDEFGHIJKLMNOP", "密码是abc12345", "notes_secret_key=xyzw", "a://u:p@host",
                           "Authorization: Bearer abcdefghijklmnop", "mysql -psecret", "eyJabcdefghijklmnopqrstuvw",
                           "ghp_abcdefghijklmnopqrst", "backup-2024", "-----BEGIN KEY", "ＰＡＳＳＷＯＲＤ=abcd"};
    for (const std::string& name : names) {
        const bool plain = SessionCatalog::secret().contains(name);
        EXPECT_EQ(CredentialForms::mayHold(name) && SessionCatalog::secret().contains(name), plain) << name;
    }
}

}  // namespace
}  // namespace brivel
