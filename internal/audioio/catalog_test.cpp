/*
 * Runs the catalog against a test sound server that PULSE_SERVER points to, so the real listing
 * and ID round trip are exercised. The fixtures differ in the options the server starts with, and
 * the last test names a socket with no server behind it. Cameras are not covered here.
 */
#include "internal/audioio/catalog.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/sound_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::audioio {
namespace {

const base::Context kCtx = base::Context::Background();

class CatalogOnServer : public ::testing::Test {
 protected:
  // The server must be up before its address can be exported, and the assertion stops the setup
  // before a failed result is dereferenced.
  void SetUp() override {
    auto server = testsupport::SoundServer::Start(options_);
    ASSERT_TRUE(server.has_value()) << server.error().Text();
    server_ = std::move(*server);
    pulse_.emplace("PULSE_SERVER", server_->Address().c_str());
  }

  // Read once, in SetUp, so a derived fixture has to change it in its constructor.
  testsupport::SoundServerOptions options_;
  std::unique_ptr<testsupport::SoundServer> server_;
  // Declared after server_ and therefore destroyed first, so the variable's scope ends before the
  // server goes.
  std::optional<testsupport::ScopedEnvVar> pulse_;
};

TEST_F(CatalogOnServer, ListsSourcesWithoutMonitorsAndSinks) {
  auto devices = Catalog{}.List(kCtx);
  ASSERT_TRUE(devices.has_value()) << devices.error().Text();
  ASSERT_EQ(devices->Inputs.size(), 1u) << "the sink's monitor is no input";
  EXPECT_EQ(devices->Inputs[0].ID, "pulse-source:velmar_mic");
  EXPECT_EQ(devices->Inputs[0].Name, "Velmar_Mic");
  ASSERT_EQ(devices->Outputs.size(), 1u);
  EXPECT_EQ(devices->Outputs[0].ID, "pulse-sink:velmar_test");
  EXPECT_EQ(devices->Outputs[0].Name, "Velmar_Test");
}

TEST_F(CatalogOnServer, Resolves) {
  const Catalog catalog;
  struct InputCase {
    std::string id;
    std::optional<std::string> specifier;  // nullopt: not found
  };
  // Blank text takes the first source and surrounding spaces are trimmed, but a display name is
  // not an ID, and a monitor is not found even by a well-formed one.
  for (const InputCase& c : std::vector<InputCase>{{"", "velmar_mic"},
                                                   {"  pulse-source:velmar_mic ", "velmar_mic"},
                                                   {"Velmar_Mic", std::nullopt},
                                                   {"pulse-source:velmar_test.monitor", std::nullopt}}) {
    SCOPED_TRACE(c.id);
    auto input = catalog.ResolveInput(kCtx, c.id);
    if (!c.specifier) {
      ASSERT_FALSE(input.has_value());
      EXPECT_TRUE(base::Is(input.error(), kErrAudioDeviceNotFound));
      continue;
    }
    ASSERT_TRUE(input.has_value()) << input.error().Text();
    EXPECT_EQ(input->ID, "pulse-source:velmar_mic");
    EXPECT_EQ(input->Name, "Velmar_Mic");
    EXPECT_EQ(input->Index, 0);
    EXPECT_EQ(input->Specifier, *c.specifier);
  }

  auto output = catalog.ResolveOutput(kCtx, " pulse-sink:velmar_test ");
  ASSERT_TRUE(output.has_value()) << output.error().Text();
  EXPECT_EQ(output->ID, "pulse-sink:velmar_test");
  EXPECT_EQ(output->Name, "Velmar_Test");
  EXPECT_EQ(output->UID, "velmar_test");
  // ResolveOutput does not set Index, so the default of ResolvedOutput shows through.
  EXPECT_EQ(output->Index, -1);
  // An absent sink, a display name and another kind's prefix all end in the same error, because
  // only whole IDs are compared.
  for (std::string id : {"pulse-sink:nope", "Velmar_Test", "wasapi:velmar_test"}) {
    SCOPED_TRACE(id);
    auto missing = catalog.ResolveOutput(kCtx, id);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(base::Is(missing.error(), kErrAudioDeviceNotFound));
  }
}

TEST_F(CatalogOnServer, WithoutFFmpegNothingIsListed) {
  testsupport::TempDir empty;
  // Names a file that is never created in the fresh directory, so the lookup fails whether or not
  // the machine has ffmpeg.
  testsupport::ScopedEnvVar ffmpeg("VELMAR_FFMPEG_PATH", empty.File("ffmpeg").c_str());
  auto devices = Catalog{}.List(kCtx);
  ASSERT_FALSE(devices.has_value());
  EXPECT_TRUE(base::Is(devices.error(), kErrFFmpegNotFound));
  EXPECT_TRUE(base::Is(Catalog{}.ResolveInput(kCtx, "").error(), kErrFFmpegNotFound));
  EXPECT_TRUE(Catalog{}.ResolveOutput(kCtx, "pulse-sink:velmar_test").has_value()) << "outputs need no ffmpeg";
}

class CatalogWithoutSource : public CatalogOnServer {
 protected:
  // GoogleTest calls SetUp after construction, so the server already starts without its source.
  CatalogWithoutSource() { options_.WithSource = false; }
};

// The sink is still there, yet List fails for want of an input, while resolving that sink by ID
// succeeds.
TEST_F(CatalogWithoutSource, ListIsAllOrNothing) {
  auto devices = Catalog{}.List(kCtx);
  ASSERT_FALSE(devices.has_value());
  EXPECT_EQ(devices.error().Text(), "没有发现可用的录音输入设备");
  EXPECT_TRUE(Catalog{}.ResolveOutput(kCtx, "pulse-sink:velmar_test").has_value());
}

TEST(CatalogWithoutServer, SaysTheSystemCannot) {
  testsupport::TempDir dir;
  // The directory is empty, so connecting to this socket path fails, and the blank output ID below
  // must succeed without it.
  testsupport::ScopedEnvVar pulse("PULSE_SERVER", ("unix:" + dir.File("native")).c_str());
  auto devices = Catalog{}.List(kCtx);
  ASSERT_FALSE(devices.has_value());
  EXPECT_NE(devices.error().Text().find("当前系统暂不支持"), std::string::npos) << devices.error().Text();
  auto output = Catalog{}.ResolveOutput(kCtx, "");
  ASSERT_TRUE(output.has_value()) << "the default output needs no listing";
  EXPECT_EQ(output->Name, "系统默认输出");
  EXPECT_EQ(output->UID, "");
  EXPECT_EQ(output->Index, -1);
}

}  // namespace
}  // namespace velmar::audioio
