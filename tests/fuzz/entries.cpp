// The table of entry functions, by the folder that holds each target's inputs.
#include "tests/fuzz/fuzz_entries.h"

namespace fuzz {

const Entry kEntries[] = {
    {"packed_dib", PackedDib},
    {"bmp_file", BmpFile},
    {"formula", Formula},
    {"string", StringOps},
    {"format", FormatText},
    {"functions", FunctionCalls},
    {"handle_text", HandleTexts},
    {"eval", EvalFormula},
    {nullptr, nullptr},
};

}  // namespace fuzz
