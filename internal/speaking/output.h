// The playback service's seams: where an utterance is played (OutputResolver, the device catalog in
// the program) and what plays it (OutputPlayer, the sound server's player in the program).
//
// An OutputSession is one utterance's audio path: Write hands over 24 kHz mono 16-bit PCM and
// returns once the player holds the bytes (not once they were heard); CloseInput marks the end of
// the audio; Wait blocks until everything written has been heard, or playing failed, and returns
// the outcome.
#pragma once

#include <memory>
#include <string_view>

#include "internal/audioio/catalog.h"
#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::speaking {

class OutputResolver {
 public:
  virtual ~OutputResolver() = default;
  virtual base::Result<audioio::ResolvedOutput> ResolveOutput(const base::Context& ctx, std::string_view id) const = 0;
};

class OutputSession {
 public:
  virtual ~OutputSession() = default;
  // Always succeeds; later calls do nothing.
  virtual base::Status CloseInput() = 0;
  virtual base::Status Wait() = 0;
  // Empty input succeeds at once; fails once the session is closed or has ended.
  virtual base::Status Write(std::string_view pcm) = 0;
};

class OutputPlayer {
 public:
  virtual ~OutputPlayer() = default;
  // A session that is ready to take audio, or why it is not.
  virtual base::Result<std::unique_ptr<OutputSession>> Start(const base::Context& ctx,
                                                             const audioio::ResolvedOutput& output) const = 0;
};

// The catalog as a resolver.
class CatalogResolver final : public OutputResolver {
 public:
  explicit CatalogResolver(audioio::Catalog catalog = {}) : catalog_(std::move(catalog)) {}
  base::Result<audioio::ResolvedOutput> ResolveOutput(const base::Context& ctx, std::string_view id) const override {
    return catalog_.ResolveOutput(ctx, id);
  }

 private:
  audioio::Catalog catalog_;
};

}  // namespace velmar::speaking
