#pragma once

// A literal model of the G.726 bit-level description, block by block (EXPAND for
// uniform PCM, SUBTA, LOG, SUBTB, QUAN, RECONST, ADDA, ANTILOG, FUNCTW, FILTD, LIMB,
// FILTE, MIX, FUNCTF, FILTA, FILTB, FILTC, SUBTC, TRIGA, LIMA, FMULT, ACCUM, ADDB,
// ADDC, FLOATA, FLOATB, UPA1, UPA2, UPB, XOR, LIMC, LIMD, TRIGB, TONE, TRANS),
// every variable held as the unsigned bit pattern of its stated width. Slow and plain
// on purpose: the tests hold the product's coder to it.

#include <cstdint>
#include <vector>

namespace g726_reference {

class Coder {
 public:
  explicit Coder(int bits);  // 2..5; starts from the standard's reset values
  // One 14-bit sample (two's complement, -8192..8191) to a code.
  int Encode(int sample14);
  // One code to the reconstructed signal SR (16-bit two's complement, as a signed value).
  int Decode(int code);

  // How often the tone detector and the transition detector fired, so that tests can
  // tell their paths were taken.
  int toneSamples = 0;
  int transitions = 0;

 private:
  struct Estimate {
    unsigned se, sez, y;
  };
  Estimate Predict();
  unsigned Reconstruct(int code, const Estimate& estimate);  // returns SR (16-bit pattern)

  int m_bits;
  // Delayed state, bit patterns.
  unsigned m_sr1 = 32, m_sr2 = 32;                // 11-bit floating
  unsigned m_dq[6] = {32, 32, 32, 32, 32, 32};     // DQ1..DQ6, 11-bit floating
  unsigned m_a1 = 0, m_a2 = 0;                     // 16-bit TC
  unsigned m_b[6] = {0, 0, 0, 0, 0, 0};            // 16-bit TC
  unsigned m_pk1 = 0, m_pk2 = 0;
  unsigned m_ap = 0, m_dms = 0, m_dml = 0, m_td = 0;
  unsigned m_yu = 544;
  unsigned m_yl = 34816;
};

// Decodes a code sequence into 16-bit PCM as the voice kit outputs it (SR limited to
// -8192..8191, shifted left by 2).
std::vector<int16_t> DecodeToPcm(int bits, const std::vector<int>& codes);
// Encodes 16-bit PCM (shifted right by 2) into codes.
std::vector<int> EncodeFromPcm(int bits, const std::vector<int16_t>& pcm);

}  // namespace g726_reference
