// PieceReader: a Reader for tests that hands out the given pieces one Read at a time (so a test
// decides where the reads split the input), then the end of the input or an error.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/httpclient/line_reader.h"

namespace velmar::httpclient {

class PieceReader : public Reader {
 public:
  explicit PieceReader(std::vector<std::string> pieces, std::optional<base::Error> err = std::nullopt)
      : pieces_(std::move(pieces)), err_(std::move(err)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    while (next_ < pieces_.size() && off_ == pieces_[next_].size()) {
      ++next_;
      off_ = 0;
    }
    if (next_ == pieces_.size()) {
      if (err_) return base::Fail(*err_);
      return size_t{0};
    }
    const std::string& p = pieces_[next_];
    const size_t k = std::min(n, p.size() - off_);
    std::copy_n(p.data() + off_, k, buf);
    off_ += k;
    return k;
  }

 private:
  std::vector<std::string> pieces_;
  std::optional<base::Error> err_;
  size_t next_ = 0, off_ = 0;
};

}  // namespace velmar::httpclient
