/*
 * Makes each test stream on first request and keeps it in a map under a text key built from its
 * recipe. GetTestStream encodes the file, splits it into units and then decodes the reference,
 * each step needing the file from the first. Entries are not erased, so the returned references
 * stay valid while the map lives.
 */
#include "test_streams.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "fixtures/access_unit.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"

namespace {

// Every recipe field goes into the key; a field left out would let two different streams share one
// entry and one file name. The part after the codec reads like 352x288_25_12_0_yuv420p.
std::string Key(const StreamRecipe& recipe) {
  return std::to_string(static_cast<int>(recipe.codec)) + "_" + std::to_string(recipe.width) + "x" +
         std::to_string(recipe.height) + "_" + std::to_string(recipe.frames) + "_" + std::to_string(recipe.keyInterval) +
         "_" + std::to_string(recipe.bFrames) + "_" + recipe.pixelFormat;
}

lumo_fixtures::StreamRecipe FfmpegRecipe(const StreamRecipe& recipe) {
  return {.source = "testsrc=size=" + std::to_string(recipe.width) + "x" + std::to_string(recipe.height) + ":rate=25",
          .codec = recipe.codec,
          .keyInterval = recipe.keyInterval,
          .frames = recipe.frames,
          .bFrames = recipe.bFrames,
          .pixelFormat = recipe.pixelFormat,
          .preset = "ultrafast"};
}

}  // namespace

const TestStream& GetTestStream(const StreamRecipe& recipe) {
  static lumo_fixtures::TempFolder folder("lumo-decoders");
  static std::map<std::string, std::unique_ptr<TestStream>> streams;
  const std::string key = Key(recipe);
  auto found = streams.find(key);
  if (found != streams.end()) return *found->second;

  auto stream = std::make_unique<TestStream>();
  stream->recipe = recipe;
  const std::string path = folder.Path(key + (recipe.codec == StreamCodec::H264 ? ".264" : ".265"));
  // The path is set only on success, so an empty one marks a failed encoding below.
  if (lumo_fixtures::MakeStream(FfmpegRecipe(recipe), path)) stream->path = path;
  EXPECT_FALSE(stream->path.empty()) << "ffmpeg could not make " << key;
  if (!stream->path.empty()) {
    for (lumo_fixtures::AccessUnit& unit : lumo_fixtures::ReadAccessUnits(stream->path, recipe.codec))
      stream->units.push_back(std::move(unit.bytes));
    stream->reference = ReferenceDecode(stream->path);
  }
  // One unit per frame is expected, with B-frames too.
  EXPECT_EQ(stream->units.size(), static_cast<size_t>(recipe.frames)) << key;
  return *streams.emplace(key, std::move(stream)).first->second;
}
