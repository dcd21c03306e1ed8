#include "internal/longmemory/ordered_file_search.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace velmar::longmemory {
namespace {

// Few files are not worth a task; more tasks than this gain nothing on the reads.
constexpr size_t kFilesPerTask = 64;
constexpr size_t kMaxTasks = 8;

class OrderedSearch {
 public:
  OrderedSearch(const base::Context& ctx, const std::vector<SearchedFile>& files,
                const std::string& lowered_query, size_t limit)
      : ctx_(ctx),
        files_(files),
        query_(lowered_query),
        limit_(limit),
        needed_(files.size()),
        outcomes_(files.size()),
        done_(files.size(), false) {}

  // Searches files until none is left that the answer needs.
  void Work() {
    while (!ctx_.Done()) {
      const size_t index = next_.fetch_add(1);
      if (index >= needed_.load()) return;
      FileLineSearch search{.RelativePath = files_[index].RelativePath,
                            .FullPath = files_[index].FullPath,
                            .LoweredQuery = query_,
                            .Limit = limit_};
      base::Status searched = searchMemoryFile(search);
      finish(index, searched ? Outcome{std::move(search)} : Outcome{base::Fail(searched.error())});
    }
  }

  base::Result<std::vector<FileLineSearch>> Answer() {
    if (auto err = ctx_.Err()) return base::Fail(*err);
    std::vector<FileLineSearch> answer;
    size_t found = 0;
    for (size_t i = 0; i < needed_.load() && found < limit_; ++i) {
      if (!outcomes_[i]) return base::Fail(outcomes_[i].error());
      found += outcomes_[i]->Matches.size();
      answer.push_back(std::move(*outcomes_[i]));
    }
    return answer;
  }

 private:
  using Outcome = base::Result<FileLineSearch>;

  // Once the files searched without a gap from the first hold limit matches, or one of them failed,
  // no later file is needed.
  void finish(size_t index, Outcome outcome) {
    std::lock_guard lock(mu_);
    outcomes_[index] = std::move(outcome);
    done_[index] = true;
    while (frontier_ < files_.size() && done_[frontier_]) {
      const Outcome& at = outcomes_[frontier_++];
      found_ += at ? at->Matches.size() : limit_;
      if (found_ >= limit_) {
        needed_.store(std::min(needed_.load(), frontier_));
        return;
      }
    }
  }

  const base::Context& ctx_;
  const std::vector<SearchedFile>& files_;
  const std::string& query_;
  const size_t limit_;
  std::atomic<size_t> next_ = 0;
  std::atomic<size_t> needed_;  // the files from this index on are not needed

  // Guards the fields below; held only to record an outcome.
  std::mutex mu_;
  std::vector<Outcome> outcomes_;  // by file; those not searched stay an empty search
  std::vector<bool> done_;
  size_t frontier_ = 0;  // the files before it are all done
  size_t found_ = 0;     // the matches of the files before frontier_
};

}  // namespace

base::Result<std::vector<FileLineSearch>> searchFilesInOrder(const base::Context& ctx,
                                                             const std::vector<SearchedFile>& files,
                                                             const std::string& lowered_query, size_t limit) {
  OrderedSearch search(ctx, files, lowered_query, limit);
  const size_t hardware = std::max<size_t>(std::thread::hardware_concurrency(), 1);
  const size_t tasks = std::min({kMaxTasks, hardware, files.size() / kFilesPerTask + 1});
  {
    std::vector<std::jthread> helpers;
    for (size_t i = 1; i < tasks; ++i) helpers.emplace_back([&search] { search.Work(); });
    search.Work();
  }
  return search.Answer();
}

}  // namespace velmar::longmemory
