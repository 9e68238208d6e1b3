/*
 * Makes the numbered test streams and reads the numbers back from whatever shows them. All readers
 * end in NumberOfPicture, which samples the middle of every stripe through a callback and turns
 * the levels into digits; the callers differ in how they get a luma level from a plane, a window
 * or a JPEG file. NumberedStream has ffmpeg draw the stripes and then decodes its own result to
 * learn which unit carries which picture. NumberedRecording places those units, with sound if
 * wanted, in a recording file and remembers the file for later calls.
 */
#include "numbered_stream.h"

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "avfile_fixtures.h"
#include "engine_harness.h"
#include "jpeg_reader.h"

namespace playwork_test {

namespace {

// Eight base 4 digits can tell 65536 pictures apart. In the 64 pixel wide source each stripe is 8
// pixels wide.
constexpr int STRIPES = 8;
// The luma of digit d is 40 + 50 d; a level reads as the nearest digit.
constexpr int LEVEL_BASE = 40;
// The digits lie at 40, 90, 140 and 190, inside limited-range luma, and a level may be off by
// almost 25 either way before it reads as its neighbour.
constexpr int LEVEL_STEP = 50;

int DigitOfLevel(int level) {
  // Adding half a step rounds to the nearest digit: level 114 gives 99 / 50 = 1, level 115 gives
  // 100 / 50 = 2.
  const int digit = (level - LEVEL_BASE + LEVEL_STEP / 2) / LEVEL_STEP;
  // The lower bound needs its own test because integer division rounds towards zero: level 14
  // gives -1 / 50 = 0 and would pass as digit 0. Level 215 gives 4 and is refused.
  return level < LEVEL_BASE - LEVEL_STEP / 2 || digit > 3 ? -1 : digit;
}

int NumberOfDigits(const int digits[STRIPES]) {
  int number = 0;
  // Starts at the right, with the highest digit. Stripes 3, 2, 1 and then zeros give ((1 x 4) + 2)
  // x 4 + 3 = 27.
  for (int stripe = STRIPES - 1; stripe >= 0; --stripe) {
    if (digits[stripe] < 0) return -1;
    number = number * 4 + digits[stripe];
  }
  return number;
}

// The picture numbers of the units: each unit decoded by libavcodec with its index as
// time stamp, so that each picture that comes out names the unit it belongs to.
std::vector<int> DecodedNumbers(const std::vector<AccessUnit>& units, Codec codec) {
  // A unit whose picture never comes out, or any unit when the decoder cannot be opened, keeps -1.
  std::vector<int> numbers(units.size(), -1);
  const AVCodec* decoder = avcodec_find_decoder(codec == Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  AVCodecContext* context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (context && packet && frame && avcodec_open2(context, decoder, nullptr) == 0) {
    const auto receive = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        // The time stamp travels with the picture through the decoder's reordering, so with B
        // pictures the number still lands at the right unit.
        const int64_t unit = frame->pts;
        if (unit >= 0 && unit < static_cast<int64_t>(units.size()))
          numbers[unit] = NumberOfLuma(frame->data[0], frame->linesize[0], frame->width, frame->height);
        av_frame_unref(frame);
      }
    };
    for (size_t index = 0; index < units.size(); ++index) {
      // The packet borrows the unit's bytes and has no buffer of its own, so freeing the packet
      // leaves them alone. The cast is needed because the field is not const.
      packet->data = const_cast<uint8_t*>(units[index].bytes.data());
      packet->size = static_cast<int>(units[index].bytes.size());
      packet->pts = static_cast<int64_t>(index);
      avcodec_send_packet(context, packet);
      receive();
    }
    avcodec_send_packet(context, nullptr);
    receive();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return numbers;
}

}  // namespace

int NumberOfPicture(int width, int height, const std::function<int(int x, int y)>& level) {
  if (width < STRIPES || height < 1) return -1;
  int digits[STRIPES];
  // The odd multiple hits the middle of a stripe, away from edges blurred by coding or scaling:
  // stripe 3 of 64 pixels is read at 7 x 64 / 16 = 28, within 24 to 31.
  for (int stripe = 0; stripe < STRIPES; ++stripe) digits[stripe] = DigitOfLevel(level((2 * stripe + 1) * width / (2 * STRIPES), height / 2));
  return NumberOfDigits(digits);
}

int NumberOfLuma(const uint8_t* luma, int stride, int width, int height) {
  if (!luma) return -1;
  return NumberOfPicture(width, height, [&](int x, int y) { return luma[static_cast<ptrdiff_t>(y) * stride + x]; });
}

// Shown pictures are limited-range luma stretched to full-range grey.
int LevelOfGrey(int grey) { return grey * 219 / 255 + 16; }

int ShownNumber(const MemoryWindow& window) {
  const RECT client = window.ClientRect();
  return NumberOfPicture(client.right - client.left, client.bottom - client.top,
                         [&](int x, int y) { return LevelOfGrey(GreyAt(window, x, y)); });
}

int SnapshotNumber(const std::string& path) {
  const JpegImage image = ReadJpeg(path);
  if (!image.Valid()) return -1;
  return NumberOfPicture(image.width, image.height, [&](int x, int y) {
    // The average of the channels evens out small colour errors from JPEG. A grey of 144 becomes
    // 144 x 219 / 255 + 16 = 139 and reads as digit 2.
    const uint8_t* pixel = image.Pixel(x, y);
    return LevelOfGrey((pixel[0] + pixel[1] + pixel[2]) / 3);
  });
}

std::vector<NumberedUnit> NumberedStream(const NumberedRecipe& recipe) {
  // One picture more than needed, so that the source does not run out before the frame limit: 50
  // pictures ask for 2.04 s.
  const double seconds = (recipe.pictures + 1) / 25.0;
  const std::vector<AccessUnit> units = MakeStream(
      {.source = "color=c=black:s=64x64:r=25:d=" + std::to_string(seconds),
       .filter = "format=yuv420p,geq=lum='40+50*mod(floor(N/pow(4,floor(X/8))),4)':cb=128:cr=128",
       .codec = recipe.codec,
       .keyInterval = recipe.keyInterval,
       .frames = recipe.pictures,
       .bFrames = recipe.bFrames});
  const std::vector<int> numbers = DecodedNumbers(units, recipe.codec);
  std::vector<NumberedUnit> numbered;
  for (size_t index = 0; index < units.size(); ++index) {
    // One unreadable unit discards the whole stream, so a caller never gets a list with gaps.
    if (numbers[index] < 0) {
      std::fprintf(stderr, "unit %zu of the numbered stream shows no number\n", index);
      return {};
    }
    numbered.push_back({units[index], numbers[index]});
  }
  return numbered;
}

std::string NumberedRecording(const NumberedRecipe& recipe, uint64_t firstPts, bool sound) {
  static std::mutex lock;
  static std::map<std::tuple<int, int, int, int, uint64_t, bool>, std::string> made;
  // Held while the file is made, too: a second thread asking for the same recording waits and then
  // finds it in the map.
  std::lock_guard<std::mutex> guard(lock);
  // The key has to hold everything that shapes the file. A field added to the recipe must be added
  // here, or two different recipes would share one recording.
  const auto key = std::make_tuple(static_cast<int>(recipe.codec), recipe.bFrames, recipe.keyInterval,
                                   recipe.pictures, firstPts, sound);
  if (const auto found = made.find(key); found != made.end()) return found->second;
  const std::vector<NumberedUnit> units = NumberedStream(recipe);
  std::vector<uint8_t> voice;
  if (sound) {
    // One HiSilicon voice frame of 320 G.711 samples (40 ms).
    voice = {0x00, 0x01, 160, 0};
    // The header's third byte counts the payload in pairs of bytes, 160 x 2 = 320, and four header
    // bytes come before it.
    voice.resize(4 + 320, 0xD5);
  }
  std::vector<avtest::Frame> frames;
  int soundFrames = 0;
  for (const NumberedUnit& numbered : units) {
    // Timed by the picture's number and not by its place in the file, so with B pictures the time
    // stamps go back and forth in decoding order.
    const uint64_t pts = firstPts + static_cast<uint64_t>(numbered.number) * FRAME_US;
    // The sound up to the latest picture so far, as a recorder interleaves it.
    for (; sound && soundFrames <= numbered.number; ++soundFrames)
      frames.push_back({firstPts + static_cast<uint64_t>(soundFrames) * FRAME_US, 2, 0, voice});
    frames.push_back({pts, numbered.unit.key ? 0 : 1, 0, numbered.unit.bytes});
  }
  const std::string path = TempPath("numbered.264");
  EXPECT_EQ(avtest::WriteFrames(path, frames, 0x01, recipe.codec == Codec::H265 ? 1 : 0), 0);
  made[key] = path;
  return path;
}

}  // namespace playwork_test
