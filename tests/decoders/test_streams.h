#pragma once

// The streams of the decoder tests, made with the ffmpeg command from its lavfi test
// source, split into access units and decoded by ffmpeg itself as the reference. Each
// is made once per test program and kept in one temporary folder for the program's life.

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/codec.h"
#include "reference_decode.h"

using StreamCodec = lumo_fixtures::Codec;

struct StreamRecipe {
  StreamCodec codec;
  int width;
  int height;
  int frames;
  int keyInterval = 12;
  int bFrames = 0;                     // B-frames between references; 0: a picture per unit
  const char* pixelFormat = "yuv420p"; // the encoder's input and output format
};

// One access unit's bytes, as the decoders take them.
using AccessUnit = std::vector<uint8_t>;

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
