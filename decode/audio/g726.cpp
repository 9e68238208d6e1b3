#include "audio/g726.h"

#include <algorithm>
#include <cstdlib>

namespace g726 {
namespace {

// The rate-dependent parts of the standard, by the magnitude |I| of a code.
template <int Bits>
struct Rate;

template <>
struct Rate<2> {
  static constexpr int16_t kDqlnByMagnitude[] = {116, 365};  // RECONST (12-bit two's complement)
  static constexpr int16_t kWByMagnitude[] = {-22, 439};      // FUNCTW
  static constexpr int8_t kFByMagnitude[] = {0, 7};           // FUNCTF
  static constexpr int16_t kDecisionLevels[] = {261};         // QUAN, on the signed log difference
  static constexpr int kLeakShift = 8;                        // UPB
};

template <>
struct Rate<3> {
  static constexpr int16_t kDqlnByMagnitude[] = {2048, 135, 273, 373};
  static constexpr int16_t kWByMagnitude[] = {-4, 30, 137, 582};
  static constexpr int8_t kFByMagnitude[] = {0, 1, 2, 7};
  static constexpr int16_t kDecisionLevels[] = {8, 218, 331};
  static constexpr int kLeakShift = 8;
};

template <>
struct Rate<4> {
  static constexpr int16_t kDqlnByMagnitude[] = {2048, 4, 135, 213, 273, 323, 373, 425};
  static constexpr int16_t kWByMagnitude[] = {-12, 18, 41, 64, 112, 198, 355, 1122};
  static constexpr int8_t kFByMagnitude[] = {0, 0, 0, 1, 1, 1, 3, 7};
  static constexpr int16_t kDecisionLevels[] = {-124, 80, 178, 246, 300, 349, 400};
  static constexpr int kLeakShift = 8;
};

template <>
struct Rate<5> {
  static constexpr int16_t kDqlnByMagnitude[] = {2048, 4030, 28,  104, 169, 224, 274, 318,
                                                 358,  395,  429, 459, 488, 514, 539, 566};
  static constexpr int16_t kWByMagnitude[] = {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219, 280, 358, 440, 529, 696};
  static constexpr int8_t kFByMagnitude[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6};
  static constexpr int16_t kDecisionLevels[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
  static constexpr int kLeakShift = 9;  // the 40 kbit/s zero predictor leaks by 2^-9
};

// The same tables by the whole code I: the sign is the top bit, and a negative code
// counts its magnitude down from the all-ones code.
template <int Bits>
struct CodeTables {
  static constexpr int kCodes = 1 << Bits;
  int16_t dqln[kCodes];
  int16_t w[kCodes];
  int8_t f[kCodes];

  constexpr CodeTables() : dqln(), w(), f() {
    for (int code = 0; code < kCodes; ++code) {
      const int half = kCodes / 2;
      const int magnitude = (code & half) ? (kCodes - 1 - code) & (half - 1) : code & (half - 1);
      dqln[code] = Rate<Bits>::kDqlnByMagnitude[magnitude];
      w[code] = Rate<Bits>::kWByMagnitude[magnitude];
      f[code] = Rate<Bits>::kFByMagnitude[magnitude];
    }
  }
};

template <int Bits>
constexpr CodeTables<Bits> kTables{};

// A value of the 11-bit floating format taken apart once, when it enters a history,
// rather than in each of the products it takes part in.
struct Float {
  int mantissa;  // 6 bits, with its leading one
  int shift;     // -4 - exponent; FMULT adds the coefficient's 32 - exponent for the product's shift
  int negative;  // 0 or -1
};

// The state in working form. Fields and their meaning as in State, except for DQ1..DQ6:
// they sit in a ring written twice, at dq[history] and dq[history + 6], so that
// dq[history + n] is DQ(n+1) and a new value moves the histories by moving the index.
struct Coder {
  int yl, yu, dms, dml, ap, td;
  int a1, a2;
  int b[6];
  int pk1, pk2;
  int history;  // 0..5
  Float dq[12];
  Float sr1, sr2;
};

constexpr int BitLength(int magnitude) { return magnitude ? 32 - __builtin_clz(static_cast<unsigned>(magnitude)) : 0; }

inline Float Unpack(int value) {
  return {value & 63, -4 - ((value >> 6) & 15), -((value >> 10) & 1)};
}

inline int Pack(const Float& value) { return (-value.negative << 10) | ((-4 - value.shift) << 6) | value.mantissa; }

// FLOATA, FLOATB: a sign and a 15-bit magnitude in the 11-bit floating format (sign,
// 4-bit exponent, 6-bit mantissa with its leading one; zero has mantissa 32).
inline Float ToFloat(int sign, int magnitude) {
  const int exponent = BitLength(magnitude);
  const int mantissa = magnitude ? (magnitude << 6) >> exponent : 32;
  return {mantissa, -4 - exponent, -sign};
}

// Loads a state kept in caller memory. Every value a coder can reach passes
// unchanged; anything else is brought into range, so that a damaged state block can
// only give wrong sound, never undefined arithmetic.
Coder Load(const State& state) {
  Coder c;
  c.yl = std::clamp<int>(state.yl, 544 << 6, 5120 << 6);
  c.yu = std::clamp<int>(state.yu, 544, 5120);
  c.dms = state.dms & 4095;
  c.dml = state.dml & 16383;
  c.ap = state.ap & 1023;
  c.td = state.td & 1;
  c.a2 = std::clamp<int>(state.a[1], -12288, 12288);
  c.a1 = std::clamp<int>(state.a[0], c.a2 - 15360, 15360 - c.a2);
  c.history = 0;
  for (int n = 0; n < 6; ++n) {
    c.b[n] = state.b[n];
    c.dq[n] = c.dq[n + 6] = Unpack(state.dq[n]);
  }
  c.pk1 = state.pk[0] & 1;
  c.pk2 = state.pk[1] & 1;
  c.sr1 = Unpack(state.sr[0]);
  c.sr2 = Unpack(state.sr[1]);
  return c;
}

void Store(const Coder& c, State& state) {
  state.yl = c.yl;
  state.yu = static_cast<int16_t>(c.yu);
  state.dms = static_cast<int16_t>(c.dms);
  state.dml = static_cast<int16_t>(c.dml);
  state.ap = static_cast<int16_t>(c.ap);
  state.td = static_cast<int16_t>(c.td);
  state.a[0] = static_cast<int16_t>(c.a1);
  state.a[1] = static_cast<int16_t>(c.a2);
  for (int n = 0; n < 6; ++n) {
    state.b[n] = static_cast<int16_t>(c.b[n]);
    state.dq[n] = static_cast<int16_t>(Pack(c.dq[c.history + n]));
  }
  state.pk[0] = static_cast<int16_t>(c.pk1);
  state.pk[1] = static_cast<int16_t>(c.pk2);
  state.sr[0] = static_cast<int16_t>(Pack(c.sr1));
  state.sr[1] = static_cast<int16_t>(Pack(c.sr2));
}

// A coefficient's 13-bit magnitude in the floating format, as FMULT takes it apart:
// by table, since FMULT runs eight times a sample on coefficients that change each sample.
struct CoefficientFloat {
  uint8_t mantissa;  // 6 bits with the leading one; zero has 32
  uint8_t shift;     // 32 - exponent
};

struct CoefficientFloats {
  CoefficientFloat byMagnitude[8192];

  constexpr CoefficientFloats() : byMagnitude() {
    for (int magnitude = 0; magnitude < 8192; ++magnitude) {
      const int exponent = BitLength(magnitude);
      byMagnitude[magnitude].mantissa = static_cast<uint8_t>(magnitude ? (magnitude << 6) >> exponent : 32);
      byMagnitude[magnitude].shift = static_cast<uint8_t>(32 - exponent);
    }
  }
};

constexpr CoefficientFloats kCoefficientFloats{};

// FMULT: a 16-bit coefficient times a value in the floating format, as a 16-bit
// two's complement product. The coefficient's magnitude is taken from its two's
// complement bits shifted by 2, as the standard does (so -1 counts as 1). Written
// without branches: the coder's inner loop runs it eight times a sample.
[[gnu::always_inline]] inline int Fmult(int coefficient, const Float& value) {
  const int negative = coefficient >> 31;  // 0 or -1
  const int shifted = coefficient >> 2;
  const CoefficientFloat& normalized = kCoefficientFloats.byMagnitude[((shifted ^ negative) - negative) & 8191];
  const int productMantissa = (value.mantissa * normalized.mantissa + 48) >> 4;
  // (m << 7) >> (26 - e) for e <= 26, ((m << 7) << (e - 26)) mod 2^15 above, with the
  // product's exponent e = 0..28 and so a shift of 28 - e.
  const int productMagnitude = ((productMantissa << 9) >> (value.shift + normalized.shift)) & 32767;
  const int productNegative = negative ^ value.negative;
  return (productMagnitude ^ productNegative) - productNegative;
}

struct Estimate {
  int se;   // signal estimate (15 bits)
  int sez;  // its zero-predictor part
  int y;    // quantizer scale factor
};

// FMULT, ACCUM (the signal estimate) and LIMA, MIX (the scale factor).
[[gnu::always_inline]] inline Estimate Predict(const Coder& c) {
  const Float* dq = c.dq + c.history;
  int sezi = 0;
#pragma GCC unroll 6
  for (int n = 0; n < 6; ++n) sezi += Fmult(c.b[n], dq[n]);
  const int sei = sezi + Fmult(c.a2, c.sr2) + Fmult(c.a1, c.sr1);
  Estimate estimate;
  estimate.sez = static_cast<int16_t>(sezi) >> 1;
  estimate.se = static_cast<int16_t>(sei) >> 1;
  const int al = c.ap >= 256 ? 64 : c.ap >> 2;
  const int ylInteger = c.yl >> 6;
  const int difference = c.yu - ylInteger;
  const int product = (std::abs(difference) * al) >> 6;  // magnitude, truncated
  estimate.y = ylInteger + (difference < 0 ? -product : product);
  return estimate;
}

// Everything after the quantizer for one code I: the inverse quantizer, the
// adaptations, the predictor update and the delays. Returns the reconstructed signal.
template <int Bits>
[[gnu::always_inline]] inline int Update(Coder& c, int code, const Estimate& e) {
  const CodeTables<Bits>& tables = kTables<Bits>;

  // RECONST, ADDA, ANTILOG: the quantized difference, sign and magnitude.
  const int dqs = code >> (Bits - 1);
  const int dql = (tables.dqln[code] + (e.y >> 2)) & 4095;
  const bool dqZero = dql & 2048;
  const int dqExponent = dql >> 7;  // 0..15 unless dqZero
  const int dqMagnitude = dqZero ? 0 : (((dql & 127) + 128) << 7) >> (14 - dqExponent);
  const int dq = dqs ? -dqMagnitude : dqMagnitude;

  // TRANS, with the delayed tone flag and slow scale factor.
  const int ylInteger = c.yl >> 15;
  const int ylFraction = (c.yl >> 10) & 31;
  const int threshold = ylInteger > 9 ? 31744 : (ylFraction + 32) << ylInteger;
  const int transition = c.td && dqMagnitude > ((threshold + (threshold >> 1)) >> 1);

  // FUNCTF, FILTA, FILTB: the short and long-term averages of F(I).
  const int fi = tables.f[code];
  const int dmsp = (c.dms + ((fi * 512 - c.dms) >> 5)) & 4095;
  const int dmlp = (c.dml + ((fi * 2048 - c.dml) >> 7)) & 16383;

  // FUNCTW, FILTD, LIMB, FILTE: the fast and slow scale factors.
  const int yut = (e.y + ((tables.w[code] * 32 - e.y) >> 5)) & 8191;
  const int yup = std::clamp(yut, 544, 5120);
  const int ylp = (c.yl + yup + ((-c.yl) >> 6)) & 524287;

  // ADDB, ADDC: the reconstructed signal and the sign of DQ + SEZ.
  const int sr = static_cast<int16_t>(dq + e.se);
  const int dqsez = static_cast<int16_t>(dq + e.sez);
  const int pk0 = dqsez < 0;
  const int sigpk = dqsez == 0;

  // UPA2, LIMC, UPA1, LIMD, TONE: the pole coefficients and the tone detector.
  const int pks1 = pk0 ^ c.pk1;
  const int pks2 = pk0 ^ c.pk2;
  int uga2 = 0;
  int uga1 = 0;
  if (!sigpk) {
    const int fa1 = 4 * std::clamp(c.a1, -8191, 8191);
    uga2 = ((pks2 ? -16384 : 16384) + (pks1 ? fa1 : -fa1)) >> 7;
    uga1 = pks1 ? -192 : 192;
  }
  const int a2p = std::clamp<int>(static_cast<int16_t>(c.a2 + uga2 - (c.a2 >> 7)), -12288, 12288);
  const int a1p = std::clamp<int>(static_cast<int16_t>(c.a1 + uga1 - (c.a1 >> 8)), a2p - 15360, 15360 - a2p);
  const int tdp = a2p < -11776;

  // SUBTC, FILTC, TRIGA: the speed control parameter.
  const int averageGap = std::abs(dmsp * 4 - dmlp);
  const int ax = (e.y >= 1536 && averageGap < (dmlp >> 3) && !tdp) ? 0 : 1;
  const int app = (c.ap + ((ax * 512 - c.ap) >> 4)) & 1023;

  // XOR, UPB, TRIGB: the zero coefficients; a transition resets the predictor.
  if (transition) {
    for (int n = 0; n < 6; ++n) c.b[n] = 0;
    c.a1 = c.a2 = 0;
    c.td = 0;
    c.ap = 256;
  } else {
    const Float* dq = c.dq + c.history;
#pragma GCC unroll 6
    for (int n = 0; n < 6; ++n) {
      const int gain = dqMagnitude == 0 ? 0 : 128 + 256 * (-dqs ^ dq[n].negative);
      c.b[n] = static_cast<int16_t>(c.b[n] + gain - (c.b[n] >> Rate<Bits>::kLeakShift));
    }
    c.a1 = a1p;
    c.a2 = a2p;
    c.td = tdp;
    c.ap = app;
  }
  c.dms = dmsp;
  c.dml = dmlp;
  c.yu = yup;
  c.yl = ylp;

  // DELAY: the newest values move into the histories.
  // FLOATA without a search for the leading one: ANTILOG put it at bit dqExponent.
  const Float dqFloat =
      dqZero ? Float{32, -4, -dqs} : Float{(dqMagnitude << 6) >> (dqExponent + 1), -5 - dqExponent, -dqs};
  c.history = c.history == 0 ? 5 : c.history - 1;
  c.dq[c.history] = dqFloat;  // both copies from registers: a copy of a copy would wait on the store
  c.dq[c.history + 6] = dqFloat;
  c.sr2 = c.sr1;
  c.sr1 = ToFloat(sr < 0, (sr < 0 ? -sr : sr) & 32767);
  c.pk2 = c.pk1;
  c.pk1 = pk0;
  return sr;
}

// SUBTA, LOG, SUBTB, QUAN: the code for a 14-bit sample.
template <int Bits>
inline int Quantize(int sample14, const Estimate& e) {
  const int d = static_cast<int16_t>(sample14 - e.se);
  const int ds = d < 0;
  const int magnitude = (ds ? -d : d) & 32767;
  const int exponent = magnitude ? 31 - __builtin_clz(static_cast<unsigned>(magnitude)) : 0;
  const int dl = (exponent << 7) + (((magnitude << 7) >> exponent) & 127);
  int dln = (dl - (e.y >> 2)) & 4095;
  if (dln >= 2048) dln -= 4096;
  int level = 0;
  for (int decision : Rate<Bits>::kDecisionLevels) level += dln >= decision;
  constexpr int kAllOnes = (1 << Bits) - 1;
  int code = ds ? kAllOnes - level : level;
  if (code == 0 && Bits != 2) code = kAllOnes;  // the all-zero code is never sent above 16 kbit/s
  return code;
}

inline int16_t ToPcm(int sr) { return static_cast<int16_t>(std::clamp(sr, -8192, 8191) * 4); }

template <int Bits, Packing Order>
void DecodeCodes(State& state, const uint8_t* payload, size_t count, int16_t* pcm) {
  constexpr unsigned kMask = (1u << Bits) - 1;
  Coder c = Load(state);
  uint32_t bits = 0;
  int held = 0;
  for (size_t n = 0; n < count; ++n) {
    if (held < Bits) {
      bits = Order == Packing::kLsbFirst ? bits | (static_cast<uint32_t>(*payload++) << held)
                                         : (bits << 8) | *payload++;
      held += 8;
    }
    int code;
    if constexpr (Order == Packing::kLsbFirst) {
      code = static_cast<int>(bits & kMask);
      bits >>= Bits;
    } else {
      code = static_cast<int>((bits >> (held - Bits)) & kMask);
    }
    held -= Bits;
    const Estimate e = Predict(c);
    pcm[n] = ToPcm(Update<Bits>(c, code, e));
  }
  Store(c, state);
}

template <int Bits, Packing Order>
void EncodeCodes(State& state, const int16_t* pcm, size_t count, uint8_t* payload) {
  Coder c = Load(state);
  uint32_t bits = 0;
  int held = 0;
  for (size_t n = 0; n < count; ++n) {
    const Estimate e = Predict(c);
    const int code = Quantize<Bits>(pcm[n] >> 2, e);
    Update<Bits>(c, code, e);
    if constexpr (Order == Packing::kLsbFirst) {
      bits |= static_cast<uint32_t>(code) << held;
      held += Bits;
      for (; held >= 8; held -= 8, bits >>= 8) *payload++ = static_cast<uint8_t>(bits);
    } else {
      bits = (bits << Bits) | static_cast<uint32_t>(code);
      held += Bits;
      for (; held >= 8; held -= 8) *payload++ = static_cast<uint8_t>(bits >> (held - 8));
    }
  }
  if (held > 0)
    *payload = static_cast<uint8_t>(Order == Packing::kLsbFirst ? bits : bits << (8 - held));
  Store(c, state);
}

template <Packing Order>
void DecodeWithOrder(State& state, int bits, const uint8_t* payload, size_t count, int16_t* pcm) {
  switch (bits) {
    case 2: return DecodeCodes<2, Order>(state, payload, count, pcm);
    case 3: return DecodeCodes<3, Order>(state, payload, count, pcm);
    case 4: return DecodeCodes<4, Order>(state, payload, count, pcm);
    case 5: return DecodeCodes<5, Order>(state, payload, count, pcm);
    default: return;
  }
}

template <Packing Order>
void EncodeWithOrder(State& state, int bits, const int16_t* pcm, size_t count, uint8_t* payload) {
  switch (bits) {
    case 2: return EncodeCodes<2, Order>(state, pcm, count, payload);
    case 3: return EncodeCodes<3, Order>(state, pcm, count, payload);
    case 4: return EncodeCodes<4, Order>(state, pcm, count, payload);
    case 5: return EncodeCodes<5, Order>(state, pcm, count, payload);
    default: return;
  }
}

}  // namespace

void Reset(State& state) {
  state = State{};
  state.yl = 34816;
  state.yu = 544;
  for (int16_t& value : state.dq) value = 32;  // zero in the floating format
  for (int16_t& value : state.sr) value = 32;
}

void Decode(State& state, int bits, Packing packing, const uint8_t* payload, size_t count, int16_t* pcm) {
  if (packing == Packing::kLsbFirst)
    DecodeWithOrder<Packing::kLsbFirst>(state, bits, payload, count, pcm);
  else
    DecodeWithOrder<Packing::kMsbFirst>(state, bits, payload, count, pcm);
}

void Encode(State& state, int bits, Packing packing, const int16_t* pcm, size_t count, uint8_t* payload) {
  if (packing == Packing::kLsbFirst)
    EncodeWithOrder<Packing::kLsbFirst>(state, bits, pcm, count, payload);
  else
    EncodeWithOrder<Packing::kMsbFirst>(state, bits, pcm, count, payload);
}

}  // namespace g726
