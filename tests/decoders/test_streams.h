#pragma once

// The streams of the decoder tests, each made once per test program and kept in one
// temporary folder for the program's life.

#include <string>
#include <vector>

#include "stream_fixture.h"

struct TestStream {
  StreamRecipe recipe;
  std::string path;
  std::vector<AccessUnit> units;
  std::vector<uint8_t> reference;  // ffmpeg's decoding

  size_t PictureSize() const { return RawPictureSize(recipe.width, recipe.height); }
  size_t ReferencePictures() const { return reference.size() / PictureSize(); }
  const uint8_t* ReferencePicture(size_t index) const { return reference.data() + index * PictureSize(); }
};

// The stream for recipe, made on first use. Fails the current test (and returns a
// stream without units) when ffmpeg cannot make or decode it.
const TestStream& GetTestStream(const StreamRecipe& recipe);
