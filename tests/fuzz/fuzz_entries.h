// The fuzz targets' entry functions. Each runs one input through a parser of outside
// input and checks what must hold whatever the input: no fault (the sanitizers and the
// platform see to that), results within the documented ones, and the module heap back
// where it started. The result is empty when every check held, else what failed.
//
// libFuzzer targets (tests/fuzz, linux-fuzz preset) abort on a non-empty result; the
// normal test suite replays the kept seeds and regression inputs through the same
// functions on both platforms (tests/robust).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace fuzz {

typedef std::string (*EntryFunction)(const uint8_t* data, size_t size);

// A packed DIB in global memory: load, every 3x3 filter, pixel access, export.
std::string PackedDib(const uint8_t* data, size_t size);
// A file through the drawing library (a BMP reference), then loaded as above.
std::string BmpFile(const uint8_t* data, size_t size);
// A tbxhost formula through the parser; accepted ones print and parse back alike.
std::string Formula(const uint8_t* data, size_t size);
// A program of String operations on texts, positions and counts from the input.
std::string StringOps(const uint8_t* data, size_t size);
// Format texts from the input with argument lists that fit every conversion they can hold.
std::string FormatText(const uint8_t* data, size_t size);
// A packed DIB through a host's handle object into each function, fuzzed arguments, nested.
std::string FunctionCalls(const uint8_t* data, size_t size);
// Drawing handle texts of every type and notation, naming controlled memory and live objects.
std::string HandleTexts(const uint8_t* data, size_t size);
// A formula through tbxhost's evaluator against the module file.
std::string EvalFormula(const uint8_t* data, size_t size);

struct Entry {
  const char* name;  // the target's folder under tests/fuzz
  EntryFunction run;
};

// Every entry function with its folder name; ends with {nullptr, nullptr}.
extern const Entry kEntries[];

}  // namespace fuzz
