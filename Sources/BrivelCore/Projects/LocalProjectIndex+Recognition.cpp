/*
 * Decides from one folder's listing whether it is a project and builds its record. A single pass
 * over the entries gathers markers, materials, candidate files and a version, and hands subfolders
 * on through the shared worklist; a verdict follows, and only a folder with at least one marker
 * has its manifest, property list and README read for names and versions. Those reads go through
 * contents(), which accepts only small regular files. State is updated even when no project
 * results, since subfolders, counts and source dates matter to the rest of the scan.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <unordered_set>

#include "BrivelCore/Business/ProductFinding.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/PropertyList.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/ProjectGuess.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Projects/FolderRecognition.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"

namespace brivel {

namespace {

using Names = std::unordered_set<std::string_view>;

constexpr std::size_t contentLimit = 131072;
// Only this much of a README is looked at for its heading.
constexpr std::size_t headingBytes = 256;

// The sets hold views of string literals, which last as long as the program, and their entries are
// lower case, so a name is lower-cased before it is looked up.
const Names& versionControl() {
    static const Names names = {".git", ".hg", ".svn"};
    return names;
}
const Names& bundles() {
    static const Names names = {"xcodeproj", "xcworkspace", "sln", "csproj", "uproject", "kicad_pro", "code-workspace"};
    return names;
}
const Names& sources() {
    static const Names names = {"swift", "py", "ts", "rs", "go", "cpp", "js", "blend", "stl", "step", "3mf", "scad"};
    return names;
}
const Names& documents() {
    static const Names names = {"md", "txt", "doc", "docx", "pdf", "xlsx", "xls", "csv", "pptx", "pages", "numbers"};
    return names;
}
const Names& manifests() {
    static const Names names = {"package.json",  "pyproject.toml", "setup.py",         "requirements.txt", "cargo.toml",
                                "go.mod",        "package.swift",  "pom.xml",          "build.gradle",     "build.gradle.kts",
                                "cmakelists.txt", "composer.json", "gemfile",          "pubspec.yaml",     "project.godot",
                                "mix.exs",       "platformio.ini", "project.toml",     "docker-compose.yml", "compose.yaml",
                                "makefile"};
    return names;
}
const Names& readmes() {
    static const Names names = {"readme", "readme.md", "readme.rst", "readme.txt"};
    return names;
}
const Names& sourceFolders() {
    static const Names names = {"src", "sources", "tests", "lib", "app"};
    return names;
}
// Looked up with the entry name as written, unlike the other sets.
const Names& readmeContext() {
    static const Names names = {"src", "docs", "scripts", "tests"};
    return names;
}
// Names that say nothing about which project a folder belongs to; recognise() replaces them or
// puts the parent folder's name in front.
const Names& generic() {
    static const Names names = {"src",    "docs",   "doc",     "app",    "frontend", "backend", "web",
                                "client", "server", "center",  "api",    "mobile",   "ios",     "android",
                                "desktop", "项目",  "文档",    "资料",   "交付文件"};
    return names;
}
// Searched anywhere in the lower-cased file name, so "BOM_v2.xlsx" is found through "bom".
constexpr std::array<std::string_view, 17> evidenceWords = {
    "物料", "bom", "验收", "技术方案", "交付", "立项", "项目计划", "项目记忆", "需求文档",
    "产品需求", "项目说明", "部署手册", "操作手册", "prd", "handoff", "设计说明", "质量总结"};

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The path extension as the platform reads it: after the last "." that is neither the name's
// first character nor its last.
std::string_view extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // ".bashrc" and "notes." have no extension, while "a.tar.gz" has "gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

std::optional<Date> modificationDate(const struct stat& status) {
    return Date::fromUnix(static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

// The result is in standardised form, so it can serve as a key beside the other folder paths:
// "/a/b" gives "/a", and "/a" gives "/".
std::string parentPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return LocalProjectIndex::standardized(path + "/..");
    return LocalProjectIndex::standardized(slash == 0 ? "/" : path.substr(0, slash));
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isGeneric(std::string_view name) { return generic().contains(FolderRecognition::lowered(name)); }

bool hasNonASCIILetter(std::string_view word) {
    for (const char32_t c : Text::codePoints(word))
        if (c >= 0x80 && Text::isLetter(c)) return true;
    return false;
}

// The README's first line, when it is a "# " heading without anything unsafe.
void readHeading(const std::filesystem::path& readme, std::vector<std::string>& aliases) {
    const auto bytes = LocalProjectIndex::contents(readme);
    if (!bytes) return;
    // The cut at 256 bytes may fall inside a multi-byte character, so the text is repaired before
    // it is split and tested.
    const std::string text = Text::repairedUTF8(std::string_view(*bytes).substr(0, headingBytes));
    const std::vector<std::string_view> lines = Text::pieces(text, '\n');
    if (lines.empty()) return;
    std::string line(lines.front());
    // A README written with CR LF ends its heading with the CR, which is no part of the title.
    if (line.ends_with('\r')) line.pop_back();
    if (!line.starts_with("# ") || ProductFinding::unsafe(line)) return;
    const std::string title = Text::trimming(std::string_view(line).substr(2), std::u32string_view(U" \t"));
    // "# 星图 Desk" yields the aliases "星图 Desk" and "星图", while "# Star Desk" yields only the whole
    // title, as its first word has no letter outside ASCII. A title of one such word is added
    // twice; recognise() removes repeats.
    if (ProductFinding::valid(title)) aliases.push_back(title);
    const std::vector<std::string_view> words = Text::pieces(title, ' ');
    if (!words.empty() && ProductFinding::valid(words.front()) && hasNonASCIILetter(words.front()))
        aliases.emplace_back(words.front());
}

// The version of an Info.plist candidate that is no link and lies under no link.
std::optional<ProjectVersion> plistVersion(const std::filesystem::path& candidate) {
    const std::string plain = LocalProjectIndex::standardized(candidate.string());
    char resolved[PATH_MAX];
    // realpath fails for a missing file, and its result differs from the plain path as soon as any
    // component is a link. O_NOFOLLOW in contents() covers only the last component, so this
    // comparison is what rules out linked folders above it.
    if (!::realpath(candidate.c_str(), resolved) || LocalProjectIndex::standardized(resolved) != plain) return std::nullopt;
    const auto bytes = LocalProjectIndex::contents(candidate);
    if (!bytes) return std::nullopt;
    const auto text = PropertyList::topLevelString(*bytes, "CFBundleShortVersionString");
    return text ? ProjectVersion::read(*text, candidate) : std::nullopt;
}

}  // namespace

std::string FolderRecognition::lowered(std::string_view name) {
    // Names with other characters need the full Unicode mapping; the loop below changes only the
    // bytes from A to Z.
    if (!isASCII(name)) return Text::lowercased(name);
    std::string result(name);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return result;
}

bool FolderRecognition::isPackage(std::string_view name) {
    // The folder forms that the file browser of the machines the team came from shows as one
    // document; Linux marks no folder as a package, so the extension decides.
    static const Names packages = {"app",   "bundle", "framework", "plugin", "kext",  "appex", "xcarchive", "playground",
                                   "photoslibrary", "musiclibrary", "rtfd", "pages", "numbers", "key", "dsym", "wdgt"};
    return packages.contains(lowered(extension(name)));
}

bool FolderRecognition::secretName(std::string_view name) {
    return CredentialForms::holds(name);
}

std::optional<std::string> LocalProjectIndex::contents(const std::filesystem::path& file) {
    // Opened without following a link and without waiting on a pipe; the checks then hold for
    // the very file that is read. Linux has no cloud placeholders to pass over.
    const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor) return std::nullopt;
    struct stat status {};
    // The size is checked on the open descriptor, so it belongs to the file being read even if the
    // name is replaced meanwhile. A file of exactly 131072 bytes is already too large. An empty
    // file passes and gives an empty string, which differs from nothing.
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::size_t>(status.st_size) >= contentLimit)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t read = 0;
    // read() may deliver less than was asked for, so the loop goes on until the size seen above is
    // reached. An interrupted call is repeated, and any other error discards the whole content.
    while (read < bytes.size()) {
        const ssize_t count = ::read(descriptor.get(), bytes.data() + read, bytes.size() - read);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        // The file became shorter after its size was taken; the resize below cuts off the unfilled
        // rest.
        if (count == 0) break;
        read += static_cast<std::size_t>(count);
    }
    bytes.resize(read);
    return bytes;
}

// `path` must be the folder's standardised path, since it is looked up in the linked files, the
// session folders and the working folders, and its parent becomes a key of sourceDates.
// `directory` must stay open during the call, because entries are examined relative to it.
// Cancellation is thrown out of the listing loop.
std::optional<FolderRecognition::Result> FolderRecognition::recognise(const std::filesystem::path& folder,
                                                                      const std::string& path, std::string_view name,
                                                                      int directory, const std::vector<Entry>& listing,
                                                                      State& state) {
    static const Regex versionDocument(R"((?i)(?:^|[_ -])(v[0-9]{1,3}(?:[.][0-9]{1,4}){0,3})(?:设计|需求|产品说明))");
    static const Regex versionFolder(R"((?i)^v[0-9])");

    std::vector<std::string> markers;
    std::vector<std::string> materials;
    bool hasSource = false;
    std::optional<Date> modified;
    std::optional<std::filesystem::path> readme;
    std::optional<std::filesystem::path> manifest;
    // The version in the folder's own name is kept apart from `version`, which a manifest or
    // property list may replace, because the "版本目录" marker and the version group depend on the
    // folder name alone.
    const std::optional<ProjectVersion> folderVersion = ProjectVersion::read(name, folder);
    std::optional<ProjectVersion> version = folderVersion;
    std::optional<ProjectVersion> documentVersion;
    bool readmeContextNamed = false;

    // The entries whose dates count. They are read only once the folder turns out to need its
    // date (a project, or a source folder that passes its date up): most folders of a tree are
    // neither, and a date read for them would be thrown away.
    std::vector<const std::string*> dated;
    const auto readDates = [&] {
        // Keeps the latest date among the entries. Names that match the secret pattern are not
        // examined, and an entry that has vanished or cannot be read is passed over without being
        // counted.
        for (const std::string* entry : dated) {
            if (secretName(*entry)) continue;
            struct stat status {};
            if (::fstatat(directory, entry->c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const auto date = modificationDate(status);
            if (date && (!modified || *date > *modified)) modified = date;
        }
    };

    for (std::size_t index = 0; index < listing.size(); ++index) {
        // Also true for index 0, so even a short listing checks for cancellation once.
        if (index % 256 == 0) checkCancellation(state.cancellation);
        const std::string& entry = listing[index].name;
        if (readmeContext().contains(entry)) readmeContextNamed = true;
        const std::string lower = lowered(entry);
        // Hidden entries are ignored except for version control folders, which mark a project.
        if (entry.starts_with('.') && !versionControl().contains(lower)) continue;

        unsigned char type = listing[index].type;
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(directory, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                ++state.unreadable;
                continue;
            }
            // Anything that is neither a folder nor a link is treated as a file here; contents()
            // later refuses what is not regular.
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
        }
        const bool isDirectory = type == DT_DIR;
        std::string entryPath;
        // The root needs its own case, or its entries would begin with "//" and not match the
        // paths in the mount table.
        if (isDirectory) entryPath = path == "/" ? "/" + entry : path + "/" + entry;
        // Links and other mounted volumes are counted and left, which keeps the walk inside the
        // tree it started in. This must come before the markers and the worklist below. The mount
        // table is asked only about folders, the only entries for which entryPath is filled.
        if (type == DT_LNK || (isDirectory && state.mounts.isMountPoint(entryPath))) {
            ++state.excluded;
            continue;
        }
        const std::string ext = lowered(extension(entry));
        // The entry need not be a folder to count as a marker, and leaving the loop step here
        // keeps a ".git" folder off the worklist.
        if (versionControl().contains(lower)) {
            markers.push_back(entry);
            continue;
        }
        if (entry.starts_with('~') || lower.find("密码") != std::string::npos || lower.find("凭证") != std::string::npos)
            continue;
        // Some of these are folders, such as "Tool.xcodeproj". They add the marker ".xcodeproj"
        // and are not walked, since the step ends before the worklist.
        if (bundles().contains(ext)) {
            markers.push_back("." + ext);
            continue;
        }
        if (isDirectory) {
            // Subfolders are queued whether or not this folder turns out to be a project.
            if (!isPackage(entry)) state.worklist.push_back(folder / entry);
            continue;
        }

        const bool source = sources().contains(ext);
        const bool document = documents().contains(ext);
        const bool isManifest = manifests().contains(lower);
        hasSource = hasSource || source;
        // The pointer refers to the name inside `listing`, which must not change before
        // readDates() runs.
        if (source || document || isManifest) dated.push_back(&entry);

        std::optional<RegexMatch> match;
        // Looks for a version directly followed by a word for a design, requirement or product
        // document, as in "tool_v1.2设计说明.docx".
        if ((ext == "md" || ext == "docx" || ext == "pdf") && (match = versionDocument.firstMatch(entry)) &&
            !ProductFinding::unsafe(entry)) {
            // Only the captured "v1.2" is passed on: ProjectVersion::read wants an end or a
            // separator after the number and would find nothing in the full name, where "设"
            // follows.
            const auto found = ProjectVersion::read(match->text(1), folder / entry);
            // The highest version among the documents wins, and of two equal ones the first listed
            // stays.
            if (found && found->newer(documentVersion)) documentVersion = found;
            materials.push_back(entry);
            continue;
        }
        if (isManifest) {
            markers.push_back(entry);
            // Only this manifest is opened later for a name and a version; the others serve as
            // markers alone.
            if (lower == "package.json") manifest = folder / entry;
            continue;
        }
        if (readmes().contains(lower) || (lower.starts_with("readme_") && ext == "md")) {
            // "readme.md" replaces a README found earlier, whatever the order of the listing;
            // otherwise the first one found stays.
            if (!readme || lower == "readme.md") readme = folder / entry;
            continue;
        }
        // Among plain documents only those with a telling word in their name become materials. One
        // is enough to make the folder a project, through the "项目资料" marker below.
        if (document && !secretName(entry) &&
            std::any_of(evidenceWords.begin(), evidenceWords.end(),
                        [&](std::string_view word) { return lower.find(word) != std::string::npos; }))
            materials.push_back(entry);
    }

    // The verdict.
    const bool passesDateUp = hasSource && markers.empty() && sourceFolders().contains(lowered(name));
    const auto linked = state.linked.find(path);
    if (linked != state.linked.end()) markers.push_back("已关联");
    // A version in the name is not enough by itself: a folder "v1.2" needs a source file or a
    // README to get this marker.
    if (folderVersion && (hasSource || readme)) markers.push_back("版本目录");
    if (state.sessionFolders.contains(path)) markers.push_back("本机会话");
    if (state.workingFolders.contains(path)) markers.push_back("员工工作目录");
    if (!materials.empty()) markers.push_back("项目资料");
    // Must follow the other markers, because it tests whether there are any. A README alone makes
    // no project; it needs another marker, or source files in a folder named with "_" or "-", or
    // an entry such as "src" or "docs" beside it.
    if (readme && (!markers.empty() || (hasSource && name.find_first_of("_-") != std::string_view::npos) || readmeContextNamed))
        markers.push_back("README");
    if (passesDateUp || !markers.empty()) readDates();
    // A source folder without markers of its own, such as "tool/src", leaves its latest date under
    // the path of "tool". Several source folders may share one parent, so the latest date is kept,
    // starting from the distant past.
    if (passesDateUp && modified) {
        Date& date = state.sourceDates.try_emplace(parentPath(path), Date::distantPast()).first->second;
        date = std::max(date, *modified);
    }
    // From here on the folder is a project, and files are opened only past this point.
    if (markers.empty()) return std::nullopt;

    // The record.
    std::string projectName = ProjectGuess::name(path).value_or(std::string(name));
    std::vector<std::string> aliases;
    if (manifest) {
        if (const auto bytes = LocalProjectIndex::contents(*manifest)) {
            try {
                const Json package = Json::parse(*bytes);
                if (package.isObject()) {
                    const Json* given = package.objectValue().find("version");
                    // A version that can be read from the manifest replaces the one from the
                    // folder name. For "1.2.0-beta" nothing is read, and the folder's version
                    // stays.
                    if (given && given->isString())
                        if (auto found = ProjectVersion::read(given->stringValue(), *manifest)) version = std::move(found);
                    const Json* packageName = package.objectValue().find("name");
                    if (packageName && packageName->isString()) {
                        const std::vector<std::string_view> pieces = Text::pieces(packageName->stringValue(), '/');
                        // The last piece drops a scope: "@team/dashboard" gives "dashboard".
                        // Generic names such as "web" are not taken, as they would tie unrelated
                        // projects together.
                        if (!pieces.empty() && ProductFinding::valid(pieces.back()) && !isGeneric(pieces.back())) {
                            aliases.emplace_back(pieces.back());
                            // A usable package name also replaces a generic folder name, which is
                            // why this runs before the parent's name is put in front below.
                            if (isGeneric(projectName)) projectName = pieces.back();
                        }
                    }
                }
            } catch (const DecodingError&) {
                // A malformed manifest tells nothing; the folder is a project all the same.
            }
        }
    }
    // If the name is still generic, the parent folder tells it apart: "web" inside "shop" becomes
    // "shop web".
    if (isGeneric(projectName)) projectName = lastComponent(parentPath(path)) + " " + projectName;
    // A property list is tried only when there is no version or the one at hand came from the
    // folder name. A version read from the manifest has the manifest as its source and is kept.
    // The first candidate that yields a version ends the search.
    if (!version || version->source == folder) {
        for (const char* candidate : {"Info.plist", "Support/Info.plist"}) {
            if (auto found = plistVersion(folder / candidate)) {
                version = std::move(found);
                break;
            }
        }
    }
    if (readme) readHeading(*readme, aliases);
    // Comes last so that the product file's name has the final word; the name found so far and the
    // file's keys stay usable as aliases.
    if (linked != state.linked.end()) {
        aliases.push_back(projectName);
        aliases.insert(aliases.end(), linked->second.keys.begin(), linked->second.keys.end());
        projectName = linked->second.name;
    }

    Result result;
    LocalProject& project = result.project;
    project.directory = folder;
    project.name = std::move(projectName);
    // A listing comes in no set order, so the lists are sorted to give the same record on each
    // scan. For the aliases the sort is also what lets unique() find repeats, which it detects
    // only between neighbours.
    std::sort(markers.begin(), markers.end());
    project.markers = std::move(markers);
    std::sort(materials.begin(), materials.end());
    project.materials = std::move(materials);
    std::sort(aliases.begin(), aliases.end());
    aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());
    project.aliases = std::move(aliases);
    project.modified = modified;
    // A version taken from a document's name is used only when neither folder name, manifest nor
    // property list gave one.
    project.version = version ? version : documentVersion;
    // Only sessions that are not remote and whose folder is exactly this path are taken, not those
    // of subfolders. reconcile() uses these ids to decide which signals that came by folder belong
    // to the project.
    for (const CatalogEntry& entry : *state.sessions)
        if (!entry.session.remote && entry.session.folder == path) project.sessionIDs.insert(entry.session.id());
    // A folder such as "/a/tool/v2" is filed under "/a/tool". A folder linked to a product file
    // stands for itself, and one named "v2-beta" has no folder version and so gets no group.
    if (folderVersion && linked == state.linked.end() && versionFolder.contains(name)) result.versionGroup = parentPath(path);
    return result;
}

}  // namespace brivel
