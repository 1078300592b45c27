#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Studio/StudioLibrary.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

StudioAsset asset(const std::string& name) {
    StudioAsset asset;
    asset.name = name;
    return asset;
}

TEST(StudioLibraryTest, FilesAreNamedByOwnerIdAndAPlainExtension) {
    const StudioLibrary library{"/library"};
    StudioAsset clip = asset("Clip.MOV");
    EXPECT_EQ(library.url(clip), fs::path("/library") / clip.owner.text() / (clip.id.text() + ".mov"));
    for (const auto& [name, extension] :
         std::vector<std::pair<std::string, std::string>>{{"Picture.HEIC", "heic"},
                                                          {"notes", "bin"},
                                                          {"photo.jpeg~", "bin"},
                                                          {"a.abcdefghijk", "bin"},
                                                          {"a.abcdefghij", "abcdefghij"},
                                                          {".hidden", "bin"},
                                                          {"trailing.", "bin"},
                                                          {"片段.视频", "bin"}}) {
        EXPECT_EQ(library.url(asset(name)).extension().string(), "." + extension) << name;
    }
}

TEST(StudioLibraryTest, PrepareMakesThePrivateOwnerFolderOnly) {
    const TemporaryFolder folder("brivel-test-");
    const StudioLibrary library{folder.path() / "media"};
    const StudioAsset clip = asset("clip.mp4");
    const fs::path file = library.prepare(clip);
    EXPECT_EQ(file, library.url(clip));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Files::mode(file.parent_path()), Files::privateFolderMode);
    EXPECT_EQ(Files::mode(library.folder), Files::privateFolderMode);
    EXPECT_EQ(library.prepare(clip), file);  // an existing folder is fine
}

TEST(StudioAssetTest, JsonNeedsAllFiveKeysAndAKnownKind) {
    StudioAsset clip = asset("clip.mp4");
    clip.kind = StudioAsset::Kind::film;
    clip.created = Date{770000000.5};
    const std::string text = encodeJson(clip);
    EXPECT_NE(text.find("\"kind\":\"成片\""), std::string::npos);
    EXPECT_EQ(decodeJson<StudioAsset>(text), clip);
    EXPECT_THROW(decodeJson<StudioAsset>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"音频","name":"a",)"
                                         R"("created":1,"owner":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"),
                 DecodingError);
    EXPECT_THROW(decodeJson<StudioAsset>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"视频","name":"a",)"
                                         R"("created":1})"),
                 DecodingError);
}

}  // namespace
}  // namespace brivel
