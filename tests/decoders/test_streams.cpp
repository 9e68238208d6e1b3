#include "test_streams.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

std::string Key(const StreamRecipe& recipe) {
  return std::to_string(static_cast<int>(recipe.codec)) + "_" + std::to_string(recipe.width) + "x" +
         std::to_string(recipe.height) + "_" + std::to_string(recipe.frames) + "_" + std::to_string(recipe.keyInterval) +
         "_" + std::to_string(recipe.bFrames) + "_" + recipe.pixelFormat;
}

}  // namespace

const TestStream& GetTestStream(const StreamRecipe& recipe) {
  static FixtureFolder folder;
  static std::map<std::string, std::unique_ptr<TestStream>> streams;
  const std::string key = Key(recipe);
  auto found = streams.find(key);
  if (found != streams.end()) return *found->second;

  auto stream = std::make_unique<TestStream>();
  stream->recipe = recipe;
  stream->path = MakeStream(folder, key + (recipe.codec == StreamCodec::H264 ? ".264" : ".265"), recipe);
  EXPECT_FALSE(stream->path.empty()) << "ffmpeg could not make " << key;
  if (!stream->path.empty()) {
    stream->units = ReadAccessUnits(stream->path, recipe.codec);
    stream->reference = ReferenceDecode(stream->path);
  }
  EXPECT_EQ(stream->units.size(), static_cast<size_t>(recipe.frames)) << key;
  return *streams.emplace(key, std::move(stream)).first->second;
}
