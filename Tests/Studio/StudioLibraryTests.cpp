/*
 * Checks where imported media land on disk, how their records are stored as JSON, and how a day's
 * figures are validated and added up. A path is built from the asset's owner and id, its folders
 * are made on demand, and an import takes either all the picked files or none. The import tests
 * start with a library folder that does not exist yet, so its absence after a refusal shows that
 * nothing was written. The last test touches no files, but depends on the current calendar, which
 * it replaces for its own run.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "BrivelCore/Business/StudioDay.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Studio/StudioLibrary.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// Sets the name alone; the other fields keep their defaults.
StudioAsset asset(const std::string& name) {
    StudioAsset asset;
    asset.name = name;
    return asset;
}

TEST(StudioLibraryTest, FilesAreNamedByOwnerIdAndAPlainExtension) {
    const StudioLibrary library{"/library"};
    StudioAsset clip = asset("Clip.MOV");
    // The picked file's name reaches the path only through its extension, in lower case:
    // "Clip.MOV" becomes the id followed by ".mov".
    EXPECT_EQ(library.url(clip), fs::path("/library") / clip.owner.text() / (clip.id.text() + ".mov"));
    // Up to ten plain letters are kept, and the eleventh turns the extension into "bin". So do a
    // stray sign, letters outside ASCII, an empty extension and a name whose one dot comes first.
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
    // The path comes back before there is a file at it; writing the file is left to the caller.
    const fs::path file = library.prepare(clip);
    EXPECT_EQ(file, library.url(clip));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Files::mode(file.parent_path()), Files::privateFolderMode);
    // The library folder was missing too, so both levels are made, and both must be private.
    EXPECT_EQ(Files::mode(library.folder), Files::privateFolderMode);
    EXPECT_EQ(library.prepare(clip), file);  // an existing folder is fine
}

TEST(StudioAssetTest, JsonNeedsAllFiveKeysAndAKnownKind) {
    StudioAsset clip = asset("clip.mp4");
    clip.kind = StudioAsset::Kind::film;
    // The half second has to survive the round trip.
    clip.created = Date{770000000.5};
    const std::string text = encodeJson(clip);
    EXPECT_NE(text.find("\"kind\":\"成片\""), std::string::npos);
    EXPECT_EQ(decodeJson<StudioAsset>(text), clip);
    // All five keys are there, so the unknown kind alone is the reason to refuse. The next case
    // has a known kind and lacks the owner.
    EXPECT_THROW(decodeJson<StudioAsset>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"音频","name":"a",)"
                                         R"("created":1,"owner":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"),
                 DecodingError);
    EXPECT_THROW(decodeJson<StudioAsset>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"视频","name":"a",)"
                                         R"("created":1})"),
                 DecodingError);
}

void write(const fs::path& file, const std::string& bytes) { Files::writeFileAtomically(file, bytes); }

TEST(StudioLibraryTest, ImportingChecksKindsAndRollsBack) {
    const TemporaryFolder folder("brivel-test-");
    const StudioLibrary library{folder.path() / "media"};
    const UUID owner;
    // The contents are mere words: an import goes by extension, file type and size, and does not
    // try to decode the media.
    write(folder.path() / "clip.MOV", "moov");
    write(folder.path() / "film.mp4", "mp4");
    write(folder.path() / "photo.png", "png");
    write(folder.path() / "empty.mp4", "");
    write(folder.path() / "notes.txt", "text");
    fs::create_directory(folder.path() / "folder.mp4");
    // The target is a file the import accepts, so a refusal of this entry is due to the link
    // itself.
    fs::create_symlink(folder.path() / "film.mp4", folder.path() / "link.mp4");
    const std::string refusal = "请选择本机图片或视频文件；成片须为 MP4，参考片须为视频。";
    using Kind = StudioAsset::Kind;
    // Each pair breaks one rule: an empty file, a folder, a link, an unknown extension, a film
    // that is not MP4, and a picture as reference.
    for (const auto& [name, kind] : std::vector<std::pair<std::string, std::optional<Kind>>>{
             {"empty.mp4", std::nullopt}, {"folder.mp4", std::nullopt}, {"link.mp4", std::nullopt},
             {"notes.txt", std::nullopt}, {"clip.MOV", Kind::film}, {"photo.png", Kind::reference}}) {
        try {
            library.importing({folder.path() / name}, owner, kind);
            // Reached when nothing was thrown. It records the failure and lets the remaining pairs
            // run.
            ADD_FAILURE() << name;
        } catch (const ClientError& error) {
            EXPECT_EQ(error.what(), refusal) << name;
        }
    }
    EXPECT_TRUE(library.importing({}, owner).empty());
    // Neither the six refusals nor the empty list made the folder.
    EXPECT_FALSE(fs::exists(library.folder));

    // With no kind given, the extension decides: MOV gives a video, PNG an image.
    const auto assets = library.importing({folder.path() / "clip.MOV", folder.path() / "photo.png"}, owner);
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].kind, Kind::video);
    EXPECT_EQ(assets[0].name, "clip.MOV");
    EXPECT_EQ(assets[0].owner, owner);
    EXPECT_EQ(assets[1].kind, Kind::image);
    EXPECT_EQ(Files::readFile(library.url(assets[0])), "moov");
    EXPECT_EQ(Files::mode(library.url(assets[1])), Files::privateFileMode);
    // A MOV file is refused as a film above but is fine as a reference, which can be any video.
    EXPECT_EQ(library.importing({folder.path() / "clip.MOV"}, owner, Kind::reference)[0].kind, Kind::reference);
    EXPECT_EQ(library.importing({folder.path() / "film.mp4"}, owner, Kind::film)[0].kind, Kind::film);

    // Four files are there by now. The next import names two good files before the bad one, and
    // the count must still be four afterwards: no copy of the good ones may stay.
    const auto before = std::distance(fs::directory_iterator(library.folder / owner.text()), {});
    EXPECT_THROW(library.importing({folder.path() / "film.mp4", folder.path() / "photo.png", folder.path() / "notes.txt"},
                                   owner),
                 ClientError);
    EXPECT_EQ(std::distance(fs::directory_iterator(library.folder / owner.text()), {}), before);
}

// A sparse file costs no disk where it is and its full size once copied: the import finds room
// for every picked file's full size before the first copy.
TEST(StudioLibraryTest, ImportingChecksRoomForTheFullSizesFirst) {
    const TemporaryFolder folder("brivel-test-");
    const StudioLibrary library{folder.path() / "media"};
    const fs::path small = folder.path() / "small.png";
    Files::writeFileAtomically(small, "png", fs::perms(0644));
    const fs::path sparse = folder.path() / "x.mp4";
    {
        // The stream is a temporary, closed at the end of the statement, so the byte is in the
        // file before the resize.
        std::ofstream(sparse).put('\0');
    }
    // Larger than all the room the volume has: only its last byte takes disk.
    fs::resize_file(sparse, fs::space(folder.path()).available + (std::uintmax_t{1} << 30));
    const UUID owner;
    try {
        // The small file comes first and would fit. If room were checked file by file, it would be
        // copied before the sparse one is refused, and the library folder would exist.
        library.importing({small, sparse}, owner);
        FAIL() << "imported";
    } catch (const ClientError& error) {
        const std::string message = error.what();
        // The size in the middle depends on the volume, so the fixed start and end are compared.
        EXPECT_TRUE(message.starts_with("磁盘空间不够：所选素材有 ") && message.ends_with("，请先腾出空间。")) << message;
    }
    EXPECT_FALSE(fs::exists(library.folder));
    // The same small file goes in alone, so the earlier refusal was due to the sparse one.
    EXPECT_EQ(library.importing({small}, owner).size(), 1u);
}

TEST(StudioDayTest, ValidationKeysAndTotals) {
    StudioDay day;
    EXPECT_NO_THROW(day.validate());
    // The values just outside the range on both sides; the largest count allowed is
    // 999,999,999,999.
    for (std::int64_t views : {std::int64_t{-1}, std::int64_t{1'000'000'000'000}}) {
        day.views = views;
        EXPECT_THROW(day.validate(), ClientError);
    }
    day.views = 999'999'999'999;
    EXPECT_NO_THROW(day.validate());
    // An unset figure differs from zero: qualified is refused while leads is unset, even at 0, and
    // passes once leads is 0 as well.
    day.qualified = 0;
    EXPECT_THROW(day.validate(), ClientError);
    day.leads = 0;
    EXPECT_NO_THROW(day.validate());

    // The key is the local day in the current calendar, so the zone is fixed here to make the
    // result the same on every machine.
    const Calendar::Override calendar(Calendar(*TimeZone::named("Asia/Shanghai")));
    // 2025-03-05 23:30 in Shanghai is 15:30 UTC.
    EXPECT_EQ(StudioDay::key(*Date::fromISO8601("2025-03-05T15:30:00Z")), "2025-03-05");

    // The total of no days has its figures unset, not zero.
    const StudioDay none = StudioDay::total({});
    EXPECT_EQ(none, StudioDay());
    StudioDay a{1, 2, 3, 1, Decimal(5), "a"};
    StudioDay b{10, 20, 30, 10, std::nullopt, "b"};
    // One missing cost leaves the summed cost unset rather than 5, so a partial sum does not pass
    // for the whole. The memos are dropped.
    const StudioDay sum = StudioDay::total({a, b});
    EXPECT_EQ(sum, (StudioDay{11, 22, 33, 11, std::nullopt, ""}));
    EXPECT_EQ(StudioDay::total({a, a}).cost, Decimal(10));
    // The memo is the one key that must be present; missing figures are read as unset.
    EXPECT_THROW(decodeJson<StudioDay>(R"({"views":1})"), DecodingError);
    EXPECT_EQ(decodeJson<StudioDay>(R"({"memo":""})"), StudioDay());
}

}  // namespace
}  // namespace brivel
