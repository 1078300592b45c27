/*
 * Runs the ffprobe and ffmpeg programs as child processes, with a deadline and a cancellation, and
 * turns their failures into MediaError. One path asks ffprobe for a JSON description of the
 * streams and reduces it to the first real video track and the first audio track. The other passes
 * the caller's arguments to ffmpeg and hands back what it wrote to its standard output, if that
 * was asked for. Both quote the last line of the child's error text in the message.
 */
#include "BrivelCore/Foundation/MediaTool.hpp"

#include <cstdlib>

#include "BrivelCore/Foundation/Json.hpp"

namespace brivel::MediaTool {

namespace {

using namespace std::chrono_literals;

// ffprobe writes some figures as JSON strings ("start_time": "0.040000") and others as plain
// numbers, so both are read as text. Text that does not begin with a number, such as "N/A", gives
// `fallback`.
double number(const JsonObject& object, std::string_view key, double fallback) {
    const Json* value = object.find(key);
    if (!value) return fallback;
    const std::string text = value->isString() ? value->stringValue()
                             : value->isNumber() ? std::string(value->numberText())
                                                 : std::string();
    if (text.empty()) return fallback;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? fallback : parsed;
}

}  // namespace

// Trailing line breaks and spaces are skipped before the line start is sought: for "a\nb\n" the
// end is at `b`, the feed before it at index 1, and the result "b". Blank text gives an empty
// string.
std::string lastLine(const std::string& error) {
    std::size_t end = error.find_last_not_of("\r\n ");
    if (end == std::string::npos) return "";
    const std::size_t start = error.rfind('\n', end);
    return error.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

Probe probe(const std::filesystem::path& file, bool countFrames, const Cancellation& cancellation) {
    std::vector<std::string> arguments{"-v", "error", "-of", "json", "-show_streams"};
    // Counting makes ffprobe decode the video, which takes far longer than reading headers;
    // without it `frames` stays 0.
    if (countFrames) arguments.push_back("-count_frames");
    // "file:" keeps a name that looks like a protocol ("http:…") a plain file.
    arguments.push_back("file:" + file.string());
    Process::Launch launch(ffprobe, std::move(arguments));
    launch.output = Process::Output::capture(4 << 20);
    launch.error = Process::Output::capture(64 << 10);
    Process process(std::move(launch));
    const Process::Result result = process.wait(Process::Clock::now() + 30s, 10ms, cancellation);
    if (result.timedOut) throw MediaError("ffprobe timed out on " + file.filename().string());
    // Output that hit the cap is refused too, since JSON cut short cannot be relied on.
    if (!result.succeeded() || result.outputCapped) {
        throw MediaError("ffprobe cannot read " + file.filename().string() + ": " + lastLine(result.error));
    }
    const Json json = Json::parse(result.output);
    Probe probe;
    const Json* streams = json.isObject() ? json.objectValue().find("streams") : nullptr;
    // Without a stream list the result keeps its defaults, which is not treated as an error.
    if (!streams || !streams->isArray()) return probe;
    for (const Json& stream : streams->arrayValue()) {
        if (!stream.isObject()) continue;
        const JsonObject& object = stream.objectValue();
        const Json* type = object.find("codec_type");
        if (!type || !type->isString()) continue;
        const Json* disposition = object.find("disposition");
        const Json* picture = disposition && disposition->isObject() ? disposition->objectValue().find("attached_pic") : nullptr;
        // Later video tracks are ignored, and so are cover pictures, which ffprobe also lists as
        // video.
        if (type->stringValue() == "video" && !probe.hasVideo && !(picture && picture->isNumber() && picture->numberText() == "1")) {
            probe.hasVideo = true;
            probe.videoStart = number(object, "start_time", 0);
            probe.videoDuration = number(object, "duration", std::nan(""));
            probe.width = static_cast<int>(number(object, "width", 0));
            probe.height = static_cast<int>(number(object, "height", 0));
            probe.frames = static_cast<std::size_t>(number(object, "nb_read_frames", 0));
            if (const Json* sides = object.find("side_data_list"); sides && sides->isArray()) {
                for (const Json& side : sides->arrayValue()) {
                    // Passing the present value as the fallback keeps a rotation already found
                    // when a later entry has none.
                    if (side.isObject()) probe.rotation = static_cast<int>(number(side.objectValue(), "rotation", probe.rotation));
                }
            }
        } else if (type->stringValue() == "audio" && !probe.hasAudio) {
            probe.hasAudio = true;
            probe.audioStart = number(object, "start_time", 0);
            probe.audioDuration = number(object, "duration", std::nan(""));
        }
    }
    return probe;
}

std::string run(std::vector<std::string> arguments, std::chrono::seconds deadline, const Cancellation& cancellation,
                std::size_t outputCap) {
    // Global options go in front of the caller's. With -nostdin ffmpeg does not read commands from
    // the standard input it inherits.
    arguments.insert(arguments.begin(), {"-nostdin", "-hide_banner", "-loglevel", "error"});
    Process::Launch launch(ffmpeg, std::move(arguments));
    launch.error = Process::Output::capture(64 << 10);
    // With a cap of 0 no capture is set up for standard output, as suits a command that writes to
    // a file.
    if (outputCap > 0) launch.output = Process::Output::capture(outputCap);
    Process process(std::move(launch));
    Process::Result result = process.wait(Process::Clock::now() + deadline, 10ms, cancellation);
    // The timeout is checked first so that it is reported as such and not as a failed command.
    if (result.timedOut) throw MediaError("ffmpeg timed out");
    if (!result.succeeded()) throw MediaError("ffmpeg failed: " + lastLine(result.error));
    if (result.outputCapped) throw MediaError("ffmpeg wrote more than expected");
    return std::move(result.output);
}

}  // namespace brivel::MediaTool
