// One full round of a host's work with the loaded module, for the soak and the
// allocation-failure tests: enumerate the functions, set a language, read the metadata,
// check and execute every function on small pictures, nest results, release everything.
//
// Each step's outcome is checked against what the design allows. In a soak nothing may
// fail. When the module heap refuses one block, a step may fail only as the design
// names it: E_OUTOFMEMORY from the host slots (out-pointers null, slots untouched),
// E_FAIL from Execute (result type -1, result record untouched), or a picture that comes
// back as it went in (the drawing passed through, or the picture unchanged as a new
// drawing); everything else must be as in a round without failure.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/functions/drawing_host.h"

namespace robust {

using tbxtest::Arg;
using tbxtest::PictureBuilder;
using tbxtest::GetClassObjectFunction;
using tbxtest::TestHandle;

// What a round found: problems (empty when every step was as allowed) and the steps
// where an allocation failure showed.
struct RoundReport {
  std::vector<std::string> problems;
  std::vector<std::string> failedSteps;
  void Problem(const std::string& step, const std::string& what) { problems.push_back(step + ": " + what); }
};

// Pictures handed to the functions through handle objects of the host's making.
class RoundPictures {
 public:
  RoundPictures() {
    std::vector<PictureBuilder> dibs = {PictureBuilder(24, 4, 3), PictureBuilder(8, 5, 4), PictureBuilder(32, 3, 3), PictureBuilder(16, 4, 4).Masks(0xF800, 0x7E0, 0x1F),
                             PictureBuilder(1, 9, 2), PictureBuilder(24, 3, 5).TopDown()};
    dibs[1].Palette({0x000000, 0x808080, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    dibs[4].Palette({0x000000, 0xFFFFFF});
    unsigned value = 1;
    for (PictureBuilder& d : dibs) {
      for (int y = 0; y < d.Height(); ++y)
        for (int x = 0; x < d.Width(); ++x) {
          value = value * 1103515245u + 12345u;
          const unsigned v = value >> 8;
          d.Set(x, y, d.BitCount() == 8 ? v % 6 : d.BitCount() == 1 ? v & 1 : v);
        }
      bytes.push_back(d.Packed());
    }
    for (const std::vector<uint8_t>& b : bytes) {
      HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, b.size());
      memcpy(GlobalLock(g), b.data(), b.size());
      GlobalUnlock(g);
      blocks.push_back(g);
      handles.push_back(new TestHandle(g));
    }
  }
  ~RoundPictures() {
    for (TestHandle* h : handles) delete h;
    for (HGLOBAL g : blocks) GlobalFree(g);
  }
  RoundPictures(const RoundPictures&) = delete;
  RoundPictures& operator=(const RoundPictures&) = delete;

  size_t Count() const { return handles.size(); }
  std::string Text(size_t i) const { return tbxtest::HandleTextOf(tbx::HandleTypePackedDib, handles[i]); }
  // The picture as it was made (the module may fill in the image-size field in the block).
  std::vector<uint8_t> Bytes(size_t i) const { return bytes[i]; }
  TestHandle& Handle(size_t i) { return *handles[i]; }

 private:
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<HGLOBAL> blocks;
  std::vector<TestHandle*> handles;
};

// One Execute of a round: which function on which input with which further arguments.
struct RoundCall {
  int function;       // enumerator position
  int picture;        // index into the pictures, or -1: the result of the previous call
  double number1 = 0, number2 = 0;
  std::string name;   // the string argument, for the functions that take one
};

class Round {
 public:
  Round(GetClassObjectFunction getClassObject, RoundPictures& pictures)
      : getClassObject(getClassObject), pictures(pictures) {}

  // The module heap may refuse a block during the round.
  bool failureExpected = false;

  // Runs round number n. Without failureExpected it also records every result picture;
  // with it, results are compared with those recorded by a round of the same n.
  RoundReport Run(int n);

  // The result pictures of a round without failure, by step name.
  std::map<std::string, std::vector<uint8_t>> recorded;
  // Functions whose Execute fails even on a plain picture: their calls are left out of
  // the rounds (so that the others still run) and named here, for the test to fail.
  std::vector<std::string> leftOut;

  // Finds out, before any round, which functions work at all.
  void ProbeFunctions();

 private:
  std::vector<RoundCall> CallsOf(int n) const;
  // grey: BMPMapToGray, to record what BMPEmboss gives without its filter (clean rounds).
  void ExecuteStep(ITbXFunction* f, ITbXFunction* grey, const RoundCall& call, const std::string& step,
                   std::string* drawing, std::vector<uint8_t>* inputPicture, RoundReport& report,
                   std::vector<ITbAutoReleaseHandle*>& received);

  GetClassObjectFunction getClassObject;
  RoundPictures& pictures;
  bool works[5] = {true, true, true, true, true};
};

}  // namespace robust
