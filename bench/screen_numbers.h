#pragma once

// Pictures that carry their own number, and reading that number back from an X
// screen. The top quarter of every picture is a band of 14 stripes: the first always
// white, the last always black (so that an empty or blank window reads as no
// picture), and between them the picture's number in 12 bits, least significant
// first, white for a set bit. The stripes survive encoding and any scaling.

#include <string>

constexpr int kNumberBits = 12;  // numbers 0 .. 4095
constexpr int kNumberStripes = kNumberBits + 2;

// A lavfi graph of width x height numbered pictures at 25 a second: the band over
// testsrc with a little noise (so that the pictures cost what camera pictures cost to
// decode).
inline std::string NumberedPictures(int width, int height) {
  const int band = height / 4;
  const std::string stripe = "floor(X*" + std::to_string(kNumberStripes) + "/W)";
  const std::string lum = "255*if(eq(" + stripe + "\\,0)\\,1\\,if(eq(" + stripe + "\\," +
                          std::to_string(kNumberStripes - 1) + ")\\,0\\,mod(floor(N/pow(2\\," + stripe +
                          "-1))\\,2)))";
  return "color=black:size=" + std::to_string(width) + "x" + std::to_string(band) +
         ":rate=25,format=gray,geq=lum='" + lum + "',format=yuv420p[band];testsrc=size=" + std::to_string(width) +
         "x" + std::to_string(height - band) + ":rate=25,noise=alls=12:allf=t,format=yuv420p[picture];" +
         "[band][picture]vstack";
}

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// Reads on the display of $DISPLAY; one thread.
class CScreenNumbers {
 public:
  CScreenNumbers();
  ~CScreenNumbers();
  CScreenNumbers(const CScreenNumbers&) = delete;
  CScreenNumbers& operator=(const CScreenNumbers&) = delete;

  bool IsOpen() const { return m_display != nullptr; }

  // The number of the picture shown in place, whose picture starts `inset` pixels in
  // on every side; -1 when no numbered picture is there.
  int Read(const ScreenRect& place, int inset);

 private:
  struct _XDisplay* m_display;
};
