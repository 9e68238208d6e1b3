/*
 * Models G.726 coding one sample at a time in unsigned arithmetic, as a yardstick for the coder
 * under test. Both directions first call Predict, which derives the signal estimate and the scale
 * from the delayed state, and then Reconstruct, which rebuilds the signal from the code and moves
 * the state on. Encode passes its own code through Reconstruct, so an encoder and a decoder that
 * see the same codes hold the same state. Negative values are bit patterns of a fixed width:
 * subtractions add the modulus and mask, and right shifts put the lost sign bits back by an
 * addition.
 */
#include "g726_reference.h"

#include <algorithm>

namespace g726_reference {
namespace {

// Leading-one position searches written out as comparisons, as the blocks define them.
unsigned Exponent15(unsigned magnitude) {  // FLOATA/FLOATB/FMULT: 0 for 0, else bit length
  // 22 gives 5, as it is at least 16 but below 32. The cap at 15 keeps the result within the four
  // exponent bits of the floating format.
  unsigned exponent = 0;
  while (exponent < 15 && magnitude >= (1u << exponent)) ++exponent;
  return exponent;
}

// Packs sign, 4-bit exponent and 6-bit mantissa into 11 bits. A magnitude of 22 has exponent 5 and
// mantissa 1408 >> 5 = 44, so it packs to 364. Zero takes mantissa 32, which is also the reset
// value of the delayed signals.
unsigned FloatOf(unsigned sign, unsigned magnitude) {
  const unsigned exponent = Exponent15(magnitude);
  const unsigned mantissa = magnitude == 0 ? 32 : ((magnitude << 6) >> exponent);
  return (sign << 10) + (exponent << 6) + mantissa;
}

// FMULT
unsigned Fmult(unsigned an, unsigned srn) {
  const unsigned ans = (an >> 15) & 1;
  // The coefficient loses its two low bits and becomes a magnitude: 65136, which is -400, gives
  // 16384 - 16284 = 100.
  const unsigned anmag = ans == 0 ? (an >> 2) : ((16384 - (an >> 2)) & 8191);
  const unsigned anexp = Exponent15(anmag);
  const unsigned anmant = anmag == 0 ? 32 : ((anmag << 6) >> anexp);
  const unsigned srns = srn >> 10;
  const unsigned srnexp = (srn >> 6) & 15;
  const unsigned srnmant = srn & 63;
  const unsigned wans = srns ^ ans;
  const unsigned wanexp = srnexp + anexp;
  const unsigned wanmant = ((srnmant * anmant) + 48) >> 4;
  // The product carries one extra fraction bit, which Predict drops. For an = 16384 and srn = 364
  // (the value 22), wanexp is 18 and wanmant 91, so the result is 11648 >> 8 = 45, and half of
  // that is 22 again.
  const unsigned wanmag = wanexp <= 26 ? ((wanmant << 7) >> (26 - wanexp)) : (((wanmant << 7) << (wanexp - 26)) & 32767);
  return wans == 0 ? wanmag : ((65536 - wanmag) & 65535);
}

// RECONST tables by code, as the standard lists them.
const unsigned kDqln16[] = {116, 365, 365, 116};
// An entry of 2048 keeps bit 11 set after the scale is added, since y >> 2 is at most 2047, so
// these codes rebuild a difference of zero.
const unsigned kDqln24[] = {2048, 135, 273, 373, 373, 273, 135, 2048};
const unsigned kDqln32[] = {2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, 2048};
const unsigned kDqln40[] = {2048, 4030, 28,  104, 169, 224, 274, 318, 358, 395,  429,  459, 488, 514, 539, 566,
                            566,  539,  514, 488, 459, 429, 395, 358, 318, 274, 224, 169, 104, 28,  4030, 2048};
// FUNCTW and FUNCTF by magnitude, 12-bit and 3-bit patterns.
const unsigned kW16[] = {4074, 439};
// Entries above 2047 are negative: 4092 is -4, and 4084 in the next table is -12. They let the
// scale shrink while the codes stay small.
const unsigned kW24[] = {4092, 30, 137, 582};
const unsigned kW32[] = {4084, 18, 41, 64, 112, 198, 355, 1122};
const unsigned kW40[] = {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219, 280, 358, 440, 529, 696};
const unsigned kF16[] = {0, 7};
const unsigned kF24[] = {0, 1, 2, 7};
const unsigned kF32[] = {0, 0, 0, 1, 1, 1, 3, 7};
const unsigned kF40[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6};

// Folds negative codes onto positive ones by complement: with 4 bits, 7 and 8 both give 7, and 0
// and 15 both give 0.
unsigned MagnitudeIndex(int bits, unsigned code) {
  const unsigned all = (1u << bits) - 1;
  const unsigned sign = code >> (bits - 1);
  const unsigned low = (1u << (bits - 1)) - 1;
  return sign == 0 ? (code & low) : ((all - code) & low);
}

// QUAN, on the 12-bit DLN pattern and the sign DS, as the standard's tables.
unsigned Quan(int bits, unsigned dln, unsigned ds) {
  unsigned i = 0;
  if (bits == 4) {
    // Patterns from 2048 up are negative, so they must be tested before the positive levels. Those
    // from 3972, -124 and above, still count as the smallest step; lower ones become 15.
    if (dln >= 3972) i = 1;
    else if (dln >= 2048) i = 15;
    else if (dln >= 400) i = 7;
    else if (dln >= 349) i = 6;
    else if (dln >= 300) i = 5;
    else if (dln >= 246) i = 4;
    else if (dln >= 178) i = 3;
    else if (dln >= 80) i = 2;
    else i = 1;
    if (ds) i = 15 - i;
    // The complement of 15 is 0, which is swapped back to 15, so this rate never sends an all-zero
    // code.
    if (i == 0) i = 15;
  } else if (bits == 3) {
    if (dln >= 2048) i = 7;
    else if (dln >= 331) i = 3;
    else if (dln >= 218) i = 2;
    else if (dln >= 8) i = 1;
    else i = 7;
    if (ds) i = 7 - i;
    if (i == 0) i = 7;
  } else if (bits == 2) {
    if (dln >= 2048) i = 0;
    else if (dln >= 261) i = 1;
    else i = 0;
    // Here 0 is an ordinary code, the smallest positive step, so there is no swap: positive
    // differences give 0 or 1, negative ones 3 or 2.
    if (ds) i = 3 - i;
  } else {
    const unsigned levels[] = {553, 528, 502, 475, 445, 413, 378, 339, 298, 250, 198, 139, 68};
    if (dln >= 4080) i = 2;
    else if (dln >= 3974) i = 1;
    else if (dln >= 2048) i = 31;
    else {
      i = 2;
      // The levels fall, so the first one reached decides: 553 and up gives 15, 68 gives 3, and
      // anything lower keeps the preset 2.
      for (unsigned n = 0; n < 13; ++n) {
        if (dln >= levels[n]) {
          i = 15 - n;
          break;
        }
      }
    }
    if (ds) i = 31 - i;
    if (i == 0) i = 31;
  }
  return i;
}

}  // namespace

Coder::Coder(int bits) : m_bits(bits) {}

// Reads the delayed state without changing it, so its result holds only until the next
// Reconstruct.
Coder::Estimate Coder::Predict() {
  // FMULT, ACCUM
  unsigned wb[6];
  for (int n = 0; n < 6; ++n) wb[n] = Fmult(m_b[n], m_dq[n]);
  const unsigned wa1 = Fmult(m_a1, m_sr1);
  const unsigned wa2 = Fmult(m_a2, m_sr2);
  unsigned sezi = 0;
  for (int n = 0; n < 6; ++n) sezi = (sezi + wb[n]) & 65535;
  const unsigned sei = (((sezi + wa2) & 65535) + wa1) & 65535;
  Estimate e;
  e.sez = sezi >> 1;
  e.se = sei >> 1;
  // LIMA, MIX
  const unsigned al = m_ap >= 256 ? 64 : (m_ap >> 2);
  const unsigned dif = (m_yu + 16384 - (m_yl >> 6)) & 16383;
  const unsigned difs = dif >> 13;
  const unsigned difm = difs == 0 ? dif : ((16384 - dif) & 8191);
  // Multiplying the magnitude and restoring the sign afterwards makes the shift round towards zero
  // for both signs.
  const unsigned prodm = (difm * al) >> 6;
  const unsigned prod = difs == 0 ? prodm : ((16384 - prodm) & 16383);
  e.y = ((m_yl >> 6) + prod) & 8191;
  return e;
}

// Needs the estimate Predict made from the present state, once per sample. New values stay in
// locals until the DELAY step, because the blocks in between still read the old ones.
unsigned Coder::Reconstruct(int codeValue, const Estimate& e) {
  const auto code = static_cast<unsigned>(codeValue);
  const unsigned im = MagnitudeIndex(m_bits, code);
  const unsigned* dqlnTable = m_bits == 2 ? kDqln16 : m_bits == 3 ? kDqln24 : m_bits == 4 ? kDqln32 : kDqln40;
  const unsigned* wTable = m_bits == 2 ? kW16 : m_bits == 3 ? kW24 : m_bits == 4 ? kW32 : kW40;
  const unsigned* fTable = m_bits == 2 ? kF16 : m_bits == 3 ? kF24 : m_bits == 4 ? kF32 : kF40;

  // RECONST, ADDA, ANTILOG
  const unsigned dqs = code >> (m_bits - 1);
  const unsigned dqln = dqlnTable[code];
  const unsigned dql = (dqln + (e.y >> 2)) & 4095;
  const unsigned ds = dql >> 11;
  const unsigned dex = (dql >> 7) & 15;
  const unsigned dmn = dql & 127;
  const unsigned dqt = dmn + 128;
  // A negative logarithm means a magnitude below 1 and gives 0. dq is sign and magnitude, not
  // two's complement; dqi converts it further down.
  const unsigned dqmag = ds ? 0 : ((dqt << 7) >> (14 - dex));
  const unsigned dq = (dqs << 15) + dqmag;

  // TRANS (delayed TD and YL)
  const unsigned ylint = m_yl >> 15;
  const unsigned ylfrac = (m_yl >> 10) & 31;
  const unsigned thr1 = (ylfrac + 32) << ylint;
  const unsigned thr2 = ylint > 9 ? 31744 : thr1;
  // Three quarters of a threshold that follows the slow scale. At the reset value, ylint is 1 and
  // ylfrac 2, so thr1 is 34 << 1 = 68 and dqthr is 51.
  const unsigned dqthr = (thr2 + (thr2 >> 1)) >> 1;
  const unsigned tr = (dqmag > dqthr && m_td == 1) ? 1 : 0;

  // FUNCTF, FILTA, FILTB
  const unsigned fi = fTable[im];
  // The short average moves 1/32 of the way to its target and the long one below 1/128. Adding
  // 3840 or 16128 restores the sign bits lost in the shift.
  unsigned dif = ((fi << 9) + 8192 - m_dms) & 8191;
  unsigned difsx = (dif >> 12) == 0 ? (dif >> 5) : ((dif >> 5) + 3840);
  const unsigned dmsp = (difsx + m_dms) & 4095;
  dif = ((fi << 11) + 32768 - m_dml) & 32767;
  difsx = (dif >> 14) == 0 ? (dif >> 7) : ((dif >> 7) + 16128);
  const unsigned dmlp = (difsx + m_dml) & 16383;

  // FUNCTW, FILTD, LIMB, FILTE
  const unsigned wi = wTable[im];
  dif = ((wi << 5) + 131072 - e.y) & 131071;
  difsx = (dif >> 16) == 0 ? (dif >> 5) : ((dif >> 5) + 4096);
  // For code 7 at 4 bits after reset, wi is 1122, so the step is (35904 - 544) >> 5 = 1105 and yut
  // is 1649.
  const unsigned yut = (e.y + difsx) & 8191;
  const unsigned geul = ((yut + 11264) & 16383) >> 13;
  const unsigned gell = ((yut + 15840) & 16383) >> 13;
  // The offsets wrap exactly at the limits: gell is 1 below 544 and geul is 0 from 5120 up, so yup
  // stays within 544 to 5120.
  const unsigned yup = gell == 1 ? 544 : geul == 0 ? 5120 : yut;
  dif = (yup + ((1048576 - m_yl) >> 6)) & 16383;
  difsx = (dif >> 13) == 0 ? dif : (dif + 507904);
  const unsigned ylp = (m_yl + difsx) & 524287;

  // ADDB, ADDC
  const unsigned dqi = dqs == 0 ? dq : ((65536 - (dq & 32767)) & 65535);
  const unsigned sei = (e.se >> 14) == 0 ? e.se : (e.se + 32768);
  const unsigned sr = (dqi + sei) & 65535;
  const unsigned sezi = (e.sez >> 14) == 0 ? e.sez : (e.sez + 32768);
  const unsigned dqsez = (dqi + sezi) & 65535;
  const unsigned pk0 = dqsez >> 15;
  const unsigned sigpk = dqsez == 0 ? 1 : 0;

  // FLOATB, FLOATA
  const unsigned srs = sr >> 15;
  const unsigned sr0 = FloatOf(srs, srs == 0 ? sr : ((65536 - sr) & 32767));
  // A zero difference keeps its sign: code 15 at 4 bits is stored as 1056, and that sign still
  // counts in the coefficient updates of later samples.
  const unsigned dq0 = FloatOf(dqs, dq & 32767);

  // UPA2, LIMC
  const unsigned pks1 = pk0 ^ m_pk1;
  const unsigned pks2 = pk0 ^ m_pk2;
  const unsigned uga2a = pks2 == 0 ? 16384 : 114688;
  unsigned fa1;
  // Four times a1, held to 8191 either way before the multiplication; 57345 and 24577 are the
  // patterns of -8191 in 16 and 15 bits.
  if ((m_a1 >> 15) == 0)
    fa1 = m_a1 <= 8191 ? (m_a1 << 2) : (8191 << 2);
  else
    fa1 = m_a1 >= 57345 ? ((m_a1 << 2) & 131071) : (24577 << 2);
  const unsigned fa = pks1 == 1 ? fa1 : ((131072 - fa1) & 131071);
  const unsigned uga2b = (uga2a + fa) & 131071;
  const unsigned uga2 = sigpk == 1 ? 0 : (uga2b >> 16) == 0 ? (uga2b >> 7) : ((uga2b >> 7) + 64512);
  const unsigned ula2 = (m_a2 >> 15) == 0 ? ((65536 - (m_a2 >> 7)) & 65535) : ((65536 - ((m_a2 >> 7) + 65024)) & 65535);
  const unsigned a2t = (m_a2 + ((uga2 + ula2) & 65535)) & 65535;
  const unsigned a2p = (a2t >= 32768 && a2t <= 53248) ? 53248 : (a2t >= 12288 && a2t <= 32767) ? 12288 : a2t;

  // UPA1, LIMD
  const unsigned uga1 = sigpk == 1 ? 0 : pks1 == 0 ? 192 : 65344;
  const unsigned ash = m_a1 >> 8;
  const unsigned ula1 = ((m_a1 >> 15) == 0 ? (65536 - ash) : (65536 - (ash + 65280))) & 65535;
  const unsigned a1t = (m_a1 + ((uga1 + ula1) & 65535)) & 65535;
  // The limit on a1 depends on the new a2, so a2p must be final first. With a2p at 12288, a1 is
  // held to 3072 either way.
  const unsigned a1ul = (15360 + 65536 - a2p) & 65535;
  const unsigned a1ll = (a2p + 65536 - 15360) & 65535;
  const unsigned a1p = (a1t >= 32768 && a1t <= a1ll) ? a1ll : (a1t >= a1ul && a1t <= 32767) ? a1ul : a1t;

  // TONE
  const unsigned tdp = (a2p >= 32768 && a2p < 53760) ? 1 : 0;

  // SUBTC, FILTC, TRIGA
  dif = ((dmsp << 2) + 32768 - dmlp) & 32767;
  const unsigned difm = (dif >> 14) == 0 ? dif : ((32768 - dif) & 16383);
  const unsigned dthr = dmlp >> 3;
  // ax asks for fast adaptation when the scale is low, the two averages differ by an eighth or
  // more of the long one, or a tone is present.
  const unsigned ax = (e.y >= 1536 && difm < dthr && tdp == 0) ? 0 : 1;
  dif = ((ax << 9) + 2048 - m_ap) & 2047;
  difsx = (dif >> 10) == 0 ? (dif >> 4) : ((dif >> 4) + 896);
  // Moves 1/16 of the way to 512 or to 0. From 0 with ax = 1 it becomes 32, so the next al is 8.
  const unsigned app = (difsx + m_ap) & 1023;
  const unsigned apr = tr ? 256 : app;

  // XOR, UPB, TRIGB
  const unsigned leak = m_bits == 5 ? 9 : 8;
  const unsigned param = m_bits == 5 ? 65408 : 65280;
  unsigned br[6];
  for (int n = 0; n < 6; ++n) {
    // m_dq must still hold the earlier differences here, so the shift in DELAY comes later.
    const unsigned u = dqs ^ (m_dq[n] >> 10);
    const unsigned ugb = dqmag == 0 ? 0 : u == 0 ? 128 : 65408;
    const unsigned bb = m_b[n];
    const unsigned ulb = ((bb >> 15) == 0 ? (65536 - (bb >> leak)) : (65536 - ((bb >> leak) + param))) & 65535;
    const unsigned bp = (bb + ((ugb + ulb) & 65535)) & 65535;
    br[n] = tr ? 0 : bp;
  }

  toneSamples += static_cast<int>(tdp);
  transitions += static_cast<int>(tr);

  // DELAY
  for (int n = 5; n > 0; --n) m_dq[n] = m_dq[n - 1];
  m_dq[0] = dq0;
  m_sr2 = m_sr1;
  m_sr1 = sr0;
  m_pk2 = m_pk1;
  m_pk1 = pk0;
  // A transition clears the coefficients and the tone flag, while the signal history and the
  // scales carry on.
  m_a1 = tr ? 0 : a1p;
  m_a2 = tr ? 0 : a2p;
  for (int n = 0; n < 6; ++n) m_b[n] = br[n];
  m_td = tr ? 0 : tdp;
  m_ap = apr;
  m_dms = dmsp;
  m_dml = dmlp;
  m_yu = yup;
  m_yl = ylp;
  return sr;
}

int Coder::Encode(int sample14) {
  const Estimate e = Predict();
  // EXPAND (uniform: the 14-bit pattern), SUBTA
  const unsigned sl = static_cast<unsigned>(sample14) & 16383;
  const unsigned sli = (sl >> 13) == 0 ? sl : (sl + 49152);
  const unsigned sei = (e.se >> 14) == 0 ? e.se : (e.se + 32768);
  const unsigned d = (sli + 65536 - sei) & 65535;
  // LOG
  const unsigned ds = d >> 15;
  const unsigned dqm = ds ? ((65536 - d) & 32767) : d;
  unsigned exponent = 0;
  for (unsigned probe = 14; probe >= 1; --probe) {
    if (dqm >= (1u << probe)) {
      exponent = probe;
      break;
    }
  }
  const unsigned mant = ((dqm << 7) >> exponent) & 127;
  const unsigned dl = (exponent << 7) + mant;
  // SUBTB, QUAN
  const unsigned dln = (dl + 4096 - (e.y >> 2)) & 4095;
  const unsigned code = Quan(m_bits, dln, ds);
  // The returned signal is not needed, but the call moves the state on as the decoder will.
  Reconstruct(static_cast<int>(code), e);
  return static_cast<int>(code);
}

int Coder::Decode(int code) {
  const Estimate e = Predict();
  return static_cast<int16_t>(Reconstruct(code, e));
}

std::vector<int16_t> DecodeToPcm(int bits, const std::vector<int>& codes) {
  Coder coder(bits);
  std::vector<int16_t> pcm;
  // Clamping comes before the multiplication so that the result fits 16 bits: 8191 * 4 = 32764.
  for (int code : codes) pcm.push_back(static_cast<int16_t>(std::clamp(coder.Decode(code), -8192, 8191) * 4));
  return pcm;
}

std::vector<int> EncodeFromPcm(int bits, const std::vector<int16_t>& pcm) {
  Coder coder(bits);
  std::vector<int> codes;
  for (int16_t sample : pcm) codes.push_back(coder.Encode(sample >> 2));
  return codes;
}

}  // namespace g726_reference
