/*
 * Checks the instance lock against real files in temporary folders, and against a real process for
 * the /proc listing. Most tests go through hooksIn, which swaps the process listing for a fixed
 * one, empty by default, so that the file lock alone decides. One process can play two pets: flock
 * belongs to the open file description, so a second open of the same file conflicts even here.
 */
#include "cmd/velmar-pet/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/base/json.h"
#include "internal/base/time.h"
#include "tests/support/proc_table.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmar::pet {
namespace {

constexpr char kAddress[] = "http://127.0.0.1:8765";

// dir is captured by reference and must outlive the hooks; listed is copied.
InstanceLockHooks hooksIn(const testsupport::TempDir& dir, std::vector<ListedProcess> listed = {}) {
  return {.pet_processes = [listed] { return listed; }, .base_folder = [&dir] { return dir.path().string(); }};
}

// A trailing slash counts as part of the address and changes the hash, while outer spaces and the
// newline do not.
TEST(PetInstanceLock, FileNamesFollowTheTrimmedAddress) {
  EXPECT_EQ(std::filesystem::path(PetInstanceLockPath("/c", kAddress)).filename(), "desktop-pet-72b0e86b156f08eb.lock");
  EXPECT_EQ(std::filesystem::path(PetInstanceLockPath("/c", "http://127.0.0.1:8765/")).filename(),
            "desktop-pet-9e43572747173ea6.lock");
  EXPECT_EQ(PetInstanceLockPath("/c", "  http://127.0.0.1:8765\n"), "/c/velmar/desktop-pet-72b0e86b156f08eb.lock");
}

// Whatever a file nobody holds contains, the pet takes it over and writes its own record.
TEST(PetInstanceLock, TakesOverAFileNobodyHolds) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
  } cases[] = {
      {"no file", std::nullopt},
      {"empty", ""},
      {"garbage", "garbage"},
      {"a pid of 0", "{\"pid\":0,\"serverURL\":\"http://127.0.0.1:8765\"}\n"},
      {"a record of a live process that is no pet", "{\"pid\":1,\"serverURL\":\"http://127.0.0.1:8765\"}\n"},
      {"a longer record than the new one",
       "{\"pid\":2147483647,\"serverURL\":\"http://127.0.0.1:8765\",\"createdAt\":\"" + std::string(200, 'x') +
           "\"}\n"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    const std::string path = PetInstanceLockPath(dir.path().string(), kAddress);
    if (c.content) {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::ofstream(path) << *c.content;
    }
    const base::Time before = base::Time::Now();
    auto lock = AcquirePetInstanceLock(kAddress, hooksIn(dir));
    ASSERT_TRUE(lock) << c.name << ": " << lock.error().Text();
    EXPECT_EQ(lock->Path(), path) << c.name;

    const std::string text = testsupport::ReadFile(path);
    // With the longer old record, a leftover tail would also end in a brace and newline; it is the
    // parse below that fails if the file was not cut first.
    ASSERT_TRUE(text.ends_with("}\n")) << c.name << ": " << text;
    auto record = base::ParseJson(text);
    ASSERT_TRUE(record) << c.name << ": " << text;
    EXPECT_EQ(record->size(), 3u) << text;
    EXPECT_EQ((*record)["pid"].get<int64_t>(), getpid()) << c.name;
    EXPECT_EQ((*record)["serverURL"].get<std::string>(), kAddress) << c.name;
    auto created = base::Time::ParseRFC3339((*record)["createdAt"].get<std::string>());
    ASSERT_TRUE(created) << text;
    EXPECT_FALSE(created->Before(before.Add(-std::chrono::seconds(1)))) << text;
    // Keys keep the order in which writeRecord sets them; sorted by name, createdAt would come
    // first.
    EXPECT_EQ(record->begin().key(), "pid") << text;

    // Cases with content start from a file and folder made without explicit modes, so this also
    // covers tightening existing ones.
    EXPECT_EQ(testsupport::FileMode(path) & 0777, 0600u) << c.name;
    EXPECT_EQ(testsupport::FileMode(std::filesystem::path(path).parent_path().string()) & 0777, 0700u) << c.name;

    lock->Release();
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    lock->Release();
  }
}

TEST(PetInstanceLock, AHeldFileMeansAnotherPet) {
  testsupport::TempDir dir;
  auto first = AcquirePetInstanceLock(kAddress, hooksIn(dir));
  ASSERT_TRUE(first) << first.error().Text();
  const std::string record = testsupport::ReadFile(first->Path());

  // The listing is empty, so this refusal comes from flock with LOCK_NB, which fails at once
  // instead of waiting.
  auto second = AcquirePetInstanceLock(kAddress, hooksIn(dir));
  ASSERT_FALSE(second);
  EXPECT_TRUE(base::Is(second.error(), kErrPetAlreadyRunning));
  EXPECT_EQ(second.error().Text(), "桌宠已经运行");
  EXPECT_EQ(testsupport::ReadFile(first->Path()), record) << "the first pet's record is left alone";

  auto other_address = AcquirePetInstanceLock("http://127.0.0.1:8765/", hooksIn(dir));
  ASSERT_TRUE(other_address) << other_address.error().Text();
  EXPECT_NE(other_address->Path(), first->Path());

  first->Release();
  auto after_release = AcquirePetInstanceLock(kAddress, hooksIn(dir));
  EXPECT_TRUE(after_release) << after_release.error().Text();
}

// Covers the moment after a pet has locked its file and before it has written the record: the lock
// decides, not the content.
TEST(PetInstanceLock, AnEmptyFileHeldByItsCreatorCountsAsHeld) {
  testsupport::TempDir dir;
  const std::string path = PetInstanceLockPath(dir.path().string(), kAddress);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  auto lock = AcquirePetInstanceLock(kAddress, hooksIn(dir));
  // Closed before the assertions, which may return early; the file stays, still empty, as the
  // refused attempt wrote nothing.
  close(fd);
  ASSERT_FALSE(lock);
  EXPECT_TRUE(base::Is(lock.error(), kErrPetAlreadyRunning));
  EXPECT_EQ(testsupport::ReadFile(path), "");
}

TEST(PetInstanceLock, TheProcessListingComesFirst) {
  // The pid own + 1 need not exist: otherPetListed compares numbers and text and asks the system
  // nothing about it.
  const pid_t own = getpid();
  struct Case {
    const char* name;
    std::vector<ListedProcess> listed;
    bool running;
  } cases[] = {
      {"another pet with the address", {{own + 1, "/opt/velmar-pet --server http://127.0.0.1:8765"}}, true},
      {"the address inside a longer one still matches", {{own + 1, "velmar-pet --server=http://127.0.0.1:87650"}},
       true},
      {"this process itself", {{own, "velmar-pet --server http://127.0.0.1:8765"}}, false},
      {"another address", {{own + 1, "velmar-pet --server http://127.0.0.1:9000"}}, false},
      {"not a pet", {{own + 1, "other --server http://127.0.0.1:8765"}}, false},
      {"nothing listed", {}, false},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    auto lock = AcquirePetInstanceLock(kAddress, hooksIn(dir, c.listed));
    EXPECT_EQ(!lock && base::Is(lock.error(), kErrPetAlreadyRunning), c.running) << c.name;
  }
}

TEST(PetInstanceLock, LockFolderThatCannotBeMade) {
  testsupport::TempDir dir;
  // A plain file named velmar blocks create_directories, so the call fails before any lock file is
  // opened.
  std::ofstream(dir.File("velmar")) << "a file where the folder should be";
  auto lock = AcquirePetInstanceLock(kAddress, hooksIn(dir));
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().Text().starts_with("创建桌宠锁目录失败：")) << lock.error().Text();
}

// The system listing reads /proc: a process named velmar-pet started with the address.
TEST(PetInstanceLock, SystemListingFindsARunningPet) {
  testsupport::TempDir dir;
  // The kernel takes a process's comm from the executed file's name, so a copy of bash under this
  // name is listed as a pet.
  const std::string fake_pet = dir.File("velmar-pet");
  std::filesystem::copy_file("/bin/bash", fake_pet);
  std::filesystem::permissions(fake_pet, std::filesystem::perms::owner_all);
  // After -c and its script, bash takes the rest as $0 and $1, so the address shows in cmdline
  // without any effect. The loop keeps bash itself running; a lone command could be executed in
  // its place and change the name.
  auto pet = testsupport::ChildProcess::Start(fake_pet, {"-c", "while :; do sleep 1; done", "--server", kAddress}, {},
                                              dir.File("pet.out"));
  ASSERT_TRUE(pet) << pet.error().Text();
  // Polled, because the new name and arguments appear only once the child has executed the copy.
  ASSERT_TRUE(testsupport::EventuallyTrue([&] {
    const auto listed = SystemInstanceLockHooks().pet_processes();
    return std::ranges::any_of(listed, [&](const ListedProcess& p) {
      return p.pid == pet->Pid() && p.command_line.find(kAddress) != std::string::npos;
    });
  }));
  InstanceLockHooks hooks = SystemInstanceLockHooks();
  // Only the folder is replaced; the listing stays the real /proc one.
  hooks.base_folder = [&dir] { return dir.path().string(); };
  auto lock = AcquirePetInstanceLock(kAddress, hooks);
  ASSERT_FALSE(lock);
  EXPECT_TRUE(base::Is(lock.error(), kErrPetAlreadyRunning));
  auto other = AcquirePetInstanceLock("http://127.0.0.1:9000", hooks);
  EXPECT_TRUE(other) << other.error().Text();
}

}  // namespace
}  // namespace velmar::pet
