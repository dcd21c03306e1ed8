/*
 * Has ffmpeg print the DirectShow devices and parses that text into microphones and cameras with
 * stable IDs. ListDirectShowAudio narrows ListDirectShow, which runs the command through the
 * caller's runner and hands its output to ParseDirectShowListing. Parsing needs no process, so it
 * works on any captured text.
 */
#include "internal/audioio/directshow_listing.h"

#include <re2/re2.h>

#include <map>

#include "internal/audioio/device_id.h"
#include "internal/base/text.h"

namespace velmar::audioio {
namespace {

struct Entry {
  std::string name;
  std::string alternative;
};

std::vector<DirectShowDevice> WithIDs(const std::vector<Entry>& entries, std::string_view prefix) {
  std::map<std::string, int, std::less<>> seen;
  std::vector<DirectShowDevice> devices;
  for (const Entry& entry : entries) {
    // Tells namesakes apart: two devices "Mic" without alternative names get the keys "Mic#0" and
    // "Mic#1", though both keep the specifier "Mic". Entries with an alternative name advance the
    // count too.
    const int occurrence = seen[entry.name]++;
    const std::string key =
        entry.alternative.empty() ? entry.name + "#" + std::to_string(occurrence) : entry.alternative;
    devices.push_back({.ID = DeviceID(prefix, key),
                       .Name = entry.name,
                       .Specifier = entry.alternative.empty() ? entry.name : entry.alternative});
  }
  return devices;
}

}  // namespace

std::vector<std::string> DirectShowListingArgs() {
  return {"-hide_banner", "-list_devices", "true", "-f", "dshow", "-i", "dummy"};
}

DirectShowListing ParseDirectShowListing(std::string_view output) {
  // Matched partially, so text may precede the quoted name, but the kind must end the line.
  static const RE2 kDeviceLine(R"re("(.+)"\s+\((audio|video)\)$)re");
  static const RE2 kAlternativeLine(R"re(Alternative name "(.+)"$)re");
  std::vector<Entry> audio, video;
  // Points into one of the two vectors. A push_back may reallocate that vector, so the pointer is
  // set again right after each one.
  Entry* latest = nullptr;
  for (std::string_view raw : base::Split(output, '\n')) {
    // Trimming matters to the "$" in both patterns, which trailing white space would defeat.
    const std::string_view line = base::TrimSpace(raw);
    std::string name, kind, alternative;
    if (RE2::PartialMatch(line, kDeviceLine, &name, &kind)) {
      std::vector<Entry>& list = kind == "audio" ? audio : video;
      list.push_back({.name = std::string(base::TrimSpace(name))});
      latest = &list.back();
    } else if (latest != nullptr && RE2::PartialMatch(line, kAlternativeLine, &alternative)) {
      latest->alternative = std::string(base::TrimSpace(alternative));
    }
  }
  return {.Audio = WithIDs(audio, kDirectShowAudioPrefix), .Video = WithIDs(video, kDirectShowVideoPrefix)};
}

base::Result<DirectShowListing> ListDirectShow(const base::Context& ctx, const std::string& ffmpeg,
                                               const CommandRunner& run) {
  CommandOutput result = run(ctx, ffmpeg, DirectShowListingArgs());
  DirectShowListing listing = ParseDirectShowListing(result.Output);
  // ffmpeg exits with an error after listing, since "dummy" cannot be opened, so a failed run
  // counts as failure only if nothing was parsed. A successful run without devices returns an
  // empty listing.
  if (!result.Run && listing.Audio.empty() && listing.Video.empty())
    return base::Fail("枚举 Windows 音视频设备失败");
  return listing;
}

base::Result<std::vector<DirectShowDevice>> ListDirectShowAudio(const base::Context& ctx, const std::string& ffmpeg,
                                                                const CommandRunner& run) {
  VELMAR_ASSIGN_OR_RETURN(DirectShowListing listing, ListDirectShow(ctx, ffmpeg, run));
  // Cameras alone pass ListDirectShow, so the lack of a microphone is caught here.
  if (listing.Audio.empty()) return base::Fail("没有发现可用的录音输入设备");
  return std::move(listing.Audio);
}

}  // namespace velmar::audioio
